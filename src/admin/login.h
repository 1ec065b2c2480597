// The login's check: one attempt with a typed identity and password, and
// what a successful attempt loads for the rest of the run.
//
// Single-password login (shell/single_password.h: its own mode and hash in
// the settings): the identity and the password must match those settings;
// nothing but `_xNowuser` is set, so every menu position stays without a
// rights string.
//
// The tables are the service database's (`qz!usermark`, `qz!useritem`,
// `qz!dtg`), in the installation's data folder whatever the search path.
//
// Per-user login, in this order: the `usermark` row whose identity equals
// the typed one (letter case counts, trailing blanks of the stored value do
// not; a blank identity finds only a blank one); its password; the user's
// rights rows in `useritem`.  Then `_xPuser`, `_xCgmark`, the cost switch
// `_xnCostmark` (from `costmark`: 0, also a new row's, hides the cost
// figures, any other value shows them; shell::costBoxesShown), the data-group
// values and one rights string per menu position are loaded.  Rights rows
// whose function number is not a position of the rights array are skipped;
// of two rows for one position the later in the table wins.
//
// Passwords: `usermark.logid` holds the salted slow hash of
// single_password.h, compared in constant time.  A stored value that is not
// in that form is an older installation's clear password: it admits when it
// equals the typed password (trailing blanks of the stored value ignored)
// and is replaced by its hash at once, so it is accepted in the clear only
// once.  An older PBKDF2 hash (of either mode) is replaced the same way at
// the first successful login.  A blank typed password never admits.  Nothing of a password is
// logged, shown or kept (`_xNowpwd` stays empty).
//
// Typed texts are stored Big5 bytes (the window converts).
#pragma once

#include <string>
#include <string_view>

#include "shell/runtime_context.h"
#include "shell/single_password.h"

namespace kv::admin {

inline constexpr std::string_view kWrongPassword = "W密碼不符;請重新輸入";
inline constexpr std::string_view kNoSuchUser = "W無此使用識別碼,請重新輸入";
inline constexpr std::string_view kNoRightsRows = "W使用等級未建立,請洽系統管理員";

enum class LoginOutcome {
  kAdmitted,
  kNoUser,         // per-user: identity not found
  kWrongPassword,  // either mode
  kNoRights,       // per-user: the user has no rights rows
  kFault,          // a table could not be read; `message` says why
};

struct LoginAttempt {
  LoginOutcome outcome = LoginOutcome::kFault;
  // The message to show ("W..."); empty when admitted.
  std::string message;
  // True when a clear stored password or an older hash was replaced by the
  // new hash.
  bool converted = false;
};

// One attempt.  Only an admitted attempt sets the login values: `_xNowuser`
// (the trimmed identity, the user of every activity-log row from then on)
// and the others; a refused attempt leaves them all as they were, so the
// rows of a failed or abandoned login never carry an identity that was only
// typed.  Shows no message: the caller shows `message`.
// `iterations` is the hash work of a converted clear password (tests lower it).
LoginAttempt attemptLogin(shell::RuntimeContext& ctx, std::string_view user, std::string_view password,
                          int iterations = shell::kPasswordIterations);

// The service console's credential check (shell/service_console.h): one
// attempt as above; it admits only an administrator, a user who may use
// both 系統密碼設定 (8,3) and 系統參數設定 (8,4), whose rights the console
// holds (the single password, which fills no rights, admits as such).
bool consoleCredentialAdmits(shell::RuntimeContext& ctx, std::string_view user, std::string_view password,
                             int iterations = shell::kPasswordIterations);

// True when `stored` is in a hash form (not an older clear password).
bool isPasswordHash(std::string_view stored);

}  // namespace kv::admin
