// The generic list editor over real data folders: the members' table against
// the data model and the menus, and the editing rules over three shapes of
// list (a text list numbered by line, a code list, the goods categories).
#include "catalog/list_editors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "catalog/catalog_util.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/grid_logic.h"
#include "schema/catalog.h"
#include "shell/menus.h"

namespace kv::catalog {
namespace {

using testing::cursorRows;
using testing::Installation;
using Rows = std::vector<std::vector<std::string>>;

// Looks a member up by form name, the phrase list included. The name must exist: the result is
// dereferenced, and the expectation before it reports an unknown name but does not stop.
const ListMember& member(const char* form) {
  const ListMember* m = findListMember(form);
  EXPECT_TRUE(m) << form;
  return *m;
}

// Lets the tests open an editor by form name. The base supplies the cursor, the editor, its state
// and a recording host, along with helpers that move to a row and type into fields as a user
// would.
struct Editor : testing::OpenEditor {
  Editor(Installation& inst, const char* form) : OpenEditor(inst, member(form)) {}
};

TEST(ListMembers, EveryMemberMatchesTheDataModelAndTheMenus) {
  ASSERT_EQ(listMembers().size(), 18u);
  std::set<std::string> forms;
  // Run once per member. A failed ASSERT inside the lambda leaves only that call, so the remaining
  // members are still checked, and the trace names the member at fault.
  auto check = [&](const ListMember& m) {
    SCOPED_TRACE(std::string(m.form));
    forms.insert(std::string(m.form));
    const kv::ViewSpec* v = editViewOf(m);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->sendUpdates);
    // The editing rules rely on a single key: a row whose key is blank is dropped at the save.
    ASSERT_EQ(v->keyFields.size(), 1u);
    const schema::DatabaseDef& db = m.database == "yq" ? schema::yqCatalog() : schema::qzCatalog();
    auto fields = schema::viewFields(db, *v);
    ASSERT_TRUE(fields.ok()) << fields.status().message();
    std::set<std::string> names;
    for (const auto& f : fields.value()) names.insert(std::string(f.field->name));
    bool keyShown = false;
    for (const ListColumn& col : m.columns) {
      // Each column must be a field the view really delivers, and one of them must be the key, or
      // the user could not fill in what decides whether a row is kept.
      EXPECT_TRUE(names.count(std::string(col.field))) << col.field;
      keyShown = keyShown || col.field == m.key;
    }
    EXPECT_TRUE(keyShown) << "the key is a column";
    const shell::MenuItem* item = shell::menuItemAt(m.pad, m.bar);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->form, m.form);
    EXPECT_EQ(item->caption, m.menuCaption);
    // The mark string holds one '1' per column, so a list with three columns gives "111".
    EXPECT_EQ(m.pbrowmark(), std::string(m.columns.size(), '1'));
  };
  for (const ListMember& m : listMembers()) check(m);
  check(phraseMember());
  // 18 listed members and the phrase list make 19; a smaller set would mean that two members share
  // a form name.
  EXPECT_EQ(forms.size(), 19u) << "every form once";

  struct Expect {
    const char* form;
    bool modal;
    const char* help;
    Stores stores;
    Numbering numbering;
  };
  // A sample that covers each way of storing and numbering named here, so that a changed row in
  // the members' table shows up as a changed expectation.
  for (const Expect& e : std::vector<Expect>{
           {"crbkind", false, "CH08", Stores::kText, Numbering::kLineNumbers},
           {"supkind", false, "CH08", Stores::kCode, Numbering::kLineNumbers},
           {"sktype", false, "CH08", Stores::kCode, Numbering::kNone},
           {"ctmarea", false, "", Stores::kCode, Numbering::kLineNumbers},
           {"ctmkind", true, "", Stores::kNothing, Numbering::kLineNumbers},
           {"sales", true, "CH07", Stores::kCode, Numbering::kNone},
           {"kind", true, "", Stores::kText, Numbering::kOrderText},
           {"PHRASE", true, "", Stores::kText, Numbering::kPhraseNumbers},
       }) {
    const ListMember& m = member(e.form);
    EXPECT_EQ(m.modal, e.modal) << e.form;
    EXPECT_EQ(m.helpTopic, e.help) << e.form;
    EXPECT_EQ(m.stores, e.stores) << e.form;
    EXPECT_EQ(m.numbering, e.numbering) << e.form;
  }
  EXPECT_TRUE(member("kind").adjustHidden);
  EXPECT_FALSE(member("sales").adjustHidden);
  EXPECT_TRUE(phraseMember().mainWorkspace);
}

TEST(ListMembers, EveryEditViewOpensWithItsLineCapacity) {
  Installation inst;
  // Lists whose line number holds three digits, hence a limit of 999 rather than 9999. Lists that
  // are not numbered by line report -1, meaning no limit.
  const std::set<std::string> small = {"job", "posin", "ctmarea", "ctmkind"};
  for (const ListMember& m : listMembers()) {
    SCOPED_TRACE(std::string(m.form));
    Editor e(inst, std::string(m.form).c_str());
    ASSERT_TRUE(e.editor.list());
    EXPECT_EQ(e.c().buffering(), kv::Buffering::kOptimisticTable);
    EXPECT_EQ(e.state.pcondflag, framework::kBrowsing);
    int64_t want = m.numbering == Numbering::kLineNumbers ? (small.count(std::string(m.form)) ? 999 : 9999) : -1;
    EXPECT_EQ(lineCapacity(e.c()), want);
    if (m.form == "kind") {
      const int i = e.c().fieldIndex("line_no");
      ASSERT_GE(i, 0);
      EXPECT_EQ(e.c().fields()[static_cast<size_t>(i)].width, 5) << "the view shows the table's whole order text";
    }
  }
}

TEST(TextList, SaveDropsBlankKeysAndNumbersTheGridOrder) {
  Installation inst;
  inst.addRow("payment", {{"line_no", "1"}, {"payment", "現金"}});
  inst.addRow("payment", {{"line_no", "2"}, {"payment", "支票"}});
  inst.addRow("payment", {{"line_no", "3"}, {"payment", "匯款"}});
  Editor e(inst, "payment");
  e.editor.edit();
  EXPECT_EQ(e.state.pcondflag, framework::kEditing);
  EXPECT_TRUE(e.host.buttons[static_cast<size_t>(framework::GridBarButton::kSave)]);
  EXPECT_FALSE(e.host.buttons[static_cast<size_t>(framework::GridBarButton::kClose)]);

  e.row(1);
  // The new row goes below the current one, so the old rows 2 and 3 become 3 and 4 straight away.
  ASSERT_TRUE(e.editor.insertRow().ok());  // blank row 2, renumbered at once
  e.type("payment", "信用卡");
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "payment"}),
            (Rows{{"1", "現金"}, {"2", "信用卡"}, {"3", "支票"}, {"4", "匯款"}}));
  e.row(3);
  ASSERT_TRUE(e.editor.copyRow().ok());  // a second 支票 at the end
  // With the copy at the end as row 5, row 4 is still 匯款. Once it is blanked, the save closes the
  // gap: the copied 支票 becomes 4 and the appended 禮券 becomes 5, whatever numbers were typed.
  e.row(4);
  e.type("payment", "   ");              // 匯款 blanked: removed at the save
  e.row(1);
  e.typeNumber("line_no", 77);           // typed numbers are replaced
  e.appendRow();
  e.type("payment", "禮券");

  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  EXPECT_EQ(inst.messages().lines().back(), "S存檔完畢!");
  EXPECT_EQ(e.state.pcondflag, framework::kBrowsing);
  const Rows want = {{"1", "現金"}, {"2", "信用卡"}, {"3", "支票"}, {"4", "支票"}, {"5", "禮券"}};
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "payment"}), want) << "the view is run again";
  Rows stored = inst.rows("payment", {"line_no", "payment"});
  // The table returns rows in stored order, which need not be the grid order. Sorting as text is
  // enough here because the numbers have one digit.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, want) << "two rows with the same text stay two rows";
}

// A number is filled in only while editing and only where it is still zero. The row's position
// supplies it, so the second row gets 2, but a typed 9 stays until it is set back to 0.
TEST(TextList, NewRowTakesItsPositionOnEnteringTheNumberCell) {
  Installation inst;
  inst.addRow("sectype", {{"line_no", "1"}, {"secname", "上午"}});
  Editor e(inst, "sectype");
  ASSERT_TRUE(e.editor.enterNumberCell().ok());
  e.appendRow();
  ASSERT_TRUE(e.editor.enterNumberCell().ok());
  EXPECT_EQ(cursorRows(e.c(), {"line_no"}), (Rows{{"1"}, {"0"}})) << "nothing while browsing";
  e.editor.edit();
  e.row(2);
  ASSERT_TRUE(e.editor.enterNumberCell().ok());
  e.typeNumber("line_no", 9);
  ASSERT_TRUE(e.editor.enterNumberCell().ok());  // a number that is set stays
  EXPECT_EQ(cursorRows(e.c(), {"line_no"}), (Rows{{"1"}, {"9"}}));
  ASSERT_TRUE(e.c().goBottom().ok());
  e.typeNumber("line_no", 0);
  ASSERT_TRUE(e.editor.enterNumberCell().ok());
  EXPECT_EQ(cursorRows(e.c(), {"line_no"}), (Rows{{"1"}, {"2"}}));
}

// The setting decides only when the numbers close up. Deleting row 2 of 4 leaves 1, 3, 4 on screen
// with a blank mark and 1, 2, 3 with "0"; the save renumbers in both cases, so the stored rows are
// the same.
TEST(TextList, DeleteRenumbersAtOnceOnlyWithPosition26Zero) {
  for (const char* mark : {" ", "0"}) {
    SCOPED_TRACE(std::string("position 26 '") + mark + "'");
    Installation inst;
    inst.ctx().setmark(26, mark);
    for (int i = 1; i <= 4; ++i) inst.addRow("wkcond", {{"line_no", std::to_string(i)}, {"wkname", "狀況" + std::to_string(i)}});
    Editor e(inst, "wkcond");
    e.editor.edit();
    e.row(2);
    ASSERT_TRUE(e.editor.deleteRow().ok());
    auto p = framework::rowPosition(e.c());
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value(), 1) << "the row before the deleted one";
    const Rows onScreen = std::string(mark) == "0" ? Rows{{"1", "狀況1"}, {"2", "狀況3"}, {"3", "狀況4"}}
                                                   : Rows{{"1", "狀況1"}, {"3", "狀況3"}, {"4", "狀況4"}};
    EXPECT_EQ(cursorRows(e.c(), {"line_no", "wkname"}), onScreen);
    EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
    Rows stored = inst.rows("wkcond", {"line_no", "wkname"});
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (Rows{{"1", "狀況1"}, {"2", "狀況3"}, {"3", "狀況4"}}));
  }
}

TEST(TextList, EmptyListGetsOneBlankRowThatStoresNothing) {
  Installation inst;
  Editor e(inst, "crmkind");
  // The returned value tells whether a row was added, apart from whether the call succeeded;
  // browsing an empty list is a success that adds nothing.
  auto added = e.editor.enterGrid();
  ASSERT_TRUE(added.ok());
  EXPECT_FALSE(added.value()) << "browsing adds no row";
  e.editor.edit();
  added = e.editor.enterGrid();
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE(added.value());
  EXPECT_EQ(e.c().count().value(), 1);
  // A level-2 row with its own text and no parent is kept; one with only a
  // parent text is removed.
  e.appendRow();
  e.type("mkindno", "中類甲");
  e.appendRow();
  e.type("bkindno", "大類乙");
  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  // Of three rows only the one with an mkindno survives, and it takes number 1 although it stood
  // second in the grid.
  EXPECT_EQ(inst.rows("crmkind", {"line_no", "bkindno", "mkindno"}), (Rows{{"1", "", "中類甲"}}));
}

TEST(CodeList, CopyKeepsTheCodeAndTheListComesBackInCodeOrder) {
  Installation inst;
  inst.addRow("sktype", {{"skno", "B"}, {"skname", "油性"}});
  inst.addRow("sktype", {{"skno", "A"}, {"skname", "乾性"}});
  Editor e(inst, "sktype");
  EXPECT_EQ(cursorRows(e.c(), {"skno"}), (Rows{{"A"}, {"B"}}));
  e.editor.edit();
  e.row(2);
  ASSERT_TRUE(e.editor.copyRow().ok());
  e.appendRow();
  e.type("skname", "沒有代號");  // blank code: removed whatever its name
  e.appendRow();
  e.type("skno", "0");           // a code without a name is stored
  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  // Running the view again sorts the rows by code, so "0", typed last, comes first. The two B rows
  // show that equal codes are neither merged nor refused.
  EXPECT_EQ(cursorRows(e.c(), {"skno", "skname"}), (Rows{{"0", ""}, {"A", "乾性"}, {"B", "油性"}, {"B", "油性"}}));
  EXPECT_EQ(inst.rows("sktype", {"skno"}).size(), 4u);
}

TEST(CodeList, UndoAfterRowOperationsGivesBackTheStoredList) {
  Installation inst;
  inst.addRow("ctmarea", {{"line_no", "1"}, {"areano", "100"}, {"areaname", "中正區"}});
  inst.addRow("ctmarea", {{"line_no", "2"}, {"areano", "103"}, {"areaname", "大同區"}});
  Editor e(inst, "ctmarea");
  const Rows before = cursorRows(e.c(), {"line_no", "areano", "areaname"});
  e.editor.edit();
  // Mixes an insert, a copy, a delete and a typed change, because undo must discard each kind of
  // buffered work and not just edited fields.
  ASSERT_TRUE(e.editor.insertRow().ok());
  ASSERT_TRUE(e.editor.copyRow().ok());
  e.row(1);
  ASSERT_TRUE(e.editor.deleteRow().ok());
  e.type("areaname", "改過");
  ASSERT_TRUE(e.editor.undo().ok());
  EXPECT_EQ(e.state.pcondflag, framework::kBrowsing);
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "areano", "areaname"}), before);
  // Nothing may stay buffered, or a later save could still write the abandoned changes.
  EXPECT_FALSE(e.c().hasChanges());
  EXPECT_EQ(inst.rows("ctmarea", {"line_no", "areano", "areaname"}), before);
}

TEST(GoodsCategories, OrderTextIsNeverSetOrRenumbered) {
  Installation inst;
  inst.addRow("kind", {{"kindno", "面膜"}, {"line_no", "2"}});
  inst.addRow("kind", {{"kindno", "乳液"}, {"line_no", "10"}});
  Editor e(inst, "kind");
  // As text "10" sorts before "2", because '1' comes before '2'; a numeric order would give the
  // reverse.
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "kindno"}), (Rows{{"10", "乳液"}, {"2", "面膜"}})) << "compared as text";
  e.editor.edit();
  ASSERT_TRUE(e.editor.insertRow().ok());
  // Entering the number cell fills in nothing here, unlike in lists numbered by line, so the new
  // row keeps its blank order text.
  ASSERT_TRUE(e.editor.enterNumberCell().ok());
  e.type("kindno", "精華");
  // After the insert, row 3 is 面膜. Its copy becomes the current row, so the two entries below
  // change the copy and leave the original as it was.
  e.row(3);
  ASSERT_TRUE(e.editor.copyRow().ok());
  e.type("kindno", "香水");
  e.type("line_no", "1A");
  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "kindno"}),
            (Rows{{"", "精華"}, {"10", "乳液"}, {"1A", "香水"}, {"2", "面膜"}}))
      << "a blank order text comes first";
}

TEST(GoodsCategories, OrderTextIsStoredAsWideAsTheTableHoldsIt) {
  Installation inst;
  Editor e(inst, "kind");
  e.editor.edit();
  ASSERT_TRUE(e.editor.enterGrid().ok());
  e.type("kindno", "彩妝");
  // Five characters fill the field exactly; a narrower view column would cut the text before it
  // reached the table.
  e.type("line_no", "12345");
  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  EXPECT_EQ(inst.rows("kind", {"line_no", "kindno"}), (Rows{{"12345", "彩妝"}}));
}

TEST(SaveFailure, FailedCommitShowsItsMessageAndWritesNothing) {
  Installation inst;
  inst.addRow("gtype", {{"line_no", "1"}, {"gtypename", "改善"}});
  inst.addRow("gtype", {{"line_no", "2"}, {"gtypename", "未改善"}});
  Editor e(inst, "gtype");
  e.editor.edit();
  e.row(1);
  // One change to a stored row and one new row, so the save has two things to write and a partial
  // write would be visible.
  e.type("gtypename", "大幅改善");
  e.appendRow();
  e.type("gtypename", "新增");
  {
    // Another user removes the row being changed meanwhile.
    auto t = kv::Table::open(inst.tablePath("gtype"), kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    // Marks record 1, the row edited above, as deleted through a separate table handle. The save
    // then finds no row to update and must roll back, leaving out the new row as well.
    ASSERT_TRUE(t.value()->setDeleted(1, true).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }
  EXPECT_EQ(e.editor.save(), framework::kOutcomeRevert);
  EXPECT_EQ(inst.messages().lines().back(), "W存檔不成功!請重存!");
  EXPECT_EQ(inst.rows("gtype", {"line_no", "gtypename"}), (Rows{{"2", "未改善"}})) << "nothing written in part";
  EXPECT_FALSE(e.editor.bar().saveOutcome() == framework::kOutcomeCommit);
  // Undo reads the list again, so the row deleted by the other user disappears from the screen
  // too.
  ASSERT_TRUE(e.editor.undo().ok());
  EXPECT_EQ(cursorRows(e.c(), {"line_no", "gtypename"}), (Rows{{"2", "未改善"}}));
}

TEST(Capacity, RenumberingPastTheFieldIsRefused) {
  Installation inst;
  {
    auto t = kv::Table::open(inst.tablePath("job"), kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    // Writes the records directly to the table, which fills the list to its limit without going
    // through the editor's own check.
    kv::Table& tab = *t.value();
    for (int i = 1; i <= 999; ++i) {
      std::string rec = tab.blankRecord();
      ASSERT_TRUE(tab.set(rec, "line_no", kv::Value::decimal(kv::Decimal::fromInt(i))).ok());
      ASSERT_TRUE(tab.set(rec, "jobname", kv::Value::text("J" + std::to_string(i))).ok());
      ASSERT_TRUE(tab.append(rec).ok());
    }
    ASSERT_TRUE(tab.close().ok());
  }
  Editor e(inst, "job");
  e.editor.edit();
  EXPECT_FALSE(e.editor.copyRow().ok());
  EXPECT_EQ(inst.messages().lines().back(), capacityMessage(999));
  EXPECT_FALSE(e.editor.insertRow().ok());
  EXPECT_EQ(e.c().count().value(), 999);
  // This helper adds a row without the capacity check, giving 1000 rows. The save must therefore
  // test the limit itself, before it writes anything.
  e.appendRow();
  e.type("jobname", "第一千");
  inst.messages().clear();
  // Abort differs from the revert of a failed commit: nothing was attempted, and the form stays in
  // editing with the entries intact.
  EXPECT_EQ(e.editor.save(), framework::kOutcomeAbort);
  EXPECT_EQ(inst.messages().lines(), (std::vector<std::string>{capacityMessage(999)}));
  EXPECT_EQ(e.state.pcondflag, framework::kEditing) << "the entries stay for the user to shorten the list";
  EXPECT_EQ(inst.rows("job", {"line_no"}).size(), 999u);
  // Blanking one row makes the list fit again.
  e.row(5);
  e.type("jobname", "");
  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  Rows stored = inst.rows("job", {"line_no", "jobname"});
  ASSERT_EQ(stored.size(), 999u);
  std::set<std::string> numbers;
  for (const auto& r : stored) numbers.insert(r[0]);
  // 999 distinct numbers over 999 rows rule out duplicates, and finding 999 among them shows that
  // the last one was not cut short.
  EXPECT_EQ(numbers.size(), 999u);
  EXPECT_TRUE(numbers.count("999"));
}

// Two processes edit the same list: the later save wins for a row both
// changed, rows another user added meanwhile stay, nothing is duplicated.
TEST(Concurrency, LaterSaveWinsAndNoRowIsLost) {
  Installation inst;
  inst.addRow("payment", {{"line_no", "1"}, {"payment", "現金"}});
  inst.addRow("payment", {{"line_no", "2"}, {"payment", "支票"}});
  Editor e(inst, "payment");
  e.editor.edit();
  e.row(2);
  e.type("payment", "本票");

  const std::string folder = inst.folder();
  // Forked while the parent holds an unsaved change to row 2, so both processes start from the
  // same stored list. A real second process is used so that the two share files but no buffers.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The exit code is the child's only report: 0 for a committed save, 2 for another outcome. The
    // inner block closes the child's editor and files first, and _exit then ends it without
    // running the test framework's or the parent's cleanup a second time.
    int rc = 1;
    {
      Installation other(folder);
      Editor ed(other, "payment");
      ed.editor.edit();
      ed.row(2);
      ed.type("payment", "支票二");
      ed.appendRow();
      ed.type("payment", "匯款");
      rc = ed.editor.save() == framework::kOutcomeCommit ? 0 : 2;
    }
    ::_exit(rc);
  }
  int status = 0;
  // Waiting here fixes the order: the child's save is finished before the parent's begins.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(e.editor.save(), framework::kOutcomeCommit);
  Rows stored = inst.rows("payment", {"line_no", "payment"});
  std::sort(stored.begin(), stored.end());
  // Row 2 holds the parent's text because its save came later. Row 3 was added by the child and is
  // unknown to the parent's buffer, so it must be left alone, neither removed nor renumbered.
  EXPECT_EQ(stored, (Rows{{"1", "現金"}, {"2", "本票"}, {"3", "匯款"}}));
}

}  // namespace
}  // namespace kv::catalog
