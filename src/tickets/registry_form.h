// The call-registration board `registry` ("客服掛號處理系統"), opened by the
// menu with (1, 1): the date box, the grid of the day's open tickets, the
// buttons "新    增", "更新資料", "列印客服記錄單" and "結束", and the timer
// that presses "更新資料" every minute.  The window only wires its widgets to
// the RegistryBoard, which holds the rules.  It is the desk's main screen: a
// window of its own that can be resized and maximised, its grid taking the
// room; Enter on a line opens that line's ticket, and a refresh keeps the
// selection on its ticket.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "framework/stdforms.h"
#include "tickets/registry_board.h"
#include "tickets/tickets.h"

class QTableWidget;

namespace kv {
class Environment;
}

namespace kv::framework {
class getkey;
}

namespace kv::tickets {

class RegistryForm : public framework::stdforms {
 public:
  // `env` must have QZ and YQ open; null: the board opens them in an
  // environment of its own.
  RegistryForm(shell::RuntimeContext& ctx, kv::Environment* env, TicketPrint print, QWidget* parent = nullptr);
  ~RegistryForm() override;

  RegistryBoard* board() const { return board_.get(); }
  QTableWidget* grid() const { return grid_; }
  QTimer* timer() const { return timer_; }
  // Shows the board's rows in the grid.
  void showRows();
  // "更新資料": the list of the date box's date refilled and shown.
  void pressRefresh();

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  kv::Environment* env_;
  TicketPrint print_;
  framework::getkey* dateBox_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QTimer* timer_ = nullptr;
  std::unique_ptr<RegistryBoard> board_;
};

}  // namespace kv::tickets
