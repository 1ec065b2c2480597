/*
 * Prepares an appointment from the shown ticket and stores it as a new row of qzcrm.
 * bookAppointment drives the work: it obtains a number, makes sure no stored ticket holds it,
 * fills a buffered row and sends that row inside a transaction. numberStored is the common check
 * behind typed and counter numbers. A clash moves a counter number on to the next attempt but ends
 * the booking for a typed one.
 */
#include "tickets/appointment.h"

#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/lookup_logic.h"
#include "tickets/ticket_controller.h"
#include "tickets/ticket_rows.h"

namespace kv::tickets {

namespace {

// True when a stored ticket has `number` (10 wide).
kv::Result<bool> numberStored(kv::Cursor& tickets, const std::string& number) {
  // Refreshed first so that the search also finds tickets stored by other workstations since the
  // cursor last read.
  KV_RETURN_IF_ERROR(tickets.refresh());
  return tickets.seek({kv::Value::text(number)}, true);
}

}  // namespace

// Adds on Julian day numbers, so month ends need no special care: 28 January plus 7 is 4 February.
kv::Date appointmentStartDate(const shell::SavedSettings& s, const kv::Date& systemDate) {
  const int64_t days = leadingNumber(s.getmark(283, 3)).toInt64();
  return kv::Date::fromJulian(systemDate.julian() + static_cast<int32_t>(days));
}

kv::Result<AppointmentTicket> appointmentFrom(kv::Cursor& header, const kv::Date& date) {
  AppointmentTicket t;
  t.tradedate = date;
  // With no current ticket the result is not an error: it carries the date and blank values.
  if (header.eof() || header.bof()) return t;
  kv::Result<QzcrmRow> ticket = readQzcrmRow(header);
  if (!ticket.ok()) return ticket.status();
  t.ctmno = ticket->ctmno;
  t.gradeno = ticket->gradeno;
  t.csno = ticket->csno;
  t.skno = ticket->skno;
  t.supkindno = ticket->supkindno;
  t.salesno = ticket->salesno;
  return t;
}

// An engine failure comes back as a status, a refusal as a message text. The number is trimmed and
// padded to 10 before the search, so "A123" is compared in the width in which keys are stored.
kv::Result<std::string> checkTypedNumber(kv::Cursor& tickets, std::string_view typed) {
  if (kv::text::trim(typed).empty()) return std::string(kBlankNumber);
  kv::Result<bool> found = numberStored(tickets, kv::text::pad(kv::text::trim(typed), 10));
  if (!found.ok()) return found.status();
  return std::string(found.value() ? framework::kMsgKeyExists : "");
}

BookingResult bookAppointment(shell::RuntimeContext& ctx, kv::Workspace& ws, const AppointmentTicket& t,
                              const BookingOptions& options) {
  BookingResult r;
  // Shows the message and returns r with whatever outcome it holds, so it serves success and
  // failure as well as refusals. The outcome must be set before the call.
  auto refuse = [&](std::string message) {
    r.message = std::move(message);
    ctx.msgbox(r.message);
    return r;
  };
  if (t.tradedate.isEmpty()) return refuse(kMsgNoAppointmentDate);
  kv::Cursor* tickets = ws.cursor("qzcrm");
  if (!tickets) return refuse("W qzcrm 未開啟");
  const std::string before = ws.selected() ? ws.selected()->alias() : std::string();
  const bool manual = shell::numberMode(ctx, shell::DocumentKind::kTicket) == shell::NumberMode::kManual;
  // Works on a copy, so the caller's options keep their own workspace.
  shell::NumberingParams numbering = options.numbering;
  numbering.workspace = &ws;

  kv::Status st;
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    // The number: typed (checked again: another workstation may have stored
    // it since the dialog closed) or taken from the counters.
    std::string number;
    if (manual) {
      kv::Result<std::string> refused = checkTypedNumber(*tickets, t.typedNumber);
      if (!refused.ok()) return refuse("W" + refused.status().message());
      if (!refused->empty()) return refuse(*refused);
      number = kv::text::pad(kv::text::trim(t.typedNumber), 10);
    } else {
      kv::Result<std::string> taken = shell::documentNumber(ctx, options.where, shell::DocumentKind::kTicket, true,
                                                            t.tradedate, numbering);
      if (!taken.ok()) return refuse(taken.status().message());
      number = kv::text::pad(taken.value(), 10);
      kv::Result<bool> stored = numberStored(*tickets, number);
      if (!stored.ok()) return refuse("W" + stored.status().message());
      // Uses up one attempt, which keeps the loop finite when many numbers in a row are held.
      if (stored.value()) continue;  // held already: the next number
    }

    if (options.beforeTransaction) options.beforeTransaction(number);
    // Table buffering keeps the appended row and its fields out of the table until send. In this
    // chain the first failure skips the later steps and stays in st.
    st = tickets->setBuffering(kv::Buffering::kPessimisticTable);
    if (st.ok()) st = tickets->append();
    const std::pair<const char*, kv::Value> fields[] = {
        {"tradeno", kv::Value::text(number)},          {"ctmno", kv::Value::text(t.ctmno)},
        {"gradeno", kv::Value::text(t.gradeno)},        {"csno", kv::Value::text(t.csno)},
        {"skno", kv::Value::text(t.skno)},              {"supkindno", kv::Value::text(t.supkindno)},
        {"salesno", kv::Value::text(t.salesno)},        {"tradedate", kv::Value::date(t.tradedate)},
        {"pmark", kv::Value::decimal(kv::Decimal::fromInt(1))},
        {"closemk", kv::Value::decimal(kv::Decimal::fromInt(2))}};
    for (const auto& [field, value] : fields)
      if (st.ok()) st = tickets->set(field, value);
    // The transaction begins once the row is complete, so it spans only the send and the commit.
    if (st.ok()) st = ws.begin();
    if (st.ok()) st = tickets->send(kv::Scope::kAllRows, true);
    if (st.ok()) st = ws.commit();
    if (!st.ok()) {
      // The failure may have come before begin, hence the test. The buffered row is reverted as
      // well, or the next attempt would send it along with its own.
      if (ws.inTransaction()) (void)ws.rollback();
      (void)tickets->revert(kv::Scope::kAllRows);
    }
    (void)tickets->setBuffering(kv::Buffering::kNone);
    if (st.ok()) {
      r.outcome = BookingResult::Outcome::kBooked;
      r.number = number;
      break;
    }
    // Stored by another workstation between the search and the commit: a
    // counter number is given up for the next one; a typed one is refused.
    if (st.code() == kv::Code::kDuplicateKey) {
      if (manual) {
        if (!before.empty()) (void)ws.select(before);
        return refuse(framework::kMsgKeyExists);
      }
      continue;
    }
    break;
  }
  if (!before.empty()) (void)ws.select(before);
  if (r.outcome == BookingResult::Outcome::kBooked) return refuse(kMsgAppointmentBooked);
  r.outcome = BookingResult::Outcome::kFailed;
  // st is still good when every attempt ended at a number already held, so a failure is made up
  // for that case.
  r.status = st.ok() ? kv::Status(kv::Code::kInvalid, "no free ticket number") : st;
  return refuse(kSaveFailed);
}

}  // namespace kv::tickets
