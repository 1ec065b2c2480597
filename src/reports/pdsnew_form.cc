/*
 * Builds the window of the new-customer list and runs its print routine. createControls opens the
 * tables in a private workspace, creates the controls over them and then sets their starting
 * values. runbtn reads the controls into PdsnewCriteria and passes them with the customer cursor
 * to printPdsnew, keeping the outcome through keepRunStatus. The control pointers are set in
 * createControls, so it has to come before any reading of the criteria.
 */
#include "reports/pdsnew_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/report_controls.h"

namespace kv::reports {

namespace fw = kv::framework;

PdsnewForm::PdsnewForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       QWidget* parent)
    : ReportForm(ctx, kPdsnewFormSet, kPdsnewCaption, env, output, parent) {}

void PdsnewForm::createControls() {
  kv::Status opened;
  // The tables come first, because the code lists and the customer query buttons below are given
  // their cursors. The same status object is passed to every opening.
  kv::Workspace& ws = usePrivateRunWorkspace({"QZ", "YQ"}, &opened);
  qzctm_ = openTable(ws, "qz!qzctm", "qzctm", "qzctmn", opened);
  kv::Cursor* grade = openTable(ws, "qz!ctmgrade", "ctmgrade", "ctmgraden", opened);
  kv::Cursor* sktype = openTable(ws, "qz!sktype", "sktype", "sktypen", opened);
  kv::Cursor* supkind = openTable(ws, "qz!supkind", "supkind", "supkindn", opened);
  (void)openTable(ws, "yq!sales", "sales", "salesn", opened);

  auto* grid = new QGridLayout;
  int row = 0;
  dates_ = new fw::pchoice_x(this, QStringLiteral("Pchoice_x1"));
  dates_->label1()->setText(QStringLiteral("建檔日期 從"));
  dates_->label2()->setText(QStringLiteral("至"));
  grid->addWidget(dates_, row++, 0, 1, 3);

  sales_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w1"));
  // This range names the sales table by alias, which is why the cursor from its opening above can
  // be dropped.
  useCodeRange(sales_, "處理人員", "seeksales", "sales", "salesn", "salesno");
  grid->addWidget(sales_, row++, 0, 1, 3);

  customers_ = new fw::pchoice_w(this, QStringLiteral("Pchoice_w2"));
  useCustomerRange(customers_);
  // row is not advanced here: the query buttons go into the same grid row, and the next call moves
  // on.
  grid->addWidget(customers_, row, 0, 1, 3);
  addCustomerQueryButtons(this, grid, row++, customers_, ctx(), ws, qzctm_);

  month_ = new fw::getkey(this, QStringLiteral("Getkey1"));
  month_->setCaption(QStringLiteral("出生月份"));
  // The starting 0 sets no month filter, as the label beside the box tells the user.
  month_->text()->setText(QStringLiteral("0"));
  month_->text()->setMaxLength(2);
  grid->addWidget(month_, row, 0, 1, 2);
  auto* zero = new fw::slabel(this, QStringLiteral("Slabel_zero"));
  zero->setText(QStringLiteral("(0表全部)"));
  grid->addWidget(zero, row++, 2);

  auto* ages = new QHBoxLayout;
  auto* fromCaption = new fw::slabel(this, QStringLiteral("Slabel_age1"));
  fromCaption->setText(QStringLiteral("年齡從"));
  fromAge_ = new fw::stextbox(this, QStringLiteral("Stextbox2"));
  fromAge_->setText(QStringLiteral("0"));
  fromAge_->setMaxLength(3);
  auto* toCaption = new fw::slabel(this, QStringLiteral("Slabel_age2"));
  toCaption->setText(QStringLiteral("至"));
  toAge_ = new fw::stextbox(this, QStringLiteral("Stextbox4"));
  toAge_->setText(QStringLiteral("99"));
  toAge_->setMaxLength(3);
  // The order in this list is the order on screen, from left to right.
  for (QWidget* w : std::initializer_list<QWidget*>{fromCaption, fromAge_, toCaption, toAge_}) ages->addWidget(w);
  grid->addLayout(ages, row++, 0, 1, 3);

  address_ = new fw::getkey(this, QStringLiteral("Getkey2"));
  address_->setCaption(QStringLiteral("地　　址"));
  grid->addWidget(address_, row, 0, 1, 2);
  auto* all = new fw::slabel(this, QStringLiteral("Slabel_all"));
  all->setText(QString::fromUtf8(kBlankMeansAll));
  // The address box, this label and the composer button share one grid row, so row moves on only
  // with the button.
  grid->addWidget(all, row, 2);
  addAddressComposerButton(this, grid, row++, 3, address_, ctx(), ws);

  grade_ = addCodeList(this, grid, row++, "客戶等級", "Combo1", "Stextbox1", grade, "gradeno", "gradename");
  skin_ = addCodeList(this, grid, row++, "膚　　質", "Combo2", "Stextbox5", sktype, "skno", "skname");
  supkind_ = addCodeList(this, grid, row++, "廠商類別", "Combo5", "Stextbox3", supkind, "supkindno", "skindname");

  layOut(grid, "Prtseter2");

  // Starting values are set once the controls exist and are laid out; the result of each filling
  // goes to keepFirstFailure.
  for (fw::pchoice_w* range : {sales_, customers_}) {
    keepFirstFailure(range->fillInitialValues());
  }
  // Both ends start at the application's date, so an unchanged form lists the customers created on
  // that one day.
  dates_->setValue(1, kv::Value::date(ctx()._xToday));
  dates_->setValue(2, kv::Value::date(ctx()._xToday));
}

PdsnewCriteria PdsnewForm::readCriteria() const {
  // ctx() is reached through a const_cast because this method is const.
  auto& c = const_cast<PdsnewForm*>(this)->ctx();
  PdsnewCriteria cr;
  cr.fromDate = rangeDate(c, dates_, 1);
  cr.toDate = rangeDate(c, dates_, 2);
  cr.firstHandlerCode = sales_->xbeginno()->value();
  cr.lastHandlerCode = sales_->xendno()->value();
  cr.firstCustomerNo = customers_->xbeginno()->value();
  cr.lastCustomerNo = customers_->xendno()->value();
  cr.birthMonth = typedNumber(month_->text()->text());
  cr.minAge = typedNumber(fromAge_->text());
  cr.maxAge = typedNumber(toAge_->text());
  // The typed address is turned into Big5, the encoding of the stored texts, before it is trimmed;
  // an untranslated UTF-8 fragment would not match stored Chinese text.
  cr.addressFragment = kv::text::trim(kv::big5::fromUtf8(address_->text()->text().toStdString()));
  cr.gradeCode = chosenCode(grade_);
  cr.skinTypeCode = chosenCode(skin_);
  cr.supplierCategory = chosenCode(supkind_);
  // Ages and blank birth dates are reckoned from the computer's date at the time of the run,
  // whereas the date boxes start from ctx()._xToday.
  cr.today = kv::Date::today();
  return cr;
}

void PdsnewForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  // qzctm_ is null when the customer table did not open; the run has to end here, as the cursor is
  // dereferenced below.
  if (refuseWhen(!qzctm_)) return;
  kv::Workspace* ws = workspace();
  auto r = printPdsnew(ctx(), output(), *ws, *qzctm_, readCriteria(), outputRequest);
  keepRunStatus(r);
}

}  // namespace kv::reports
