// The appointment status list "預約客服處理狀況表" (form set ppmark, menu
// (5, 3)) without its window: its criteria, its gathering and its layout
// rppmark.
//
// Gathering: every ticket of qzcrm marked for follow-up (pmark 1) whose
// date lies in the date range, whose handler code lies in the handler range
// and whose three category texts lie in their ranges (both ends included;
// texts compare as far as the shorter one, so a blank end is open), joined
// with its customer (qzctm by ctmno) and handler (sales by salesno); a join
// without a match leaves that row's fields null.  Order: date, time (as
// text), handler code.  Then the post-filters in this order (each only when
// not blank): source code, supplier-category code, handling state; the
// data-group filter on the customer's dtgno; the closing state.
//
// Result table: every field of qzcrm in its order, then dtgno, ctmname and
// birthdate of the customer and salesname of the handler.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPpmarkFormSet = "ppmark";
inline constexpr const char* kPpmarkCaption = "預約客服處理狀況表";
inline constexpr const char* kPpmarkLayout = "rppmark";

// The criteria as the print routine reads them; texts are stored Big5 bytes.
struct PpmarkCriteria {
  kv::Date fromDate, toDate;                            // date of the ticket
  std::string firstHandlerCode, lastHandlerCode;        // handler range
  std::string firstMajorCategory, lastMajorCategory;    // level-1 category range
  std::string firstMiddleCategory, lastMiddleCategory;  // level-2
  std::string firstMinorCategory, lastMinorCategory;    // level-3
  std::string sourceCode;                               // source code
  std::string supplierCategory;                         // supplier-category code
  std::string handlingState;                            // handling-state text
  int closeState = 3;                                   // 1 完服, 2 未完服, 3 全部
};

// The tables the gathering reads (cursors of the form's workspace).
struct PpmarkTables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* sales = nullptr;
};

// Gathers into a new result table at `resultPath`; answers its row count.
kv::Result<uint64_t> gatherPpmark(const kv::shell::RuntimeContext& ctx, const PpmarkTables& tables,
                                  const PpmarkCriteria& criteria, const std::string& resultPath);

// The variables the layout and the export script read: lcBdayno, lcEdayno
// (dates), lcBsalesno, lcEsalesno, lcBbkindno, lcEbkindno, lcBmkindno,
// lcEmkindno, lcBskindno, lcEskindno, lcCsno, lcSupkindno, lcWkname (texts)
// and lcClosemk (a number).
kv::report::Variables ppmarkVariables(const PpmarkCriteria& criteria);

// The whole print routine of the form for one output button.
kv::Result<PrintOutcome> printPpmark(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PpmarkTables& tables, const PpmarkCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
