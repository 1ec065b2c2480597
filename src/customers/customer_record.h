// The customer record (a row of `qzctm`): the rules that every writer of a
// customer shares, apart from any window.
//
//   - the customer number in its four forms (serial, manual, date, month),
//     drawn through the shell's numbering: a preview writes nothing, a take
//     writes the counter under its file lock; the manual form is the number
//     the user types, checked against the stored numbers;
//   - the data-group test of a customer's `dtgno` against the user's list;
//   - the duplicate search over a field compared over its full width;
//   - reading one field of a stored customer by number.
//
// Texts are stored Big5 bytes.  The customer table is the caller's open
// cursor (alias `qzctm` in the windows); every read here goes to the table
// as stored, never to changes the caller has buffered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "shell/numbering.h"
#include "shell/runtime_context.h"

namespace kv::customers {

inline constexpr int kCtmnoWidth = 10;

// The message of a typed number that a stored customer already has.
inline constexpr const char* kNumberExists = "W此編號已存在檔內";

// Where a customer number comes from: the settings, the folders of the
// counter tables, and how the counter lock is waited for.
struct CustomerNumbering {
  shell::NumberingTables where;  // qzFolder: seqno1, qzcseqno and qzctm
  shell::NumberingParams params;
  // The counter tables kept open between takes (params.keepOpen points
  // here); shared by the copies of one numbering, closed with the last.
  std::shared_ptr<shell::NumberingTablesOpen> open;
};

// The numbering of the run: counters in `qzFolder`, the counter lock waited
// for by the run's rule (retry message "S目前檔案被鎖定,請重試").
CustomerNumbering customerNumbering(const shell::RuntimeContext& ctx, std::string qzFolder);

// The customer numbering mode (settings position 281).
shell::NumberMode customerNumberMode(const shell::SavedSettings& s);

// The number of a new customer created on `date`: preview (take = false:
// nothing is written) or take (the counter is written under its lock).  The
// manual mode gives an empty text.  A refused take (every count of the
// period used, a lock given up, a damaged counter) is a failed Result whose
// message is a ready msgbox text.
kv::Result<std::string> customerNumber(const shell::SavedSettings& s, const CustomerNumbering& n, bool take,
                                       const Date& date);

// The starting values of a customer added on the customer master form, set
// on the cursor's current (appended) row: sex, blood type, marital status and
// military service all 1.
kv::Status applyMasterFormDefaults(kv::Cursor& customers);

// The blank-filled (or cut) ten-character form of a typed number.
std::string padCtmno(std::string_view typed);

// A stored customer's row by number (whole value, trailing blanks aside),
// read from the table of `customers` as stored.  nullopt when none.
kv::Result<std::optional<uint32_t>> findStoredCustomer(kv::Cursor& customers, std::string_view ctmno);

// One field of the stored customer of that number; nullopt when no such
// customer.
kv::Result<std::optional<kv::Value>> storedCustomerField(kv::Cursor& customers, std::string_view ctmno,
                                                         std::string_view field);

// The check of a number typed by hand for a new customer: empty text when it
// may be used, else the message to show (a blank number, or one a stored
// customer has: "此編號已存在檔內").
kv::Result<std::string> checkManualNumber(kv::Cursor& customers, std::string_view typed);

// Data groups.  True when the customer's group `dtgno` passes the user's
// list: always while `_xDtgmark` is not 1; a blank group always; otherwise
// when the trimmed group equals one of the codes of `_xDtglist` split at its
// commas, each trimmed (whole codes only).
bool dtgAllows(const shell::RuntimeContext& ctx, std::string_view dtgno);

// The first stored customer whose `field` equals `value` compared over the
// field's full width byte for byte (the value cut to that width at a
// character boundary and blank-padded); its `ctmno`, or nullopt.  A blank
// value finds nothing.
kv::Result<std::optional<std::string>> findDuplicate(kv::Cursor& customers, std::string_view field,
                                                     std::string_view value);

}  // namespace kv::customers
