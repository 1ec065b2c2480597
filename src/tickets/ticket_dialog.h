// The ticket dialog `qzcrm2`: the ticket form's screen on one ticket, opened
// modally by the call-registration board in the board's workspace, without
// the command bar, the navigator, the help bar, the jump buttons and the
// appointment button, and with "取消" (`Scmdbtn16`) and "存檔" (`Scmdbtn17`)
// in their place.  It closes as soon as its ticket is cancelled, saved or
// converted; only its buttons close it.  The rules are TicketDialogLogic's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tickets/ticket_dialog_logic.h"
#include "tickets/ticket_form.h"

namespace kv::tickets {

class qzcrm2 : public TicketForm {
  Q_OBJECT

 public:
  // `boardWs` is the opener's workspace (its environment has QZ and YQ
  // open); what the dialog opens there it closes again when it is
  // destroyed.  `lcPc` "NEW" or "EDI" with `lcTradeno`.
  qzcrm2(shell::RuntimeContext& ctx, kv::Workspace& boardWs, std::string lcPc, std::string lcTradeno,
         bool mayConvert, QWidget* parent = nullptr);
  ~qzcrm2() override;

  TicketDialogLogic* logic() const { return logic_.get(); }

 protected:
  void createControls() override;
  // The dialog takes no rights string.
  void initFormSet(const std::vector<std::string>& args) override;
  void pressConvert() override;
  // Escape and the desktop's close box do nothing.
  void reject() override {}
  void closeEvent(QCloseEvent* e) override;

 private:
  void finish(bool lRet);

  std::string lcPc_, lcTradeno_;
  bool mayConvert_;
  std::vector<std::string> before_;  // the workspace's aliases before the dialog opened its own
  std::unique_ptr<TicketDialogLogic> logic_;
  bool closing_ = false;
};

// Runs the dialog modally over `boardWs` until it closes.
void runTicketDialog(shell::RuntimeContext& ctx, kv::Workspace& boardWs, const std::string& lcPc,
                     const std::string& lcTradeno, bool mayConvert, QWidget* parent);

}  // namespace kv::tickets
