/*
 * Carries values between cursor fields and the widgets that show them, and refuses entries the
 * data files cannot hold. Each bound control reads its field in refreshControl, which also opens
 * or closes it for input by the form's state flag, and writes the field back when the user changes
 * it; the updating_ flag keeps a refresh from being written back as an edit. Stored text is Big5
 * and is converted at the widget's edge. Date boxes are checked on being left, while the two
 * functions that accept focused entries and open grid cells let an action run the same checks
 * first.
 */
#include "framework/controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/fgetkey.h"
#include "framework/rights.h"
#include "framework/stdforms.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::framework {

namespace {

// The pair marks the border between stored Big5 bytes and Qt's strings: text leaves a field
// through the first and must go back through the second, or widths counted in bytes would no
// longer match.
QString fromStored(std::string_view bytes) { return QString::fromStdString(big5::toUtf8(bytes)); }
std::string toStored(const QString& s) { return big5::fromUtf8(s.toStdString()); }

// Runs the text edit action on the focused widget.
void editAction(const char* slot) {
  // An open popup menu leaves the focus widget as it was, so the action reaches the box being
  // edited. The slot is looked up by name: a widget without it, such as a list box asked to cut,
  // does nothing.
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  QMetaObject::invokeMethod(w, slot);
}

}  // namespace

void showEditMenu(const QPoint& globalPos, EditMenuSpelling spelling) {
  QMenu menu;
  menu.addAction(QStringLiteral("剪  下"), [] { editAction("cut"); });
  menu.addAction(spelling == EditMenuSpelling::kListBox ? QStringLiteral("覆  製") : QStringLiteral("複  製"),
                 [] { editAction("copy"); });
  menu.addAction(QStringLiteral("貼 上"), [] { editAction("paste"); });
  menu.addAction(QStringLiteral("全 選"), [] { editAction("selectAll"); });
  menu.exec(globalPos);
}

// "NOSHOW" is the picker's answer for no choice and leaves the text untouched, blanks included.
// Otherwise the padding of the current text goes first: "AB  " with "CD  " gives "ABCD" when the
// phrase is trimmed and "ABCD  " when it is not.
std::string appendPhrase(const std::string& current, const std::string& picked, bool trimPhrase) {
  if (picked == "NOSHOW") return current;
  return text::trim(current) + (trimPhrase ? text::trim(picked) : picked);
}

// Width is counted in Big5 bytes, not characters: "A中" uses 1 + 2 = 3, so it fits a width of 3 and
// is too wide for 2. A negative width means no limit. The first character outside Big5 ends the
// count at once, so that refusal wins over a text that is also too wide.
EntryRefusal entryRefusal(QStringView text, int bytes) {
  EntryRefusal r;
  int used = 0;
  for (char32_t c : text.toUcs4()) {
    const int32_t code = big5::fromUnicode(c);
    if (code < 0) return {EntryRefusal::Kind::kNotBig5, c};
    used += code > 0xFF ? 2 : 1;
  }
  if (bytes >= 0 && used > bytes) r.kind = EntryRefusal::Kind::kTooWide;
  return r;
}

std::string notBig5Message(char32_t character) {
  // Room for "U+", at most eight hexadecimal digits and the closing zero, eleven bytes in all.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  return "W「" + QString::fromUcs4(&character, 1).toStdString() + "」(" + code +
         ")不在Big5字集內,資料檔存不下這個字,請改用其他字";
}

// Running into the end of a box is ordinary typing and gets only a beep; a character that cannot
// be stored needs words. A control outside a stdforms window has no message service, so there it
// beeps too.
void tellRefusal(QWidget* self, const EntryRefusal& r) {
  if (r.kind == EntryRefusal::Kind::kTooWide) {
    QApplication::beep();
  } else if (r.kind == EntryRefusal::Kind::kNotBig5) {
    if (stdforms* f = formOf(self)) f->ctx().msgbox(notBig5Message(r.character));
    else QApplication::beep();
  }
}

bool refuseNotBig5(QWidget* self, const QString& typed) {
  // The width of -1 leaves out the length test, so the one refusal that can come back here is a
  // character outside Big5.
  const EntryRefusal r = entryRefusal(typed, -1);
  if (r.kind == EntryRefusal::Kind::kNone) return false;
  tellRefusal(self, r);
  return true;
}

QValidator::State Big5WidthValidator::validate(QString& input, int&) const {
  // Invalid makes the line edit reject the change but carries no reason, so the reason is kept for
  // watchRefusals. Every validation overwrites it, an accepted text with kNone.
  last_ = entryRefusal(input, bytes_);
  return last_.kind == EntryRefusal::Kind::kNone ? Acceptable : Invalid;
}

void watchRefusals(QLineEdit* box) {
  QObject::connect(box, &QLineEdit::inputRejected, box, [box] {
    const auto* v = dynamic_cast<const Big5WidthValidator*>(box->validator());
    // A box that holds another validator, such as the number mask of snumbox, refuses input
    // without a message.
    if (!v) return;
    // Copied now, because the line edit validates again while it undoes the input and that would
    // overwrite the stored reason.
    const EntryRefusal r = v->lastRefusal();
    // The signal comes before the line edit undoes the refused input, and a
    // text the program sets is refused too but kept: tell it once the box is
    // back to a text it takes, outside the line edit's own change.
    QTimer::singleShot(0, box, [box, r] {
      // The validator is looked up again, since it may have been exchanged before the timer fires.
      // With the box as the timer's context, nothing runs if the box has been destroyed meanwhile.
      const auto* now = dynamic_cast<const Big5WidthValidator*>(box->validator());
      if (now && entryRefusal(box->text(), now->bytes()).kind == EntryRefusal::Kind::kNone) tellRefusal(box, r);
    });
  });
}

// Leaving a box for the undo button skips its check; otherwise a user with an unreadable date
// could not abandon the entry without correcting it first.
bool exemptFromChecks(const QWidget* target) {
  return target && target->objectName() == QLatin1String("abortbtn");
}

namespace {
// Swallows one mouse release on a button and then removes itself. A button clicks on release, so a
// press that moved the focus out of a refused box would still run the button's action. The button
// is its parent, so it also goes if the button is destroyed before a release comes.
class DropNextClick : public QObject {
 public:
  explicit DropNextClick(QAbstractButton* b) : QObject(b), button_(b) { b->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease) {
      // The button does not see the release, so its pressed look has to be taken back here;
      // setDown emits no click.
      button_->setDown(false);
      button_->removeEventFilter(this);
      deleteLater();
      return true;
    }
    return false;
  }

 private:
  QAbstractButton* button_;
};
}  // namespace

void dropNextClick(QAbstractButton* button) { new DropNextClick(button); }

shell::DateOrder runDateOrder(const QWidget* self) {
  stdforms* f = formOf(self);
  return f ? shell::dateOrderOf(shell::read(f->ctx(), shell::mark::kDateOrder)) : shell::DateOrder::kYmdDot;
}

std::string unreadableDateMessage(const QString& typed, shell::DateOrder order) {
  // Day 25 cannot be read as a month, so the example shows the order beyond doubt. The digits-only
  // form is taken from the shown text, so both examples have the same parts in the same order.
  const kv::Date example = *kv::Date::fromYmd(2026, 12, 25);
  const std::string shown = shell::dateText(example, order);
  std::string digits;
  for (char c : shown)
    if (c >= '0' && c <= '9') digits += c;
  const char* parts = order == shell::DateOrder::kMdy   ? "月日年"
                      : order == shell::DateOrder::kDmy ? "日月年"
                                                        : "年月日";
  return "W「" + typed.trimmed().toStdString() + "」不是日期,請依" + parts + "的順序輸入,例如 " + shown + " 或 " +
         digits;
}

// A date box checks itself when the focus leaves it, which does not happen when an action runs
// without moving the focus. Such an action calls this first and must stop on false; the focused
// box is checked before the open grid cells.
bool focusedEntryAccepts(const QWidget* self) {
  auto* box = qobject_cast<stextbox*>(QApplication::focusWidget());
  if (box && formOf(box) == formOf(self) && !box->acceptEntry()) return false;
  return commitOpenCells(self);
}

bool commitOpenCells(const QWidget* self) {
  const QWidget* window = formOf(self);
  if (!window && self) window = self->window();
  if (!window) return true;
  // Only the editor at each view's current cell is looked at. The first refusal ends the loop with
  // that editor still open, while cells of views handled earlier stay committed.
  for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
    const QModelIndex at = view->currentIndex();
    QWidget* editor = at.isValid() ? view->indexWidget(at) : nullptr;
    if (!editor) continue;
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(at);
    if (!delegate) continue;
    // A date cell's text that reads as no date stays in its open editor.
    if (auto* box = qobject_cast<stextbox*>(editor); box && !box->acceptEntry()) {
      box->setFocus(Qt::OtherFocusReason);
      return false;
    }
    // Through the view's own path, as a Tab out of the cell commits it.
    emit delegate->commitData(editor);
    // The view handles commitData at once, so the code box's latest check already speaks of this
    // commit. Returning before closeEditor leaves the refused code open for correction.
    if (auto* code = qobject_cast<lookupbox*>(editor); code && !code->lastCheckAccepted()) return false;
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  return true;
}

// ---- BoundControl ---------------------------------------------------------------

kv::Cursor* BoundControl::boundCursor(const QWidget* self) const {
  // The cursor is looked up afresh at each call, so a control does not hold a pointer to one
  // closed since. An empty alias follows whichever cursor is selected at that moment.
  stdforms* f = formOf(self);
  if (!f || !f->workspace() || field_.empty()) return nullptr;
  return alias_.empty() ? f->workspace()->selected() : f->workspace()->cursor(alias_);
}

// Null stands both for an unbound control and for a field name the cursor lacks. Callers fall back
// on a default then: valueOfText, for example, treats the text as character data.
const kv::CursorField* BoundControl::fieldInfo(const QWidget* self) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return nullptr;
  int i = c->fieldIndex(field_);
  return i < 0 ? nullptr : &c->fields()[static_cast<size_t>(i)];
}

// An empty result tells the refresh methods to leave the widget's contents as they are; it is not
// the same as a null value, which shownText turns into an empty text.
std::optional<kv::Value> BoundControl::readField(const QWidget* self) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return std::nullopt;
  auto v = c->get(field_);
  if (!v.ok()) return std::nullopt;
  return v.value();
}

void BoundControl::writeField(const QWidget* self, const kv::Value& v) const {
  kv::Cursor* c = boundCursor(self);
  if (!c) return;
  // A failed write is told to the user but not returned, so callers cannot branch on it.
  Status st = c->set(field_, v);
  if (!st.ok())
    if (stdforms* f = formOf(self)) f->ctx().msgbox("W" + st.message());
}

QString BoundControl::shownText(const QWidget* self, const kv::Value& v) const {
  switch (v.kind()) {
    case kv::Value::Kind::kText: {
      // Trailing blanks of a character field are padding and are cut for display; in a memo they
      // belong to the text and stay.
      const kv::CursorField* f = fieldInfo(self);
      const bool memo = f && f->type == 'M';
      return fromStored(memo ? v.asText() : text::rtrim(v.asText()));
    }
    case kv::Value::Kind::kDate: return QString::fromStdString(shell::dateText(v.asDate(), runDateOrder(self)));
    case kv::Value::Kind::kNull: return {};
    default: return QString::fromStdString(v.toString());
  }
}

// The field's type decides how the text is read. A number that does not parse becomes 0, and a
// logical is true for an upper-case "T" or ".T." alone, so "t" gives false. Without a field the
// text is taken as characters.
kv::Value BoundControl::valueOfText(const QWidget* self, const QString& s) const {
  const kv::CursorField* f = fieldInfo(self);
  const char type = f ? f->type : 'C';
  switch (type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': {
      auto d = Decimal::parse(s.trimmed().toStdString());
      return kv::Value::decimal(d ? *d : Decimal::fromInt(0));
    }
    case 'D': return kv::Value::date(shell::parseDateText(s.toStdString(), runDateOrder(self)));
    case 'L': return kv::Value::boolean(s.trimmed() == QLatin1String("T") || s.trimmed() == QLatin1String(".T."));
    default: return kv::Value::text(toStored(s));
  }
}

// A control outside a stdforms window has no state flag to obey and takes input.
bool BoundControl::inputAllowed(const QWidget* self) {
  stdforms* f = formOf(self);
  return !f || takesInput(f->pcondflag());
}

// Works through the focus instead of disabling the widget, so its contents are not greyed.
// Changing the policy does not take away a focus already held, hence the clearFocus. It does not
// stop edits by itself: text controls set read-only besides.
void BoundControl::applyEntryRule(QWidget* self, bool allowed) {
  self->setFocusPolicy(allowed ? Qt::StrongFocus : Qt::NoFocus);
  if (!allowed && self->hasFocus()) self->clearFocus();
}

// ---- Buttons and labels ------------------------------------------------------------

// A button starts without a caption: every button of the system gets its
// caption or its picture from the form that places it.
scmdbtn::scmdbtn(QWidget* parent, const QString& name) : QPushButton(parent) {
  if (!name.isEmpty()) setObjectName(name);
  // Inside a dialog Qt makes push buttons automatic defaults, and Enter typed in a box would then
  // press one of them.
  setAutoDefault(false);
}

void scmdbtn::setCaption(const QString& text, QChar accessKey) {
  // The key is appended after the caption: "存檔" with 'S' becomes "存檔&S", which shows an underlined
  // S and answers Alt+S.
  setText(accessKey.isNull() ? text : text + QLatin1Char('&') + accessKey);
  nameByTooltip();
}

bool scmdbtn::event(QEvent* e) {
  // A caption set directly with setText raises none of these events, so polishing and showing
  // serve as the later chance to bring the name up to date.
  if (e->type() == QEvent::ToolTipChange || e->type() == QEvent::Polish || e->type() == QEvent::Show)
    nameByTooltip();
  return QPushButton::event(e);
}

// The keypad's Enter carries KeypadModifier, which is masked out so that both Enter keys press the
// button; with Shift, Ctrl or Alt held, the key goes to QPushButton.
void scmdbtn::keyPressEvent(QKeyEvent* e) {
  // Not an automatic default button, so Enter is pressed here by hand.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      !(e->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))) {
    click();
    e->accept();
    return;
  }
  QPushButton::keyPressEvent(e);
}

// Gives a button without words in its caption its tooltip as accessible name. givenName_ remembers
// what was set here, so it can be told from a form's own name and replaced later. A caption of
// just "&T" loses its key and counts as wordless; "存檔&S" leaves "存檔", so the name is emptied and
// the caption speaks for itself.
void scmdbtn::nameByTooltip() {
  // A name the form gave the button is its own.
  if (!accessibleName().isEmpty() && accessibleName() != givenName_) return;
  // The access key's letter ("&T") is no word of the caption.
  const QString caption = QString(text()).remove(QRegularExpression(QStringLiteral("&.")));
  bool words = false;
  for (QChar c : caption)
    if (c.isLetterOrNumber()) words = true;
  const QString name = words ? QString() : toolTip();
  if (name == accessibleName()) return;
  givenName_ = name;
  setAccessibleName(name);
}

scmdbtn* pictureButton(QWidget* parent, const QString& name, const QIcon& picture, const QString& caption) {
  auto* b = new scmdbtn(parent, name);
  b->setIcon(picture);
  b->setToolTip(caption);
  return b;
}

scmdbtn* pictureButton(QWidget* parent, const QString& name, QStyle::StandardPixmap picture, const QString& caption) {
  // The parent lends its style for the icon, so it must not be null here.
  return pictureButton(parent, name, parent->style()->standardIcon(picture), caption);
}

gatedbtn::gatedbtn(QWidget* parent, const QString& name, int right) : scmdbtn(parent, name), right_(right) {}

bool gatedbtn::checkRights() {
  stdforms* f = formOf(this);
  // A denial is permanent: once denied_ is set the rights are not asked again. Until then each
  // call asks afresh, and a button outside a stdforms window is not denied.
  if (!denied_ && f && rightDenied(f->ctx(), f->state().puserright, right_)) denied_ = true;
  if (denied_) {
    setEnabled(false);
    setVisible(false);
  }
  return !denied_;
}

// Code that switches a gated button on must come through here; a plain setEnabled would enable a
// denied one again.
void gatedbtn::setAllowedEnabled(bool on) { setEnabled(on && !denied_); }

void gatedbtn::focusInEvent(QFocusEvent* e) {
  if (!checkRights()) return;
  scmdbtn::focusInEvent(e);
}

slabel::slabel(QWidget* parent, const QString& name) : QLabel(QStringLiteral("欄位說明"), parent) {
  if (!name.isEmpty()) setObjectName(name);
}

// ---- Entry controls -----------------------------------------------------------------

spin::spin(QWidget* parent, const QString& name) : EntryWidget<QDoubleSpinBox>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  // Qt's own range ends at 99.99 and would clamp larger field values to it.
  setRange(-1e12, 1e12);
  setDecimals(0);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    // setValue and setDecimals emit valueChanged like the user's own change, so without this test
    // a refresh would write the field it is reading.
    if (updating_) return;
    const kv::CursorField* f = fieldInfo(this);
    writeField(this, kv::Value::decimal(Decimal::fromDouble(v, f ? f->decimals : 0)));
  });
}

void spin::refreshControl() {
  updating_ = true;
  // The decimals come before the value, because the spin box rounds to those it has: 2.75 set with
  // none would show as 3.
  if (const kv::CursorField* f = fieldInfo(this)) setDecimals(f->decimals);
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal) setValue(v->asDecimal().toDouble());
  else if (v && v->kind() == kv::Value::Kind::kInt) setValue(v->asInt());
  applyEntryRule(this, inputAllowed(this));
  setReadOnly(!inputAllowed(this));
  updating_ = false;
}

combo::combo(QWidget* parent, const QString& name) : EntryWidget<QComboBox>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  connect(this, &QComboBox::activated, this, [this](int i) {
    if (updating_ || i < 0) return;
    writeField(this, kv::Value::text(itemData(i).toByteArray().toStdString()));
  });
}

void combo::addEntry(const QString& shown, const std::string& value) {
  addItem(shown, QByteArray::fromStdString(value));
}

void combo::refreshControl() {
  updating_ = true;
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kText) {
    int found = -1;
    // The loop runs on after a match, so of two entries with equal values the later is shown. With
    // no match the index stays -1: the box shows no choice and the field keeps its value.
    for (int i = 0; i < count(); ++i)
      if (text::equal(itemData(i).toByteArray().toStdString(), v->asText())) found = i;
    setCurrentIndex(found);
  }
  applyEntryRule(this, inputAllowed(this));
  updating_ = false;
}

chkbox::chkbox(QWidget* parent, const QString& name) : EntryWidget<QCheckBox>(QStringLiteral("說明"), parent) {
  if (!name.isEmpty()) setObjectName(name);
  setChecked(false);
  connect(this, &QCheckBox::toggled, this, [this](bool on) {
    if (updating_) return;
    const kv::CursorField* f = fieldInfo(this);
    // A logical field takes a boolean, a field of another type the number 1 or 0, and an unbound
    // box writes nothing.
    if (f && f->type == 'L')
      writeField(this, kv::Value::boolean(on));
    else if (f)
      writeField(this, kv::Value::decimal(Decimal::fromInt(on ? 1 : 0)));
  });
}

void chkbox::refreshControl() {
  updating_ = true;
  if (auto v = readField(this)) {
    if (v->kind() == kv::Value::Kind::kBool) setChecked(v->asBool());
    else if (v->kind() == kv::Value::Kind::kDecimal) setChecked(v->asDecimal().toInt64() != 0);
  }
  applyEntryRule(this, inputAllowed(this));
  updating_ = false;
}

opkey::opkey(QWidget* parent, const QString& name, int buttons) : QGroupBox(parent), group_(new QButtonGroup(this)) {
  if (!name.isEmpty()) setObjectName(name);
  // The layout has to exist before setButtonCount, which adds each button to it.
  new QVBoxLayout(this);
  setButtonCount(buttons);
  setValue(1);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (updating_) return;
    // The radio button has already moved its mark when this signal arrives, so a click that is not
    // allowed is undone by showing the field's value again.
    if (!inputAllowed(this)) {
      refreshControl();
      return;
    }
    if (fieldInfo(this)) writeField(this, kv::Value::decimal(Decimal::fromInt(id)));
  });
}

void opkey::setHorizontal(bool on) {
  auto* box = qobject_cast<QBoxLayout*>(layout());
  if (!box) return;
  box->setDirection(on ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // A row of buttons needs little room above and below it.
  if (on) box->setContentsMargins(6, 2, 6, 2);
}

QRadioButton* opkey::option(int n) const {
  return n >= 1 && static_cast<size_t>(n) <= buttons_.size() ? buttons_[static_cast<size_t>(n - 1)] : nullptr;
}

int opkey::buttonCount() const { return static_cast<int>(buttons_.size()); }

// Adds and removes at the end, so the group's ids stay 1 to n without gaps: going from 2 to 4 adds
// Option3 and Option4. If the checked button is removed, none is checked and value() gives 0.
void opkey::setButtonCount(int n) {
  while (static_cast<int>(buttons_.size()) < n) {
    const int id = static_cast<int>(buttons_.size()) + 1;
    auto* b = new QRadioButton(QStringLiteral("Option%1").arg(id), this);
    b->setObjectName(QStringLiteral("Option%1").arg(id));
    // Transparent backgrounds: the group's colour shows through.
    b->setAttribute(Qt::WA_NoSystemBackground);
    b->setAutoFillBackground(false);
    group_->addButton(b, id);
    layout()->addWidget(b);
    buttons_.push_back(b);
  }
  while (static_cast<int>(buttons_.size()) > n) {
    delete buttons_.back();
    buttons_.pop_back();
  }
}

int opkey::value() const { return group_->checkedId() < 0 ? 0 : group_->checkedId(); }

void opkey::setValue(int n) {
  // A number outside 1 to buttonCount() leaves the present mark where it is.
  if (QRadioButton* b = option(n)) b->setChecked(true);
}

void opkey::refreshControl() {
  updating_ = true;
  if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal)
    setValue(static_cast<int>(v->asDecimal().toInt64()));
  const bool allowed = inputAllowed(this);
  for (QRadioButton* b : buttons_) {
    applyEntryRule(b, allowed);
    // A radio button has no read-only state; without this the mouse could still check it although
    // it takes no focus.
    b->setAttribute(Qt::WA_TransparentForMouseEvents, !allowed);
  }
  updating_ = false;
}

stdpage::stdpage(QWidget* parent, const QString& name) : QTabWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  for (int i = 1; i <= 2; ++i) {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("Page%1").arg(i));
    addTab(p, QStringLiteral("Page%1").arg(i));
  }
  if (stdforms* f = formOf(parent)) {
    for (int i = 0; i < 2; ++i) {
      QWidget* p = widget(i);
      QPalette pal = p->palette();
      pal.setColor(QPalette::Window, formColor(f->ctx()));
      p->setPalette(pal);
      p->setAutoFillBackground(true);
    }
  }
  // The pages are remembered by pointer, not index, so the test below still finds them after a
  // form inserts tabs before them.
  QWidget* first = widget(0);
  QWidget* second = widget(1);
  connect(this, &QTabWidget::currentChanged, this, [this, first, second](int i) {
    QWidget* p = widget(i);
    if (p != first && p != second) return;  // pages a form adds have no refresh
    for (QWidget* w : p->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<BoundControl*>(w)) c->refreshControl();
  });
}

// Pages count from 1 here and from 0 in Qt; a number without a page gives null.
QWidget* stdpage::page(int n) const { return widget(n - 1); }

// ---- Text controls ----------------------------------------------------------------

stextbox::stextbox(QWidget* parent, const QString& name) : EntryWidget<QLineEdit>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  // No width limit holds until a refresh or setFieldWidth supplies one, but characters outside
  // Big5 are refused from the start.
  width_ = new Big5WidthValidator(-1, this);
  setValidator(width_);
  watchRefusals(this);
  installEventFilter(this);  // the check of a date box (refusesLeaving)
  connect(this, &QLineEdit::textEdited, this, [this](const QString& s) {
    // textEdited comes from the user's edits and not from setText, so this needs no updating_
    // test. Ordinary text reaches the field with each keystroke; a date only once the whole text
    // reads as one, and until then the field keeps its earlier date.
    if (!isDateBox()) {
      writeField(this, valueOfText(this, s));
    } else if (auto d = shell::readDateText(s.toStdString(), runDateOrder(this))) {
      writeField(this, kv::Value::date(*d));
      heldField_.reset();
    } else {
      heldField_ = readField(this);  // a text that reads as no date leaves the field
    }
  });
}

void stextbox::refreshControl() {
  updating_ = true;
  // A subclass may hold a validator of its own (number masks).
  if (!validator() || validator() == width_) setValidator(width_);
  // The width is set before the text, so that a value for a wider field is not judged by the limit
  // of the field shown before.
  width_->setBytes(fieldWidth());
  const bool allowed = inputAllowed(this);
  if (auto v = readField(this)) {
    // A date box keeps a text that reads as no date while the field holds
    // what it held when that text was typed: it is refused when the box is
    // left, and a refresh meanwhile (the window's own reaction to the focus)
    // must not put the old date back in its place, to be saved unseen.
    const bool keepTyped = allowed && isDateBox() && heldField_ && *heldField_ == *v &&
                           !shell::readDateText(text().toStdString(), runDateOrder(this));
    if (!keepTyped) {
      setText(shownText(this, *v));
      heldField_.reset();
    }
  }
  applyEntryRule(this, allowed);
  setReadOnly(!allowed);
  updating_ = false;
}

void stextbox::setUserText(const QString& s) {
  setText(s);
  // setText does not raise textEdited, so the field has to be written by hand.
  writeField(this, valueOfText(this, s));
}

void stextbox::setFieldWidth(int bytes) {
  fieldWidth_ = bytes;
  width_->setBytes(fieldWidth());
}

int stextbox::fieldWidth() const {
  const kv::CursorField* f = fieldInfo(this);
  // A bound character field's own width outranks the one given by setFieldWidth. It is in bytes:
  // width 10 holds ten ASCII characters or five Chinese ones.
  if (f && f->type == 'C') return f->width;
  return fieldWidth_;
}

void stextbox::setStoredText(const std::string& stored) { setText(fromStored(text::rtrim(stored))); }

std::string stextbox::storedText() const {
  const std::string typed = toStored(text());
  const int width = fieldWidth();
  // An unlimited width of -1 must not reach the cast, which would turn it into a huge size.
  return width < 0 ? typed : text::pad(typed, static_cast<size_t>(width));
}

bool stextbox::isDateBox() const {
  if (dateEntry_) return true;
  const kv::CursorField* f = fieldInfo(this);
  return f && f->type == 'D';
}

// The one check of a date box, used on leaving it, before an action and before a grid cell is
// committed. Boxes that are no date or take no input pass unasked, and so does an empty date. On
// false the typed text stays, and the caller must keep the user in the box.
bool stextbox::acceptEntry() {
  if (!isDateBox() || isReadOnly() || !inputAllowed(this)) return true;
  const shell::DateOrder order = runDateOrder(this);
  const std::optional<kv::Date> d = shell::readDateText(text().toStdString(), order);
  if (!d) {
    if (stdforms* f = formOf(this)) f->ctx().msgbox(unreadableDateMessage(text(), order));
    emit entryRefused();
    return false;
  }
  if (!d->isEmpty()) {
    const QString shown = QString::fromStdString(shell::dateText(*d, order));
    // Rewrites a date typed in another form, such as digits only, into the shown form. An equal
    // text is left alone, since setText would move the cursor. The field was already written while
    // typing.
    if (shown != text()) setText(shown);
  }
  return true;
}

void stextbox::focusInEvent(QFocusEvent* e) {
  // Put in front again on every entry, so that the check runs before the
  // filters the window put on the box after it was made.
  installEventFilter(this);
  EntryWidget<QLineEdit>::focusInEvent(e);
  // A date box is entered with its date selected, a click too (after the
  // click has placed the cursor), so that the digits typed replace the date
  // it shows instead of going in among its digits or separators.
  if (isDateBox() && hasFocus() && !isReadOnly())
    QTimer::singleShot(0, this, [this] {
      if (hasFocus()) selectAll();
    });
}

void stextbox::keyPressEvent(QKeyEvent* e) {
  // An empty date shows as its separators between blanks: the first
  // character typed starts the date afresh wherever the cursor stands.
  if (isDateBox() && !isReadOnly() && inputAllowed(this) && !e->text().isEmpty() && e->text().at(0).isPrint()) {
    const std::optional<kv::Date> d = shell::readDateText(text().toStdString(), runDateOrder(this));
    // clear() does not raise textEdited, so the empty date stays in the field until the keystroke
    // handled next is inserted.
    if (d && d->isEmpty() && !text().trimmed().isEmpty()) clear();
  }
  EntryWidget<QLineEdit>::keyPressEvent(e);
}

bool stextbox::eventFilter(QObject* o, QEvent* e) {
  // Returning true eats the event: a refused Tab or Enter moves nothing on, and the line edit does
  // not act on the lost focus.
  if (o == this && refusesLeaving(e)) return true;
  return EntryWidget<QLineEdit>::eventFilter(o, e);
}

// Watches two ways out. Tab and Enter are stopped at the key press, before the focus moves; other
// ways, such as a mouse click, show up only as a lost focus, which has to be taken back. An
// accepted Tab is checked a second time by its FocusOut and passes again.
bool stextbox::refusesLeaving(QEvent* e) {
  if (!isDateBox()) return false;
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    const bool leaves = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter;
    return leaves && !acceptEntry();
  }
  if (e->type() != QEvent::FocusOut) return false;
  const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
  // Another window took the activation (a message box, a lookup window):
  // the focus comes back here, nothing to check.
  if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason) return false;
  // Qt has already recorded the new focus widget when FocusOut arrives, so this is where the user
  // is going. The exemption is tested before acceptEntry, because acceptEntry would show its
  // message.
  QWidget* target = QApplication::focusWidget();
  if (exemptFromChecks(target) || acceptEntry()) return false;
  if (auto* b = qobject_cast<QAbstractButton*>(target); b && why == Qt::MouseFocusReason) dropNextClick(b);
  // The focus change is still under way, so the focus is taken back only after it has ended.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
  return true;
}

std::optional<std::string> pickPhrase(QWidget* self, bool enabled, const std::string& current, int row, int col,
                                      bool trimPhrase) {
  stdforms* f = formOf(self);
  if (!enabled || !takesInput(f ? f->pcondflag() : kEditing) || !f || !f->phrasePicker) return std::nullopt;
  const std::string picked = f->phrasePicker(text::trim(current), row, col);
  // The picker may have taken the focus, so it is given back to the box whether or not a phrase
  // was picked.
  self->setFocus(Qt::OtherFocusReason);
  // appendPhrase would hand back the unchanged text for this answer; an empty result spares the
  // caller a needless write to the field.
  if (picked == "NOSHOW") return std::nullopt;
  return appendPhrase(current, picked, trimPhrase);
}

void stextbox::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  if (auto next = pickPhrase(this, penablephrase, toStored(text()), pshowrow, pshowcol, trimPhrase_))
    setUserText(fromStored(*next));
}

void stextbox::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  e->accept();
}

getkey::getkey(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = new slabel(this, QStringLiteral("Label1"));
  text_ = new stextbox(this, QStringLiteral("Text1"));
  text_->trimPhrase_ = true;
  row->addWidget(label_);
  row->addWidget(text_, 1);
  // Giving focus to the whole control puts it in the text box, so callers need not know its parts.
  setFocusProxy(text_);
}

textget::textget(QWidget* parent, const QString& name) : EntryWidget<QPlainTextEdit>(parent) {
  if (!name.isEmpty()) setObjectName(name);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Unlike a line edit's textEdited, textChanged also comes when the program sets the text, so
    // the refresh has to be told apart by the flag.
    if (!updating_) writeField(this, valueOfText(this, toPlainText()));
  });
}

void textget::refreshControl() {
  updating_ = true;
  if (auto v = readField(this)) {
    const QString s = shownText(this, *v);
    // Setting the text again would throw the cursor to the start and drop the undo history, so a
    // refresh during typing leaves an equal text alone.
    if (s != toPlainText()) setPlainText(s);
  }
  const bool allowed = inputAllowed(this);
  applyEntryRule(this, allowed);
  setReadOnly(!allowed);
  updating_ = false;
}

void textget::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  if (auto next = pickPhrase(this, penablephrase, toStored(toPlainText()), pshowrow, pshowcol, false))
    setPlainText(fromStored(*next));  // written through textChanged
}

void textget::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  e->accept();
}

// A plain text edit has no validator, so keys, input method and paste each ask here before text
// goes in. A box that takes no input skips the test, or it would complain about text that is not
// going in anyway.
bool textget::refuses(const QString& typed) {
  return inputAllowed(this) && !isReadOnly() && refuseNotBig5(this, typed);
}

void textget::keyPressEvent(QKeyEvent* e) {
  // Tab and Backtab alone have moved the focus before this; with Ctrl or Alt
  // they go on to the window (a page frame's Ctrl+Tab), never into the text.
  if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
    e->ignore();
    return;
  }
  if (refuses(e->text())) {
    e->accept();
    return;
  }
  EntryWidget<QPlainTextEdit>::keyPressEvent(e);
}

void textget::inputMethodEvent(QInputMethodEvent* e) {
  if (refuses(e->commitString())) {
    // The composition goes on; only the committed text is dropped.
    QInputMethodEvent dropped(e->preeditString(), e->attributes());
    EntryWidget<QPlainTextEdit>::inputMethodEvent(&dropped);
    return;
  }
  EntryWidget<QPlainTextEdit>::inputMethodEvent(e);
}

void textget::insertFromMimeData(const QMimeData* source) {
  // One character outside Big5 refuses the whole paste, so a text does not arrive with parts
  // missing.
  if (source && source->hasText() && refuses(source->text())) return;
  EntryWidget<QPlainTextEdit>::insertFromMimeData(source);
}

getimage::getimage(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* col = new QVBoxLayout(this);
  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("Image1"));
  image_->setScaledContents(true);
  image_->setMinimumSize(80, 80);
  // The frame takes the room its layout gives it: a picture shown never
  // widens it at the cost of the boxes beside it.
  image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pick_ = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  pick_->setText(QStringLiteral("選擇圖檔"));
  path_ = new getkey(this, QStringLiteral("Getkey1"));
  path_->setCaption(QStringLiteral("照片檔名"));
  path_->text()->setText(QString(40, QLatin1Char(' ')));
  col->addWidget(image_, 1);
  col->addWidget(pick_);
  col->addWidget(path_);
  chooseFile = [this] {
    QFileDialog dlg(this, QStringLiteral("請選一張圖形檔:"), QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("選擇"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
  };
  connect(pick_, &QPushButton::clicked, this, [this] {
    // The button is disabled only by a refresh, so the state is asked again at the click.
    if (!inputAllowed(this)) return;
    const QString chosen = chooseFile ? chooseFile() : QString();
    if (!chosen.isEmpty()) takePath(chosen);
  });
  showPicture();
}

void getimage::takePath(const QString& path) {
  // The path goes into the field first: refreshing the form reads the box back from it and would
  // otherwise bring the old path up again.
  path_->text()->setUserText(path);
  showPicture();
  if (stdforms* f = formOf(this)) f->refreshForm();
}

QString getimage::pictureFile() const {
  const QString stored = path_->text()->text().trimmed();
  stdforms* f = formOf(this);
  if (stored.isEmpty() || !f) return stored;
  return QString::fromStdString(shell::picturePath(f->ctx().startFolder, stored.toStdString()));
}

void getimage::showPicture() {
  const QString stored = path_->text()->text().trimmed();
  const QString file = pictureFile();
  QPixmap pix;
  // A file that is missing and one that is no readable picture both fail to load and end in the
  // same message.
  if (!file.isEmpty() && pix.load(file)) {
    image_->setPixmap(pix);
  } else {
    image_->clear();
    // A path that names no picture is said in the box, not left blank.
    if (!stored.isEmpty()) image_->setText(QStringLiteral("找不到圖片檔:") + stored);
  }
}

void getimage::refreshControl() {
  // The path box is refreshed first, because showPicture takes the path from the box and not from
  // the field.
  path_->refreshControl();
  const bool allowed = inputAllowed(this);
  applyEntryRule(pick_, allowed);
  pick_->setEnabled(allowed);
  showPicture();
}

lbox::lbox(QWidget* parent, const QString& name) : QListWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
}

void lbox::contextMenuEvent(QContextMenuEvent* e) {
  showEditMenu(e->globalPos(), EditMenuSpelling::kListBox);
  e->accept();
}

}  // namespace kv::framework

namespace kv::framework {

// ---- snumbox ---------------------------------------------------------------------------

NumberMaskValidator::NumberMaskValidator(std::string_view mask, QObject* parent)
    : QValidator(parent), mask_(parseNumberMask(mask)) {}

QValidator::State NumberMaskValidator::validate(QString& input, int&) const {
  // Blanks around the number are ignored. There is no Intermediate answer, so each text on the way
  // to the finished number must itself fit the mask or its keystroke is refused.
  return fitsNumberMask(input.trimmed().toStdString(), mask_) ? Acceptable : Invalid;
}

// The parameter is moved into mask_, so the validator is built from the member; mask_ must
// therefore stay declared before validator_.
snumbox::snumbox(QWidget* parent, const QString& name, std::string mask, bool fixedReadOnly)
    : stextbox(parent, name), mask_(std::move(mask)), fixedReadOnly_(fixedReadOnly),
      validator_(new NumberMaskValidator(mask_, this)) {
  if (!mask_.empty()) setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void snumbox::refreshControl() {
  // The base class shows the plain number and sets the entry state, so it runs first and the mask
  // then replaces the text. On the first refresh it still puts its width validator in place, which
  // is exchanged below; after that it leaves the mask validator alone.
  stextbox::refreshControl();
  if (!mask_.empty()) {
    setValidator(validator_);
    if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kDecimal)
      setText(QString::fromStdString(maskedNumberText(v->asDecimal(), parseNumberMask(mask_))));
  }
  // Comes last, because the base refresh opens the box whenever the form takes input.
  if (fixedReadOnly_) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
  }
}

}  // namespace kv::framework
