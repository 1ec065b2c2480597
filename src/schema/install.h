// A fresh installation: what a new installation folder holds before its
// first start, laid out where nothing is there yet.
//
//   <start>/data             QZ (by _indexqz) and, unless the inventory
//                            database is the linked sibling product's, YQ
//                            (by _indexyq, which also makes `addr`)
//   <start>/upd, bak, jpg, prg   the folders the start-up makes
//   <start>/lib/MENUITEM.DBF the menu functions, filled from menuitem.h
//   <start>/lib/GRAPHXY.DBF  the chart templates, one row per chart kind
//   <start>/HELPKV.DBF       the help topics, empty (attached as the help
//                            source because it exists in the start folder)
// `lib` is on the search path under both the default and the short setting
// of the system path, so `menuitem` and `graphxy` are found by a bare name.
//
// Nothing that exists is replaced: a database is built only when neither
// its container nor any of its table files is in `data`, a shipped list is
// written only when its table file is missing.  A folder with some of the
// service database's files but no ticket table is refused (kInvalid): it is
// a damaged installation, not a new one, and building would wipe its files.
#pragma once

#include <functional>
#include <string>

#include "engine/status.h"
#include "schema/builder.h"

namespace kv::schema {

// The folder of the shipped lists found on the search path.
inline constexpr const char* kListFolder = "lib";

struct InstallOptions {
  DisplayStatus status;  // the builders' status texts
  // False when the inventory database is the linked sibling product's
  // (settings position 246 "1"): YQ is then not built here.
  bool buildInventory = true;
};

// Lays out the installation folder `startFolder` (created when missing) as
// above.  Runs recoverBuilds on `data` first.  kInUse when a file the
// builders would replace is in use.
kv::Status layOutInstallation(const std::string& startFolder, const InstallOptions& options = {});

// Whether `folder` holds none of the files of `db` (container or tables).
bool databaseAbsent(const DatabaseDef& db, const std::string& folder);

// Writes the shipped list `def` as the free table <folder>/<NAME>.DBF with
// the rows that `fill` appends (null: none), complete or not at all: it is
// made in a scratch folder and its table file moved into place last.
kv::Status writeShippedList(const TableDef& def, const std::string& folder,
                            const std::function<kv::Status(kv::Table&)>& fill = {});

// Appends the rows of menuitemRows() to an open `menuitem` table, captions
// converted to stored Big5.
kv::Status fillMenuitem(kv::Table& table);

}  // namespace kv::schema
