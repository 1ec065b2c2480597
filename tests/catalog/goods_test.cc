/*
 * Checks the goods form's rules against a real goods table and against bare settings contexts. The
 * table tests share a fixture that stores two items, opens the tables in a workspace and keeps a
 * cursor on them; each test then positions, appends or sends through that cursor and reads the
 * result back as plain text. The rules tests need no table: they put characters into numbered
 * setting positions and compare the captions, switches, masks and cost visibility derived from
 * them. They normalise the marks first, so that untouched positions hold defined values.
 */
#include "catalog/goods_logic.h"

#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "shell/settings_positions.h"

namespace kv::catalog {
namespace {

using testing::b5;
using testing::Installation;
using testing::utf8;

// Reads a field as UTF-8 text for comparison. Trailing blanks are cut on the stored bytes before
// conversion, and decimals come back as whole numbers, so an untouched cost reads "0". A failed
// read or another kind of value gives "?", which fails the comparison instead of crashing.
std::string field(kv::Cursor& c, const char* f) {
  kv::Result<kv::Value> v = c.get(f);
  if (!v.ok()) return "?";
  if (v->kind() == kv::Value::Kind::kText) return utf8(kv::text::rtrim(v->asText()));
  if (v->kind() == kv::Value::Kind::kDecimal) return std::to_string(v->asDecimal().toInt64());
  return "?";
}

// G2 is stored before G1 on purpose: landing on G1 first can then come only from the goods-number
// order, not from the order of the records. The cursor belongs to the workspace, and the workspace
// is declared after the installation so that it is destroyed before the environment it points to.
struct GoodsFixture : ::testing::Test {
  void SetUp() override {
    inst.addRow("goods", {{"goodno", "G2"}, {"goodname", "二號"}, {"cost", "70"}, {"scost", "80"},
                          {"listprice", "120"}, {"model", "M2"}, {"kindno", "K2"}, {"photopath", "p2.jpg"}});
    inst.addRow("goods", {{"goodno", "G1"}, {"goodname", "一號"}, {"spec", "S1"}, {"cost", "50"}, {"scost", "60"},
                          {"safeqty", "3"}, {"sgoodno", "X1"}});
    inst.openAsForm("yq");
    ws = std::make_unique<kv::Workspace>(&inst.env());
    ASSERT_TRUE(openGoodsTables(*ws).ok());
    goods = ws->cursor(kGoodsAlias);
    ASSERT_NE(goods, nullptr);
  }
  Installation inst;
  std::unique_ptr<kv::Workspace> ws;
  kv::Cursor* goods = nullptr;
};

TEST_F(GoodsFixture, OpensInGoodsNumberOrderAndPositionsByWholeNumber) {
  EXPECT_EQ(field(*goods, "goodno"), "G1");
  ASSERT_TRUE(positionOnItem(*goods, "G2").ok());
  EXPECT_EQ(field(*goods, "goodno"), "G2");
  // A prefix, a blank result and an unknown number all show the first item.
  for (const char* no : {"G", "", "G9"}) {
    // Moves off G1 before each try; otherwise a call that did nothing would also pass.
    ASSERT_TRUE(positionOnItem(*goods, "G2").ok());
    ASSERT_TRUE(positionOnItem(*goods, no).ok());
    EXPECT_EQ(field(*goods, "goodno"), "G1") << no;
  }
}

TEST_F(GoodsFixture, CopyTakesTheListedFieldsOfTheStoredSourceOnly) {
  ASSERT_TRUE(goods->append().ok());
  // Blank goods number: refused before the source window opens.
  bool opened = false;
  EXPECT_EQ(copyFromItem(*ws, *goods, [&] { opened = true; return std::string("G2"); }),
            std::string(kCopyNeedsNumber));
  EXPECT_FALSE(opened);

  ASSERT_TRUE(goods->set("goodno", kv::Value::text("N1")).ok());
  ASSERT_TRUE(goods->set("packing", kv::Value::text("BOX")).ok());
  // A cancelled or blank pick copies nothing.
  for (const char* cancelled : {"NOSHOW", "", "   "}) {
    EXPECT_EQ(copyFromItem(*ws, *goods, [&] { return std::string(cancelled); }), "");
    EXPECT_EQ(field(*goods, "goodname"), "");
  }
  // The pick arrives padded to 20 characters, 2 for the number and 18 blanks, and must still find
  // G2.
  EXPECT_EQ(copyFromItem(*ws, *goods, [] { return std::string("G2") + std::string(18, ' '); }), "");
  EXPECT_EQ(field(*goods, "goodno"), "N1");
  EXPECT_EQ(field(*goods, "goodname"), "二號");
  EXPECT_EQ(field(*goods, "cost"), "70");
  EXPECT_EQ(field(*goods, "listprice"), "120");
  EXPECT_EQ(field(*goods, "model"), "M2");
  // Never copied: standard cost, category, picture, packing.
  EXPECT_EQ(field(*goods, "scost"), "0");
  EXPECT_EQ(field(*goods, "kindno"), "");
  EXPECT_EQ(field(*goods, "photopath"), "");
  EXPECT_EQ(field(*goods, "packing"), "BOX");
  // A second copy overwrites the copied fields, blanks included.
  EXPECT_EQ(copyFromItem(*ws, *goods, [] { return std::string("G1"); }), "");
  // G1 was stored without a model, so the M2 left by the first copy has to give way to a blank.
  EXPECT_EQ(field(*goods, "model"), "");
  EXPECT_EQ(field(*goods, "spec"), "S1");
  EXPECT_EQ(field(*goods, "sgoodno"), "X1");
  // An unknown source copies nothing; the form's cursor is still the selected one.
  EXPECT_EQ(copyFromItem(*ws, *goods, [] { return std::string("ZZ"); }), "");
  EXPECT_EQ(field(*goods, "spec"), "S1");
  EXPECT_EQ(ws->selected(), goods);
  EXPECT_EQ(ws->cursor("goodscopy"), nullptr);
}

TEST_F(GoodsFixture, StampedNewItemIsSavedWithItsSource) {
  ASSERT_TRUE(goods->append().ok());
  ASSERT_TRUE(goods->set("goodno", kv::Value::text("N2")).ok());
  ASSERT_TRUE(stampSource(*goods).ok());
  ASSERT_TRUE(goods->send(kv::Scope::kCurrentRow, false).ok());
  // A second workspace reads the table afresh, so the check sees what was sent and not the first
  // cursor's own row.
  kv::Workspace other(&inst.env());
  ASSERT_TRUE(openGoodsTables(other).ok());
  kv::Cursor* c = other.cursor(kGoodsAlias);
  ASSERT_TRUE(positionOnItem(*c, "N2").ok());
  EXPECT_EQ(field(*c, "goodno"), "N2");
  EXPECT_EQ(field(*c, "dts"), std::string(kGoodsSourceLabel));
  // Measured in Big5, where a Chinese character takes two bytes, not the three it takes in UTF-8.
  EXPECT_LE(kv::big5::fromUtf8(std::string(kGoodsSourceLabel)).size(), 12u);
}

TEST_F(GoodsFixture, CreationDateIsFilledOnlyWhenEmpty) {
  const kv::Date today = kv::Date::fromDtos("20261227");
  // Past the last row there is nothing to fill.
  ASSERT_TRUE(goods->goBottom().ok());
  (void)goods->skip();
  ASSERT_TRUE(goods->eof());
  EXPECT_FALSE(fillCreationDate(*goods, today));
  ASSERT_TRUE(goods->goTop().ok());
  EXPECT_TRUE(fillCreationDate(*goods, today));
  EXPECT_EQ(creationDate(*goods), today);
  // A date that differs from today shows that the second fill leaves an existing value alone.
  ASSERT_TRUE(setCreationDate(*goods, kv::Date::fromDtos("20240229")).ok());
  EXPECT_FALSE(fillCreationDate(*goods, today));
  EXPECT_EQ(creationDate(*goods), kv::Date::fromDtos("20240229"));
}

TEST(GoodsRules, UserFieldCaptionsAndSwitchesComeFromStringsTwoAndThree) {
  shell::RuntimeContext ctx;
  ctx.normaliseMarks();  // strings 2 and 3 never saved: zeros
  std::vector<GoodsUserField> fields = goodsUserFields(ctx);
  ASSERT_EQ(fields.size(), 15u);
  for (const GoodsUserField& f : fields) {
    EXPECT_EQ(f.field, "udcname" + std::to_string(f.n));
    EXPECT_FALSE(f.shown) << f.n;
    EXPECT_EQ(f.label, "00000000") << f.n;  // the zeros are a caption like any other
  }
  // Each field's own positions, and nothing of its neighbours'.
  struct Case {
    // Captions are 8 characters apart and switches 1 apart. In string 2, field n has its caption
    // at 180 + 8(n - 1) and its switch at 219 + n: field 5 gives 212 and 224. In string 3 the
    // count restarts at field 6, with 1 + 8(n - 6) and 75 + n: field 15 gives 73 and 90.
    int n;
    char string;  // '2' or '3'
    int caption, on;
  } cases[] = {{1, '2', 180, 220}, {2, '2', 188, 221}, {5, '2', 212, 224},
               {6, '3', 1, 81},    {7, '3', 9, 82},    {15, '3', 73, 90}};
  for (const Case& k : cases) {
    shell::RuntimeContext c;
    c.normaliseMarks();
    const std::string n(1, k.string);
    c.setNmark(n, k.caption, "CAP" + std::to_string(k.n) + "    ");
    c.setNmark(n, k.on, "1");
    fields = goodsUserFields(c);
    for (const GoodsUserField& f : fields) {
      const bool self = f.n == k.n;
      EXPECT_EQ(f.shown, self) << k.n << " " << f.n;
      if (self) EXPECT_EQ(f.label, "CAP" + std::to_string(k.n));
      else EXPECT_EQ(f.label, "00000000") << k.n << " " << f.n;
    }
    // Eight blanks clear the caption, and the label falls back to one built from the field's
    // number.
    c.setNmark(n, k.caption, std::string(8, ' '));
    EXPECT_EQ(goodsUserFields(c)[k.n - 1].label, "自定(C" + std::to_string(k.n) + ")");
  }
}

// The decimals are taken out of a fixed total width, 13 for quantities and 14 for prices. Two
// quantity decimals leave 13 - 1 - 2 = 10 whole digits; four price decimals leave 14 - 1 - 4 = 9.
// A blank or "0" gives whole digits without a point.
TEST(GoodsRules, MasksFollowQuantityAndPriceDecimals) {
  struct Case {
    const char* qtydec;
    const char* pridec;
    std::string qty, price;
  } cases[] = {
      {"2", "3", std::string(10, '9') + "." + "99", std::string(10, '9') + "." + "999"},
      {" ", " ", std::string(13, '9'), std::string(14, '9')},
      {"0", "4", std::string(13, '9'), std::string(9, '9') + "." + "9999"},
  };
  for (const Case& k : cases) {
    shell::RuntimeContext ctx;
    ctx.normaliseMarks();
    ctx.setmark(241, k.qtydec);
    ctx.setmark(242, k.pridec);
    ctx.setmark(250, "7");  // a folder-path character, never a decimals setting
    const GoodsMasks m = loadGoodsMasks(ctx);
    EXPECT_EQ(m.quantity, k.qty) << k.qtydec;
    EXPECT_EQ(m.price, k.price) << k.pridec;
    EXPECT_EQ(ctx.cQtypic, k.qty);
  }
}

// Both conditions are needed to hide the boxes: "1" at position 40 and a cost mark of 0.
TEST(GoodsRules, CostBoxesHiddenOnlyUnderRightsWithTheSwitchOff) {
  struct Case {
    const char* rights;
    int costmark;
    bool shown;
  } cases[] = {{"1", 0, false}, {"1", 1, true}, {"0", 0, true}, {" ", 0, true}};
  for (const Case& k : cases) {
    shell::RuntimeContext ctx;
    ctx.normaliseMarks();
    ctx.setmark(40, k.rights);
    ctx._xnCostmark = k.costmark;
    EXPECT_EQ(shell::costBoxesShown(ctx), k.shown) << k.rights << k.costmark;
  }
}

}  // namespace
}  // namespace kv::catalog
