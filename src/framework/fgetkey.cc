/*
 * Carries a code from the keyboard or a lookup window into the bound field and checks it when the
 * box is left. Typed text is written to the field at once, so a refusal does not undo it but
 * brings the focus back. F2 and the double-click share openLookup, whose result goes through
 * setValue. Four flags keep these paths apart: updating_ marks text set by code, checking_ and
 * opening_ silence the leave handler while another window moves the focus, and checkedForCommit_
 * skips one leave. fgetkey adds a caption and forwards to its inner box.
 */
#include "framework/fgetkey.h"

#include "framework/remote_data.h"

#include <QPointer>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QTimer>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/showgrid.h"
#include "framework/stdforms.h"
#include "shell/settings_positions.h"

namespace kv::framework {

namespace {

// Letters become capitals (settings position 80), within the field's width.
class UpperWidthValidator : public Big5WidthValidator {
 public:
  UpperWidthValidator(int bytes, bool upper, QObject* parent) : Big5WidthValidator(bytes, parent), upper_(upper) {}
  State validate(QString& input, int& pos) const override {
    // The text is changed in place before the width is measured, and QLineEdit takes over what
    // validate changed: a typed ab1 shows as AB1.
    if (upper_) input = input.toUpper();
    return Big5WidthValidator::validate(input, pos);
  }

 private:
  bool upper_;
};

}  // namespace

lookupbox::lookupbox(QWidget* parent, FieldClass cls, const QString& name)
    : QLineEdit(parent), class_(cls), props_(LookupProps::forClass(cls)) {
  if (!name.isEmpty()) setObjectName(name);
  setToolTip(QString::fromUtf8("按滑鼠二下可瀏覽資料"));
  applyUpperCase();
  watchRefusals(this);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    // An unbound box has no field to write to; value() converts its text when asked.
    if (!updating_ && !boundField().empty()) writeField(this, valueOfText(this, t));
  });
}

// Runs in the constructor and again at each refresh, because the form, its settings and the bound
// field may not be known at first.
void lookupbox::applyUpperCase() {
  stdforms* f = formOf(this);
  const bool upper = f && shell::is(f->ctx(), shell::mark::kUpperCodes, "1");
  const auto* info = boundField().empty() ? nullptr : fieldInfo(this);
  // A character field of width 10 takes 10 Big5 bytes, that is five Chinese characters of two
  // bytes each. An unbound box or a field of another type gets 254.
  const int bytes = info && info->type == 'C' ? info->width : 254;
  if (!width_) {
    width_ = new UpperWidthValidator(bytes, upper, this);
    setValidator(width_);
  } else if (upper) {
    // The settings may be read before the form was known: build it again.
    setValidator(nullptr);
    delete width_;
    width_ = new UpperWidthValidator(bytes, upper, this);
    setValidator(width_);
  } else {
    width_->setBytes(bytes);
  }
}

void lookupbox::refreshControl() {
  updating_ = true;
  applyUpperCase();
  if (!boundField().empty()) {
    auto v = readField(this);
    setText(v ? shownText(this, *v) : QString());
  }
  updating_ = false;
  // The policy follows the window's state, so Tab passes over the box while it may not be entered.
  setFocusPolicy(focusAllowed() ? Qt::StrongFocus : Qt::NoFocus);
}

// The bound field wins over the text on show. When the field cannot be read or is not text, the
// shown text is converted from UTF-8 to Big5.
std::string lookupbox::value() const {
  if (!boundField().empty()) {
    auto v = readField(this);
    if (v && v->kind() == kv::Value::Kind::kText) return v->asText();
  }
  return kv::big5::fromUtf8(text().toStdString());
}

void lookupbox::setValue(const std::string& stored) {
  updating_ = true;
  // Trailing blanks are dropped for display only: a stored "A01  " shows as "A01", while the bound
  // field below gets the bytes unchanged.
  setText(QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))));
  updating_ = false;
  if (!boundField().empty()) writeField(this, kv::Value::text(stored));
}

bool lookupbox::focusAllowed() const {
  const stdforms* f = formOf(this);
  if (!f) return true;
  return props_.pmainkey ? keyTakesInput(f->pcondflag()) : takesInput(f->pcondflag());
}

void lookupbox::focusInEvent(QFocusEvent* e) {
  // Code can set the focus whatever the focus policy says, so the window's state is asked again
  // here.
  if (!focusAllowed()) {
    clearFocus();
    return;
  }
  QLineEdit::focusInEvent(e);
}

bool lookupbox::exemptFromCheck(const QWidget* target) { return exemptFromChecks(target); }

void lookupbox::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (checking_ || opening_) return;
  // A box whose window has closed (or is being taken down, its form's own
  // part already gone) is not left by the user: nothing to check.
  if (!window()->isVisible()) return;
  if (checkedForCommit_) {
    // The flag is spent on this one leave; the next one is checked again.
    checkedForCommit_ = false;
    return;
  }
  // Another window took the activation (a message box, the lookup window,
  // another program): the focus comes back here, nothing to check.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  // Qt has already moved the application's focus when this event arrives, so this is the widget
  // being entered, or null.
  QWidget* target = QApplication::focusWidget();
  if (exemptFromCheck(target)) return;
  if (checkOnLeave()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(target); b && e->reason() == Qt::MouseFocusReason)
    dropNextClick(b);
  // The focus change is still under way here, so taking it back waits for the event loop. With the
  // box as context the timer does nothing once the box is gone.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// A box without a form accepts and leaves lastAccepted_ as it was. checking_ stays set through the
// message box and afterCheck, so focus moves they cause do not start a second check.
bool lookupbox::checkOnLeave() {
  stdforms* f = formOf(this);
  if (!f) return true;
  checking_ = true;
  kv::Workspace* ws = f->workspace();
  const std::string v = value();
  // The lookup is passed as a callable, so leaveCheck decides whether a table is read at all. A
  // psqlview takes precedence over the workspace, and only the latter path needs one.
  LeaveResult r = leaveCheck(f->state(), props_, v, [&]() -> kv::Result<bool> {
    if (props_.psqlview) return props_.psqlview->keyExists(props_.pshowselect, props_.pshowkey, v);
    if (!ws) return kv::Status(kv::Code::kInvalid, "視窗沒有工作區");
    return lookupCode(f->ctx(), *ws, props_, lookupWay(class_, props_, f->ctx()), v);
  });
  if (!r.accepted()) {
    f->ctx().msgbox(r.message);
  } else if (afterCheck && !afterCheck()) {
    // No message is shown for this refusal here, so an afterCheck that returns false has to tell
    // the user itself.
    r.verdict = LeaveVerdict::kNotInTable;
  }
  checking_ = false;
  lastAccepted_ = r.accepted();
  return r.accepted();
}

bool lookupbox::checkBeforeCommit() {
  const bool ok = checkOnLeave();
  // Set whatever the result, so that a refused commit does not show its message a second time at
  // the leave that follows.
  checkedForCommit_ = true;
  return ok;
}

void lookupbox::openLookup(bool byF2) {
  stdforms* f = formOf(this);
  if (!focusAllowed()) return;
  kv::Workspace* ws = f ? f->workspace() : nullptr;
  // The selected table (and, for bgetkey, its record) as they were.
  kv::Cursor* sel = ws ? ws->selected() : nullptr;
  // The table is remembered by alias and looked up again afterwards, since the lookup window works
  // in the same workspace and may change what is open or selected there.
  const std::string alias = sel ? sel->alias() : std::string();
  const uint32_t rec = sel && class_ == FieldClass::kBgetkey ? sel->recno() : 0;
  if (f) f->state().pfuture2 = kWindowsMark;
  opening_ = true;
  std::string result;
  const std::string start = value();
  // The window runs its own event loop, in which the box may be released
  // (its form closed): nothing of it is touched afterwards then.
  QPointer<lookupbox> self(this);
  if (opener)
    result = opener(props_.pshowform, start, props_.pshowrow, props_.pshowcol);
  else if (f && ws)
    result = openLookupWindow(f->ctx(), *ws, props_.pshowform, start, props_.pshowrow, props_.pshowcol, window());
  else
    result = kNoShow;
  if (!self) return;
  opening_ = false;
  // The check that the window's opening caused has consumed the mark.
  if (f && f->state().pfuture2 == kWindowsMark) f->state().pfuture2.clear();
  if (ws && !alias.empty()) {
    (void)ws->select(alias);
    if (kv::Cursor* c = ws->cursor(alias); c && class_ == FieldClass::kBgetkey && rec != 0) {
      // The table may have shrunk meanwhile: with record 12 remembered and 10 records left, the
      // cursor goes to the top instead.
      auto n = c->count();
      auto back = n.ok() && rec <= static_cast<uint64_t>(n.value()) ? c->gotoRecord(rec) : kv::Result<bool>(false);
      if (!back.ok() || !back.value()) (void)c->goTop();
    }
  }
  // kNoShow means that nothing was picked, and the value stays as typed.
  if (result != kNoShow) setValue(result);
  setFocus(Qt::OtherFocusReason);
  // F2 ends with the caret after the picked key, so that nothing of it is lost.
  if (byF2) setCursorPosition(static_cast<int>(text().size()));
}

void lookupbox::keyPressEvent(QKeyEvent* e) {
  if (!focusAllowed()) {
    // An ignored key goes on to the parent widgets.
    e->ignore();
    return;
  }
  if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) {
    openLookup(true);
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void lookupbox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!focusAllowed()) return;
  openLookup(false);
  e->accept();
}

void lookupbox::contextMenuEvent(QContextMenuEvent* e) {
  if (class_ == FieldClass::kFgetkey) showEditMenu(e->globalPos(), EditMenuSpelling::kForm);
  // Accepted for every class, so a box without the edit menu does not pass the request on to its
  // parent.
  e->accept();
}

bgetkey::bgetkey(QWidget* parent, const QString& name) : lookupbox(parent, FieldClass::kBgetkey, name) {}

fgetkey::fgetkey(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  label_ = new slabel(this, QStringLiteral("Label1"));
  label_->setText(QString::fromUtf8("欄位說明"));
  text_ = new lookupbox(this, FieldClass::kFgetkey, QStringLiteral("Text1"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label_);
  row->addWidget(text_, 1);
  // Focus given to the whole field lands in its code box.
  setFocusProxy(text_);
}

}  // namespace kv::framework
