/*
 * Builds the criteria windows of eight statistics reports and turns what the user entered into
 * calls of the print routines. Six form classes, two of them templates that cover two reports
 * apiece, derive from StatisticsForm, which adds shared control builders to ListReportForm. In
 * each class addControls opens the tables, keeps the cursors the gathering needs in t_, then
 * creates the controls and keeps pointers to them. print copies the control values into a fresh
 * criteria struct and passes it on with t_, so addControls has to have run first.
 * registerStatisticsReports ties each class to its form set name.
 */
#include "reports/statistics_forms.h"

#include <QDate>
#include <QRadioButton>
#include <initializer_list>

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/pchoice.h"
#include "reports/list_report_form.h"
#include "reports/report_controls.h"
#include "reports/sales_statistics.h"
#include "reports/statistics.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace fw = kv::framework;

namespace {

// An option group of `captions`, `initial` chosen.
fw::opkey* optionGroup(QWidget* form, QGridLayout* grid, int row, const char* name, const char* title,
                       std::initializer_list<const char*> captions, int initial) {
  // The option count comes from the caption list, so a caption added to a call needs no other
  // change here.
  auto* box = new fw::opkey(form, QString::fromLatin1(name), static_cast<int>(captions.size()));
  box->setTitle(QString::fromUtf8(title));
  int n = 0;
  // Options are numbered from 1, hence the increment before use. The position of a caption is the
  // value the group returns and the criteria store: with three captions the second gives 2.
  // Reordering captions changes the meaning of the stored number.
  for (const char* c : captions) box->option(++n)->setText(QString::fromUtf8(c));
  box->setValue(initial);
  grid->addWidget(box, row, 0, 1, 3);
  return box;
}

// The number box of places, with its "(0 表全部)" note.
int placesOf(const fw::getkey* box) { return QString::fromStdString(kv::text::trim(box->text()->text().toStdString())).toInt(); }

// The statistics forms' shared criteria: the handler and customer ranges
// with the customer query buttons, and reading them back.
class StatisticsForm : public ListReportForm {
 public:
  using ListReportForm::ListReportForm;

 protected:
  // Works on the sales table by name, without a cursor argument, so a form opens sales before
  // calling this. The caption is a parameter because psaltot labels the same codes differently.
  fw::pchoice_w* handlers(QGridLayout* grid, int row, const char* name, const char* caption = "處理人員 從") {
    return codeRange(grid, row, name, caption, "seeksales", "sales", "salesn", "salesno", 1, 2);
  }
  // The qzctm table must already be open in the form's workspace, because the query buttons get
  // its cursor by a lookup under that name. The range is built first since the buttons are
  // attached to it and share its row.
  fw::pchoice_w* customers(QGridLayout* grid, int row, const char* name) {
    fw::pchoice_w* range = codeRange(grid, row, name, "客戶代號 從", "seekqzctm", "qzctm", "qzctmn", "ctmno", 1, 2);
    addCustomerQueryButtons(this, grid, row, range, ctx(), *workspace(), workspace()->cursor("qzctm"));
    return range;
  }
  // Starts at "0", which keepPlaces takes as no limit; the note in column 1 tells the user so.
  fw::getkey* places(QGridLayout* grid, int row, const char* caption) {
    fw::getkey* box = entry(grid, row, 0, "Getkey1", caption, QStringLiteral("0"));
    note(grid, row, 1, "Slabel_places", kZeroMeansAll);
    return box;
  }
  // A note in column 0 stands alone and spans three columns; in another column it takes a single
  // cell beside its control.
  void note(QGridLayout* grid, int row, int column, const char* name, const char* text) {
    auto* label = new fw::slabel(this, QString::fromLatin1(name));
    label->setText(QString::fromUtf8(text));
    grid->addWidget(label, row, column, 1, column == 0 ? 3 : 1);
  }
  // Called from print rather than from addControls, so the setting is read again for each output.
  std::string setting(const shell::MarkPos& pos) { return shell::read(ctx(), pos); }
};

// ---- pcstot and pdctime ----------------------------------------------------------------

// The source statistics (bySource) and the call statistics share their
// criteria but the source range.
template <bool bySource>
class TicketCountForm : public StatisticsForm {
 public:
  // The template flag picks the form set name and caption, while the controls and criteria code
  // stay common to both reports.
  TicketCountForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                  QWidget* parent)
      : StatisticsForm(ctx, env, output, bySource ? kPcstotFormSet : kPdctimeFormSet,
                       bySource ? kPcstotCaption : kPdctimeCaption, parent) {}

 protected:
  // Tables are opened before the controls are made, because the lists take a cursor and the ranges
  // refer to their tables by name.
  void addControls(QGridLayout* grid) override {
    t_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
    t_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
    // Only fills the category list below; the gathering gets the chosen code, so the cursor is not
    // kept in t_.
    kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
    t_.qzcitem = use("qz!qzcitem", "qzcitem", "qzcitemn");
    t_.sales = use("yq!sales", "sales", "salesn");
    // For the call statistics this pointer stays null, which is how StatTables marks a table the
    // report does not read.
    if (bySource_) t_.ctmsource = use("qz!ctmsource", "ctmsource", "ctmsourcen");
    dates_ = dateRange(grid, 0, "Pchoice_x1", bySource_ ? "購買日期 從" : "查詢期間 從", "qzcrm", "tradedate");
    sales_ = handlers(grid, 1, "Pchoice_w1");
    customers_ = customers(grid, 2, "Pchoice_w2");
    // Row 3 is simply left out for the call statistics; the category list keeps row 4 in both
    // variants. sources_ then stays null, and print relies on that.
    if (bySource_)
      sources_ = codeRange(grid, 3, "Pchoice_w3", "來源類別 從", "seekctmsource", "ctmsource", "ctmsourcen", "csno", 1, 2);
    supkind_ = codeList(grid, 4, "廠商類別", "Combo5", "Stextbox5", supkind, "supkindno", "skindname");
    blankMeansAll(grid, 4, 3, "Slabel9");
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PcstotCriteria c;
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    // Unpacks the pair of range ends straight into the two fields, lower end first; swapping the
    // names inside tie would reverse the range.
    std::tie(c.firstHandlerNo, c.lastHandlerNo) = rangeCodes(sales_);
    std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
    // Without the source range both source codes stay empty, which the criteria define as open at
    // both ends.
    if (sources_) std::tie(c.firstSourceNo, c.lastSourceNo) = rangeCodes(sources_);
    c.supplierCategory = chosenCode(supkind_);
    // Both branches are compiled in either variant. That works because PdctimeCriteria is an alias
    // of PcstotCriteria; if the two became separate structs, this would need if constexpr.
    return bySource_ ? printPcstot(ctx(), output(), ws, t_, c, outputRequest)
                     : printPdctime(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  static constexpr bool bySource_ = bySource;
  // Filled by addControls and read by print; the form holds plain pointers here and deletes none
  // of them.
  StatTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w *sales_ = nullptr, *customers_ = nullptr, *sources_ = nullptr;
  fw::combo* supkind_ = nullptr;
};

using PcstotForm = TicketCountForm<true>;
using PdctimeForm = TicketCountForm<false>;

// ---- pdctmage -------------------------------------------------------------------------------

class PdctmageForm : public StatisticsForm {
 public:
  PdctmageForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
      : StatisticsForm(ctx, env, output, kPdctmageFormSet, kPdctmageCaption, parent) {}

 protected:
  // Only qzctm goes into t_, as the age statistic counts customers. The other tables are opened
  // for the controls: qzcrm and sales are named by the ranges, the rest fill the lists.
  void addControls(QGridLayout* grid) override {
    use("qz!qzcrm", "qzcrm", "qzcrmn");
    t_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
    kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
    kv::Cursor* source = use("qz!ctmsource", "ctmsource", "ctmsourcen");
    kv::Cursor* grade = use("qz!ctmgrade", "ctmgrade", "ctmgraden");
    use("yq!sales", "sales", "salesn");
    dates_ = dateRange(grid, 0, "Pchoice_x1", "購買日期 從", "qzcrm", "tradedate");
    customers_ = customers(grid, 1, "Pchoice_w1");
    sales_ = handlers(grid, 2, "Pchoice_w2");
    source_ = codeList(grid, 3, "客戶來源", "Combo4", "Stextbox4", source, "csno", "csname");
    supkind_ = codeList(grid, 4, "廠商類別", "Combo5", "Stextbox5", supkind, "supkindno", "skindname");
    grade_ = codeList(grid, 5, "客戶等級", "Combo1", "Stextbox1", grade, "gradeno", "gradename");
    blankMeansAll(grid, 5, 3, "Slabel9");
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PdctmageCriteria c;
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
    std::tie(c.firstHandlerNo, c.lastHandlerNo) = rangeCodes(sales_);
    c.customerSource = chosenCode(source_);
    c.supplierCategory = chosenCode(supkind_);
    c.customerGrade = chosenCode(grade_);
    // Ages are counted against the working date of the context, not the computer's clock. With a
    // working date in 2024, a customer born in 1990 counts as 34 in any month, because only the
    // years are subtracted.
    c.today = ctx()._xToday;
    return printPdctmage(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  StatTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w *sales_ = nullptr, *customers_ = nullptr;
  fw::combo *source_ = nullptr, *supkind_ = nullptr, *grade_ = nullptr;
};

// ---- psupques and pgoodord -------------------------------------------------------------------

// The problem ranking and the deal-rate ranking (goods) share their
// criteria but the customer range and the handling state.
template <bool goods>
class RankingForm : public StatisticsForm {
 public:
  RankingForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
      : StatisticsForm(ctx, env, output, goods ? kPgoodordFormSet : kPsupquesFormSet,
                       goods ? kPgoodordCaption : kPsupquesCaption, parent) {}

 protected:
  // Both rankings read the goods lines, so qzcrm, qzctm, qzcitem, sales and goods are all kept in
  // t_; the category, source and handling state tables only feed lists.
  void addControls(QGridLayout* grid) override {
    t_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
    t_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
    t_.qzcitem = use("qz!qzcitem", "qzcitem", "");
    kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
    kv::Cursor* source = use("qz!ctmsource", "ctmsource", "ctmsourcen");
    // Null for the goods ranking, which is harmless because the list that uses it is created under
    // the same condition.
    kv::Cursor* wkcond = goods_ ? nullptr : use("qz!wkcond", "wkcond", "wkcondn");
    t_.sales = use("yq!sales", "sales", "salesn");
    t_.goods = use("yq!goods", "goods", "goodn");
    // A running row number, since the variants insert their own control at different places. The
    // goods ranking has customers on row 3, source on 4 and category on 5; the problem ranking has
    // source on 3, category on 4 and handling state on 5. Both go on with row 6.
    int row = 0;
    dates_ = dateRange(grid, row++, "Pchoice_x1", "購買日期 從", "qzcrm", "tradedate");
    goodsRange_ = codeRange(grid, row++, "Pchoice_w1", "產品代號 從", "seekgood", "goods", "goodn", "goodno", 1, 2);
    sales_ = handlers(grid, row++, "Pchoice_w2");
    if (goods_) customers_ = customers(grid, row++, "Pchoice_w3");
    source_ = codeList(grid, row++, "客戶來源", "Combo1", "Stextbox1", source, "csno", "csname");
    supkind_ = codeList(grid, row++, "廠商類別", "Combo2", "Stextbox2", supkind, "supkindno", "skindname");
    if (!goods_) wkname_ = textList(grid, row++, "處理狀況", "Combo3", wkcond, "wkname");
    // row already points past the last list, so row - 1 puts the note beside it: row 5 in both
    // variants, next to the category or the handling state.
    blankMeansAll(grid, row - 1, 3, "Slabel9");
    // The caption order yields the dealState codes 1, 2 and 3. The goods ranking starts with
    // closed deals, the problem ranking with all lines.
    deal_ = optionGroup(this, grid, row++, "Opkey1", goods_ ? "交易狀況" : "資料型態", {"成交", "未成交", "全部"},
                        goods_ ? 1 : 3);
    places_ = places(grid, row++, "查詢名次");
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PsupquesCriteria c;
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    std::tie(c.firstGoodsNo, c.lastGoodsNo) = rangeCodes(goodsRange_);
    std::tie(c.firstHandlerNo, c.lastHandlerNo) = rangeCodes(sales_);
    // customers_ exists only in the goods ranking; otherwise the customer range stays empty and
    // therefore open.
    if (customers_) std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
    c.customerSource = chosenCode(source_);
    c.supplierCategory = chosenCode(supkind_);
    // Created only for the problem ranking, so the goods ranking leaves the handling state blank.
    if (wkname_) c.handlingState = chosenCode(wkname_);
    c.dealState = deal_->value();
    // The box text is trimmed and converted with toInt, which gives 0 for an empty or non-numeric
    // entry. So "10" keeps ten rows, an empty box keeps all, and "-1" keeps none.
    c.places = placesOf(places_);
    return goods_ ? printPgoodord(ctx(), output(), ws, t_, c, outputRequest)
                  : printPsupques(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  static constexpr bool goods_ = goods;
  StatTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w *goodsRange_ = nullptr, *sales_ = nullptr, *customers_ = nullptr;
  fw::combo *source_ = nullptr, *supkind_ = nullptr, *wkname_ = nullptr;
  fw::opkey* deal_ = nullptr;
  fw::getkey* places_ = nullptr;
};

using PsupquesForm = RankingForm<false>;
using PgoodordForm = RankingForm<true>;

// ---- pdskpro ----------------------------------------------------------------------------------

class PdskproForm : public StatisticsForm {
 public:
  PdskproForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
      : StatisticsForm(ctx, env, output, kPdskproFormSet, kPdskproCaption, parent) {}

 protected:
  // Skin types, categories and improvement states only fill lists, and sales only serves the
  // handler range, so t_ gets just qzcrm and qzctm.
  void addControls(QGridLayout* grid) override {
    t_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
    t_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
    kv::Cursor* skin = use("qz!sktype", "sktype", "sktypen");
    kv::Cursor* supkind = use("qz!supkind", "supkind", "supkindn");
    kv::Cursor* gtype = use("qz!gtype", "gtype", "gtypen");
    use("yq!sales", "sales", "salesn");
    // The service dates start at the working date in both boxes.
    dates_ = new fw::pchoice_x(this, QStringLiteral("Pchoice_x1"));
    dates_->label1()->setText(QStringLiteral("服務日期 從"));
    dates_->label2()->setText(QStringLiteral("至"));
    // An untouched form thus covers a single day. The range is built by hand here, while the other
    // forms call dateRange.
    for (int box = 1; box <= 2; ++box) dates_->setValue(box, kv::Value::date(ctx()._xToday));
    grid->addWidget(dates_, 0, 0, 1, 3);
    sales_ = handlers(grid, 1, "Pchoice_w1");
    customers_ = customers(grid, 2, "Pchoice_w2");
    // Built from one column, the name itself, unlike the lists below that pair a code with a name.
    // The improvement state is thus selected by its text.
    gtype_ = textList(grid, 3, "改善情況", "Combo1", gtype, "gtypename");
    skin_ = codeList(grid, 4, "膚　　質", "Combo2", "Stextbox2", skin, "skno", "skname");
    supkind_ = codeList(grid, 5, "廠商類別", "Combo3", "Stextbox3", supkind, "supkindno", "skindname");
    blankMeansAll(grid, 5, 3, "Slabel9");
    close_ = closeState(grid, 6);
    // The caption order matches the reportFormat codes: 1 per skin type, 2 per improvement state,
    // 3 the cross table.
    format_ = optionGroup(this, grid, 7, "Opkey2", "報表格式", {"膚質統計表", "改善狀況統計表", "膚質.改善狀況交叉分折表"}, 1);
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PdskproCriteria c;
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    std::tie(c.firstHandlerNo, c.lastHandlerNo) = rangeCodes(sales_);
    std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
    c.improvementState = chosenCode(gtype_);
    c.skinType = chosenCode(skin_);
    c.supplierCategory = chosenCode(supkind_);
    c.closeState = close_->value();
    c.reportFormat = format_->value();
    return printPdskpro(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  StatTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w *sales_ = nullptr, *customers_ = nullptr;
  fw::combo *gtype_ = nullptr, *skin_ = nullptr, *supkind_ = nullptr;
  fw::opkey *close_ = nullptr, *format_ = nullptr;
};

// ---- psaltot and poctot -----------------------------------------------------------------------

class PsaltotForm : public StatisticsForm {
 public:
  PsaltotForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
      : StatisticsForm(ctx, env, output, kPsaltotFormSet, kPsaltotCaption, parent) {}

 protected:
  // All three tables come from the inventory database and are kept in a SalesTables, not the
  // StatTables of the customer reports.
  void addControls(QGridLayout* grid) override {
    t_.opitem = use("yq!opitem", "opitem", "opitemn");
    t_.outp = use("yq!outp", "outp", "outpn");
    t_.sales = use("yq!sales", "sales", "salesn");
    sales_ = handlers(grid, 0, "Pchoice_w1", "業務代號 從");
    dates_ = dateRange(grid, 1, "Pchoice_x1", "查詢期間 從", "outp", "tradedate");
    // Decides which date the period applies to: 1 the sale, 2 the receipt of payment. print passes
    // the number on as dateBasis.
    dateType_ = optionGroup(this, grid, 2, "Opkey1", "查詢方式", {"銷貨日", "收款日"}, 1);
    places_ = places(grid, 3, "顯示名次");
    // The chart kind is the caption's position, so the seventh, the pie chart, gives 7.
    // kPsaltotNoChart is a position in this list too; inserting or moving a caption has to keep it
    // in step with the no-chart entry.
    chart_ = optionGroup(this, grid, 4, "Opkey2", "圖表選擇",
                         {"剖面圖", "立體剖面圖", "長條圖", "立體長條圖", "柱狀圖", "立體柱狀圖", "圓型圖", "立體圓型圖",
                          "折線圖", "立體折線圖", "線段圖", "不列印圖表"},
                         kPsaltotNoChart);
    note(grid, 5, 0, "Slabel_note", "註: 本表資料取自進銷存系統的銷貨資料");
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PsaltotCriteria c;
    // The decimal places for quantities, prices and amounts come from the program settings, not
    // from controls on this form.
    c.quantityDecimals = setting(shell::mark::kQtyDecimals);
    c.priceDecimals = setting(shell::mark::kPriceDecimals);
    c.amountDecimals = setting(shell::mark::kAmountDecimals);
    std::tie(c.firstSalespersonNo, c.lastSalespersonNo) = rangeCodes(sales_);
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    c.dateBasis = dateType_->value();
    c.places = placesOf(places_);
    c.chartKind = chart_->value();
    return printPsaltot(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  SalesTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w* sales_ = nullptr;
  fw::opkey *dateType_ = nullptr, *chart_ = nullptr;
  fw::getkey* places_ = nullptr;
};

// Selects customers by the inventory system's own ctm table, so it calls codeRange directly
// instead of the customers helper, whose range and query buttons work on qzctm.
class PoctotForm : public StatisticsForm {
 public:
  PoctotForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output, QWidget* parent)
      : StatisticsForm(ctx, env, output, kPoctotFormSet, kPoctotCaption, parent) {}

 protected:
  void addControls(QGridLayout* grid) override {
    t_.sitem = use("yq!sitem", "sitem", "sitemn");
    t_.salc = use("yq!salc", "salc", "salcn");
    // Opened for the customer range below, which names it; its cursor is not handed to the
    // gathering.
    use("yq!ctm", "ctm", "ctmn");
    t_.sales = use("yq!sales", "sales", "salesn");
    // The one table here from the customer database; it goes to the gathering and has no control
    // on this form.
    t_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
    customers_ = codeRange(grid, 0, "Pchoice_w1", "客戶代號 從", "seekctm", "ctm", "ctmn", "ctmno", 1, 2);
    dates_ = dateRange(grid, 1, "Pchoice_x1", "銷售期間 從", "salc", "datadate");
    places_ = places(grid, 2, "顯示名次");
  }
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override {
    PoctotCriteria c;
    c.quantityDecimals = setting(shell::mark::kQtyDecimals);
    c.priceDecimals = setting(shell::mark::kPriceDecimals);
    c.amountDecimals = setting(shell::mark::kAmountDecimals);
    std::tie(c.firstCustomerNo, c.lastCustomerNo) = rangeCodes(customers_);
    c.firstDate = rangeDate(dates_, 1);
    c.lastDate = rangeDate(dates_, 2);
    c.places = placesOf(places_);
    return printPoctot(ctx(), output(), ws, t_, c, outputRequest);
  }

 private:
  SalesTables t_;
  fw::pchoice_x* dates_ = nullptr;
  fw::pchoice_w* customers_ = nullptr;
  fw::getkey* places_ = nullptr;
};

}  // namespace

// The name registered for a class is the same constant its constructor passes to the base, so the
// two must be changed together. For the template forms the alias fixes the flag: PcstotForm is the
// true variant, PsupquesForm the false one.
void registerStatisticsReports(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env) {
  addReportForm<PcstotForm>(forms, kPcstotFormSet, output, env);
  addReportForm<PdctimeForm>(forms, kPdctimeFormSet, output, env);
  addReportForm<PdskproForm>(forms, kPdskproFormSet, output, env);
  addReportForm<PdctmageForm>(forms, kPdctmageFormSet, output, env);
  addReportForm<PsaltotForm>(forms, kPsaltotFormSet, output, env);
  addReportForm<PsupquesForm>(forms, kPsupquesFormSet, output, env);
  addReportForm<PgoodordForm>(forms, kPgoodordFormSet, output, env);
  addReportForm<PoctotForm>(forms, kPoctotFormSet, output, env);
}

}  // namespace kv::reports
