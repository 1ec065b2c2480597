// The ticket form's rules without widgets: starting and editing a ticket, its
// number preview, the goods lines' prices, totals and batch discount, the
// customer's data copied into the ticket, and the save with its checks,
// numbering, line cleaning and renumbering, handling time, the customer's
// visit data, the one transaction and the activity-log rows.
//
// TicketController works in the ticket form's workspace (openTicketCursors
// opens what it needs there) and on the window's FormState.  The command
// bar's new and edit actions run through the CommandBarLogic the window
// owns; what the save needs of the window afterwards (buttons, navigator,
// refresh, the next new ticket) it asks of the BarHost.  Messages go through
// the run's message service (ctx.msgbox).  The controller does not own any
// of these; they must outlive it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "engine/value.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "shell/activity_log.h"
#include "shell/numbering.h"
#include "shell/runtime_context.h"
#include "tickets/order_conversion.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::tickets {

// Caption of the ticket form, the `sysname` of its log rows (UTF-8).
inline constexpr const char* kTicketCaption = "客服記錄管理系統";

// Aliases the ticket form's workspace holds.
inline constexpr const char* kHeaderAlias = "qzcrm_v";
inline constexpr const char* kItemsAlias = "qzcitem_v";

// Messages of the save.
inline constexpr const char* kBlankNumber = "S 銷貨單號無法為空白,故不可存檔";
inline constexpr const char* kBelowCost = "S 銷貨總計低於標準成本總計時不可存檔";
inline constexpr const char* kNoServiceDate = "X服務日期未輸入";
inline constexpr const char* kSaveFailed = "S存檔不成功,請重存!";
inline constexpr const char* kSavedContinue = "Y存檔完成,是否繼續";
inline constexpr const char* kPriceBelowCost = "S 單價低於標準成本";
inline constexpr const char* kOtherGroup = "S 非群組無權限,故不選此客戶代號!";
// A save that cannot go on for a fault of the files: this text, a line
// break and the fault.
inline constexpr const char* kSaveFault = "W存檔不成功,請重存!";

// Opens, in `ws`, the views and tables the ticket rules use: qzcrm_v
// (optimistic row buffering, filled), qzcitem_v (optimistic table buffering,
// the lines of the current ticket), the tables qzcrm (order qzcrmn), qzcitem
// (qzcitemn) and qzctm (qzctmn) of QZ, and goods (goodn) of YQ.  QZ and YQ
// must be open in the workspace's environment.
kv::Status openTicketCursors(kv::Workspace& ws);

// Decimals of quantities, unit prices and amounts (positions 241 to 243,
// a blank or non-digit counting as 0).
struct Decimals {
  int qty = 0, price = 0, amount = 0;
};
Decimals ticketDecimals(const shell::SavedSettings& s);

// The ticket form's input mask `width` characters wide for a decimals
// setting (one character): "0" gives nines only; any other setting gives
// width - d - 1 nines, a point and d nines, d being its digit value, so a
// blank or a letter (d = 0) leaves a bare point at the end.
std::string ticketMask(int width, std::string_view setting);

// The masks the ticket form loads with: quantities 13 wide, unit prices and
// amounts 14 wide.
struct TicketMasks {
  std::string qty, price, amount;
};
// Reads positions 241 to 243 into ctx.cQtydec, cPridec and cAmodec and sets
// ctx.cQtypic, cPripic and cAmopic to the ticket form's masks; returns them.
TicketMasks loadTicketMasks(shell::RuntimeContext& ctx);

// A line the save keeps: goods code not blank and quantity not 0.
bool lineKept(const kv::Value& goodno, const kv::Value& tradeqty);
// The same for the current line of `items`; the engine's fault when a field
// cannot be read.
kv::Result<bool> lineKeptAt(kv::Cursor& items);

struct Totals {
  kv::Decimal tamount;  // sum of quantity x price, each product rounded
  kv::Decimal costamo;  // sum of cost x quantity, each product rounded
};
// Totals over the live lines of `items` (only the kept ones when `keptOnly`),
// each product rounded to `amountDecimals`.  The cursor's position is kept.
kv::Result<Totals> lineTotals(kv::Cursor& items, int amountDecimals, bool keptOnly);

// The leading numeric value of a text as the settings hold numbers ("80   "
// is 80, "12ab" 12, "" and "ab" 0).
kv::Decimal leadingNumber(std::string_view text);

// The margin limit: cost total x p% rounded to the amount decimals, p being
// the numeric value of the first five characters from position 290; 0 when
// p is 0 (no check).
kv::Decimal marginLimit(const shell::SavedSettings& s, const kv::Decimal& costamo, int amountDecimals);

// The product summary of a line: the goods name trimmed, "/", the quantity
// with 3 decimals (13 wide, trimmed).  Stored bytes.
std::string productSummary(std::string_view goodname, const kv::Decimal& qty);

// Whole minutes from `begin` to `end`, fractions dropped; 0 when either is
// empty or end is before begin.
int handlingMinutes(const kv::DateTime& begin, const kv::DateTime& end);

// The visit cycle stored at a save: `systemDate` minus the previous last
// visit in days (0 or negative possible); 0 for a first visit.
int visitCycle(const kv::Date& systemDate, const kv::Date& previousLastVisit);

// Every line's price x rate / 100, rounded to `priceDecimals`; the rate is
// used at full precision.  The cursor stands on its first line afterwards.
kv::Status batchDiscount(kv::Cursor& items, const kv::Decimal& rate, int priceDecimals);

// What a save did.
struct SaveResult {
  enum class Outcome {
    kRefused,    // a check refused it before any write; only "START" is logged
    kCommitted,  // stored; "COMMIT" logged
    kReverted,   // the transaction failed and was rolled back; "REVERT" logged
  };
  Outcome outcome = Outcome::kRefused;
  std::string logOutcome;  // "START", "COMMIT" or "REVERT"
  std::string number;          // the number the save stored or tried to store (stored bytes, 10 wide)
  bool continued = false;      // the user answered Yes and the next ticket was started
  kv::Status status;           // the engine's fault of a reverted save
};

// How a save runs: the ticket form's (the defaults) or its dialog twin's.
struct SaveStyle {
  bool log = true;                   // the "START" and outcome rows
  bool askContinue = true;           // a new ticket asks "Y存檔完成,是否繼續"
  bool dropEmptyLinesFirst = false;  // lines without goods or quantity leave the grid before the totals
  bool confirmSaved = false;         // "S存檔成功!" after the commit
};
inline constexpr const char* kSavedOk = "S存檔成功!";

class TicketController {
 public:
  struct Options {
    shell::NumberingTables where;  // counter folders (qzFolder must hold qzcrm, seqno1, serseqno)
    shell::NumberingParams numbering;  // its workspace is set to the ticket workspace
    shell::ActivityLogParams log;
    // The clock for btime, etime and tradetime; empty: the computer's.
    std::function<kv::DateTime()> clock;
    // The system date of the visit cycle (not the working date); empty: today.
    std::function<kv::Date()> systemDate;
    // Test seam: called with the final number just before the transaction
    // begins.
    std::function<void(const std::string& number)> beforeTransaction;
    // The dialog twin: a goods pick fills the line's cost only while it is
    // 0, whatever the cost-editing setting (position 296) says.
    bool costOnlyWhenZero = false;
  };

  TicketController(shell::RuntimeContext& ctx, kv::Workspace& ws, framework::FormState& state,
                   framework::CommandBarLogic& bar, framework::BarHost& host, Options options);

  Options& options() { return options_; }
  kv::Cursor* header() const;
  kv::Cursor* items() const;
  shell::NumberMode mode() const;
  // The ticket number of the current header row as stored bytes (10 wide).
  std::string numberShown() const;

  // "新增": the command bar's new action, then the service date (serial,
  // date and month modes), the serial preview, btime, closemk 2, tradetime.
  kv::Status newTicket();
  // Entering the service date box while it is empty fills the working date.
  kv::Status enterServiceDate();
  // Leaving the service date box while adding in the date and month modes:
  // asks "X服務日期未輸入" for an empty date (false when answered OK: the
  // focus stays), else previews the number of the date's period.
  bool leaveServiceDate();
  // "修改": the log row, btime restamped when the stored fixtime is 0, then
  // the command bar's edit action.
  kv::Status editTicket(bool logRow = true);
  // "調整": the log row under the number shown, then `adjustWindow` (the
  // command bar's adjust: the form set's adjustment window); the form stays
  // in browse state.
  void adjust(const std::function<void()>& adjustWindow);

  // The customer typed into the customer box (`viaButton` false) or chosen by
  // the query window or the new-customer dialog (true): false with the
  // data-group message when the customer's group is not the user's; true
  // when a blank number was accepted or the customer's data was copied.
  // A number not in qzctm copies nothing and gives false.
  bool chooseCustomer(std::string_view ctmno, bool viaButton);

  // Leaving the goods-code cell of the current line: the price and cost
  // from the goods.  Leaving the price cell: the below-cost warning.
  kv::Status leaveGoodsCell();
  void leavePriceCell();
  // Entering a cell of line `row` (1-based, grid order) while adding or
  // editing: a line number of 0 becomes the row's position.  True when the
  // line number was set.
  bool enterLineNumberCell(int64_t row);
  // The totals as shown during entry (every line), written to the header.
  kv::Status refreshTotals();
  // "整批折數" with the result of `getdiscrate` ("Y" and the rate right-aligned
  // in 8 characters, or a blank on quit): every price discounted, the goods
  // total recomputed (the cost total is not touched), the first line
  // current.  Only while adding or editing.
  kv::Status applyBatchDiscount(std::string_view result);

  // The service categories of level 2 (`crmkind` rows whose `bkindno`
  // begins with the ticket's trimmed level-1 text, ordered by `mkindno`) or
  // of level 3 (`crskind` rows matching both higher levels, ordered by
  // `skindno`); a blank criterion matches every row.  Stored bytes.
  kv::Result<std::vector<std::string>> categoryChoices(int level);
  // The picker's result into `mkindno` (level 2) or `skindno` (3): a quit's
  // 10 blanks blank the category.
  kv::Status setCategory(int level, std::string_view picked);

  // "查詢": the log row, ctx.cTradeno emptied, `queryWindow` run (the ticket
  // query window qzcrmsfmt, which leaves the chosen number in ctx.cTradeno,
  // "NOSHOW" and four blanks on quit, 10 blanks when refused), then the
  // chosen ticket shown (showTicket).  The state is not changed.
  kv::Status search(const std::function<void()>& queryWindow);
  // The header view read anew standing on the ticket `number`, or on the
  // first ticket (with the opening's data-group check) when there is none;
  // its lines read anew, the first current.
  kv::Status showTicket(std::string_view number);

  // The data-group check of the opening: while data groups apply and the
  // customer of the first ticket is of another group, the header view moves
  // past its last row (no ticket shown) and the lines are read anew (none).
  // True when the form stands past the end because of it.
  kv::Result<bool> openingGroupCheck();

  // "存檔".
  SaveResult save(const SaveStyle& style = {});
  // "轉訂單" of the ticket form: in browse state only (else nothing, not
  // even a log row), the conversion of the shown ticket between the log rows
  // "START" and "END" ("掛號轉訂", Scmdbtn14, the ticket number).
  ConversionResult convertToOrder();
  // The conversion alone, in any state, without log rows (the dialog's,
  // after its save).
  ConversionResult convertOrder();
  // One activity-log row of the ticket's system name: `word` in the number
  // column, `control`, `mark` and `note` (stored bytes).
  void logRow(std::string_view word, std::string_view control, std::string_view mark, std::string_view note = {});
  // "還原": the command bar's undo, then browse state.  No log row.
  kv::Status undo();
  // "刪除": the log row "START", the command bar's delete (its question,
  // one transaction over the header and its lines), the log row with the
  // outcome ("ABORT", "COMMIT" or "REVERT") under the same number.  Returns
  // the outcome.
  std::string deleteTicket();

 private:
  struct Line {
    std::vector<kv::Value> values;
    kv::Decimal lineNo;
  };
  void log(std::string_view number, std::string_view control, std::string_view mark);
  kv::DateTime now() const;
  kv::Result<std::vector<Line>> keptLines();
  // The ticket's customer as stored now: empty when the save may store it
  // (blank, or found and of the user's data groups), else the refusal's
  // message; the engine's fault when it cannot be read.
  kv::Result<std::string> checkCustomer();
  kv::Result<kv::Decimal> storedFixtime(const kv::Value& tradeno);
  kv::Status writeLines(const std::vector<Line>& lines, const std::string& number);
  kv::Status updateCustomer(const kv::Value& ctmno, const kv::Value& gradeno, const kv::Date& tradedate);
  kv::Status showSaved(const std::string& number);

  // The save's steps, in order.  A step that stops the save has told the
  // user why and returns false.
  struct SaveRun;
  bool saveFault(SaveRun& run, kv::Status st);
  bool startSave(SaveRun& run);
  bool checkSavedCustomer(SaveRun& run);
  bool dropEmptyLines(SaveRun& run);
  bool checkTotals(SaveRun& run);
  bool readHeaderValues(SaveRun& run);
  bool takeFinalNumber(SaveRun& run);
  bool buildLines(SaveRun& run);
  bool stampHandlingTime(SaveRun& run);
  kv::Status commitSave(SaveRun& run);
  void afterFailedCommit(SaveRun& run, const kv::Status& st);
  void afterCommit(SaveRun& run);
  void finishSave(SaveRun& run);
  std::string preview();

  shell::RuntimeContext& ctx_;
  kv::Workspace& ws_;
  framework::FormState& state_;
  framework::CommandBarLogic& bar_;
  framework::BarHost& host_;
  Options options_;
  // The counter tables of the number takes, kept open from save to save
  // (closed with the form); used unless the caller gave its own.
  shell::NumberingTablesOpen numberingOpen_;
};

}  // namespace kv::tickets
