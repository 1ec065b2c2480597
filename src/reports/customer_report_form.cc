/*
 * Gives the report windows their common frame: a fixed input state, the window flags, a print bar
 * whose run callback leads back to the form's own runbtn(), and a check that stops a run without
 * data.
 */
#include "reports/customer_report_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "framework/prtseter.h"

namespace kv::reports {

CustomerReportForm::CustomerReportForm(kv::shell::RuntimeContext& ctx, const char* formSet, const char* caption,
                                       kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
    : stdforms(ctx, QString::fromLatin1(formSet), parent), env_(env), output_(output) {
  setWindowTitle(QString::fromUtf8(caption));
  setWindowFlags((windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint) | Qt::Dialog);
}

void CustomerReportForm::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = 3;  // every criterion takes input; nothing is ever saved
}

void CustomerReportForm::layOut(QGridLayout* grid, const char* barName) {
  bar_ = new kv::framework::prtseter(this, QString::fromLatin1(barName));
  bar_->reportOutput = &output_;
  bar_->runbtn = [this](const kv::shell::OutputRequest& request) { runbtn(request); };
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(bar_);
}

// True means the caller must stop, which also happens with `missing` false when there is no
// workspace. The message comes from last_ if that holds a failure, so last_ must be set before
// this call.
bool CustomerReportForm::refuseWhen(bool missing) {
  if (!missing && workspace()) return false;
  ctx().msgbox("W" + (last_.ok() ? std::string("資料表未開啟") : last_.message()));
  return true;
}

}  // namespace kv::reports
