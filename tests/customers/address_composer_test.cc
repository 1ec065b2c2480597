// The address composer over an address tree with and without road nodes.
#include "customers/address_composer.h"

#include <gtest/gtest.h>

#include <deque>

#include "customers/customers_util.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;
using Level = AddressComposer::Level;

// Two counties; 台北市 has districts with roads below 中正區, 新竹縣 has
// districts without roads (the shipped two-level shape).
std::vector<std::pair<std::string, AddrNode>> rows() {
  return {
      {"", {b5("新竹縣"), "00020", ""}},
      {"", {b5("台北市"), "00001", ""}},
      {"00001", {b5("中正區"), "00101", "100"}},
      {"00001", {b5("大同區"), "00102", "103"}},
      {"00101", {b5("忠孝東路"), "01001", "100"}},
      {"00101", {b5("重慶南路"), "01002", "   "}},
      {"00020", {b5("竹北市"), "00201", "302"}},
  };
}

// A picker that picks, from the listed nodes, the one named next in the
// script ("" quits), and records what it was shown.
struct ScriptedPicker {
  std::deque<std::string> picks;
  std::vector<std::vector<std::string>> listed;
  std::string operator()(const std::vector<AddrNode>& nodes) {
    std::vector<std::string> names;
    for (const auto& n : nodes) names.push_back(kv::text::trim(n.name));
    listed.push_back(names);
    std::string want = picks.front();
    picks.pop_front();
    if (want.empty()) return "NOSHOW";
    for (const auto& n : nodes)
      if (kv::text::trim(n.name) == want) return seekcity1Result(n);
    return seekcity1Result(AddrNode{});  // an empty list: blanks
  }
};

TEST(AddressComposerTest, CountyDistrictRoadPutsTheRoadsCodeInFront) {
  AddressTree tree(rows());
  auto script = std::make_shared<ScriptedPicker>();
  script->picks = {b5("台北市"), b5("中正區"), b5("忠孝東路")};
  AddressComposer c(tree, [script](const auto& n) { return (*script)(n); });
  ASSERT_TRUE(c.pick(Level::kCounty));
  ASSERT_TRUE(c.pick(Level::kDistrict));
  // 中正區 has roads below it: no code yet.
  EXPECT_EQ(c.text(), b5("台北市中正區"));
  ASSERT_TRUE(c.pick(Level::kRoad));
  EXPECT_EQ(c.text(), "100" + b5("台北市中正區忠孝東路"));
  EXPECT_EQ(leadingPostalCode(c.text()), "100");
  // The top level is listed in serno order.
  EXPECT_EQ(script->listed[0], (std::vector<std::string>{b5("台北市"), b5("新竹縣")}));
  EXPECT_EQ(script->listed[2], (std::vector<std::string>{b5("忠孝東路"), b5("重慶南路")}));
}

TEST(AddressComposerTest, DistrictWithoutRoadsIsTheLastLevelAndCarriesItsCode) {
  AddressTree tree(rows());
  auto script = std::make_shared<ScriptedPicker>();
  script->picks = {b5("新竹縣"), b5("竹北市")};
  AddressComposer c(tree, [script](const auto& n) { return (*script)(n); });
  c.setText("  ");
  ASSERT_TRUE(c.pick(Level::kCounty));
  ASSERT_TRUE(c.pick(Level::kDistrict));
  EXPECT_EQ(c.text(), "302" + b5("新竹縣竹北市"));
  c.key("5");
  c.key("號");
  EXPECT_EQ(c.text(), "302" + b5("新竹縣竹北市") + "5" + b5("號"));
}

TEST(AddressComposerTest, RoadBeforeAnyDistrictTwiceAndQuit) {
  AddressTree tree(rows());
  auto script = std::make_shared<ScriptedPicker>();
  // A road pick before any district lists the top level; a blank code puts
  // nothing in front; two road picks put two codes in front; quit changes nothing.
  script->picks = {b5("台北市"), "", b5("中正區"), b5("重慶南路"), b5("忠孝東路")};
  AddressComposer c(tree, [script](const auto& n) { return (*script)(n); });
  c.setText(b5("我家") + "  ");
  ASSERT_TRUE(c.pick(Level::kRoad));
  EXPECT_EQ(c.text(), b5("我家台北市"));
  EXPECT_EQ(script->listed[0].size(), 2u);
  EXPECT_FALSE(c.pick(Level::kDistrict));
  EXPECT_EQ(c.text(), b5("我家台北市"));
  c.setText("");
  ASSERT_TRUE(c.pick(Level::kDistrict));  // no county remembered: the top level again
  EXPECT_EQ(c.text(), "");                // 中正區 is not on the top level: blanks
  EXPECT_EQ(kv::text::trim(c.district()), "");
}

TEST(AddressComposerTest, KeypadAndWhatCallersDoWithTheResult) {
  ASSERT_EQ(keypadCharacters().size(), 41u);
  EXPECT_EQ(keypadCharacters().front(), "縣");
  EXPECT_EQ(keypadCharacters()[27], "0");
  EXPECT_EQ(keypadCharacters().back(), "萬");
  AddressTree tree;
  AddressComposer c(tree, [](const auto&) { return std::string("NOSHOW"); });
  c.setText("ab ");
  c.key("路");
  EXPECT_EQ(c.text(), "ab" + b5("路"));
  struct { std::string result; std::string code; } cases[] = {
      {"100" + b5("台北市"), "100"}, {b5("台北市"), ""}, {"10", ""}, {"1x0", ""}, {"", ""}};
  for (const auto& k : cases) EXPECT_EQ(leadingPostalCode(k.result), k.code);
  EXPECT_EQ(appendComposed("  old  ", "new"), "oldnew");
  EXPECT_EQ(appendComposed("old  ", ""), "old");
}

TEST(AddressComposerTest, LoadsTheShippedTableShape) {
  testing::Installation inst("addr");
  const std::string path = inst.dataFolder() + "/addr";
  {
    auto t = kv::Table::open(path, kv::Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (const auto& [father, n] : rows()) {
      std::string rec = (*t)->blankRecord();
      ASSERT_TRUE((*t)->set(rec, "serno", kv::Value::text(n.serno)).ok());
      ASSERT_TRUE((*t)->set(rec, "fatherno", kv::Value::text(father)).ok());
      ASSERT_TRUE((*t)->set(rec, "name", kv::Value::text(n.name)).ok());
      ASSERT_TRUE((*t)->set(rec, "areano", kv::Value::text(n.areano)).ok());
      ASSERT_TRUE((*t)->append(rec).ok());
    }
    ASSERT_TRUE((*t)->close().ok());
  }
  auto tree = AddressTree::load(path);
  ASSERT_TRUE(tree.ok()) << tree.status().message();
  auto top = tree->children("");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].serno, "00001");
  EXPECT_EQ(seekcity1Result(top[0]).size(), 24u);
  EXPECT_EQ(tree->children("00020").size(), 1u);
  EXPECT_FALSE(tree->hasChildren("00201"));
}

}  // namespace
}  // namespace kv::customers
