/*
 * Builds the criteria window of the mailing labels and the grid window in which the gathered rows
 * are confirmed. createControls opens the tables, keeps the two cursors the print routine reads in
 * tables_, and fills the choice lists from the others. Each click on an output button reaches
 * runbtn, which reads the controls afresh and passes the criteria to printPlabelc; that calls back
 * with the gathered cursor, and makePlabbroc's window runs over it before printing goes on.
 * createControls must have run before readCriteria, which uses the control pointers without
 * testing them.
 */
#include "reports/plabelc_form.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/report_controls.h"
#include "reports/report_frame.h"

namespace kv::reports {

namespace fw = kv::framework;

// Answers the window created but not yet run; the caller runs it with exec() and deletes it, as
// runbtn does.
ConfirmGrid* makePlabbroc(kv::shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& alias,
                          std::string& confirmMark, QWidget* parent) {
  // The customer number has to stay the first column, because the change handler below recognises
  // it by column 0.
  std::vector<fw::GridColumn> columns = {
      {QStringLiteral("客 戶 代 號"), "ctmno"},
      {QStringLiteral("客       戶       名       稱"), "ctmname"},
      {QStringLiteral("列印次數"), "credit", {}, "9999999999"},
      {QStringLiteral("戶  籍  地  址"), "addressc"},
      {QStringLiteral("連絡人"), "attention"},
  };
  auto* w = new ConfirmGrid(ctx, QStringLiteral("plabbroc"), QString::fromUtf8(kPlabbrocCaption), ws, alias,
                            std::move(columns), confirmMark, parent);
  w->create();
  // Customer numbers are kept in capitals.
  QObject::connect(w->grid()->model(), &QAbstractItemModel::dataChanged, w, [w](const QModelIndex& at) {
    if (at.column() != 0) return;
    const QString typed = at.data(Qt::EditRole).toString();
    // Writing the capitals changes the model again, so the handler can be entered a second time.
    // Typing "ab12" writes "AB12"; the second pass finds the text equal to its capitals and stops
    // there.
    if (typed != typed.toUpper()) w->grid()->model()->setData(at, typed.toUpper(), Qt::EditRole);
  });
  return w;
}

PlabelcForm::PlabelcForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                         QWidget* parent)
    : ReportForm(ctx, kPlabelcFormSet, kPlabelcCaption, env, output, parent) {}

void PlabelcForm::createControls() {
  kv::Status opened;
  // Both databases are named because sales comes from yq! and the other tables from qz!.
  kv::Workspace& ws = usePrivateRunWorkspace({"QZ", "YQ"}, &opened);
  // Only qzctm and qzcrm go into tables_, since the print routine needs them at each click; the
  // other cursors stay local and serve the choice lists.
  tables_.qzctm = openTable(ws, "qz!qzctm", "qzctm", "qzctmn", opened);
  kv::Cursor* supkind = openTable(ws, "qz!supkind", "supkind", "supkindn", opened);
  kv::Cursor* sktype = openTable(ws, "qz!sktype", "sktype", "sktypen", opened);
  kv::Cursor* grade = openTable(ws, "qz!ctmgrade", "ctmgrade", "ctmgraden", opened);
  kv::Cursor* wkcond = openTable(ws, "qz!wkcond", "wkcond", "", opened);
  kv::Cursor* sales = openTable(ws, "yq!sales", "sales", "salesn", opened);
  tables_.qzcrm = openTable(ws, "qz!qzcrm", "qzcrm", "", opened);

  auto* grid = new QGridLayout;
  int row = 0;
  paper_ = new fw::opkey(this, QStringLiteral("Opkey1"), 4);
  paper_->setTitle(QStringLiteral("紙張格式"));
  auto* papers = new QGridLayout;
  // The option number picks the button and, less one, the row of the size hint, so paper 3 has its
  // hint in row 2. The numbers must stay within the four buttons made above.
  for (const LabelPaper& p : labelPapers()) {
    paper_->option(p.option)->setText(QString::fromUtf8(p.caption));
    auto* hint = new fw::slabel(this, QStringLiteral("Slabel_hint%1").arg(p.option));
    hint->setText(QString::fromUtf8(p.hint));
    papers->addWidget(hint, p.option - 1, 0);
  }
  paper_->setValue(1);
  grid->addWidget(paper_, row, 0, 1, 2);
  // The papers and their hints share one grid row, so row advances only with this second call.
  grid->addLayout(papers, row++, 2);

  customers_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w1"));
  useCustomerRange(customers_);
  grid->addWidget(customers_, row, 0, 1, 3);
  addCustomerQueryButtons(this, grid, row++, customers_, ctx(), ws, tables_.qzctm);

  address_ = new fw::getkey(this, QStringLiteral("Getkey1"));
  address_->setCaption(QStringLiteral("通訊地址"));
  grid->addWidget(address_, row, 0, 1, 2);
  auto* all = new fw::slabel(this, QStringLiteral("Slabel_all"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  grid->addWidget(all, row, 2);
  addAddressComposerButton(this, grid, row++, 3, address_, ctx(), ws);

  supkind_ = addCodeList(this, grid, row++, "廠商類別", "Combo1", nullptr, supkind, "supkindno", "skindname");
  skin_ = addCodeList(this, grid, row++, "膚　　質", "Combo3", nullptr, sktype, "skno", "skname");

  month_ = new fw::getkey(this, QStringLiteral("Getkey2"));
  month_->setCaption(QStringLiteral("生日月份"));
  month_->text()->setText(QStringLiteral("0"));
  // Two characters still admit 13 to 99, so the length limit does not replace the range test in
  // eventFilter.
  month_->text()->setMaxLength(2);
  // Without this the form's eventFilter would not see the box lose the focus.
  month_->text()->installEventFilter(this);
  grid->addWidget(month_, row, 0, 1, 2);
  auto* zero = new fw::slabel(this, QStringLiteral("Slabel_zero"));
  zero->setText(QStringLiteral("(0表全部)"));
  grid->addWidget(zero, row++, 2);

  ages_ = new fw::pchoice_x(this, QStringLiteral("Pchoice_x1"));
  ages_->label1()->setText(QStringLiteral("年齡範圍 從"));
  ages_->label2()->setText(QStringLiteral("至"));
  grid->addWidget(ages_, row++, 0, 1, 3);

  grade_ = addCodeList(this, grid, row++, "客戶等級", "Combo2", "Stextbox1", grade, "gradeno", "gradename");

  dates_ = new fw::pchoice_x(this, QStringLiteral("Pchoice_x2"));
  dates_->label1()->setText(QStringLiteral("服務日期 從"));
  dates_->label2()->setText(QStringLiteral("至"));
  grid->addWidget(dates_, row++, 0, 1, 3);

  wkname_ = addTextList(this, grid, row++, "處理狀況", "Combo4", wkcond, "wkname");
  sales_ = addCodeList(this, grid, row++, "處理人員", "Combo6", "Stextbox2", sales, "salesno", "salesname");

  layOut(grid, "Prtseter2");
  for (const char* hidden : {"trsbtn", "exportbtn"})
    if (auto* b = printBar()->button(hidden)) {
      // A button that is found is disabled as well, so showing it again would not by itself make
      // it usable.
      b->hide();
      b->setEnabled(false);
    }

  // Without the customer table there are no first values to look up, and runbtn refuses to print.
  if (tables_.qzctm) {
    keepFirstFailure(customers_->fillInitialValues());
  }
  ages_->setValue(1, kv::Value::decimal(kv::Decimal::fromInt(0)));
  ages_->setValue(2, kv::Value::decimal(kv::Decimal::fromInt(99)));
  // The service period starts as the context's _xToday at both ends, while readCriteria takes the
  // computer's date for blank birth dates; the two can differ.
  dates_->setValue(1, kv::Value::date(ctx()._xToday));
  dates_->setValue(2, kv::Value::date(ctx()._xToday));
}

// The event is handed on in every case, so a wrong month does not stop the box from losing the
// focus; the focus is fetched back afterwards. month_ is tested first because events can arrive
// before that control is made.
bool PlabelcForm::eventFilter(QObject* o, QEvent* e) {
  // The birth month: 0 or 1 to 12, else refused when the box is left.
  if (month_ && o == month_->text() && e->type() == QEvent::FocusOut) {
    const auto why = static_cast<QFocusEvent*>(e)->reason();
    // Changing to another window or opening a popup also takes the focus, but the user has not
    // left the box, so no message is due then.
    if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason &&
        !birthMonthAccepted(typedNumber(month_->text()->text()))) {
      ctx().msgbox(kBirthMonthError);
      // The focus change is still under way here, so setting the focus at once could be undone by
      // it; the zero timer waits for the event loop. The box is the timer's context, so the call
      // is dropped if the box is destroyed first.
      QTimer::singleShot(0, month_->text(), [box = month_->text()] { box->setFocus(Qt::OtherFocusReason); });
    }
  }
  return stdforms::eventFilter(o, e);
}

PlabelcCriteria PlabelcForm::readCriteria() const {
  // The const_cast serves only to reach ctx(), which rangeDate takes.
  auto& c = const_cast<PlabelcForm*>(this)->ctx();
  PlabelcCriteria cr;
  cr.paperOption = paper_->value();
  cr.firstCustomerNo = kv::text::pad(customers_->xbeginno()->value(), kCtmnoWidth);
  cr.lastCustomerNo = kv::text::pad(customers_->xendno()->value(), kCtmnoWidth);
  // The window's text leaves Qt as UTF-8 and is turned into Big5, the encoding of the stored
  // texts, so that both sides of the address search hold the same bytes.
  cr.addressFragment = kv::text::trim(kv::big5::fromUtf8(address_->text()->text().toStdString()));
  cr.supplierCategory = chosenCode(supkind_);
  cr.skinTypeCode = chosenCode(skin_);
  cr.birthMonth = typedNumber(month_->text()->text());
  cr.minAge = rangeNumber(ages_, 1);
  cr.maxAge = rangeNumber(ages_, 2);
  cr.gradeCode = chosenCode(grade_);
  cr.fromDate = rangeDate(c, dates_, 1);
  cr.toDate = rangeDate(c, dates_, 2);
  cr.handlingState = chosenCode(wkname_);
  cr.handlerCode = chosenCode(sales_);
  cr.today = kv::Date::today();
  return cr;
}

// outcome_ is replaced only when keepRunStatus accepts the result; otherwise lastOutcome() still
// answers the earlier run.
void PlabelcForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  if (refuseWhen(!tables_.qzctm)) return;
  kv::Workspace* ws = workspace();
  auto r = printPlabelc(ctx(), output(), *ws, tables_, readCriteria(), outputRequest.mode,
                        [this, ws](kv::Cursor& gathered, std::string& confirmMark) {
                          // The window finds the gathered table by its alias, so it must be given
                          // the same workspace that printPlabelc works in.
                          ConfirmGrid* w = makePlabbroc(ctx(), *ws, gathered.alias(), confirmMark, this);
                          w->exec();
                          // The window is deleted before the callback returns, so no grid is left
                          // over the gathered table when the print routine goes on to erase it.
                          delete w;
                        });
  if (keepRunStatus(r)) outcome_ = r.value();
}

}  // namespace kv::reports
