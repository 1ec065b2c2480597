// The browse windows of this subsystem (`lookgoodbrs`, `lookwkwaybrs`): a
// modal form set "stdforms" in the caller's workspace, in the editing state,
// showing the caller's table (the workspace's current cursor, named in
// `cTfilebrs`) in a read-only grid with "排序欄位", the quick-find box and
// the OK and quit picture buttons.  The grid holds a window of the rows
// around the current one, read through BrowseRows (the tag of the order, or
// an order of keys and record numbers), and reads on as the user moves;
// Ctrl+Home and Ctrl+End reach the ends of the order.  At opening the rows
// stand in the first sort entry's order with its column marked (header and
// cells) and the focus in the first row of that column.  A pick (OK, Enter
// in the first column, a double-click in the first or second column) leaves
// the row's key in the caller's variable and closes; quit closes and leaves
// it as it was.
#pragma once

#include <QString>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/browse_list.h"
#include "catalog/browse_rows.h"
#include "catalog/stored_rows.h"
#include "framework/ordered_grid.h"
#include "framework/showgrid.h"
#include "framework/stdforms.h"

class QGridLayout;
class QLineEdit;

namespace kv::framework {
class combo;
class stextbox;
}  // namespace kv::framework

namespace kv::catalog {

// The grid `Grid1`: a row outside the rows shown leaves no cell current.
class BrowseGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit BrowseGrid(QWidget* parent) : QTableWidget(parent) {}
};

class BrowseWindow : public framework::stdforms {
  Q_OBJECT
 public:
  // `name` and `caption`: the window's object name and title; `quickCaption`
  // the quick-find box's caption.  `picked` is the caller's variable;
  // `names` the name columns the browsed table does not carry itself.
  BrowseWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const QString& name, const QString& caption,
               const QString& quickCaption, const BrowseSpec& spec, std::string cTfilebrs, std::string& picked,
               std::vector<NameColumn> names = {}, QWidget* parent = nullptr);

  BrowseGrid* grid() const { return grid_; }
  int currentRow() const { return grid_->currentRow(); }
  int currentColumn() const { return grid_->currentColumn(); }
  void setCurrentCell(int row, int col) { grid_->setCurrentCell(row, col); }
  framework::combo* sortList() const { return sort_; }
  QLineEdit* quickBox() const;
  // The rows of the browsed table (null before the window is created or
  // when no table was selected).
  BrowseRows* rows() const { return rows_.get(); }
  // The pick key of the row shown at grid row `row`; blanks for no row.
  std::string keyAt(int row) const;
  // The list's name, kept in `pfuture1` from the opening on.
  const std::string& cTfilebrs() const { return cTfilebrs_; }
  // A cell as shown, and whether it carries the sort column's mark.
  QString shownCell(int row, int col) const;
  bool cellMarked(int row, int col) const;

  // Chooses a sort entry (UTF-8) as "排序欄位" does.
  void sortBy(const QString& entry);
  // Leaving the quick-find box.
  void quickFindLeft();
  // The pick of the current row; no current row gives the list's blank key.
  void pickCurrent();
  void quit();

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fillRow(int gridRow, uint32_t row);
  void failed(const kv::Status& st);
  QString quickCaption_;
  std::string cTfilebrs_;
  std::string& picked_;
  const BrowseSpec& spec_;
  std::vector<NameColumn> names_;
  std::unique_ptr<BrowseRows> rows_;
  framework::OrderedGrid* window_ = nullptr;
  BrowseGrid* grid_ = nullptr;
  framework::combo* sort_ = nullptr;
  framework::stextbox* quick_ = nullptr;
};

// The pick list of a query window (`lookgood`, `lookwkway`) over its result
// table, the workspace's current cursor, in the lookup windows' grid,
// centred: a double-click or Enter in the first column, a double-click in
// the second or OK picks; the quit button quits.
class ResultPickList : public framework::LookupWindow {
 public:
  // `spec` as resultListSpec makes it; `quitValue` is what a quit hands back.
  ResultPickList(shell::RuntimeContext& ctx, kv::Workspace& ws, const framework::LookupWindowSpec& spec,
                 std::string quitValue, QWidget* parent);
  // Reads the current cursor; a failure is returned.
  kv::Status start();
  // The picked row's key, or the quit value when it was quit.
  std::string pickedKey() const;

 private:
  std::string quitValue_;
};
// A pick list's window: named `name`, captioned, with these columns.
framework::LookupWindowSpec resultListSpec(const char* name, const char* caption,
                                           std::vector<framework::LookupColumn> columns);

// The set-up of the query, pick and browse windows of a form: named `name`,
// captioned, modal, in the caller's workspace, in the editing state (their
// entry boxes take input), without a navigator.
void asQueryWindow(framework::stdforms& w, const QString& name, const QString& caption, kv::Workspace& ws);

// A query window's layout: its criteria `criteria` above the OK and quit
// picture buttons at the right; Enter presses neither (noDefaultButtons).
void layOutQueryWindow(framework::stdforms& w, QGridLayout* criteria, const std::function<void()>& onOk,
                       const std::function<void()>& onQuit);

// Runs `browse` over the form's cursor `alias` selected, its table's path as
// `cTfilebrs`, then selects the cursor that was selected before and gives
// the memory the browse freed back to the system; the browse reads the
// stored rows of that table itself.
kv::Result<std::string> withBrowsedCursor(kv::Workspace& ws, const char* alias,
                                          const std::function<std::string(const std::string& cTfilebrs)>& browse);

// Positions the form's cursor `alias` on `key` (positionOnKey of
// stored_rows.h) after one of its windows closed, selects it again (the
// windows may have left their own tables selected) and refreshes the form.
void positionFormOn(framework::stdforms& form, const char* alias, std::string_view key, int width);

// Enter in a box or in the grid is no press of OK: the window's buttons are
// no default buttons of the dialog.
void noDefaultButtons(QWidget* w);

}  // namespace kv::catalog
