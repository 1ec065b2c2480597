#include "admin/user_rights.h"

#include <gtest/gtest.h>

#include "admin/admin_util.h"
#include "engine/big5.h"
#include "schema/menuitem.h"

namespace kv::admin {
namespace {

RightsRow fn(const char* funno, const char* name, std::string_view ticks = "0000000000") {
  RightsRow r;
  r.funno = funno;
  r.funname = name;
  r.ok = unpackRights(ticks);
  return r;
}

std::vector<std::string> packed(const std::vector<RightsRow>& rows) {
  std::vector<std::string> out;
  for (const RightsRow& r : rows) out.push_back(packRights(r.ok));
  return out;
}

TEST(RightsRows, ShippedListGivesANewUserEveryRight) {
  testing::Installation inst("menuitem");
  auto menu = readMenuitem(inst.ctx);
  ASSERT_TRUE(menu.ok()) << menu.status().message();
  const auto shipped = schema::menuitemRows();
  ASSERT_EQ(menu.value().size(), shipped.size());
  for (size_t i = 0; i < shipped.size(); ++i) {
    EXPECT_EQ(menu.value()[i].funno, shipped[i].funno);
    EXPECT_EQ(big5::toUtf8(menu.value()[i].funname).substr(0, shipped[i].funname.size()), shipped[i].funname);
    EXPECT_EQ(menu.value()[i].menucol, shipped[i].menucol);
    EXPECT_EQ(menu.value()[i].menurow, shipped[i].menurow);
    EXPECT_TRUE(funnoPosition(menu.value()[i].funno).has_value()) << shipped[i].funno;
  }
  for (const std::string& s : packed(newUserRows(menu.value()))) EXPECT_EQ(s, "1111111111");
  EXPECT_FALSE(rowsOutOfDate(newUserRows(menu.value()), menu.value()));
}

TEST(RightsRows, ResyncAfterAFunctionIsAddedRenamedOrRemoved) {
  const std::vector<RightsRow> saved = {fn("01-01", "A   ", "1100000000"), fn("01-02", "B", "1010000000"),
                                        fn("09-09", "Gone", "1111111111")};
  // Unchanged names (padding aside) and a function the list no longer holds.
  const std::vector<RightsRow> same = {fn("01-01", "A"), fn("01-02", "B     ")};
  Resync r = resyncRows(saved, saved, same, true);
  EXPECT_FALSE(r.outOfDate);
  EXPECT_TRUE(r.rebuilt.empty());

  // A function added; B renumbered keeps its ticks by name.
  const std::vector<RightsRow> added = {fn("01-01", "A"), fn("01-03", "B"), fn("02-01", "New")};
  r = resyncRows(saved, saved, added, true);
  ASSERT_TRUE(r.outOfDate);
  EXPECT_EQ(packed(r.rebuilt), (std::vector<std::string>{"1100000000", "1010000000", "0000000000"}));
  EXPECT_EQ(r.rebuilt[1].funno, "01-03");
  // The single-password installation's rule: an unmatched function gets every right.
  EXPECT_EQ(packed(resyncRows(saved, saved, added, false).rebuilt)[2], "1111111111");

  // A renamed function starts over; the others keep their ticks.
  const std::vector<RightsRow> renamed = {fn("01-01", "A"), fn("01-02", "B2")};
  r = resyncRows(saved, saved, renamed, true);
  ASSERT_TRUE(r.outOfDate);
  EXPECT_EQ(packed(r.rebuilt), (std::vector<std::string>{"1100000000", "0000000000"}));

  // The ticks come from the rows as last saved, not from the edited cursor.
  std::vector<RightsRow> edited = saved;
  edited[0].ok.fill(true);
  r = resyncRows(edited, saved, added, true);
  EXPECT_EQ(packed(r.rebuilt)[0], "1100000000");
  // Of two saved rows with one name the first gives the ticks.
  std::vector<RightsRow> twice = {fn("01-01", "A", "1000000000"), fn("03-01", "A", "1111111111")};
  EXPECT_EQ(packed(rebuildRows(twice, added, true))[0], "1000000000");
}

TEST(RightsRows, UseTickAndPacking) {
  RightsRow r = fn("01-01", "A", "1101000001");
  setUseTick(r, false);
  EXPECT_EQ(packRights(r.ok), "0000000000");
  setUseTick(r, true);  // the nine others all clear: all set
  EXPECT_EQ(packRights(r.ok), "1111111111");
  r.ok = unpackRights("0100000000");
  setUseTick(r, true);  // another tick set: only the use tick changes
  EXPECT_EQ(packRights(r.ok), "1100000000");
  EXPECT_EQ(packRights(unpackRights("11x1")), "1101000000");
}

TEST(RightsRows, FunctionNumbers) {
  struct Case {
    const char* funno;
    int pad, bar;  // 0: skipped
  };
  for (const Case& c : {Case{"01-02", 1, 2}, Case{"08-11", 8, 11}, Case{"60.30", 60, 30}, Case{"01-02   ", 1, 2},
                        Case{"00-01", 0, 0}, Case{"61-01", 0, 0}, Case{"01-31", 0, 0}, Case{"1-2", 0, 0},
                        Case{"ab-cd", 0, 0}, Case{"01-0", 0, 0}, Case{"01-021", 0, 0}, Case{"", 0, 0}}) {
    auto p = funnoPosition(c.funno);
    if (c.pad == 0) {
      EXPECT_FALSE(p.has_value()) << c.funno;
    } else {
      ASSERT_TRUE(p.has_value()) << c.funno;
      EXPECT_EQ(*p, std::make_pair(c.pad, c.bar));
    }
  }
}

}  // namespace
}  // namespace kv::admin
