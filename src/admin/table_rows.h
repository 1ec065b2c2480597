// Small readers of table rows for the administration logic: a field of a
// raw record as text or number, whatever its stored type.  The read's fault
// (a missing field named) is passed on, as engine/field_values.h does for
// a cursor's row.
#pragma once

#include <string>
#include <string_view>

#include "engine/status.h"
#include "engine/table.h"

namespace kv::admin {

// The field as stored text (C, M); empty for a null or another kind.
kv::Result<std::string> textField(kv::Table& t, std::string_view record, std::string_view field);
// The field as a whole number (N, I, F, Y); 0 for a null or another kind.
kv::Result<int64_t> numberField(kv::Table& t, std::string_view record, std::string_view field);
// The field as a logical (L); false for a null or another kind.
kv::Result<bool> boolField(kv::Table& t, std::string_view record, std::string_view field);

}  // namespace kv::admin
