/*
 * Gives each field type the value a fresh row starts with, and renders a Value as text for
 * debugging.
 */
#include "engine/value.h"

#include "engine/big5.h"

namespace kv {

Value Value::blankOf(char type) {
  switch (type) {
    case 'N': case 'F': case 'Y': case 'B': return decimal(Decimal());
    case 'I': return integer(0);
    case 'L': return boolean(false);
    case 'D': return date(Date());
    case 'T': return dateTime(DateTime());
    default: return text("");
  }
}

std::string Value::toString() const {
  switch (kind()) {
    case Kind::kNull: return "NULL";
    case Kind::kText: return big5::toUtf8(asText());
    case Kind::kDecimal: return asDecimal().toString();
    case Kind::kInt: return std::to_string(asInt());
    case Kind::kBool: return asBool() ? ".T." : ".F.";
    case Kind::kDate: return asDate().dtos();
    case Kind::kDateTime: {
      const DateTime& t = asDateTime();
      return t.date().dtos() + " " + t.hhmmss();
    }
  }
  // The cases above cover every Kind; this return serves only a variant left valueless by an
  // exception.
  return "";
}

}  // namespace kv
