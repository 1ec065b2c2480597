#include "reports/pctmpic_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/report_controls.h"

namespace kv::reports {

namespace fw = kv::framework;

PctmpicForm::PctmpicForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                         QWidget* parent)
    : CustomerReportForm(ctx, kPctmpicFormSet, kPctmpicCaption, env, output, parent) {}

void PctmpicForm::createControls() {
  kv::Status opened;
  env_ = &useRunEnvironment(env_, {"QZ"}, &opened);
  kv::Workspace& ws = usePrivateWorkspace(env_);
  kv::Status failed;
  qzctm_ = openReportTable(ws, "qz!qzctm", "qzctm", "qzctmn", failed);
  (void)openReportTable(ws, "qz!supkind", "supkind", "supkindn", failed);
  kv::Cursor* source = openReportTable(ws, "qz!ctmsource", "ctmsource", "ctmsourcen", failed);
  if (!failed.ok()) last_ = opened.ok() ? failed : opened;

  auto* grid = new QGridLayout;
  customers_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w1"));
  useCustomerRange(customers_);
  grid->addWidget(customers_, 0, 0, 1, 3);
  addCustomerQueryButtons(this, grid, 0, customers_, ctx(), ws, qzctm_);
  supkinds_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w2"));
  useCodeRange(supkinds_, "廠商類別", "seeksupkind", "supkind", "supkinds", "supkindno");
  grid->addWidget(supkinds_, 1, 0, 1, 3);
  source_ = addCodeList(this, grid, 2, "客戶來源", "Combo4", "Stextbox1", source, "csno", "csname");
  auto* all = new fw::slabel(this, QStringLiteral("Slabel_all"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  grid->addWidget(all, 2, 3);

  layOut(grid, "Prtseter2");

  for (fw::pchoice_w* range : {customers_, supkinds_}) {
    kv::Status st = range->fillInitialValues();
    if (!st.ok() && last_.ok()) last_ = st;
  }
}

PctmpicCriteria PctmpicForm::readCriteria() const {
  PctmpicCriteria cr;
  cr.firstCustomerNo = customers_->xbeginno()->value();
  cr.lastCustomerNo = customers_->xendno()->value();
  cr.firstSupplierCategory = supkinds_->xbeginno()->value();
  cr.lastSupplierCategory = supkinds_->xendno()->value();
  cr.sourceCode = chosenCode(source_);
  return cr;
}

void PctmpicForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  if (refuseWhen(!qzctm_)) return;
  kv::Workspace* ws = workspace();
  auto r = printPctmpic(ctx(), output_, *ws, *qzctm_, readCriteria(), outputRequest);
  last_ = r.ok() ? kv::Status::Ok() : r.status();
}

}  // namespace kv::reports
