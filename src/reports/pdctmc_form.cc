/*
 * Builds the criteria controls and turns what is entered in them into the PdctmcCriteria that the
 * gathering takes. addControls opens the tables and creates the controls, so it has to run before
 * readCriteria, which works through control pointers that start as null. print reads the criteria
 * afresh at each run and hands them to printPdctmc together with the cursors that addControls kept
 * in tables_.
 */
#include "reports/pdctmc_form.h"

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"

namespace kv::reports {

namespace fw = kv::framework;

PdctmcForm::PdctmcForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       QWidget* parent)
    : ListReportForm(ctx, env, output, kPdctmcFormSet, kPdctmcCaption, parent) {}

void PdctmcForm::addControls(QGridLayout* grid) {
  tables_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
  tables_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
  kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
  kv::Cursor* source = use("qz!ctmsource", "ctmsource", "ctmsourcen");
  kv::Cursor* wkcond = use("qz!wkcond", "wkcond", "wkcondn");
  goods_ = use("yq!goods", "goods", "goodn");
  kv::Cursor* grade = use("qz!ctmgrade", "ctmgrade", "ctmgraden");
  tables_.qzcitem = use("qz!qzcitem", "qzcitem", "");

  dates_ = dateRange(grid, 0, "Pchoice_x1", "通話期間 從", "qzcrm", "tradedate");
  members_ = codeRange(grid, 1, "Pchoice_w5", "會員代號 從", "seekqzctm", "qzctm", "qzctmn", "ctmno", 1, 2);
  categories_ = categoryRanges(grid, 2, "Pchoice_w3", "Pchoice_w2", "Pchoice_w4");
  source_ = codeList(grid, 5, "客戶來源", "Combo1", "Stextbox1", source, "csno", "csname");
  supkind_ = codeList(grid, 6, "廠商類別", "Combo5", "Stextbox3", supkind, "supkindno", "skindname");
  grade_ = codeList(grid, 7, "會員等級", "Combo2", "Stextbox2", grade, "gradeno", "gradename");
  wkname_ = textList(grid, 8, "處理狀況", "Combo3", wkcond, "wkname");
  blankMeansAll(grid, 8, 2, "Slabel9");

  // The goods code: any text is taken (lines whose code begins with it are
  // gathered); the name of the goods item with exactly that code is shown.
  goodno_ = new fw::fgetkey(this, QStringLiteral("Fgetkey1"));
  goodno_->setCaption(QStringLiteral("貨品代號"));
  fw::LookupProps& p = goodno_->props();
  p.pshowform = "seekgood";
  p.pshowselect = "goods";
  p.pshoworder = "goodn";
  p.pshowkey = "goodno";
  p.pexitcond = [] { return true; };
  goodname_ = new fw::stextbox(this, QStringLiteral("Stextbox5"));
  // Display only: the check below sets this text, and readCriteria does not read it.
  goodname_->setEnabled(false);
  // The name starts empty and is set in one branch, so a blank code, a failed seek or a code
  // without an exact match clears the name left by an earlier entry. The check still returns true,
  // because such a text remains a usable criterion.
  goodno_->text()->afterCheck = [this] {
    QString name;
    const std::string code = kv::text::trim(goodno_->text()->value());
    // A null goods_ or a blank code counts as not found, without a seek.
    kv::Result<bool> found = goods_ && !code.empty() ? goods_->seek({kv::Value::text(code)}) : kv::Result<bool>(false);
    if (found.ok() && found.value()) {
      auto no = goods_->get("goodno");
      auto v = goods_->get("goodname");
      // The found row's code is compared again: should the seek for "A1" land on "A10", no name is
      // shown, although the lines of "A10" still match the criterion.
      if (no.ok() && v.ok() && kv::text::trim(no.value().asText()) == code)
        name = QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v.value().asText())));
    }
    goodname_->setText(name);
    return true;
  };
  grid->addWidget(goodno_, 9, 0, 1, 2);
  grid->addWidget(goodname_, 9, 2);
  blankMeansAll(grid, 10, 2, "Slabel10");
}

PdctmcCriteria PdctmcForm::readCriteria() const {
  PdctmcCriteria c;
  c.fromDate = rangeDate(dates_, 1);
  c.toDate = rangeDate(dates_, 2);
  std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(members_);
  readCategories(categories_, c);
  c.sourceCode = chosenCode(source_);
  c.supplierCategory = chosenCode(supkind_);
  c.gradeCode = chosenCode(grade_);
  c.handlingState = chosenCode(wkname_);
  // Trimmed, so that an entry of blanks becomes an empty text and sets no goods filter.
  c.goodsCode = kv::text::trim(goodno_->text()->value());
  return c;
}

kv::Result<PrintOutcome> PdctmcForm::print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) {
  return printPdctmc(ctx(), output(), ws, tables_, readCriteria(), outputRequest);
}

}  // namespace kv::reports
