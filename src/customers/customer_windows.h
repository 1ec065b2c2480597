// The customer windows that other subsystems open: the address composer
// `getaddr`, the customer query windows `outpcsfmt` and `qzctmsfmt` with
// their pick list `lookqzctm`, and the quick new-customer dialog `newctm`.
// Each is a thin dialog on the form base over the rules of
// address_composer.h, customer_query.h and new_customer.h; all work in the
// workspace of the window that opens them and stay in the editing state.
//
// Windows of the framework that these open are passed in as functions, so
// the application (or a test) wires them:
//   CityPicker      the address-level picker seekcity1 over a level's nodes
//                   (24-character result or "NOSHOW")
//   AddressPicker   the address composer (the composed text, or empty)
//   NumberPicker    the customer lookup seekqzctm of the number box
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "customers/address_composer.h"
#include "customers/customer_query.h"
#include "customers/new_customer.h"
#include "framework/ordered_grid.h"
#include "framework/stdforms.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace kv::framework {
class stextbox;
class chkbox;
class combo;
class scmdbtn;
}  // namespace kv::framework

namespace kv::customers {

using AddressPicker = std::function<std::string()>;  // stored bytes

// The level picker of getaddr over the framework's seekcity1: each pick
// writes the level's nodes (name, serno, areano in serno order) to a
// temporary table ("F"), makes it the workspace's current cursor at its
// first row, runs `seekcity1` (which lists the current cursor and returns
// its 24-character value or "NOSHOW"), then closes and erases the table and
// selects the caller's cursor again.
AddressComposer::Picker seekcity1OverLevelTable(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                std::function<std::string()> seekcity1);

// The address composer as the callers open it: getaddr over `tree` whose
// level pickers are the framework's seekcity1, in `ws`.
AddressPicker addressComposer(shell::RuntimeContext& ctx, kv::Workspace& ws, const AddressTree& tree,
                              QWidget* parent = nullptr);

// Makes `list` (a coded list of postal codes) show `code`: the entry whose
// stored value is the code, else a new entry of the code alone, so that a
// composer's postal code that the area list lacks still shows.
void showPostalCode(framework::combo* list, const std::string& code);

// ---- getaddr ----------------------------------------------------------------
class getaddr : public framework::stdforms {
  Q_OBJECT
 public:
  getaddr(shell::RuntimeContext& ctx, const AddressTree& tree, AddressComposer::Picker picker,
          QWidget* parent = nullptr);
  // The composed text (stored bytes) when OK was pressed, else empty.
  const std::string& result() const { return result_; }
  AddressComposer& composer() { return composer_; }

 protected:
  void createControls() override;

 private:
  void pickLevel(AddressComposer::Level level);
  void showText();
  AddressComposer composer_;
  framework::stextbox* text_ = nullptr;
  std::string result_;
};

// ---- lookqzctm ----------------------------------------------------------------
// Opened on the result table, which is the workspace's current cursor; the
// grid holds a window of its rows around the current one (OrderedGrid).
class lookqzctm : public framework::stdforms {
  Q_OBJECT
 public:
  lookqzctm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& result, kv::Cursor& customers,
            QWidget* parent = nullptr);
  // The picked customer's number, or empty after quit.
  const std::string& result() const { return result_; }
  QTableWidget* grid() const { return grid_; }
  // A pick of `row` (the OK button, Enter in the number column, a
  // double-click on the number or the name): refused with the data-group
  // message, the list staying open.
  bool pickRow(int row);

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fillRow(int gridRow, uint32_t row);
  kv::Cursor& result_cursor_;
  kv::Cursor& customers_;
  QTableWidget* grid_ = nullptr;
  framework::OrderedGrid* window_ = nullptr;  // over the result's rows, in its order
  std::string result_;
};

// ---- outpcsfmt / qzctmsfmt ---------------------------------------------------
// The caller blanks ctx.cCtmno, opens the window on its customer table and
// reads ctx.cCtmno once the window has closed.
class CustomerQueryWindow : public framework::stdforms {
  Q_OBJECT
 public:
  CustomerQueryWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QueryWindow which,
                      QWidget* parent = nullptr);
  AddressPicker composeAddress;  // the "..." button; unset: the button is disabled
  // Runs the pick list over the result table (default: a modal lookqzctm).
  std::function<std::string(kv::Cursor& result)> pickList;

  // The entry box of criterion i (see criteria()); text boxes only (the
  // number box is the code box of an fgetkey over `qzctm`).
  QLineEdit* box(int i) const { return boxes_[static_cast<size_t>(i)]; }
  framework::combo* list(int i) const { return lists_[static_cast<size_t>(i)]; }
  framework::chkbox* excludeInvalid() const { return exclude_; }
  // The OK button's query.
  void runOk();
  void applyOneAtATime();
  QueryEntries entries() const;

 protected:
  void createControls() override;

 private:
  kv::Cursor& customers_;
  QueryWindow which_;
  std::vector<QLineEdit*> boxes_;
  std::vector<framework::combo*> lists_;
  framework::chkbox* exclude_ = nullptr;
  framework::scmdbtn* addressButton_ = nullptr;
};

// ---- newctm -----------------------------------------------------------------
class newctm : public framework::stdforms {
  Q_OBJECT
 public:
  newctm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, NewCustomerSave how,
         QWidget* parent = nullptr);
  ~newctm() override;
  AddressPicker composeAddress;

  NewCustomerEntry entry();
  // OK: the save; the dialog closes only when the customer was stored.
  void runOk();
  // Leaving a box with a possible duplicate (name, telephone, mobile).
  void checkDuplicate(DuplicateField f);
  framework::stextbox* box(const char* name) const;
  framework::combo* list(const char* name) const;

 protected:
  void createControls() override;

 private:
  void fillList(framework::combo* c, const char* alias, const char* code, const char* name);
  kv::Cursor& customers_;
  NewCustomerSave how_;
  std::map<std::string, framework::stextbox*> boxes_;
  std::map<std::string, framework::combo*> lists_;
  framework::chkbox* cout_ = nullptr;
  QLineEdit* group_ = nullptr;  // the group code box (data groups on)
  bool openedDtg_ = false;      // `dtg` opened here (closed with the dialog)
  QWidget* sexGroup_ = nullptr;
};

// ---- For the forms that open these windows ----------------------------------
// Each blanks ctx.cCtmno (ten blanks for the query windows, empty for the
// dialog), opens the window modally on `customers` and returns ctx.cCtmno
// after it closed.  An empty `composeAddress` gives the "..." button the
// address composer over the tree `addr` of YQ (runAddressComposer).  After
// the dialog, the ticket-item view `qzcitem_v`
// stands on its first row and the header view `qzcrm_v` is selected, when
// they are open.  `how.numbering` is best made by customerNumbering().
std::string openCustomerQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QueryWindow which,
                              AddressPicker composeAddress, QWidget* parent = nullptr);
std::string openNewCustomer(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, NewCustomerSave how,
                            AddressPicker composeAddress, QWidget* parent = nullptr);

}  // namespace kv::customers
