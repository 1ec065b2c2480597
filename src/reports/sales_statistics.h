// The two statistics over the inventory database's sales documents, without
// their windows (the shared rules are in statistics.h):
//
//   psaltot (6, 5) "業務業績排名列印"    salespeople ranked by the net sales of
//                                        the deliveries, as a table (rpsaltot)
//                                        or one of eleven charts (rpsaltoo)
//   poctot  (6, 8) "個別戶銷售狀況分析表" customers ranked by their orders
//
// Amounts are in local currency: quantity x unit price x exchange rate (a
// rate of 0 counts as 1), without the 5 % sales tax for a document whose tax
// mark is 2 (divided by 1.05), each line rounded to the amount decimals
// (settings position 243) before lines are added.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPsaltotFormSet = "psaltot";
inline constexpr const char* kPsaltotCaption = "業務業績排名列印";
inline constexpr const char* kPsaltotLayout = "rpsaltot";
inline constexpr const char* kPsaltotChartLayout = "rpsaltoo";
inline constexpr const char* kPsaltotEmpty = "W查無資料";
inline constexpr int kPsaltotNoChart = 12;  // "不列印圖表"
inline constexpr const char* kPoctotFormSet = "poctot";
inline constexpr const char* kPoctotCaption = "個別戶銷售狀況分析表";
inline constexpr const char* kPoctotLayout = "rpoctot";
inline constexpr const char* kPoctotEmpty = "W無此資料";

// A delivery line's amount in local currency, rounded to `amountDecimals`.
kv::Decimal lineAmount(const kv::Decimal& qty, const kv::Decimal& price, const kv::Decimal& exrate, int taxmark,
                       int amountDecimals);
// The amount decimals of a settings text ("" counts as 0).
int decimalsOf(const std::string& setting);

struct SalesTables {
  kv::Cursor* opitem = nullptr;  // delivery lines
  kv::Cursor* outp = nullptr;    // delivery documents
  kv::Cursor* sales = nullptr;
  kv::Cursor* sitem = nullptr;   // order lines
  kv::Cursor* salc = nullptr;    // orders
  kv::Cursor* qzctm = nullptr;   // this system's customers (names, data groups)
};

// The layouts read them as lcBsalno/lcEsalno, ldBdayno/ldEdayno, lnDatetype,
// lnSortno, lnOpkey and cQtydec/cPridec/cAmodec.
struct PsaltotCriteria {
  std::string firstSalespersonNo, lastSalespersonNo;
  kv::Date firstDate, lastDate;
  int dateBasis = 1;  // 1 "銷貨日" (the line's date), 2 "收款日" (fully paid documents by pay date)
  int places = 0;     // the rows kept (see keepPlaces)
  int chartKind = kPsaltotNoChart;  // 1..11 a chart kind, 12 the table
  std::string quantityDecimals, priceDecimals, amountDecimals;  // the settings texts 241 to 243
};

// The ranking rows: salesno, saleprice (the amount), tradeqty, exrate and
// taxmark of the salesperson's first line, and salesname.
kv::Result<uint64_t> gatherPsaltot(const SalesTables& t, const PsaltotCriteria& cr, const std::string& resultPath);
kv::report::Variables psaltotVariables(const PsaltotCriteria& cr);
// Prints the table, or builds the chart table through Gengraph from the
// ranking rows (the template graphxy found on the search path) and prints
// it with rpsaltoo; its chart picture is the variable lcChartpic.
kv::Result<PrintOutcome> printPsaltot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const SalesTables& t, const PsaltotCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest);

// The layout reads them as xBctmno/xEctmno, xbeginno/xendno, lnSortno and
// cQtydec/cPridec/cAmodec.
struct PoctotCriteria {
  std::string firstCustomerNo, lastCustomerNo;
  kv::Date firstDate, lastDate;  // the order lines' dates
  int places = 0;                // the rows kept (see keepPlaces)
  std::string quantityDecimals, priceDecimals, amountDecimals;  // the settings texts 241 to 243
};

// Per customer of the order lines: first and last sale (date and order
// amount; among lines of one date the first and the last in table order),
// the largest order amount (never below 0), the total of its orders (each
// order once), the first sale's salesperson; ranked by the total.  With the
// data-group restriction in force only customers of this system's customer
// table that pass the data-group test are kept.
kv::Result<uint64_t> gatherPoctot(const kv::shell::RuntimeContext& ctx, const SalesTables& t,
                                  const PoctotCriteria& cr, const std::string& resultPath);
kv::report::Variables poctotVariables(const PoctotCriteria& cr);
kv::Result<PrintOutcome> printPoctot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const SalesTables& t, const PoctotCriteria& cr, const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
