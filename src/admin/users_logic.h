// The rules of the users form `usermark` over its cursors: the rights rows
// of a new user, the re-sync of an edited user's rows with the shipped list,
// the packing before a save, and the password box.
//
// The form keeps the users in `usermark_v` and the rights rows of the user
// shown in `useritem_v` (both in the form's workspace; the command bar saves
// and deletes the header with its rows in one transaction).
//
// Passwords: the box never shows the stored hash.  An empty box (blanks
// only) keeps the stored value; a typed value is trimmed, exactly as the
// login trims, and stored as its salted hash.  Rights rows carry no
// password: their `logid` is kept blank.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/user_rights.h"
#include "engine/cursor.h"
#include "engine/status.h"
#include "shell/runtime_context.h"
#include "shell/single_password.h"

namespace kv::admin {

inline constexpr std::string_view kUsersAlias = "usermark_v";
inline constexpr std::string_view kRightsAlias = "useritem_v";

// Wait texts of the form.
inline constexpr std::string_view kArrangingMessage = "C功能表整理中,請稍待!";
inline constexpr std::string_view kCheckingMessage = "C項目檢核中,請稍待!";
inline constexpr std::string_view kSaveCheckMessage = "C密碼設定檢核中,請稍待!";
inline constexpr std::string_view kSavingMessage = "C檢核完成,存檔中!";

// The live rows of the rights cursor, in its order (the cursor ends at its
// end of file).
kv::Result<std::vector<RightsRow>> cursorRights(kv::Cursor& items);
// Appends one row per entry, taking over funno, funname, rem, menucol,
// menurow and the ticks.
kv::Status appendRights(kv::Cursor& items, const std::vector<RightsRow>& rows);

// The rows of `logno` as last saved in the table `qz!useritem`, in stored order.
kv::Result<std::vector<RightsRow>> savedRights(const shell::RuntimeContext& ctx, std::string_view logno);

// New user: the shipped list's rows appended with every tick set.
kv::Status newUserRights(shell::RuntimeContext& ctx, kv::Cursor& items);

// Edit: the re-sync.  When the cursor's rows are out of date with the
// shipped list, every row is marked deleted and the rebuilt rows appended
// (ticks carried over by name from the rows last saved; an unmatched
// function gets cleared ticks in the per-user login) and
// "S檢核項目有更新,請再定義權限" is shown; else "C檢核項目完成".  Returns
// whether the rows were rebuilt.
kv::Result<bool> resyncUserRights(shell::RuntimeContext& ctx, kv::Cursor& items, std::string_view logno);

// Before the save: every live row's `usright` packed from its ticks, its
// `logno` set to the identity, its `logid` blank.
kv::Status prepareRightsForSave(kv::Cursor& items, std::string_view logno);

// Delete: the user on which the users cursor stands and every rights row of
// that identity (the rights cursor re-filled for it first), in one
// transaction of the cursors' workspace, whatever settings position 76 says:
// rights rows without their user would be taken over by a new user of the
// same identity.  On failure both cursors are reverted and the fault
// returned.
kv::Status deleteUserWithRights(kv::Cursor& users, kv::Cursor& items);

// What the password box gives the user row's `logid`: nullopt to keep the
// stored value (the box is blank), else the hash of the trimmed text.
std::optional<std::string> passwordToStore(std::string_view box, int iterations = shell::kPasswordIterations);

}  // namespace kv::admin
