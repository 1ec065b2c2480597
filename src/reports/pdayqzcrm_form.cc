/*
 * Opens the tables and builds the criteria controls in createControls, turns the controls into a
 * PdayqzcrmCriteria in readCriteria, and hands both to printPdayqzcrm in runbtn. createControls
 * has to run before the other two, because it fills the control pointers and the cursors they use.
 * The cursors belong to the form's private workspace, which is passed along with them at each
 * print. The closing function adds this form's factory to the registry and lets the other report
 * modules add theirs.
 */
#include "reports/pdayqzcrm_form.h"
#include "reports/statistics_forms.h"

#include <QGridLayout>
#include <QRadioButton>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "reports/list_report_form.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace fw = kv::framework;

// Neither tables nor controls exist after construction. A virtual call made while the base
// constructor runs would not reach this class's createControls, so create must follow.
PdayqzcrmForm::PdayqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                             PdayqzcrmTableNames names, QWidget* parent)
    : ReportForm(ctx, kPdayqzcrmFormSet, kPdayqzcrmCaption, env, output, parent), names_(std::move(names)) {}

void PdayqzcrmForm::createControls() {
  // The databases as every data form reaches them: the run's environment
  // (else one of the window's own), QZ and YQ opened there when they are not
  // open.  The lookup windows of the criteria read through it too.
  kv::Status opened;
  kv::Workspace& ws = usePrivateRunWorkspace({"QZ", "YQ"}, &opened);
  // A cursor may come back null. The window is still built then, and the null tests further down
  // and in runbtn deal with the gap.
  auto use = [&](const std::string& name, const char* alias, const char* order) {
    return openTable(ws, name, alias, order, opened);
  };
  tables_.qzcrm = use(names_.qzcrm, "qzcrm", "qzcrmn");
  tables_.qzctm = use(names_.qzctm, "qzctm", "qzctmn");
  tables_.sktype = use(names_.sktype, "sktype", "sktypen");
  tables_.supkind = use(names_.supkind, "supkind", "supkindn");
  tables_.sales = use(names_.sales, "sales", "salesn");
  tables_.ctmsource = use(names_.ctmsource, "ctmsource", "");

  auto* grid = new QGridLayout;
  dates_ = new fw::pchoice_x(this, QStringLiteral("Pchoice_x1"));
  dates_->label1()->setText(QStringLiteral("服務日期 從"));
  dates_->label2()->setText(QStringLiteral("至"));
  dates_->begin = {1, "qzcrm", "tradedate"};
  dates_->end = {2, "qzcrm", "tradedate"};
  grid->addWidget(dates_, 0, 0, 1, 3);

  ctmno_ = new fw::fgetkey(this, QStringLiteral("Fgetkey2"));
  ctmno_->setCaption(QStringLiteral("客戶代號"));
  ctmno_->props().pshowform = "seekqzctm";
  ctmno_->props().pshowselect = "qzctm";
  ctmno_->props().pshoworder = "qzctmn";
  ctmno_->props().pshowkey = "ctmno";
  grid->addWidget(ctmno_, 1, 0, 1, 2);

  ctmname_ = new fw::getkey(this, QStringLiteral("Getkey3"));
  ctmname_->setCaption(QStringLiteral("客戶名稱"));
  grid->addWidget(ctmname_, 2, 0, 1, 2);

  // Builds one criteria row from label, code box and echo box, and returns just the code box, the
  // part readCriteria needs later. The row number also names the label, so row 3 gives Slabel3.
  // Captions hold Chinese and go through fromUtf8, while the control names are plain ASCII.
  auto list = [&](int row, const char* caption, const char* comboName, const char* echoName, kv::Cursor* c,
                  const char* code, const char* name) {
    auto* label = new fw::slabel(this, QStringLiteral("Slabel%1").arg(row));
    label->setText(QString::fromUtf8(caption));
    auto* box = new fw::combo(this, QString::fromLatin1(comboName));
    auto* echo = new fw::stextbox(this, QString::fromLatin1(echoName));
    fillCodeList(box, echo, c, code, name);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    grid->addWidget(echo, row, 2);
    return box;
  };
  sales_ = list(3, "處理人員", "Combo1", "Stextbox1", tables_.sales, "salesno", "salesname");
  skin_ = list(4, "膚        質", "Combo6", "Stextbox2", tables_.sktype, "skno", "skname");
  supkind_ = list(5, "廠商類別", "Combo5", "Stextbox3", tables_.supkind, "supkindno", "skindname");

  // The option number goes unchanged into closeState, so the order of the three options must keep
  // to the meanings listed there. The preset 3 equals the default of the criteria and leaves both
  // closed and open tickets in.
  closemk_ = new fw::opkey(this, QStringLiteral("Opkey1"), 3);
  closemk_->setTitle(QStringLiteral("結案狀況"));
  closemk_->option(1)->setText(QStringLiteral("完服"));
  closemk_->option(2)->setText(QStringLiteral("未完服"));
  closemk_->option(3)->setText(QStringLiteral("全部"));
  closemk_->setValue(3);
  grid->addWidget(closemk_, 6, 0, 1, 2);

  // Row 1 has its third column free because the customer number spans the first two.
  auto* all = new fw::slabel(this, QStringLiteral("Slabel9"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  grid->addWidget(all, 1, 2);

  layOut(grid, "Prtseter2");

  // The initial dates come from qzcrm, so they need its cursor and the begin and end bindings set
  // above. A failure is recorded as the last status and does not stop the window from being built.
  if (tables_.qzcrm) {
    kv::Status st = dates_->fillInitialValues();
    if (!st.ok()) setLastStatus(st);
  }
}

PdayqzcrmCriteria PdayqzcrmForm::readCriteria() const {
  PdayqzcrmCriteria c;
  // Handles the kinds of value a date box can hold: a date is taken as it is, text is parsed in
  // the run's date order, and anything else gives a default Date.
  auto date = [&](int box) {
    const kv::Value v = dates_->value(box);
    if (v.kind() == kv::Value::Kind::kDate) return v.asDate();
    if (v.kind() == kv::Value::Kind::kText) {
      // Boxes that started empty (no tickets yet) take a typed date.
      const auto order = shell::dateOrderOf(shell::read(const_cast<PdayqzcrmForm*>(this)->ctx(), shell::mark::kDateOrder));
      return shell::parseDateText(kv::text::trim(v.asText()), order);
    }
    return kv::Date();
  };
  c.fromDate = date(1);
  c.toDate = date(2);
  c.customerNo = kv::text::trim(ctmno_->text()->value());
  // The control holds Unicode while the criteria carry Big5 bytes, so the fragment is converted
  // before it is trimmed. Without the conversion a Chinese fragment would not match the stored
  // names.
  c.customerNameFragment =
      kv::text::trim(kv::big5::fromUtf8(ctmname_->text()->text().toStdString()));
  c.handlerCode = chosenCode(sales_);
  c.skinTypeCode = chosenCode(skin_);
  c.supplierCategory = chosenCode(supkind_);
  c.closeState = closemk_->value();
  return c;
}

// Tests all six cursors before anything is read, so one missing table stops the whole print. The
// criteria are read inside the call, so edits made since the previous click count.
void PdayqzcrmForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  if (refuseWhen(!tables_.qzcrm || !tables_.qzctm || !tables_.sktype || !tables_.supkind || !tables_.sales ||
                 !tables_.ctmsource))
    return;
  keepRunStatus(printPdayqzcrm(ctx(), output(), *workspace(), tables_, readCriteria(), outputRequest));
}

}  // namespace kv::reports

#include "reports/pgoods.h"
#include "reports/pqzcrm_form.h"
#include "reports/customer_reports.h"
#include "reports/reports.h"
#include "shell/form_registry.h"

namespace kv::reports {

// The factory runs later, whenever the form is opened, and keeps `env` as a pointer and `output`
// by reference; both must outlive the registry's use of it. The empty braces select the default
// table names.
void registerReportForms(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env) {
  forms.add(kPdayqzcrmFormSet, [env, &output](shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                              QWidget* parent) {
    auto* f = new PdayqzcrmForm(ctx, env, output, {}, parent);
    f->create(args);
    return static_cast<QWidget*>(f);
  });
  registerPgoods(forms, output, env);
  registerListReports(forms, output, env);
  registerCustomerReports(forms, output, env);
  registerPqzcrm(forms, output, env);
  registerStatisticsReports(forms, output, env);
}

}  // namespace kv::reports
