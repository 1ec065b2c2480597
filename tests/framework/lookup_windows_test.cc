// The lookup windows' lists over fixtures: the start key, the requery, the
// picks and their refusals, the results, and what the window leaves open.
#include <gtest/gtest.h>

#include "engine/table.h"
#include "engine/text.h"
#include "framework/lookup_logic.h"
#include "framework/lookup_windows.h"
#include "lookup_util.h"

namespace kvfw {
namespace {

using kv::framework::LookupList;
using kv::framework::lookupWindowSpec;

// Fetches everything first, so that rowCount covers the whole list, and cuts the trailing blanks
// of fixed-width fields so that results compare with short literals.
std::vector<std::string> column(LookupList& l, int col) {
  std::vector<std::string> out;
  l.fetchAll();
  for (int r = 0; r < l.rowCount(); ++r) out.push_back(kv::text::rtrim(l.cell(r, col)));
  return out;
}

TEST(LookupFamilyTest, EveryMemberIsKnownWithItsCaption) {
  const char* names[] = {"seekqzctm", "seekqzcrm", "seekgood",  "seekcrbkind", "seekcrmkind", "seekcrskind",
                         "seekcity1", "seeksales", "seekwkway", "seeksupkind", "seekctmgrade", "seekuser",
                         "seekphra",  "seekctm",   "seekdtg",   "seeksup",     "seekctmsource"};
  for (const char* n : names) EXPECT_NE(lookupWindowSpec(n), nullptr) << n;
  // Upper case finds the same window: names are matched without regard to case.
  EXPECT_STREQ(lookupWindowSpec("SEEKQZCTM")->caption, "客戶查詢視窗");
  EXPECT_STREQ(lookupWindowSpec("seekdtg")->caption, "資料群組查詢視窗");
  EXPECT_EQ(lookupWindowSpec("seekqzctm")->columns.size(), 7u);
  EXPECT_EQ(lookupWindowSpec("seekqzcrm")->columns.size(), 8u);
  EXPECT_EQ(lookupWindowSpec("nothere"), nullptr);
}

using LookupWindowTest = LookupTest;

TEST_F(LookupWindowTest, StartKeyBlankListsAllAfterLastListsNone) {
  kv::Workspace& ws = callerWorkspace(true);
  {
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    ASSERT_TRUE(l.open("").ok());
    EXPECT_EQ(column(l, 0), (std::vector<std::string>{"C001", "C002", "C003", "C004"}));
    // C004 carries S9, which SALES does not have, so its name is blank while the row itself stays
    // listed.
    EXPECT_EQ(column(l, 6), (std::vector<std::string>{"Ann", "Bob", "Ann", ""})) << "handler names, unknown code blank";
  }
  {
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    // C0025 is no customer's number; the list starts at the next higher one, C003.
    ASSERT_TRUE(l.open("C0025").ok());
    EXPECT_EQ(column(l, 0), (std::vector<std::string>{"C003", "C004"}));
  }
  for (bool ok : {true, false}) {
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    // D sorts after C004, so nothing is listed.
    ASSERT_TRUE(l.open("D").ok());
    EXPECT_EQ(l.rowCount(), 0);
    // OK on the empty list acts as quit, so the caller keeps its value.
    if (ok) EXPECT_TRUE(l.pick(0)); else l.quit();
    EXPECT_TRUE(l.released());
    EXPECT_EQ(l.pkeyvalue(), "NOSHOW");
  }
}

TEST_F(LookupWindowTest, NameColumnBlankWhenTheCallerHasNotOpenedItsTable) {
  kv::Workspace& ws = callerWorkspace(false);  // a report form without sales
  LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
  ASSERT_TRUE(l.open("").ok());
  // The four customers are still listed; only their handler names are missing.
  EXPECT_EQ(column(l, 6), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(ws.cursor("sales"), nullptr) << "the window opens no name table";
}

TEST_F(LookupWindowTest, LevelTwoCategoriesFromBUnderAnyParent) {
  kv::Workspace& ws = callerWorkspace();
  LookupList l(ctx, ws, *lookupWindowSpec("seekcrmkind"));
  ASSERT_TRUE(l.open("B").ok());
  // mkindno >= "B", ordered by bkindno then mkindno: C1 (A), B1 (M), B2 (Z).
  EXPECT_EQ(column(l, 0), (std::vector<std::string>{"C1", "B1", "B2"}));
  // The second column is line_no as text and follows the sorted rows, not the stored order.
  EXPECT_EQ(column(l, 1), (std::vector<std::string>{"3", "4", "2"}));
}

TEST_F(LookupWindowTest, DataGroupRefusalOfSeekqzctm) {
  kv::Workspace& ws = callerWorkspace(true);
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G1,G10,";
  // "G" occurs inside "G1,G10," but is not an entry, so a plain substring test would wrongly let
  // it through. A blank group is picked even under the restriction.
  struct Case {
    int row;
    const char* group;
    bool picked;
  } cases[] = {{0, "G1", true}, {1, "G10", true}, {2, "G", false}, {3, "", true}};
  for (const Case& c : cases) {
    // Cleared for each case, so that a refusal from an earlier one cannot be counted here.
    messages.clear();
    // A successful pick releases the list, so each case opens a new one.
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    ASSERT_TRUE(l.open("").ok());
    l.fetchAll();
    EXPECT_EQ(l.pick(c.row), c.picked) << c.group;
    EXPECT_EQ(l.released(), c.picked) << c.group;
    if (c.picked) {
      EXPECT_EQ(kv::text::rtrim(l.pkeyvalue()), kv::text::rtrim(l.cell(c.row, 0)));
      EXPECT_TRUE(messages.lines().empty());
    } else {
      EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S非群組無權限,故不可異動"}));
      EXPECT_EQ(l.pkeyvalue(), "") << "nothing picked: the start key stays";
    }
  }
  // Without the restriction the same customer is picked.
  ctx._xDtgmark = 0;
  LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
  ASSERT_TRUE(l.open("").ok());
  EXPECT_TRUE(l.pick(2));
}

TEST_F(LookupWindowTest, TheGroupIsReadFromTheCustomerTableNotTheView) {
  kv::Workspace& ws = callerWorkspace(true);
  ctx._xDtgmark = 1;
  // An entry counts without the trailing comma too.
  ctx._xDtglist = "G1";
  LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
  ASSERT_TRUE(l.open("").ok());
  // Another user moves C003 into G1 after the list was read.
  kv::Workspace& other = newWorkspace();
  // The list was read while C003 was still in "G", which this restriction refuses; the pick
  // succeeds only if the group is read again at that moment.
  otherUserSets(other, "qzctm", "ctmno", "C003", "dtgno", "G1");
  EXPECT_TRUE(l.pick(2));
  EXPECT_EQ(kv::text::rtrim(l.pkeyvalue()), "C003");
}

// The group a pick is checked against is the live customer's: a deleted
// row of the same number, stored before it, does not count.
TEST_F(LookupWindowTest, TheGroupIsTheLiveCustomersNotADeletedRowsOfTheNumber) {
  // SetUp stored four customers, so these become records 5 and 6.
  addRows(qz + "/QZCTM", {{{"ctmno", T("C005")}, {"dtgno", T("G")}}, {{"ctmno", T("C005")}, {"dtgno", T("G1")}}});
  {
    // The inner block lets go of this table handle before the caller's workspace and the list are
    // opened.
    auto t = kv::Table::open(qz + "/QZCTM", kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    // Record numbers count from 1, so this marks the row with group "G" and leaves the one with
    // "G1" live.
    ASSERT_TRUE((*t)->setDeleted(5, true).ok());
  }
  kv::Workspace& ws = callerWorkspace(true);
  ctx._xDtgmark = 1;
  // With "G1" allowed the live row passes; with "G" only the deleted row would, so the pick must
  // be refused.
  for (const char* list : {"G1", "G"}) {
    ctx._xDtglist = list;
    messages.clear();
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    ASSERT_TRUE(l.open("C005").ok());
    // The deleted row of the same number is not listed.
    ASSERT_EQ(l.rowCount(), 1);
    EXPECT_EQ(l.pick(0), std::string(list) == "G1") << list;
  }
}

TEST_F(LookupWindowTest, ViewOpenWhileShownAndCallerSelectedAfter) {
  kv::Workspace& ws = callerWorkspace();
  {
    LookupList l(ctx, ws, *lookupWindowSpec("seekqzctm"));
    ASSERT_TRUE(l.open("").ok());
    ASSERT_NE(ws.cursor("qzctm_sv"), nullptr);
    // While the list is open its view is the selected cursor; close must remove the view and
    // select ctm again.
    EXPECT_EQ(ws.selected()->alias(), "qzctm_sv");
    l.close();
    EXPECT_EQ(ws.cursor("qzctm_sv"), nullptr);
    EXPECT_EQ(ws.selected()->alias(), "ctm");
  }
  // seekctm's third column `outside` is not in the fixture's ctm: the open
  // says so rather than showing an empty list.
  {
    LookupList bad(ctx, ws, *lookupWindowSpec("seekctm"));
    EXPECT_FALSE(bad.open("A").ok());
  }
  // Works on a copy, so the shared spec keeps its columns. Cutting it to two drops `outside`, the
  // column that made the open above fail.
  kv::framework::LookupWindowSpec two = *lookupWindowSpec("seekctm");  // opened empty, not made current
  two.columns.resize(2);
  LookupList g(ctx, ws, two);
  auto st = g.open("A");
  ASSERT_TRUE(st.ok()) << st.message();
  // Here the caller's ctm stays selected even while the list is open, unlike with seekqzctm above.
  EXPECT_EQ(ws.selected()->alias(), "ctm");
  EXPECT_EQ(ws.cursor("ctm_sv")->count().value(), 3);
  EXPECT_EQ(column(g, 0), (std::vector<std::string>{"A1", "A10", "B2"}));
}

TEST_F(LookupWindowTest, CallerKeepsItsOwnViewOfTheSameName) {
  kv::Workspace& ws = callerWorkspace();
  kv::OpenOptions o;
  // The view's filter reads pkeyvalue, so it is set before the view is opened; blank lets both
  // sales rows in.
  ws.setParameter("pkeyvalue", T(""));
  auto mine = ws.useView(*kv::framework::lookupViews()("sales_sv"), o);
  ASSERT_TRUE(mine.ok()) << mine.status().message();
  {
    LookupList l(ctx, ws, *lookupWindowSpec("seeksales"));
    // The list starts at S2 and has one row, although the caller's view of the same name holds
    // two.
    ASSERT_TRUE(l.open("S2").ok());
    EXPECT_EQ(column(l, 0), (std::vector<std::string>{"S2"}));
  }
  ASSERT_NE(ws.cursor("sales_sv"), nullptr);
  // Still two rows: the list neither closed the caller's view nor narrowed it to its own start
  // key.
  EXPECT_EQ(ws.cursor("sales_sv")->count().value(), 2);
}

TEST_F(LookupWindowTest, City1ResultIsTwentyFourBytesOfTheCallersCursor) {
  // The caller's usual tables are not needed; this window reads the city cursor opened on the next
  // line.
  kv::Workspace& ws = newWorkspace();
  ASSERT_TRUE(ws.useTable("qz!city").ok());
  LookupList l(ctx, ws, *lookupWindowSpec("seekcity1"));
  ASSERT_TRUE(l.open("").ok());
  ASSERT_EQ(l.rowCount(), 1);
  EXPECT_TRUE(l.pick(0));
  // The field widths add up to 16 + 5 + 3 = 24: "Taipei" with ten blanks, then 00001, then 100,
  // with nothing trimmed.
  EXPECT_EQ(l.pkeyvalue(), "Taipei          00001100");
  l.close();
  EXPECT_NE(ws.cursor("city"), nullptr) << "the caller's cursor stays open";
}

TEST_F(LookupWindowTest, PhraseListsEveryPhrasePadded) {
  kv::Workspace& ws = callerWorkspace();
  LookupList l(ctx, ws, *lookupWindowSpec("seekphra"));
  ASSERT_TRUE(l.open("Second").ok());
  EXPECT_EQ(column(l, 0), (std::vector<std::string>{"First", "Second"})) << "the start key filters nothing";
  // Until a pick is made the result still holds the start key.
  EXPECT_EQ(l.pkeyvalue(), "Second");
  EXPECT_TRUE(l.pick(1));
  // The pick returns the full width of phrasename: 6 letters and 34 blanks make 40.
  EXPECT_EQ(l.pkeyvalue(), "Second" + std::string(34, ' '));
}

TEST_F(LookupWindowTest, CustomerSourcesThroughTheWindowsOwnView) {
  kv::Workspace& ws = callerWorkspace();
  // testViews offers no view for customer sources, so the open succeeds only because the window
  // brings its own.
  LookupList l(ctx, ws, *lookupWindowSpec("seekctmsource"));
  // Q lies between P and W, so Phone is left out and Web remains.
  ASSERT_TRUE(l.open("Q").ok());
  EXPECT_EQ(column(l, 0), (std::vector<std::string>{"W"}));
  EXPECT_EQ(column(l, 1), (std::vector<std::string>{"Web"}));
}

TEST_F(LookupWindowTest, UnknownViewFailsToOpen) {
  kv::Workspace& ws = callerWorkspace();
  LookupList l(ctx, ws, *lookupWindowSpec("seekwkway"));  // the fixture has no wkway_sv
  EXPECT_FALSE(l.open("").ok());
  // Closing after a failed open must also work and leave the caller's table selected.
  l.close();
  EXPECT_EQ(ws.selected()->alias(), "ctm");
}

}  // namespace
}  // namespace kvfw
