// A field value as the engine passes it: what one field of a record holds.
//
//   null       only result tables made by queries may hold it; no field of a
//              stored table ever does (every field is not-null)
//   text       C and M fields: the stored Big5 bytes, exactly as in the file
//              (a C value keeps its blank padding when read)
//   Decimal    N, F, Y and B fields
//   int32      I fields
//   bool       L fields
//   Date       D fields (an empty date is a value)
//   DateTime   T fields (an empty datetime is a value)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/record_layout.h"

namespace kv {

class Value {
 public:
  enum class Kind { kNull, kText, kDecimal, kInt, kBool, kDate, kDateTime };

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value text(std::string_view bytes) { return Value(std::in_place_type<std::string>, bytes); }
  static Value decimal(const Decimal& d) { return Value(std::in_place_type<Decimal>, d); }
  static Value integer(int32_t i) { return Value(std::in_place_type<int32_t>, i); }
  static Value boolean(bool b) { return Value(std::in_place_type<bool>, b); }
  static Value date(const Date& d) { return Value(std::in_place_type<Date>, d); }
  static Value dateTime(const DateTime& t) { return Value(std::in_place_type<DateTime>, t); }

  // The value a new row holds in a field of `type`: blanks ("" for C and M:
  // the table pads), zero, false, the empty date or datetime.  Types the
  // engine does not interpret get empty text.
  static Value blankOf(char type);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }

  // Accessors; the value must be of that kind.
  const std::string& asText() const { return std::get<std::string>(v_); }
  const Decimal& asDecimal() const { return std::get<Decimal>(v_); }
  int32_t asInt() const { return std::get<int32_t>(v_); }
  bool asBool() const { return std::get<bool>(v_); }
  const Date& asDate() const { return std::get<Date>(v_); }
  const DateTime& asDateTime() const { return std::get<DateTime>(v_); }

  // Same kind and same value; texts compare byte for byte (no blank rule),
  // decimals by value (1.50 == 1.5).
  bool operator==(const Value& o) const { return v_ == o.v_; }

  // For debugging and test messages: text as Big5-to-UTF-8, decimals exact,
  // dates as yyyymmdd, datetimes as "yyyymmdd hh:mm:ss", ".T."/".F.", "NULL".
  std::string toString() const;

 private:
  using Storage = std::variant<std::monostate, std::string, Decimal, int32_t, bool, Date, DateTime>;
  template <typename T, typename A>
  Value(std::in_place_type_t<T> t, A&& a) : v_(t, std::forward<A>(a)) {}
  Storage v_;
};

}  // namespace kv
