#include "reports/customer_reports.h"

#include "reports/pctmpic_form.h"
#include "reports/pdsnew_form.h"
#include "reports/plabelc_form.h"
#include "reports/pqzctm_form.h"

namespace kv::reports {

void registerCustomerReports(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env) {
  registerPlabelc(forms, output, env);
  registerPctmpic(forms, output, env);
  registerPdsnew(forms, output, env);
  registerPqzctm(forms, output, env);
}

}  // namespace kv::reports
