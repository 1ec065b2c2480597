// A field's value as a plain value.  The lenient readers (textOf ...) give
// the empty value of the kind asked for a failed read or a value of another
// kind; the checked readers (readText ...) give the read's failure instead,
// so that a damaged record or a field that is not there reaches the user.
#pragma once

#include <cstdint>
#include <initializer_list>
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

// Checked reads from the current row of a cursor: the read's failure when
// the field cannot be read; a value of another kind (a null) gives the empty
// value of the kind asked.
inline Result<std::string> readText(const Result<Value>& v) {
  if (!v.ok()) return v.status();
  return textOf(v);
}
inline Result<Decimal> readDecimal(const Result<Value>& v) {
  if (!v.ok()) return v.status();
  return decOf(v);
}
inline Result<Date> readDate(const Result<Value>& v) {
  if (!v.ok()) return v.status();
  return dateOf(v);
}
// A whole number (N, F, Y as their whole part, I).
inline Result<int64_t> readWhole(const Result<Value>& v) {
  if (!v.ok()) return v.status();
  switch (v->kind()) {
    case Value::Kind::kInt: return int64_t{v->asInt()};
    case Value::Kind::kDecimal: return v->asDecimal().toInt64();
    default: return int64_t{0};
  }
}
// A logical (L).
inline Result<bool> readBool(const Result<Value>& v) {
  if (!v.ok()) return v.status();
  return v->kind() == Value::Kind::kBool && v->asBool();
}
inline Result<std::string> readText(Cursor& c, std::string_view field) { return readText(c.get(field)); }
inline Result<Decimal> readDecimal(Cursor& c, std::string_view field) { return readDecimal(c.get(field)); }
inline Result<Date> readDate(Cursor& c, std::string_view field) { return readDate(c.get(field)); }
inline Result<int64_t> readWhole(Cursor& c, std::string_view field) { return readWhole(c.get(field)); }
inline Result<bool> readBool(Cursor& c, std::string_view field) { return readBool(c.get(field)); }

// Reads the named text fields of the current row into `into`, each through
// readText; stops at the first failure.
struct TextField {
  std::string_view field;
  std::string* into;
};
inline Status readTexts(Cursor& c, std::initializer_list<TextField> fields) {
  for (const TextField& f : fields) {
    Result<std::string> v = readText(c, f.field);
    if (!v.ok()) return v.status();
    *f.into = std::move(v.value());
  }
  return Status::Ok();
}

}  // namespace kv
