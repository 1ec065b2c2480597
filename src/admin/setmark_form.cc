/*
 * Builds the two-page settings dialog from a few static tables that pair each control's name with
 * a member of SettingsForm. createControls makes the controls under those names; initFormSet fills
 * them from settingsFormOf, and values() collects them again, both finding each control by name
 * with findChild, so the controls must exist first. The names therefore have to agree in all three
 * places. OK passes values() to saveSettingsForm, while the serial number boxes go straight to
 * their counter tables through readCounter and writeCounter and are not part of SettingsForm.
 */
#include "admin/setmark_form.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "admin/form_layout.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/form_state.h"

namespace kv::admin {
namespace {

// The option groups of page 1 with their captions and option texts.
struct OptionBox {
  // The object name is the only link between this row and its control once createControls has
  // returned, so it must be unique on the form.
  const char* name;
  const char* caption;
  // The texts stand in option order: index 0 becomes option 1, whose stored digit is "0".
  // Reordering them changes what a saved digit means to the user.
  std::vector<const char*> options;
  // A pointer to member lets one loop read or write a different field of SettingsForm for each
  // row.
  int SettingsForm::*member;
};
// The list is built on the first call and shared afterwards. Its order decides only the place on
// the page, since loading and saving go by name and member.
const std::vector<OptionBox>& optionBoxes() {
  static const std::vector<OptionBox> boxes = {
      {"Opkey1", "[01]日期型態", {"台灣年", "月日年", "年月日", "日月年"}, &SettingsForm::dateOrder},
      {"Opkey2", "[02]密碼檢查", {"不使用", "啟動密碼"}, &SettingsForm::passwordCheck},
      {"Opkey3", "[06]進銷存系統連結", {"無", "有"}, &SettingsForm::link},
      {"Opkey4", "[08]利潤統計報表是否含退貨", {"是", "否"}, &SettingsForm::profitWithReturns},
      {"Opkey5", "[09]統計分析是否含稅金", {"否", "是"}, &SettingsForm::statsWithTax},
      {"Opkey6", "[11]客服記錄管理可否新增會員資料", {"是", "否"}, &SettingsForm::hideAddCustomer},
      {"Opkey7", "[12]標準成本欄預設貨品檔", {"平均成本", "標準成本"}, &SettingsForm::costStandard},
      {"Opkey8", "[13]客服單中標準成本欄是否顯示", {"否", "是"}, &SettingsForm::costColumn},
      {"Opkey9", "[14]客服單中單價低於標準成本是否提示", {"否", "是"}, &SettingsForm::warnBelowCost},
      {"Opkey10", "[16]客戶線上新增存檔時是否檢查廠商類別,客戶來源,客戶等級", {"否", "是"}, &SettingsForm::quickChecks},
      {"Opkey11", "[17]成本是可以輸入", {"否", "是"}, &SettingsForm::costEditable},
      {"Opkey12", "[17]異動記錄(掛號單)", {"不使用", "啟動記錄"}, &SettingsForm::log},
  };
  return boxes;
}

struct TextBox {
  const char* name;
  const char* caption;
  // The field width of the box. The length that is stored is set separately in settings_forms.cc,
  // so the two have to be changed together.
  int width;
  std::string SettingsForm::*member;
};
const TextBox kTextBoxes[] = {
    {"Getkey1", "[04]暫存目錄", 30, &SettingsForm::temppath},
    {"Getkey2", "[07]進銷存系統路徑", 30, &SettingsForm::linkFolder},
    {"Getkey3", "[10]預約天數", 3, &SettingsForm::appointmentDays},
    {"Getkey4", "[15]銷貨總計低於(標準成本總計*比例%)", 5, &SettingsForm::minMargin},
};

struct SpinBox {
  const char* name;
  const char* caption;
  int SettingsForm::*member;
};
const SpinBox kSpins[] = {{"Spinner1", "[05]數量小數", &SettingsForm::qtyDecimals},
                          {"Spinner2", "單價小數", &SettingsForm::priceDecimals},
                          {"Spinner3", "總價小數", &SettingsForm::amountDecimals}};

// Page 2: one row per numbering.
struct NumberRow {
  const char* caption;
  int SettingsForm::*mode;
  std::string SettingsForm::*head;
  const char* table;
  const char* field;
};
// The row index also forms the control names: row 0 owns Opkey13, Gethead1 and Getno1. The loops
// over these rows and the check in writeCounterBox count to 3 literally, so a fourth row needs
// those bounds and the stretched grid row changed too.
const NumberRow kNumberRows[] = {
    {"[01]服務單號", &SettingsForm::ticketMode, &SettingsForm::ticketHead, "qz!seqno1", "qzcrmno"},
    {"[02]訂單單號", &SettingsForm::orderMode, &SettingsForm::orderHead, "yq!seqno", "ordseqno"},
    {"[03]客戶單號", &SettingsForm::customerMode, &SettingsForm::customerHead, "qz!seqno1", "qzctmno"},
};

// Marks option n of a group, or none for 0 (what is stored acts as none of
// the options); the group is exclusive again afterwards.
void showOption(framework::opkey* k, int n) {
  if (n >= 1) {
    k->setValue(n);
    return;
  }
  // Option 1 is used only to reach the button group that all the options share; without an option
  // or a group there is nothing to clear.
  QButtonGroup* group = k->option(1) ? k->option(1)->group() : nullptr;
  if (!group) return;
  // An exclusive QButtonGroup does not let its checked button be unchecked, so the exclusivity has
  // to be lifted while the marks are cleared.
  group->setExclusive(false);
  for (int i = 1; i <= k->buttonCount(); ++i) k->option(i)->setChecked(false);
  group->setExclusive(true);
}

// The padding of the fixed-width stored text is cut before the conversion, so the cursor does not
// land behind a run of blanks.
QString shown(const std::string& stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }
// Converts only and trims nothing; blanks typed around a text are dropped later, when the text is
// written.
std::string stored(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }
QString numbered(const char* prefix, int n) { return QString::fromUtf8(prefix) + QString::number(n); }

}  // namespace

setmark::setmark(shell::RuntimeContext& ctx, QWidget* parent) : stdforms(ctx, QStringLiteral("setmark"), parent) {
  setWindowTitle(QStringLiteral("系統參數設定處理"));
  setModal(true);
}

void setmark::createControls() {
  auto* pages = new framework::stdpage(this, QStringLiteral("Stdpage1"));
  pages->setTabText(0, QStringLiteral("系統設定"));
  pages->setTabText(1, QStringLiteral("單號設定"));
  auto* p1 = new QGridLayout(pages->page(1));
  int r = 0;
  for (const OptionBox& o : optionBoxes()) {
    auto* k = new framework::opkey(pages->page(1), QString::fromUtf8(o.name), static_cast<int>(o.options.size()));
    k->setTitle(QString::fromUtf8(o.caption));
    k->setHorizontal(true);  // one row each: the page keeps within the screen's height
    for (size_t i = 0; i < o.options.size(); ++i) k->option(static_cast<int>(i) + 1)->setText(QString::fromUtf8(o.options[i]));
    // Two groups share a grid row: the fifth group (r = 4) goes to row 2, column 0, and the sixth
    // to row 2, column 1.
    p1->addWidget(k, r / 2, r % 2);
    ++r;
  }
  // Turns the count of groups into the next free grid row, rounding up: 12 groups give row 6, and
  // 13 would give row 7, so a half-filled row is not overlaid.
  r = (r + 1) / 2;
  for (const TextBox& t : kTextBoxes) {
    auto* k = new framework::getkey(pages->page(1), QString::fromUtf8(t.name));
    k->setCaption(QString::fromUtf8(t.caption));
    k->text()->setFieldWidth(t.width);
    p1->addWidget(k, r++, 0, 1, 2);
  }
  for (const SpinBox& s : kSpins) {
    auto* sp = new framework::spin(pages->page(1), QString::fromUtf8(s.name));
    // The same limits as clampDecimals applies when the settings are read and saved.
    sp->setRange(0, 4);
    sp->setDecimals(0);
    sp->setSuffix(QStringLiteral(" 位(0..4)"));
    auto* l = new framework::slabel(pages->page(1));
    l->setText(QString::fromUtf8(s.caption));
    p1->addWidget(l, r, 0);
    p1->addWidget(sp, r++, 1);
  }
  auto* sample = new framework::slabel(pages->page(1), QStringLiteral("Label1"));
  sample->setText(QStringLiteral(" 背   景 "));
  sample->setAutoFillBackground(true);
  auto* colour = new framework::scmdbtn(pages->page(1), QStringLiteral("Command3"));
  colour->setText(QStringLiteral("更改顏色"));
  auto* colourCaption = new framework::slabel(pages->page(1));
  colourCaption->setText(QStringLiteral("[03]背景顏色"));
  p1->addWidget(colourCaption, r, 0);
  auto* colourRow = new QHBoxLayout;
  colourRow->addWidget(sample);
  colourRow->addWidget(colour);
  p1->addLayout(colourRow, r++, 1);
  // The chosen colour is kept nowhere but in the palette of the sample label, from which values()
  // reads it. Nothing reaches the settings before OK.
  connect(colour, &QPushButton::clicked, this, [this, sample] {
    QColor c = QColorDialog::getColor(sample->palette().color(QPalette::Window), this);
    // A cancelled colour dialog returns an invalid colour, and the sample then keeps the one it
    // had.
    if (!c.isValid()) return;
    QPalette p = sample->palette();
    p.setColor(QPalette::Window, c);
    sample->setPalette(p);
  });

  auto* p2 = new QGridLayout(pages->page(2));
  const char* headings[] = {"單號名稱", "功能選擇", "起始字元", "目前編號"};
  for (int c = 0; c < 4; ++c) {
    auto* h = new framework::slabel(pages->page(2));
    h->setText(QString::fromUtf8(headings[c]));
    p2->addWidget(h, 0, c);
  }
  for (int i = 0; i < 3; ++i) {
    auto* l = new framework::slabel(pages->page(2));
    l->setText(QString::fromUtf8(kNumberRows[i].caption));
    // The numbers continue after Opkey12 of page 1. A thirteenth group there would need another
    // name, or findChild could return the wrong group.
    auto* mode = new framework::opkey(pages->page(2), numbered("Opkey", 13 + i), 4);
    // The order must match numberingInForce, which returns 1 for serial, 2 for manual, 3 for date
    // and 4 for month.
    const char* modes[] = {"流水號", "自定", "年月日", "年月"};
    for (int m = 0; m < 4; ++m) mode->option(m + 1)->setText(QString::fromUtf8(modes[m]));
    auto* head = new framework::stextbox(pages->page(2), numbered("Gethead", 1 + i));
    head->setMaxLength(1);
    auto* counter = new framework::stextbox(pages->page(2), numbered("Getno", 1 + i));
    counter->setMaxLength(10);
    // Qt sends editingFinished on Enter as well as on loss of focus, so both write the counter.
    // The loop index is captured by value and passed on as a box number from 1.
    connect(counter, &QLineEdit::editingFinished, this, [this, i] { writeCounterBox(i + 1); });
    p2->addWidget(l, i + 1, 0);
    p2->addWidget(mode, i + 1, 1);
    p2->addWidget(head, i + 1, 2);
    p2->addWidget(counter, i + 1, 3);
  }
  // The rows stand together at the top of the page.
  p2->setRowStretch(4, 1);

  auto* okBtn = framework::pictureButton(this, QStringLiteral("Command1"), QStyle::SP_DialogOkButton, QStringLiteral("確定"));
  auto* closeBtn =
      framework::pictureButton(this, QStringLiteral("Command2"), QStyle::SP_DialogCloseButton, QStringLiteral("離開"));
  connect(okBtn, &QPushButton::clicked, this, &setmark::ok);
  connect(closeBtn, &QPushButton::clicked, this, &setmark::release);
  setCloseButton(closeBtn);
  auto* box = new QVBoxLayout(this);
  box->addWidget(pages);
  box->addLayout(buttonRow({okBtn, closeBtn}));
}

// Runs after the controls exist and fills them from one snapshot of the settings. The counters are
// not in that snapshot and are read from their tables here.
void setmark::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = framework::kEditing;
  const SettingsForm f = settingsFormOf(ctx());
  for (const OptionBox& o : optionBoxes()) showOption(findChild<framework::opkey*>(QString::fromUtf8(o.name)), f.*o.member);
  for (const TextBox& t : kTextBoxes)
    findChild<framework::getkey*>(QString::fromUtf8(t.name))->text()->setText(shown(f.*t.member));
  for (const SpinBox& s : kSpins) findChild<framework::spin*>(QString::fromUtf8(s.name))->setValue(f.*s.member);
  auto* sample = findChild<framework::slabel*>(QStringLiteral("Label1"));
  QPalette p = sample->palette();
  const int64_t rgb = f.formrgb;
  // Red is the lowest byte, then green, then blue: 33023 is 255 + 256 * 128, which gives red 255,
  // green 128 and blue 0.
  p.setColor(QPalette::Window, QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
  sample->setPalette(p);
  for (int i = 0; i < 3; ++i) {
    showOption(findChild<framework::opkey*>(numbered("Opkey", 13 + i)), f.*kNumberRows[i].mode);
    findChild<framework::stextbox*>(numbered("Gethead", 1 + i))->setText(shown(f.*kNumberRows[i].head));
    auto counter = readCounter(ctx(), kNumberRows[i].table, kNumberRows[i].field);
    // A counter that cannot be read is reported and its box left empty, and the loop goes on, so
    // one missing table does not keep the form from opening.
    if (!counter.ok()) ctx().msgbox("W" + counter.status().message());
    findChild<framework::stextbox*>(numbered("Getno", 1 + i))->setText(counter.ok() ? shown(counter.value()) : QString());
  }
}

// Every member of SettingsForm is overwritten from a control, so none of the struct's defaults
// survives. A new member needs a control or a table row here, or saving would compare its default
// with the setting in force.
SettingsForm setmark::values() const {
  SettingsForm f;
  for (const OptionBox& o : optionBoxes()) f.*o.member = findChild<framework::opkey*>(QString::fromUtf8(o.name))->value();
  for (const TextBox& t : kTextBoxes)
    f.*t.member = stored(findChild<framework::getkey*>(QString::fromUtf8(t.name))->text()->text());
  for (const SpinBox& s : kSpins)
    f.*s.member = static_cast<int>(findChild<framework::spin*>(QString::fromUtf8(s.name))->value());
  const QColor c = findChild<framework::slabel*>(QStringLiteral("Label1"))->palette().color(QPalette::Window);
  // The reverse of the split in initFormSet: white becomes 255 + 65280 + 16711680 = 16777215.
  f.formrgb = c.red() + 256 * c.green() + 65536 * static_cast<int64_t>(c.blue());
  for (int i = 0; i < 3; ++i) {
    f.*kNumberRows[i].mode = findChild<framework::opkey*>(numbered("Opkey", 13 + i))->value();
    f.*kNumberRows[i].head = stored(findChild<framework::stextbox*>(numbered("Gethead", 1 + i))->text());
  }
  return f;
}

void setmark::writeCounterBox(int row) {
  // Boxes count from 1 and the table from 0, so the range is checked before row - 1 is used as an
  // index.
  if (row < 1 || row > 3) return;
  const NumberRow& n = kNumberRows[row - 1];
  const std::string text = stored(findChild<framework::stextbox*>(numbered("Getno", row))->text());
  // The typed text is trimmed but not checked for digits. A failed write is only reported, and the
  // box keeps what was typed.
  if (kv::Status st = writeCounter(ctx(), n.table, n.field, kv::text::trim(text)); !st.ok()) ctx().msgbox("W" + st.message());
}

void setmark::ok() {
  // The form stays open when the save fails, with the entries still in place. saveSettingsForm has
  // already shown the message by then, so none is shown here.
  if (saveSettingsForm(ctx(), values()).ok()) release();
}

}  // namespace kv::admin
