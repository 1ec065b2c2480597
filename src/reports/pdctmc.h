// The member handling detail list "期間會員狀況處理明細表" (form set pdctmc,
// menu (5, 5)) without its window: its criteria, its gathering and its
// layout rpdctmc.
//
// Gathering: every ticket of qzcrm whose call date lies in the date range,
// whose customer number lies in the member range and whose three category
// texts lie in their ranges (both ends included; texts compare as far as
// the shorter one, so a blank end is open), one row per goods line of the
// ticket (qzcitem by tradeno) or one row for a ticket without lines, its
// customer joined by ctmno; a join without a match leaves that row's fields
// null.  A goods code that is not blank keeps only the lines whose code
// equals it as far as the shorter of the two (so tickets without lines drop
// out).  Order: date, ticket number, line number, so that a ticket's lines
// stay together under it.  Then the post-filters on the ticket's own codes,
// in this order (each only when not blank): supplier category, source,
// grade stored on the ticket, handling state; then the data-group filter on
// the customer's dtgno.
//
// Result table: tradedate, bkindno, mkindno, skindno, gradeno, csno,
// wkname, supkindno, askmemo, ansmemo, remark, tamount of the ticket;
// ctmname, birthdate, dtgno of the customer; goodno, tradeqty, saleprice of
// the line; then tradeno and ctmno of the ticket and line_no of the line.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPdctmcFormSet = "pdctmc";
inline constexpr const char* kPdctmcCaption = "期間會員狀況處理明細表";
inline constexpr const char* kPdctmcLayout = "rpdctmc";

// The criteria as the print routine reads them; texts are stored Big5 bytes.
struct PdctmcCriteria {
  kv::Date fromDate, toDate;                            // call date
  std::string firstCustomerNo, lastCustomerNo;          // member range
  std::string firstMajorCategory, lastMajorCategory;    // level-1 category range
  std::string firstMiddleCategory, lastMiddleCategory;  // level-2
  std::string firstMinorCategory, lastMinorCategory;    // level-3
  std::string sourceCode;                               // source code
  std::string supplierCategory;                         // supplier-category code
  std::string gradeCode;                                // grade stored on the ticket
  std::string handlingState;                            // handling-state text
  std::string goodsCode;                                // goods code
};

struct PdctmcTables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzcitem = nullptr;
  kv::Cursor* qzctm = nullptr;
};

kv::Result<uint64_t> gatherPdctmc(const kv::shell::RuntimeContext& ctx, const PdctmcTables& tables,
                                  const PdctmcCriteria& criteria, const std::string& resultPath);

// The variables the layout and the export script read: lcBdayno, lcEdayno
// (the call dates), lcBctmno, lcEctmno, lcBbkindno, lcEbkindno, lcBmkindno,
// lcEmkindno, lcBskindno, lcEskindno, lcCsno, lcSupkindno, lcGradeno,
// lcWkname, lcGoodno (texts) and the decimal settings cQtydec, cPridec,
// cAmodec.
kv::report::Variables pdctmcVariables(const kv::shell::RuntimeContext& ctx, const PdctmcCriteria& criteria);

// The whole print routine for one output button; the decimal settings are
// taken from settings positions 241 to 243 at each run.
kv::Result<PrintOutcome> printPdctmc(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmcTables& tables, const PdctmcCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
