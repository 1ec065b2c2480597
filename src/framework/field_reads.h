// Checked reads of one field: the read's fault is passed on for the caller
// to show, never turned into a blank value; a value of another kind (a null,
// a field of another type) gives the empty value of the kind asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/value.h"

namespace kv::framework {

// Stored text (C, M, V).
kv::Result<std::string> textRead(const kv::Result<kv::Value>& read);
// A whole number (N, I, F, Y).
kv::Result<int64_t> wholeRead(const kv::Result<kv::Value>& read);
// A logical (L).
kv::Result<bool> boolRead(const kv::Result<kv::Value>& read);

// The same of the cursor's current row.
inline kv::Result<std::string> textRead(kv::Cursor& c, std::string_view field) { return textRead(c.get(field)); }
inline kv::Result<int64_t> wholeRead(kv::Cursor& c, std::string_view field) { return wholeRead(c.get(field)); }
inline kv::Result<bool> boolRead(kv::Cursor& c, std::string_view field) { return boolRead(c.get(field)); }

}  // namespace kv::framework
