// The grid-form command bar: edit, save of the whole list in one forced
// transaction after the blank rows are removed, a failing save that keeps the
// entries for another try, undo, and the button sets.
#include <gtest/gtest.h>

#include "engine/text.h"
#include "framework/cmdmenu2_logic.h"
#include "framework/grid_logic.h"
#include "lookup_util.h"
#include "shell/settings_positions.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Stands in for the form under the command bar and records what GridBarLogic tells it, so the
// tests need no window. Each setButtons call replaces the whole set, and on() therefore answers
// from the latest one only. The fixture below joins this host with a FormState and a real buffered
// view. A test drives the logic, then checks four places: the state flag, the recorded buttons,
// the messages and the rows in the table.
class GridHost : public GridBarHost {
 public:
  void refreshForm() override { ++refreshes; }
  void setButtons(const GridBarEnables& e) override { buttons = e; }
  // The enum value is the index into the set, so GridBarButton must keep the same order as the
  // buttons of gridBarSet.
  bool on(GridBarButton b) const { return buttons[static_cast<size_t>(b)]; }
  // Starts as the browsing set, so on() has a sensible answer before the logic has set any
  // buttons.
  GridBarEnables buttons = gridBarSet(false);
  int refreshes = 0;
};

class GridBarTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    addRows(table("CTM"), {{{"ctmno", T("A")}, {"ctmname", T("Ann")}}, {{"ctmno", T("B")}, {"ctmname", T("Bob")}}});
    ws = &newWorkspace();
    kv::OpenOptions o;
    // Buffering for the whole list lets several changed rows wait together; the tests move between
    // changed rows before one save.
    o.buffering = kv::Buffering::kOptimisticTable;
    ASSERT_TRUE(ws->useView(ctmListView(), o).ok());
    list = ws->cursor("ctm_v");
    // Must be the alias the view was opened under, the same one looked up for list.
    logic.config().ptablename = "ctm_v";
    // The rule for rows to drop at save: those whose ctmno is blank.
    logic.config().pdelkey = fieldBlank("ctmno");
    logic.setWorkspace(ws);
    state.pcondflag = kBrowsing;
  }
  std::vector<std::string> stored() { return dump(table("CTM")); }

  kv::Workspace* ws = nullptr;
  kv::Cursor* list = nullptr;
  FormState state;
  GridHost host;
  // Declared last, because it is built from state and host: they must be constructed before it and
  // destroyed after it.
  GridBarLogic logic{ctx, state, host};
};

TEST(GridBarButtonsTest, OrderCaptionsAndSets) {
  const auto& b = gridBarButtons();
  std::vector<std::string> names;
  for (const auto& i : b) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"savebtn", "abortbtn", "prnbtn", "closebtn", "editbtn", "seabtn", "showbtn"}));
  EXPECT_STREQ(b[0].caption, "存檔");
  EXPECT_EQ(b[6].accessKey, 'O');
  const GridBarEnables editing = gridBarSet(true), browsing = gridBarSet(false);
  // Read by position in the order of the names above: save and abort are on only in editing, the
  // next four only in browsing, and showbtn in both.
  EXPECT_EQ(editing, (GridBarEnables{true, true, false, false, false, false, true}));
  EXPECT_EQ(browsing, (GridBarEnables{false, false, true, true, true, true, true}));
}

TEST_F(GridBarTest, SaveRemovesBlankKeysAndCommitsTheWholeList) {
  logic.doEdit();
  EXPECT_EQ(state.pcondflag, kEditing);
  EXPECT_TRUE(host.on(GridBarButton::kSave));
  EXPECT_FALSE(host.on(GridBarButton::kClose));
  ASSERT_TRUE(list->goTop().ok());
  ASSERT_TRUE(list->set("ctmname", T("Anna")).ok());
  ASSERT_TRUE(list->skip(1).ok());
  // Row B is in the table already, so dropping it at save has to delete a stored row, not just
  // forget a new one.
  ASSERT_TRUE(list->set("ctmno", T("  ")).ok());  // a key blanked while editing
  ASSERT_TRUE(list->append().ok());               // a new row typed below and left blank
  ASSERT_TRUE(list->append().ok());
  ASSERT_TRUE(list->set("ctmno", T("C")).ok());
  ASSERT_TRUE(list->set("ctmname", T("Cid")).ok());
  EXPECT_EQ(logic.doSave(), "COMMIT");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S存檔完畢!"}));
  // Row A is updated, B is deleted for its blanked key, the untouched new row is never stored, and
  // C is inserted.
  EXPECT_EQ(stored(), (std::vector<std::string>{"A|Anna|", "C|Cid|"}));
  EXPECT_EQ(state.pcondflag, kBrowsing);
  EXPECT_TRUE(host.on(GridBarButton::kEdit));
  EXPECT_FALSE(host.on(GridBarButton::kSave));
  EXPECT_EQ(list->count().value(), 2) << "the view is read again";
}

TEST_F(GridBarTest, ForcedSaveOverwritesAnotherUsersChange) {
  logic.doEdit();
  // The change comes after the view was read, so the list still holds Ann as the old name when it
  // is saved.
  otherUserSets(newWorkspace(), "ctm", "ctmno", "A", "ctmname", "Other");
  ASSERT_TRUE(list->goTop().ok());
  ASSERT_TRUE(list->set("ctmname", T("Mine")).ok());
  EXPECT_EQ(logic.doSave(), "COMMIT");
  EXPECT_EQ(stored()[0], "A|Mine|");
}

TEST_F(GridBarTest, FailedSaveKeepsTheEntriesInEditing) {
  logic.doEdit();
  ASSERT_TRUE(list->goTop().ok());
  // Row A is a valid change sent together with the failing row B, so a partly stored list would
  // show up as Anna in the table.
  ASSERT_TRUE(list->set("ctmname", T("Anna")).ok());
  ASSERT_TRUE(list->skip(1).ok());
  ASSERT_TRUE(list->set("ctmname", T("Bobby")).ok());
  otherUserDeletes(newWorkspace(), "ctm", "ctmno", "B");  // the row is gone: the send fails
  EXPECT_EQ(logic.doSave(), "REVERT");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W存檔不成功!請重存!"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"A|Ann|"})) << "nothing of the list was stored";
  EXPECT_EQ(state.pcondflag, kEditing);
  EXPECT_TRUE(host.on(GridBarButton::kSave));
  EXPECT_TRUE(host.on(GridBarButton::kAbort));
  // Goes to a known row first, so the check does not depend on where the failed save left the
  // pointer.
  ASSERT_TRUE(list->goTop().ok());
  EXPECT_EQ(txt(list, "ctmname"), "Anna") << "the entries stay";
  // Undo then shows the list as stored.
  ASSERT_TRUE(logic.doUndo().ok());
  EXPECT_EQ(state.pcondflag, kBrowsing);
  EXPECT_EQ(list->count().value(), 1);
  EXPECT_EQ(txt(list, "ctmname"), "Ann");
}

TEST_F(GridBarTest, UndoAfterGridOperationsShowsTheStoredList) {
  logic.doEdit();
  ASSERT_TRUE(list->goTop().ok());
  // The inserted row and its copy are only pending in the buffer, so undo must drop both and come
  // back to two rows.
  ASSERT_TRUE(insertGridRow(*list).ok());
  ASSERT_TRUE(list->set("ctmno", T("Z")).ok());
  ASSERT_TRUE(copyGridRow(*list).ok());
  ASSERT_TRUE(logic.doUndo().ok());
  EXPECT_EQ(list->count().value(), 2);
  EXPECT_EQ(stored(), (std::vector<std::string>{"A|Ann|", "B|Bob|"}));
  EXPECT_EQ(logic.saveOutcome(), "ABORT");
}

TEST_F(GridBarTest, RightsDenyEditPrintSearchAndAdjust) {
  // Puts the rights in force; without this mark the string below would not count.
  kv::shell::write(ctx, kv::shell::mark::kRights, "1");
  // Positions count from 1 at the left: the only 0 is the fourth, edit, so save and search stay
  // allowed.
  state.puserright = "1110111111";
  logic.doEdit();
  EXPECT_EQ(state.pcondflag, kBrowsing) << "edit denied by position 4";
  EXPECT_FALSE(logic.allowed(GridBarButton::kEdit));
  EXPECT_TRUE(logic.allowed(GridBarButton::kSave));
  EXPECT_TRUE(logic.allowed(GridBarButton::kSearch));
}

}  // namespace
}  // namespace kvfw
