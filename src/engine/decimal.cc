#include "engine/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kv {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr i128 kMax = static_cast<i128>(~static_cast<u128>(0) >> 1);
constexpr i128 kMin = -kMax - 1;

constexpr u128 pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

u128 uabs(i128 v) { return v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v); }

i128 withSign(u128 mag, bool negative) {
  if (negative) return mag > static_cast<u128>(kMax) ? kMin : -static_cast<i128>(mag);
  return mag > static_cast<u128>(kMax) ? kMax : static_cast<i128>(mag);
}

// m / 10^n rounded half away from zero (n >= 0).
i128 shiftDownRound(i128 m, int n) {
  if (n <= 0) return m;
  if (n > 38) return 0;
  u128 p = pow10(n);
  u128 a = uabs(m);
  u128 q = a / p, r = a % p;
  if (r >= p - r) ++q;  // r >= p/2 without overflow
  return withSign(q, m < 0);
}

// m / 10^n truncated toward zero.
i128 shiftDownTrunc(i128 m, int n) {
  if (n <= 0) return m;
  if (n > 38) return 0;
  return withSign(uabs(m) / pow10(n), m < 0);
}

// m * 10^n; false when it overflows.
bool shiftUp(i128 m, int n, i128& out) {
  i128 r = m;
  for (int i = 0; i < n; ++i)
    if (__builtin_mul_overflow(r, static_cast<i128>(10), &r)) return false;
  out = r;
  return true;
}

int clampScale(int s) { return s < 0 ? 0 : (s > Decimal::kMaxScale ? Decimal::kMaxScale : s); }

std::string digitsOf(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// Sign, digits and a decimal exponent: value = (neg ? -1 : 1) * digits * 10^exp,
// rounded half away from zero to at most maxScale decimals in one step.
std::optional<Decimal> fromDigits(bool negative, std::string_view digits, int exp, int maxScale) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return Decimal();
  digits = digits.substr(first);
  int scale = exp < 0 ? -exp : 0;
  // Digits standing for places below 10^-maxScale are rounded off.
  int drop = scale > maxScale ? scale - maxScale : 0;
  if (drop > 0) scale = maxScale;
  bool roundUp = false;
  if (drop > 0) {
    if (static_cast<size_t>(drop) >= digits.size()) {
      roundUp = static_cast<size_t>(drop) == digits.size() && digits[0] >= '5';
      digits = {};
    } else {
      roundUp = digits[digits.size() - drop] >= '5';
      digits = digits.substr(0, digits.size() - drop);
    }
  }
  if (digits.size() + (exp > 0 ? exp : 0) > 38) return std::nullopt;
  u128 m = 0;
  for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
  if (exp > 0) m *= pow10(exp);
  if (roundUp) ++m;
  if (m > static_cast<u128>(kMax)) return std::nullopt;
  return Decimal::fromParts(negative ? -static_cast<i128>(m) : static_cast<i128>(m), scale);
}

}  // namespace

Decimal Decimal::fromInt(int64_t v) { return Decimal(v, 0); }

Decimal Decimal::fromParts(__int128 mantissa, int scale) {
  if (scale > kMaxScale) return Decimal(shiftDownRound(mantissa, scale - kMaxScale), kMaxScale);
  if (scale < 0) {
    i128 m;
    if (!shiftUp(mantissa, -scale, m)) m = mantissa < 0 ? kMin : kMax;
    return Decimal(m, 0);
  }
  return Decimal(mantissa, scale);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  // Some writers fill an unset numeric field with NUL bytes instead of blanks.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return Decimal();
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  int decimals = 0;
  bool point = false, any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  return fromDigits(negative, digits, -decimals, kMaxScale);
}

Decimal Decimal::fromDouble(double v, int scale) {
  scale = clampScale(scale);
  if (!std::isfinite(v)) return Decimal();
  // The shortest text that reads back as v: 2.675 rounds as the 2.675 it was
  // written as, not as the binary fraction just below it.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  int fraction = 0;
  bool point = false;
  for (char c : s.substr(0, e)) {
    if (c == '.') {
      point = true;
    } else {
      digits += c;
      if (point) ++fraction;
    }
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str()) - fraction;
  std::optional<Decimal> d = fromDigits(negative, digits, exp, scale);
  if (!d) return fromParts(negative ? kMin : kMax, 0);  // beyond any field: saturate
  return *d;
}

Decimal Decimal::operator+(const Decimal& o) const {
  int s = scale_ > o.scale_ ? scale_ : o.scale_;
  i128 a, b, r;
  if (shiftUp(mantissa_, s - scale_, a) && shiftUp(o.mantissa_, s - o.scale_, b) &&
      !__builtin_add_overflow(a, b, &r))
    return Decimal(r, s);
  // Too large for this many decimals: add with fewer; at none, only two
  // operands of the same sign can overflow, and the sum saturates.
  if (s == 0) return Decimal(mantissa_ < 0 ? kMin : kMax, 0);
  return round(s - 1) + o.round(s - 1);
}

Decimal Decimal::operator-(const Decimal& o) const { return *this + (-o); }

Decimal Decimal::operator-() const { return Decimal(mantissa_ == kMin ? kMax : -mantissa_, scale_); }

Decimal Decimal::operator*(const Decimal& o) const {
  i128 r;
  if (!__builtin_mul_overflow(mantissa_, o.mantissa_, &r)) return fromParts(r, scale_ + o.scale_);
  // Too many digits: give up decimals of the operand that has more, one at a time.
  if (scale_ == 0 && o.scale_ == 0) return Decimal((mantissa_ < 0) != (o.mantissa_ < 0) ? kMin : kMax, 0);
  if (scale_ >= o.scale_) return round(scale_ - 1) * o;
  return *this * o.round(o.scale_ - 1);
}

std::optional<Decimal> Decimal::div(const Decimal& by, int scale) const {
  if (by.mantissa_ == 0) return std::nullopt;
  int r = clampScale(scale);
  if (scale_ > r) r = scale_;
  if (by.scale_ > r) r = by.scale_;
  // value = (m1 / 10^s1) / (m2 / 10^s2) = m1 * 10^(r - s1 + s2) / m2 / 10^r,
  // computed by long division so that no intermediate overflows.
  int k = r - scale_ + by.scale_;
  u128 a = uabs(mantissa_), b = uabs(by.mantissa_);
  u128 q = a / b, rem = a % b;
  const bool negative = (mantissa_ < 0) != (by.mantissa_ < 0);
  for (int i = 0; i < k; ++i) {
    if (q > static_cast<u128>(kMax) / 10 - 1) return Decimal(negative ? kMin : kMax, r);
    // Next digit = 10 * rem / b by repeated addition: rem < b <= 2^127, so
    // acc + rem never overflows 128 bits, however large the divisor.
    u128 acc = 0;
    unsigned digit = 0;
    for (int j = 0; j < 10; ++j) {
      acc += rem;
      if (acc >= b) {
        acc -= b;
        ++digit;
      }
    }
    q = q * 10 + digit;
    rem = acc;
  }
  if (rem >= b - rem) ++q;
  return Decimal(withSign(q, negative), r);
}

Decimal Decimal::round(int decimals) const {
  decimals = clampScale(decimals);
  if (decimals >= scale_) return *this;
  return Decimal(shiftDownRound(mantissa_, scale_ - decimals), decimals);
}

Decimal Decimal::trunc(int decimals) const {
  decimals = clampScale(decimals);
  if (decimals >= scale_) return *this;
  return Decimal(shiftDownTrunc(mantissa_, scale_ - decimals), decimals);
}

Result<std::string> Decimal::format(int width, int decimals) const {
  decimals = clampScale(decimals);
  Decimal r = round(decimals);
  i128 m;
  if (!shiftUp(r.mantissa_, decimals - r.scale_, m)) return Status(Code::kOverflow, "數值太大:" + toString());
  u128 a = uabs(m);
  u128 p = pow10(decimals);
  std::string whole = digitsOf(a / p);
  std::string frac;
  if (decimals > 0) {
    std::string f = digitsOf(a % p);
    frac = "." + std::string(static_cast<size_t>(decimals) - f.size(), '0') + f;
  }
  std::string sign = m < 0 ? "-" : "";
  std::string text = sign + whole + frac;
  if (text.size() > static_cast<size_t>(width < 0 ? 0 : width) && whole == "0" && decimals > 0)
    text = sign + frac;  // ".50" fits where "0.50" does not
  if (width < 0 || text.size() > static_cast<size_t>(width))
    return Status(Code::kOverflow, "數值 " + toString() + " 超出寬度 " + std::to_string(width) + "." +
                                       std::to_string(decimals));
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

std::string Decimal::toString() const {
  i128 m = mantissa_;
  int s = scale_;
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  u128 a = uabs(m);
  u128 p = pow10(s);
  std::string out = m < 0 ? "-" : "";
  out += digitsOf(a / p);
  if (s > 0) {
    std::string f = digitsOf(a % p);
    out += "." + std::string(static_cast<size_t>(s) - f.size(), '0') + f;
  }
  return out;
}

double Decimal::toDouble() const { return std::strtod(toString().c_str(), nullptr); }

int64_t Decimal::toInt64() const {
  i128 w = shiftDownTrunc(mantissa_, scale_);
  if (w > INT64_MAX) return INT64_MAX;
  if (w < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(w);
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  // Whole parts first, then the fractions brought to 18 decimals; a fraction
  // carries the sign of its value, so the pair orders as the value does.
  i128 w1 = shiftDownTrunc(mantissa_, scale_), w2 = shiftDownTrunc(o.mantissa_, o.scale_);
  if (w1 != w2) return w1 < w2 ? std::strong_ordering::less : std::strong_ordering::greater;
  i128 f1 = (mantissa_ - w1 * static_cast<i128>(pow10(scale_))) * static_cast<i128>(pow10(kMaxScale - scale_));
  i128 f2 = (o.mantissa_ - w2 * static_cast<i128>(pow10(o.scale_))) * static_cast<i128>(pow10(kMaxScale - o.scale_));
  if (f1 != f2) return f1 < f2 ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

bool Decimal::operator==(const Decimal& o) const { return (*this <=> o) == 0; }

}  // namespace kv
