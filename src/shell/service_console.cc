/*
 * Carries out the service console's options on the run's settings. Each setter checks its input,
 * changes ctx and ends in saved, which writes the file and picks the reply; a refused input
 * returns before anything is changed. The getters apply the same secrecy tests as the setters, so
 * what cannot be set is not shown either. Credentials are checked separately, through a window
 * looked up in the registry.
 */
#include "shell/service_console.h"

#include <cctype>

#include "engine/big5.h"
#include "engine/text.h"
#include "shell/activity_log.h"
#include "shell/settings_file.h"
#include "shell/settings_positions.h"
#include "shell/single_password.h"
#include "shell/window_registry.h"

namespace kv::shell {

const ConsoleItem kConsoleItems[] = {
    {'1', "[1].設定參數"},    {'2', "[2].設定參數2"},     {'3', "[3].設定參數3"},   {'4', "[4].設定參數4"},
    {'5', "[5].設定參數5"},   {'6', "[6].設定參數6"},     {'7', "[7].設定參數7"},   {'8', "[8].設定參數8"},
    {'9', "[9].設定參數9"},   {'A', "[A].設定參數0"},     {'B', "[B].設定變數"},    {'C', "[C].執行指令"},
    {'D', "[D].管理端設定"},  {'E', "[E].工作站端設定"},  {'G', "[G].暫存路徑"},    {'J', "[J ].Sql通道測試"},
    {'K', "[K].選擇頁數"},    {'P', "[P].登入密碼"},      {'0', "[0 ].結束作業"},
};
const int kConsoleItemCount = static_cast<int>(sizeof kConsoleItems / sizeof kConsoleItems[0]);

namespace {

constexpr int kUserPos = 335, kUserLen = 10;
constexpr int kClearPasswordPos = 345, kClearPasswordLen = 15;

// The success text is returned only once the file is written. After a failed save the new value
// still stands in memory for this run.
ConsoleReply saved(RuntimeContext& ctx, const char* done) {
  if (kv::Status st = ctx.saveSettings(); !st.ok()) return {false, "W參數檔存檔失敗:" + st.message()};
  return {true, done};
}

// The variables option B leaves alone: the login's secret and its switch are
// set through the password option only.
bool reserved(std::string_view name) {
  // Upper case on both sides, so no spelling such as "_xpasshash" gets past the test.
  const std::string n = kv::text::upper(name);
  return n == "_XPASSHASH" || n == "_XPASSMODE";
}

}  // namespace

bool consoleAsksCredential(const RuntimeContext& ctx) { return rightsInForce(ctx); }

ConsoleReply checkConsoleCredential(RuntimeContext& ctx, std::string_view user, std::string_view password) {
  std::optional<int> admitted;
  // Without a registry or a registered check, admitted stays empty, and the console refuses just
  // as it does for an answer other than 1.
  if (ctx.windows && ctx.windows->has(kConsoleCredentialCheck))
    admitted = ctx.windows->open(kConsoleCredentialCheck, ctx, {std::string(user), std::string(password)});
  if (admitted && *admitted == 1) return {true, {}};
  // Written whatever the log switch says but "0" (insertlog's own rule):
  // a refused console is what the log is for.  The row holds no password.
  (void)insertlog(ctx, kv::big5::lit("密碼錯EXIT"), "kvtool", "QZJEX");
  return {false, "W密碼不符或非系統管理員,無法進入參數設定管理系統"};
}

bool secretMarkPosition(char which, int pos) {
  // Positions count from 1: 345 to 359 of string 1 are secret, 344 and 360 are not.
  return which == '1' && pos >= kClearPasswordPos && pos < kClearPasswordPos + kClearPasswordLen;
}

std::string consoleMarkChar(const SavedSettings& s, char which, int pos) {
  // Tested before the string is read, so a secret position looks the same as a blank one.
  if (secretMarkPosition(which, pos)) return " ";
  const std::string* m = s.sysmark(which);
  if (!m || pos < 1 || pos > static_cast<int>(m->size())) return " ";
  // Position 1 is index 0; the test above keeps the index inside the string.
  return m->substr(static_cast<size_t>(pos - 1), 1);
}

ConsoleReply setConsoleMark(RuntimeContext& ctx, char which, int pos, std::string_view ch) {
  // A null string means that `which` names no settings string; it shares the reply for a bad
  // position.
  if (!ctx.sysmark(which) || pos < 1 || pos > 400) return {false, "W參數位置須為1至400"};
  if (secretMarkPosition(which, pos)) return {false, "W此位置不能設定,登入密碼請以[P].登入密碼設定"};
  ctx.setNmark(std::string(1, which), pos, ch.empty() ? std::string_view(" ") : ch.substr(0, 1));
  return saved(ctx, "S參數設定完成");
}

std::optional<std::string> consoleVariable(const RuntimeContext& ctx, std::string_view name) {
  const std::string n = kv::text::trim(name);
  if (reserved(n)) return std::nullopt;
  // This variable is a number and is not in the table of text variables, so it is handled before
  // the lookup.
  if (kv::text::upper(n) == kv::text::upper(kFormrgbVariable)) return kv::text::pad(std::to_string(ctx._xFormrgb), 40);
  // The lookup takes a non-const object; the cast is sound here because the result is only read.
  const std::string* v = settingsTextVariable(const_cast<RuntimeContext&>(ctx), n);
  if (!v) return std::nullopt;
  return kv::text::pad(kv::text::trim(*v), 40);
}

ConsoleReply setConsoleVariable(RuntimeContext& ctx, std::string_view name, std::string_view value) {
  const std::string n = kv::text::trim(name);
  const std::string v = kv::text::trim(value);
  // One reply serves both reserved and unknown names, so it does not tell them apart.
  const ConsoleReply refused{false, "W" + kv::big5::toUtf8(n) + "不是系統參數檔的變數,無法設定"};
  if (reserved(n)) return refused;
  if (kv::text::upper(n) == kv::text::upper(kFormrgbVariable)) {
    // Digits only, nine at most: 999999999 is the largest value, so stoll below can neither throw
    // nor overflow. A sign or a decimal point is refused.
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
      return {false, "W" + std::string(kFormrgbVariable) + "須為數字"};
    ctx._xFormrgb = std::stoll(v);
    return saved(ctx, "S變數設定完成");
  }
  std::string* target = settingsTextVariable(ctx, n);
  if (!target) return refused;
  *target = v;
  return saved(ctx, "S變數設定完成");
}

ConsoleReply setConsoleTemppath(RuntimeContext& ctx, std::string_view path) {
  ctx._xTemppath = kv::text::trim(path);
  return saved(ctx, "S暫存檔路徑設定完成");
}

ConsoleReply setConsolePageRange(RuntimeContext& ctx) {
  ctx.setmark(mark::kAskPageRange.pos, "1");
  return saved(ctx, "S頁數選擇設定完成");
}

ConsoleReply setConsolePassword(RuntimeContext& ctx, std::string_view user, std::string_view password) {
  // Tested before the user id, so the login can be switched off with the id left blank.
  if (kv::text::trim(password).empty()) {
    ctx._xPassmode = "0";
    ctx._xPasshash.clear();
    return saved(ctx, "S登入密碼已取消");
  }
  if (kv::text::trim(user).empty()) return {false, "W請輸入使用者代號"};
  // Padded to the full ten characters, so no tail of a longer earlier id remains.
  ctx.setmark(kUserPos, kv::text::pad(kv::text::trim(user), kUserLen));
  // Blanks out the clear-text password field, so that only the hash stored below is kept.
  ctx.setmark(kClearPasswordPos, std::string(kClearPasswordLen, ' '));
  ctx._xPasshash = hashPassword(password);
  ctx._xPassmode = "1";
  return saved(ctx, "S登入密碼設定完成");
}

}  // namespace kv::shell
