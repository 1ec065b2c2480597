// A user's rights rows and the rights check of a menu position.
//
// Every user has one rights row (`useritem`) per function of the shipped
// list `menuitem`, with ten ticks: use (open the form), add, search, edit,
// delete, print, adjust and three reserved ones.  A new user's rows are made
// from the list with every tick set.  When the list has changed (a function
// of the list has no row of that number, or its row carries another name),
// the rows are rebuilt from the list; each rebuilt row takes the ticks of
// the first saved row with the same name.  A function that no saved row
// names (added or renamed) starts with every tick cleared in the per-user
// login: a right nobody granted stays closed, as the menus keep a function
// closed for which the user has no rights row.
//
// The save packs the ticks into the ten-character rights string `usright`
// ("1" set, "0" clear, ok0 first) that the login files under the menu
// position read from `funno` ("PP-BB": pad in bytes 1-2, bar in 4-5).
//
// Texts are stored Big5 bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv::admin {

inline constexpr int kRights = 10;
using Ticks = std::array<bool, kRights>;

// Right numbers (1-based characters of the rights string).
namespace right {
inline constexpr int kUse = 1, kAdd = 2, kSearch = 3, kEdit = 4, kDelete = 5, kPrint = 6, kAdjust = 7;
}

struct RightsRow {
  std::string funno;    // "PP-BB"
  std::string funname;  // as stored, trailing blanks kept as read
  std::string rem;
  int menucol = 0;
  int menurow = 0;
  Ticks ok{};
};

// The rights string of the ticks.
std::string packRights(const Ticks& ok);
// The ticks of a rights string ("1" set; anything else, or a missing
// character, clear).
Ticks unpackRights(std::string_view usright);

// The menu position of a function number: two digits, one separator byte,
// two digits, inside pads 1..60 and bars 1..30; nullopt for anything else
// (such rows are skipped at login).
std::optional<std::pair<int, int>> funnoPosition(std::string_view funno);

// The rows of the shipped list `menuitem` (found on the search path) in
// their stored order, ticks clear.  kNotFound when there is no such table.
kv::Result<std::vector<RightsRow>> readMenuitem(const shell::RuntimeContext& ctx);

// A new user's rows: one per list row, every tick set.
std::vector<RightsRow> newUserRows(const std::vector<RightsRow>& menu);

// True when some list row has no row with the same `funno`, or that row's
// `funname` differs (trailing blanks ignored: both are stored padded).
// Rows of functions the list no longer holds, and changed menucol, menurow
// or rem, do not count.
bool rowsOutOfDate(const std::vector<RightsRow>& rows, const std::vector<RightsRow>& menu);

// The rows rebuilt from the list: each takes the ticks of the first row of
// `saved` with the same `funname`; a function without one gets every tick
// cleared when `clearUnmatched` (the per-user login), else every tick set.
std::vector<RightsRow> rebuildRows(const std::vector<RightsRow>& saved, const std::vector<RightsRow>& menu,
                                   bool clearUnmatched);

// The edit step's re-sync: when `rows` are out of date, `rebuilt` holds the
// rows rebuilt from `saved` (the user's rows as last stored).
struct Resync {
  bool outOfDate = false;
  std::vector<RightsRow> rebuilt;
};
Resync resyncRows(const std::vector<RightsRow>& rows, const std::vector<RightsRow>& saved,
                  const std::vector<RightsRow>& menu, bool clearUnmatched);

// Messages of the re-sync.
inline constexpr std::string_view kResyncedMessage = "S檢核項目有更新,請再定義權限";
inline constexpr std::string_view kResyncDoneMessage = "C檢核項目完成";

// The "可用" tick: clearing it clears the nine others; setting it while the
// nine others are all clear sets all nine.  Other ticks change only
// themselves (set them directly).
void setUseTick(RightsRow& row, bool on);

// May the logged-in user use right `n` (1..10) of the function at (pad,
// bar)?  Always while rights are not in force.  With rights in force: the
// rights array's text for that position allows right n unless its character
// n is "0"; a position without a text is open after the single-password
// login and closed after the per-user login (the same rule as the menus).
bool mayDo(const shell::RuntimeContext& ctx, int pad, int bar, int n);

}  // namespace kv::admin
