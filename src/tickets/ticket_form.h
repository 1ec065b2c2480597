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

class TicketForm : public framework::stdforms {
 public:
  // `env` must have QZ and YQ open; null: the form opens them from
  // <ctx.startFolder>/data in an environment it owns.
  TicketForm(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent = nullptr);
  ~TicketForm() override;

  TicketController* controller() const { return controller_.get(); }
  framework::cmdmenu* bar() const { return bar_; }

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
