// The database builders: `_indexqz` makes the service database QZ,
// `_indexyq` the inventory database YQ and `_index` the earlier layout of QZ,
// each from its catalogue (catalog.h) and nothing else, into the folder they
// are given (no process-wide change of the current folder).
//
// A build announces its steps through `DisplayStatus` in this order:
//   "Creating database...", "Creating table <NAME>..." for each table,
//   "Creating view <NAME>..." for each view, "Finished."
// (names in capitals, in the catalogue's order).
//
// Safety.  Replacing a table file that another workstation holds open would
// succeed silently on Linux and lose that workstation's writes, so a build
// first takes the exclusive use of the container and of every existing table
// file of the database and stops with kInUse, naming the first file in use,
// before anything is changed.  It then builds the whole database in the
// scratch folder `<folder>/<NAME>_BUILD.TMP`; only when that build is
// complete and synced does it write the move manifest `<NAME>_MOVE.KV`,
// move the old files aside into `<upd>/<name>_<yyyymmdd>_<hhmmss>` and the
// new ones into place, and remove the manifest.  A build that fails leaves
// the old files as they were.  A process that dies part way is put right by
// recoverBuilds(): a manifest means the new set is complete, so the move is
// finished; a scratch folder without a manifest is an unfinished build and is
// removed (the old files were never touched).  The lock file
// `<NAME>_BUILD.LCK` keeps two builders of one database apart.
//
// Files replaced: the container (.DBC .DCT .DCX) and, for each table of the
// catalogue, its .DBF .FPT and .CDX.  Every other file of the folder stays
// untouched.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/status.h"
#include "engine/viewspec.h"
#include "schema/catalog.h"

namespace kv::schema {

// Shows a status text without waiting (the status window of the program, a
// log line when headless).  `lcmessage` is plain ASCII.
using DisplayStatus = std::function<void(const std::string& lcmessage)>;

struct BuildOptions {
  DisplayStatus status;  // empty: the texts are shown nowhere
  // Where the replaced files are kept.  Empty: the folder `upd` beside the
  // target folder (`<start>/upd` for `<start>/data`).  It must be on the same
  // file system as the target folder.
  std::string updFolder;
  // When given, every database open in it is closed before the build, and
  // the new database is opened in it as the current database afterwards.
  kv::Environment* env = nullptr;
  // How long to wait for the exclusive use of each file.
  kv::LockWait wait = kv::LockWait::noWait();
  // Test hook: called before each rename of the move with its number from 0.
  std::function<void(int step)> beforeMoveStep;
  // Called once the exclusive use of every file is held, before anything is
  // built (the structure update copies the data folder aside here).  A
  // failure stops the build with nothing changed.
  std::function<kv::Status()> prepare;
  // Called when the new database is complete in the scratch folder, before
  // the move (the structure update appends the old rows into the new tables
  // there and closes them).  A failure leaves the old files as they were.
  std::function<kv::Status(const std::string& scratch)> fill;
};

// Builds `db` in `folder` (which must exist).  kInUse when a file of the
// database is open elsewhere; any other failure leaves the old files.
kv::Status buildDatabase(const DatabaseDef& db, const std::string& folder, const BuildOptions& options = {});
// Builds several databases into `folder` as one: one scratch folder and one
// move (named after the first database), so that a process that dies part
// way leaves either every old database or every new one.
kv::Status buildDatabases(const std::vector<const DatabaseDef*>& dbs, const std::string& folder,
                          const BuildOptions& options = {});

kv::Status _indexqz(const std::string& folder, const BuildOptions& options = {});
kv::Status _indexyq(const std::string& folder, const BuildOptions& options = {});
// The earlier layout of the service database (container QZ.DBC).
kv::Status _index(const std::string& folder, const BuildOptions& options = {});

// Puts right what an interrupted build of any database left in `folder`:
// finishes a move that has its manifest, removes an unfinished scratch build.
// Leaves alone a build that a live process is running.  Every builder runs
// this first; start-up should run it on the data folder before opening it.
kv::Status recoverBuilds(const std::string& folder);

// The status texts of a build of `db`, in their order.
std::vector<std::string> buildSteps(const DatabaseDef& db);

// The SELECT text that the container records for a view:
// "SELECT * FROM qz!supkind ORDER BY supkind.line_no".
std::string viewSql(const DatabaseDef& db, const kv::ViewSpec& view);

// The field definitions of a table file: names cut to the ten characters
// a table file holds, widths of the fixed-width types left to the engine.
std::vector<kv::FieldSpec> fieldSpecs(const TableDef& table);

// Creates table `def` in `folder` as a table of the container `database`
// ("QZ.DBC"; empty for a free table) with its tags, and closes it.  An
// existing table of that name is replaced.
kv::Status makeTable(const TableDef& def, const std::string& folder, const std::string& database);

}  // namespace kv::schema
