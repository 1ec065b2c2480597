#include "framework/ordered_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::framework {
namespace {

using Rows = std::vector<uint32_t>;

// The order held for a key no tag gives: keys compared as stored bytes
// filled with blanks (Big5 lead bytes above every ASCII byte), equal keys by
// their tie text and then as added; the quick find's place, over the whole
// key or over the text's length.
TEST(KeyedRows, OrdersByKeyThenTieThenAsAddedAndFindsAPlace) {
  KeyedRows k;
  const std::string big5 = "\xA4\x41";  // a two-byte character
  k.add("B  ", 1, "2");
  k.add("A", 2);
  k.add(big5, 3);
  k.add("B", 4, "1");
  k.add("AB", 5);
  k.add("B", 6, "1 ");  // the same tie as row 4 once blanks are cut: added later
  k.add("", 7);
  k.add("A\x01", 8);  // below a blank
  k.sort();
  EXPECT_EQ(k.held().rows(), (Rows{7, 8, 2, 5, 4, 6, 1, 3}));
  struct Case {
    std::string wanted;
    bool overLength;
    size_t at;
  };
  const Case cases[] = {
      {"", false, 0},    {"A", false, 2},     {"A ", false, 2},  {"AA", false, 3}, {"AB", false, 3},
      {"AC", false, 4},  {"B", false, 4},     {big5, false, 7},  {"\xA4\x42", false, 8},
      {"A", true, 1},    // "A\x01" cut to "A" reaches "A"
      {"AB", true, 3},   {"Z", true, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(k.lowerBound(c.wanted, c.overLength), c.at) << c.wanted << " " << c.overLength;
}

// Rows around a held row, at the ends, and around a row not held.
TEST(HeldRows, FetchesAroundARowAndAtTheEnds) {
  const HeldRows h(Rows{40, 7, 19, 3, 25});
  EXPECT_EQ(h.fetch(Fetch::kFirst, 0, 2), (Rows{40, 7}));
  EXPECT_EQ(h.fetch(Fetch::kLast, 0, 2), (Rows{3, 25}));
  EXPECT_EQ(h.fetch(Fetch::kLast, 0, 9), (Rows{40, 7, 19, 3, 25}));
  EXPECT_EQ(h.fetch(Fetch::kAfter, 7, 2), (Rows{19, 3}));
  EXPECT_EQ(h.fetch(Fetch::kAfter, 25, 2), Rows{});
  EXPECT_EQ(h.fetch(Fetch::kBefore, 3, 2), (Rows{7, 19}));
  EXPECT_EQ(h.fetch(Fetch::kBefore, 7, 5), (Rows{40}));
  EXPECT_EQ(h.fetch(Fetch::kBefore, 40, 5), Rows{});
  EXPECT_EQ(h.fetch(Fetch::kAfter, 8, 2), Rows{});  // not held
  EXPECT_EQ(h.fromPosition(4, 3), (Rows{25}));
  EXPECT_EQ(h.fromPosition(9, 3), Rows{});
}

}  // namespace
}  // namespace kv::framework
