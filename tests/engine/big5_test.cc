#include "engine/big5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace kv::big5 {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// Every lead byte with every possible second byte (trail or not), alone and
// followed by more text, comes back byte for byte; and no two codes share a
// code point.
TEST(Big5, EveryTwoByteSequenceRoundTrips) {
  std::set<char32_t> seen;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      std::string s = bytes({lead, second});
      ASSERT_EQ(hex(fromUtf8(toUtf8(s))), hex(s));
      std::string longer = "A" + s + "\xA4";  // ends in a lead byte without its trail
      ASSERT_EQ(hex(fromUtf8(toUtf8(longer))), hex(longer));
      if (isLead(static_cast<unsigned char>(lead)) && isTrail(static_cast<unsigned char>(second))) {
        char32_t cp = toUnicode(static_cast<unsigned char>(lead), second);
        EXPECT_TRUE(seen.insert(cp).second) << "code " << hex(s) << " shares U+" << std::hex
                                            << static_cast<uint32_t>(cp);
        EXPECT_EQ(toUtf8(s), utf8(cp));
        EXPECT_EQ(fromUnicode(cp), lead << 8 | second);
      }
    }
  }
  EXPECT_EQ(seen.size(), 126u * 157u);
}

TEST(Big5, EverySingleByteRoundTrips) {
  for (int b = 0; b <= 0xFF; ++b) {
    std::string s = bytes({b});
    std::string u = toUtf8(s);
    ASSERT_EQ(hex(fromUtf8(u)), hex(s));
    if (b < 0x80)
      EXPECT_EQ(u, s);  // ASCII is itself
    else
      EXPECT_EQ(u, utf8(0xF0000 + static_cast<char32_t>(b)));  // 0x80, 0xFF and lone lead bytes are escaped
  }
}

TEST(Big5, RandomByteStringsRoundTrip) {
  std::mt19937 rng(950);
  for (int n = 0; n < 20000; ++n) {
    std::string s(rng() % 24, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 3 == 0 ? 0x20 + rng() % 0x60 : 0x80 + rng() % 0x80);
    ASSERT_EQ(hex(fromUtf8(toUtf8(s))), hex(s));
  }
}

// The user-defined areas: first and last code of each area and the codes on
// either side of a row boundary.
TEST(Big5, UserDefinedAreasMapToTheirPrivateUsePoints) {
  struct Case {
    uint16_t code;
    char32_t cp;
  };
  const Case cases[] = {
      {0xFA40, 0xE000}, {0xFA7E, 0xE03E}, {0xFAA1, 0xE03F}, {0xFAFE, 0xE09C}, {0xFB40, 0xE09D},
      {0xFEFE, 0xE310}, {0x8E40, 0xE311}, {0x8EFE, 0xE3AD}, {0x8F40, 0xE3AE}, {0xA0FE, 0xEEB7},
      {0x8140, 0xEEB8}, {0x81FE, 0xEF54}, {0x8240, 0xEF55}, {0x8DFE, 0xF6B0}, {0xC6A1, 0xF6B1},
      {0xC6FE, 0xF70E}, {0xC740, 0xF70F}, {0xC8FE, 0xF848},
  };
  for (const Case& c : cases) {
    std::string stored = bytes({c.code >> 8, c.code & 0xFF});
    SCOPED_TRACE(hex(stored));
    EXPECT_EQ(static_cast<uint32_t>(toUnicode(static_cast<unsigned char>(c.code >> 8), c.code & 0xFF)),
              static_cast<uint32_t>(c.cp));
    EXPECT_EQ(toUtf8(stored), utf8(c.cp));
    EXPECT_EQ(hex(fromUtf8(utf8(c.cp))), hex(stored));
  }
}

TEST(Big5, KnownCharactersBothWays) {
  struct Case {
    const char* utf8;
    std::string stored;
  };
  const Case cases[] = {
      {"客服", bytes({0xAB, 0xC8, 0xAA, 0x41})},    // trail 0x41 is 'A'
      {"許功", bytes({0xB3, 0x5C, 0xA5, 0x5C})},    // trail 0x5C is '\'
      {"A1 客-", bytes({'A', '1', ' ', 0xAB, 0xC8, '-'})},
      {"十卅", bytes({0xA4, 0x51, 0xA4, 0xCA})},    // not the duplicates 0xA2CC 0xA2CE
      {"€", bytes({0xA3, 0xE1})},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(hex(fromUtf8(c.utf8)), hex(c.stored));
    EXPECT_EQ(hex(lit(c.utf8)), hex(c.stored));
    EXPECT_EQ(toUtf8(c.stored), c.utf8);
  }
}

// The numeral-area duplicates of 十 and 卅 keep their bytes through an escape.
TEST(Big5, DuplicateCodesAreEscaped) {
  EXPECT_EQ(toUtf8(bytes({0xA2, 0xCC})), utf8(0xFA2CC));
  EXPECT_EQ(toUtf8(bytes({0xA2, 0xCE})), utf8(0xFA2CE));
}

TEST(Big5, MalformedStoredBytesAreEscapedInPlace) {
  struct Case {
    std::string stored;
    std::string utf8;
  };
  const Case cases[] = {
      {bytes({0xA4}), utf8(0xF00A4)},                           // lead at the end
      {bytes({0xA4, ' '}), utf8(0xF00A4) + " "},                // lead before a byte that cannot trail
      {bytes({0x80, 'x', 0xFF}), utf8(0xF0080) + "x" + utf8(0xF00FF)},
      {bytes({0xA3, 0xC0}), utf8(0xFA3C0)},                      // a pair that maps to nothing
      {bytes({0xA4, 0xA4, 0xA4}), "中" + utf8(0xF00A4)},         // pair first, then the leftover lead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.stored));
    EXPECT_EQ(toUtf8(c.stored), c.utf8);
    EXPECT_EQ(hex(fromUtf8(c.utf8)), hex(c.stored));
  }
}

TEST(Big5, UnicodeBig5CannotHoldBecomesQuestionMark) {
  struct Case {
    std::string utf8;
    std::string stored;
  };
  const Case cases[] = {
      {"é", "?"},
      {"a😀b", "a?b"},
      {utf8(0x80), "?"},                  // 0x80 is stored only through its escape
      {utf8(0xF0041), "?"},               // an escape of an ASCII byte is never produced
      {utf8(0xFABC8), "?"},               // an escape of a mapped code (客) is never produced
      {utf8(0xF8140), "?"},               // nor of a user-defined code
      {"\xE5\xAE", "??"},                 // truncated sequence, one mark per byte
      {"\xC0\xAF", "??"},                 // overlong form
      {"\xED\xA0\x80", "???"},            // surrogate
      {"x\xFF" "y", "x?y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.utf8));
    EXPECT_EQ(fromUtf8(c.utf8), c.stored);
  }
}

}  // namespace
}  // namespace kv::big5
