// The customer photo print "客戶照片列印" (form set pctmpic, menu (5, 7))
// without its window: the criteria, the gathering and the print routine
// over the frame (report_frame.h).
//
// Gathering: the customers of qzctm whose number and supplier category lie
// in their ranges (a blank end is open), in customer-number order; with a
// source chosen, those of that source (whole codes); the data-group filter;
// then only the customers with at least one of the first four photo paths
// (cphoto, cphoto2, cphoto3, cphoto4) set.
//
// Result table: dtgno, ctmno, ctmname, birthdate, tel1, sex, addressc, skno,
// cphoto, cphoto2, cphoto3, cphoto4, csno, desc1, desc2, desc3, desc4.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPctmpicFormSet = "pctmpic";
inline constexpr const char* kPctmpicCaption = "客戶照片列印";
inline constexpr const char* kPctmpicLayout = "rpctmpic";

struct PctmpicCriteria {
  std::string firstCustomerNo, lastCustomerNo;              // customer range
  std::string firstSupplierCategory, lastSupplierCategory;  // supplier-category range
  std::string sourceCode;                                   // source; blank: any
};

kv::Result<uint64_t> gatherPctmpic(const kv::shell::RuntimeContext& ctx, kv::Cursor& qzctm,
                                   const PctmpicCriteria& cr, const std::string& resultPath);

kv::report::Variables pctmpicVariables(const PctmpicCriteria& cr);

kv::Result<PrintOutcome> printPctmpic(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, kv::Cursor& qzctm, const PctmpicCriteria& cr, const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
