// Data groups: the member list of a group, the list of groups a logged-in
// user may see, and the test of a customer's group against that list.
//
// A group (`dtg` row) names up to fifteen member groups.  Its member list
// `dtglist` is the fifteen codes in place order, each trimmed, joined by ","
// (empty places kept, so it always holds fourteen commas).  The user's list
// `_xDtglist` is the user's own code, then, when that group has a `dtg` row,
// a comma and the row's member list.  A customer's group passes when it is
// equal to one whole item of the list: never a part of an item or of the
// list text ("G1,G10," holds "G10" and not "G").
//
// Texts are stored Big5 bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv::admin {

inline constexpr int kDtgMembers = 15;
// Customers and users keep a group code in 10 bytes; `dtg` in 20.  A group
// whose code is longer than this could never be given to either.
inline constexpr size_t kGroupCodeWidth = 10;

// The member list of the fifteen member codes (as stored, any padding).
std::string dtgMemberList(const std::array<std::string, kDtgMembers>& members);

// The user's data-group list: `ownCode` trimmed, then "," and the trimmed
// member list when the group has a row (`memberList` set).
std::string buildDtglist(std::string_view ownCode, const std::optional<std::string>& memberList);

// True when `code`, trimmed and not blank, is one whole non-empty item of
// `dtglist` (items trimmed).  A blank code is never in the list.
bool dtglistHas(std::string_view dtglist, std::string_view code);

// How a caller counts a customer without a group.
enum class BlankGroup {
  kPasses,   // picking, opening, browse lists
  kLeftOut,  // report results, the ticket query
};

// The data-group test of a customer's (or a ticket's customer's) group code:
// true while no restriction applies (`_xDtgmark` not 1); else a blank code
// as `blank` says and a non-blank one by dtglistHas(_xDtglist, code).
bool dtgPasses(const shell::RuntimeContext& ctx, std::string_view customerGroup,
               BlankGroup blank = BlankGroup::kPasses);

// A group code the group form accepts: its trimmed bytes fit the 10 bytes of
// customers and users.
bool groupCodeFits(std::string_view code);

// The save step of the group form: `dtglist` of the cursor's current row
// rebuilt from its fields `dtgno01` ... `dtgno15`.
kv::Status rebuildDtglist(kv::Cursor& dtg);

}  // namespace kv::admin
