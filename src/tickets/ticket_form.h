// The ticket form `qzcrm` ("客服記錄管理系統"): one service ticket at a time
// with its goods lines, in a private workspace over qzcrm_v and qzcitem_v.
// The form only wires widgets to the TicketController, which holds the rules.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/cmdmenu_logic.h"
#include "framework/stdforms.h"
#include "tickets/ticket_controller.h"

class QModelIndex;
class QPoint;

namespace kv {
class Environment;
}

namespace kv::framework {
class cmdmenu;
class fgetkey;
class fpointer;
class snumbox;
class xbrowse;
}  // namespace kv::framework

namespace kv::tickets {

struct TicketControl;

// `qzcitemrem` ("銷貨明細備註欄位輸入視窗"): the one box "備　　註" over the
// line remark `rem` of the current `qzcitem_v` row of the caller's
// workspace, a phrase field taking input only in the caller's adding or
// editing state; a picture button closes it.
class qzcitemrem : public framework::stdforms {
 public:
  qzcitemrem(shell::RuntimeContext& ctx, kv::Workspace* ws, int callerState, QWidget* parent = nullptr);

 protected:
  void createControls() override;
};

// `getdiscrate` ("請輸入折數"): one rate box "折數" with the mask "99999.99",
// followed by "％", starting at 100.  OK leaves in `result` "Y" and the rate
// right-aligned in 8 characters with 2 decimals; the quit button leaves a
// single blank.
class getdiscrate : public framework::stdforms {
 public:
  explicit getdiscrate(shell::RuntimeContext& ctx, QWidget* parent = nullptr);
  std::string result = " ";
  framework::snumbox* rateBox() const { return rate_; }
  // The OK button: the rate as typed.
  void confirm();

 protected:
  void createControls() override;

 private:
  framework::snumbox* rate_ = nullptr;
};

class TicketForm : public framework::stdforms {
 public:
  // `env` must have QZ and YQ open; null: the form opens them from
  // <ctx.startFolder>/data in an environment it owns.
  TicketForm(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~TicketForm() override;

  TicketController* controller() const { return controller_.get(); }
  framework::cmdmenu* bar() const { return bar_; }
  // The line remark (a right-click on a goods name): qzcitemrem over the
  // current goods line, opened modally with the form's data-entry state;
  // afterwards that line is current again.
  void openLineRemark();
  // "列印": opens the one-ticket print with the shown ticket's number (the
  // registry's pqzcrm, set by registerTicketForms).
  std::function<void(const std::string& tradeno)> openPrint;

 protected:
  void createControls() override;
  // "轉訂單" pressed: the conversion in browse state.
  virtual void pressConvert();

 private:
  class Host;
  void openLists();
  void buildLists();
  // The service date box: entering it while empty fills the working date;
  // leaving it while adding in the date and month modes previews the number.
  void watchServiceDate(QWidget* box);
  // After "新增": outside the manual mode the number box is disabled for good
  // and the service date takes the focus.
  void afterNewTicket();

  // The builders: one control of the ticket area from its description, the
  // goods lines, the rows of buttons under them, and the connections of
  // the controls to the slots below.
  QWidget* makeControl(const TicketControl& control, const std::string& amountMask);
  void buildGoodsLines(const TicketMasks& masks);
  QWidget* buildSideButtons();
  QWidget* buildHelpRow();
  QWidget* buildBarRow();
  void buildDiscountButton();
  void connectBar();
  void connectTicketArea();
  void connectGoodsLines();

  // What the controls run.
  void refreshShown();
  void tellRefusal(const kv::Status& st);
  void onPrint();
  void onNew();
  void onEdit();
  void onSave();
  void onUndo();
  void onDelete();
  void onAdjust();
  void onSearch();
  void browseTickets();
  void openCalendar();
  bool customerTyped();
  void findCustomer();
  void addCustomer();
  void takeCustomer(const std::string& ctmno);
  void bookAppointment();
  void showTicketHistory();
  void showSalesHistory();
  void showOrderHistory();
  void showPaymentHistory();
  void jumpTo(const QString& target);
  void pickCategory(int level);
  void onBatchDiscount();
  void lineMenuRequested(const QPoint& at);
  void goodsCodeEditorClosed(QWidget* editor);
  void leftGoodsCode(int row);
  void cellChanged(const QModelIndex& at);
  void afterCellEdit(int col);
  void cellEntered(const QModelIndex& at);
  bool phoneFromGoods();

  kv::Environment* env_;
  framework::cmdmenu* bar_ = nullptr;
  framework::fpointer* nav_ = nullptr;
  framework::fgetkey* customer_ = nullptr;
  framework::xbrowse* grid_ = nullptr;
  bool dateRefocus_ = false;  // the date box takes the focus back without filling
  std::unique_ptr<Host> host_;
  std::unique_ptr<TicketController> controller_;
};

}  // namespace kv::tickets
