/*
 * Collects the criteria of the customer print in a modal window and runs printPqzctm at an output
 * click, with the tick list shown in between. The form works in the open customer form's workspace
 * when there is one, otherwise in a private one. A shared workspace has to be left as it was
 * found: createControls puts back the selected table and the customer row, and the destructor
 * closes the tables that list opened there. That workspace must therefore outlive the form.
 */
#include "reports/pqzctm_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/check_column.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/report_controls.h"
#include "shell/form_registry.h"

namespace kv::reports {

namespace fw = kv::framework;

// The window writes its answer through `confirmMark`, so the string has to outlive it. The caller
// shows the window and deletes it.
ConfirmGrid* makeCtmcho(kv::shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& alias,
                        std::string& confirmMark, QWidget* parent) {
  std::vector<fw::GridColumn> columns = {
      {QStringLiteral("對  象  代  號"), "ctmno"},
      {QStringLiteral("對       象       名       稱"), "ctmname"},
      {QStringLiteral("是否列印"), "qty"},
  };
  auto* w = new ConfirmGrid(ctx, QStringLiteral("ctmcho"), QString::fromUtf8(kCtmchoCaption), ws, alias,
                            std::move(columns), confirmMark, parent);
  w->create();
  // "是否列印" as the check box "選擇": ticked 1, clear 0.
  w->grid()->grid()->setItemDelegateForColumn(2, new fw::CheckColumnDelegate(w->grid()->grid()));
  auto* all = new fw::scmdbtn(w, QStringLiteral("Scmdbtn3"));
  all->setText(QStringLiteral("..."));
  all->setToolTip(QStringLiteral("全部選擇或全部取消"));
  w->buttonRow()->insertWidget(0, all);
  // The cursor is looked up by alias at the click, so nothing happens once the result table is
  // closed. The grid is refreshed after a failure too, because toggleTicks may have changed some
  // rows before it stopped.
  QObject::connect(all, &QPushButton::clicked, w, [w, &ws, alias] {
    kv::Cursor* c = ws.cursor(alias);
    if (!c) return;
    kv::Status st = toggleTicks(*c);
    if (!st.ok()) w->ctx().msgbox("W" + st.message());
    w->grid()->refreshGrid();
  });
  return w;
}

PqzctmForm::PqzctmForm(kv::shell::RuntimeContext& ctx, kv::Workspace* callerWs, kv::Environment* env,
                       kv::shell::ReportOutput& output, QWidget* parent)
    : ReportForm(ctx, kPqzctmFormSet, kPqzctmCaption, env, output, parent, Frame{.modal = true}),
      callerWs_(callerWs) {}

// Closes just the aliases this form opened in the caller's workspace; tables that were open before
// it stay open. With a private workspace opened_ is empty.
PqzctmForm::~PqzctmForm() {
  if (callerWs_)
    for (const std::string& alias : opened_) (void)callerWs_->close(alias);
}

// A table already open under `alias` is taken as it stands: `order` applies to a newly opened one
// only. One opened in the caller's workspace is noted in opened_ for the destructor.
kv::Cursor* PqzctmForm::list(const std::string& name, const char* alias, const char* order) {
  kv::Workspace* ws = workspace();
  if (!ws) return nullptr;
  if (kv::Cursor* open = ws->cursor(alias)) return open;
  kv::Cursor* c = openTable(*ws, name, alias, order);
  if (c && callerWs_) opened_.push_back(alias);
  return c;
}

void PqzctmForm::createControls() {
  if (callerWs_) {
    setWorkspace(callerWs_);
  } else {
    kv::Status opened;
    usePrivateRunWorkspace({"QZ", "YQ"}, &opened);
    keepFirstFailure(opened);
  }
  // Taken before the lists are opened, since opening them can change the selection. Null means
  // there is nothing to put back.
  kv::Cursor* selected = workspace() ? workspace()->selected() : nullptr;
  tables_.qzctm = list("qz!qzctm", "qzctm", "qzctmn");
  tables_.ctmgrade = list("qz!ctmgrade", "ctmgrade", "ctmgraden");
  // Not kept in tables_: the area list fills its combo box, while the gathering compares areano
  // itself and adds no area name.
  kv::Cursor* area = list("qz!ctmarea", "ctmarea", "ctmarean");
  tables_.ctmsource = list("qz!ctmsource", "ctmsource", "ctmsourcen");
  tables_.sktype = list("qz!sktype", "sktype", "sktypen");
  tables_.supkind = list("qz!supkind", "supkind", "supkindn");
  tables_.sales = list("yq!sales", "sales", "salesn");
  // The customer form keeps its selected table.
  if (selected && workspace()) (void)workspace()->select(selected->alias());

  auto* grid = new QGridLayout;
  int row = 0;
  customers_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w1"));
  useCustomerRange(customers_);
  grid->addWidget(customers_, row, 0, 1, 3);
  if (workspace()) addCustomerQueryButtons(this, grid, row, customers_, ctx(), *workspace(), tables_.qzctm);
  ++row;

  address_ = new fw::getkey(this, QStringLiteral("Getkey1"));
  address_->setCaption(QStringLiteral("地        址"));
  grid->addWidget(address_, row, 0, 1, 2);
  auto* all = new fw::slabel(this, QStringLiteral("Slabel_all"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  grid->addWidget(all, row++, 2);

  // The option numbers are the print modes pqzctmLayout tests: 1 gives rpmeb, 2 rpmeb1 and 3
  // rpmeb3.
  mode_ = new fw::opkey(this, QStringLiteral("Opkey1"), 3);
  mode_->setTitle(QStringLiteral("列印方式"));
  mode_->option(1)->setText(QStringLiteral("一 般"));
  mode_->option(2)->setText(QStringLiteral("地 址"));
  mode_->option(3)->setText(QStringLiteral("電話加傳真"));
  mode_->setValue(1);
  grid->addWidget(mode_, row++, 0, 1, 3);

  area_ = addCodeList(this, grid, row++, "區　　別", "Combo10", nullptr, area, "areano", "areaname");
  {
    auto* caption = new fw::slabel(this, QStringLiteral("Slabel_month"));
    caption->setText(QStringLiteral("生日月份"));
    month_ = new fw::combo(this, QStringLiteral("Combo11"));
    // The blank entry comes first and is the one selected below; its empty code makes the
    // gathering skip the month filter.
    month_->addEntry(QString(), std::string());
    for (int m = 1; m <= 12; ++m) month_->addEntry(QString::number(m), std::to_string(m));
    month_->setCurrentIndex(0);
    grid->addWidget(caption, row, 0);
    grid->addWidget(month_, row++, 1);
  }
  supkind_ = addCodeList(this, grid, row++, "廠商類別", "Combo1", nullptr, tables_.supkind, "supkindno", "skindname");
  skin_ = addCodeList(this, grid, row++, "膚　　質", "Combo3", nullptr, tables_.sktype, "skno", "skname");
  source_ = addCodeList(this, grid, row++, "客戶來源", "Combo4", nullptr, tables_.ctmsource, "csno", "csname");
  grade_ = addCodeList(this, grid, row++, "客戶等級", "Combo5", nullptr, tables_.ctmgrade, "gradeno", "gradename");
  sales_ = addCodeList(this, grid, row++, "處理人員", "Combo6", nullptr, tables_.sales, "salesno", "salesname");

  auto* ticks = new QHBoxLayout;
  invalid_ = new fw::chkbox(this, QStringLiteral("Chkbox1"));
  invalid_->setText(QStringLiteral("排除無效客戶"));
  invalid_->setChecked(true);
  callOut_ = new fw::chkbox(this, QStringLiteral("Chkbox2"));
  callOut_->setText(QStringLiteral("Call Out"));
  callOut_->setChecked(false);
  ticks->addWidget(invalid_);
  ticks->addWidget(callOut_);
  grid->addLayout(ticks, row++, 0, 1, 3);

  layOut(grid, "Prtseter1");

  if (tables_.qzctm) {
    // The defaults move the customer cursor; the customer form keeps its row.
    const uint32_t recno = tables_.qzctm->recno();
    keepFirstFailure(customers_->fillInitialValues());
    // Record number 0 is no row to return to, so the cursor is then left where the defaults put
    // it. The selection is restored a second time because filling the defaults comes after the
    // first restore.
    if (recno > 0) (void)tables_.qzctm->gotoRecord(recno);
    if (selected && workspace()) (void)workspace()->select(selected->alias());
  }
}

PqzctmCriteria PqzctmForm::readCriteria() const {
  PqzctmCriteria cr;
  cr.firstCustomerNo = kv::text::cut(customers_->xbeginno()->value(), 10);
  cr.lastCustomerNo = kv::text::cut(customers_->xendno()->value(), 10);
  // The box holds Unicode text; the fragment is turned into Big5 for the search in the stored
  // addresses.
  cr.addressFragment = kv::text::trim(kv::big5::fromUtf8(address_->text()->text().toStdString()));
  cr.printMode = mode_->value();
  cr.postalAreaCode = chosenCode(area_);
  cr.birthMonth = chosenCode(month_);
  cr.supplierCategory = chosenCode(supkind_);
  cr.skinTypeCode = chosenCode(skin_);
  cr.sourceCode = chosenCode(source_);
  cr.gradeCode = chosenCode(grade_);
  cr.handlerCode = chosenCode(sales_);
  cr.excludeInvalid = invalid_->isChecked();
  cr.excludeCallOut = callOut_->isChecked();
  return cr;
}

void PqzctmForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  if (refuseWhen(!tables_.qzctm)) return;
  kv::Workspace* ws = workspace();
  auto r = printPqzctm(ctx(), output(), *ws, tables_, readCriteria(), outputRequest,
                       [this, ws](kv::Cursor& result, std::string& confirmMark) {
                         // exec returns when the window is closed, and the mark then holds the
                         // answer. The window is deleted at once: as a child of this form it would
                         // otherwise stay until the form goes, while printPqzctm erases the table
                         // its grid shows.
                         ConfirmGrid* w = makeCtmcho(ctx(), *ws, result.alias(), confirmMark, this);
                         w->exec();
                         delete w;
                       });
  if (keepRunStatus(r)) outcome_ = r.value();
}

void registerPqzctm(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env) {
  forms.add(kPqzctmFormSet, [&forms, &output, env](kv::shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                                   QWidget* parent) -> QWidget* {
    // Looked up at each opening, not at registration, since the customer form may or may not be
    // open by then. If it is not, the pointer stays null and the form uses a private workspace.
    kv::Workspace* customerWs = nullptr;
    if (auto* customerForm = qobject_cast<fw::stdforms*>(forms.reference("qzctm")))
      customerWs = customerForm->workspace();
    auto* f = new PqzctmForm(ctx, customerWs, env, output, parent);
    f->create(args);
    return f;
  });
}

}  // namespace kv::reports
