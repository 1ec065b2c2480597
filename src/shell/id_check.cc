/*
 * Checks identity numbers by weighted digit sums and turns costs into code letters by
 * substitution. chkid trims the number and hands it to the checker of its kind, which tests the
 * shape before doing arithmetic on the characters; ntop is independent of both.
 */
#include "shell/id_check.h"

#include <array>
#include <cctype>

#include "engine/text.h"

namespace kv::shell {

namespace {

// True for an empty text, so callers test the length as well. The cast is needed because isdigit
// is undefined for negative char values.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int digitSum(int n) { return n / 10 + n % 10; }

// The two-digit value of the letter of a national identification number.
int letterValue(char upper) {
  static constexpr std::string_view kOrder = "ABCDEFGHJKLMNPQRSTUVXYWZIO";
  const size_t at = kOrder.find(upper);
  return at == std::string_view::npos ? -1 : 10 + static_cast<int>(at);
}

bool companyNumber(const std::string& n) {
  if (n.size() != 8 || !allDigits(n)) return false;
  static constexpr std::array<int, 8> kWeights = {1, 2, 1, 2, 1, 2, 4, 1};
  int sum = 0;
  for (size_t i = 0; i < 8; ++i) sum += digitSum((n[i] - '0') * kWeights[i]);
  if (sum % 10 == 0) return true;
  // 7 * 4 = 28 has the digit sum 10, which may be reduced again to 1. That lowers the sum by 9,
  // the same modulo 10 as adding 1.
  return n[6] == '7' && (sum + 1) % 10 == 0;
}

bool personalNumber(const std::string& n) {
  if (n.size() != 10 || !std::isalpha(static_cast<unsigned char>(n[0])) || !allDigits(n.substr(1))) return false;
  const int v = letterValue(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
  if (v < 0) return false;
  // For A123456789 the letter is 10 and gives 1 + 9 * 0 = 1, the next eight digits give 120 and
  // the last 9: 130, valid.
  int sum = v / 10 + 9 * (v % 10);
  for (size_t k = 1; k <= 8; ++k) sum += static_cast<int>(9 - k) * (n[k] - '0');
  sum += n[9] - '0';
  return sum % 10 == 0;
}

}  // namespace

bool chkid(std::string_view kind, std::string_view number) {
  const std::string n = kv::text::trim(number);
  if (kind == "C") return companyNumber(n);
  if (kind == "P") return personalNumber(n);
  return false;
}

std::string ntop(const kv::Decimal& value, std::string_view code, std::string_view decimals) {
  std::string codes(code.substr(0, 13));
  // Exactly 13 characters keep codes[at] in range for each position of kPlain; a missing code
  // comes out as a blank.
  codes.resize(13, ' ');
  int d = 0;
  if (!decimals.empty() && std::isdigit(static_cast<unsigned char>(decimals[0]))) d = decimals[0] - '0';
  const kv::Decimal rounded = value.round(d);
  kv::Result<std::string> text = rounded.format(40, d);
  const std::string plain = text.ok() ? kv::text::trim(*text) : rounded.toString();
  static constexpr std::string_view kPlain = "0123456789.+-";
  std::string out;
  out.reserve(plain.size());
  for (char c : plain) {
    const size_t at = kPlain.find(c);
    // With the codes "ABCDEFGHIJKLM" and one decimal, 12.34 becomes "12.3" and then "BCKD". A
    // character outside kPlain passes unchanged.
    out += at == std::string_view::npos ? c : codes[at];
  }
  return out;
}

}  // namespace kv::shell
