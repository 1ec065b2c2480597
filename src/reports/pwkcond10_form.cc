/*
 * Binds the criteria window to the gathering and printing of the list. addControls opens the
 * tables and builds the range pickers, and must have run before readCriteria or print, which use
 * the pointers it stores. print reads the pickers afresh on each run, so it follows what they hold
 * at that moment.
 */
#include "reports/pwkcond10_form.h"

#include "framework/pchoice.h"

namespace kv::reports {

Pwkcond10Form::Pwkcond10Form(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                             QWidget* parent)
    : ListReportForm(ctx, env, output, kPwkcond10FormSet, kPwkcond10Caption, parent) {}

void Pwkcond10Form::addControls(QGridLayout* grid) {
  tables_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
  tables_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
  // In code order: the range starts at the smallest supplier-category code
  // and ends at the greatest, and a typed code is found by its code tag.
  use("qz!supkind", "supkind", "supkinds");
  use("yq!sales", "sales", "salesn");
  use("qz!wkcond", "wkcond", "wkcondn");

  // Each picker names its table by the alias given to use() above, so the two spellings must stay
  // alike.
  dates_ = dateRange(grid, 0, "Pchoice_x1", "服務日期 從", "qzcrm", "tradedate");
  customers_ = codeRange(grid, 1, "Pchoice_w1", "客戶代號 從", "seekqzctm", "qzctm", "qzctmn", "ctmno", 1, 2);
  sales_ = codeRange(grid, 2, "Pchoice_w2", "處理人員 從", "seeksales", "sales", "salesn", "salesno", 1, 2);
  supkind_ =
      codeRange(grid, 3, "Pchoice_w3", "廠商類別 從", "seeksupkind", "supkind", "supkinds", "supkindno", 1, 2);
  blankMeansAll(grid, 4, 2, "Slabel9");
}

Pwkcond10Criteria Pwkcond10Form::readCriteria() const {
  Pwkcond10Criteria c;
  // Box 1 is the from date and box 2 the to date.
  c.fromDate = rangeDate(dates_, 1);
  c.toDate = rangeDate(dates_, 2);
  // rangeCodes gives both ends at once, the from code first; swapping the targets would turn the
  // range round.
  std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
  std::tie(c.firstHandlerCode, c.lastHandlerCode) = rangeCodes(sales_);
  std::tie(c.firstSupplierCategory, c.lastSupplierCategory) = rangeCodes(supkind_);
  return c;
}

kv::Result<PrintOutcome> Pwkcond10Form::print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) {
  return printPwkcond10(ctx(), output(), ws, tables_, readCriteria(), outputRequest);
}

}  // namespace kv::reports
