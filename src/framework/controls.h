// The basic controls of the framework over Qt widgets.
//
// Binding: every entry control is bound to a cursor field by name with
// bind(alias, field) (an empty alias: the cursor selected in the window's
// workspace when the control refreshes).  refreshControl() shows the field
// of the cursor's current row and applies the entry rule; a user's edit is
// written into the cursor's buffer at once (the bars' save sends it).  Text is
// stored Big5: controls convert at the widget, and a text box bound to a
// character field takes no more bytes than the field holds (a Chinese
// character takes two) and never splits one.
//
// Entry rule: spin, combo, chkbox, opkey, the box of getkey, stextbox,
// textget and the pick button of getimage take focus and input only while
// the window's `pcondflag` is 1 or 3 (a control on no window always does).
// stdforms::refreshForm() refreshes every bound control; the bars call it
// after each state change.
#pragma once

#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QValidator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "framework/number_mask.h"
#include "shell/format_helpers.h"

class QAbstractButton;
class QButtonGroup;
class QRadioButton;

namespace kv {
class Cursor;
struct CursorField;
}  // namespace kv

namespace kv::framework {

class stdforms;

// ---- Shared services -----------------------------------------------------------

// The edit menu at `globalPos`: "剪  下", "複  製" ("覆  製" for list boxes),
// "貼 上", "全 選", acting on the widget that has the focus.
enum class EditMenuSpelling { kForm, kListBox };
void showEditMenu(const QPoint& globalPos, EditMenuSpelling spelling);

// A phrase pick: the field's current text, trimmed, followed directly by the
// picked phrase (trimmed first when `trimPhrase`); the text unchanged when the
// picker was quit ("NOSHOW").  Stored bytes in and out.
std::string appendPhrase(const std::string& current, const std::string& picked, bool trimPhrase);

// Why a text box refuses a text: a character that Big5 cannot hold (the
// first one: the text would be stored with "?" in its place), or more bytes
// than the box takes (a Chinese character takes two).
struct EntryRefusal {
  enum class Kind { kNone, kNotBig5, kTooWide };
  Kind kind = Kind::kNone;
  char32_t character = 0;  // kNotBig5: the character
};
// The refusal of `text` in a box of `bytes` bytes (no limit when negative).
EntryRefusal entryRefusal(QStringView text, int bytes);
// The message of a character Big5 cannot hold, naming it and its code.
std::string notBig5Message(char32_t character);
// Tells a refusal as a box of `self` meets it: the message of a character
// (through the window's message service), the beep of a full box.
void tellRefusal(QWidget* self, const EntryRefusal& r);
// Tells, when the text is `typed`, a character Big5 cannot hold and returns
// true (the caller drops the input); false when every character is held.
bool refuseNotBig5(QWidget* self, const QString& typed);

// Accepts a text of characters that Big5 holds, with at most `bytes` bytes
// (no limit when negative).  The latest refusal is kept for the box, which
// tells it (watchRefusals): a typed character is refused whole, so a
// double-byte one that would pass the limit never goes in half.
class Big5WidthValidator : public QValidator {
 public:
  Big5WidthValidator(int bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  State validate(QString& input, int& pos) const override;
  void setBytes(int b) { bytes_ = b; }
  int bytes() const { return bytes_; }
  const EntryRefusal& lastRefusal() const { return last_; }

 private:
  int bytes_;
  mutable EntryRefusal last_;
};

// Makes `box` tell the refusals of its Big5WidthValidator (whichever it holds
// when the input is refused): a character Big5 cannot hold by its message, a
// box at its width by the beep.  Told once the refused input is undone, and
// only for input (a text the program sets is not told).
void watchRefusals(QLineEdit* box);

// The focus may go to it without the check of the box it leaves: the command
// bar's undo button, so that a refused value can be undone.
bool exemptFromChecks(const QWidget* target);

// The click that tried to take the focus from a refused value (on a button
// that takes the focus, such as the bar's save) is dropped, as if the button
// had never been reached.  Made on the button; gone after that click.
void dropNextClick(QAbstractButton* button);

// The installation's date order (settings position 31) for the window of
// `self`; year.month.day on no window.
shell::DateOrder runDateOrder(const QWidget* self);
// The message of a date box's text that reads as no date: the text, and the
// order to type a date in, with and without separators.
std::string unreadableDateMessage(const QString& typed, shell::DateOrder order);

// The entry in progress on the window of `self` is taken before a save or
// a report: the box that has the focus, when it stands on that window,
// accepts what it holds (stextbox::acceptEntry), and then the cell editor
// open in each grid of the window goes into its cell and closes
// (commitOpenCells).  False when a box or a cell refused its value (its
// message shown, the focus kept there).  Every save path runs it (the bars'
// buttons and their access keys, a dialog's save, a save question), since a
// keyboard shortcut presses a button without moving the focus.
bool focusedEntryAccepts(const QWidget* self);

// The cell editor open in each grid (item view) on the window of `self` goes
// into its cell (the delegate's setModelData) and closes.  False, the editor
// kept open with its message shown, when a date cell holds no date or a code
// cell's check refuses its code: no cell ever shows a value that did not go
// into the grid's buffer.
bool commitOpenCells(const QWidget* self);

// The mixin of every bound control.
class BoundControl {
 public:
  virtual ~BoundControl() = default;
  void bind(std::string alias, std::string field) {
    alias_ = std::move(alias);
    field_ = std::move(field);
  }
  const std::string& boundAlias() const { return alias_; }
  const std::string& boundField() const { return field_; }
  // Shows the field's value and applies the entry rule.
  virtual void refreshControl() = 0;

 protected:
  // `self` is the control's widget (the mixin is not a QObject).
  kv::Cursor* boundCursor(const QWidget* self) const;
  const kv::CursorField* fieldInfo(const QWidget* self) const;
  std::optional<kv::Value> readField(const QWidget* self) const;
  // Writes the value into the cursor's current row; a refusal is told.
  void writeField(const QWidget* self, const kv::Value& v) const;
  // Text of a value as the widget shows it (UTF-8 QString, trailing blanks of
  // character fields removed; numbers and dates as text).
  QString shownText(const QWidget* self, const kv::Value& v) const;
  kv::Value valueOfText(const QWidget* self, const QString& text) const;
  // True when the window's state lets entry controls take input.
  static bool inputAllowed(const QWidget* self);
  // Focus policy for the state (entry controls refuse the focus otherwise).
  static void applyEntryRule(QWidget* self, bool allowed);

  bool updating_ = false;  // refreshControl is setting the widget

 private:
  std::string alias_, field_;
};

// An entry widget: refuses focus, keys, clicks and the wheel while the
// window's state takes no input.
template <class Base>
class EntryWidget : public Base, public BoundControl {
 public:
  using Base::Base;

 protected:
  void focusInEvent(QFocusEvent* e) override {
    if (!inputAllowed(this)) {
      this->clearFocus();
      return;
    }
    Base::focusInEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (inputAllowed(this)) Base::keyPressEvent(e); else e->ignore();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (inputAllowed(this)) Base::mousePressEvent(e); else e->ignore();
  }
  void wheelEvent(QWheelEvent* e) override {
    if (inputAllowed(this)) Base::wheelEvent(e); else e->ignore();
  }
};

// The phrase pick of a text control's double-click: the new text (stored
// bytes), or nothing when phrases are off, the state takes no input, the
// window has no phrase picker, or the picker was quit.
std::optional<std::string> pickPhrase(QWidget* self, bool enabled, const std::string& current, int row, int col,
                                      bool trimPhrase);

// ---- Plain controls ---------------------------------------------------------

// A push button of the system.  No button becomes a window's default button
// by taking the focus or by standing after the focused box (a "..." button
// beside a box would otherwise take the box's Enter): only a button made
// default on purpose (okQuitButtons' ✔) answers Enter in a box.  Enter and
// Space on a focused button press it.  A button whose caption is no words (a
// picture, a sign such as "..." or "✔", an access key alone) is named by its
// tooltip for assistive tools (its accessible name).
class scmdbtn : public QPushButton {
  Q_OBJECT
 public:
  explicit scmdbtn(QWidget* parent, const QString& name = {});
  // Caption with an access key: the text followed by the key letter,
  // underlined; Alt with the letter presses the button.
  void setCaption(const QString& text, QChar accessKey = QChar());

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void nameByTooltip();
  QString givenName_;  // the accessible name this button gave itself
};

// A picture button `name` without a caption: the picture, and `caption` as
// its tooltip and accessible name.
scmdbtn* pictureButton(QWidget* parent, const QString& name, const QIcon& picture, const QString& caption);
// The same with one of the style's standard pictures.
scmdbtn* pictureButton(QWidget* parent, const QString& name, QStyle::StandardPixmap picture, const QString& caption);

// A button with a rights character (command and print bars): its rights
// check runs whenever it is about to take focus and by every path that
// presses it; a denied button becomes invisible and disabled for good.
class gatedbtn : public scmdbtn {
  Q_OBJECT
 public:
  gatedbtn(QWidget* parent, const QString& name, int right);
  int right() const { return right_; }
  // False (and hidden) when the window's rights deny the button.
  bool checkRights();
  bool denied() const { return denied_; }
  // Enables unless denied.
  void setAllowedEnabled(bool on);

 protected:
  void focusInEvent(QFocusEvent* e) override;

 private:
  int right_;
  bool denied_ = false;
};

class slabel : public QLabel {
  Q_OBJECT
 public:
  explicit slabel(QWidget* parent, const QString& name = {});
};

// ---- Entry controls ---------------------------------------------------------

class spin : public EntryWidget<QDoubleSpinBox> {
  Q_OBJECT
 public:
  explicit spin(QWidget* parent, const QString& name = {});
  void refreshControl() override;

};

// A drop-down list; its items are set by the form (display text and stored
// value, stored bytes); the bound field takes the chosen item's value.
class combo : public EntryWidget<QComboBox> {
  Q_OBJECT
 public:
  explicit combo(QWidget* parent, const QString& name = {});
  void addEntry(const QString& shown, const std::string& value);
  void refreshControl() override;

};

class chkbox : public EntryWidget<QCheckBox> {
  Q_OBJECT
 public:
  explicit chkbox(QWidget* parent, const QString& name = {});
  void refreshControl() override;

};

// An option group: buttons "Option1", "Option2" ... ; its value is the
// 1-based number of the chosen button (a numeric field), the first at start.
class opkey : public QGroupBox, public BoundControl {
  Q_OBJECT
 public:
  explicit opkey(QWidget* parent, const QString& name = {}, int buttons = 2);
  QRadioButton* option(int n) const;  // 1-based
  int buttonCount() const;
  void setButtonCount(int n);
  int value() const;
  void setValue(int n);
  void refreshControl() override;
  // The buttons side by side in one row (else one under another).
  void setHorizontal(bool on);

 private:
  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};

// A page frame: pages "Page1", "Page2" painted with the form colour; each of
// the two refreshes its controls when brought to the front.
class stdpage : public QTabWidget {
  Q_OBJECT
 public:
  explicit stdpage(QWidget* parent, const QString& name = {});
  QWidget* page(int n) const;  // 1-based
};

// The bare entry box.  A box bound to a character field takes as many Big5
// bytes as the field holds, an unbound one what setFieldWidth gives it; every
// box takes only characters Big5 holds (watchRefusals).
//
// A date box (bound to a date field, or made one by setDateEntry) takes a
// date typed in the installation's order, with its separators or its digits
// alone (shell::readDateText); the field takes each text that reads as a
// date (a blank one: the empty date) and nothing else.  A text that reads as
// no date is refused with its message when the box is left, or Tab or Enter
// pressed in it: the box keeps the focus, so no such text is ever stored as
// an empty date.  The check runs before the window's own watchers of the
// box (they see no leave that was refused); the focus may go to the bar's
// undo button without it.  Until then a refresh keeps the refused text in
// the box while the field is unchanged.  An accepted date is shown in the
// order's form.
class stextbox : public EntryWidget<QLineEdit> {
  Q_OBJECT
 public:
  explicit stextbox(QWidget* parent, const QString& name = {});
  void refreshControl() override;
  // Sets the text as if typed: the bound field takes it.
  void setUserText(const QString& s);

  // The width in Big5 bytes of a box bound to no character field (no limit
  // when negative, the default); the text is stored padded to it.
  void setFieldWidth(int bytes);
  int fieldWidth() const;
  // Shows a stored value (Big5 bytes) without its trailing blanks.
  void setStoredText(const std::string& stored);
  // The text as stored: Big5 bytes padded with blanks to the width (as
  // typed when the box has no limit).
  std::string storedText() const;

  // Makes the box a date box without a date field (range boxes).
  void setDateEntry(bool on) { dateEntry_ = on; }
  bool isDateBox() const;
  // A date box's check of its text: true when it reads as a date in the
  // installation's order or is blank, or when the box takes no input;
  // otherwise the message has been shown.  True for any other box.
  bool acceptEntry();
  // True when a date box refuses the leave that `e` is (the focus going to
  // another widget of the window, Tab or Enter), its message shown and its
  // focus kept; the event is then to be dropped.  A grid's editor delegate
  // asks it before it commits the cell.
  bool refusesLeaving(QEvent* e);

  bool penablephrase = false;
  bool penablecalendar = false;  // the calendar window is not part of the system
  int pshowrow = 5, pshowcol = 20;

 signals:
  // A date box refused its text (acceptEntry), after the message.
  void entryRefused();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  friend class getkey;
  // Phrases are appended trimmed (getkey) or as picked (stextbox).
  bool trimPhrase_ = false;
  Big5WidthValidator* width_ = nullptr;
  int fieldWidth_ = -1;
  bool dateEntry_ = false;
  // The field's value when a date box was given a text that reads as no date.
  std::optional<kv::Value> heldField_;
};

// Accepts what a number mask lets be typed (framework/number_mask.h).
class NumberMaskValidator : public QValidator {
 public:
  NumberMaskValidator(std::string_view mask, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  NumberMask mask_;
};

// A number box with an input mask ("99999999999.99"): typing is limited to
// the mask's digits and the field is shown with the mask's decimals.  A box
// made `fixedReadOnly` only shows its field, in every state, and never takes
// the focus (totals, stamps).
class snumbox : public stextbox {
  Q_OBJECT
 public:
  snumbox(QWidget* parent, const QString& name, std::string mask, bool fixedReadOnly = false);
  void refreshControl() override;
  const std::string& mask() const { return mask_; }

 private:
  std::string mask_;
  bool fixedReadOnly_;
  NumberMaskValidator* validator_;
};

// The labelled entry field: `Text1` (an entry box) and `Label1` (its caption).
class getkey : public QWidget, public BoundControl {
  Q_OBJECT
 public:
  explicit getkey(QWidget* parent, const QString& name = {});
  stextbox* text() const { return text_; }
  slabel* label() const { return label_; }
  void setCaption(const QString& s) { label_->setText(s); }
  void refreshControl() override { text_->refreshControl(); }
  void bind(std::string alias, std::string field) { text_->bind(std::move(alias), std::move(field)); }

  // `penablephrase` of the box.
  void setPenablephrase(bool on) { text_->penablephrase = on; }
  bool penablephrase() const { return text_->penablephrase; }
  bool penablephoto = false;  // the photo window is not part of the system

 private:
  stextbox* text_;
  slabel* label_;
};

// The memo box, with a vertical scroll bar; editable only while entering.
// Tab and Backtab (with Ctrl too) leave the box as in every other box: a
// memo never takes a tab character from the keyboard.
class textget : public EntryWidget<QPlainTextEdit> {
  Q_OBJECT
 public:
  explicit textget(QWidget* parent, const QString& name = {});
  void refreshControl() override;

  bool penablephrase = false;
  std::string pphrasefilter = "備註片語";
  int pshowrow = 5, pshowcol = 20;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  // Typed, composed, pasted or dropped text with a character Big5 cannot
  // hold is refused whole, with the character's message.
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // True (the message shown) when the box takes input and `typed` holds a
  // character Big5 cannot hold.
  bool refuses(const QString& typed);
};

// The picture field: `Image1` shows the picture named by the box of
// `Getkey1` ("照片檔名"); `Scmdbtn1` picks a JPEG file into the box.
class getimage : public QWidget, public BoundControl {
  Q_OBJECT
 public:
  explicit getimage(QWidget* parent, const QString& name = {});
  getkey* pathBox() const { return path_; }
  QLabel* image() const { return image_; }
  scmdbtn* pickButton() const { return pick_; }
  void bind(std::string alias, std::string field) { path_->bind(std::move(alias), std::move(field)); }
  void refreshControl() override;
  // Puts a chosen path into the box (and so the field) and shows it.
  void takePath(const QString& path);
  // The picture file the path box names, found as the program finds stored
  // pictures (shell::picturePath: backslashes, the installation's folders);
  // empty when there is none.
  QString pictureFile() const;
  // The file dialog; tests replace it.
  std::function<QString()> chooseFile;

 private:
  void showPicture();
  getkey* path_;
  QLabel* image_;
  scmdbtn* pick_;
};

// A list box with the edit menu.
class lbox : public QListWidget {
  Q_OBJECT
 public:
  explicit lbox(QWidget* parent, const QString& name = {});

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
};

}  // namespace kv::framework
