// The statistics and ranking reports of the statistics pad "統計分析"
// without their windows: criteria, gatherings and print routines.
//
//   pcstot   (6, 1) "期間客戶來源統計表"       tickets per customer source
//   pdctime  (6, 2) "期間通話次數統計表"       tickets per handler and call-out flag
//   pdskpro  (6, 3) "期間膚質改善統計表"       skin type, improvement state, cross table
//   pdctmage (6, 4) "客戶年齡等級統計分析表"   fifteen age bands by grades A to G
//   psupques (6, 6) "期間廠商問題統計排名表"   goods lines per service category, ranked
//   pgoodord (6, 7) "期間客戶貨品成交統計表"   priced share of each goods item, ranked
// The two over the inventory database (psaltot, poctot) are in
// sales_statistics.h.
//
// Shared rules:
//   - Rankings order by the measure, largest first; equal measures keep the
//     ascending byte order of the group key.  The places box keeps the first
//     N rows of that order (0 all, a negative number none).
//   - Shares are percentages of the run's total, two decimals, halves away
//     from zero, 0 when the total is 0.
//   - Counts, minutes, ages and amounts of the result tables are held in
//     fields wide enough for any run (a row never overflows its field).
//   - Tickets whose customer row is gone stay in (their data group is
//     unknown, so the data-group filter passes them, as in the list reports).
#pragma once

#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

// ---- Rankings and shares ----------------------------------------------------------

// `part` as a percentage of `total`, two decimals, halves away from zero; 0
// when the total is 0.
kv::Decimal shareOf(const kv::Decimal& part, const kv::Decimal& total);
// Keeps the first `places` rows (0: all; negative: none).
template <class Row>
void keepPlaces(std::vector<Row>& rows, int places) {
  if (places < 0) rows.clear();
  else if (places > 0 && rows.size() > static_cast<size_t>(places)) rows.resize(places);
}

// The open tables a statistic reads (null for those it does not).
struct StatTables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* qzcitem = nullptr;
  kv::Cursor* ctmsource = nullptr;
  kv::Cursor* goods = nullptr;
  kv::Cursor* sales = nullptr;
};

// ---- pcstot and pdctime -------------------------------------------------------------

inline constexpr const char* kPcstotFormSet = "pcstot";
inline constexpr const char* kPcstotCaption = "期間客戶來源統計表";
inline constexpr const char* kPcstotLayout = "rpcstot";
inline constexpr const char* kPdctimeFormSet = "pdctime";
inline constexpr const char* kPdctimeCaption = "期間通話次數統計表";
inline constexpr const char* kPdctimeLayout = "rpdctime";

// Texts are stored Big5 bytes; a blank range end is open.  The layouts
// read them as lcBdayno/lcEdayno, lcBsalesno/lcEsalesno, lcBctmno/lcEctmno,
// lcBcsno/lcEcsno and lcSupkindno.
struct PcstotCriteria {
  kv::Date firstDate, lastDate;                 // the period
  std::string firstHandlerNo, lastHandlerNo;    // handler codes (salesno)
  std::string firstCustomerNo, lastCustomerNo;
  std::string firstSourceNo, lastSourceNo;      // customer source codes, pcstot only
  std::string supplierCategory;                 // one supplier category code, blank for all
};
using PdctimeCriteria = PcstotCriteria;

// One row per source code of the tickets, ascending: samples (an order
// number, goods lines, total 0), deals (an order number, a total other than
// 0) and others (the rest) — each ticket in exactly one class — and the new
// customers of the source created in the period.
kv::Result<uint64_t> gatherPcstot(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                  const PcstotCriteria& cr, const std::string& resultPath);
// One row per handler and call-out flag of the ticket's customer (a ticket
// whose customer is gone counts under flag 0), flag 0 first: tickets,
// minutes, and the three classes counted independently — samples (goods
// lines, total 0), deals (goods lines, an order number, a total other than
// 0), others (total 0 and no order number) — so a ticket may count in two
// classes or in none; and the new customers of the handler and flag.
kv::Result<uint64_t> gatherPdctime(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                   const PdctimeCriteria& cr, const std::string& resultPath);
kv::report::Variables pcstotVariables(const PcstotCriteria& cr);

// ---- pdctmage --------------------------------------------------------------------------

inline constexpr const char* kPdctmageFormSet = "pdctmage";
inline constexpr const char* kPdctmageCaption = "客戶年齡等級統計分析表";
inline constexpr const char* kPdctmageLayout = "rpdctmage";

// The layout reads them as ldBdayno/ldEdayno, lcBctmno/lcEctmno,
// lcBsalesno/lcEsalesno, lcCsno, lcSupkindno and lcGradeno.
struct PdctmageCriteria {
  kv::Date firstDate, lastDate;  // the customers' creation dates
  std::string firstCustomerNo, lastCustomerNo;
  std::string firstHandlerNo, lastHandlerNo;
  std::string customerSource, supplierCategory;  // one code each, blank for all
  std::string customerGrade;  // the grade list: a chosen grade narrows the count
  kv::Date today;             // the working date _xToday
};

// The age the statistic counts: working year minus birth year; a blank birth
// date counts as 0 whatever the clock says.
int bandAge(const kv::Value& birthdate, const kv::Date& today);
// The band row (0..14) of an age; -1 for a negative age.
int ageBand(int age);

// Always the fifteen band rows.
kv::Result<uint64_t> gatherPdctmage(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PdctmageCriteria& cr, const std::string& resultPath);
kv::report::Variables pdctmageVariables(const PdctmageCriteria& cr);

// ---- psupques and pgoodord ------------------------------------------------------------

inline constexpr const char* kPsupquesFormSet = "psupques";
inline constexpr const char* kPsupquesCaption = "期間廠商問題統計排名表";
inline constexpr const char* kPsupquesLayout = "rpsupques";
inline constexpr const char* kPgoodordFormSet = "pgoodord";
inline constexpr const char* kPgoodordCaption = "期間客戶貨品成交統計表";
inline constexpr const char* kPgoodordLayout = "rpgoodord";

// The layouts read them as ldBdayno/ldEdayno, lcBgoodno/lcEgoodno,
// lcBsalesno/lcEsalesno, lcBctmno/lcEctmno, lcCsno, lcSupkindno, lcWkname,
// lnSctype (also as lnStype) and lnOrdtype.
struct PsupquesCriteria {
  kv::Date firstDate, lastDate;  // the goods lines' dates
  std::string firstGoodsNo, lastGoodsNo;
  std::string firstHandlerNo, lastHandlerNo;
  std::string firstCustomerNo, lastCustomerNo;   // pgoodord only
  std::string customerSource, supplierCategory;  // one code each, blank for all
  std::string handlingState;  // the ticket's wkname, psupques only
  int dealState = 3;          // 1 "成交", 2 "未成交", 3 "全部"
  int places = 0;             // the rows kept (see keepPlaces)
};
using PgoodordCriteria = PsupquesCriteria;

// Goods lines per service-category group (the first 30 bytes of each of the
// three levels), with their share of all counted lines, ranked.
// `countedLines` receives the number of counted lines (the layout's nTcount).
kv::Result<uint64_t> gatherPsupques(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PsupquesCriteria& cr, const std::string& resultPath,
                                    int64_t* countedLines = nullptr);
// Quantities per goods code without and with a unit price, ranked by the
// priced share.
kv::Result<uint64_t> gatherPgoodord(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PgoodordCriteria& cr, const std::string& resultPath);
kv::report::Variables psupquesVariables(const PsupquesCriteria& cr);

// ---- pdskpro ----------------------------------------------------------------------------

inline constexpr const char* kPdskproFormSet = "pdskpro";
inline constexpr const char* kPdskproCaption = "期間膚質改善統計表";
inline constexpr const char* kPdskproLayouts[3] = {"rptskno", "rptgtype", "rptmix"};

// The layouts read them as lcBdayno/lcEdayno, lcBsalesno/lcEsalesno,
// lcBctmno/lcEctmno, lcGtypename, lcSkno, lcSupkindno, lnPtype and lnPtype2.
struct PdskproCriteria {
  kv::Date firstDate, lastDate;  // the period (服務日期)
  std::string firstHandlerNo, lastHandlerNo;
  std::string firstCustomerNo, lastCustomerNo;
  std::string improvementState, skinType, supplierCategory;  // one each, blank for all
  int closeState = 3;    // 1 "完服", 2 "未完服", 3 "全部"
  int reportFormat = 1;  // 1 per skin type, 2 per improvement state, 3 the cross table
};

// The totals the layouts print.
struct PdskproTotals {
  int64_t countTotal = 0;   // the qty column: tickets (formats 1, 2), customers (format 3); nTcount
  int64_t ticketTotal = 0;  // tickets, the cross table's QTY2 column; nTcount2
};

// The chosen format.  The cross table groups on the pair of skin type and
// improvement state (never on their joined text) in ascending order of the
// pair; a skin type's customer number and share show on its first row only,
// the very first row always keeping its values.
kv::Result<uint64_t> gatherPdskpro(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                   const PdskproCriteria& cr, const std::string& resultPath,
                                   PdskproTotals* totals = nullptr);
kv::report::Variables pdskproVariables(const PdskproCriteria& cr, const PdskproTotals& totals);

// ---- Print routines ---------------------------------------------------------------------

// The frame's routine for one output button over each gathering above.
kv::Result<PrintOutcome> printPcstot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const StatTables& t, const PcstotCriteria& cr, const kv::shell::OutputRequest& outputRequest);
kv::Result<PrintOutcome> printPdctime(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const StatTables& t, const PdctimeCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest);
kv::Result<PrintOutcome> printPdctmage(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PdctmageCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest);
kv::Result<PrintOutcome> printPsupques(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PsupquesCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest);
kv::Result<PrintOutcome> printPgoodord(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PgoodordCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest);
kv::Result<PrintOutcome> printPdskpro(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const StatTables& t, const PdskproCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
