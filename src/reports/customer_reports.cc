#include "reports/customer_reports.h"

#include "reports/pctmpic_form.h"
#include "reports/pdsnew_form.h"
#include "reports/plabelc_form.h"
#include "reports/pqzctm_form.h"

#include "shell/form_registry.h"

namespace kv::reports {

namespace {

// A menu report form: opened with its menu position, over the run's
// environment.
template <class Form>
void addMenuReport(shell::FormRegistry& forms, const char* formSet, shell::ReportOutput& output,
                   kv::Environment* env) {
  forms.add(formSet, [env, &output](shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                    QWidget* parent) -> QWidget* {
    auto* f = new Form(ctx, env, output, parent);
    f->create(args);
    return f;
  });
}

}  // namespace

void registerCustomerReports(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env) {
  addMenuReport<PlabelcForm>(forms, kPlabelcFormSet, output, env);
  addMenuReport<PctmpicForm>(forms, kPctmpicFormSet, output, env);
  addMenuReport<PdsnewForm>(forms, kPdsnewFormSet, output, env);
  registerPqzctm(forms, output, env);
}

}  // namespace kv::reports
