// Building blocks of the list reports' gatherings (appointments, member
// details, latest states, product cycles): the rows of an open table read
// by field name, a side table looked up by its code for a join that keeps
// the row when no match is found, and the result table written from rows
// of values.  Kept apart from any window so that the gatherings can be
// tested over plain tables.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/table.h"
#include "engine/value.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"

namespace kv::reports {

// The trimmed text of a code value; empty for a null or a value that is
// not text.
std::string codeKey(const kv::Value& v);
// The julian day of a date value; 0 for an empty date or a value that is
// not a date.
int32_t dayOf(const kv::Value& v);
// The whole number of a numeric value (0 for any other value).
int64_t wholeOf(const kv::Value& v);
// A numeric value as a double (0 for any other value).
double numberOf(const kv::Value& v);
// The stored text of a text value, untrimmed; empty for any other value.
std::string textOf(const kv::Value& v);

// Every row of an open table, in the cursor's order, with the fields asked
// for (in that order).  Rows marked deleted are not seen.  The cursor is
// left on its first row.
struct SourceRows {
  std::vector<kv::CursorField> fields;
  std::vector<std::vector<kv::Value>> rows;
  // The position of a field asked for (-1 when it was not).
  int at(std::string_view name) const;
};
// `keep`, when given, is asked first on each row (standing on it) and only
// the rows it keeps are read whole, so that a date range does not read the
// memos of every ticket.
using RowFilter = std::function<kv::Result<bool>(kv::Cursor&)>;
kv::Result<SourceRows> readRows(kv::Cursor* c, std::string_view table, std::initializer_list<std::string_view> fields,
                                const RowFilter& keep = {});
// The same row by row, without holding the rows: `row` is called on each
// kept row with its values (the fields asked for, in that order); a failure
// it returns stops the walk.  For tables too large to hold.  The rows come
// in record order (not the cursor's index order): a table cursor without
// changes of its own is read straight from its table, decoding only the
// fields asked for; a view, or a cursor with buffered changes, is walked
// through the cursor (in its order).
using RowVisitor = std::function<kv::Status(const std::vector<kv::Value>& row)>;
kv::Status scanRows(kv::Cursor* c, std::string_view table, std::initializer_list<std::string_view> fields,
                    const RowVisitor& row, const RowFilter& keep = {});
// The same with every field of the table.
kv::Result<SourceRows> readAllRows(kv::Cursor* c, std::string_view table, const RowFilter& keep = {});
// A filter that keeps the rows whose date field `field` lies from `from` to
// `to`, both included (julian days).
RowFilter dateFilter(const char* field, int32_t from, int32_t to);

// A side table of a join: its rows by their trimmed code, the first row of
// a code in record order winning (read as scanRows reads).
class CodeLookup {
 public:
  static kv::Result<CodeLookup> load(kv::Cursor* c, std::string_view table, std::string_view keyField,
                                     std::initializer_list<std::string_view> fields);
  const std::vector<kv::CursorField>& fields() const { return fields_; }
  // The joined values of `code`, or null when no row has it (a blank code
  // joins nothing).
  const std::vector<kv::Value>* find(const kv::Value& code) const;
  // Appends the joined values of `code` to `row`, nulls when none.
  void join(std::vector<kv::Value>& row, const kv::Value& code) const;

 private:
  std::vector<kv::CursorField> fields_;
  std::unordered_map<std::string, std::vector<kv::Value>> rows_;
};

// The result table's fields, from the source fields in the order given.
class ResultFields {
 public:
  void add(const kv::CursorField& f) { specs_.push_back({f.name, f.type, f.width, f.decimals}); }
  void add(const std::vector<kv::CursorField>& fields) {
    for (const kv::CursorField& f : fields) add(f);
  }
  void add(kv::FieldSpec spec) { specs_.push_back(std::move(spec)); }
  const std::vector<kv::FieldSpec>& specs() const { return specs_; }

 private:
  std::vector<kv::FieldSpec> specs_;
};

// Writes `rows` (each one value per field, null allowed) into a new result
// table at `path` and closes it; answers the rows written.
kv::Result<uint64_t> writeResult(const std::string& path, const ResultFields& fields,
                                 const std::vector<std::vector<kv::Value>>& rows);

// The routine's criteria as the layout and the export script read them: a
// date (an empty one as an invalid date), a stored text (trimmed, UTF-8).
QVariant dateVariable(const kv::Date& d);
QVariant textVariable(std::string_view stored);
// The same set into `v` under `name`.
void setDateVariable(kv::report::Variables& v, const char* name, const kv::Date& d);
void setTextVariable(kv::report::Variables& v, const char* name, const std::string& stored);
// The three service-category ranges of a list report's criteria
// (firstMajorCategory ... lastMinorCategory) under the names the layouts
// read: lcBbkindno, lcEbkindno, lcBmkindno, lcEmkindno, lcBskindno,
// lcEskindno.
template <class Criteria>
void setCategoryVariables(kv::report::Variables& v, const Criteria& cr) {
  setTextVariable(v, "lcBbkindno", cr.firstMajorCategory);
  setTextVariable(v, "lcEbkindno", cr.lastMajorCategory);
  setTextVariable(v, "lcBmkindno", cr.firstMiddleCategory);
  setTextVariable(v, "lcEmkindno", cr.lastMiddleCategory);
  setTextVariable(v, "lcBskindno", cr.firstMinorCategory);
  setTextVariable(v, "lcEskindno", cr.lastMinorCategory);
}

// The print routine of a list report for one output button: the frame's
// steps around `gather`, with the layout and the criteria variables given
// (the page count by a dry run, "S 查無資料" for no rows).
kv::Result<PrintOutcome> printList(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output, kv::Workspace& ws,
                                   const char* layout, kv::report::Variables vars, const kv::shell::OutputRequest& outputRequest, const GatherFn& gather);

}  // namespace kv::reports
