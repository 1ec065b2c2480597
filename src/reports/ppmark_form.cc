/*
 * Lays out the criteria of the appointment list and turns them into a PpmarkCriteria for each
 * print. addControls opens the tables and sets the control pointers, so it must run before
 * readCriteria and print, which use them. The controls are read again at every output request.
 */
#include "reports/ppmark_form.h"

#include "framework/controls.h"
#include "framework/pchoice.h"

namespace kv::reports {

PpmarkForm::PpmarkForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       QWidget* parent)
    : ListReportForm(ctx, env, output, kPpmarkFormSet, kPpmarkCaption, parent) {}

void PpmarkForm::addControls(QGridLayout* grid) {
  // The three cursors in tables_ are those the gathering reads; the local ones only fill choice
  // lists.
  tables_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
  tables_.qzctm = use("qz!qzctm", "qzctm", "");
  kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
  kv::Cursor* source = use("qz!ctmsource", "ctmsource", "ctmsourcen");
  tables_.sales = use("yq!sales", "sales", "salesn");
  kv::Cursor* wkcond = use("qz!wkcond", "wkcond", "wkcondn");

  dates_ = dateRange(grid, 0, "Pchoice_x1", "預約日期 從", "qzcrm", "tradedate");
  sales_ = codeRange(grid, 1, "Pchoice_w1", "處理人員 從", "seeksales", "sales", "salesn", "salesno", 1, 2);
  // The three category ranges take rows 2 to 4, one for each control name, so the next control
  // starts at row 5.
  categories_ = categoryRanges(grid, 2, "Pchoice_w2", "Pchoice_w3", "Pchoice_w4");
  source_ = codeList(grid, 5, "客戶來源", "Combo4", "Stextbox1", source, "csno", "csname");
  supkind_ = codeList(grid, 6, "廠商類別", "Combo5", "Stextbox3", supkind, "supkindno", "skindname");
  wkname_ = textList(grid, 7, "處理狀況", "Combo10", wkcond, "wkname");
  blankMeansAll(grid, 7, 2, "Slabel9");
  closemk_ = closeState(grid, 8);
  blankMeansAll(grid, 8, 2, "Slabel10");
}

PpmarkCriteria PpmarkForm::readCriteria() const {
  PpmarkCriteria c;
  c.fromDate = rangeDate(dates_, 1);
  c.toDate = rangeDate(dates_, 2);
  // rangeCodes answers both ends together; the first goes to the lower end of the range, the
  // second to the upper.
  std::tie(c.firstHandlerCode, c.lastHandlerCode) = rangeCodes(sales_);
  readCategories(categories_, c);
  c.sourceCode = chosenCode(source_);
  c.supplierCategory = chosenCode(supkind_);
  c.handlingState = chosenCode(wkname_);
  c.closeState = closemk_->value();
  return c;
}

kv::Result<PrintOutcome> PpmarkForm::print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) {
  return printPpmark(ctx(), output(), ws, tables_, readCriteria(), outputRequest);
}

}  // namespace kv::reports
