#include "engine/text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/big5.h"

namespace kv::text {
namespace {

// Stored forms of a few characters whose trail bytes look like ASCII.
const std::string kKe = "\xAB\xC8";    // 客
const std::string kFu = "\xAA\x41";    // 服, trail 'A'
const std::string kXu = "\xB3\x5C";    // 許, trail '\'
const std::string kAt = "\xA4\x40";    // 一, trail '@'
const std::string kGong = "\xA5\x5C";  // 功, trail '\'
const std::string kDi = "\xA6\x61";    // 地, trail 'a'

TEST(Text, StoredFormsAreWhatTheCodecWrites) {
  EXPECT_EQ(big5::lit("客服許一功地"), kKe + kFu + kXu + kAt + kGong + kDi);
}

TEST(Text, CutNeverSplitsAPair) {
  struct Case {
    std::string in;
    size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},                              // shorter: unchanged, not padded
      {kKe + kFu, 4, kKe + kFu},
      {kKe + kFu, 3, kKe + " "},                    // half of 服 becomes a blank
      {kKe + kFu, 2, kKe},
      {kKe + kFu, 1, " "},
      {kKe + kFu, 0, ""},
      {"a" + kXu + "b", 2, "a "},                   // trail '\' is not a character of its own
      {"a" + kXu + "b", 3, "a" + kXu},
      {kAt + kAt + kAt, 5, kAt + kAt + " "},         // trail '@'
      {kFu + "A" + kFu, 4, kFu + "A "},
      {"x\xA4 y", 2, "x\xA4"},                      // a lead byte that has no trail stays itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(big5::toUtf8(c.in) + " / " + std::to_string(c.n));
    EXPECT_EQ(cut(c.in, c.n), c.out);
  }
}

TEST(Text, PadCutsThenFillsToTheWidth) {
  struct Case {
    std::string in;
    size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"ab", 5, "ab   "},
      {"", 3, "   "},
      {kKe + kFu, 3, kKe + " "},
      {kKe + kFu, 6, kKe + kFu + "  "},
      {"abcdef", 4, "abcd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pad(c.in, c.n), c.out);
    EXPECT_EQ(width(pad(c.in, c.n)), c.n);
  }
}

TEST(Text, Trims) {
  EXPECT_EQ(rtrim("  a b  "), "  a b");
  EXPECT_EQ(ltrim("  a b  "), "a b  ");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("    "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(rtrim(kKe + "  "), kKe);
}

TEST(Text, Comparisons) {
  struct Case {
    std::string a, b;
    bool equal, prefix;
    int order;  // sign of compare
  };
  const Case cases[] = {
      {"abc", "abc", true, true, 0},
      {"abc", "abc   ", true, true, 0},
      {"abc", "ab", false, true, 1},
      {"ab", "abc", false, true, -1},
      {"", "abc", false, true, -1},       // an empty criterion matches every row
      {"   ", "abc", false, true, -1},    // so does a blank one
      {"", "   ", true, true, 0},
      {"abd", "abc", false, false, 1},
      {"ab c", "ab", false, true, 1},
      {" ab", "ab", false, false, -1},    // leading blanks count
      {"a", "a\t", false, true, 1},       // only blanks are padding: '\t' < ' '
      {"a\x01", "a", false, true, -1},    // a byte below blank sorts before the padding
      {kKe, "z", false, false, 1},        // bytes compare unsigned: 0xAB > 'z'
      {kKe + kFu, kKe, false, true, 1},
      {kKe, kKe + "  ", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(equal(c.a, c.b), c.equal);
    EXPECT_EQ(equal(c.b, c.a), c.equal);
    EXPECT_EQ(prefixEqual(c.a, c.b), c.prefix);
    EXPECT_EQ(prefixEqual(c.b, c.a), c.prefix);
    int o = compare(c.a, c.b);
    EXPECT_EQ((o > 0) - (o < 0), c.order);
    int r = compare(c.b, c.a);
    EXPECT_EQ((r > 0) - (r < 0), -c.order);
  }
}

TEST(Text, FindMatchesOnlyWholeCharacters) {
  struct Case {
    std::string hay, needle;
    size_t at;
  };
  const Case cases[] = {
      {"hello", "ll", 2},
      {"hello", "", 0},
      {"hello", "lx", npos},
      {"", "a", npos},
      {kFu, "A", npos},                            // 服's trail is 'A'
      {kFu + "A", "A", 2},
      {kXu + "\\", "\\", 2},                        // 許's trail is '\'
      {kAt, "@", npos},
      {"a" + kKe + kFu, kFu, 3},
      {"\xAA" + kFu + kFu, kFu, 3},                 // "\xAA\xAA" is a pair; 服 starts at 3
      {kDi + "b", "ab", npos},                      // 地's trail 'a' followed by 'b'
      {kGong + kKe, std::string("\\") + "\xAB", npos},  // straddles two characters
      {kKe + kFu, "\xC8\xAA", npos},                // trail of one and lead of the next
      {kKe + kFu, "\xAB", npos},                    // half a character never matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(big5::toUtf8(c.hay) + " / " + big5::toUtf8(c.needle));
    EXPECT_EQ(find(c.hay, c.needle), c.at);
    EXPECT_EQ(contains(c.hay, c.needle), c.at != npos);
  }
}

TEST(Text, CaseChangesNeverTouchTrailBytes) {
  struct Case {
    std::string in, up, low;
  };
  const Case cases[] = {
      {"abc XyZ 9", "ABC XYZ 9", "abc xyz 9"},
      {kDi + "a", kDi + "A", kDi + "a"},                 // 地 keeps its trail 'a'
      {kFu + "A", kFu + "A", kFu + "a"},                 // 服 keeps its trail 'A'
      {"m" + kDi + kFu + "n", "M" + kDi + kFu + "N", "m" + kDi + kFu + "n"},
      {"\xA4" "a", "\xA4" "a", "\xA4" "a"},              // "\xA4a" is a pair (兀)
      {"\xA4 a", "\xA4 A", "\xA4 a"},                    // a lone lead byte, then a letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(big5::toUtf8(c.in));
    EXPECT_EQ(upper(c.in), c.up);
    EXPECT_EQ(lower(c.in), c.low);
  }
}

TEST(Text, Boundaries) {
  const std::string s = "a" + kKe + "\xA4 " + kFu;  // a | 客 | lone lead | blank | 服
  const bool expected[] = {true, true, false, true, true, true, false, true};
  ASSERT_EQ(s.size() + 1, std::size(expected));
  for (size_t i = 0; i <= s.size(); ++i) EXPECT_EQ(isBoundary(s, i), expected[i]) << i;
  EXPECT_FALSE(isBoundary(s, s.size() + 1));
  EXPECT_EQ(charSize(s, 1), 2u);
  EXPECT_EQ(charSize(s, 3), 1u);
  EXPECT_EQ(charSize(s, s.size()), 0u);
}

}  // namespace
}  // namespace kv::text
