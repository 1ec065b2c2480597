/*
 * Registers three customer report forms through the shared addReportForm template and the customer
 * print through its own function, passing the same output and environment to all four.
 */
#include "reports/customer_reports.h"

#include "reports/pctmpic_form.h"
#include "reports/pdsnew_form.h"
#include "reports/plabelc_form.h"
#include "reports/pqzctm_form.h"

#include "reports/report_form.h"
#include "shell/form_registry.h"

namespace kv::reports {

void registerCustomerReports(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env) {
  addReportForm<PlabelcForm>(forms, kPlabelcFormSet, output, env);
  addReportForm<PctmpicForm>(forms, kPctmpicFormSet, output, env);
  addReportForm<PdsnewForm>(forms, kPdsnewFormSet, output, env);
  registerPqzctm(forms, output, env);
}

}  // namespace kv::reports
