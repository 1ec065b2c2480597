// The lookup fields: `bgetkey`, a bare code box, and `fgetkey`, a caption
// `Label1` with the code box `Text1`; both carry the lookup properties
// (LookupProps), open their lookup window on F2 or a double-click and run
// the code check (leaveCheck) when the box is left.
//
// Focus: a record-key box (`pmainkey`) takes the focus only while the window
// is adding, any other lookup box while adding or editing.
//
// The check on leaving, in Qt: it runs when the focus goes to another widget
// of the same window (Tab, a click), not when another window takes the
// activation (a message box, the lookup window), so that it never runs into
// its own message box; a refused value keeps the focus in the box, as typed.
// The focus may go to the command bar's undo button (`abortbtn`) without a
// check, so the user can undo while the box holds a refused value; the undo
// sets state 7, in which every value is accepted.  A click on a button that
// takes the focus away from a refused value is dropped, so a save cannot
// carry the value past its check.  Opening the lookup window
// sets the window's "WINDOWS" mark; the mark is consumed when the window
// returns (the check of that moment accepts without a lookup), so the next
// leave runs the whole check, on a picked value as on a typed one.
//
// With settings position 80 "1" letters are entered as capitals.  A box takes
// at most its field's width in Big5 bytes and only characters Big5 holds
// (watchRefusals: a refused character is told by its message).
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "framework/controls.h"
#include "framework/lookup_logic.h"

namespace kv::framework {

class stdforms;

class lookupbox : public QLineEdit, public BoundControl {
  Q_OBJECT
 public:
  lookupbox(QWidget* parent, FieldClass cls, const QString& name);

  FieldClass fieldClass() const { return class_; }
  LookupProps& props() { return props_; }
  const LookupProps& props() const { return props_; }

  void refreshControl() override;
  // The box's value as stored bytes (the field's value when bound).
  std::string value() const;
  // Sets the value as a pick or the form does: the bound field takes it.
  void setValue(const std::string& stored);

  // Opens the lookup window (F2 and the double-click run this).
  void openLookup(bool byF2);
  // Its lookup window is open (the focus it took is no leave of the box).
  bool lookupOpen() const { return opening_; }
  // Runs the code check now; true when the value is accepted (a refusal
  // has been shown and the focus kept).
  bool checkOnLeave();
  // The latest check accepted the value (true before any check).
  bool lastCheckAccepted() const { return lastAccepted_; }
  // The check run by a grid's editor delegate as it commits the cell (its
  // event filter sees the focus leave before the box does); the leave that
  // follows does not check again.
  bool checkBeforeCommit();

  // The lookup window; the default opens `pshowform` in the window's
  // workspace (openLookupWindow).  Tests and forms may replace it.
  std::function<std::string(const std::string& form, const std::string& value, int row, int col)> opener;
  // A form's own steps after the class check accepted (fill a name, check a
  // data group): false keeps the focus in the box.
  std::function<bool()> afterCheck;
  // The focus may go to it without a check.
  static bool exemptFromCheck(const QWidget* target);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  bool focusAllowed() const;
  void applyUpperCase();
  FieldClass class_;
  LookupProps props_;
  bool checking_ = false;
  bool opening_ = false;
  bool lastAccepted_ = true;
  bool checkedForCommit_ = false;
  Big5WidthValidator* width_ = nullptr;
};

// The bare lookup box (the goods code of the item grids, the range boxes).
class bgetkey : public lookupbox {
  Q_OBJECT
 public:
  explicit bgetkey(QWidget* parent, const QString& name = {});
};

// The labelled lookup field: `Label1` ("欄位說明") and `Text1`.
class fgetkey : public QWidget, public BoundControl {
  Q_OBJECT
 public:
  explicit fgetkey(QWidget* parent, const QString& name = {});
  lookupbox* text() const { return text_; }
  slabel* label() const { return label_; }
  LookupProps& props() { return text_->props(); }
  void setCaption(const QString& s) { label_->setText(s); }
  void bind(std::string alias, std::string field) { text_->bind(std::move(alias), std::move(field)); }
  void refreshControl() override { text_->refreshControl(); }

 private:
  lookupbox* text_;
  slabel* label_;
};

}  // namespace kv::framework
