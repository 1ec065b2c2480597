/*
 * Carries what report windows share: frame, workspace, print bar and the kept failure. The print
 * bar calls back into the member's runbtn(), which can use refuseWhen() to stop when a table is
 * missing. The failure kept while opening is the one refuseWhen() shows, so the first cause wins
 * over those that follow from it.
 */
#include "reports/report_form.h"

#include <QVBoxLayout>

#include "framework/form_state.h"
#include "framework/prtseter.h"
#include "reports/report_frame.h"

namespace kv::reports {

ReportForm::ReportForm(kv::shell::RuntimeContext& ctx, const char* formSet, const char* caption,
                       kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent, Frame frame)
    : stdforms(ctx, QString::fromLatin1(formSet), parent), env_(env), output_(output),
      criteriaTakeInput_(frame.criteriaTakeInput) {
  setWindowTitle(QString::fromUtf8(caption));
  if (frame.dialogTitleBar)
    setWindowFlags((windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint) | Qt::Dialog);
  if (frame.modal) setModal(true);
}

void ReportForm::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  // Set after the base class has done its own initialising, so that this state is the one that
  // stands.
  if (criteriaTakeInput_) state().pcondflag = kv::framework::kEditing;
}

kv::Workspace& ReportForm::usePrivateRunWorkspace(std::initializer_list<std::string_view> databases,
                                                  kv::Status* opened) {
  // The environment is replaced first, because the private workspace must be made over the one in
  // which the databases were opened.
  env_ = &useRunEnvironment(env_, databases, opened);
  return usePrivateWorkspace(env_);
}

// Makes the bar but does not place it: the caller adds the criteria first and then bar_, which
// puts the bar at the bottom. The returned layout becomes the window's own, so this is for one
// call per form.
QVBoxLayout* ReportForm::addPrintBar(const char* barName) {
  bar_ = new kv::framework::prtseter(this, QString::fromLatin1(barName));
  bar_->reportOutput = &output_;
  bar_->runbtn = [this](const kv::shell::OutputRequest& request) { runbtn(request); };
  return new QVBoxLayout(this);
}

kv::Cursor* ReportForm::openTable(kv::Workspace& ws, const std::string& name, const char* alias, const char* order,
                                  const kv::Status& opened) {
  kv::Status failure;
  kv::Cursor* c = useReportTable(ws, name, alias, order, opened, failure);
  // An ok status changes nothing here, so a successful opening does not wipe out an earlier
  // failure.
  keepFirstFailure(failure);
  return c;
}

void ReportForm::layOut(QLayout* criteria, const char* barName) {
  QVBoxLayout* top = addPrintBar(barName);
  top->addLayout(criteria);
  top->addWidget(bar_);
}

void ReportForm::layOut(QWidget* criteria, const char* barName) {
  QVBoxLayout* top = addPrintBar(barName);
  top->addWidget(criteria);
  top->addWidget(bar_);
}

bool ReportForm::refuseWhen(bool missing, const char* why) {
  if (!missing && workspace()) return false;
  ctx().msgbox("W" + (last_.ok() ? std::string(why) : last_.message()));
  return true;
}

}  // namespace kv::reports
