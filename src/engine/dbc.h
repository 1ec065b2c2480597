// Database containers and the environment that holds the open databases.
//
// A database is a container file <NAME>.DBC with its memo <NAME>.DCT and
// index <NAME>.DCX, in the published container layout: a DBF-layout table of
// objects, one row per object (OBJECTID, PARENTID, OBJECTTYPE "Database",
// "Table", "Field", "Index", "View"; OBJECTNAME; PROPERTY, a memo of the
// object's properties; CODE; RIINFO; USER), in the folder that holds its
// tables.  The engine reads from it which tables belong to the database and
// their fields' long names (`ctm.attention10` style names longer than the
// ten characters a DBF field name can hold).  View definitions are not read
// back from a container: views come from the built-in catalogue under the
// same names, so the view rows a container holds are informational.
//
// Opening a database first rolls back a hot transaction journal left in its
// folder by a process that died while committing (see journal.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os_file.h"
#include "engine/status.h"
#include "engine/table.h"

namespace kv {

// What a container lists for one table.
struct ContainerTable {
  std::string name;                    // lower case, the file's name without extension
  std::vector<std::string> fieldNames; // long names, lower case, in field order ("" for none)
  std::vector<std::pair<std::string, std::string>> tags;  // (tag name, expression), informational
};

struct ContainerView {
  std::string name;   // lower case
  std::string sql;    // informational text
};

class Database {
 public:
  const std::string& name() const { return name_; }      // lower case: "qz"
  const std::string& folder() const { return folder_; }  // absolute
  const std::string& path() const { return path_; }      // the .DBC file ("" for a folder database)
  bool exclusive() const { return exclusive_; }

  // The path of member table `table` (kNotFound when the database has no
  // such table).
  Result<std::string> tablePath(std::string_view table) const;
  std::vector<std::string> tableNames() const;
  // The long name of field number `index` (0-based) of `table`, whose name
  // in the table file is `shortName`, or "" when it has none.
  std::string longFieldName(std::string_view table, size_t index, std::string_view shortName) const;
  const ContainerTable* table(std::string_view name) const;

 private:
  friend class Environment;
  friend class Container;
  std::string name_, folder_, path_;
  bool exclusive_ = false;
  bool wholeFolder_ = false;  // every table file of the folder is a member
  std::map<std::string, ContainerTable> tables_;
  std::unique_ptr<File> dbc_;  // the container, open (and marked in use) for as long as the database
};

// Reading and writing the container file.
class Container {
 public:
  // Creates (replaces) `<folder>/<NAME>.DBC` listing `tables` and `views`.
  static Status create(const std::string& folder, std::string_view name, const std::vector<ContainerTable>& tables,
                       const std::vector<ContainerView>& views);
  // Reads the tables and their long field names from `<path>` (.DBC) and
  // its memo file.
  static Result<std::vector<ContainerTable>> read(const std::string& path);
  // Adds one table's rows to the container `path` (which must not be open
  // elsewhere).
  static Status addTable(const std::string& path, const ContainerTable& table);
};

class Environment {
 public:
  Environment() = default;
  ~Environment();

  // Folders searched for a database named without a folder (a linked `YQ`
  // found in the sibling product's data folder).
  void setSearchPath(std::vector<std::string> folders) { searchPath_ = std::move(folders); }
  const std::vector<std::string>& searchPath() const { return searchPath_; }

  // Opens the container `nameOrPath` ("QZ", "data/QZ.DBC", "/x/data/yq"):
  // a path as given, else the current folder, then the search path.  The
  // database becomes current.  Opening a database already open gives it.
  Result<Database*> openDatabase(std::string_view nameOrPath, bool exclusive = false,
                                 const LockWait& wait = LockWait::noWait());
  // Creates (replacing) the container `name` in `folder` with no tables and
  // opens it exclusively (builders add the tables with addTable).
  Result<Database*> createDatabase(const std::string& folder, std::string_view name);
  // Registers the folder `folder` as the database `name` without a
  // container: every table file of the folder is a member, no field has a
  // long name.  For free-table folders and tests.
  Result<Database*> attachFolder(std::string_view name, const std::string& folder);
  // Adds a table made by Table::create to an open database's container.
  Status addTable(std::string_view database, const ContainerTable& table);
  Status closeDatabase(std::string_view name);
  void closeAll();

  Database* database(std::string_view name);
  const Database* database(std::string_view name) const;
  Database* current() { return current_; }
  const Database* current() const { return current_; }
  Status setCurrent(std::string_view name);

  // Rolls back a hot journal of the folder that holds `path` (a table file),
  // once per folder and open of this environment.
  Status recoverFolderOf(const std::string& path);
  // How long recovery waits for a commit in progress elsewhere.
  void setRecoveryWaitMs(int ms) { recoveryWaitMs_ = ms; }

 private:
  std::map<std::string, std::unique_ptr<Database>> dbs_;
  Database* current_ = nullptr;
  std::vector<std::string> searchPath_;
  int recoveryWaitMs_ = 10000;
};

}  // namespace kv
