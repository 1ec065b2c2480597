/*
 * Supplies the common behaviour of a family of report windows, leaving the derived form to add its
 * criteria and its print routine. Building runs in a fixed order: workspace, the derived form's
 * tables and controls, layout, then range defaults. The range factories record what they make in
 * two lists, which the last step walks. A table that fails to open clears a shared flag, and that
 * flag stops both the defaults and later printing. When a run is started, the derived print
 * routine reads the controls back through the helpers here, which turn screen text into the
 * engine's Big5 text or dates.
 */
#include "reports/list_report_form.h"

#include <QRadioButton>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "reports/pdctmc_form.h"
#include "reports/pdctmg_form.h"
#include "reports/ppmark_form.h"
#include "reports/pwkcond10_form.h"
#include "shell/form_registry.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::reports {

namespace fw = kv::framework;

namespace {

// Engine text is Big5 with trailing blanks; it is cut first and then converted for Qt. A value of
// another kind, null included, shows as an empty string.
QString shown(const kv::Value& v) {
  return v.kind() == kv::Value::Kind::kText ? QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v.asText())))
                                            : QString();
}

fw::slabel* caption(QWidget* parent, const QString& name, const char* text) {
  auto* label = new fw::slabel(parent, name);
  label->setText(QString::fromUtf8(text));
  return label;
}

}  // namespace

// With a null cursor, or one that cannot go to its first row, the list holds just the blank entry,
// so the form still opens. The cursor is shared with the form and is put back on its first row
// after the reading.
void fillCodeList(fw::combo* box, fw::stextbox* echo, kv::Cursor* c, const char* codeField, const char* nameField) {
  box->addEntry(QString(), std::string());
  if (c && c->goTop().ok()) {
    while (!c->eof()) {
      auto code = c->get(codeField);
      auto label = c->get(nameField);
      if (code.ok() && label.ok())
        box->addEntry(shown(code.value()) + QStringLiteral("  ") + shown(label.value()),
                      kv::text::rtrim(code.value().asText()));
      // Ends the list with the entries read so far: a cursor that cannot move might never reach
      // eof, and the loop would not end.
      if (!c->skip(1).ok()) break;
    }
    (void)c->goTop();
  }
  box->setCurrentIndex(0);
  echo->setEnabled(false);
  // Connected after the index is set to 0, so filling the list does not run it. Passing `echo` as
  // context drops the connection when that box is destroyed.
  QObject::connect(box, &QComboBox::currentIndexChanged, echo, [box, echo](int i) {
    const QString t = i > 0 ? box->itemText(i) : QString();
    // Splits at the first pair of blanks: "A01  Lin" gives cut 3, and the text from 5 on, "Lin",
    // is echoed. The blank entry has no pair, so cut is -1 and the echo is cleared. A code must
    // therefore not contain two blanks in a row.
    const int cut = t.indexOf(QStringLiteral("  "));
    echo->setText(cut < 0 ? QString() : t.mid(cut + 2));
  });
}

ListReportForm::ListReportForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                               const char* formSet, const char* title, QWidget* parent)
    : ReportForm(ctx, formSet, title, env, output, parent) {}

// addControls() needs the workspace, because use() opens tables in it, and the defaults need the
// ranges that addControls() registers. After a failed table the window is still laid out, but its
// ranges stay without defaults.
void ListReportForm::createControls() {
  // The databases as every data form reaches them.
  (void)usePrivateRunWorkspace({"QZ", "YQ"}, &opened_);
  auto* grid = new QGridLayout;
  addControls(grid);
  layOut(grid, "Prtseter2");

  // Each range box computes its default once, from the tables as they are now.
  if (!tablesOpen_) return;
  // A failing range does not stop the ones after it; the first failure is the one kept.
  for (fw::pchoice_x* r : dateRanges_) keepFirstFailure(r->fillInitialValues());
  for (fw::pchoice_w* r : codeRanges_) keepFirstFailure(r->fillInitialValues());
}

// The flag is only ever cleared here, so one failed table blocks the whole form even if later ones
// open. Callers may ignore a null result for that reason.
kv::Cursor* ListReportForm::use(const std::string& name, const char* alias, const char* order) {
  kv::Cursor* c = openTable(*workspace(), name, alias, order, opened_);
  if (!c) tablesOpen_ = false;
  return c;
}

// Makes and registers the range without computing its dates. Call it from addControls(): a range
// made after createControls() has run would get no default.
fw::pchoice_x* ListReportForm::dateRange(QGridLayout* grid, int row, const char* name, const char* text,
                                         const char* alias, const char* field) {
  auto* range = new fw::pchoice_x(this, QString::fromLatin1(name));
  range->label1()->setText(QString::fromUtf8(text));
  range->label2()->setText(QStringLiteral("至"));
  // The leading number picks the starting value: 1 the earliest date of the field, 2 the latest.
  range->begin = {1, alias, field};
  range->end = {2, alias, field};
  grid->addWidget(range, row, 0, 1, 3);
  dateRanges_.push_back(range);
  return range;
}

fw::pchoice_w* ListReportForm::codeRange(QGridLayout* grid, int row, const char* name, const char* text,
                                         const char* lookup, const char* alias, const char* order, const char* key,
                                         int fromDefault, int toDefault) {
  auto* range = new fw::pchoice_w(this, QString::fromLatin1(name));
  range->label1()->setText(QString::fromUtf8(text));
  range->label2()->setText(QStringLiteral("至"));
  // Starts from the properties of the Bgetkey class and replaces just the lookup window, table,
  // order and key.
  fw::LookupProps p = fw::LookupProps::forClass(fw::FieldClass::kBgetkey);
  p.pshowform = lookup;
  p.pshowselect = alias;
  p.pshoworder = order;
  p.pshowkey = key;
  range->setLookup(p);
  // The two boxes differ in their starting value alone. It has to be set before createControls()
  // fills the range; 0 and 2 give an empty start and the greatest code as end.
  range->xbeginno()->props().pdispvalue = fromDefault;
  range->xendno()->props().pdispvalue = toDefault;
  grid->addWidget(range, row, 0, 1, 3);
  codeRanges_.push_back(range);
  return range;
}

// Opens the tables first, since the ranges name them by alias. It takes three grid rows: with row
// 4 the ranges lie on 4, 5 and 6, and the next free row is 7.
ListReportForm::CategoryRanges ListReportForm::categoryRanges(QGridLayout* grid, int row, const char* big,
                                                              const char* middle, const char* small) {
  use("qz!crbkind", "crbkind", "crbkindo");
  use("qz!crmkind", "crmkind", "crmkindo");
  use("qz!crskind", "crskind", "crskindo");
  CategoryRanges r;
  r.level[0] = codeRange(grid, row, big, "大  分  類 從", "seekcrbkind", "crbkind", "crbkindo", "bkindno", 0, 2);
  r.level[1] = codeRange(grid, row + 1, middle, "中  分  類 從", "seekcrmkind", "crmkind", "crmkindo", "mkindno", 0, 2);
  r.level[2] = codeRange(grid, row + 2, small, "細  分  類 從", "seekcrskind", "crskind", "crskindo", "skindno", 0, 2);
  return r;
}

// The label's object name is derived from the list's: "Combo1" gets "Slabel_Combo1".
fw::combo* ListReportForm::codeList(QGridLayout* grid, int row, const char* text, const char* name,
                                    const char* echoName, kv::Cursor* c, const char* codeField,
                                    const char* nameField) {
  auto* box = new fw::combo(this, QString::fromLatin1(name));
  auto* echo = new fw::stextbox(this, QString::fromLatin1(echoName));
  fillCodeList(box, echo, c, codeField, nameField);
  grid->addWidget(caption(this, QStringLiteral("Slabel_") + QString::fromLatin1(name), text), row, 0);
  grid->addWidget(box, row, 1);
  grid->addWidget(echo, row, 2);
  return box;
}

// One entry is added per row, so a text that occurs in two rows is listed twice. Rows whose field
// cannot be read or is not text are passed over.
fw::combo* ListReportForm::textList(QGridLayout* grid, int row, const char* text, const char* name, kv::Cursor* c,
                                    const char* field) {
  auto* box = new fw::combo(this, QString::fromLatin1(name));
  box->addEntry(QString(), std::string());
  if (c && c->goTop().ok()) {
    while (!c->eof()) {
      if (auto v = c->get(field); v.ok() && v.value().kind() == kv::Value::Kind::kText)
        box->addEntry(shown(v.value()), kv::text::rtrim(v.value().asText()));
      if (!c->skip(1).ok()) break;
    }
    (void)c->goTop();
  }
  box->setCurrentIndex(0);
  grid->addWidget(caption(this, QStringLiteral("Slabel_") + QString::fromLatin1(name), text), row, 0);
  grid->addWidget(box, row, 1);
  return box;
}

fw::opkey* ListReportForm::closeState(QGridLayout* grid, int row) {
  auto* box = new fw::opkey(this, QStringLiteral("Opkey1"), 3);
  box->setTitle(QStringLiteral("結案狀況"));
  box->option(1)->setText(QStringLiteral("完服"));
  box->option(2)->setText(QStringLiteral("未完服"));
  box->option(3)->setText(QStringLiteral("全部"));
  // Options count from 1, so 3 is "全部" and an untouched box does not narrow the list.
  box->setValue(3);
  grid->addWidget(box, row, 0, 1, 2);
  return box;
}

void ListReportForm::blankMeansAll(QGridLayout* grid, int row, int column, const char* name) {
  grid->addWidget(caption(this, QString::fromLatin1(name), kBlankMeansAll), row, column);
}

fw::getkey* ListReportForm::entry(QGridLayout* grid, int row, int column, const char* name, const char* text,
                                  const QString& initial) {
  auto* box = new fw::getkey(this, QString::fromLatin1(name));
  box->setCaption(QString::fromUtf8(text));
  box->text()->setText(initial);
  grid->addWidget(box, row, column);
  return box;
}

// Reads the text in the date order of the settings, so the same digits can mean another day under
// another setting. The const_cast is there because ctx() is not const; the setting is merely read.
kv::Date ListReportForm::typedDate(const QString& text) const {
  const auto order =
      shell::dateOrderOf(shell::read(const_cast<ListReportForm*>(this)->ctx(), shell::mark::kDateOrder));
  return shell::parseDateText(kv::text::trim(kv::big5::fromUtf8(text.toStdString())), order);
}

// A real date is taken as it is and text is parsed by typedDate(); a value of another kind gives a
// default Date.
kv::Date ListReportForm::rangeDate(const fw::pchoice_x* range, int box) const {
  const kv::Value v = range->value(box);
  if (v.kind() == kv::Value::Kind::kDate) return v.asDate();
  // Boxes that started empty (no tickets yet) take a typed date.
  if (v.kind() == kv::Value::Kind::kText) return typedDate(QString::fromStdString(kv::big5::toUtf8(v.asText())));
  return kv::Date();
}

// The from code comes first; readCategories() relies on that order when it unpacks the pair.
std::pair<std::string, std::string> ListReportForm::rangeCodes(const fw::pchoice_w* range) {
  return {range->xbeginno()->value(), range->xendno()->value()};
}

// Trimmed at both ends, so an entry of blanks reads as an empty string.
std::string ListReportForm::typedText(const fw::getkey* box) {
  return kv::text::trim(kv::big5::fromUtf8(box->text()->text().toStdString()));
}

// The check comes first because print() works on the tables that addControls() opened.
void ListReportForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  if (refuseWhen(!tablesOpen_, "報表資料檔未開啟")) return;
  keepRunStatus(print(*workspace(), outputRequest));
}

void registerListReports(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env) {
  addReportForm<PpmarkForm>(forms, kPpmarkFormSet, output, env);
  addReportForm<PdctmcForm>(forms, kPdctmcFormSet, output, env);
  addReportForm<Pwkcond10Form>(forms, kPwkcond10FormSet, output, env);
  addReportForm<PdctmgForm>(forms, kPdctmgFormSet, output, env);
}

}  // namespace kv::reports
