// The period ticket list "期間服務記錄明細表" (form set pdayqzcrm, menu
// (5, 2)): its criteria, its gathering and its layout rpdayqzcrm.
//
// Gathering: every ticket of qzcrm whose service date lies in the range
// (both ends included), joined with its customer (qzctm by ctmno), handler
// (sales by salesno), source (ctmsource by csno), skin type (sktype by skno)
// and supplier category (supkind by supkindno); a join without a match
// leaves that row's fields null.  Order: service date, service time (as
// text), handler code.  Then the post-filters in this order (each only when
// not blank): customer number, customer-name fragment, handler, skin type,
// supplier category; the data-group filter on the customer's dtgno; the
// closing state.
//
// Result table: every field of qzcrm in its order, then dtgno, ctmname and
// motel of the customer, salesname, csname, skname and skindname.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPdayqzcrmFormSet = "pdayqzcrm";
inline constexpr const char* kPdayqzcrmCaption = "期間服務記錄明細表";
inline constexpr const char* kPdayqzcrmLayout = "rpdayqzcrm";

// The criteria as the print routine reads them; texts are stored Big5 bytes.
struct PdayqzcrmCriteria {
  kv::Date fromDate, toDate;         // service-date range
  std::string customerNo;            // customer number
  std::string customerNameFragment;  // customer-name fragment
  std::string handlerCode;           // handler code
  std::string skinTypeCode;          // skin-type code
  std::string supplierCategory;      // supplier-category code
  int closeState = 3;                // 1 完服, 2 未完服, 3 全部
};

// The form's open tables (cursors of its private workspace).
struct PdayqzcrmTables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* sktype = nullptr;
  kv::Cursor* supkind = nullptr;
  kv::Cursor* sales = nullptr;
  kv::Cursor* ctmsource = nullptr;
};

// Gathers into a new result table at `resultPath`; answers its row count.
// The cursors are moved (each stands on its first row afterwards).
kv::Result<uint64_t> gatherPdayqzcrm(const kv::shell::RuntimeContext& ctx, const PdayqzcrmTables& tables,
                                     const PdayqzcrmCriteria& criteria, const std::string& resultPath);

// The variables the layout and the export script read: lcBdayno, lcEdayno
// (dates), lcCtmno, lcCtmname, lcSalesno, lcSkno, lcSupkindno (texts),
// lcClosemk (number).
kv::report::Variables pdayqzcrmVariables(const PdayqzcrmCriteria& criteria);

// The whole print routine of the form for one output button.
kv::Result<PrintOutcome> printPdayqzcrm(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const PdayqzcrmTables& tables,
                                        const PdayqzcrmCriteria& criteria, const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
