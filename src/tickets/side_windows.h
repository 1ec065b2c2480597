// The ticket form's side windows: the appointment date dialog `getcrmdate`,
// the four history viewers (`lookqzcrmh`, `lookoutp`, `looksalc`,
// `lookcashin`) with the memo windows `lookaskmemo` and `lookansmemo`, and
// what the form's buttons "預約客服", "客服歷史記錄", "銷貨記錄", "訂購記錄" and
// "帳款記錄" do with them.  The rules are in appointment.h and
// customer_history.h.
#pragma once

#include <QString>
#include <string>

#include "engine/date.h"
#include "tickets/appointment.h"
#include "tickets/customer_history.h"
#include "tickets/ticket_query_windows.h"

class QPlainTextEdit;
class QTableWidget;

namespace kv::framework {
class fgetkey;
class scmdbtn;
class stdforms;
class stextbox;
}  // namespace kv::framework

namespace kv::tickets {

// `getcrmdate` ("預約客服輸入視窗"): a modal form set "stdforms" in the
// caller's workspace, in state 3, with the date box "預約日期" (`Stextbox1`)
// starting at `startDate`.  In the manual numbering mode it also has the
// number box "服務單號" (`Fgetkey1`, a key box checked against the stored
// tickets when left; the window is then in the adding state so that the key
// box takes input).  OK (a picture button) keeps the date, and in the manual
// mode refuses a blank or stored number; quit (a picture button) leaves an
// empty date.
class getcrmdate : public TicketPickWindow {
  Q_OBJECT
 public:
  getcrmdate(shell::RuntimeContext& ctx, kv::Workspace& ws, const kv::Date& startDate, bool askNumber,
             QWidget* parent = nullptr);

  framework::stextbox* dateBox() const { return date_; }
  framework::fgetkey* numberBox() const { return number_; }
  void pressOk();
  void pressQuit();
  // The chosen date (empty after quit) and the typed number (stored bytes).
  const kv::Date& result() const { return result_; }
  const std::string& number() const { return typed_; }

 protected:
  void createControls() override;

 private:
  kv::Date startDate_, result_;
  bool askNumber_;
  std::string typed_;
  framework::stextbox* date_ = nullptr;
  framework::fgetkey* number_ = nullptr;
};

// A history viewer: a modal form set "stdforms" over the gathered rows,
// centred, read-only, the current row highlighted; a double-click on a cell
// of the first two columns, Enter in the first, or its close button (a
// picture) closes it.  The history viewer opens the memo window of a row's
// problem or solution on a double-click in that column.
class HistoryViewer : public TicketPickWindow {
  Q_OBJECT
 public:
  HistoryViewer(shell::RuntimeContext& ctx, kv::Workspace& ws, const char* name, HistoryView view,
                QWidget* parent = nullptr);

  QTableWidget* grid() const { return grid_; }
  framework::scmdbtn* closeButton() const { return close_; }
  // The memo window of `row` in `column` (the problem or solution column).
  void openMemo(int row, int column);

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  HistoryView view_;
  QTableWidget* grid_ = nullptr;
  framework::scmdbtn* close_ = nullptr;
};

// `lookaskmemo` ("問題說明") or `lookansmemo` ("解決方法"): one multi-line box
// in the browsing state (no input), with a vertical scroll bar and a close
// button.
class MemoWindow : public TicketPickWindow {
  Q_OBJECT
 public:
  MemoWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, bool problem, QString text, QWidget* parent = nullptr);
  QPlainTextEdit* box() const { return box_; }

 protected:
  void createControls() override;

 private:
  QString text_;
  QPlainTextEdit* box_ = nullptr;
};

// The viewer's form name of a kind ("lookqzcrmh" ...).
const char* historyViewerName(HistoryKind kind);

// A history button of the ticket form `form` (any state): the customer from
// the ticket's customer box (its header `qzcrm_v`), the rows gathered, the
// empty message or the viewer; afterwards the first goods line and the
// ticket view are current again.
void showCustomerHistory(framework::stdforms& form, HistoryKind kind);

// "預約客服" of the ticket form `form` (browse state with a ticket shown;
// otherwise nothing happens): with rights in force it needs the form's add right ("S 使用權限不足,
// 不可使用此功能"); the date dialog, then the booking.  Returns the booking's
// result (kRefused when the dialog was quit or the state or right let
// nothing happen).
BookingResult bookFromTicketForm(framework::stdforms& form, const BookingOptions& options,
                                 const kv::Date& systemDate);

}  // namespace kv::tickets
