// The service console's options, apart from its window (the window "kvtool"
// lives in the framework and calls these).  Each setter changes the run's
// settings in memory and saves the settings file at once; each returns the
// message the console shows (UTF-8, letter-coded) or the fault.
//
// The console keeps secrets out of sight and out of reach:
//   - the clear password positions of an older installation (string 1, 345
//     to 359) show blank and cannot be written: the single password is set
//     only through setConsolePassword, which stores its salted hash;
//   - option B changes only the settings file's own variables, and never
//     the password hash or the login mode (_xPasshash, _xPassmode);
//   - the connection test's typed values are not kept;
//   - while a login is in force (settings position 40), the console first
//     asks for a credential: an administrator's identity and password, or
//     the single password.  The check is the administration subsystem's,
//     registered under kConsoleCredentialCheck; without it the console stays
//     shut.  A refusal ends the run and writes a "密碼錯EXIT" row.  The typed
//     password is never shown, logged or kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv::shell {

// The menu choices in the console's order and their captions.
struct ConsoleItem {
  char key;
  const char* caption;  // UTF-8
};
extern const ConsoleItem kConsoleItems[];
extern const int kConsoleItemCount;

// The console's reply to an option: the box to show (UTF-8, letter-coded),
// empty for none.
struct ConsoleReply {
  bool ok = true;
  std::string message;
};

// The name under which the credential check of the console is registered
// in the run's window registry: opened with (identity, password) as stored
// bytes, it gives 1 when they admit an administrator, else 0.
inline constexpr const char* kConsoleCredentialCheck = "kvtoolpass";

// True when the console asks for a credential before its menu: a login is in
// force for this run.
bool consoleAsksCredential(const RuntimeContext& ctx);
// The check of a typed credential (stored bytes).  Admitted: ok and no
// message.  Refused (also when no check is registered): not ok, with the
// message to show, and a "密碼錯EXIT" row in the activity log naming the
// console; the console then ends.
ConsoleReply checkConsoleCredential(RuntimeContext& ctx, std::string_view user, std::string_view password);

// Options 1 to 9 and A: the character shown for `pos` (1..400) of settings
// string `which` ('1'..'9', '0' for A); a secret position shows a blank.
std::string consoleMarkChar(const SavedSettings& s, char which, int pos);
// Puts `ch` (one byte; blank when empty) into that position and saves:
// "S參數設定完成".  A position outside 1..400 or a secret one is refused.
ConsoleReply setConsoleMark(RuntimeContext& ctx, char which, int pos, std::string_view ch);
bool secretMarkPosition(char which, int pos);

// Option B.  The value shown for a settings-file variable: trimmed, padded or
// cut to 40; nullopt for a name the console does not change.
std::optional<std::string> consoleVariable(const RuntimeContext& ctx, std::string_view name);
// Stores `value` trimmed into the variable and saves: "S變數設定完成".  Any
// other name: "W<name>不是系統參數檔的變數,無法設定".  _xFormrgb takes a
// whole number.
ConsoleReply setConsoleVariable(RuntimeContext& ctx, std::string_view name, std::string_view value);

// Option G: the temporary folder, trimmed; "S暫存檔路徑設定完成".
ConsoleReply setConsoleTemppath(RuntimeContext& ctx, std::string_view path);
// Option K: 1:78 "1"; "S頁數選擇設定完成".
ConsoleReply setConsolePageRange(RuntimeContext& ctx);
// Option P: the single-password login's user id (1:335, 10) and password,
// stored as its salted hash (single_password.h) with the mode on:
// "S登入密碼設定完成".  A blank password switches the single-password
// login off and clears the hash: "S登入密碼已取消".
ConsoleReply setConsolePassword(RuntimeContext& ctx, std::string_view user, std::string_view password);

}  // namespace kv::shell
