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
#include <QTabWidget>
#include <QValidator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "framework/number_mask.h"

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

// Accepts a text whose Big5 form has at most `bytes` bytes.
class Big5WidthValidator : public QValidator {
 public:
  Big5WidthValidator(int bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  State validate(QString& input, int& pos) const override;
  void setBytes(int b) { bytes_ = b; }

 private:
  int bytes_;
};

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

class scmdbtn : public QPushButton {
  Q_OBJECT
 public:
  explicit scmdbtn(QWidget* parent, const QString& name = {});
  // Caption with an access key: the text followed by the key letter,
  // underlined; Alt with the letter presses the button.
  void setCaption(const QString& text, QChar accessKey = QChar());
};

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

// The bare entry box.
class stextbox : public EntryWidget<QLineEdit> {
  Q_OBJECT
 public:
  explicit stextbox(QWidget* parent, const QString& name = {});
  void refreshControl() override;
  // Sets the text as if typed: the bound field takes it.
  void setUserText(const QString& s);

  bool penablephrase = false;
  bool penablecalendar = false;  // the calendar window is not part of the system
  int pshowrow = 5, pshowcol = 20;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  friend class getkey;
  // Phrases are appended trimmed (getkey) or as picked (stextbox).
  bool trimPhrase_ = false;
  Big5WidthValidator* width_ = nullptr;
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
