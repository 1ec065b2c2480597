// An exact decimal number for numeric fields, amounts and calculations.
//
// The value is mantissa / 10^scale with scale 0..18 and a 128-bit mantissa,
// so every value a numeric field can store (at most 20 positions) is held
// exactly.  Arithmetic keeps at least six decimals where it must divide;
// rounding is half away from zero everywhere.  A value that does not fit a
// field's width is an error (Code::kOverflow), never a row of asterisks.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv {

class Decimal {
 public:
  static constexpr int kMaxScale = 18;

  Decimal() = default;  // 0

  static Decimal fromInt(int64_t v);
  // mantissa / 10^scale; a scale outside 0..18 is clamped (above 18 rounds).
  static Decimal fromParts(__int128 mantissa, int scale);
  // Text as a numeric field or the user writes it: optional surrounding blanks
  // (spaces, tabs or NUL bytes), optional sign, digits with an optional point
  // ("-1.50", ".5", "+3", "7.").
  // All blank (or empty) gives 0.  More than 18 decimals are rounded half away
  // from zero to 18.  Anything else (garbage, a lone sign or point, an
  // exponent, more than 38 significant digits) gives nullopt.
  static std::optional<Decimal> parse(std::string_view text);
  // v rounded half away from zero to `scale` decimals (0 for NaN/infinity).
  static Decimal fromDouble(double v, int scale = 6);

  // Exact while the result fits 18 decimals; a product with more decimals is
  // rounded half away from zero to 18.
  Decimal operator+(const Decimal& o) const;
  Decimal operator-(const Decimal& o) const;
  Decimal operator*(const Decimal& o) const;
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }

  // Quotient rounded half away from zero to max(scale, this->scale(),
  // by.scale()) decimals (at most 18); nullopt on division by zero.
  std::optional<Decimal> div(const Decimal& by, int scale = 6) const;

  // Rounded half away from zero / truncated toward zero to `decimals` places
  // (0..18); a value with fewer decimals is returned unchanged.
  Decimal round(int decimals) const;
  Decimal trunc(int decimals) const;

  // Rounded to `decimals` (0..18), written with exactly that many decimals (no
  // point when 0; "-" for a value below zero after rounding; "0" before the
  // point, left out only when that is what makes the text fit, as ".50" in a
  // field 3 wide), right-aligned in `width` characters: the text a numeric
  // field of width w.d stores.  Code::kOverflow when it does not fit.
  Result<std::string> format(int width, int decimals) const;

  // Shortest exact text: "12.5", "-0.003", "0".
  std::string toString() const;

  double toDouble() const;
  int64_t toInt64() const;  // truncated toward zero (saturates at the int64 limits)

  bool isZero() const { return mantissa_ == 0; }
  int sign() const { return mantissa_ < 0 ? -1 : (mantissa_ > 0 ? 1 : 0); }
  int scale() const { return scale_; }
  __int128 mantissa() const { return mantissa_; }

  // By value: 1.50 == 1.5.
  std::strong_ordering operator<=>(const Decimal& o) const;
  bool operator==(const Decimal& o) const;

 private:
  Decimal(__int128 m, int s) : mantissa_(m), scale_(s) {}
  __int128 mantissa_ = 0;
  int scale_ = 0;
};

}  // namespace kv
