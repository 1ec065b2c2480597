// The ticket form `qzcrm` ("客服記錄管理系統"): one service ticket at a time
// with its goods lines, in a private workspace over qzcrm_v and qzcitem_v.
// The form only wires widgets to the TicketController, which holds the rules.
#pragma once

#include <memory>

#include "framework/cmdmenu_logic.h"
#include "framework/stdforms.h"
#include "tickets/ticket_controller.h"

namespace kv {
class Environment;
}

namespace kv::framework {
class cmdmenu;
class fpointer;
class xbrowse;
}  // namespace kv::framework

namespace kv::tickets {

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

 protected:
  void createControls() override;

 private:
  class Host;
  void buildLists();

  kv::Environment* env_;
  std::unique_ptr<kv::Environment> ownEnv_;
  framework::cmdmenu* bar_ = nullptr;
  framework::fpointer* nav_ = nullptr;
  framework::xbrowse* grid_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<TicketController> controller_;
};

}  // namespace kv::tickets
