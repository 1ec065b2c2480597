// The ticket dialog's rules without its window: the opening on a new ticket
// ("NEW") or on a stored one for editing ("EDI"), and its three buttons
// 取消, 存檔 and 轉訂單 with their log rows.
//
// The dialog saves as the ticket form does, in one transaction over the
// header, the goods lines and the customer's visit data, without the form's
// log rows and without asking whether to go on; the lines without goods or
// quantity leave the grid before the totals, and a commit shows
// "S存檔成功!".  A refused or failed save keeps the dialog open with what was
// entered, so that the user can correct it and save again.  The conversion
// runs only after a successful save, and its closing log row tells how it
// ended.
//
// Works on the TicketController of the dialog's window; neither is owned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_controller.h"

namespace kv::tickets {

class TicketDialogLogic {
 public:
  // `mayConvert`: the opener's right to convert (the board's add right).
  TicketDialogLogic(shell::RuntimeContext& ctx, TicketController& ticket, framework::FormState& state,
                    bool mayConvert);

  // "NEW": the ticket form's new-ticket step (state 1).  Any other `openMode`:
  // the header view read anew standing on `ticketNumber` (past its end when no
  // ticket has that number), its lines read, and the edit step without its
  // log row (state 3).
  kv::Status open(std::string_view openMode, std::string_view ticketNumber);

  // The buttons; each returns true when the dialog is to close.
  // "取消": the row "客服掛號修放", the undo; always closes.
  bool cancel();
  // "存檔": the row "客服掛號修存" with the number shown, the save.
  bool save();
  // "轉訂單": the row "掛號轉訂"/"START", the save, the conversion after a
  // commit, the row "掛號轉訂" with "COMMIT" (order stored), "ABORT"
  // (refused by a check of the save or of the conversion) or "REVERT" (a
  // transaction failed).  Without the conversion right nothing happens but
  // the rights message.
  bool convert();

  // The ticket as it stands now is what the user started from; and whether
  // the header or a goods line (other than blank ones) differs from it.
  void markUnchanged();
  bool changedSinceOpening();

  bool mayConvert() const { return mayConvert_; }
  // The outcome of the last save (the default after none).
  const SaveResult& lastSave() const { return lastSave_; }
  const ConversionResult& lastConversion() const { return lastConversion_; }

 private:
  bool runSave();
  // The header's values and those of every line that is not blank.
  std::vector<std::vector<kv::Value>> snapshot();

  shell::RuntimeContext& ctx_;
  TicketController& ticket_;
  framework::FormState& state_;
  bool mayConvert_;
  SaveResult lastSave_;
  ConversionResult lastConversion_;
  std::vector<std::vector<kv::Value>> opened_;
};

}  // namespace kv::tickets
