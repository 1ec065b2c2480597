// Rights strings, the rights check, and the command bar's button codes.
#include <gtest/gtest.h>

#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "framework/rights.h"
#include "shell/runtime_context.h"

namespace kv::framework {
namespace {

shell::RuntimeContext contextWithRights(bool inForce) {
  shell::RuntimeContext ctx;
  ctx.normaliseMarks();
  if (inForce) ctx.setmark(40, "1");
  return ctx;
}

TEST(RightsString, FromTheOpeningArguments) {
  shell::RuntimeContext on = contextWithRights(true);
  on.setUr(1, 2, std::string("1010011111"));
  on.setUr(2, 1, std::string("10"));
  shell::RuntimeContext off = contextWithRights(false);
  off.setUr(1, 2, std::string("1010011111"));
  struct Case {
    const shell::RuntimeContext* ctx;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {&on, {"1", "2"}, "1010011111"},     // the user's string for the menu position
      {&on, {"2", "1"}, "10"},             // a short string is taken as it is
      {&on, {"3", "3"}, "1111111111"},     // an element the login never filled
      {&on, {"61", "1"}, "1111111111"},    // outside the array
      {&on, {"A01", "0"}, "1111111111"},   // a function code: nothing fills the code table
      {&on, {"x", "y", "z"}, "1111111111"},  // a lookup window's three arguments
      {&on, {}, "1111111111"},
      {&off, {"1", "2"}, "          "},    // rights not in force: ten blanks
      {&off, {"A01", "0"}, "          "},
      {&off, {"k"}, "1111111111"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + ",";
    EXPECT_EQ(rightsForOpening(*c.ctx, c.args), c.want) << joined;
  }
}

TEST(RightsCheck, DeniesOnlyAZeroWithRightsInForce) {
  shell::RuntimeContext on = contextWithRights(true);
  shell::RuntimeContext off = contextWithRights(false);
  EXPECT_TRUE(rightDenied(on, "1010011111", 2));
  EXPECT_FALSE(rightDenied(on, "1010011111", 3));
  EXPECT_TRUE(rightDenied(on, "1010011111", 5));
  EXPECT_FALSE(rightDenied(on, "10", 5));          // past the end allows
  EXPECT_FALSE(rightDenied(on, "          ", 2));  // blanks allow
  EXPECT_FALSE(rightDenied(on, "1 10", 2));        // a blank inside allows
  EXPECT_FALSE(rightDenied(on, "0000000000", 0));  // a button without a right
  EXPECT_FALSE(rightDenied(off, "0000000000", 2));
  // Leading blanks are removed before counting, as the login's texts never
  // have them: " 01" reads as "01".
  EXPECT_TRUE(rightDenied(on, " 01", 1));
}

TEST(RightsCheck, ButtonRightsOfEveryBar) {
  EXPECT_EQ(rightOfButton("newbtn"), 2);
  EXPECT_EQ(rightOfButton("SEABTN"), 3);
  EXPECT_EQ(rightOfButton("editbtn"), 4);
  EXPECT_EQ(rightOfButton("delbtn"), 5);
  EXPECT_EQ(rightOfButton("prnbtn"), 6);
  EXPECT_EQ(rightOfButton("showbtn"), 7);
  EXPECT_EQ(rightOfButton("prtbtn"), 2);
  EXPECT_EQ(rightOfButton("prgsetbtn"), 7);
  EXPECT_EQ(rightOfButton("savebtn"), 0);
  EXPECT_EQ(rightOfButton("closebtn"), 0);
  EXPECT_EQ(rightOfButton("topbtn"), 0);
  for (const auto& info : barButtons()) EXPECT_EQ(rightOfButton(info.name), info.right) << info.name;
}

BarEnables enables(std::string_view onoff) {
  // newbtn seabtn editbtn delbtn closebtn savebtn abortbtn prnbtn showbtn
  BarEnables e{};
  for (size_t i = 0; i < e.size(); ++i) e[i] = onoff[i] == '1';
  return e;
}

TEST(Onoffcmd, ButtonSetsAndCodes) {
  const BarEnables none{};
  EXPECT_EQ(applyOnoffcmd(none, {"ALL"}), enables("111110011"));
  EXPECT_EQ(applyOnoffcmd(none, kBrowsingSet), enables("111110011"));
  EXPECT_EQ(applyOnoffcmd(enables("111111111"), kEnteringSet), enables("000001100"));
  EXPECT_EQ(applyOnoffcmd(enables("111111111"), kBusySet), enables("000000000"));
  // Digits name the same buttons as letters; "P0" switches print and adjust.
  EXPECT_EQ(applyOnoffcmd(enables("111111111"), {"10", "20", "30", "40", "50", "60", "70", "80"}), none);
  EXPECT_EQ(applyOnoffcmd(enables("111111111"), {"P0"}), enables("111111100"));
  // A later code for the same button wins; any second character but "0" enables.
  EXPECT_EQ(applyOnoffcmd(none, {"N1", "N0", "ix"}), enables("000001000"));
  // Codes naming no button or too short are skipped.
  EXPECT_EQ(applyOnoffcmd(none, {"Z1", "N", ""}), none);
}

TEST(Onoffpor, EnablingCodesEnableTheBrowseButton) {
  const NavEnables off{};
  EXPECT_EQ(applyOnoffpor(off, {"ALL"}), (NavEnables{true, true, true, true, true}));
  EXPECT_EQ(applyOnoffpor(off, {"T1", "B1", "N0", "E0"}), (NavEnables{true, true, false, false, true}));
  EXPECT_EQ(applyOnoffpor(off, {"10", "20", "30", "40"}), off);
  EXPECT_EQ(applyOnoffpor(NavEnables{true, true, true, true, true}, {"T0", "B0", "N0", "E0"}),
            (NavEnables{false, false, false, false, true}));
}

TEST(FailureMap, MasterThenTenDetails) {
  std::array<bool, 10> ok;
  ok.fill(true);
  EXPECT_EQ(failureMap(false, ok), "01111111111");
  ok[1] = false;
  EXPECT_EQ(failureMap(true, ok), "11011111111");
  EXPECT_EQ(saveFailedMessage("11011111111"), "S存檔不成功!請檢查及重新輸入!(11011111111)");
}

TEST(FormState, InputOnlyWhileAddingOrEditing) {
  for (int s : {1, 2, 3, 4, 7}) {
    EXPECT_EQ(takesInput(s), s == 1 || s == 3) << s;
    EXPECT_EQ(keyTakesInput(s), s == 1) << s;
  }
  FormState st;
  EXPECT_EQ(st.pcondflag, 2);
  EXPECT_EQ(st.puserright, "          ");
  EXPECT_EQ(st.psetbackcolor, 1);
}

}  // namespace
}  // namespace kv::framework
