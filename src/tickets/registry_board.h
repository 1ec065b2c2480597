// The call-registration board `registry` ("客服掛號處理系統") without its
// window: the open tickets of one service date gathered from the day-board
// view qzcrm_tv with their handler and customer names, the four actions
// (a new call, opening a ticket to handle and close it, printing one, leaving)
// with their log pairs, the refresh timer switched off while a modal window
// of the board is open, and the checks of rights and data groups.
//
// RegistryBoard works in the board's private workspace (openBoardCursors
// opens what it needs there) and on the window's FormState; the ticket
// dialog, the print and the timer are reached through the Hooks the window
// gives.  Messages go through ctx.msgbox.  Nothing here is owned; all must
// outlive the board.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/date.h"
#include "engine/status.h"
#include "framework/form_state.h"
#include "shell/activity_log.h"
#include "shell/runtime_context.h"

namespace kv {
class Workspace;
}

namespace kv::tickets {

// Caption of the board, the `sysname` of its log rows (UTF-8).
inline constexpr const char* kBoardCaption = "客服掛號處理系統";
inline constexpr const char* kBoardView = "qzcrm_tv";
// The board's own cursors on the customers and the staff (aliases of their
// own, so that the ticket dialog opening qzctm and sales in the same
// workspace keeps its cursors apart from the board's).
inline constexpr const char* kBoardCustomers = "registry_ctm";
inline constexpr const char* kBoardStaff = "registry_sales";

// Opens in `ws` the view qzcrm_tv without rows, qzctm (order qzctmn) and
// sales (salesn) of YQ under the board's aliases.
kv::Status openBoardCursors(kv::Workspace& ws);

// One line of the board (stored bytes; the memo texts cut to 100 bytes).
struct BoardRow {
  bool closed = false;   // 結案: closemk 1
  std::string wkname;    // 處理狀況
  bool callOut = false;  // CALL OUT: pmark 1
  std::string tradeno, salesname, ctmno, ctmname, tel1;
  std::string pdumemo, askmemo, ansmemo;
};

class RegistryBoard {
 public:
  struct Hooks {
    // Switches the refresh timer on or off.
    std::function<void(bool on)> timer;
    // The ticket dialog qzcrm2, modal: "NEW", or "EDI" and the ticket
    // number; `mayConvert` says whether its conversion is allowed.
    std::function<void(const std::string& openMode, const std::string& ticketNumber, bool mayConvert)> dialog;
    // The one-ticket print pqzcrm, modal, over `ticketNumber`.
    std::function<void(const std::string& ticketNumber)> print;
  };

  RegistryBoard(shell::RuntimeContext& ctx, kv::Workspace& ws, framework::FormState& state, Hooks hooks,
                shell::ActivityLogParams log = {});

  // The date box's value (the next refresh lists this date).
  void setDateBox(const kv::Date& d) { dateBox_ = d; }
  const kv::Date& dateBox() const { return dateBox_; }
  // The date listed (`pkeyvalue`), set by each refresh.
  const kv::Date& shownDate() const { return shown_; }

  // "更新資料" (also the timer's tick): the date box's date listed anew.
  kv::Status refresh();
  const std::vector<BoardRow>& rows() const { return rows_; }

  // The rights of the board's menu position, while rights are in force:
  // new call (add, 2), opening a ticket (edit, 4), print (6); the dialog's
  // conversion takes the add right.
  bool mayAdd() const;
  bool mayEdit() const;
  bool mayPrint() const;

  // "新    增": "ADD", the dialog with "NEW", "ADD_OK", refresh.
  void newCall();
  // A click in the "結案" column of line `row` (0-based): "EDIT", the
  // data-group check, the dialog with "EDI", "END", refresh.
  void openTicket(int row);
  // "列印客服記錄單" over line `row` (past the end: the first line; an empty
  // list: a blank number): "PR", the data-group check, the print, "PROK".
  void printTicket(int row);
  // "結束": "EXIT".
  void leave();

 private:
  void log(std::string_view word, std::string_view control, std::string_view code);
  // True when the customer `ctmno` passes the data-group test.
  bool groupAllows(const std::string& ctmno);
  // The same with the customers read anew (the check of an open or print).
  bool groupAllowsNow(const std::string& ctmno);
  void timer(bool on);

  shell::RuntimeContext& ctx_;
  kv::Workspace& ws_;
  framework::FormState& state_;
  Hooks hooks_;
  shell::ActivityLogParams log_;
  kv::Date dateBox_, shown_;
  std::vector<BoardRow> rows_;
};

}  // namespace kv::tickets
