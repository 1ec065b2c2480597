#include "engine/big5.h"

#include <iconv.h>

#include <array>
#include <cstdio>
#include <vector>

namespace kv::big5 {
namespace {

constexpr int kTrailsPerRow = 157;
constexpr int kRows = 0xFE - 0x81 + 1;
constexpr char32_t kEscapeBase = 0xF0000;  // U+F0000 + byte or byte pair

int trailIndex(unsigned char t) { return t <= 0x7E ? t - 0x40 : t - 0xA1 + 63; }
unsigned char trailAt(int i) { return static_cast<unsigned char>(i < 63 ? 0x40 + i : 0xA1 + i - 63); }
int codeIndex(unsigned char lead, unsigned char trail) { return (lead - 0x81) * kTrailsPerRow + trailIndex(trail); }
uint16_t codeAt(int index) {
  return static_cast<uint16_t>(((0x81 + index / kTrailsPerRow) << 8) | trailAt(index % kTrailsPerRow));
}

// The user-defined areas and where code page 950 puts them in the private-use
// area: consecutive code points for consecutive codes in code order.
struct UserArea {
  uint16_t first, last;
  char32_t firstCp;
};
constexpr std::array<UserArea, 4> kUserAreas{{
    {0xFA40, 0xFEFE, 0xE000},
    {0x8E40, 0xA0FE, 0xE311},
    {0x8140, 0x8DFE, 0xEEB8},
    {0xC6A1, 0xC8FE, 0xF6B1},
}};

// One iconv conversion of `in`; the code points produced, or empty when the
// converter refuses the input or does not consume all of it.
std::vector<char32_t> convertToUtf32(iconv_t cd, const char* in, size_t inLen) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[32];
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = inLen, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return {};
  std::vector<char32_t> cps;
  for (char* p = out; p + 4 <= op; p += 4) {
    auto u = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(p[k])); };
    cps.push_back(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
  }
  return cps;
}

struct Tables {
  std::vector<char32_t> decode;   // code index -> code point (an escape when unmapped)
  std::vector<uint16_t> encode;   // BMP code point -> code, 0 = none

  Tables() : decode(kRows * kTrailsPerRow, 0), encode(0x10000, 0) {
    // First the user-defined areas.
    for (const UserArea& a : kUserAreas) {
      char32_t cp = a.firstCp;
      for (int i = codeIndex(a.first >> 8, a.first & 0xFF); i <= codeIndex(a.last >> 8, a.last & 0xFF); ++i) {
        decode[i] = cp;
        encode[cp] = codeAt(i);
        ++cp;
      }
    }
    // Then everything else as the system's CP950 converter maps it.
    iconv_t dec = iconv_open("UTF-32LE", "CP950");
    iconv_t enc = iconv_open("CP950", "UTF-32LE");
    if (dec == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "big5: the CP950 converter is not available; Chinese text shows as escapes\n");
    }
    std::vector<std::vector<int>> claimants(0x10000);
    for (int i = 0; i < static_cast<int>(decode.size()); ++i) {
      if (decode[i] != 0) continue;
      uint16_t code = codeAt(i);
      decode[i] = kEscapeBase + code;
      if (dec == reinterpret_cast<iconv_t>(-1)) continue;
      const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      std::vector<char32_t> cps = convertToUtf32(dec, in, 2);
      if (cps.size() != 1) continue;
      char32_t cp = cps[0];
      // ASCII and the user-defined private-use points are taken already.
      if (cp < 0x80 || cp > 0xFFFF || encode[cp] != 0) continue;
      claimants[cp].push_back(i);
    }
    // Last, a character claimed by two codes keeps the code the converter
    // itself writes for it (for U+5341 that is 0xA451, not 0xA2CC); the other
    // code keeps its escape so that it still round-trips.
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const std::vector<int>& c = claimants[cp];
      if (c.empty()) continue;
      int keep = c[0];
      if (c.size() > 1 && enc != reinterpret_cast<iconv_t>(-1)) {
        iconv(enc, nullptr, nullptr, nullptr, nullptr);
        char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8 & 0xFF), 0, 0};
        char out[8];
        char* ip = in;
        char* op = out;
        size_t il = 4, ol = sizeof out;
        if (iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op - out == 2) {
          uint16_t code = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                static_cast<unsigned char>(out[1]));
          for (int i : c)
            if (codeAt(i) == code) keep = i;
        }
      }
      decode[keep] = cp;
      encode[cp] = codeAt(keep);
    }
    if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
  }
};

const Tables& tables() {
  static const Tables t;  // built once, on first use; thread-safe initialisation
  return t;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i.  Returns the code point, or
// -1 for a malformed sequence (i then advances by one byte).
int32_t nextUtf8(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  int len;
  char32_t cp;
  if (c < 0x80) {
    ++i;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and points above U+10FFFF are malformed.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return static_cast<int32_t>(cp);
}

}  // namespace

char32_t toUnicode(unsigned char lead, int trail) {
  if (trail < 0) return lead < 0x80 ? lead : kEscapeBase + lead;
  if (!isLead(lead) || !isTrail(static_cast<unsigned char>(trail))) return kEscapeBase + lead;
  return tables().decode[codeIndex(lead, static_cast<unsigned char>(trail))];
}

int32_t fromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int32_t>(cp);
  if (cp < 0x10000) {
    uint16_t code = tables().encode[cp];
    return code ? code : -1;
  }
  if (cp >= kEscapeBase && cp <= kEscapeBase + 0xFEFE) {
    uint32_t v = cp - kEscapeBase;
    if (v >= 0x80 && v <= 0xFF) return static_cast<int32_t>(v);  // a single byte that is no character
    unsigned char lead = static_cast<unsigned char>(v >> 8), trail = static_cast<unsigned char>(v & 0xFF);
    // Only a code that decodes to this very escape: an unmapped or duplicate code.
    if (isLead(lead) && isTrail(trail) && tables().decode[codeIndex(lead, trail)] == cp) return static_cast<int32_t>(v);
  }
  return -1;
}

std::string toUtf8(std::string_view stored) {
  const Tables& t = tables();
  std::string out;
  out.reserve(stored.size() * 3 / 2 + 4);
  for (size_t i = 0; i < stored.size();) {
    unsigned char c = static_cast<unsigned char>(stored[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (isLead(c) && i + 1 < stored.size() && isTrail(static_cast<unsigned char>(stored[i + 1]))) {
      appendUtf8(out, t.decode[codeIndex(c, static_cast<unsigned char>(stored[i + 1]))]);
      i += 2;
    } else {
      appendUtf8(out, kEscapeBase + c);  // 0x80, 0xFF, or a lead byte without its trail
      ++i;
    }
  }
  return out;
}

std::string fromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    int32_t cp = nextUtf8(utf8, i);
    int32_t code = cp < 0 ? -1 : fromUnicode(static_cast<char32_t>(cp));
    if (code < 0) {
      out += '?';
    } else if (code > 0xFF) {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

std::string lit(std::string_view utf8) { return fromUtf8(utf8); }

}  // namespace kv::big5
