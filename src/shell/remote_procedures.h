// The remote-database procedures over the run's shared connection
// _xConnectionid (remote_db.h): opening a connection, running a statement,
// the transaction mode and commit with their retries, the remote code-to-name
// lookups, the settings strings in the remote table sysinit and the remote
// store of the activity log.
//
// Values always travel as bound parameters.  What must be spliced into a
// statement's text (a table, a column, the log table's suffix) is checked
// against sqlIdentifier first and refused when it does not match, so no
// outside text can change what a statement does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/remote_db.h"
#include "shell/runtime_context.h"

namespace kv::shell {

// A plain SQL name: a letter or "_" and then letters, digits and "_", at
// most 63 characters.
bool sqlIdentifier(std::string_view name);
// A select list: "*" or sqlIdentifier names joined by "," (blanks around
// them allowed).
bool sqlSelectList(std::string_view list);

// Opens a connection through the driver "SQL SERVER" to `server` and
// `database`, with the database credential that `ask` obtains from the user
// (never the login's password); the handle, or -1 when the user gave up or
// the connection failed (`error` then says why, without the credential).
int64_t getcnt(const RuntimeContext& ctx, std::string_view server, std::string_view database,
               const CredentialPrompt& ask, std::string* error = nullptr);

// Runs `statement` with `params` on _xConnectionid.  On failure shows
// "W通道無法建立,請重新進入" and returns false; `out` gets the result.
bool sqlrun(const RuntimeContext& ctx, std::string_view statement, const std::vector<SqlValue>& params = {},
            SqlResult* out = nullptr);

// Sets the transaction mode (1 automatic, 2 manual) of `handle`, or commits
// its transaction, trying up to settings position 81 times (0 or blank: 20).
// Between tries the wait window "通道品質不良,請檢查通道<trans error>.....#"
// (or "...<commimt error>...#") with the next try's number right-aligned in
// five characters; after the last the box "W通道連結不成功(Set Trans. Error),請重存"
// (or "W存檔通道連結不成功(Set Commit. Error),請重存").  1, or the last failing result.
int sqlsettrans(const RuntimeContext& ctx, int64_t handle, int mode);
int sqlsetcomi(const RuntimeContext& ctx, int64_t handle);

// Whether the user has pressed Tab to give up a remote lookup that keeps
// failing.  Unset: no keyboard, so the lookup gives up after one failing try.
using TabWaiting = std::function<bool()>;

// The remote code-to-name lookups: `returnField` of the first row of
// `table` whose `keyField` equals `key` (and `keyField2` equals `key2`),
// reading `selectList`.  A null key, names that are no plain SQL names, a
// lasting failure (settings position 101 tries, 0 or blank without limit,
// until Tab) give the one-blank text; a row without the value gives the
// empty value of the column (a blank text).  Failed tries show the wait
// windows "遠端存取中.........#1" (no such column), "#2" (no result) and
// "#3" (the query failed).
std::string getsqlname(const RuntimeContext& ctx, const SqlValue& key, std::string_view table,
                       std::string_view keyField, std::string_view selectList, std::string_view returnField,
                       const TabWaiting& tab = {});
std::string get2sqlname(const RuntimeContext& ctx, const SqlValue& key, const SqlValue& key2, std::string_view table,
                        std::string_view keyField, std::string_view keyField2, std::string_view selectList,
                        std::string_view returnField, const TabWaiting& tab = {});

// The settings strings in the remote table sysinit (prgname, sysmark,
// sysmark1 .. sysmark9, sysmark0).  savesqlmark: 1 stored, -1 the query
// failed, -2 the update failed, -3 the insert failed, -4 a name other than
// "sysmark", "sysmark2" .. "sysmark9", "sysmark0".  getsqlmark: 1 loaded, -1
// the query failed, -2 no row for the program (the strings stay unchanged).
int savesqlmark(const RuntimeContext& ctx, std::string_view program, std::string_view name);
int getsqlmark(RuntimeContext& ctx, std::string_view program);

// One activity-log row into the remote table syskvlog, or syskvlog_<suffix>
// when the suffix is not blank; the ten values in the field order of the
// local table, the date as yyyymmdd.  A suffix that is not a plain SQL name
// writes nothing (kInvalid); a failed insert has shown sqlrun's message and
// then "WLOG通道無法建立!".
kv::Status insertRemoteLog(const RuntimeContext& ctx, std::string_view suffix, const std::vector<std::string>& values);

}  // namespace kv::shell
