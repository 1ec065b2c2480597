// Appointments of the ticket form ("預約客服") without widgets: the date the
// date dialog offers, and the booking of a new open ticket for the shown
// ticket's customer on the chosen day.
//
// The booking writes the appointment ticket straight into the table `qzcrm`
// of the ticket form's workspace in a transaction of its own, independent of
// the form's buffers.  It is booked only when that transaction commits: a
// number that a stored ticket holds already (found before the append, or
// refused by the table's primary key at the commit because another
// workstation stored it meanwhile) is given up and the next number taken; a
// number typed by hand (the manual numbering mode) is refused instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/date.h"
#include "engine/status.h"
#include "shell/numbering.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
}  // namespace kv

namespace kv::tickets {

inline constexpr const char* kMsgNoAppointmentDate = "S請輸入預約日期";
inline constexpr const char* kMsgAppointmentBooked = "S預約成功!";

// The date the dialog starts at: `systemDate` plus the whole number held in
// the three characters from settings position 283 (a blank or non-number
// setting adds nothing).
kv::Date appointmentStartDate(const shell::SavedSettings& s, const kv::Date& systemDate);

// What the appointment ticket takes from the shown ticket (stored bytes).
struct AppointmentTicket {
  std::string ctmno, gradeno, csno, skno, supkindno, salesno;
  kv::Date tradedate;      // the chosen appointment date
  std::string typedNumber;  // the manual numbering mode: the number typed in the dialog
};

// The values of the ticket the header cursor stands on (blank past its end)
// with the appointment date `date`; the engine's failure when a field
// cannot be read.
kv::Result<AppointmentTicket> appointmentFrom(kv::Cursor& header, const kv::Date& date);

// The key check of a number typed for an appointment: empty when it may be
// used, else the message (a blank number; a number a stored ticket holds,
// "此編號已存在檔內").  `tickets` is a cursor over qzcrm in its number order.
kv::Result<std::string> checkTypedNumber(kv::Cursor& tickets, std::string_view typed);

struct BookingOptions {
  shell::NumberingTables where;     // the counter folders, as the ticket save has them
  shell::NumberingParams numbering;  // its workspace is set to the booking's workspace
  // How many numbers are tried before the booking gives up.
  int attempts = 20;
  // Test seam: called with each number just before its transaction begins.
  std::function<void(const std::string& number)> beforeTransaction;
};

struct BookingResult {
  enum class Outcome {
    kRefused,  // nothing was written: no date, a refused number, no number to be had
    kFailed,   // the transaction failed and was rolled back: "S存檔不成功,請重存!"
    kBooked,   // committed: "S預約成功!"
  };
  Outcome outcome = Outcome::kRefused;
  std::string number;  // the booked number (stored bytes, 10 wide)
  std::string message; // shown through ctx.msgbox already
  kv::Status status;   // the engine's fault of a failed booking
};

// Books the appointment in `ws` (the ticket form's workspace, with `qzcrm`
// open in its number order): the number is taken as the save of a new ticket
// takes it, with the appointment date as the service date (the manual mode
// uses t.typedNumber after checkTypedNumber); the row holds the customer,
// grade, source, skin type, supplier category and handler of `t`, the date,
// CALL OUT 1 and the open state 2, every other field blank.  Every outcome's
// message is shown through ctx.msgbox.  The cursor `qzcrm` is left without
// buffering and the cursor selected before is selected again.
BookingResult bookAppointment(shell::RuntimeContext& ctx, kv::Workspace& ws, const AppointmentTicket& t,
                              const BookingOptions& options);

}  // namespace kv::tickets
