// The customer query windows' rules (`outpcsfmt`, `qzctmsfmt`) and the pick
// list's data-group test (`lookqzctm`), apart from the windows.
//
// A query window holds one value per criterion; the first criterion in the
// window's order that holds a value is used (one criterion at a time).  Each
// criterion names its comparison:
//   kWhole     the field equals the value, trailing blanks aside (the number)
//   kPrefix    the stored field (blank-padded to its width) and the trimmed
//              value agree over the length of the shorter (the code lists:
//              grade "A" finds "AB"; a blank field is never found)
//   kContains  the field contains the trimmed value, found only at character
//              boundaries of the stored Big5 text (a trail byte that looks
//              like an ASCII letter is never matched on its own)
//   kDate      the date field equals the date
// Whole-value and date criteria and the exclusion of invalid customers are
// evaluated as bound predicates over the row's values; nothing is ever built
// into the text of an expression.  Rows are read from the customer table as
// stored (changes the caller has not saved are not seen).
//
// Values are stored Big5 bytes (the windows convert at the widget).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"

namespace kv::customers {

enum class QueryWindow { kOutpcsfmt, kQzctmsfmt };
enum class Match { kWhole, kPrefix, kContains, kDate };

struct Criterion {
  const char* caption;              // UTF-8, as on the window
  std::vector<std::string> fields;  // a row matches when any of them matches
  Match match;
  const char* orderField;           // the result's order
};

// The criteria of a window in the order the OK button tries them.
//   outpcsfmt: 0 number, 1 birthday, 2 name, 3 telephone, 4 mobile, 5 address
//   qzctmsfmt: 0 number, 1 grade, 2 job, 3 supplier category, 4 skin type,
//              5 source, 6 telephone, 7 mobile, 8 name, 9 company name,
//              10 birthday, 11 mailing address
const std::vector<Criterion>& criteria(QueryWindow w);

// The value of one criterion box: text (stored bytes) or a date.
struct CriterionValue {
  std::string text;
  Date date;
  bool holdsValue(Match m) const;
};

struct QueryEntries {
  std::vector<CriterionValue> values;  // one per criterion of the window
  bool excludeInvalid = true;          // "排除無效客戶" (outpcsfmt only)
};

// The one-at-a-time rule: which criteria are enabled given which boxes hold
// a value (index as criteria()).  Returns one flag per criterion.
std::vector<bool> enabledCriteria(QueryWindow w, const std::vector<bool>& filled);

// The first criterion holding a value, or nullopt.
std::optional<int> firstCriterion(QueryWindow w, const QueryEntries& e);

// The stored rows (record numbers) matching criterion `index` with `value`,
// in the criterion's order (ties in record order); invalid customers left
// out when `excludeInvalid`.
kv::Result<std::vector<uint32_t>> matchingRows(kv::Cursor& customers, QueryWindow w, int index,
                                               const CriterionValue& value, bool excludeInvalid);

// What the OK button of a query window does.
struct QueryOutcome {
  enum class Kind { kNoCriterion, kNumber, kRows } kind = Kind::kNoCriterion;
  std::string message;          // kNoCriterion: the message to show
  std::string number;           // kNumber: the value for cCtmno
  std::vector<uint32_t> rows;   // kRows: for the result table and pick list
};
kv::Result<QueryOutcome> runQuery(const shell::RuntimeContext& ctx, kv::Cursor& customers, QueryWindow w,
                                  const QueryEntries& e);

// Writes the stored rows `rows` of the customer table, every field, in that
// order, as a new table at `path` (replacing one of that name), left closed.
kv::Status writeResultTable(kv::Cursor& customers, const std::vector<uint32_t>& rows, const std::string& path);

// The pick list's data-group test of the customer `ctmno`, read as stored:
// an empty text when it may be picked, else the refusal message
// "S 非群組無權限,故不可異動".
kv::Result<std::string> pickRefusal(const shell::RuntimeContext& ctx, kv::Cursor& customers, std::string_view ctmno);

// A whole query with its pick: the result table is written under a
// temporary name ("F"), opened exclusively in the workspace and made current
// while `pick` runs with its alias; then closed and erased.  `pick` returns
// the picked number or an empty text.  Returns the new value of cCtmno, or
// nullopt when no criterion held a value (the message was shown and the
// window stays open).
kv::Result<std::optional<std::string>> queryAndPick(
    shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QueryWindow w, const QueryEntries& e,
    const std::function<std::string(kv::Cursor& result)>& pick);

}  // namespace kv::customers
