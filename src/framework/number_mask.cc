/*
 * Turns a mask of nines into digit counts, then uses those counts both to refuse typed text and to
 * write a value. A mask with no nines and no point counts as empty and lifts both limits.
 */
#include "framework/number_mask.h"

namespace kv::framework {

NumberMask parseNumberMask(std::string_view mask) {
  NumberMask m;
  for (char ch : mask) {
    if (ch == '.' && !m.point) {
      m.point = true;
    } else if (ch == '9') {
      (m.point ? m.decimals : m.whole)++;
    }
  }
  return m;
}

// Half-typed text passes too: "", "-" and "-." all fit 9999.99, while "12345" fails at its fifth
// digit.
bool fitsNumberMask(std::string_view typed, const NumberMask& m) {
  if (m.empty()) return true;
  size_t i = 0;
  if (i < typed.size() && typed[i] == '-') ++i;
  int whole = 0, decimals = 0;
  bool point = false;
  for (; i < typed.size(); ++i) {
    const char ch = typed[i];
    if (ch == '.') {
      if (point || m.decimals == 0) return false;
      point = true;
    } else if (ch >= '0' && ch <= '9') {
      if (++(point ? decimals : whole) > (point ? m.decimals : m.whole)) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::string maskedNumberText(const kv::Decimal& value, const NumberMask& m) {
  if (m.empty()) return value.toString();
  // The whole-digit limit is not applied here, so a value too large for the mask keeps its leading
  // digits.
  const kv::Decimal r = value.round(m.decimals);
  // Wide enough for any 128-bit value; the text is then trimmed on the left.
  auto text = r.format(60, m.decimals);
  if (!text.ok()) return r.toString();
  const std::string& s = text.value();
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace kv::framework
