/*
 * Gives the customer photo print its window. Building opens the tables, places two code ranges and
 * a source list, and then fills the range defaults. A run copies the controls into a criteria
 * object and passes it to the print routine with the customer cursor kept from building.
 */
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
    : ReportForm(ctx, kPctmpicFormSet, kPctmpicCaption, env, output, parent) {}

// Tables come before controls, because the ranges and the source list draw on them, and the
// defaults come last.
void PctmpicForm::createControls() {
  kv::Status opened;
  kv::Workspace& ws = usePrivateRunWorkspace({"QZ"}, &opened);
  // Kept as a member because runbtn() gathers from this cursor and takes null as the sign that it
  // cannot run.
  qzctm_ = openTable(ws, "qz!qzctm", "qzctm", "qzctmn", opened);
  (void)openTable(ws, "qz!supkind", "supkind", "supkindn", opened);
  kv::Cursor* source = openTable(ws, "qz!ctmsource", "ctmsource", "ctmsourcen", opened);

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

  // Both ranges are tried even when the first one fails.
  for (fw::pchoice_w* range : {customers_, supkinds_}) {
    keepFirstFailure(range->fillInitialValues());
  }
}

// Reads the controls at the moment of the call, so later edits do not change criteria already
// taken. The source is the chosen entry's code, not its displayed name.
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
  // Guards the dereference of qzctm_ below. Only the customer table is required here; a failure to
  // open the supplier categories or sources does not refuse the run.
  if (refuseWhen(!qzctm_)) return;
  kv::Workspace* ws = workspace();
  auto r = printPctmpic(ctx(), output(), *ws, *qzctm_, readCriteria(), outputRequest);
  keepRunStatus(r);
}

}  // namespace kv::reports
