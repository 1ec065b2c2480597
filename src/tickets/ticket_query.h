// The ticket query window's rules (`qzcrmsfmt`), the data of its pick list
// (`lookqzcrm`) and of the ticket browse (`lookqzcrmbrs`), apart from the
// windows.
//
// The query takes a ticket number, or a service-date range narrowed by a
// customer (wins) or a handler.  Every criterion is evaluated over the stored
// `qzcrm` rows: the date range and the handler as bound predicates, the
// customer as a comparison over the shorter of the stored (blank-padded)
// number and the trimmed typed one.  Nothing is built into the text of an
// expression.  Values are stored Big5 bytes.
//
// The result goes back in ctx.cTradeno:
//   a typed or picked number (ten characters), "NOSHOW" and four blanks when
//   the query is quit, "NOSHOW" when its pick list is quit, ten blanks when
//   the data-group check refuses the ticket.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/format_helpers.h"
#include "shell/runtime_context.h"

namespace kv::tickets {

inline constexpr int kTradenoWidth = 10;
inline constexpr const char* kQueryQuit = "NOSHOW    ";  // quit of qzcrmsfmt
inline constexpr const char* kPickQuit = "NOSHOW";      // quit of lookqzcrm

// The entries of the query window as the OK button reads them.
struct TicketCriteria {
  std::string number;    // "服務單號"
  kv::Date from, to;     // "從:" "至:"
  std::string customer;  // "客戶代號"
  std::string handler;   // "處理人員" (the staff code)
};

// The first ten characters of `s` (cut at a character boundary), padded with
// blanks to ten.
std::string padTradeno(std::string_view s);

// Membership of a group code in the user's list: the trimmed code equals one
// of the comma-separated trimmed codes of `_xDtglist`.  A blank code is never
// a member.
bool dtgMember(const shell::RuntimeContext& ctx, std::string_view dtgno);

// The stored `qzcrm` rows (record numbers) of the query with a blank number:
// from <= tradedate <= to; the customer's tickets when a customer is given,
// otherwise the handler's when one is given; ordered by tradedate, then
// tradeno.  While data groups apply (`_xDtgmark` 1) the tickets whose
// customer's group code is not a member of the list are left out (a blank
// code and a missing customer row count as not a member).
kv::Result<std::vector<uint32_t>> matchingTickets(const shell::RuntimeContext& ctx, kv::Cursor& tickets,
                                                  kv::Cursor& customers, const TicketCriteria& c);

// The final data-group check of OK: while data groups apply, when the ticket
// numbered `number` has a stored customer whose group code is non-blank and
// not a member, ten blanks; otherwise `number` unchanged.
kv::Result<std::string> groupChecked(const shell::RuntimeContext& ctx, kv::Cursor& tickets, kv::Cursor& customers,
                                     std::string_view number);

// Writes the stored `qzcrm` rows `rows`, every field, plus `ctmname` and
// `dtgno` of the customer and `skindname` of the supplier category (blank
// when there is none), in that order, as a new table at `path`, left closed.
kv::Status writeTicketResult(kv::Cursor& tickets, kv::Cursor& customers, kv::Cursor& supkinds,
                             const std::vector<uint32_t>& rows, const std::string& path);

// The cursor `alias` of `ws`, opened from `table` in the order `tag` when it
// is not open yet (the query windows use the caller's tables and open the
// lists it lacks beside them); the selected cursor stays selected.
kv::Result<kv::Cursor*> openBeside(kv::Workspace& ws, const char* alias, const char* table, const char* tag);

// The whole OK of the query window in the ticket form's workspace `ws`
// (cursors qzcrm and qzctm open; supkind is opened there when it is not).
// A non-blank number is taken as it is; otherwise the matching tickets go
// into a temporary table ("F") opened exclusively and current on its first
// row while `pick` runs over it (its answer: a number, "NOSHOW" or empty);
// then the table is closed and erased.  The data-group check follows, the
// result is stored in ctx.cTradeno and returned, and qzcrm_v is selected
// when it is open.
kv::Result<std::string> runTicketQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, const TicketCriteria& c,
                                       const std::function<std::string(kv::Cursor& result)>& pick);

// What the query window shows after its number box was validated: the
// ticket's customer, the customer's name, the service date and the handler;
// all blank (dates empty) when no ticket has the number.
struct NumberEcho {
  bool found = false;
  std::string ctmno, ctmname, salesno;
  kv::Date tradedate;
};
kv::Result<NumberEcho> echoOfNumber(kv::Cursor& tickets, kv::Cursor& customers, std::string_view number);

// ---- The browse --------------------------------------------------------------

// The browse rows: every stored `qzcrm` row, ordered by tradeno descending;
// while data groups apply only tickets with a stored customer whose group
// code is blank or a member of the list.
kv::Result<std::vector<uint32_t>> browseTickets(const shell::RuntimeContext& ctx, kv::Cursor& tickets,
                                                kv::Cursor& customers);

// The entries of "排序欄位" in order; the column captions equal the entries.
const std::vector<std::string>& browseSortEntries();  // UTF-8

// The fields of one browse row that the sort entries use (stored bytes).
struct BrowseRowData {
  std::string tradeno, ctmno, skindname, salesname, bkindno, mkindno, skindno;
  kv::Date tradedate;
  int closemk = 0;
};
// The sort key of a row under the entry `entry` (UTF-8); the date as text
// in the settings' date order `dateOrder`.  nullopt for no entry.
std::optional<std::string> browseKey(std::string_view entry, const BrowseRowData& row, shell::DateOrder dateOrder);
// Whether the entry makes the last row current after sorting (only "服務單號").
bool browseStartsAtLast(std::string_view entry);

// The rows (indices into `rows`) ordered by the entry's key ascending (ties
// in the given order); the given order when the entry is none.
std::vector<size_t> browseOrder(const std::vector<BrowseRowData>& rows, std::string_view entry,
                                shell::DateOrder dateOrder);

// "速查": the position (into `order`) of the first row whose key is at or
// after the trimmed `text`; order.size() (the end) when none; 0 when the
// text is blank.
size_t quickFind(const std::vector<BrowseRowData>& rows, const std::vector<size_t>& order, std::string_view entry,
                 shell::DateOrder dateOrder, std::string_view text);

// The browse read through an index: the field whose tag gives the order of
// the entry `entry` ("tradeno", "tradedate"), "" when the entry's order is
// not that of a stored field (the names and kinds, the close mark, a date
// shown day or month first: those rows are read whole and sorted).
std::string browseIndexedField(std::string_view entry, shell::DateOrder dateOrder);
// Whether the browse shows a ticket of the customer `ctmno`: always while
// data groups do not apply, else as browseTickets decides.
kv::Result<bool> browseShowsCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers,
                                     std::string_view ctmno);
// "速查" over a date order shown year first: the earliest date whose text
// (compared over the length of the trimmed `text`) is at or after it;
// nullopt when no date is (the end).
std::optional<kv::Date> firstDateFrom(std::string_view text, shell::DateOrder dateOrder);

// "服務結果" as shown: "完服" when closemk is 1, else "未完服" (UTF-8).
const char* closeResultText(int closemk);

}  // namespace kv::tickets
