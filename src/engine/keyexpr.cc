/*
 * Compiles the text of an index key into a list of segments, then runs that list over raw record
 * bytes to build the key. The parser appends one segment per term, in text order, and fixes the
 * key's type and length only after the whole text has been accepted. Evaluation fetches each
 * segment's field bytes, converts them by the segment's op and writes them side by side. It has no
 * way to report an error, so unsupported expressions are refused while compiling and unreadable
 * numeric text falls back to a default value.
 */
#include "engine/keyexpr.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/key_encoding.h"

namespace kv {

namespace {

// Returns a view into the record, or into `scratch` when the record ends before the field does, so
// the result holds only until either of them changes. With a 10-byte record and a field of 5 bytes
// at offset 8, two real bytes are followed by three blanks.
std::string_view fieldBytes(std::string_view record, const FieldInfo& f, std::string& scratch) {
  if (f.offset + f.length <= record.size()) return record.substr(f.offset, f.length);
  scratch.assign(f.length, ' ');
  if (f.offset < record.size()) {
    size_t n = record.size() - f.offset;
    scratch.replace(0, n, record.substr(f.offset, n));
  }
  return scratch;
}

// The value of a numeric field's stored text ("  12.50"); blanks, and the
// stars of a value that did not fit, read as 0.
double numberOf(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return 0.0;
  const char* first = s.data() + b;
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  double v = 0.0;
  auto r = std::from_chars(first, s.data() + e, v);
  // The number must reach the end of the trimmed text: "12x" stops at the x and so reads as 0, not
  // 12.
  if (r.ec != std::errc() || r.ptr != s.data() + e) return 0.0;
  return v;
}

// Does no bounds check: the caller must pass at least four bytes from `at` on.
uint32_t le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

int64_t le64(std::string_view s) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[i]);
  return static_cast<int64_t>(v);
}

bool isNumericType(char t) { return t == 'N' || t == 'F' || t == 'B' || t == 'I' || t == 'Y'; }

// The exact value of a numeric-typed field for STR().
Decimal decimalOf(const FieldInfo& f, std::string_view bytes) {
  switch (f.type) {
    case 'I': return Decimal::fromInt(static_cast<int32_t>(le32(bytes, 0)));
    case 'Y': return Decimal::fromParts(le64(bytes), 4);
    case 'B': {
      double d;
      std::memcpy(&d, bytes.data(), 8);
      return Decimal::fromDouble(d, 6);
    }
    // The remaining numeric types hold text. Text that does not parse gives a default Decimal,
    // because a key must still be written for the record.
    default: {
      auto d = Decimal::parse(bytes);
      return d ? *d : Decimal();
    }
  }
}

// STR(v, width, decimals): decimals are given up one by one before the value
// is shown as stars.
void formatStr(const Decimal& v, int width, int decimals, char* out) {
  // With width 6 and 2 decimals, 1234.56 needs seven characters, so the second round writes
  // "1234.6".
  for (int d = decimals; d >= 0; --d) {
    auto text = v.format(width, d);
    if (text.ok()) {
      std::memcpy(out, text->data(), static_cast<size_t>(width));
      return;
    }
  }
  std::memset(out, '*', static_cast<size_t>(width));
}

}  // namespace

// A recursive-descent reader of the expression text.  The grammar kept is
//   expr := term ('+' term)* ;  term := field | STR(...) | DTOS(...) | '(' expr ')'
class KeyExprParser {
 public:
  KeyExprParser(std::string_view text, const RecordLayout& layout) : s_(text), layout_(layout) {}

  Result<KeyExpr> run() {
    KeyExpr k;
    k.text_ = std::string(s_);
    Status st = expr(k);
    if (!st.ok()) return st;
    skipBlanks();
    // A term may end before the text does, as in "a b"; the rest must not be silently dropped from
    // the key.
    if (pos_ != s_.size()) return fail("第 " + std::to_string(pos_ + 1) + " 個字元起有多餘的文字");
    if (k.segments_.empty()) return fail("運算式是空的");
    bool allChar = true;
    for (auto& seg : k.segments_) {
      if (seg.op != KeyExpr::Op::kBytes && seg.op != KeyExpr::Op::kStr && seg.op != KeyExpr::Op::kDtos) allChar = false;
    }
    // Joined segments are compared as one byte string, so a binary-encoded field is allowed only
    // as the whole key.
    if (k.segments_.size() > 1 && !allChar) return fail("\"+\" 只能連接字元項");
    // Summed in 32 bits so that the limit is checked before the length is narrowed to 16.
    uint32_t len = 0;
    for (auto& seg : k.segments_) len += seg.width;
    if (len == 0 || len > 240) return fail("鍵值長度 " + std::to_string(len) + " 不在 1 到 240 之間");
    k.length_ = static_cast<uint16_t>(len);
    if (!allChar) {
      // Only one segment can be left here, so its op alone decides the type; character keys keep
      // the default 'C'.
      switch (k.segments_[0].op) {
        case KeyExpr::Op::kNumber: k.type_ = 'N'; break;
        case KeyExpr::Op::kDate: k.type_ = 'D'; break;
        case KeyExpr::Op::kDateTime: k.type_ = 'T'; break;
        case KeyExpr::Op::kInteger: k.type_ = 'I'; break;
        case KeyExpr::Op::kCurrency: k.type_ = 'Y'; break;
        case KeyExpr::Op::kLogical: k.type_ = 'L'; break;
        default: break;
      }
    }
    return k;
  }

 private:
  Status fail(const std::string& why) const {
    return Status(Code::kUnsupported, "索引運算式 \"" + std::string(s_) + "\":" + why);
  }
  void skipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool eat(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Returns the name in upper case, so functions match in any case and fields are looked up in
  // upper case. An empty result means that no name starts here.
  std::string ident() {
    skipBlanks();
    size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    std::string id(s_.substr(b, pos_ - b));
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
  }
  // A minus sign is accepted, so range checks are left to the caller. The position moves only on
  // success.
  Result<int> number() {
    skipBlanks();
    int v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v);
    if (r.ec != std::errc()) return fail("第 " + std::to_string(pos_ + 1) + " 個字元處應為整數");
    pos_ = static_cast<size_t>(r.ptr - s_.data());
    return v;
  }
  Result<FieldInfo> field(const std::string& name) {
    int i = layout_.find(name);
    if (i < 0) return fail("沒有欄位 " + name);
    return layout_.fields[static_cast<size_t>(i)];
  }

  Status expr(KeyExpr& k) {
    KV_RETURN_IF_ERROR(term(k));
    while (eat('+')) KV_RETURN_IF_ERROR(term(k));
    return Status::Ok();
  }

  Status term(KeyExpr& k) {
    if (eat('(')) {
      // Parentheses leave no trace in the result: the inner terms append to the same list, so
      // "a+(b+c)" compiles to the same segments as "a+b+c".
      KV_RETURN_IF_ERROR(expr(k));
      if (!eat(')')) return fail("缺少 \")\"");
      return Status::Ok();
    }
    std::string id = ident();
    if (id.empty()) return fail("第 " + std::to_string(pos_ + 1) + " 個字元處應為欄位或函數");
    // The name is a function only if "(" follows, so a field called STR can still be used as a
    // plain term.
    if (!eat('(')) return fieldTerm(k, id);
    if (id == "STR") return strTerm(k);
    if (id == "DTOS") return dtosTerm(k);
    return fail("不支援函數 " + id + "()");
  }

  Status fieldTerm(KeyExpr& k, const std::string& id) {
    auto f = field(id);
    if (!f.ok()) return f.status();
    // Starts as a raw copy of the field's full length; the switch replaces op and width for types
    // with a binary encoding.
    KeyExpr::Segment seg{KeyExpr::Op::kBytes, *f, f->length, f->decimals};
    switch (f->type) {
      // V and Q pass through here only to be refused below with a message of their own.
      case 'C': case 'V': case 'Q': break;
      case 'N': case 'F': case 'B': seg.op = KeyExpr::Op::kNumber; seg.width = 8; break;
      case 'D': seg.op = KeyExpr::Op::kDate; seg.width = 8; break;
      case 'T': seg.op = KeyExpr::Op::kDateTime; seg.width = 8; break;
      case 'I': seg.op = KeyExpr::Op::kInteger; seg.width = 4; break;
      case 'Y': seg.op = KeyExpr::Op::kCurrency; seg.width = 8; break;
      case 'L': seg.op = KeyExpr::Op::kLogical; seg.width = 1; break;
      default: return fail("型態 " + std::string(1, f->type) + " 的欄位 " + id + " 不能作為鍵值");
    }
    if (f->type == 'V' || f->type == 'Q') return fail("變動長度欄位 " + id + " 不能作為鍵值");
    k.segments_.push_back(seg);
    return Status::Ok();
  }

  Status strTerm(KeyExpr& k) {
    std::string id = ident();
    auto f = field(id);
    if (!f.ok()) return f.status();
    if (!isNumericType(f->type)) return fail("STR() 的欄位 " + id + " 不是數值欄位");
    // STR(qty) alone therefore gives 10 characters without decimals. Decimals can be given only
    // after a width.
    int width = 10, decimals = 0;
    if (eat(',')) {
      auto w = number();
      if (!w.ok()) return w.status();
      width = *w;
      if (eat(',')) {
        auto d = number();
        if (!d.ok()) return d.status();
        decimals = *d;
      }
    }
    if (!eat(')')) return fail("STR 的參數後缺少 \")\"");
    // These limits also make the narrowing casts below lossless.
    if (width < 1 || width > 240 || decimals < 0 || decimals > 18) return fail("STR() 的寬度或小數位數超出範圍");
    k.segments_.push_back({KeyExpr::Op::kStr, *f, static_cast<uint16_t>(width), static_cast<uint8_t>(decimals)});
    return Status::Ok();
  }

  Status dtosTerm(KeyExpr& k) {
    std::string id = ident();
    auto f = field(id);
    if (!f.ok()) return f.status();
    if (f->type != 'D' && f->type != 'T') return fail("DTOS() 的欄位 " + id + " 不是日期欄位");
    if (!eat(')')) return fail("DTOS 的參數後缺少 \")\"");
    k.segments_.push_back({KeyExpr::Op::kDtos, *f, 8, 0});
    return Status::Ok();
  }

  // Only a view, so the text must outlive the parser. The finished KeyExpr holds copies of the
  // text and of the fields, and needs neither the text nor the layout afterwards.
  std::string_view s_;
  const RecordLayout& layout_;
  size_t pos_ = 0;
};

Result<KeyExpr> KeyExpr::compile(std::string_view text, const RecordLayout& layout) {
  return KeyExprParser(text, layout).run();
}

// `out` needs room for length() bytes. Each case must fill exactly seg.width of them, since the
// next segment starts right after.
void KeyExpr::evaluate(std::string_view record, char* out) const {
  std::string scratch;
  for (const Segment& seg : segments_) {
    std::string_view b = fieldBytes(record, seg.field, scratch);
    switch (seg.op) {
      case Op::kBytes:
        std::memcpy(out, b.data(), seg.width);
        break;
      case Op::kStr:
        formatStr(decimalOf(seg.field, b), seg.width, seg.decimals, out);
        break;
      case Op::kDtos:
        if (seg.field.type == 'T') {
          // The first four bytes are the Julian day; the time of day is left out of the key.
          std::string d = Date::fromJulian(static_cast<int32_t>(le32(b, 0))).dtos();
          std::memcpy(out, d.data(), 8);
        } else {
          // A stored date is already in yyyymmdd form, so it is copied as it is; any non-digit, as
          // in a blank date, turns the whole part into blanks.
          bool digits = true;
          for (char c : b) digits = digits && c >= '0' && c <= '9';
          if (digits) std::memcpy(out, b.data(), 8);
          else std::memset(out, ' ', 8);
        }
        break;
      case Op::kNumber:
        if (seg.field.type == 'B') {
          double d;
          std::memcpy(&d, b.data(), 8);
          keyenc::putDouble(d, out);
        } else {
          keyenc::putDouble(numberOf(b), out);
        }
        break;
      case Op::kDate:
        keyenc::putDouble(static_cast<double>(Date::fromDtos(b).julian()), out);
        break;
      case Op::kDateTime: {
        int32_t jdn = static_cast<int32_t>(le32(b, 0));
        int32_t ms = static_cast<int32_t>(le32(b, 4));
        // The day is the whole part and the time its fraction: day 2460000 at 43200000 ms (noon)
        // gives 2460000.5. Day numbers of zero or less all give 0, whatever the time.
        double v = jdn <= 0 ? 0.0 : jdn + ms / 86400000.0;
        keyenc::putDouble(v, out);
        break;
      }
      case Op::kInteger:
        keyenc::putInt32(static_cast<int32_t>(le32(b, 0)), out);
        break;
      case Op::kCurrency:
        // The scaled integer is encoded directly, since a common scale does not change the order.
        keyenc::putInt64(le64(b), out);
        break;
      // Anything but T or Y in either case, a blank included, counts as false, and "F" sorts
      // before "T".
      case Op::kLogical: {
        char c = b[0];
        *out = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F';
        break;
      }
    }
    out += seg.width;
  }
}

// Lengths count bytes: for a key of 4, "AB" gains two blanks and "ABCDE" becomes "ABCD".
std::string padCharKey(std::string_view value, uint16_t keyLength) {
  std::string k(value.substr(0, keyLength));
  k.resize(keyLength, ' ');
  return k;
}

}  // namespace kv
