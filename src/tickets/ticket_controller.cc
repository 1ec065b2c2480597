/*
 * Carries the rules of the ticket form between its command bar, the two buffered views of header
 * and goods lines, and the tables behind them. openTicketCursors has to run first, because the
 * controller finds its cursors by alias. The entry methods change the view buffers, mostly after
 * testing state_.pcondflag. save passes one SaveRun through a chain of checks, then writes header,
 * lines and customer in a single transaction, and shows the stored ticket or puts the entry back.
 */
#include "tickets/ticket_controller.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "customers/customer_record.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "schema/catalog.h"
#include "framework/grid_logic.h"
#include "framework/lookup_logic.h"
#include "shell/format_helpers.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"
#include "engine/field_values.h"

namespace kv::tickets {

using framework::kAdding;
using framework::kBrowsing;
using framework::kEditing;

namespace {

// Looks at the first character alone: "2" gives 2, while an empty, blank or non-digit setting
// gives 0. The cast keeps bytes above 127 valid for isdigit.
int digitOf(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) ? s[0] - '0' : 0; }
Value dec(const Decimal& d) { return Value::decimal(d); }
Value padded(std::string_view s, size_t n) { return Value::text(text::pad(s, n)); }

// Sets the fields of the current row in order, stopping at the first that
// the cursor refuses.
Status setFields(Cursor& c, std::initializer_list<std::pair<const char*, Value>> fields) {
  // Fields set before a refusal keep their new values; nothing is undone here.
  for (const auto& [name, value] : fields) KV_RETURN_IF_ERROR(c.set(name, value));
  return Status::Ok();
}

// Leaves the workspace's selected cursor as it was.
class KeepSelected {
 public:
  // Keeps the alias and not the cursor pointer, so a cursor closed in the meantime leaves nothing
  // dangling. The destructor also covers early returns; when nothing was selected at the start it
  // does nothing.
  explicit KeepSelected(Workspace& ws) : ws_(ws), alias_(ws.selected() ? ws.selected()->alias() : "") {}
  ~KeepSelected() {
    if (!alias_.empty()) (void)ws_.select(alias_);
  }

 private:
  Workspace& ws_;
  std::string alias_;
};

}  // namespace

// ---- Free rules ---------------------------------------------------------------

Status openTicketCursors(Workspace& ws) {
  const schema::DatabaseDef& qz = schema::qzCatalog();
  OpenOptions row;
  row.buffering = Buffering::kOptimisticRow;
  auto h = ws.useView(*schema::findView(qz, kHeaderAlias), row);
  if (!h.ok()) return h.status();
  OpenOptions table;
  // An entry changes several lines and moves between them, so their view buffers the whole table.
  // The save later copies these buffered rows into qzcitem and reverts the view instead of sending
  // it.
  table.buffering = Buffering::kOptimisticTable;
  auto i = ws.useView(*schema::findView(qz, kItemsAlias), table);
  if (!i.ok()) return i.status();
  // The second name is the order that later seeks depend on: tickets and ticket lines by ticket
  // number, customers by customer number, goods by goods code. With another tag those seeks would
  // search the wrong key.
  const std::pair<const char*, const char*> tables[] = {
      {"qz!qzcrm", "qzcrmn"}, {"qz!qzcitem", "qzcitemn"}, {"qz!qzctm", "qzctmn"}, {"yq!goods", "goodn"}};
  for (const auto& [name, tag] : tables) {
    OpenOptions o;
    o.order = tag;
    auto c = ws.useTable(name, o);
    if (!c.ok()) return c.status();
  }
  return ws.select(kHeaderAlias);
}

Decimals ticketDecimals(const shell::SavedSettings& s) {
  return {digitOf(s.getmark(241, 1)), digitOf(s.getmark(242, 1)), digitOf(s.getmark(243, 1))};
}

// A blank setting gives a mask with a closing point and no decimals: width 13 becomes twelve nines
// and a point, again 13 characters. A width below 1 gives just the point. Otherwise the first
// character of the setting goes to getimk.
std::string ticketMask(int width, std::string_view setting) {
  const bool blank = text::trim(setting).empty();
  if (!blank) return shell::getimk(width, setting.substr(0, 1));
  return std::string(static_cast<size_t>(std::max(width - 1, 0)), '9') + ".";
}

// The masks are stored in the shared context as well as returned, so both hold the same strings.
TicketMasks loadTicketMasks(shell::RuntimeContext& ctx) {
  ctx.setDecimalGlobals();
  ctx.cQtypic = ticketMask(13, ctx.cQtydec);
  ctx.cPripic = ticketMask(14, ctx.cPridec);
  ctx.cAmopic = ticketMask(14, ctx.cAmodec);
  return {ctx.cQtypic, ctx.cPripic, ctx.cAmopic};
}

// The one test of which lines count. The saved totals, the dropping of empty lines and the lines
// written all use it, so they agree. A null or wrongly typed value fails it, and a negative
// quantity passes because only zero is excluded.
bool lineKept(const Value& goodno, const Value& tradeqty) {
  const bool hasGoods = goodno.kind() == Value::Kind::kText && !text::trim(goodno.asText()).empty();
  const bool hasQty = tradeqty.kind() == Value::Kind::kDecimal && !tradeqty.asDecimal().isZero();
  return hasGoods && hasQty;
}

Result<bool> lineKeptAt(Cursor& items) {
  auto goodno = items.get("goodno");
  if (!goodno.ok()) return goodno.status();
  auto qty = items.get("tradeqty");
  if (!qty.ok()) return qty.status();
  return lineKept(goodno.value(), qty.value());
}

// Each line is rounded before it is added: at 0 decimals two lines of 1.4 give 1 + 1 = 2, not 3.
// With keptOnly false, lines that the save would leave out are counted too. The scan moves the
// cursor, so its position is noted first and restored after the loop; an error on the way returns
// without restoring it.
Result<Totals> lineTotals(Cursor& items, int amountDecimals, bool keptOnly) {
  Totals t;
  const uint32_t rec = items.recno();
  const bool wasEof = items.eof();
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    const Decimal qty = decOf(items.get("tradeqty"));
    auto kept = keptOnly ? lineKeptAt(items) : Result<bool>(true);
    if (!kept.ok()) return kept.status();
    if (kept.value()) {
      t.tamount += (qty * decOf(items.get("saleprice"))).round(amountDecimals);
      t.costamo += (decOf(items.get("cost")) * qty).round(amountDecimals);
    }
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  // Back where the grid stood (an appended line has no record: the top).
  if (rec != 0) {
    auto g = items.gotoRecord(rec);
    if (!g.ok()) return g.status();
  } else if (!wasEof) {
    KV_RETURN_IF_ERROR(items.goTop());
  }
  return t;
}

// Takes the number at the start of the text and ignores the rest: " 12.5%" gives 12.5, and "1.2.3"
// gives 1.2 because a second point ends the scan. A start that does not parse counts as zero.
Decimal leadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t j = i;
  if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
  bool point = false;
  while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || (s[j] == '.' && !point))) {
    point = point || s[j] == '.';
    ++j;
  }
  auto d = Decimal::parse(s.substr(i, j - i));
  return d ? *d : Decimal();
}

// Mark 290 is a percentage of the cost: 110 with a cost of 200 gives a limit of 220. Zero means
// that there is no limit, and checkTotals relies on that to skip its check.
Decimal marginLimit(const shell::SavedSettings& s, const Decimal& costamo, int amountDecimals) {
  const Decimal p = leadingNumber(s.getmark(290, 5));
  if (p.isZero()) return Decimal();
  return (costamo * p * Decimal::fromParts(1, 2)).round(amountDecimals);
}

// A quantity that does not fit the format falls back to its plain text form. With an empty name
// the summary starts with the slash.
std::string productSummary(std::string_view goodname, const Decimal& qty) {
  auto q = qty.format(13, 3);
  return text::trim(goodname) + "/" + text::trim(q.ok() ? q.value() : qty.toString());
}

// Counts whole minutes across midnight: from 23:50 to 00:05 the next day is 86,400,000 + 300,000 -
// 85,800,000 = 900,000 ms, so 15. Part minutes are dropped, and an end before the begin or an
// empty time gives 0. The day difference is widened first so the product with the milliseconds of
// a day cannot overflow an int.
int handlingMinutes(const DateTime& begin, const DateTime& end) {
  if (begin.isEmpty() || end.isEmpty()) return 0;
  const int64_t ms = (static_cast<int64_t>(end.date().julian()) - begin.date().julian()) * DateTime::kMsecPerDay +
                     end.msecOfDay() - begin.msecOfDay();
  return ms <= 0 ? 0 : static_cast<int>(ms / 60000);
}

// Days from the last visit to the system date, so the 1st to the 15th of one month gives 14. A
// customer without an earlier visit gets 0.
int visitCycle(const Date& systemDate, const Date& previousLastVisit) {
  if (previousLastVisit.isEmpty() || systemDate.isEmpty()) return 0;
  return systemDate.daysSince(previousLastVisit);
}

// The rate is the percentage that remains, not the part taken off: 250 at rate 90 becomes 225, and
// a rate of 0 sets every price to 0. The quotient keeps 18 decimals so that the one real rounding
// is to the price decimals. The grid is left on its first line.
Status batchDiscount(Cursor& items, const Decimal& rate, int priceDecimals) {
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    const Decimal price = decOf(items.get("saleprice"));
    auto newPrice = (price * rate).div(Decimal::fromInt(100), 18);
    KV_RETURN_IF_ERROR(items.set("saleprice", dec(newPrice ? newPrice->round(priceDecimals) : Decimal())));
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  return items.goTop();
}

// ---- TicketController ----------------------------------------------------------

TicketController::TicketController(shell::RuntimeContext& ctx, Workspace& ws, framework::FormState& state,
                                   framework::CommandBarLogic& bar, framework::BarHost& host, Options options)
    : ctx_(ctx), ws_(ws), state_(state), bar_(bar), host_(host), options_(std::move(options)) {
  options_.numbering.workspace = &ws_;
  // The default points at a member of this object, so a copy of these options must not be used
  // after the controller is gone.
  if (!options_.numbering.keepOpen) options_.numbering.keepOpen = &numberingOpen_;
  bar_.setWorkspace(&ws_);
  framework::BarConfig& c = bar_.config();
  // The bar is given its views and key field by name; these aliases must stay the ones that
  // openTicketCursors opens.
  c.ptablename = kHeaderAlias;
  c.pitemtables = {};
  c.pitemtables[0] = kItemsAlias;
  c.potom = true;
  c.pviewdbf = true;
  c.pdelask = true;
  c.pmainfield = "tradeno";
}

Cursor* TicketController::header() const { return ws_.cursor(kHeaderAlias); }
Cursor* TicketController::items() const { return ws_.cursor(kItemsAlias); }
// Read from the settings at each call. save reads it once into its run, so all of its steps work
// with one mode.
shell::NumberMode TicketController::mode() const { return shell::numberMode(ctx_, shell::DocumentKind::kTicket); }

// The result has at least ten characters even without a header, so a blank number has to be tested
// on the trimmed text.
std::string TicketController::numberShown() const {
  Cursor* h = header();
  return h ? text::pad(textOf(h->get("tradeno")), 10) : std::string(10, ' ');
}

DateTime TicketController::now() const { return options_.clock ? options_.clock() : DateTime::now(); }

void TicketController::log(std::string_view number, std::string_view control, std::string_view mark) {
  (void)shell::insertlog(ctx_, big5::lit(kTicketCaption), number, control, mark, {}, {}, "DBF", options_.log);
}

// Asks with false where takeFinalNumber asks with true, so the number shown may differ from the
// one finally stored. A failure is told here and returns empty text; the callers pad that to a
// blank number, which startSave refuses. The header must be open, since it is read unchecked.
std::string TicketController::preview() {
  Cursor* h = header();
  auto n = shell::documentNumber(ctx_, options_.where, shell::DocumentKind::kTicket, false,
                                 dateOf(h->get("tradedate")), options_.numbering);
  if (!n.ok()) {
    ctx_.msgbox(n.status().message());
    return {};
  }
  return n.value();
}

Status TicketController::newTicket() {
  KV_RETURN_IF_ERROR(bar_.doNew());
  Cursor* h = header();
  // A refusal by the bar comes back as an Ok status, so the state is what tells whether an entry
  // has begun.
  if (state_.pcondflag != kAdding || !h) return Status::Ok();  // refused by the rights
  const shell::NumberMode m = mode();
  // The date goes in before the number because preview reads it from the header. Serial mode shows
  // a number at once, date and month modes wait for leaveServiceDate, and manual mode leaves both
  // fields to the user.
  if (m != shell::NumberMode::kManual) KV_RETURN_IF_ERROR(h->set("tradedate", Value::date(ctx_._xToday)));
  if (m == shell::NumberMode::kSerial) KV_RETURN_IF_ERROR(h->set("tradeno", padded(preview(), 10)));
  const DateTime t = now();
  KV_RETURN_IF_ERROR(h->set("btime", Value::dateTime(t)));
  KV_RETURN_IF_ERROR(h->set("closemk", dec(Decimal::fromInt(2))));
  KV_RETURN_IF_ERROR(h->set("tradetime", padded(t.hhmmss(), 10)));
  host_.refreshForm();
  return Status::Ok();
}

// Fills an empty date with today's and leaves a date already there alone.
Status TicketController::enterServiceDate() {
  Cursor* h = header();
  if (!h || !framework::takesInput(state_.pcondflag)) return Status::Ok();
  if (dateOf(h->get("tradedate")).isEmpty()) KV_RETURN_IF_ERROR(h->set("tradedate", Value::date(ctx_._xToday)));
  return Status::Ok();
}

// Returns false in one case: a new ticket numbered by date or month has no date and the user
// answers OK. All other paths return true, even when the cursor refuses the number and that is
// told. An edited ticket keeps its number, and a new one is previewed again on each leave because
// its date may have moved to another period.
bool TicketController::leaveServiceDate() {
  const shell::NumberMode m = mode();
  Cursor* h = header();
  if (!h || state_.pcondflag != kAdding || (m != shell::NumberMode::kDate && m != shell::NumberMode::kMonth))
    return true;
  if (dateOf(h->get("tradedate")).isEmpty()) {
    if (ctx_.msgbox(kNoServiceDate) == shell::kOk) return false;
    // Cancel: no period to preview; the number stays blank until a date is
    // entered, and the save refuses a blank number.
    Status st = h->set("tradeno", padded("", 10));
    if (!st.ok()) ctx_.msgbox("W" + st.message());
    return true;
  }
  Status st = h->set("tradeno", padded(preview(), 10));
  if (!st.ok()) ctx_.msgbox("W" + st.message());
  host_.refreshForm();
  return true;
}

// Reads the table and not the header view, after a refresh, so a handling time stored from
// elsewhere is seen. A ticket not yet stored gives zero, the same answer as one whose time was
// never stamped.
Result<Decimal> TicketController::storedFixtime(const Value& tradeno) {
  Cursor* t = ws_.cursor("qzcrm");
  if (!t) return Status(Code::kInvalid, "客服記錄檔 qzcrm 未開啟");
  KV_RETURN_IF_ERROR(t->refresh());
  auto found = t->seek({Value::text(text::pad(textOf(Result<Value>(tradeno)), 10))}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) return Decimal();
  return readDecimal(*t, "fixtime");
}

Status TicketController::editTicket(bool logRow) {
  Cursor* h = header();
  if (!h || h->eof()) return bar_.doEdit();  // the bar reports the empty table
  if (logRow) log(numberShown(), "EDITBTN", {});
  // Read before the bar starts the edit, so that a fault here leaves the form as it was and no
  // entry half begun.
  auto tradeno = h->get("tradeno");
  if (!tradeno.ok()) return tradeno.status();
  auto fix = storedFixtime(tradeno.value());
  if (!fix.ok()) return fix.status();
  KV_RETURN_IF_ERROR(bar_.doEdit());
  // A ticket with no stored handling time starts its clock again at this edit, and the minutes
  // will count from now. One that has a time keeps its begin. The state test covers an edit that
  // the bar did not start.
  if (state_.pcondflag == kEditing && fix.value().isZero())
    KV_RETURN_IF_ERROR(h->set("btime", Value::dateTime(now())));
  return Status::Ok();
}

// Copies a customer's fields into the ticket and returns false when the number or the copy is
// refused. viaButton marks a number that came from the customer windows: an unknown one is then
// not told, the customer's own salesno is used, and pmark is filled from cout.
bool TicketController::chooseCustomer(std::string_view ctmno, bool viaButton) {
  Cursor* h = header();
  Cursor* ctm = ws_.cursor("qzctm");
  if (!h || !ctm) return false;
  // After an undo (state 7) or outside an entry the box's leave copies
  // nothing into a ticket.
  if (!framework::takesInput(state_.pcondflag) || h->eof()) return true;
  const std::string no = text::pad(ctmno, 10);
  if (text::trim(no).empty()) {
    // An emptied box is accepted: the number is cleared, while the fields copied from an earlier
    // customer stay as they are.
    Status st = h->set("ctmno", Value::text(no));
    if (!st.ok()) ctx_.msgbox("W" + st.message());
    return st.ok();
  }
  (void)ctm->refresh();  // customers other workstations stored since
  auto found = ctm->seek({Value::text(no)}, true);
  if (!found.ok() || !found.value()) {
    // A typed number is told as the lookup field tells it; a number the
    // customer windows handed back that cannot be found copies nothing,
    // silently (a new customer whose save failed).
    if (!viaButton) ctx_.msgbox(framework::kMsgNotInTable);
    return false;
  }
  // Every field the ticket takes is read first: a customer row that cannot
  // be read is told with the engine's message and copies nothing.
  const char* const fields[] = {"dtgno", "csno", "skno", "gradeno", "supkindno", "salesno", "cout"};
  std::vector<Value> read;
  for (const char* f : fields) {
    auto v = ctm->get(f);
    if (!v.ok()) {
      ctx_.msgbox("W" + v.status().message());
      return false;
    }
    read.push_back(std::move(v.value()));
  }
  // Tested before anything is written, so a customer of another group leaves the ticket unchanged.
  // A null group is tested as an empty one.
  if (!customers::dtgAllows(ctx_, read[0].kind() == Value::Kind::kText ? read[0].asText() : std::string())) {
    ctx_.msgbox(kOtherGroup);
    return false;
  }
  // A field the ticket refuses is told as a row that cannot be read is.
  const bool userHandles = !viaButton && shell::rightsInForce(ctx_);
  Status st = setFields(*h, {{"ctmno", Value::text(no)},
                             {fields[1], read[1]},
                             {fields[2], read[2]},
                             {fields[3], read[3]},
                             {fields[4], read[4]},
                             {"salesno", userHandles ? padded(ctx_._xPuser, 10) : read[5]}});
  if (st.ok() && viaButton) st = h->set("pmark", dec(decOf(Result<Value>(read[6]))));
  if (!st.ok()) ctx_.msgbox("W" + st.message());
  host_.refreshForm();
  return st.ok();
}

// Takes price and cost from the goods table when the code cell is left. A blank or unknown code
// leaves both at zero. The totals are not recalculated here; leavePriceCell does that.
Status TicketController::leaveGoodsCell() {
  Cursor* it = items();
  Cursor* goods = ws_.cursor("goods");
  if (!it || !goods || it->eof() || !framework::takesInput(state_.pcondflag)) return Status::Ok();
  Decimal price, cost;
  const std::string code = textOf(it->get("goodno"));
  if (!text::trim(code).empty()) {
    KV_RETURN_IF_ERROR(goods->refresh());
    auto found = goods->seek({Value::text(text::pad(code, 20))}, true);
    if (!found.ok()) return found.status();
    if (found.value()) {
      price = decOf(goods->get("listprice"));
      cost = decOf(goods->get(ctx_.getmark(287, 1) == "0" ? "cost" : "scost"));
    }
  }
  // A price already in the line is kept. The cost is replaced on every leave when mark 296 is "0"
  // and costOnlyWhenZero is off, so an unknown code then sets it back to zero; otherwise a cost
  // already there stays.
  if (decOf(it->get("saleprice")).isZero()) KV_RETURN_IF_ERROR(it->set("saleprice", dec(price)));
  const bool costFollows = !options_.costOnlyWhenZero && ctx_.getmark(296, 1) == "0";
  if (decOf(it->get("cost")).isZero() || costFollows) KV_RETURN_IF_ERROR(it->set("cost", dec(cost)));
  host_.refreshForm();
  return Status::Ok();
}

void TicketController::leavePriceCell() {
  Cursor* it = items();
  if (!it || it->eof()) return;
  // This only warns: the price stays as typed and the totals are still brought up to date.
  if (ctx_.getmark(289, 1) == "1" && decOf(it->get("saleprice")) < decOf(it->get("cost"))) ctx_.msgbox(kPriceBelowCost);
  (void)refreshTotals();
}

// Numbers a line by its grid row, counted from 1, if it has no number yet. True means that a
// number was written; a line already numbered gives false. The cursor is moved to that row on the
// way.
bool TicketController::enterLineNumberCell(int64_t row) {
  Cursor* it = items();
  if (!it || row < 1 || !framework::takesInput(state_.pcondflag)) return false;
  if (!framework::gotoRowNumber(*it, row).ok() || it->eof()) return false;
  if (!decOf(it->get("line_no")).isZero()) return false;
  return it->set("line_no", dec(Decimal::fromInt(row))).ok();
}

Status TicketController::refreshTotals() {
  Cursor* h = header();
  Cursor* it = items();
  if (!h || !it || h->eof()) return Status::Ok();
  // Counts all lines during entry, including one with a quantity but no goods code, so the figure
  // may drop when checkTotals counts the kept lines alone.
  auto t = lineTotals(*it, ticketDecimals(ctx_).amount, false);
  if (!t.ok()) return t.status();
  KV_RETURN_IF_ERROR(h->set("tamount", dec(t->tamount)));
  KV_RETURN_IF_ERROR(h->set("costamo", dec(t->costamo)));
  host_.refreshForm();
  return Status::Ok();
}

// Expects "Y" followed by the rate, so "Y90" leaves 90 percent of each price; anything else
// changes nothing. The lines are rewritten before they are totalled. Only tamount is set, because
// a change of price does not touch the cost.
Status TicketController::applyBatchDiscount(std::string_view result) {
  Cursor* h = header();
  Cursor* it = items();
  if (!h || !it || !framework::takesInput(state_.pcondflag) || result.empty() || result[0] != 'Y')
    return Status::Ok();
  KV_RETURN_IF_ERROR(batchDiscount(*it, leadingNumber(result.substr(1)), ticketDecimals(ctx_).price));
  auto t = lineTotals(*it, ticketDecimals(ctx_).amount, false);
  if (!t.ok()) return t.status();
  KV_RETURN_IF_ERROR(h->set("tamount", dec(t->tamount)));
  KV_RETURN_IF_ERROR(it->goTop());
  host_.refreshForm();
  return Status::Ok();
}

// Level 2 lists the middle kinds under the ticket's big kind, and level 3 the small kinds under
// its big and middle kinds. The table is opened under an alias of its own, and keep restores the
// selection after it has been closed again.
Result<std::vector<std::string>> TicketController::categoryChoices(int level) {
  Cursor* h = header();
  if (!h) return Status(Code::kInvalid, "客服記錄的檢視未開啟");
  const std::string big = text::trim(textOf(h->get("bkindno")));
  const std::string mid = text::trim(textOf(h->get("mkindno")));
  KeepSelected keep(ws_);
  OpenOptions o;
  o.alias = "tk_kind";
  o.order = level == 2 ? "crmkindo" : "crskindo";
  auto c = ws_.useTable(level == 2 ? "qz!crmkind" : "qz!crskind", o);
  if (!c.ok()) return c.status();
  // Matches by prefix: "A1" lets "A1" and "A10" through, and an empty kind in the ticket lets
  // every row through.
  auto begins = [](const std::string& stored, const std::string& crit) {
    return text::rtrim(stored).compare(0, crit.size(), crit) == 0;
  };
  std::vector<std::string> out;
  Status st = (*c)->goTop();
  for (; st.ok() && !(*c)->eof(); st = (*c)->skip(1)) {
    if (!begins(textOf((*c)->get("bkindno")), big)) continue;
    if (level == 3 && !begins(textOf((*c)->get("mkindno")), mid)) continue;
    out.push_back(textOf((*c)->get(level == 2 ? "mkindno" : "skindno")));
  }
  (void)ws_.close(o.alias);
  // Tested after the close, so a scan that failed does not leave the alias open for the next call.
  if (!st.ok()) return st;
  return out;
}

Status TicketController::setCategory(int level, std::string_view picked) {
  Cursor* h = header();
  if (!h || h->eof() || !framework::takesInput(state_.pcondflag)) return Status::Ok();
  KV_RETURN_IF_ERROR(h->set(level == 2 ? "mkindno" : "skindno", Value::text(text::pad(picked, 40))));
  host_.refreshForm();
  return Status::Ok();
}

void TicketController::adjust(const std::function<void()>& adjustWindow) {
  log(numberShown(), "SHOWBTN", {});
  if (adjustWindow) adjustWindow();
  // The form returns to browsing even when no window was given.
  state_.pcondflag = framework::kBrowsing;
}

Status TicketController::search(const std::function<void()>& queryWindow) {
  log(numberShown(), "SEABTN", {});
  // cTradeno is how the query window hands back its choice. It is cleared first so that a number
  // from an earlier search cannot be taken for a new one.
  ctx_.cTradeno.clear();
  if (queryWindow) queryWindow();
  const std::string picked = ctx_.cTradeno;
  if (picked.rfind("NOSHOW", 0) == 0 || text::trim(picked).empty()) return Status::Ok();
  return showTicket(picked);
}

// The header is placed before the lines are requeried, because the lines are those of its current
// row. A number that is not found falls back to the first ticket, which must then pass
// openingGroupCheck; if it does not, that method has already emptied and refreshed the form.
Status TicketController::showTicket(std::string_view number) {
  Cursor* h = header();
  Cursor* it = items();
  if (!h || !it) return Status(Code::kInvalid, "客服記錄的檢視未開啟");
  KV_RETURN_IF_ERROR(h->requery());
  auto found = h->seek({Value::text(text::pad(number, 10))}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) {
    KV_RETURN_IF_ERROR(h->goTop());
    KV_RETURN_IF_ERROR(it->requery());
    auto checked = openingGroupCheck();
    if (!checked.ok()) return checked.status();
    if (checked.value()) return Status::Ok();
  } else {
    KV_RETURN_IF_ERROR(it->requery());
  }
  KV_RETURN_IF_ERROR(it->goTop());
  host_.refreshForm();
  return Status::Ok();
}

// Returns true when the current ticket belongs to a customer group this user may not see and has
// been taken off the form. A ticket with no customer, or with an unknown one, is tested with an
// empty group.
Result<bool> TicketController::openingGroupCheck() {
  Cursor* h = header();
  Cursor* ctm = ws_.cursor("qzctm");
  if (ctx_._xDtgmark != 1 || !h || !ctm || h->eof()) return false;
  const std::string no = textOf(h->get("ctmno"));
  std::string group;
  if (!text::trim(no).empty()) {
    auto found = ctm->seek({Value::text(text::pad(no, 10))}, true);
    if (!found.ok()) return found.status();
    if (found.value()) group = textOf(ctm->get("dtgno"));
  }
  if (customers::dtgAllows(ctx_, group)) return false;
  // One step past the last row puts the header at eof, so no ticket is current when the lines are
  // requeried.
  KV_RETURN_IF_ERROR(h->goBottom());
  KV_RETURN_IF_ERROR(h->skip(1));
  KV_RETURN_IF_ERROR(items()->requery());
  host_.refreshForm();
  return true;
}

// Has three answers: a failed status is a fault of the files, empty text accepts the customer, and
// other text is the message to show. A blank customer number is accepted.
Result<std::string> TicketController::checkCustomer() {
  Cursor* h = header();
  Cursor* ctm = ws_.cursor("qzctm");
  if (!h || !ctm) return Status(Code::kInvalid, "客戶資料檔 qzctm 未開啟");
  auto no = h->get("ctmno");
  if (!no.ok()) return no.status();
  const std::string code = text::pad(textOf(no), 10);
  if (text::trim(code).empty()) return std::string();
  KV_RETURN_IF_ERROR(ctm->refresh());
  auto found = ctm->seek({Value::text(code)}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) return std::string(framework::kMsgNotInTable);
  auto group = ctm->get("dtgno");
  if (!group.ok()) return group.status();
  if (!customers::dtgAllows(ctx_, textOf(group))) return std::string(kOtherGroup);
  return std::string();
}

// The lines the save keeps, in the grid's order.
Result<std::vector<TicketController::Line>> TicketController::keptLines() {
  Cursor* it = items();
  std::vector<Line> out;
  KV_RETURN_IF_ERROR(it->goTop());
  // Each line is copied as values in the view's field order. buildLines and writeLines address
  // them by the same positions, so the view must keep its fields until the save is done.
  const int n = static_cast<int>(it->fields().size());
  while (!it->eof()) {
    auto kept = lineKeptAt(*it);
    if (!kept.ok()) return kept.status();
    if (kept.value()) {
      Line l;
      for (int f = 0; f < n; ++f) {
        auto v = it->get(f);
        if (!v.ok()) return v.status();
        l.values.push_back(v.value());
      }
      auto lineNo = readDecimal(*it, "line_no");
      if (!lineNo.ok()) return lineNo.status();
      l.lineNo = lineNo.value();
      out.push_back(std::move(l));
    }
    KV_RETURN_IF_ERROR(it->skip(1));
  }
  return out;
}

// Inside the transaction: every stored line of the ticket number goes, and
// the kept lines come in numbered 1 to n.  Written through the table, so
// lines another user stored for the number since this form read them are
// replaced too (the later save's line set wins).
Status TicketController::writeLines(const std::vector<Line>& lines, const std::string& number) {
  Cursor* t = ws_.cursor("qzcitem");
  Cursor* it = items();
  if (!t) return Status(Code::kInvalid, "客服明細檔 qzcitem 未開啟");
  KV_RETURN_IF_ERROR(t->refresh());
  // The record numbers are gathered before anything is deleted, so the walk along the index does
  // not depend on rows that are disappearing beneath it. It ends at the first row of another
  // ticket.
  std::vector<uint32_t> stored;
  auto found = t->seek({Value::text(number)}, false);
  if (!found.ok()) return found.status();
  while (!t->eof() && text::equal(textOf(t->get("tradeno")), number)) {
    stored.push_back(t->recno());
    KV_RETURN_IF_ERROR(t->skip(1));
  }
  for (uint32_t rec : stored) {
    auto g = t->gotoRecord(rec);
    if (!g.ok()) return g.status();
    if (g.value()) KV_RETURN_IF_ERROR(t->deleteRow());
  }
  int lineNo = 0;
  for (const Line& l : lines) {
    KV_RETURN_IF_ERROR(t->append());
    for (size_t f = 0; f < l.values.size(); ++f) {
      const std::string& name = it->fields()[f].name;
      // The view may carry fields that the line table does not have; those are skipped. The typed
      // line numbers are replaced in the order given, so 5, 5 and 10 are stored as 1, 2 and 3.
      if (t->fieldIndex(name) < 0) continue;
      Value v = name == "line_no" ? dec(Decimal::fromInt(++lineNo)) : l.values[f];
      KV_RETURN_IF_ERROR(t->set(name, v));
    }
  }
  // Deleted and new rows go out in one send, which needs the table buffering that commitSave
  // turned on.
  return t->send(Scope::kAllRows, true);
}

Status TicketController::updateCustomer(const Value& ctmno, const Value& gradeno, const Date& tradedate) {
  Cursor* ctm = ws_.cursor("qzctm");
  if (!ctm) return Status(Code::kInvalid, "客戶資料檔 qzctm 未開啟");
  const std::string no = textOf(Result<Value>(ctmno));
  if (text::trim(no).empty()) return Status::Ok();
  KV_RETURN_IF_ERROR(ctm->refresh());
  auto found = ctm->seek({Value::text(text::pad(no, 10))}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) return Status::Ok();
  auto lastvisit = ctm->get("lastvisit");
  if (!lastvisit.ok()) return lastvisit.status();
  // Taken before lastvisit is overwritten, since the cycle is measured from the visit before this
  // one. The cycle runs to the system date, while lastvisit receives the ticket's own date.
  const Date previous = dateOf(lastvisit);
  const Date system = options_.systemDate ? options_.systemDate() : Date::today();
  KV_RETURN_IF_ERROR(ctm->set("gradeno", gradeno));
  KV_RETURN_IF_ERROR(ctm->set("lastvisit", Value::date(tradedate)));
  KV_RETURN_IF_ERROR(ctm->set("visitcycle", dec(Decimal::fromInt(visitCycle(system, previous)))));
  return ctm->send(Scope::kAllRows, true);
}

// After a commit: both views read anew, the saved ticket current with its
// lines, the first line current.
Status TicketController::showSaved(const std::string& number) {
  Cursor* h = header();
  Cursor* it = items();
  // The entered lines were stored through qzcitem, so the view's own pending changes are dropped
  // before it is read again.
  KV_RETURN_IF_ERROR(it->revert(Scope::kAllRows));
  KV_RETURN_IF_ERROR(h->requery());
  auto found = h->seek({Value::text(number)}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) KV_RETURN_IF_ERROR(h->goTop());
  KV_RETURN_IF_ERROR(it->requery());
  return it->goTop();
}

void TicketController::logRow(std::string_view word, std::string_view control, std::string_view mark,
                              std::string_view note) {
  (void)shell::insertlog(ctx_, big5::lit(kTicketCaption), word, control, mark, note, {}, "DBF", options_.log);
}

ConversionResult TicketController::convertOrder() {
  ConversionOptions o{options_.where, options_.numbering};
  KeepSelected keep(ws_);
  ConversionResult r = convertTicket(ctx_, ws_, o);
  host_.refreshForm();
  return r;
}

ConversionResult TicketController::convertToOrder() {
  // Outside browsing the default result is returned and no log row is written. Both rows below use
  // the number read before the conversion, so they stay a pair even if the form then shows another
  // ticket.
  if (state_.pcondflag != kBrowsing) return {};
  const std::string word = big5::lit("掛號轉訂");
  const std::string number = numberShown();
  logRow(word, "Scmdbtn14", number, "START");
  ConversionResult r = convertOrder();
  logRow(word, "Scmdbtn14", number, "END");
  return r;
}

// What one save carries from step to step.
struct TicketController::SaveRun {
  // A reference to the caller's object, which holds because a run does not outlive the save call
  // that made it.
  const SaveStyle& style;
  SaveResult result = {};
  Cursor* header = nullptr;
  Cursor* items = nullptr;
  Decimals decimals = {};
  bool isNew = false;
  shell::NumberMode mode = shell::NumberMode::kManual;
  // A new ticket numbered by its service date's period.
  bool numberedByDate = false;
  // What the lines and the customer take from the header.
  Date tradedate = {};
  Value ctmno = {}, salcno = {}, gradeno = {};
  std::vector<Line> lines = {};
  // The header's handling-time values before the save stamped them.
  Value oldEtime = {}, oldFixtime = {};
  // The customer table and the line table the transaction writes.
  Cursor* customers = nullptr;
  // Both stay null until commitSave fetches them, so the steps after the transaction test them
  // before use.
  Cursor* lineTable = nullptr;
};

SaveResult TicketController::save(const SaveStyle& style) {
  SaveRun run{style};
  run.header = header();
  run.items = items();
  if (!run.header || !run.items || !framework::takesInput(state_.pcondflag) || run.header->eof()) {
    saveFault(run, Status(Code::kInvalid, "目前沒有新增或修改中的客服記錄"));
    return run.result;
  }
  KeepSelected keep(ws_);
  run.decimals = ticketDecimals(ctx_);
  run.isNew = state_.pcondflag == kAdding;
  run.mode = mode();
  run.numberedByDate =
      run.isNew && (run.mode == shell::NumberMode::kDate || run.mode == shell::NumberMode::kMonth);
  // The first false ends the chain. The checks on customer and totals come before takeFinalNumber,
  // so a save they refuse asks for no number. The lines are built after it because they carry the
  // number, and the handling time is looked up under it.
  const bool ready = startSave(run) && checkSavedCustomer(run) && dropEmptyLines(run) && checkTotals(run) &&
                     readHeaderValues(run) && takeFinalNumber(run) && buildLines(run) && stampHandlingTime(run);
  // A refused save leaves through here without finishSave, so it gets no closing log row and the
  // form stays in its entry.
  if (!ready) return run.result;
  if (options_.beforeTransaction) options_.beforeTransaction(run.result.number);
  const Status committed = commitSave(run);
  if (committed.ok()) afterCommit(run);
  else afterFailedCommit(run, committed);
  finishSave(run);
  return run.result;
}

// A save that cannot go on for a fault of the files says why; the entry
// stays as it is for the user to save again.
bool TicketController::saveFault(SaveRun& run, Status st) {
  // Returns false in every case, so that a step can end with it directly and stop the chain.
  run.result.status = std::move(st);
  ctx_.msgbox(std::string(kSaveFault) + "\n" + run.result.status.message());
  host_.refreshForm();
  return false;
}

// The "START" log row under the number shown; a blank number is refused.
bool TicketController::startSave(SaveRun& run) {
  run.result.logOutcome = "START";
  run.result.number = numberShown();
  // Written before the blank test, so a save refused for a blank number leaves its row as well.
  // For a new ticket this is the previewed number, while the closing row carries the final one.
  if (run.style.log) log(run.result.number, "SAVEBTN", run.result.logOutcome);
  if (text::trim(run.result.number).empty()) {
    ctx_.msgbox(kBlankNumber);
    return false;
  }
  return true;
}

// The customer as it is stored now: a number that is not in the customer
// table, or a customer of another data group, is refused here too (the box
// tells it on leaving, but its text stays in the ticket).
bool TicketController::checkSavedCustomer(SaveRun& run) {
  auto refusal = checkCustomer();
  if (!refusal.ok()) return saveFault(run, refusal.status());
  if (!refusal.value().empty()) {
    ctx_.msgbox(refusal.value());
    host_.refreshForm();
    return false;
  }
  return true;
}

// The dialog twin: the lines the save would drop leave the grid now, also
// when a check after this refuses the save.
bool TicketController::dropEmptyLines(SaveRun& run) {
  if (!run.style.dropEmptyLinesFirst) return true;
  Cursor* it = run.items;
  Status st = it->goTop();
  while (st.ok() && !it->eof()) {
    auto kept = lineKeptAt(*it);
    if (!kept.ok()) st = kept.status();
    else if (!kept.value()) st = it->deleteRow();
    if (st.ok()) st = it->skip(1);
  }
  // Reached after an error too; st then holds the first failure and the grid stays on the line
  // that caused it.
  if (st.ok()) st = it->goTop();
  return st.ok() || saveFault(run, st);
}

// The totals over the kept lines into the header, and the margin check.
bool TicketController::checkTotals(SaveRun& run) {
  auto totals = lineTotals(*run.items, run.decimals.amount, true);
  if (!totals.ok()) return saveFault(run, totals.status());
  // The totals are written before the margin check, so a refused save still shows the figures it
  // was judged by. With a limit of 220 a total of 219 is refused and 220 passes.
  Status st = setFields(*run.header, {{"tamount", dec(totals->tamount)}, {"costamo", dec(totals->costamo)}});
  if (!st.ok()) return saveFault(run, st);
  const Decimal limit = marginLimit(ctx_, totals->costamo, run.decimals.amount);
  if (!limit.isZero() && totals->tamount < limit) {
    ctx_.msgbox(kBelowCost);
    host_.refreshForm();
    return false;
  }
  return true;
}

// What the lines and the customer take from the header.  A service date
// never entered is filled as entering its box fills it (a ticket without a
// date shows on no day's board); a new ticket numbered by its date's period
// is asked for the date instead (takeFinalNumber).
bool TicketController::readHeaderValues(SaveRun& run) {
  Cursor* h = run.header;
  auto storedDate = h->get("tradedate");
  if (!storedDate.ok()) return saveFault(run, storedDate.status());
  if (!run.numberedByDate && dateOf(storedDate).isEmpty()) {
    Status st = h->set("tradedate", Value::date(ctx_._xToday));
    if (!st.ok()) return saveFault(run, st);
  }
  // Read a second time because the lines above may just have filled it. It can still be empty for
  // a new ticket numbered by its date.
  auto tradedate = readDate(*h, "tradedate");
  if (!tradedate.ok()) return saveFault(run, tradedate.status());
  run.tradedate = tradedate.value();
  for (auto [field, into] :
       {std::pair<const char*, Value*>{"ctmno", &run.ctmno}, {"salcno", &run.salcno}, {"gradeno", &run.gradeno}}) {
    auto v = h->get(field);
    if (!v.ok()) return saveFault(run, v.status());
    *into = std::move(v.value());
  }
  return true;
}

// The final number of a new ticket, taken from the counters.
bool TicketController::takeFinalNumber(SaveRun& run) {
  // An edited ticket and a typed number keep what startSave found in the header. The number is
  // taken before the transaction begins, so a rollback does not cover it, and a repeated save of a
  // new ticket asks for a number again.
  if (!run.isNew || run.mode == shell::NumberMode::kManual) return true;
  if (run.numberedByDate && run.tradedate.isEmpty()) {
    ctx_.msgbox(kNoServiceDate);
    return false;
  }
  auto taken = shell::documentNumber(ctx_, options_.where, shell::DocumentKind::kTicket, true, run.tradedate,
                                     options_.numbering);
  if (!taken.ok()) {
    // Nothing was taken: the entry stays for the user to save again.
    ctx_.msgbox(taken.status().message());
    return false;
  }
  run.result.number = text::pad(taken.value(), 10);
  Status st = run.header->set("tradeno", Value::text(run.result.number));
  return st.ok() || saveFault(run, st);
}

// The kept lines with the header's values, ordered by their line numbers
// (stable), and the product summary of the first of them in the header.
bool TicketController::buildLines(SaveRun& run) {
  Cursor* it = run.items;
  auto kept = keptLines();
  if (!kept.ok()) return saveFault(run, kept.status());
  run.lines = std::move(kept.value());
  std::string summary;
  if (!run.lines.empty()) {
    // Chosen before the sort below, so the summary names the first kept line of the grid and not
    // the one with the lowest number. lineKept has already made sure that goodno is text and
    // tradeqty a decimal, which the direct reads rely on.
    const Line& first = run.lines.front();
    const std::string goodno = first.values[it->fieldIndex("goodno")].asText();
    std::string name;
    // A goods table that cannot be refreshed, or an unknown code, only leaves the name empty and
    // the save goes on. A name that is found but cannot be read stops it.
    if (Cursor* goods = ws_.cursor("goods"); goods && goods->refresh().ok()) {
      auto found = goods->seek({Value::text(text::pad(goodno, 20))}, true);
      if (found.ok() && found.value()) {
        auto goodname = readText(*goods, "goodname");
        if (!goodname.ok()) return saveFault(run, goodname.status());
        name = goodname.value();
      }
    }
    summary = productSummary(name, first.values[it->fieldIndex("tradeqty")].asDecimal());
  }
  // Numbers 3, 1, 3 become 1, 3, 3 with the two threes in grid order; lines whose number is 0 come
  // before those numbered from 1.
  std::stable_sort(run.lines.begin(), run.lines.end(),
                   [](const Line& a, const Line& b) { return a.lineNo < b.lineNo; });
  for (Line& l : run.lines) {
    l.values[it->fieldIndex("tradeno")] = Value::text(run.result.number);
    l.values[it->fieldIndex("tradedate")] = Value::date(run.tradedate);
    l.values[it->fieldIndex("ctmno")] = run.ctmno;
    l.values[it->fieldIndex("salcno")] = run.salcno;
  }
  Status st = run.header->set("pdumemo", Value::text(summary));
  return st.ok() || saveFault(run, st);
}

// The handling time, stamped once.  The header's own values are kept so
// that a failed transaction puts them back and a retry stamps afresh.
bool TicketController::stampHandlingTime(SaveRun& run) {
  Cursor* h = run.header;
  auto oldEtime = h->get("etime");
  if (!oldEtime.ok()) return saveFault(run, oldEtime.status());
  auto oldFixtime = h->get("fixtime");
  if (!oldFixtime.ok()) return saveFault(run, oldFixtime.status());
  run.oldEtime = oldEtime.value();
  run.oldFixtime = oldFixtime.value();
  // Looked up under the final number, so a new ticket normally finds none and is stamped. An etime
  // already in the header also prevents a new stamp. With a begin of 09:10 and an end of 09:40,
  // fixtime becomes 30.
  auto fix = storedFixtime(Value::text(run.result.number));
  if (!fix.ok()) return saveFault(run, fix.status());
  if (fix.value().isZero() && dateTimeOf(oldEtime).isEmpty()) {
    const DateTime end = now();
    Status st = h->set("etime", Value::dateTime(end));
    // A handling time the user typed is kept.
    if (st.ok() && decOf(oldFixtime).isZero()) {
      auto begin = h->get("btime");
      st = begin.ok() ? h->set("fixtime", dec(Decimal::fromInt(handlingMinutes(dateTimeOf(begin), end))))
                      : begin.status();
    }
    if (!st.ok()) return saveFault(run, st);
  }
  return true;
}

// One transaction over the header, its lines and the customer.
Status TicketController::commitSave(SaveRun& run) {
  run.customers = ws_.cursor("qzctm");
  run.lineTable = ws_.cursor("qzcitem");
  // Each step runs only while st is ok, so the first failure is what the caller gets. A table that
  // is not open is caught before a transaction exists.
  Status st = run.customers && run.lineTable
                  ? Status::Ok()
                  : Status(Code::kInvalid, "客戶資料檔 qzctm 或客服明細檔 qzcitem 未開啟");
  // Both modes are set before begin, and finishSave sets them back after either outcome. The line
  // table must buffer all its rows, since writeLines makes many changes before its single send.
  if (st.ok()) st = run.customers->setBuffering(Buffering::kPessimisticTable);
  if (st.ok()) st = run.lineTable->setBuffering(Buffering::kOptimisticTable);
  if (st.ok()) st = ws_.begin();
  if (st.ok()) st = run.header->send(Scope::kCurrentRow, true);
  if (st.ok()) st = writeLines(run.lines, run.result.number);
  if (st.ok()) st = updateCustomer(run.ctmno, run.gradeno, run.tradedate);
  if (st.ok()) st = ws_.commit();
  return st;
}

// Nothing stored: the customer's changes are dropped, the header and lines
// stay as entered and the form stays in its state.
void TicketController::afterFailedCommit(SaveRun& run, const Status& st) {
  // The failure may have come before begin, hence the test. The reverts must precede finishSave,
  // which turns buffering off and should find no pending rows in either table.
  if (ws_.inTransaction()) (void)ws_.rollback();
  if (run.customers) (void)run.customers->revert(Scope::kAllRows);
  if (run.lineTable) (void)run.lineTable->revert(Scope::kAllRows);
  // With etime left filled, stampHandlingTime would take a retry as already stamped and keep the
  // time of the failed attempt.
  const Status restored = setFields(*run.header, {{"etime", run.oldEtime}, {"fixtime", run.oldFixtime}});
  run.result.outcome = SaveResult::Outcome::kReverted;
  run.result.logOutcome = framework::kOutcomeRevert;
  run.result.status = st;
  ctx_.msgbox(kSaveFailed);
  // The handling time could not be put back: a retry keeps the stamp.
  if (!restored.ok()) ctx_.msgbox(std::string(kSaveFault) + "\n" + restored.message());
}

// Stored: the saved ticket shown again.
void TicketController::afterCommit(SaveRun& run) {
  // Stays committed even if showSaved fails. The status then carries the read error, while
  // finishSave still ends the entry, so the user is not led to store the ticket again.
  run.result.outcome = SaveResult::Outcome::kCommitted;
  run.result.logOutcome = framework::kOutcomeCommit;
  run.result.status = showSaved(run.result.number);
  // Stored; only reading it back failed.
  if (!run.result.status.ok()) ctx_.msgbox("W" + run.result.status.message());
}

// The outcome's log row, the tables back to no buffering, and the form's
// next state: a failed save stays in its entry; a stored new ticket may
// start the next one, else the form browses.
void TicketController::finishSave(SaveRun& run) {
  SaveResult& r = run.result;
  if (run.style.log) log(r.number, "SAVEBTN", r.logOutcome);
  if (run.customers) (void)run.customers->setBuffering(Buffering::kNone);
  if (run.lineTable) (void)run.lineTable->setBuffering(Buffering::kNone);
  if (r.outcome == SaveResult::Outcome::kReverted) {
    (void)run.items->goTop();
    host_.refreshForm();
    return;
  }
  if (run.style.confirmSaved) ctx_.msgbox(kSavedOk);
  // The question is asked for a new ticket alone, and only when the style wants it. On yes,
  // pressNew begins the next entry and sets the form's state itself, so the browsing state must
  // not be set on that path.
  if (run.isNew && run.style.askContinue && ctx_.msgbox(kSavedContinue) == shell::kYes) {
    r.continued = true;
    host_.pressNew();
  } else {
    state_.pcondflag = kBrowsing;
    state_.pnewflag = false;
    host_.setButtons(framework::kBrowsingSet);
    host_.navigator({"ALL"});
  }
  host_.refreshForm();
}

Status TicketController::undo() {
  Status st = bar_.doUndo();
  // Set after the bar's undo and whatever it returned, so that the form ends in browsing even when
  // the undo reports a failure.
  state_.pcondflag = kBrowsing;
  state_.pnewflag = false;
  return st;
}

std::string TicketController::deleteTicket() {
  // Read before the delete, because afterwards the header may stand on another ticket and the
  // closing row would name the wrong one.
  const std::string number = numberShown();
  log(number, "DELBTN", "START");
  std::string outcome = bar_.doDelete();
  // The bar's word for a delete that reached no commit.
  if (outcome == framework::kOutcomeDelete) outcome = framework::kOutcomeRevert;
  log(number, "DELBTN", outcome);
  return outcome;
}

}  // namespace kv::tickets
