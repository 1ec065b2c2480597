// Opening tables by name, their file and record locks with the system's
// retry messages, and the small services for entry forms and table making.
//
// The caller's table name (`ctablename`) is a table of one of the run's two
// databases named with it ("qz!usermark", "yq!seqno"), found in that
// database's folder (databaseFolder) and never along the search path; a free
// table found on the search path by its bare name ("menuitem", "syskvlog");
// or a path without extension (a temporary table of tempfile "F").  Stored
// path texts with "\" are accepted.
// The functions on a kv::Table work on a table that the caller owns and
// closes; the ones on a kv::Workspace open the table there under its bare
// name as alias, as the forms' work areas do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"

namespace kv::shell {

// The folder of the run's database `name` (any letter case): the service
// database QZ in the installation's data folder; the inventory database YQ
// there too, or, when the installation is linked to the inventory product
// (position 246 "1" with a folder in 247..276), in the linked product's
// folder.  Empty for any other name.  A native path.
std::string databaseFolder(const RuntimeContext& ctx, std::string_view name);

// Opens the database `name` ("QZ", "YQ") from its databaseFolder in `env`
// unless it is open there; it is never looked for along the search path.
// The environment's current database stays the one it was; with none
// current, the opened one becomes it.
kv::Status openRunDatabase(const RuntimeContext& ctx, kv::Environment& env, std::string_view name);

// The table file `ctablename` names: "db!table" in the database's folder; a
// path; or a bare name looked for in the start folder, along the search path
// and in the temporary folder.  Empty when there is none.
std::string tablePath(const RuntimeContext& ctx, std::string_view ctablename);

// Opens the table for shared use.  kNotFound when it does not exist; shows
// no message.
kv::Result<std::unique_ptr<kv::Table>> openfile(const RuntimeContext& ctx, std::string_view ctablename);

// Opens the table for exclusive use.  When `ctablename` is a bare name whose
// alias is open in the caller's own workspace (aliasOpen returns true), it
// shows "W檔案使用中(<name>)" once and returns kInUse instead of waiting for
// a close that cannot come.  kInUse also when another opener holds the table.
kv::Result<std::unique_ptr<kv::Table>> openonly(const RuntimeContext& ctx, std::string_view ctablename,
                                                const std::function<bool(const std::string& alias)>& aliasOpen = {});

// The same in a workspace: the table opened there under its bare name (the
// alias) and selected.  openonly refuses, with "W檔案使用中(<name>)" once,
// a bare name whose alias the workspace already holds.
kv::Result<kv::Cursor*> openfile(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view ctablename);
kv::Result<kv::Cursor*> openonly(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view ctablename);

// The file lock of the table; waits for it without limit.  Should a try end
// without the lock (each try lasts ctx.lockTryMs), "S目前檔案被鎖定,請重試" is
// shown and the lock is tried again; returns when it is held.  A fault other
// than a lock held elsewhere is returned.
kv::Status lockfdb(const RuntimeContext& ctx, kv::Table& table);
// The record lock of `recno`, the same way, with "S目前記錄被鎖定,請重試".
kv::Status lockrdb(const RuntimeContext& ctx, kv::Table& table, uint32_t recno);
// Releases every lock held on the table.
kv::Status unlockdb(kv::Table& table);
// Appends a blank row and locks it with lockrdb; returns its record number.
kv::Result<uint32_t> appenddb(const RuntimeContext& ctx, kv::Table& table);

// Creates the table `path` (a path or a bare name, taken in the start folder)
// as a free table from field clauses such as "tradeno C(10)", "amount N(12,2)",
// "datadate D", "askmemo M", "okmark L", "qty I".  kInvalid with the clause
// when one cannot be read.  The table is created and closed.
kv::Status createdbf(const RuntimeContext& ctx, std::string_view path, const std::vector<std::string>& cFld);
// One field clause as a field.
kv::Result<kv::FieldSpec> parseFieldClause(std::string_view clause);

// True when an entry form should turn the key into a Down-arrow key: the key
// is Enter (13) and the data-entry state is 1 (adding) or 3 (editing).
bool appendkey(int keyCode, int state);

// Does nothing; for forms that need an empty method.
inline void nothing() {}

}  // namespace kv::shell
