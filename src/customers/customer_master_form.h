// The customer master form `qzctm` ("客戶基本資料建立", menu position (2, 1))
// and its customer browse `lookqzctmbrs` ("客戶基本資料瀏覽").  The form
// shows one customer of `qzctm` at a time, edited directly under optimistic
// row buffering in a private workspace, on the framework's command bar,
// navigator and help bar: the top area and six pages ("基本資料",
// "通訊資料", "照片(一)" to "照片(四)").  The rules without widgets are in
// customer_master.h.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "customers/customer_master.h"
#include "customers/customer_windows.h"
#include "framework/ordered_grid.h"
#include "framework/ordered_rows.h"
#include "framework/stdforms.h"

class QDialog;
class QLineEdit;
class QTableWidget;

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::framework {
class cmdmenu;
class combo;
class fpointer;
class getkey;
class stextbox;
}  // namespace kv::framework

namespace kv::customers {

// The address composer over the address tree `addr` of YQ, opened in `ws`
// (the table is opened there for the composer when the workspace lacks it,
// and closed again).  The "..." buttons of the customer windows use it when
// their opener hands no composer of its own.
std::string runAddressComposer(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent);

// ---- lookqzctmbrs --------------------------------------------------------------
// Opened on the customer cursor, whose table it reads a window of rows at a
// time through the tag of its order (an order with no tag is ordered, when
// chosen, from the keys and record numbers of the customers shown), or on
// rows the caller gathered (customerBrowseRows);
// a pick leaves the customer's number in ctx.cCtmno, which the caller has
// blanked.
class lookqzctmbrs : public framework::stdforms {
  Q_OBJECT
 public:
  lookqzctmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::vector<CustomerBrowseRow> rows,
               QWidget* parent = nullptr);
  lookqzctmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QWidget* parent = nullptr);
  QTableWidget* grid() const { return grid_; }
  framework::combo* sortList() const { return sort_; }
  QLineEdit* quickBox() const;
  // The sort list's change to `entry` (UTF-8), as "排序欄位" does it.
  void sortBy(const QString& entry);
  // Leaving the quick-find box.
  void quickFindLeft();
  // The pick of the current row (no row: a blank number) and the close.
  void pickCurrent();
  // Whether a column carries the sort colours.
  bool columnHighlighted(int col) const;

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fillRow(int gridRow, uint32_t row);
  void setOrderOf(const std::string& entry);
  kv::Result<std::vector<uint32_t>> fetch(framework::Fetch where, uint32_t anchor, size_t n);
  const framework::HeldRows& heldRows() const;
  kv::Cursor* customers_ = nullptr;  // null: the rows were given
  std::unique_ptr<framework::OrderedRows> indexed_;  // rows named by record number
  // Over the cursor, an order with no tag: the keys and record numbers of
  // the customers shown, sorted.
  framework::KeyedRows keyed_;
  bool keyedOrder_ = false;
  // The rows given, and their order (rows named by place + 1).
  std::vector<CustomerBrowseRow> rows_;
  std::vector<size_t> order_;
  framework::HeldRows held_;
  framework::OrderedGrid* window_ = nullptr;
  std::string entry_;  // the sort key in force (an entry of the list)
  int highlighted_ = -1;
  QTableWidget* grid_ = nullptr;
  framework::combo* sort_ = nullptr;
  framework::stextbox* quick_ = nullptr;
};

// ---- qzctm ---------------------------------------------------------------------
class qzctmform : public framework::stdforms {
  Q_OBJECT
 public:
  // `env` holds the run's databases; null: the form opens them itself.
  qzctmform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~qzctmform() override;

  framework::cmdmenu* bar() const;
  framework::fpointer* navigator() const;
  kv::Cursor* customers() const;

  void newCustomer();   // "新增": the bar's new, then the numbering and starting values
  void saveCustomer();  // "存檔": the number taken, then the bar's save
  void search();        // "查詢": the customer query window
  void browse();        // the navigator's browse button
  // A "..." button: `field` is addressc2 (戶籍地址) or addressc (通訊地址).
  void composeAddress(const char* field);
  // A calendar button over the date field `field`.
  void pickDate(const char* field);
  // Leaving 建檔日期 while adding in the date or month mode.
  void creationDateLeft();
  // Leaving a box with a duplicate warning.
  void checkDuplicate(const char* field);

  // Test seams.  Unset: the real windows.
  std::function<std::string()> customerQuery, customerBrowse;  // the chosen number
  AddressPicker addressPicker;
  std::function<void(QDialog*)> runCalendar;
  // "列印": the customer print; unset, the button tells it is missing.
  std::function<void()> openPrint;

 protected:
  void createControls() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void showPreview();
  QWidget* buildTop();
  QWidget* buildBasicPage();
  QWidget* buildContactPage();
  QWidget* buildPhotoPage(int page);
  // A date box over `field` with its calendar button, as one cell.
  std::pair<QWidget*, framework::getkey*> dateWithCalendar(QWidget* parent, const QString& caption, const char* field);

  kv::Environment* env_;
  CustomerNumbering numbering_;
  QLineEdit* dateBox_ = nullptr;
  QLineEdit* addressBox_ = nullptr;   // 通訊地址
  QLineEdit* address2Box_ = nullptr;  // 戶籍地址
  int made_ = 0;                      // boxes made, for their names
};

// Adds the customer master under its form name "qzctm"; its print button
// opens the registry's "pqzctm" with no arguments.  What `env` points to
// must outlive the registry's use.
void registerCustomerForms(shell::FormRegistry& forms, kv::Environment* env);

}  // namespace kv::customers
