// Fixtures of the report tests: the period list's tables in a scratch
// installation, rows put in by field name, a runtime context with scripted
// messages, and the report output with its printer and windows replaced.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "reports/pdayqzcrm.h"
#include "shell/msgbox.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::reports::testing {

// A QApplication (fonts, widgets) for the whole program.
void ensureApp();

// Field name -> value; texts are UTF-8 and stored as Big5, dates "yyyymmdd",
// numbers as decimal text prefixed by "#".
using Fields = std::map<std::string, std::string>;

class PeriodFixture {
 public:
  PeriodFixture();
  ~PeriodFixture();

  const std::string& start() const { return start_; }
  const std::string& data() const { return data_; }
  void add(const std::string& table, const Fields& fields);
  // Opens the six tables in `ws` and answers them.
  PdayqzcrmTables open(kv::Workspace& ws);
  // Files of the temporary folder.
  std::vector<std::string> tempFiles() const;

  kv::shell::ScriptedMessages messages;
  kv::shell::RuntimeContext ctx;

 private:
  std::string root_, start_, data_;
};

// Stores bytes that are no number into the number field `field` of the first
// row of the table at `path` (no extension) whose `keyField` is `key`, as a
// crashed editor or a broken copy leaves a file; reading that field then
// fails.  The table must not be open elsewhere.
void damageNumber(const std::string& path, const char* keyField, const char* key,
                  const char* field);
// The start of the message a print routine shows when that read fails.
std::string damagedNumberMessage(const char* field);

// The variables a layout should see, by name, and a check that `v` holds
// each of them (`report` names the report in a failure).
using ExpectedVariables = std::vector<std::pair<const char*, QVariant>>;
void expectVariables(const char* report, const kv::report::Variables& v,
                     const ExpectedVariables& want);

// Reads one text field of every row of the result table at `path` (UTF-8,
// trimmed; "NULL" for a null).
std::vector<std::string> column(const std::string& path, const std::string& field);

}  // namespace kv::reports::testing
