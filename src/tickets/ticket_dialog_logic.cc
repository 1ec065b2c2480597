/*
 * Carries a ticket dialog from opening to closing by steering the shared TicketController and
 * reading its header and item cursors directly. After open, markUnchanged stores a snapshot of the
 * ticket, and changedSinceOpening later takes a second one and compares the two. The button
 * methods write their log row first and then act; their bool tells the window whether to close.
 * Saving and converting share runSave, whose result stays in lastSave_ for convert to read.
 */
#include "tickets/ticket_dialog_logic.h"

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/field_values.h"
#include "engine/text.h"
#include "shell/menus.h"

namespace kv::tickets {

TicketDialogLogic::TicketDialogLogic(shell::RuntimeContext& ctx, TicketController& ticket,
                                     framework::FormState& state, bool mayConvert)
    : ctx_(ctx), ticket_(ticket), state_(state), mayConvert_(mayConvert) {}

Status TicketDialogLogic::open(std::string_view openMode, std::string_view ticketNumber) {
  if (openMode == "NEW") return ticket_.newTicket();
  Cursor* h = ticket_.header();
  Cursor* it = ticket_.items();
  if (!h || !it) return Status(Code::kInvalid, "the ticket views are not open");
  KV_RETURN_IF_ERROR(h->requery());
  auto found = h->seek({Value::text(text::pad(ticketNumber, 10))}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) {
    // Deleted elsewhere since the board read it: empty fields, and the save
    // refuses the blank number.
    KV_RETURN_IF_ERROR(h->goBottom());
    // One step beyond the last row puts the header at eof, the state that snapshot and runSave
    // test for "no ticket".
    KV_RETURN_IF_ERROR(h->skip(1));
  }
  KV_RETURN_IF_ERROR(it->requery());
  KV_RETURN_IF_ERROR(it->goTop());
  // With no header row there is nothing for editTicket to work on, so only the form state is set
  // and the opening still counts as successful.
  if (!found.value()) {
    state_.pcondflag = framework::kEditing;
    return Status::Ok();
  }
  return ticket_.editTicket(/*logRow=*/false);
}

// The header row comes first, then the lines in cursor order, so a reordered line also counts as a
// change. A header at eof gives an empty result.
std::vector<std::vector<Value>> TicketDialogLogic::snapshot() {
  std::vector<std::vector<Value>> out;
  auto rowOf = [](Cursor& c) {
    std::vector<Value> row;
    for (int f = 0; f < static_cast<int>(c.fields().size()); ++f) {
      auto v = c.get(f);
      // An unreadable field still takes its place as a default Value, keeping later fields
      // aligned.
      row.push_back(v.ok() ? v.value() : Value());
    }
    return row;
  };
  Cursor* h = ticket_.header();
  if (!h || h->eof()) return out;
  out.push_back(rowOf(*h));
  Cursor* it = ticket_.items();
  if (!it) return out;
  const uint32_t at = it->recno();
  for (Status st = it->goTop(); st.ok() && !it->eof(); st = it->skip(1)) {
    // A blank line (entering the grid gives a new ticket one) is no entry.
    if (text::trim(textOf(it->get("goodno"))).empty() && decOf(it->get("tradeqty")).isZero()) continue;
    out.push_back(rowOf(*it));
  }
  // The walk moved the items cursor, so it returns to the line the user was on.
  if (at != 0) (void)it->gotoRecord(at);
  else (void)it->goTop();
  return out;
}

void TicketDialogLogic::markUnchanged() { opened_ = snapshot(); }

bool TicketDialogLogic::changedSinceOpening() { return snapshot() != opened_; }

bool TicketDialogLogic::cancel() {
  ticket_.logRow(big5::lit("客服掛號修放"), "Scmdbtn16", ticket_.numberShown());
  (void)ticket_.undo();
  return true;
}

bool TicketDialogLogic::runSave() {
  Cursor* h = ticket_.header();
  if (!h || h->eof()) {
    // Clears an earlier result, or convert could log a stale kReverted for this refusal.
    lastSave_ = {};
    ctx_.msgbox(kBlankNumber);
    return false;
  }
  SaveStyle style;
  style.log = false;
  style.askContinue = false;
  style.dropEmptyLinesFirst = true;
  style.confirmSaved = true;
  lastSave_ = ticket_.save(style);
  return lastSave_.outcome == SaveResult::Outcome::kCommitted;
}

bool TicketDialogLogic::save() {
  ticket_.logRow(big5::lit("客服掛號修存"), "Scmdbtn17", ticket_.numberShown());
  return runSave();
}

bool TicketDialogLogic::convert() {
  if (!mayConvert_) {
    ctx_.msgbox(std::string(shell::kNoRightsMessage));
    return false;
  }
  const std::string word = big5::lit("掛號轉訂");
  ticket_.logRow(word, "Scmdbtn14", ticket_.numberShown(), "START");
  lastConversion_ = {};
  const bool saved = runSave();
  std::string outcome;
  if (!saved) {
    outcome = lastSave_.outcome == SaveResult::Outcome::kReverted ? framework::kOutcomeRevert
                                                                  : framework::kOutcomeAbort;
  } else {
    lastConversion_ = ticket_.convertOrder();
    switch (lastConversion_.outcome) {
      case ConversionResult::Outcome::kCommitted: outcome = framework::kOutcomeCommit; break;
      case ConversionResult::Outcome::kReverted: outcome = framework::kOutcomeRevert; break;
      case ConversionResult::Outcome::kRefused: outcome = framework::kOutcomeAbort; break;
    }
  }
  ticket_.logRow(word, "Scmdbtn14", ticket_.numberShown(), outcome);
  // Follows the save alone: after a commit the dialog closes even when the conversion was refused
  // or reverted.
  return saved;
}

}  // namespace kv::tickets
