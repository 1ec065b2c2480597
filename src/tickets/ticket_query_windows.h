// The ticket query window `qzcrmsfmt` and its pick list `lookqzcrm`: thin
// dialogs on the form base over the rules of ticket_query.h.  Both work in
// the ticket form's workspace (cursors qzcrm, qzctm, and sales when open)
// and leave their answer in ctx.cTradeno.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ordered_grid.h"
#include "framework/ordered_rows.h"
#include "framework/stdforms.h"
#include "tickets/ticket_query.h"

class QLineEdit;
class QTableWidget;

namespace kv::framework {
class fgetkey;
class lookupbox;
class stextbox;
class combo;
class scmdbtn;
class slabel;
}  // namespace kv::framework

namespace kv::tickets {

// The base of the three windows: a modal form set "stdforms" named `name`
// over the caller's workspace, in the data-entry state `state`.  Quit,
// Escape and the close box close it (the form base's own reject waits for a
// close button these windows do not have); only its buttons set a result.
class TicketPickWindow : public framework::stdforms {
 public:
  TicketPickWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const QString& name, const QString& caption,
                   int state, QWidget* parent);

 protected:
  void reject() override { QDialog::reject(); }
  void closeEvent(QCloseEvent* e) override { QDialog::closeEvent(e); }
};

// ---- lookqzcrm ------------------------------------------------------------------
// Opened on the query's result table, the workspace's current cursor; the
// grid holds a window of its rows around the current one (OrderedGrid).
class lookqzcrm : public TicketPickWindow {
  Q_OBJECT
 public:
  lookqzcrm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& result, QWidget* parent = nullptr);
  // The picked number, "NOSHOW" after quit, empty when closed by its box.
  const std::string& result() const { return result_; }
  QTableWidget* grid() const { return grid_; }
  void pickRow(int row);
  void quit();

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fillRow(int gridRow, uint32_t row);
  kv::Cursor& result_cursor_;
  QTableWidget* grid_ = nullptr;
  framework::OrderedGrid* window_ = nullptr;  // over the result's rows, in its order
  std::string result_;
};

// ---- qzcrmsfmt ------------------------------------------------------------------
// The caller empties ctx.cTradeno, runs the window and reads ctx.cTradeno.
class qzcrmsfmt : public TicketPickWindow {
  Q_OBJECT
 public:
  qzcrmsfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);
  // Runs the pick list over the result table (default: a modal lookqzcrm).
  std::function<std::string(kv::Cursor& result)> pickList;
  // Runs the customer query outpcsfmt and returns its cCtmno (default: the
  // customer subsystem's window over qzctm).
  std::function<std::string()> customerQuery;

  framework::lookupbox* numberBox() const;
  framework::lookupbox* customerBox() const;
  framework::stextbox* fromBox() const { return from_; }
  framework::stextbox* toBox() const { return to_; }
  framework::combo* handlerList() const { return handler_; }
  QString customerName() const;
  QString handlerName() const;

  // Leaving and validating the number box; the customer and handler echoes.
  void numberEntered();
  void numberLeft();
  void customerChanged();
  void handlerChanged();
  void pickCustomer();
  TicketCriteria criteria() const;
  void runOk();
  void runQuit();

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void enableCriteria(bool on);
  shell::DateOrder order() const;
  framework::fgetkey* number_ = nullptr;
  framework::fgetkey* customer_ = nullptr;
  framework::stextbox* from_ = nullptr;
  framework::stextbox* to_ = nullptr;
  framework::combo* handler_ = nullptr;
  framework::slabel* ctmname_ = nullptr;
  framework::slabel* salesname_ = nullptr;
  framework::scmdbtn* dots_ = nullptr;
  std::vector<std::string> handlerCodes_;
};

// ---- lookqzcrmbrs ---------------------------------------------------------------
// The ticket browse over every ticket the user may see (browseTickets).  The
// caller sets ctx.cTradeno to ten blanks; a pick leaves the row's number.
class lookqzcrmbrs : public TicketPickWindow {
  Q_OBJECT
 public:
  lookqzcrmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);
  QTableWidget* grid() const { return grid_; }
  framework::combo* sortList() const { return sort_; }
  QLineEdit* quickBox() const;
  // Chooses a sort entry (UTF-8) as "排序欄位" does; a text that is no entry
  // keeps the order and makes the first row current.
  void sortBy(const QString& entry);
  // Leaving "速查".
  void quickFindLeft();
  // The number of the row shown at `row`.
  std::string numberAt(int row) const;
  void pickCurrent();

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // The rows of the order: through the index of the sort entry when it has
  // one, else from the keys of the rows the whole-table cursor gives
  // (readAll), sorted.
  kv::Result<std::vector<uint32_t>> fetch(framework::Fetch where, uint32_t anchor, size_t n);
  bool readAll();
  BrowseRowData keyFieldsOf(uint32_t row, const std::string& entry, std::map<std::string, std::string>& names);
  void setOrderOf(const QString& entry);
  void setRowItems(int gridRow, uint32_t row);
  void paintColumns(int highlighted);
  kv::Result<bool> shows(uint32_t row);
  kv::Table* tickets() const;

  std::unique_ptr<framework::OrderedRows> indexed_;
  // The whole-table cursor's rows, in its order (record numbers).
  std::vector<uint32_t> rowNumbers_;
  framework::KeyedRows held_;  // the order, when not indexed
  bool readWhole_ = false;
  framework::OrderedGrid* window_ = nullptr;
  int lit_ = -1;
  std::map<std::string, bool> groupPasses_;  // by customer number
  QString entry_;
  QString applied_;  // the text of the latest sortBy
  QTableWidget* grid_ = nullptr;
  framework::combo* sort_ = nullptr;
  framework::stextbox* quick_ = nullptr;
};

// Runs the browse modally; the ticket form then shows ctx.cTradeno when it
// is not blank.
void openTicketBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);

// Runs qzcrmsfmt modally over the ticket form's workspace.
void openTicketQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent = nullptr);

}  // namespace kv::tickets
