// The navigator's moves over a table master and over a view master with
// details: ends, empty masters and the details of each row.
#include <gtest/gtest.h>

#include "framework/fpointer_logic.h"
#include "framework_util.h"

namespace kvfw {
namespace {

using kv::framework::NavigatorLogic;
using kv::framework::NavResult;

struct Want {
  bool beep;
  std::string message;
  int onoff;
  std::string row;
};

void expectMove(const NavResult& r, const Want& w, kv::Cursor* m, const char* key, const char* what) {
  EXPECT_TRUE(r.status.ok()) << what << ": " << r.status.message();
  EXPECT_EQ(r.beep, w.beep) << what;
  EXPECT_EQ(r.message, w.message) << what;
  EXPECT_EQ(r.onoff, w.onoff) << what;
  EXPECT_EQ(txt(m, key), w.row) << what;
}

class NavTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ws = &newWorkspace();
    nav.setWorkspace(ws);
  }
  kv::Workspace* ws = nullptr;
  NavigatorLogic nav;
};

TEST_F(NavTest, TableMasterEndsAndSteps) {
  // Stored out of key order: the table moves in the order of its index.
  addRows(table("CTM"), {{{"ctmno", T("C002")}}, {{"ctmno", T("C001")}}, {{"ctmno", T("C003")}}});
  kv::Cursor* m = openCtm(*ws);
  nav.config().ptablename = "ctm";
  ASSERT_TRUE(m->goTop().ok());
  ASSERT_TRUE(m->skip(1).ok());
  expectMove(nav.back(), {false, "", 3, "C001"}, m, "ctmno", "back from the second row");
  expectMove(nav.back(), {true, "S已最上一筆", 1, "C001"}, m, "ctmno", "back at the first row");
  expectMove(nav.next(), {false, "", 3, "C002"}, m, "ctmno", "next");
  expectMove(nav.end(), {false, "", 2, "C003"}, m, "ctmno", "end");
  expectMove(nav.next(), {true, "S已最後一筆", 2, "C003"}, m, "ctmno", "next at the last row");
  expectMove(nav.top(), {false, "", 1, "C001"}, m, "ctmno", "top");
  // Top and end do not test whether the master is there already.
  expectMove(nav.top(), {false, "", 1, "C001"}, m, "ctmno", "top again");
}

TEST_F(NavTest, EmptyMasterReportsAndMovesNothing) {
  kv::Cursor* m = openCtm(*ws);
  nav.config().ptablename = "ctm";
  struct {
    NavResult (NavigatorLogic::*move)();
    Want want;
    const char* what;
  } cases[] = {
      {&NavigatorLogic::top, {false, "S檔內無任何資料", 0, ""}, "top"},
      {&NavigatorLogic::end, {false, "S檔內無任何資料", 0, ""}, "end"},
      {&NavigatorLogic::back, {false, "S檔內無任何資料", 0, ""}, "back"},
      {&NavigatorLogic::next, {true, "S無任何資料", 0, ""}, "next"},
  };
  for (const auto& c : cases) {
    NavResult r = (nav.*c.move)();
    expectMove(r, c.want, m, "ctmno", c.what);
    EXPECT_FALSE(r.moved) << c.what;
    EXPECT_TRUE(m->eof()) << c.what;
  }
}

TEST_F(NavTest, ViewMasterReloadsDetailsAndFindsRowsOthersChanged) {
  addRows(table("HDR"), {{{"tradeno", T("T01")}}, {{"tradeno", T("T02")}}, {{"tradeno", T("T04")}}});
  addRows(table("LN1"), {{{"tradeno", T("T02")}, {"line_no", N(2)}, {"goodno", T("G22")}},
                         {{"tradeno", T("T02")}, {"line_no", N(1)}, {"goodno", T("G21")}},
                         {{"tradeno", T("T04")}, {"line_no", N(1)}, {"goodno", T("G41")}}});
  addRows(table("LN2"), {{{"tradeno", T("T01")}, {"line_no", N(1)}, {"rem", T("r11")}}});
  kv::Cursor* m = openTicketViews(*ws);
  nav.config().ptablename = "hdr_v";
  nav.config().pitemtables[0] = "ln1_v";
  nav.config().pitemtables[1] = "ln2_v";
  nav.config().potom = true;
  nav.config().pviewdbf = true;
  nav.config().pmainkey = "tradeno";
  kv::Cursor* l1 = ws->cursor("ln1_v");
  kv::Cursor* l2 = ws->cursor("ln2_v");

  expectMove(nav.top(), {false, "", 1, "T01"}, m, "tradeno", "top");
  EXPECT_TRUE(l1->eof());
  EXPECT_EQ(txt(l2, "rem"), "r11");
  expectMove(nav.next(), {false, "", 3, "T02"}, m, "tradeno", "next");
  EXPECT_EQ(txt(l1, "goodno"), "G21");  // each detail list at its first row
  EXPECT_TRUE(l2->eof());
  // Another user adds T03 and removes T02 meanwhile: the view is filled anew
  // and the move goes on from the row after the one that is gone.
  addRows(table("HDR"), {{{"tradeno", T("T03")}}});
  {
    kv::Workspace& o = newWorkspace();
    auto c = o.useTable("qz!hdr");
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.value()->locate(kv::Predicate::equals("tradeno", T("T02"))).ok());
    ASSERT_TRUE(c.value()->deleteRow().ok());
  }
  expectMove(nav.next(), {false, "", 3, "T04"}, m, "tradeno", "next over a removed row");
  EXPECT_EQ(txt(l1, "goodno"), "G41");
  expectMove(nav.back(), {false, "", 3, "T03"}, m, "tradeno", "back to the row another user added");
  EXPECT_EQ(ws->selected()->alias(), "hdr_v");  // the noted cursor is selected again
}

}  // namespace
}  // namespace kvfw
