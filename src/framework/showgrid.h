// showgrid: the grid container of the lookup windows, and LookupWindow, the
// lookup window itself (a stdforms named "stdforms" holding one showgrid).
//
// showgrid shows a LookupList: `Grid1` (the rows, read in batches as the
// grid scrolls; fixed header and row heights; the active row light cyan,
// every other row white), `Command1` (OK) and `Command2` (quit), picture
// buttons drawn here.  Picks: a double-click or Enter in a column-1 cell
// picks the row; a double-click in column 2 moves to column 1, picks and
// closes in any case; OK picks the current row (on an empty list it quits);
// quit returns "NOSHOW"; a double-click in any other column does nothing.
// Tab leaves the list for OK and quit (Enter or Space presses the one that
// has the focus); Escape quits.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>

#include "framework/lookup_windows.h"
#include "framework/stdforms.h"

namespace kv::framework {

// The rows of a LookupList as a table model (UTF-8 at the boundary).
class LookupModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  LookupModel(LookupList& list, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  LookupList& list_;
};

class showgrid : public QWidget {
  Q_OBJECT
 public:
  showgrid(QWidget* parent, LookupList& list, const QString& name = QStringLiteral("Showgrid1"));

  QTableView* grid() const { return grid_; }
  QToolButton* okButton() const { return ok_; }
  QToolButton* quitButton() const { return quit_; }
  LookupList& list() { return list_; }

  // Called when a pick or quit ends the window.
  std::function<void()> onRelease;

  // The picks (also what the events run).
  void pickCell(int row, int col, bool doubleClick);
  void pressOk();
  void pressQuit();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void finish();
  LookupList& list_;
  LookupModel* model_;
  QTableView* grid_;
  QToolButton* ok_;
  QToolButton* quit_;
};

// The lookup window of a member of the family, over the caller's workspace.
class LookupWindow : public stdforms {
  Q_OBJECT
 public:
  // `row`, `col`: top and left in character rows and columns of the form's
  // font (ignored by the centred members).
  LookupWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupWindowSpec& spec, QWidget* parent = nullptr);
  ~LookupWindow() override;

  // The creation steps; a failure (the view cannot be opened) is returned.
  kv::Status start(const std::string& startKey, int row, int col);
  showgrid* grid() const { return grid_; }
  LookupList& list() { return list_; }
  // `pkeyvalue` once released.
  const std::string& result() const { return list_.pkeyvalue(); }

 protected:
  // Escape quits the list, as its quit button does.
  void reject() override;

 private:
  void place(int row, int col);
  LookupList list_;
  showgrid* grid_ = nullptr;
};

// Opens the lookup window `name` modally in `ws` with (start key, top, left)
// and returns its result: the picked key, or "NOSHOW".  An unknown name or a
// view that cannot be opened is told with a stop box and gives "NOSHOW".
std::string openLookupWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& name,
                             const std::string& startKey, int row, int col, QWidget* parent = nullptr);

// Makes `seekphra` the phrase window of the form's phrase fields (the
// form base's phrasePicker), opened in the form's workspace.
void usePhraseWindow(stdforms& form);

// The pictures of the OK and quit buttons (a tick and a door, drawn).
QIcon lookupOkIcon();
QIcon lookupQuitIcon();

}  // namespace kv::framework
