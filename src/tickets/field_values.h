// A cursor field's value as a plain value for the ticket rules: a failed
// read or a value of another kind gives the empty value of the kind asked.
#pragma once

#include <string>

#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "engine/value.h"

namespace kv::tickets {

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

}  // namespace kv::tickets
