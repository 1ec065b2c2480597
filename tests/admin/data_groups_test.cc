/*
 * Checks how data-group codes are matched, joined into lists and used to let a customer through.
 * Most tests call functions on plain strings; the last follows one group through the whole chain.
 * There the member fields are joined into dtglist, the row is stored, a login builds _xDtglist
 * from it, and dtgPasses decides by that list.
 */
#include "admin/data_groups.h"

#include <gtest/gtest.h>

#include "admin/admin_util.h"
#include "admin/login.h"
#include "engine/workspace.h"
#include "shell/single_password.h"

namespace kv::admin {
namespace {

// An item matches only as a whole, after outer blanks are trimmed and with case counted. "G1,G10,"
// therefore holds G1 and G10 but not G, and "G12,G3" is no item because it spans a comma. A blank
// code is not a member even where the list has empty places.
TEST(DataGroups, MembershipIsByWholeItems) {
  struct Case {
    const char* list;
    const char* code;
    bool in;
  };
  const Case cases[] = {
      {"G1,G10,", "G10", true},   {"G1,G10,", "G", false},     {"G1,G10,", "G1", true},
      {"G12,G3", "G1", false},    {"G12,G3", "G3", true},      {"G12,G3", "G12,G3", false},
      {"G1,,,G5,,", "", false},   {"G1,,,G5,,", "   ", false}, {"G1,,,G5,,", " G5 ", true},
      {"G1, G2 ,G3", "G2", true}, {"G1", "G1", true},          {"", "G1", false},
      {"G1,G2", "g2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dtglistHas(c.list, c.code), c.in) << c.list << " / " << c.code;
}

TEST(DataGroups, MemberListAndUserList) {
  std::array<std::string, kDtgMembers> members{};
  // Fifteen places give 14 commas, and an empty place keeps its comma, so a member's position can
  // be read from the list.
  EXPECT_EQ(dtgMemberList(members), std::string(14, ','));
  members[0] = "G2                  ";
  members[3] = "  G5";
  // Places 0 and 3 are filled: three commas stand between them and the other 11 follow.
  const std::string list = dtgMemberList(members);
  EXPECT_EQ(list, "G2,,,G5" + std::string(11, ','));
  EXPECT_EQ(buildDtglist("G1        ", list), "G1,G2,,,G5" + std::string(11, ','));
  // Without a member list the user's own code stands alone, with no comma after it.
  EXPECT_EQ(buildDtglist(" G1 ", std::nullopt), "G1");
  // The last place has no comma after it, so this covers an item that ends the string.
  members[14] = "G15";
  const std::string user = buildDtglist("G1", dtgMemberList(members));
  EXPECT_TRUE(dtglistHas(user, "G15"));  // the member in place [15]
  EXPECT_TRUE(dtglistHas(user, "G1"));
  EXPECT_FALSE(dtglistHas(user, "G3"));
}

TEST(DataGroups, CustomerTestByCallerAndRestriction) {
  shell::RuntimeContext ctx;
  ctx._xDtglist = "G1,G25,,";
  // With the mark at its default the list is not consulted: G9 passes although it is not listed.
  EXPECT_TRUE(dtgPasses(ctx, "G9", BlankGroup::kLeftOut));  // no restriction set by the login
  ctx._xDtgmark = 1;
  EXPECT_TRUE(dtgPasses(ctx, "G1        ", BlankGroup::kLeftOut));
  EXPECT_TRUE(dtgPasses(ctx, "G25", BlankGroup::kPasses));
  // G2 is only the beginning of the listed G25, so it does not pass.
  EXPECT_FALSE(dtgPasses(ctx, "G2", BlankGroup::kPasses));
  EXPECT_TRUE(dtgPasses(ctx, "          ", BlankGroup::kPasses));    // picked, opened, browsed
  EXPECT_FALSE(dtgPasses(ctx, "          ", BlankGroup::kLeftOut));  // reports, ticket query
}

// The limit is ten bytes, not characters, counted without trailing blanks: ten characters padded
// to twenty fit, eleven do not.
TEST(DataGroups, CodeWidthOfCustomersAndUsers) {
  EXPECT_TRUE(groupCodeFits("G123456789"));
  EXPECT_TRUE(groupCodeFits("G123456789          "));  // a C(20) code padded
  EXPECT_FALSE(groupCodeFits("G1234567890"));
  EXPECT_FALSE(groupCodeFits("\xb8\xea\xae\xc6\xb8\xea\xae\xc6\xb8\xea\xae"));  // 11 bytes of Big5
}

}  // namespace
}  // namespace kv::admin

namespace kv::admin {
namespace {

TEST(DataGroups, SaveRebuildsTheMemberListThatTheLoginReads) {
  testing::Installation inst("dtgsave");
  kv::Workspace ws;
  kv::OpenOptions o;
  o.buffering = kv::Buffering::kOptimisticRow;
  auto c = ws.useTable(inst.tablePath("dtg"), o);
  ASSERT_TRUE(c.ok()) << c.status().message();
  kv::Cursor& dtg = *c.value();
  ASSERT_TRUE(dtg.append().ok());
  ASSERT_TRUE(dtg.set("dtgno", kv::Value::text("G1")).ok());
  ASSERT_TRUE(dtg.set("dtgno01", kv::Value::text("G2")).ok());
  ASSERT_TRUE(dtg.set("dtgno04", kv::Value::text(" G5")).ok());
  // Works from the member fields of the current row, so it comes after they are set and before
  // send stores the row.
  ASSERT_TRUE(rebuildDtglist(dtg).ok());
  ASSERT_TRUE(dtg.send(kv::Scope::kCurrentRow, false).ok());
  ASSERT_EQ(ws.close("dtg").ok(), true);

  inst.addUser("u", shell::hashPassword("p", testing::kTestIterations), "", "G1");
  inst.addRight("u", "01-01", "1111111111");
  inst.ctx.set2mark(1, "1");
  ASSERT_EQ(attemptLogin(inst.ctx, "u", "p", testing::kTestIterations).outcome, LoginOutcome::kAdmitted);
  // The user's own group G1 is put in front of the group's stored list "G2,,,G5" with its trailing
  // commas.
  EXPECT_EQ(inst.ctx._xDtglist, "G1,G2,,,G5" + std::string(11, ','));
  EXPECT_TRUE(dtgPasses(inst.ctx, "G5"));
  EXPECT_FALSE(dtgPasses(inst.ctx, "G3"));
}

}  // namespace
}  // namespace kv::admin
