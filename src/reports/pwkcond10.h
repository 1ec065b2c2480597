// The latest ten handling states "期間最近10通處理狀況明細表" (form set
// pwkcond10, menu (5, 6)) without its window: its criteria, its gathering
// and its layout rpwkcond10.
//
// Gathering: the tickets of qzcrm whose service date lies in the date range
// and whose customer number, handler code and supplier-category code lie in
// their ranges (both ends included; texts compare as far as the shorter one,
// so a blank end is open), each with its customer's ctmname and dtgno
// (qzctm by ctmno; null when the customer row is gone), ordered by customer
// number and then newest first; the data-group filter on the customer's
// dtgno.  The result is not these tickets but one row per customer number,
// ascending, whose wkname1 to wkname10 hold the handling states of that
// customer's ten newest tickets (wkname1 the newest; a customer with fewer
// leaves the rest blank; older tickets are not shown).
//
// Result table: tradedate, ctmno, supkindno, salesno, wkname, ctmname,
// dtgno, line_no, Rno, wkname1 ... wkname10; only ctmno, ctmname and the ten
// states are filled, the others stay blank (zero for the numbers).
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPwkcond10FormSet = "pwkcond10";
inline constexpr const char* kPwkcond10Caption = "期間最近10通處理狀況明細表";
inline constexpr const char* kPwkcond10Layout = "rpwkcond10";
inline constexpr int kLatestStates = 10;

// The criteria as the print routine reads them; texts are stored Big5 bytes.
struct Pwkcond10Criteria {
  kv::Date fromDate, toDate;                                // service date
  std::string firstCustomerNo, lastCustomerNo;              // customer range
  std::string firstHandlerCode, lastHandlerCode;            // handler range
  std::string firstSupplierCategory, lastSupplierCategory;  // supplier-category range
};

struct Pwkcond10Tables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
};

kv::Result<uint64_t> gatherPwkcond10(const kv::shell::RuntimeContext& ctx, const Pwkcond10Tables& tables,
                                     const Pwkcond10Criteria& criteria, const std::string& resultPath);

// The variables the layout and the export script read: ldBdayno, ldEdayno
// (dates), lcBctmno, lcEctmno, lcBsalesno, lcEsalesno, lcBsupkindno,
// lcEsupkindno (texts).
kv::report::Variables pwkcond10Variables(const Pwkcond10Criteria& criteria);

kv::Result<PrintOutcome> printPwkcond10(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const Pwkcond10Tables& tables,
                                        const Pwkcond10Criteria& criteria, const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
