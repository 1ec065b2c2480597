// Reading the stored rows of a table for the query and browse windows of
// this subsystem: committed rows only (rows marked deleted are never seen),
// re-read first so that what other workstations stored is there, and
// written out as a temporary table with a looked-up name column; and the
// form's positioning on the key such a window hands back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/table.h"

namespace kv {
class Cursor;
}

namespace kv::catalog {

// Calls `visit(recno, record)` for every live stored row of `t`, in record
// order, after re-reading the table; the first failure ends the walk.
kv::Status forEachStoredRow(kv::Table& t, const std::function<kv::Status(uint32_t, const std::string&)>& visit);

// The text of a character field of a raw record (empty for other kinds).
kv::Result<std::string> storedText(kv::Table& t, const std::string& record, int field);

// The stored rows of `t` that `keep` accepts (all when it is unset), as
// record numbers ascending by the character field `orderField` compared
// byte by byte (equal values in record order).
kv::Result<std::vector<uint32_t>> storedRowsInOrder(
    kv::Table& t, std::string_view orderField, const std::function<kv::Result<bool>(const std::string&)>& keep = {});

// A name column added to the written rows: the row's code `codeField` is
// looked up in `names` (field `keyField`, trailing blanks aside; the first
// row of a code gives its name) and its `nameField` is written into the new
// column `column`, blank when the code is blank or not there.  Without a
// names table every name is blank and the column is `width` bytes wide.
struct NameColumn {
  kv::Table* names = nullptr;
  const char* codeField;
  const char* keyField;
  const char* nameField;
  const char* column;
  int width;
};

// Writes the rows `rows` of `t`, every field in table order (system fields
// aside), and the name column when given, as a new table at `path`, left
// closed.
kv::Status writeStoredRows(kv::Table& t, const std::vector<uint32_t>& rows, const std::string& path,
                           const NameColumn* name = nullptr);

// Positions `c` (a table cursor in the order of its key tag) on the first
// row whose key is `key` as a whole (blank-padded or cut to `width`); on
// its first row when `key` is blank or no row has it.
kv::Status positionOnKey(kv::Cursor& c, std::string_view key, int width);

}  // namespace kv::catalog
