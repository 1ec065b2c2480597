// The product cycle list "期間客戶產品狀況週期明細表" (form set pdctmg, menu
// (5, 8)) without its window: its criteria, its gathering and its layout
// rpdctmg.
//
// Gathering: every goods line of qzcitem whose date lies in the date range,
// whose goods code lies in the goods range and whose ticket's grade lies in
// the grade range (both ends included; texts compare as far as the shorter
// one, so a blank end is open), joined with its customer (qzctm by the
// line's ctmno), its ticket (qzcrm by tradeno), the ticket's handler (sales
// by salesno) and skin type (sktype by skno); a join without a match leaves
// that row's fields null (a line whose ticket is gone has a blank grade).
// Order: the line's date.  Then the post-filters in this order (each only
// when not blank): the ticket's source, handler and handling state; the
// data-group filter on the customer's dtgno.  Each remaining line's age is
// the calculation date minus its date, in days (negative for a line dated
// after it); the lines whose age lies in the day range, both ends
// included, are the result.
//
// Result table: tradeno, tradedate, ctmno, goodno, tradeqty of the line
// (tradeqty holding the age in days, not the quantity); salesno, gradeno,
// wkname, csno, skno of the ticket; ctmname, tel1, birthdate of the
// customer; salesname; skname; dtgno of the customer.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPdctmgFormSet = "pdctmg";
inline constexpr const char* kPdctmgCaption = "期間客戶產品狀況週期明細表";
inline constexpr const char* kPdctmgLayout = "rpdctmg";
inline constexpr int kPdctmgDefaultDays = 365;

// The criteria as the print routine reads them; texts are stored Big5 bytes.
struct PdctmgCriteria {
  kv::Date fromDate, toDate;                  // date of the goods line
  std::string firstGoodsCode, lastGoodsCode;  // goods range
  std::string firstGradeCode, lastGradeCode;  // the ticket's grade
  int minAgeDays = 0;                         // least age in days
  int maxAgeDays = kPdctmgDefaultDays;        // greatest age in days
  std::string sourceCode;                     // source code
  std::string handlerCode;                    // handler code
  std::string handlingState;                  // handling-state text
  kv::Date calculationDate;                   // calculation date
};

struct PdctmgTables {
  kv::Cursor* qzcitem = nullptr;
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* sales = nullptr;
  kv::Cursor* sktype = nullptr;
};

kv::Result<uint64_t> gatherPdctmg(const kv::shell::RuntimeContext& ctx, const PdctmgTables& tables,
                                  const PdctmgCriteria& criteria, const std::string& resultPath);

// The variables the layout and the export script read: ldBdate, ldEdate,
// ldDate (dates), lcBgoodno, lcEgoodno, lcBgradeno, lcEgradeno, lcCsno,
// lcSalesno, lcWkname (texts) and the day bounds lnBdayno, lnEdayno
// (numbers).
kv::report::Variables pdctmgVariables(const PdctmgCriteria& criteria);

kv::Result<PrintOutcome> printPdctmg(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmgTables& tables, const PdctmgCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
