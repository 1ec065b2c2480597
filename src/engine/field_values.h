// A field's value as a plain value: a failed read or a value of another
// kind gives the empty value of the kind asked.
#pragma once

#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "engine/value.h"

namespace kv {

inline std::string textOf(const Result<Value>& v) {
  return v.ok() && v.value().kind() == Value::Kind::kText ? v.value().asText() : std::string();
}
inline Decimal decOf(const Result<Value>& v) {
  return v.ok() && v.value().kind() == Value::Kind::kDecimal ? v.value().asDecimal() : Decimal();
}
inline Date dateOf(const Result<Value>& v) {
  return v.ok() && v.value().kind() == Value::Kind::kDate ? v.value().asDate() : Date();
}
inline DateTime dateTimeOf(const Result<Value>& v) {
  return v.ok() && v.value().kind() == Value::Kind::kDateTime ? v.value().asDateTime() : DateTime();
}

// The same, read from the current row of a cursor.
inline std::string textOf(Cursor& c, std::string_view field) { return textOf(c.get(field)); }
inline Date dateOf(Cursor& c, std::string_view field) { return dateOf(c.get(field)); }

}  // namespace kv
