// Finding rows by the value of one field through the table's structural
// index, for the forms that look a row up by its number or code: a seek of
// the tag over that field, then the row itself read to confirm it holds the
// value, so a lookup costs the same at a million rows as at a thousand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "engine/table.h"

namespace kv {

// The name of a tag of `table` whose key expression is `field` alone
// (letter case and blanks around it aside), not a unique tag; with
// `characterOnly`, a character key only.  "" when none.  Such a tag orders
// the rows by the field's value: its first and last entries hold the
// smallest and the largest value.
std::string tagOver(Table& table, std::string_view field, bool characterOnly = true);

// The first row (lowest record number) not marked deleted whose text field
// `field` equals `value` (trailing blanks aside; a value longer than the
// field never matches), found through the tag over that field: 0 when no
// row holds it.  nullopt when the lookup cannot answer by the index (no such
// tag, a blank value, or an entry whose row does not hold its key): the
// caller then reads the rows.
Result<std::optional<uint32_t>> firstRowWithValue(Table& table, std::string_view field, std::string_view value);

}  // namespace kv
