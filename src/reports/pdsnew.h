// The new-customer list "期間業務新增客戶明細表" (form set pdsnew, menu
// (5, 4)) without its window: the criteria, the gathering and the print
// routine over the frame (report_frame.h).
//
// Gathering: the customers of qzctm whose creation date `datadate` lies in
// the date range, whose handler `salesno` and number lie in their code
// ranges (a blank end is open) and whose address holds the fragment; in
// customer-number order.  A blank birth date becomes today's; the age (the
// calendar year of today minus that of the birth date) must lie in
// minAge..maxAge; `mon` is the birth month.  Then grade, data group, skin
// type, supplier category and birth month (0: any), each when given, whole
// codes with trailing blanks ignored.
//
// Result table: dtgno, ctmno, ctmname, tel1, addressc, email, gradeno, skno,
// birthdate, then mon N(2) and age N(3) holding each customer's computed
// age, which the layout prints.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPdsnewFormSet = "pdsnew";
inline constexpr const char* kPdsnewCaption = "期間業務新增客戶明細表";
inline constexpr const char* kPdsnewLayout = "rpdsnew";

struct PdsnewCriteria {
  kv::Date fromDate, toDate;                      // creation dates
  std::string firstHandlerCode, lastHandlerCode;  // handler range
  std::string firstCustomerNo, lastCustomerNo;    // customer range
  int birthMonth = 0;                             // birth month, 0: any
  int minAge = 0, maxAge = 99;                    // age range
  std::string addressFragment;                    // address fragment
  std::string gradeCode, skinTypeCode, supplierCategory;
  kv::Date today;                      // the computer's date
};

kv::Result<uint64_t> gatherPdsnew(const kv::shell::RuntimeContext& ctx, kv::Cursor& qzctm, const PdsnewCriteria& cr,
                                  const std::string& resultPath);

kv::report::Variables pdsnewVariables(const PdsnewCriteria& cr);

kv::Result<PrintOutcome> printPdsnew(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, kv::Cursor& qzctm, const PdsnewCriteria& cr, const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
