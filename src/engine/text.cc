/*
 * Cuts, compares, searches and changes the case of stored Big5 text without splitting two-byte
 * characters. charSize decides how many bytes a character takes, and the functions that need
 * boundaries walk with it from the start of the value. Comparisons work on plain bytes and treat
 * trailing blanks as padding.
 */
#include "engine/text.h"

#include "engine/big5.h"

namespace kv::text {

size_t charSize(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  // A lead byte at the very end, or one without a valid trail byte, counts as a single byte, so a
  // walk always advances.
  if (pos + 1 < s.size() && big5::isLead(static_cast<unsigned char>(s[pos])) &&
      big5::isTrail(static_cast<unsigned char>(s[pos + 1])))
    return 2;
  return 1;
}

bool isBoundary(std::string_view s, size_t pos) {
  if (pos > s.size()) return false;
  size_t i = 0;
  while (i < pos) i += charSize(s, i);
  // The walk steps over pos when pos is the trail byte of a pair: for a pair at 0 and pos 1, i
  // goes to 2 and the answer is false.
  return i == pos;
}

size_t width(std::string_view s) { return s.size(); }

std::string cut(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t i = 0;
  while (i < n) {
    size_t k = charSize(s, i);
    // With "AB" followed by a pair and n = 3, the pair would end at byte 4, so the walk stops at 2
    // and the resize below adds one blank.
    if (i + k > n) break;  // a pair whose trail would be cut
    i += k;
  }
  std::string out(s.substr(0, i));
  out.resize(n, ' ');
  return out;
}

std::string pad(std::string_view s, size_t n) {
  std::string out = cut(s, n);
  // cut returns a value shorter than n as it is, so the padding is done here.
  out.resize(n, ' ');
  return out;
}

namespace {
std::string_view rtrimView(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
std::string_view ltrimView(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}
int compareBytes(std::string_view a, std::string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Past its end a value reads as blanks, so "AB" and "AB  " compare equal.
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
}  // namespace

// Trailing blanks only: a trail byte is never 0x20, so cutting blanks off the
// end never takes half of a character.
std::string rtrim(std::string_view s) { return std::string(rtrimView(s)); }
std::string ltrim(std::string_view s) { return std::string(ltrimView(s)); }
std::string trim(std::string_view s) { return std::string(ltrimView(rtrimView(s))); }

bool equal(std::string_view a, std::string_view b) { return rtrimView(a) == rtrimView(b); }

bool prefixEqual(std::string_view a, std::string_view b) {
  a = rtrimView(a);
  b = rtrimView(b);
  size_t n = a.size() < b.size() ? a.size() : b.size();
  return a.substr(0, n) == b.substr(0, n);
}

int compare(std::string_view a, std::string_view b) {
  return compareBytes(a, b, a.size() > b.size() ? a.size() : b.size());
}

size_t find(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  // Advancing by whole characters keeps a match from starting on a trail byte that looks like a
  // letter.
  for (size_t i = 0; i + needle.size() <= hay.size(); i += charSize(hay, i)) {
    if (hay.compare(i, needle.size(), needle) != 0) continue;
    // The match must also end at a character boundary of hay.
    size_t j = i;
    while (j < i + needle.size()) j += charSize(hay, j);
    if (j == i + needle.size()) return i;
  }
  return npos;
}

bool contains(std::string_view hay, std::string_view needle) { return find(hay, needle) != npos; }

namespace {
template <typename F>
std::string mapSingles(std::string_view s, F f) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t k = charSize(out, i);
    // Bytes of a pair are left alone: a trail byte 0x41 equals 'A', and changing it would make
    // another character.
    if (k == 1) out[i] = f(out[i]);
    i += k;
  }
  return out;
}
}  // namespace

std::string upper(std::string_view s) {
  return mapSingles(s, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
}

std::string lower(std::string_view s) {
  return mapSingles(s, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

}  // namespace kv::text
