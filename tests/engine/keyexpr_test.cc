// Key expressions: what each term computes from the stored bytes, that the
// encoded keys sort as their values do, and that what cannot be computed is
// refused when the expression is compiled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/key_encoding.h"
#include "engine/keyexpr.h"

namespace kv {
namespace {

// tradeno C10, goodno C20, line_no N5.1, shipdate D, qty I, btime T, flag L, note M, amount N14.4
RecordLayout layout() {
  RecordLayout l;
  // Offset 0 belongs to no field, so the first one starts at 1. TRADENO takes bytes 1 to 10,
  // GOODNO 11 to 30, LINE_NO 31 to 35, and so on.
  uint32_t off = 1;
  auto add = [&](const char* name, char type, uint8_t len, uint8_t dec) {
    l.fields.push_back(FieldInfo{name, type, off, len, dec, 0});
    off += len;
  };
  add("TRADENO", 'C', 10, 0);
  add("GOODNO", 'C', 20, 0);
  add("LINE_NO", 'N', 5, 1);
  add("SHIPDATE", 'D', 8, 0);
  add("QTY", 'I', 4, 0);
  add("BTIME", 'T', 8, 0);
  add("FLAG", 'L', 1, 0);
  add("NOTE", 'M', 4, 0);
  add("AMOUNT", 'N', 14, 4);
  // After the last field the offset is 1 + 74 = 75, which is also the record length, byte 0
  // included.
  l.recordLength = off;
  return l;
}

// Starts from an all-blank record and fills in the fields the tests vary; FLAG and NOTE stay
// blank.
std::string record(std::string_view tradeno, std::string_view goodno, std::string_view lineNo,
                   std::string_view shipdate = "        ", int32_t qty = 0, std::string_view amount = "") {
  RecordLayout l = layout();
  std::string r(l.recordLength, ' ');
  auto put = [&](const char* f, std::string_view v) {
    const FieldInfo& fi = l.fields[static_cast<size_t>(l.find(f))];
    // Cutting the value to the field length first keeps the subtraction on the next line from
    // wrapping below zero.
    std::string s(v.substr(0, fi.length));
    // Numbers are right-aligned and everything else left-aligned, so "1.0" in LINE_NO becomes two
    // blanks and then 1.0.
    if (fi.type == 'N') s.insert(0, fi.length - s.size(), ' ');
    else s.resize(fi.length, ' ');
    r.replace(fi.offset, fi.length, s);
  };
  put("TRADENO", tradeno);
  put("GOODNO", goodno);
  put("LINE_NO", lineNo);
  put("SHIPDATE", shipdate);
  put("AMOUNT", amount);
  const FieldInfo& q = l.fields[static_cast<size_t>(l.find("QTY"))];
  // QTY is binary: left as blanks it would read as 0x20202020, not as the quantity asked for.
  std::memcpy(r.data() + q.offset, &qty, 4);  // little-endian as stored
  const FieldInfo& t = l.fields[static_cast<size_t>(l.find("BTIME"))];
  std::memset(r.data() + t.offset, 0, 8);
  return r;
}

// The STR cases trace the width rules: 123.4560 at two decimals needs six columns, so in five it
// keeps one decimal and rounds to 123.5, while 123456 has no decimals to give up and fills the
// width with asterisks.
TEST(KeyExpr, CharacterTermsAreTheStoredBytesJoined) {
  const RecordLayout l = layout();
  struct Case {
    const char* expr;
    std::string rec;
    std::string key;
  } cases[] = {
      {"tradeno", record("A1", "G", "1.0"), "A1        "},
      {"TRADENO+GOODNO", record("A1", "G7", "1.0"), "A1        G7                  "},
      {"tradeno + STR(line_no, 5, 0)", record("T001", "", "  1.0"), "T001          1"},
      {"tradeno+STR(line_no,5,0)", record("T001", "", " 12.5"), "T001         13"},   // half away from zero
      {"tradeno+STR(line_no,5,0)", record("T001", "", "-12.5"), "T001        -13"},
      {"STR(line_no,5,0)", record("", "", "     "), "    0"},                         // blank reads as 0
      {"STR(amount,5,0)", record("", "", "", "", 0, "123456.0000"), "*****"},         // overflow
      {"STR(amount,5,2)", record("", "", "", "", 0, "123.4560"), "123.5"},           // decimals give way first
      {"STR(amount)", record("", "", "", "", 0, "42.5000"), "        43"},              // width 10, no decimals
      {"STR(qty,5,0)", record("", "", "", "", -7), "   -7"},
  };
  for (const Case& c : cases) {
    auto e = KeyExpr::compile(c.expr, l);
    ASSERT_TRUE(e.ok()) << c.expr << ": " << e.status().message();
    EXPECT_TRUE(e->isCharacter()) << c.expr;
    // The length is known from compiling alone, before any record is seen, and must match the key
    // that evaluation yields.
    EXPECT_EQ(e->length(), c.key.size()) << c.expr;
    EXPECT_EQ(e->evaluate(c.rec), c.key) << c.expr;
  }
}

TEST(KeyExpr, DtosGivesEightDigitsOrEightBlanks) {
  const RecordLayout l = layout();
  auto e = KeyExpr::compile("tradeno+goodno+DTOS(shipdate)", l);
  ASSERT_TRUE(e.ok()) << e.status().message();
  // 10 + 20 + 8 bytes; the date part therefore starts at byte 30 of the key.
  EXPECT_EQ(e->length(), 38);
  EXPECT_EQ(e->evaluate(record("S1", "G1", "", "20260131")).substr(30), "20260131");
  EXPECT_EQ(e->evaluate(record("S1", "G1", "", "        ")).substr(30), "        ");
}

TEST(KeyExpr, LoneNumericDateAndIntegerKeysSortAsTheirValues) {
  const RecordLayout l = layout();
  auto num = KeyExpr::compile("line_no", l);
  ASSERT_TRUE(num.ok());
  EXPECT_EQ(num->type(), 'N');
  EXPECT_EQ(num->length(), 8);
  EXPECT_EQ(num->padByte(), '\0');
  std::vector<std::pair<double, std::string>> nums;
  // The values must stay in ascending order, since the loop below compares neighbours only;
  // entries 3 and 4 are the two zeros.
  for (const char* v : {"-99.9", "-10.0", " -1.5", " -0.0", "  0.0", "   .5", "  1.0", "  2.0", " 10.0", "999.9"}) {
    nums.emplace_back(std::stod(v), num->evaluate(record("", "", v)));
  }
  for (size_t i = 1; i < nums.size(); ++i) {
    // Less-or-equal is needed for the pair of zeros, whose keys are the same. std::string compares
    // bytes as unsigned.
    EXPECT_LE(nums[i - 1].second, nums[i].second) << nums[i - 1].first << " vs " << nums[i].first;
    // Decoding gives back the exact value, so two different numbers cannot have collapsed into one
    // key.
    EXPECT_EQ(keyenc::getDouble(nums[i].second.data()), nums[i].first);
  }
  EXPECT_EQ(nums[3].second, nums[4].second);  // -0 and 0 are one key

  auto date = KeyExpr::compile("shipdate", l);
  ASSERT_TRUE(date.ok());
  EXPECT_EQ(date->type(), 'D');
  std::string empty = date->evaluate(record("", "", "", "        "));
  std::string d1 = date->evaluate(record("", "", "", "19991231"));
  std::string d2 = date->evaluate(record("", "", "", "20000101"));
  EXPECT_LT(empty, d1);
  EXPECT_LT(d1, d2);
  // The two dates are consecutive days, so the decoded keys differ by exactly one across the
  // year's end.
  EXPECT_EQ(keyenc::getDouble(d2.data()) - keyenc::getDouble(d1.data()), 1.0);

  auto qty = KeyExpr::compile("qty", l);
  ASSERT_TRUE(qty.ok());
  EXPECT_EQ(qty->type(), 'I');
  EXPECT_EQ(qty->length(), 4);
  std::vector<std::string> ints;
  // The stored little-endian bytes would not sort: 256 is 00 01 00 00 and would come before 1,
  // which is 01 00 00 00. The key has to reorder them and place negatives first.
  for (int32_t v : {INT32_MIN, -300, -1, 0, 1, 256, INT32_MAX}) ints.push_back(qty->evaluate(record("", "", "", "", v)));
  EXPECT_TRUE(std::is_sorted(ints.begin(), ints.end()));
}

TEST(KeyExpr, WhatCannotBeComputedIsRefusedAtCompile) {
  const RecordLayout l = layout();
  // Covers unknown names, an unlisted function, mixed or numeric sums, a memo field, wrong
  // argument types, broken syntax, a zero width and empty text.
  for (const char* bad : {"nosuch", "UPPER(tradeno)", "tradeno+line_no", "line_no+line_no", "note", "STR(tradeno,5)",
                          "DTOS(tradeno)", "tradeno+", "(tradeno", "tradeno goodno", "STR(line_no,0)", ""}) {
    auto e = KeyExpr::compile(bad, l);
    ASSERT_FALSE(e.ok()) << bad;
    EXPECT_EQ(e.status().code(), Code::kUnsupported) << bad;
    EXPECT_NE(e.status().message().find("索引運算式"), std::string::npos) << e.status().message();
  }
}

TEST(KeyExpr, NamesAndFunctionsInAnyCaseAndShortRecordsReadAsBlanks) {
  const RecordLayout l = layout();
  auto e = KeyExpr::compile("TradeNo + str( LINE_NO , 5 , 0 )", l);
  ASSERT_TRUE(e.ok()) << e.status().message();
  EXPECT_EQ(e->text(), "TradeNo + str( LINE_NO , 5 , 0 )");
  std::string r = record("X9", "", "  3.0");
  EXPECT_EQ(e->evaluate(r), "X9            3");
  // Five bytes hold byte 0 and the first four of TRADENO. The rest of TRADENO reads as blanks, and
  // LINE_NO, wholly past the end, reads as blank and so as 0.
  EXPECT_EQ(e->evaluate(std::string_view(r).substr(0, 5)), "X9" + std::string(8, ' ') + "    0");
}

TEST(KeyExpr, PadCharKeyCutsAndPadsBytes) {
  EXPECT_EQ(padCharKey("A1", 5), "A1   ");
  EXPECT_EQ(padCharKey("ABCDEFG", 5), "ABCDE");
}

}  // namespace
}  // namespace kv
