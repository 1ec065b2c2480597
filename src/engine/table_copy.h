// Building blocks of the reports, the structure update and the import:
// copying a cursor's rows to a new table or to a CSV file, and appending the
// rows of a table file to a table by field name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/table.h"

namespace kv {

// Result tables: the temporary tables that queries and reports gather rows
// into may hold null values, distinct from blanks (a join that keeps a row
// without a match gives null fields).  They use the published layout for
// it: every field is flagged nullable (field flag 0x02) and a last, hidden
// system field `_NullFlags` (type '0') holds one bit per nullable field, set
// when the field is null.  Stored tables of the databases are never made
// this way and never hold null.
Result<std::unique_ptr<Table>> createResultTable(const std::string& path, const std::vector<FieldSpec>& fields);
// Field access that honours the null flags of a result table (on any other
// table the same as Table::get / Table::set, which refuse null).
Result<Value> getValue(Table& t, std::string_view record, int field);
Status setValue(Table& t, std::string& record, int field, const Value& v);
// True when `field` of table `t` is a nullable field of a result table.
bool isNullable(const Table& t, int field);

// Copies every row of `c` (in its order, from its first row; buffered
// changes as they stand in the cursor) to a new table at `path` (replacing a
// table of that name), with the cursor's fields: names (cut to the ten
// characters a table field name holds), types, widths and decimals.  With
// `resultTable` the new table is a result table and keeps null values.  The
// new table is left closed; the cursor stands where it stood.  Returns the
// rows copied.
Result<uint64_t> copyToTable(Cursor& c, const std::string& path, bool resultTable = false);

// Writes every row of `c` to `path` as CSV: a first line of the field names
// (lower case), then one line per row, fields separated by commas; character
// fields right-trimmed and in double quotes with embedded quotes doubled,
// numbers as their value, dates as yyyymmdd, datetimes as yyyymmddhhmmss,
// logicals T or F; memo fields are left out.  Lines end in CR LF; text stays
// in its stored Big5 bytes.
Status copyToCsv(Cursor& c, const std::string& path);

// Appends every live row of the table file `sourcePath` to `target`, field
// by field name: a wider target field takes the value padded, a narrower one
// cut at a character boundary, a numeric field the value (kOverflow, with
// nothing appended, when a value does not fit); source fields the target
// lacks are dropped and target fields the source lacks stay blank.  A value
// of another type is converted where it has a text form (a number or date
// read from text, text from a number or date), else left blank.  Returns
// the rows appended.  Not journalled: it is meant for tables in exclusive
// use (the structure update) and for result tables.
Result<uint64_t> appendFrom(Table& target, const std::string& sourcePath);

// The same, with a choice of rows and of field names:
struct AppendOptions {
  // Called for each live source row (its record number and bytes, read
  // through the source table); false leaves the row out.  Empty: every row.
  std::function<bool(Table& source, uint32_t recno, std::string_view record)> accept;
  // Source fields that fill a target field of another name, (source, target)
  // in any letter case; used only when the source lacks the target's name.
  std::vector<std::pair<std::string, std::string>> renamed;
};
Result<uint64_t> appendFrom(Table& target, const std::string& sourcePath, const AppendOptions& options);

}  // namespace kv
