// Code-to-name lookups on the tables a form has open: the name that belongs
// to a code (a customer's name for its number, a category's text for its
// code), read from the first row of an open table or view whose key equals
// the value.
//
// Field names are passed as text; a return field may be several fields
// joined by "+" (their texts concatenated).  Rows marked deleted are never
// found.  A lookup writes nothing and opens nothing but getbfldname's
// temporary cursor; each one selects the caller's selected alias again
// before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"


namespace kv::shell {

// The result when nothing matches, by the return field's type: empty text
// (C, M and any type not named here), 0 (N, F, Y, B as a decimal; I as an
// integer), the empty date (D), false (L).
kv::Value typedEmpty(char type);

// The return field's value on the first row of the cursor `alias` (in its
// current order) whose key field equals `value` (whole values, trailing
// blanks aside: "A1" finds the key "A1" but not "A10"), else the typed
// empty value.  A text field is returned with its full width.  The cursor is
// left on the found row, or at its end after a miss.  Seeks the cursor's
// order tag when its expression is the key field, else reads from the top.
// Fails only when the alias is not open or a field does not exist.
kv::Result<kv::Value> getfldname(kv::Workspace& ws, const kv::Value& value, std::string_view alias,
                                 std::string_view keyField, std::string_view returnField);

// The same with two keys that must both match.
kv::Result<kv::Value> get2fldname(kv::Workspace& ws, const kv::Value& value1, const kv::Value& value2,
                                  std::string_view alias, std::string_view keyField1,
                                  std::string_view keyField2, std::string_view returnField);

// The values of the rows of `table` (a table name the workspace resolves)
// whose key field matches `value` by the query rule (compared as far as the
// shorter side reaches, so a blank value matches every row and "A" matches
// "A10"), in the table's order, up to `rowLimit` rows: the "+"-joined text
// fields concatenated, or with `returnType` "D" the date of the one return
// field as text in the date order of settings position 31; each value
// followed by "," when the row limit is more than 1.  Empty when no row
// matches.  The table is read through a temporary cursor of its own.
kv::Result<std::string> getbfldname(kv::Workspace& ws, RuntimeContext& ctx, const kv::Value& value,
                                    std::string_view table, std::string_view keyField,
                                    std::string_view returnFields, std::string_view returnType, int rowLimit);

}  // namespace kv::shell
