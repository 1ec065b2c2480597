/*
 * Sends the shell's statements to the remote database and turns failures into message boxes,
 * retries or small result codes. getcnt opens a connection and returns its handle without storing
 * it; the lookups, the settings strings and the log read the handle from ctx._xConnectionid, while
 * the two transaction calls take theirs as an argument. Names spliced into statement text pass
 * sqlIdentifier or come from a fixed table, and values go as parameters. How often a failing
 * lookup or transaction step is tried again is read from the settings strings on each call.
 */
#include "shell/remote_procedures.h"

#include <cctype>
#include <cstdio>

#include "engine/big5.h"
#include "engine/text.h"
#include "shell/settings_positions.h"

namespace kv::shell {

namespace {

const char* const kNoChannel = "W通道無法建立,請重新進入";

// Takes the leading digits of a setting: "12x" gives 12, while a blank, "0" or "-5" gives
// whenUnset, because the loop stops at the first character that is no digit.
int triesOf(const RuntimeContext& ctx, MarkPos p, int whenUnset) {
  const std::string t = kv::text::trim(read(ctx, p));
  int n = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : whenUnset;
}

std::string rightAligned5(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5d", n);
  return buf;
}

// The retried transaction step of sqlsettrans and sqlsetcomi.
int retried(const RuntimeContext& ctx, const std::function<int()>& step, const char* waitText, const char* lastText) {
  // With a limit of 20 the step runs at most 20 times: the waits after failures 1 to 19 announce
  // tries 2 to 20, and the twentieth failure shows lastText instead. The limit is at least 1 here,
  // so the step runs at least once.
  const int limit = triesOf(ctx, mark::kRemoteTries, 20);
  int r = -1;
  for (int k = 1;; ++k) {
    r = step();
    if (r == 1) return 1;
    if (k >= limit) {
      ctx.msgbox(lastText);
      return r;
    }
    ctx.msgbox(std::string("C") + waitText + rightAligned5(k + 1));
  }
}

// Both public lookups end here. One blank means the lookup was refused or given up; an empty
// string means the server answered but had no row, or a NULL in the column. keys and keyFields run
// in parallel, the n-th key bound to the n-th "?": fields k1 and k2 give "WHERE k1 = ? AND k2 =
// ?".
std::string lookup(const RuntimeContext& ctx, const std::vector<SqlValue>& keys, std::string_view table,
                   const std::vector<std::string_view>& keyFields, std::string_view selectList,
                   std::string_view returnField, const TabWaiting& tab) {
  for (const SqlValue& k : keys)
    if (!k) return " ";
  if (!sqlIdentifier(table) || !sqlSelectList(selectList) || !sqlIdentifier(returnField)) return " ";
  std::string sql = "SELECT " + std::string(selectList) + " FROM " + std::string(table) + " WHERE ";
  for (size_t i = 0; i < keyFields.size(); ++i) {
    if (!sqlIdentifier(keyFields[i])) return " ";
    if (i) sql += " AND ";
    sql += std::string(keyFields[i]) + " = ?";
  }
  // Unlike in the transaction steps, an unset limit is 0 and means no limit. A failing lookup then
  // goes on until tab says stop, or ends after its first failure when tab is unset.
  const int limit = triesOf(ctx, mark::kRemoteLookupTries, 0);
  RemoteConnections& links = remoteConnections(ctx);
  for (int attempts = 0;;) {
    if (limit > 0 && attempts >= limit) return " ";
    kv::Result<SqlResult> r = links.exec(ctx._xConnectionid, sql, keys);
    const char* wait = nullptr;
    if (!r.ok()) {
      wait = "C遠端存取中.........#3";
    } else if (!r->hasCursor()) {
      wait = "C遠端存取中.........#2";
    } else if (r->rows.empty()) {
      return std::string();
    } else if (const int c = r->column(returnField); c < 0) {
      wait = "C遠端存取中.........#1";
    } else {
      const SqlValue& v = r->rows.front()[static_cast<size_t>(c)];
      return v ? *v : std::string();
    }
    ctx.msgbox(wait);
    if (!tab || tab()) return " ";
    ++attempts;
  }
}

// Matched by index with kMarkNumbers and with the columns that getsqlmark selects, sysmark0 last,
// so the three orders must change together.
const char* const kMarkNames[] = {"sysmark", "sysmark2", "sysmark3", "sysmark4", "sysmark5",
                                  "sysmark6", "sysmark7", "sysmark8", "sysmark9", "sysmark0"};

}  // namespace

bool sqlIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!std::isalpha(first) && first != '_') return false;
  for (char c : name) {
    // The character functions need an unsigned value, and some locales count high bytes as
    // letters; the 0x80 test keeps the bytes of Big5 text out in any locale.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (!std::isalnum(u) && u != '_')) return false;
  }
  return true;
}

bool sqlSelectList(std::string_view list) {
  if (kv::text::trim(list) == "*") return true;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    // An empty piece fails sqlIdentifier, so "a,,b" and "a," are refused, and "*" passes only when
    // it stands alone.
    const std::string name = kv::text::trim(list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (!sqlIdentifier(name)) return false;
    if (comma == std::string_view::npos) return true;
    from = comma + 1;
  }
}

int64_t getcnt(const RuntimeContext& ctx, std::string_view server, std::string_view database,
               const CredentialPrompt& ask, std::string* error) {
  // An unset ask counts as the user giving up.
  std::optional<DbCredential> cred = ask ? ask(std::string(server), std::string(database)) : std::nullopt;
  if (!cred) {
    if (error) *error = "no credential";
    return -1;
  }
  std::string conn = connectionString(server, database, *cred);
  // The password now stands in conn as well, which connect wipes; this clears the typed copy
  // whether or not the connect succeeds.
  std::fill(cred->pwd.begin(), cred->pwd.end(), '\0');
  return remoteConnections(ctx).connect(conn, error);
}

bool sqlrun(const RuntimeContext& ctx, std::string_view statement, const std::vector<SqlValue>& params,
            SqlResult* out) {
  kv::Result<SqlResult> r = remoteConnections(ctx).exec(ctx._xConnectionid, statement, params);
  if (!r.ok()) {
    ctx.msgbox(kNoChannel);
    return false;
  }
  // On failure out keeps what it held before the call.
  if (out) *out = std::move(*r);
  return true;
}

int sqlsettrans(const RuntimeContext& ctx, int64_t handle, int mode) {
  return retried(
      ctx, [&] { return remoteConnections(ctx).setTransactionMode(handle, mode); },
      "通道品質不良,請檢查通道<trans error>.....#", "W通道連結不成功(Set Trans. Error),請重存");
}

int sqlsetcomi(const RuntimeContext& ctx, int64_t handle) {
  return retried(
      ctx, [&] { return remoteConnections(ctx).commit(handle); }, "通道品質不良,請檢查通道<commimt error>...#",
      "W存檔通道連結不成功(Set Commit. Error),請重存");
}

std::string getsqlname(const RuntimeContext& ctx, const SqlValue& key, std::string_view table,
                       std::string_view keyField, std::string_view selectList, std::string_view returnField,
                       const TabWaiting& tab) {
  return lookup(ctx, {key}, table, {keyField}, selectList, returnField, tab);
}

std::string get2sqlname(const RuntimeContext& ctx, const SqlValue& key, const SqlValue& key2, std::string_view table,
                        std::string_view keyField, std::string_view keyField2, std::string_view selectList,
                        std::string_view returnField, const TabWaiting& tab) {
  return lookup(ctx, {key, key2}, table, {keyField, keyField2}, selectList, returnField, tab);
}

int savesqlmark(const RuntimeContext& ctx, std::string_view program, std::string_view name) {
  const std::string* value = nullptr;
  std::string column;
  for (size_t i = 0; i < 10; ++i)
    if (name == kMarkNames[i]) {
      // Taken from the table rather than from the caller's text, because it is spliced into the
      // statements below.
      column = kMarkNames[i];
      value = ctx.sysmark(kMarkNumbers[i]);
    }
  if (!value) return -4;
  // The stored text has a fixed width: a longer value is cut and a shorter one filled with blanks
  // to kMarkLength.
  std::string text = value->substr(0, kMarkLength);
  text.resize(kMarkLength, ' ');
  RemoteConnections& links = remoteConnections(ctx);
  // Finds out whether the program has a row, then changes one column of it or inserts a row
  // holding just that mark; the other marks of an existing row stay as they are.
  kv::Result<SqlResult> found =
      links.exec(ctx._xConnectionid, "SELECT prgname FROM sysinit WHERE prgname = ?", {std::string(program)});
  if (!found.ok()) return -1;
  if (!found->rows.empty()) {
    auto up = links.exec(ctx._xConnectionid, "UPDATE sysinit SET " + column + " = ? WHERE prgname = ?",
                         {text, std::string(program)});
    return up.ok() ? 1 : -2;
  }
  auto in = links.exec(ctx._xConnectionid, "INSERT INTO sysinit (prgname, " + column + ") VALUES (?, ?)",
                       {std::string(program), text});
  return in.ok() ? 1 : -3;
}

int getsqlmark(RuntimeContext& ctx, std::string_view program) {
  kv::Result<SqlResult> r = remoteConnections(ctx).exec(
      ctx._xConnectionid,
      "SELECT sysmark, sysmark2, sysmark3, sysmark4, sysmark5, sysmark6, sysmark7, sysmark8, sysmark9, sysmark0 "
      "FROM sysinit WHERE prgname = ?",
      {std::string(program)});
  if (!r.ok()) return -1;
  if (r->rows.empty()) return -2;
  const std::vector<SqlValue>& row = r->rows.front();
  // A NULL column empties its string. Nothing in ctx is assigned before this point, so a failed
  // query also leaves the strings unchanged.
  for (size_t i = 0; i < 10 && i < row.size(); ++i) *ctx.sysmark(kMarkNumbers[i]) = row[i].value_or(std::string());
  return 1;
}

kv::Status insertRemoteLog(const RuntimeContext& ctx, std::string_view suffix, const std::vector<std::string>& values) {
  // The suffix is checked on its own, so it must itself begin with a letter or "_": "a1" gives
  // syskvlog_a1, "1a" is refused.
  const std::string s = kv::text::trim(suffix);
  if (!s.empty() && !sqlIdentifier(s)) return kv::Status(kv::Code::kInvalid, "操作記錄的資料表名稱不正確");
  const std::string table = s.empty() ? "syskvlog" : "syskvlog_" + s;
  // The statement has ten "?" marks, so values must hold ten entries in the order of the columns
  // named below.
  std::vector<SqlValue> params(values.begin(), values.end());
  const std::string sql = "INSERT INTO " + table +
                          " (datadate, sysname, tradeno, starttime, cmdname, hostid, osuser, dbuser, okmark, "
                          "transnote) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  if (!sqlrun(ctx, sql, params)) {
    ctx.msgbox("WLOG通道無法建立!");
    return kv::Status(kv::Code::kIoError, "LOG通道無法建立");
  }
  return kv::Status::Ok();
}

}  // namespace kv::shell
