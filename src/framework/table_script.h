// One statement of the maintenance console's service codes ("@command",
// "#table@command"), run in the program's script sandbox in its table
// functions mode (shell/script_sandbox.h: the bare language, no file,
// process, network or settings access, the time and memory limits of every
// script) with these table functions only:
//
//   table                 the table the code names (the "#table@" codes),
//                         else undefined
//   use(name)             a table of the program by name ("qzcrm"), opened
//                         exclusively for the statement through the host
//   t.count()             the number of records (deleted ones included)
//   t.fields()            the field names, lower case
//   t.get(recno, field)   a field's value: text (trailing blanks kept),
//                         number, true/false, "yyyymmdd" for a date
//   t.set(recno, field, value)
//   t.deleted(recno)      whether the row is marked deleted
//   t.remove(recno), t.recall(recno)   set or clear the delete mark
//   t.append()            a new blank row; its record number
//
// A table function that fails throws a script error with the engine's
// message, which ends the statement.
#pragma once

#include <functional>
#include <string>

#include "engine/status.h"
#include "framework/script_runner.h"

namespace kv {
class Table;
}

namespace kv::framework {

struct TableScriptHost {
  // The table the "#table@" code names (null for an "@" code).
  kv::Table* selected = nullptr;
  // The table of the program by name for use(); its failure is thrown.
  std::function<kv::Result<kv::Table*>(const std::string& name)> use;
};

shell::ScriptOutcome runTableStatement(const std::string& statement, TableScriptHost& host, int timeoutMs);

}  // namespace kv::framework
