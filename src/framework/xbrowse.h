// xbrowse: the editable detail grid over one buffered cursor, with the row
// buttons `Scmdbtn1` "插入一行", `Scmdbtn2` "刪除一行" and `Scmdbtn3` "覆製一行"
// (the row operations of grid_logic.h).
//
// The grid `Grid1` takes input while the window is adding or editing, from
// when it took the focus in that state or, holding the focus, saw the state
// change to it (修改 pressed by its access key): then an empty cursor gets one
// blank row, moving down past the last row appends a blank row, and column n
// is read-only where character n of `pbrowmark` is "0".  In any other state
// every column is read-only and no row is appended.  Tab walks the editable
// cells and leaves the grid after a blank last line (the row buttons and the
// window's other controls come next).  Every change is written into the
// cursor's buffer; the command bar commits or reverts it, after its save has
// put an open cell editor into its cell (focusedEntryAccepts).
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "engine/value.h"
#include "framework/controls.h"
#include "framework/lookup_logic.h"
#include "shell/format_helpers.h"

namespace kv {
class Cursor;
}  // namespace kv

namespace kv::framework {

class stdforms;
class GridView;

struct GridColumn {
  QString header;
  std::string field;  // the cursor's field
  // A shown-only column: its value computed from the cursor standing on the
  // row (field is then unused); such a cell never takes input.
  std::function<kv::Value(kv::Cursor&)> compute = {};
  // A number mask ("9999999.999", framework/number_mask.h): the cell shows
  // the mask's decimals and its editor takes only what the mask lets be typed.
  std::string mask = {};
};

// The cursor's rows as a table model; rows are read at reload().
class CursorModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  CursorModel(QObject* parent) : QAbstractTableModel(parent) {}
  void setSource(kv::Cursor* c, std::vector<GridColumn> columns);
  kv::Cursor* cursor() const { return cursor_; }
  void reload();
  void setEditable(bool on, std::string mask);
  bool editable() const { return editable_; }
  // The order in which date cells are shown and read (settings position 31).
  void setDateOrder(shell::DateOrder order) { dateOrder_ = order; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The stored value of a cell.
  kv::Value value(int row, int col) const;

 private:
  kv::Cursor* cursor_ = nullptr;
  std::vector<GridColumn> columns_;
  std::vector<std::vector<kv::Value>> rows_;
  bool editable_ = false;
  std::string mask_;
  shell::DateOrder dateOrder_{};
};

class xbrowse : public QWidget {
  Q_OBJECT
 public:
  explicit xbrowse(QWidget* parent, const QString& name = QStringLiteral("Xbrowse1"));
  ~xbrowse() override;

  // The cursor and its columns (the grid's record source and bindings).
  void setSource(const std::string& alias, std::vector<GridColumn> columns);

  std::string pbrowselect = "opitem_v";
  std::string pbrowmark = "1111111";
  int pactiverow = 1, pactivecol = 1;
  // False for a grid whose rows the form makes (the users' rights): entering
  // it or moving past its last line adds no blank line.
  bool addsLines = true;

  QTableView* grid() const { return grid_; }
  CursorModel* model() const { return model_; }
  scmdbtn* button(int n) const { return n == 1 ? insert_ : n == 2 ? delete_ : copy_; }
  kv::Cursor* cursor() const;

  // The row buttons' actions (a click runs them while adding or editing).
  void insertRow();
  void deleteRow();
  void copyRow();
  // Shows the cursor anew (the form's refresh): the current cell, and an
  // editor open in it, stay where they are.
  void refreshGrid();
  // Column `col` (1-based) edits its code in a bgetkey with these lookup
  // properties (the goods code of the item grids).
  void setCodeEditor(int col, LookupProps props);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  friend class GridView;
  // While the grid takes input: a blank line after the last one (false when
  // the cursor refuses it).
  bool appendLine();
  // The cell Tab (forward) or Backtab goes to from `from`: the next editable
  // cell along the line, then on the next line; past the last cell of the
  // last line a new line when that line holds something.  Invalid (Tab
  // leaves the grid) past the last cell of a blank last line, before the
  // first cell, and while the grid takes no input.
  QModelIndex nextCell(const QModelIndex& from, bool forward);
  // Every editable cell of line `row` is blank (its line number aside).
  bool lineBlank(int row) const;
  // The focus stands in the grid's table or its cell editor.
  bool holdsFocus() const;
  bool rowButtonsAllowed() const;
  void enterGrid();
  void activateCell();
  void afterRowOperation(const kv::Status& st);
  stdforms* form() const;

  CursorModel* model_;
  QTableView* grid_;
  scmdbtn *insert_, *delete_, *copy_;
  std::vector<GridColumn> columns_;
  bool entering_ = false;  // enterGrid is refreshing the grid
  QPointer<QWidget> lastFocused_;  // the widget that held the focus before the latest change
  QMetaObject::Connection focusWatch_;
};

// The editor of a code column: a bgetkey with the column's lookup properties;
// a value its check refuses is not put into the cell.
class CodeColumnDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  CodeColumnDelegate(QObject* parent, LookupProps props) : QStyledItemDelegate(parent), props_(std::move(props)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  // The focus that the editor's lookup window takes neither commits nor
  // closes the editor: the pick comes back into it.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  LookupProps props_;
};

// The editor of a character or date column: a stextbox that takes the
// field's width in Big5 bytes and only characters Big5 holds; in a date
// column a date box, whose refused text keeps the editor open and out of the
// cell.
class EntryColumnDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  EntryColumnDelegate(QObject* parent, int bytes, bool date)
      : QStyledItemDelegate(parent), bytes_(bytes), date_(date) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  // A refused date neither commits nor closes the editor.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  int bytes_;
  bool date_;
};

// The editor of a masked number column: a line edit limited by the mask.
class MaskColumnDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  MaskColumnDelegate(QObject* parent, std::string mask) : QStyledItemDelegate(parent), mask_(std::move(mask)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  std::string mask_;
};

}  // namespace kv::framework
