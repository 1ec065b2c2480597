// Settings strings: reads and writes by position, the start-up normalisation,
// the named switches and the change list of chksysMark.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "shell/mark_changes.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_positions.h"

using namespace kv::shell;

namespace {

// String 1 of 300 characters "a".."z" repeating, the rest as a file may hold.
SavedSettings sample() {
  SavedSettings s;
  for (int i = 0; i < 300; ++i) s._xSysmark += static_cast<char>('a' + i % 26);
  s._xSysmark2 = std::string(20, ' ');
  s._xSysmark9 = "!";
  s._xSysmark0 = "XYZ";
  s.normaliseMarks();
  return s;
}

TEST(SettingsStrings, NormalisationFillsEachKindOfString) {
  SavedSettings s = sample();
  for (char n : kMarkNumbers) EXPECT_EQ(s.sysmark(n)->size(), 500u) << n;
  // String 1 is blank-padded beyond what the file held.
  EXPECT_EQ(s._xSysmark.substr(300), std::string(200, ' '));
  // A blank or empty string becomes 400 "0" and 100 blanks.
  EXPECT_EQ(s._xSysmark2, std::string(400, '0') + std::string(100, ' '));
  EXPECT_EQ(s._xSysmark5, std::string(400, '0') + std::string(100, ' '));
  // A string with content is only padded: its positions 2..400 read blank.
  EXPECT_EQ(s._xSysmark0.substr(0, 4), "XYZ ");
  // A string longer than 500 is cut.
  SavedSettings longer;
  longer._xSysmark3 = std::string(600, '7');
  longer.normaliseMarks();
  EXPECT_EQ(longer._xSysmark3, std::string(500, '7'));
}

struct ReadCase {
  const char* what;
  char string;  // '1' getmark, '2' get2mark, else getNmark
  int pos, len;
  std::string want;
};

TEST(SettingsStrings, ReadsByPositionAndLength) {
  SavedSettings s = sample();
  const ReadCase cases[] = {
      {"first character", '1', 1, 1, "a"},
      {"a stretch", '1', 26, 3, "zab"},
      {"beyond what the file held", '1', 301, 5, "     "},
      {"last two of 500", '1', 499, 5, "  "},
      {"position 500", '1', 500, 1, " "},
      {"beyond 500", '1', 501, 1, ""},
      {"position 0", '1', 0, 3, ""},
      {"negative length", '1', 5, -1, ""},
      {"string 2 data-group switch", '2', 1, 1, "0"},
      {"string 2 past the zeros", '2', 401, 1, " "},
      {"string 2 at the seam", '2', 399, 4, "00  "},
      {"string 9 reorganised mark", '9', 1, 1, "!"},
      {"string 0", '0', 1, 3, "XYZ"},
  };
  for (const ReadCase& c : cases) {
    std::string got = c.string == '1'   ? s.getmark(c.pos, c.len)
                      : c.string == '2' ? s.get2mark(c.pos, c.len)
                                        : s.getNmark(std::string(1, c.string), c.pos, c.len);
    EXPECT_EQ(got, c.want) << c.what;
  }
  EXPECT_EQ(s.getNmark("2", 1, 3), s.get2mark(1, 3));
  // String 1 has no number for getNmark; anything but one digit reads empty.
  EXPECT_EQ(s.getNmark("1", 1, 3), "");
  EXPECT_EQ(s.getNmark("22", 1, 3), "");
  EXPECT_EQ(s.getNmark("", 1, 3), "");
  EXPECT_EQ(s.getNmark("x", 1, 3), "");
}

TEST(SettingsStrings, WritesInPlaceAndNeverGrowPast500) {
  SavedSettings s = sample();
  s.setmark(40, "1");
  s.setmark(247, "/srv/erp");
  s.set2mark(1, "1");
  s.setNmark("9", 1, " ");
  s.setNmark("1", 104, "1");
  s.setmark(499, "xyz");  // only "xy" fits
  s.setmark(0, "zzz");    // ignored
  EXPECT_EQ(s.getmark(40, 1), "1");
  EXPECT_EQ(s.getmark(247, 8), "/srv/erp");
  EXPECT_EQ(s.getmark(39, 3), "m1o");  // neighbours untouched
  EXPECT_EQ(s.get2mark(1, 2), "10");
  EXPECT_EQ(s.getNmark("9", 1, 1), " ");
  EXPECT_EQ(s.getmark(104, 1), "1");
  EXPECT_EQ(s.getmark(499, 2), "xy");
  EXPECT_EQ(s._xSysmark.size(), 500u);
  EXPECT_EQ(s.getmark(1, 1), "a");

  // A short string (before normalisation) is blank-filled up to the position.
  SavedSettings fresh;
  fresh.setmark(5, "1");
  EXPECT_EQ(fresh._xSysmark, "    1");
}

TEST(SettingsStrings, NamedSwitches) {
  RuntimeContext s;
  s.normaliseMarks();
  EXPECT_FALSE(rightsInForce(s));
  EXPECT_FALSE(loggingOn(s));
  EXPECT_FALSE(loggingOff(s));  // blank: neither on nor off (form rows only)
  EXPECT_FALSE(reorganised(s));
  EXPECT_FALSE(dataGroupsOn(s));
  EXPECT_EQ(decimalsAt(s, mark::kAmountDecimals), 0);

  write(s, mark::kRights, "1");
  write(s, mark::kLog, "0");
  write(s, mark::kReorganised, "!");
  write(s, mark::kDataGroups, "1");
  write(s, mark::kQtyDecimals, "3");
  write(s, mark::kLinkFolder, "  /srv/erp ");
  write(s, mark::kMinMarginPercent, "  85");
  write(s, mark::kAppointmentDays, "x");
  EXPECT_TRUE(rightsInForce(s));
  // What start-up found holds for the run, whatever the position says later.
  s.rightsAtStart = false;
  EXPECT_FALSE(rightsInForce(s));
  s.rightsAtStart = true;
  write(s, mark::kRights, "0");
  EXPECT_TRUE(rightsInForce(s));
  EXPECT_TRUE(loggingOff(s));
  EXPECT_TRUE(reorganised(s));
  EXPECT_TRUE(dataGroupsOn(s));
  EXPECT_EQ(decimalsAt(s, mark::kQtyDecimals), 3);
  EXPECT_EQ(linkFolder(s), "/srv/erp");
  // The link folder's text fills all 30 positions, blanks included.
  EXPECT_EQ(s.getmark(247, 30).size(), 30u);
  EXPECT_EQ(s.getmark(277, 1), " ");
  EXPECT_EQ(numberAt(s, mark::kMinMarginPercent), 85);
  EXPECT_EQ(numberAt(s, mark::kAppointmentDays), 0);
  // Positions 250 and 251 are characters 4 and 5 of the link folder.
  EXPECT_EQ(read(s, mark::kGoodsQtyMask), "s");
  EXPECT_EQ(read(s, mark::kGoodsPriceMask), "r");

  // Goods user fields: C1..C5 in string 2, C6..C15 in string 3.
  EXPECT_EQ(mark::goodsFieldCaption(1).pos, 180);
  EXPECT_EQ(mark::goodsFieldCaption(5).pos, 212);
  EXPECT_EQ(mark::goodsFieldCaption(6).string, '3');
  EXPECT_EQ(mark::goodsFieldCaption(15).pos, 73);
  EXPECT_EQ(mark::goodsFieldShown(5).pos, 224);
  EXPECT_EQ(mark::goodsFieldShown(6).pos, 81);
  EXPECT_EQ(mark::goodsFieldShown(15).pos, 90);
}

TEST(SettingsStrings, DecimalGlobalsFollowTheSettings) {
  RuntimeContext ctx;
  ctx.normaliseMarks();
  ctx.setmark(241, "2");
  ctx.setmark(243, "4");
  ctx.setDecimalGlobals();
  EXPECT_EQ(ctx.cQtydec, "2");
  EXPECT_EQ(ctx.cPridec, " ");
  EXPECT_EQ(ctx.cQtypic, "9999999999.99");
  EXPECT_EQ(ctx.cPripic, std::string(14, '9'));
  EXPECT_EQ(ctx.cAmopic, "999999999.9999");
}

TEST(RightsArray, CellsDefaultToNoRightsString) {
  RuntimeContext ctx;
  EXPECT_FALSE(ctx.ur(1, 1).has_value());
  ctx.setUr(8, 11, std::string("1100"));
  ctx.setUr(61, 1, std::string("1"));  // outside the array: ignored
  EXPECT_EQ(ctx.ur(8, 11).value_or(""), "1100");
  EXPECT_FALSE(ctx.ur(61, 1).has_value());
  EXPECT_FALSE(ctx.ur(0, 0).has_value());
  ctx.clearUr();
  EXPECT_FALSE(ctx.ur(8, 11).has_value());
}

TEST(ChksysMark, ListsChangedPositionsSinceTheSnapshot) {
  RuntimeContext ctx;
  ScriptedMessages msgs;
  ctx.messages = &msgs;
  ctx.normaliseMarks();
  ctx.setmark(31, "0");
  EXPECT_EQ(chksysMark(ctx, "INIT"), "INIT");
  EXPECT_EQ(chksysMark(ctx, "COMP"), "");

  ctx.setmark(31, "1");
  ctx.setNmark("0", 2, "5");
  std::string got = kv::big5::toUtf8(chksysMark(ctx, "COMP"));
  EXPECT_EQ(got, "<參 >  31:0/1,<參0>   2:0/5,");
  EXPECT_TRUE(msgs.shown().empty());

  // Any other kind changes nothing.
  EXPECT_EQ(chksysMark(ctx, "other"), "INIT");
  EXPECT_EQ(kv::big5::toUtf8(chksysMark(ctx, "COMP")), got);

  // Position 107 "!" shows the list, or "參數無異動" when nothing changed.
  ctx.setmark(107, "!");
  chksysMark(ctx, "INIT");
  EXPECT_EQ(kv::big5::toUtf8(chksysMark(ctx, "COMP")), "參數無異動");
  ASSERT_EQ(msgs.lines().size(), 1u);
  EXPECT_EQ(msgs.lines()[0], "S參數無異動");
}

TEST(ChksysMark, BeforeAnySnapshotEveryPositionIsNew) {
  RuntimeContext ctx;
  ctx.normaliseMarks();
  std::string got = chksysMark(ctx, "COMP");
  std::string label1 = kv::big5::lit("<參 >") + kv::big5::lit("原長:") + "0" + kv::big5::lit("新長:") + "500,";
  ASSERT_EQ(got.substr(0, label1.size()), label1);
  EXPECT_EQ(got.substr(label1.size(), 27), "   1:^/ ,   2:^/ ,   3:^/ ,");
  // Ten labels, 5000 positions.
  size_t commas = 0;
  for (char c : got) commas += c == ',';
  EXPECT_EQ(commas, 10u + 5000u);
  EXPECT_NE(got.find(kv::big5::lit("<參2>") + kv::big5::lit("原長:") + "0"), std::string::npos);
}

}  // namespace
