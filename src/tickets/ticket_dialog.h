// The ticket dialog `qzcrm2`: the ticket form's screen on one ticket, opened
// modally by the call-registration board in the board's workspace, without
// the command bar, the navigator, the help bar, the jump buttons and the
// appointment button, and with "取消" (`Scmdbtn16`, Alt+C) and "存檔"
// (`Scmdbtn17`, Alt+S) in their place.  It closes as soon as its ticket is
// cancelled, saved or converted; Escape is 取消, asked first when something
// was entered; the desktop's close box does nothing.  The rules are
// TicketDialogLogic's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tickets/ticket_dialog_logic.h"
#include "tickets/ticket_form.h"

namespace kv::tickets {

// Escape's question when the ticket was changed since the dialog opened.
inline constexpr const char* kAskDiscard = "Y資料已異動,是否放棄輸入並離開?";

class qzcrm2 : public TicketForm {
  Q_OBJECT

 public:
  // `boardWs` is the opener's workspace (its environment has QZ and YQ
  // open); what the dialog opens there it closes again when it is
  // destroyed.  `openMode` "NEW" or "EDI" with `ticketNumber`.
  qzcrm2(shell::RuntimeContext& ctx, kv::Workspace& boardWs, std::string openMode, std::string ticketNumber,
         bool mayConvert, QWidget* parent = nullptr);
  ~qzcrm2() override;

  TicketDialogLogic* logic() const { return logic_.get(); }

 protected:
  void createControls() override;
  // The dialog takes no rights string.
  void initFormSet(const std::vector<std::string>& args) override;
  void pressConvert() override;
  // Escape: 取消, with the question kAskDiscard when the ticket was changed.
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void finish(bool closes);

  std::string openMode_, ticketNumber_;
  bool mayConvert_;
  std::vector<std::string> before_;  // the workspace's aliases before the dialog opened its own
  std::unique_ptr<TicketDialogLogic> logic_;
  bool closing_ = false;
};

// Runs the dialog modally over `boardWs` until it closes.
void runTicketDialog(shell::RuntimeContext& ctx, kv::Workspace& boardWs, const std::string& openMode,
                     const std::string& ticketNumber, bool mayConvert, QWidget* parent);

}  // namespace kv::tickets
