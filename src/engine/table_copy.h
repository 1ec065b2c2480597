// Building blocks of the reports, the structure update and the import:
// copying a cursor's rows to a new table or to a CSV file, and appending the
// rows of a table file to a table by field name.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/table.h"

namespace kv {

// Copies every row of `c` (in its order, from its first row; buffered
// changes as they stand in the cursor) to a new table at `path` (replacing a
// table of that name), with the cursor's fields: names (cut to the ten
// characters a table field name holds), types, widths and decimals.  The new
// table is left closed; the cursor stands where it stood.  Returns the rows
// copied.
Result<uint64_t> copyToTable(Cursor& c, const std::string& path);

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

}  // namespace kv
