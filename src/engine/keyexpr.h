// Index key expressions: the text kept in a tag (such as
// "tradeno+STR(line_no,5,0)" or "salcno+goodno+DTOS(shipdate)") compiled
// against a table's record layout, and evaluated on raw record bytes into
// the key's encoded bytes (see key_encoding.h).
//
// What is understood: field names; "+" joining character terms (the key is
// the byte concatenation); STR(numeric[, width[, decimals]]) (right-aligned,
// rounded half away from zero, decimals given up before the width is, then
// all "*" when the integer part does not fit); DTOS(date or datetime) as
// "yyyymmdd" (eight blanks when empty); parentheses.  A key that is a lone
// numeric, integer, date, datetime or logical field uses that type's
// order-preserving encoding.  Anything else is refused at compile time with
// Code::kUnsupported, so an index is never kept in an order we cannot
// reproduce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record_layout.h"
#include "engine/status.h"

namespace kv {

class KeyExpr {
 public:
  // The type of the key: 'C' character, 'N' number (also F, B fields), 'D'
  // date, 'T' datetime (all 8-byte doubles), 'I' integer (4 bytes), 'Y'
  // currency (8 bytes), 'L' logical (1 byte "T"/"F").
  char type() const { return type_; }
  bool isCharacter() const { return type_ == 'C'; }
  uint16_t length() const { return length_; }
  // The byte that pads a key on the right: blank for character keys, zero
  // otherwise (used by the compressed exterior nodes of the index file).
  char padByte() const { return isCharacter() ? ' ' : '\0'; }
  const std::string& text() const { return text_; }

  // Compiles `text` against `layout`.
  static Result<KeyExpr> compile(std::string_view text, const RecordLayout& layout);

  // Writes exactly length() bytes of the key of `record` (raw record bytes,
  // delete mark first) to `out`.  A record shorter than the layout reads as
  // blanks beyond its end.
  void evaluate(std::string_view record, char* out) const;
  std::string evaluate(std::string_view record) const {
    std::string k(length_, '\0');
    evaluate(record, k.data());
    return k;
  }

 private:
  enum class Op : uint8_t { kBytes, kStr, kDtos, kNumber, kDate, kDateTime, kInteger, kCurrency, kLogical };
  struct Segment {
    Op op;
    FieldInfo field;
    uint16_t width = 0;  // bytes of the key this segment writes
    uint8_t decimals = 0;
  };
  friend class KeyExprParser;

  std::string text_;
  char type_ = 'C';
  uint16_t length_ = 0;
  std::vector<Segment> segments_;
};

// The key bytes a character value seeks: its bytes cut or padded with blanks
// to `keyLength`.
std::string padCharKey(std::string_view value, uint16_t keyLength);

}  // namespace kv
