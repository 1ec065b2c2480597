/*
 * Provides the criteria controls of the product cycle list and converts their contents into
 * PdctmgCriteria. addControls has to run first, since it fills both the table cursors and the
 * control pointers that readCriteria and print use. Each print reads the controls again, so a run
 * follows what they hold at that moment.
 */
#include "reports/pdctmg_form.h"

#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/pchoice.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::reports {

PdctmgForm::PdctmgForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       QWidget* parent)
    : ListReportForm(ctx, env, output, kPdctmgFormSet, kPdctmgCaption, parent) {}

void PdctmgForm::addControls(QGridLayout* grid) {
  tables_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
  tables_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
  use("qz!supkind", "supkind", "supkindn");
  kv::Cursor* source = use("qz!ctmsource", "ctmsource", "ctmsourcen");
  tables_.sales = use("yq!sales", "sales", "salesn");
  kv::Cursor* wkcond = use("qz!wkcond", "wkcond", "wkcondn");
  // The cursors of goods and ctmgrade are not kept: the two code ranges below refer to these
  // tables by alias.
  use("yq!goods", "goods", "goodn");
  use("qz!ctmgrade", "ctmgrade", "ctmgraden");
  tables_.qzcitem = use("qz!qzcitem", "qzcitem", "");
  tables_.sktype = use("qz!sktype", "sktype", "sktypen");

  dates_ = dateRange(grid, 0, "Pchoice_x1", "服務日期 從", "qzcrm", "tradedate");
  goods_ = codeRange(grid, 1, "Pchoice_w1", "產品代號 從", "seekgood", "goods", "goodn", "goodno", 1, 2);
  grades_ = codeRange(grid, 2, "Pchoice_w2", "客戶等級 從", "seekctmgrade", "ctmgrade", "ctmgraden", "gradeno", 1, 2);
  leastDays_ = entry(grid, 3, 0, "Getkey1", "週期天數 從", QStringLiteral("0"));
  mostDays_ = entry(grid, 3, 1, "Getkey2", "至", QString::number(kPdctmgDefaultDays));
  source_ = codeList(grid, 4, "客戶來源", "Combo1", "Stextbox1", source, "csno", "csname");
  // The sales cursor serves twice, for this list and for the handler names joined by the
  // gathering.
  sales_ = codeList(grid, 5, "處理人員", "Combo5", "Stextbox3", tables_.sales, "salesno", "salesname");
  wkname_ = textList(grid, 6, "處理狀況", "Combo4", wkcond, "wkname");
  blankMeansAll(grid, 6, 2, "Slabel9");
  // The starting text of the calculation date is today's date, written in the date order held in
  // the settings.
  const auto order = shell::dateOrderOf(shell::read(ctx(), shell::mark::kDateOrder));
  calcDate_ = entry(grid, 7, 0, "Getkey3", "計算日期",
                    QString::fromStdString(shell::dateText(ctx()._xToday, order)));
  calcDate_->text()->setDateEntry(true);  // checked as the range boxes are
  framework::revertRefusedDates(calcDate_->text());
}

PdctmgCriteria PdctmgForm::readCriteria() const {
  PdctmgCriteria c;
  c.fromDate = rangeDate(dates_, 1);
  c.toDate = rangeDate(dates_, 2);
  std::tie(c.firstGoodsCode, c.lastGoodsCode) = rangeCodes(goods_);
  std::tie(c.firstGradeCode, c.lastGradeCode) = rangeCodes(grades_);
  // toInt yields 0 for text that is not a whole number. If the upper box reads as 0 and the lower
  // one is 0 too, the range is 0 to 0 and keeps just the lines dated on the calculation date.
  c.minAgeDays = QString::fromStdString(typedText(leastDays_)).toInt();
  c.maxAgeDays = QString::fromStdString(typedText(mostDays_)).toInt();
  c.sourceCode = chosenCode(source_);
  c.handlerCode = chosenCode(sales_);
  c.handlingState = chosenCode(wkname_);
  // The age of each line is counted back from this date, so an earlier date entered here makes the
  // ages smaller.
  c.calculationDate = typedDate(calcDate_->text()->text());
  return c;
}

kv::Result<PrintOutcome> PdctmgForm::print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) {
  return printPdctmg(ctx(), output(), ws, tables_, readCriteria(), outputRequest);
}

}  // namespace kv::reports
