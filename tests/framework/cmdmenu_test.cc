// The command bar's new, edit, save, undo and delete over real tables: a
// table master without details and a view master with two detail views.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/predicate.h"
#include "engine/transaction.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "framework_util.h"

namespace kvfw {
namespace {

using kv::framework::BarButton;
using kv::framework::CommandBarLogic;
using kv::framework::FormState;
using kv::framework::NavButton;
using kv::shell::kNo;
using kv::shell::kYes;

// Runs the command bar against real tables, with a recording host in place of the form. SetUp only
// fills the tables and makes the bar: a test must call tableBar or ticketBar first, since master
// is null and the bar has no table names until then. Answers to questions are queued before the
// call that asks them, because doSave and doDelete ask while they run.
class BarTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    addRows(table("CTM"), {{{"ctmno", T("C001")}, {"ctmname", T("Ann")}},
                           {{"ctmno", T("C002")}, {"ctmname", T("Bob")}},
                           {{"ctmno", T("C003")}, {"ctmname", T("Cid")}}});
    addRows(table("HDR"), {{{"tradeno", T("T01")}, {"note", T("one")}},
                           {{"tradeno", T("T02")}, {"note", T("two")}},
                           {{"tradeno", T("T03")}, {"note", T("three")}}});
    // The line counts differ on purpose: T01 has one line here and none in LN2, T02 has two and
    // one, T03 has none at all. A detail view left on the wrong ticket therefore shows.
    addRows(table("LN1"), {{{"tradeno", T("T01")}, {"line_no", N(1)}, {"goodno", T("G11")}},
                           {{"tradeno", T("T02")}, {"line_no", N(1)}, {"goodno", T("G21")}},
                           {{"tradeno", T("T02")}, {"line_no", N(2)}, {"goodno", T("G22")}}});
    addRows(table("LN2"), {{{"tradeno", T("T02")}, {"line_no", N(1)}, {"rem", T("r21")}}});
    ws = &newWorkspace();
    // A second workspace in the same process plays the other user.
    other = &newWorkspace();
    bar = std::make_unique<CommandBarLogic>(ctx, state, host);
    bar->setWorkspace(ws);
  }
  // A master without details, whose save is not forced: it fails when someone else has changed the
  // row.
  void tableBar() {
    master = openCtm(*ws);
    bar->config().ptablename = "ctm";
    bar->config().pmainfield = "ctmno";
  }
  // A master with two details, whose save is forced. It points master at the new view, so the ctm
  // cursor of an earlier tableBar is no longer reached through it.
  void ticketBar() {
    master = openTicketViews(*ws);
    bar->config().ptablename = "hdr_v";
    bar->config().pitemtables[0] = "ln1_v";
    bar->config().pitemtables[1] = "ln2_v";
    bar->config().potom = true;
    bar->config().pviewdbf = true;
  }
  kv::Cursor* cur(const char* alias) { return ws->cursor(alias); }

  // The values of pcondflag met here are 1 while a new record is entered, 2 browsing, 3 editing, 4
  // after a delete, even a declined one, and 7 after undo.
  FormState state;
  RecordingHost host;
  std::unique_ptr<CommandBarLogic> bar;
  kv::Workspace* ws = nullptr;
  kv::Workspace* other = nullptr;
  kv::Cursor* master = nullptr;
};

TEST_F(BarTest, NewSaveAnsweredNoStoresAndBrowses) {
  tableBar();
  ASSERT_TRUE(bar->doNew().ok());
  EXPECT_EQ(state.pcondflag, 1);
  EXPECT_TRUE(state.pnewflag);
  // Only save and undo; the navigator dead; close disabled.
  EXPECT_EQ(host.buttons, kv::framework::applyOnoffcmd({}, kv::framework::kEnteringSet));
  EXPECT_FALSE(host.on(BarButton::kClose));
  EXPECT_EQ(host.nav, (kv::framework::NavEnables{}));
  EXPECT_EQ(host.keyFocus, 1);
  ASSERT_TRUE(master->set("ctmno", T("C004")).ok());
  ASSERT_TRUE(master->set("ctmname", T("Dee")).ok());
  // Queued before the save, which asks whether to go on as soon as the record is stored.
  messages.answer(kNo);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(bar->saveOutcome(), "COMMIT");
  // lines() puts a letter for the kind of message before its text; Y marks this one, which takes
  // an answer.
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"Y存檔完畢!是否繼續"}));
  EXPECT_EQ(state.pcondflag, 2);
  EXPECT_FALSE(state.pnewflag);
  EXPECT_EQ(host.buttons, kv::framework::applyOnoffcmd({}, {"ALL"}));
  EXPECT_TRUE(host.navOn(NavButton::kBrow));
  EXPECT_EQ(txt(master, "ctmno"), "C004");  // the saved row stays current
  EXPECT_EQ(dump(table("CTM")).back(), "C004|Dee|");
}

TEST_F(BarTest, SaveAnsweredYesPressesTheFormsNewOrEdit) {
  tableBar();
  ASSERT_TRUE(bar->doNew().ok());
  ASSERT_TRUE(master->set("ctmno", T("C004")).ok());
  // The host only counts presses by itself. The hook makes the press run doNew, as a form's button
  // would, and this happens inside doSave: the save still returns its own COMMIT although a new
  // record is already open.
  host.onNew = [&] { ASSERT_TRUE(bar->doNew().ok()); };
  messages.answer(kYes);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(host.newPresses, 1);
  EXPECT_EQ(host.editPresses, 0);
  EXPECT_EQ(state.pcondflag, 1);       // a fresh record is being entered
  EXPECT_EQ(txt(master, "ctmno"), "");  // on the new blank row
  // Drops the blank row, so the edit below starts with nothing pending.
  ASSERT_TRUE(bar->doUndo().ok());

  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("ctmname", T("Anna")).ok());
  messages.answer(kYes);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  // The answer repeats the kind of work just saved: an edit presses Edit, an add pressed New. No
  // hook is set here, so only the press is seen.
  EXPECT_EQ(host.editPresses, 1);
  EXPECT_EQ(dump(table("CTM"))[0], "C001|Anna|");
}

TEST_F(BarTest, UnforcedSaveFailsOnAnotherUsersChangeKeepsTheEntriesAndUndoRereads) {
  tableBar();
  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("ctmname", T("Mine")).ok());
  // Comes after doEdit, so the row was read as Ann but is stored as Theirs by the time of the
  // save; that difference makes the unforced save fail.
  otherUserSets(*other, "ctm", "ctmno", "C001", "ctmname", "Theirs");

  EXPECT_EQ(bar->doSave(), "REVERT");
  // The digits in brackets are the map of the tables sent, the master first; its 0 marks the one
  // that failed.
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S存檔不成功!請檢查及重新輸入!(01111111111)"}));
  // The user's entry is still there and the window still editing.
  EXPECT_EQ(state.pcondflag, 3);
  EXPECT_EQ(txt(master, "ctmname"), "Mine");
  EXPECT_TRUE(host.on(BarButton::kSave));
  EXPECT_FALSE(host.on(BarButton::kClose));
  EXPECT_EQ(dump(table("CTM"))[0], "C001|Theirs|");
  // The failed save must close its transaction, or the next try would start inside the old one.
  EXPECT_FALSE(ws->inTransaction());

  // Saving again fails again; undo shows the record as stored now.
  messages.clear();
  EXPECT_EQ(bar->doSave(), "REVERT");
  // Undo reads the row again, so Theirs becomes the value the next save compares with. Without it
  // each further save would fail in the same way.
  ASSERT_TRUE(bar->doUndo().ok());
  EXPECT_EQ(state.pcondflag, 7);
  EXPECT_EQ(txt(master, "ctmno"), "C001");
  EXPECT_EQ(txt(master, "ctmname"), "Theirs");
  // From there an edit saves.
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("ctmname", T("Mine")).ok());
  messages.answer(kNo);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(dump(table("CTM"))[0], "C001|Mine|");
}

// Another workstation: a child process with an engine of its own changes the
// field of the row of `key`.  Returns its exit code (0 when the change was
// stored).  The child touches no Qt and no gtest.
int otherProcessSets(const std::string& qz, const std::string& table, const std::string& keyField,
                     const std::string& key, const std::string& field, const std::string& value) {
  // The child inherits a copy of the parent's memory, open engine included, so it builds its own
  // Environment and Workspace and leaves the inherited ones alone.
  pid_t pid = fork();
  if (pid == 0) {
    kv::Environment e;
    // _exit leaves at once, without the exit handlers and the buffered output copied from the
    // parent, which would otherwise run or print twice. Each step has its own code, so a failing
    // test tells which one went wrong.
    if (!e.attachFolder("qz", qz).ok()) _exit(2);
    kv::Workspace w(&e);
    auto c = w.useTable("qz!" + table);
    if (!c.ok()) _exit(3);
    auto f = c.value()->locate(kv::Predicate::equals(keyField, T(key)));
    if (!f.ok() || !f.value()) _exit(4);
    _exit(c.value()->set(field, T(value)).ok() ? 0 : 5);
  }
  int st = 0;
  // Waiting also ensures that the child's change is finished before the test goes on to save.
  if (waitpid(pid, &st, 0) != pid) return -1;
  // A child killed by a signal gives 128 plus its number, for example 139 for signal 11, which
  // cannot be mistaken for the codes 0 to 5.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(BarTest, ChangesOfAnotherProcessFailTheUnforcedSaveAndLoseToTheForcedOne) {
  tableBar();
  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("ctmname", T("Mine")).ok());
  // The two engines share no memory, so the save can learn of this change only from the table
  // files.
  ASSERT_EQ(otherProcessSets(qz, "ctm", "ctmno", "C001", "ctmname", "Theirs"), 0);
  EXPECT_EQ(bar->doSave(), "REVERT");
  EXPECT_EQ(dump(table("CTM"))[0], "C001|Theirs|");
  ASSERT_TRUE(bar->doUndo().ok());

  // With details the save is forced: of two users saving the same row, the
  // later save wins.
  bar = std::make_unique<CommandBarLogic>(ctx, state, host);
  // The new bar begins with a configuration of its own, so nothing set by tableBar carries over;
  // it needs the workspace again, and ticketBar then names its tables.
  bar->setWorkspace(ws);
  ticketBar();
  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("note", T("mine")).ok());
  ASSERT_EQ(otherProcessSets(qz, "hdr", "tradeno", "T01", "note", "theirs"), 0);
  messages.answer(kNo);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(dump(table("HDR"))[0], "T01|mine");
}

TEST_F(BarTest, MasterWithDetailsStoresAllInOneTransaction) {
  ticketBar();
  ASSERT_TRUE(bar->doNew().ok());
  EXPECT_TRUE(cur("ln1_v")->eof());  // details reloaded for the blank key
  ASSERT_TRUE(master->set("tradeno", T("T04")).ok());
  ASSERT_TRUE(master->set("note", T("four")).ok());
  for (const char* d : {"ln1_v", "ln2_v"}) {
    ASSERT_TRUE(cur(d)->append().ok());
    // The bar is not asked to fill the key of a line: the test writes T04 itself, and by that key
    // the lines are found again when the details are reloaded after the save.
    ASSERT_TRUE(cur(d)->set("tradeno", T("T04")).ok());
    ASSERT_TRUE(cur(d)->set("line_no", N(1)).ok());
  }
  ASSERT_TRUE(cur("ln1_v")->set("goodno", T("G41")).ok());
  ASSERT_TRUE(cur("ln2_v")->set("rem", T("r41")).ok());
  messages.answer(kNo);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(dump(table("HDR")).back(), "T04|four");
  EXPECT_EQ(dump(table("LN1")).back(), "T04|1|G41");
  EXPECT_EQ(dump(table("LN2")).back(), "T04|1|r41");
  EXPECT_EQ(txt(master, "tradeno"), "T04");
  EXPECT_EQ(txt(cur("ln1_v"), "goodno"), "G41");  // reloaded from the table
}

TEST_F(BarTest, SecondDetailFailingStoresNothingAndShowsTheMap) {
  ticketBar();
  ASSERT_TRUE(kv::framework::NavEnables{}.size() == 5);
  auto found = master->locate(kv::Predicate::equals("tradeno", T("T02")));
  ASSERT_TRUE(found.ok() && found.value());
  // locate moves only the master. The details must be read again for T02 before the edit, or they
  // would still show the lines of T01, which has none in ln2_v to change.
  ASSERT_TRUE(cur("ln1_v")->requery().ok());
  ASSERT_TRUE(cur("ln2_v")->requery().ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("note", T("mine")).ok());
  ASSERT_TRUE(cur("ln1_v")->set("goodno", T("G2X")).ok());
  ASSERT_TRUE(cur("ln2_v")->set("rem", T("mine")).ok());
  // Another user removes the line the user is editing: its forced commit fails.
  otherUserDeletes(*other, "ln2", "tradeno", "T02");

  EXPECT_EQ(bar->doSave(), "REVERT");
  // The places follow the order master, ln1_v, ln2_v, so the 0 in third place names the second
  // detail while the 1s before it say that the first two were fine.
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S存檔不成功!請檢查及重新輸入!(11011111111)"}));
  // Row 1 is T02. Its header and its first line were good changes, yet they must not stay when a
  // later table of the same save fails.
  EXPECT_EQ(dump(table("HDR"))[1], "T02|two");
  EXPECT_EQ(dump(table("LN1"))[1], "T02|1|G21");
  EXPECT_EQ(state.pcondflag, 3);
  EXPECT_EQ(txt(master, "note"), "mine");
  EXPECT_EQ(txt(cur("ln1_v"), "goodno"), "G2X");

  // Undo throws the entries away and shows the stored record and its lines.
  ASSERT_TRUE(bar->doUndo().ok());
  EXPECT_EQ(txt(master, "tradeno"), "T02");
  EXPECT_EQ(txt(master, "note"), "two");
  EXPECT_EQ(txt(cur("ln1_v"), "goodno"), "G21");
  // The other user deleted the only LN2 line of T02, so the reloaded view is empty.
  EXPECT_TRUE(cur("ln2_v")->eof());
}

TEST_F(BarTest, ForcedSaveWithDetailsOverwritesAnotherUsersChange) {
  ticketBar();
  ASSERT_TRUE(bar->doEdit().ok());  // on T01
  ASSERT_TRUE(master->set("note", T("mine")).ok());
  // The same clash as in the unforced test above, but here the later save wins without a message.
  otherUserSets(*other, "hdr", "tradeno", "T01", "note", "theirs");
  messages.answer(kNo);
  EXPECT_EQ(bar->doSave(), "COMMIT");
  EXPECT_EQ(dump(table("HDR"))[0], "T01|mine");
}

TEST_F(BarTest, UndoOfAnAddShowsTheLastRowAndOfAnEditTheStoredValues) {
  tableBar();
  // Starts on C001, so that ending on C003 shows that undoing an add goes to the last row and not
  // back to where the add began.
  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(bar->doNew().ok());
  ASSERT_TRUE(master->set("ctmno", T("C000")).ok());
  ASSERT_TRUE(bar->doUndo().ok());
  EXPECT_EQ(state.pcondflag, 7);
  EXPECT_EQ(txt(master, "ctmno"), "C003");
  EXPECT_EQ(host.buttons, kv::framework::applyOnoffcmd({}, {"ALL"}));
  EXPECT_EQ(host.nav, (kv::framework::NavEnables{true, true, true, true, true}));
  EXPECT_EQ(dump(table("CTM")).size(), 3u);

  ASSERT_TRUE(master->goTop().ok());
  // A middle row, so that staying on C002 after undo differs from a jump to the first or the last
  // row.
  ASSERT_TRUE(master->skip(1).ok());
  ASSERT_TRUE(bar->doEdit().ok());
  ASSERT_TRUE(master->set("ctmname", T("Changed")).ok());
  ASSERT_TRUE(bar->doUndo().ok());
  EXPECT_EQ(txt(master, "ctmno"), "C002");
  EXPECT_EQ(txt(master, "ctmname"), "Bob");
  EXPECT_TRUE(messages.lines().empty());
}

TEST_F(BarTest, DeleteTheLastRowDisablesNextAndEnd) {
  tableBar();
  ASSERT_TRUE(master->goBottom().ok());
  messages.answer(kYes);
  EXPECT_EQ(bar->doDelete(), "COMMIT");
  // Only the first message is looked at here, which is the question asked before anything is
  // deleted.
  EXPECT_EQ(messages.shown()[0].text, "是否確定刪除?");
  EXPECT_EQ(state.pcondflag, 4);
  // No row follows C003, so the pointer falls back to the row before it.
  EXPECT_EQ(txt(master, "ctmno"), "C002");
  // The two places switched off are next and end, since the current row is now the last one.
  EXPECT_EQ(host.nav, (kv::framework::NavEnables{true, true, false, false, true}));
  EXPECT_EQ(host.buttons, kv::framework::applyOnoffcmd({}, {"ALL"}));
  EXPECT_EQ(dump(table("CTM")), (std::vector<std::string>{"C001|Ann|", "C002|Bob|"}));
}

TEST_F(BarTest, DeleteAMiddleRowWithDetailsFindsTheNextRowAgain) {
  ticketBar();
  ASSERT_TRUE(master->locate(kv::Predicate::equals("tradeno", T("T02"))).ok());
  ASSERT_TRUE(cur("ln1_v")->requery().ok());
  ASSERT_TRUE(cur("ln2_v")->requery().ok());
  // With the question off no answer has to be queued.
  bar->config().pdelask = false;  // no question
  // Clears the recorded navigator first, so the full set checked below can only come from
  // doDelete.
  host.nav.fill(false);
  EXPECT_EQ(bar->doDelete(), "COMMIT");
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_EQ(txt(master, "tradeno"), "T03");
  EXPECT_EQ(host.nav, (kv::framework::NavEnables{true, true, true, true, true}));
  EXPECT_EQ(dump(table("HDR")), (std::vector<std::string>{"T01|one", "T03|three"}));
  // Both lines of T02 are gone here, and its single line in LN2 as well: a delete takes the lines
  // of all details along with the header.
  EXPECT_EQ(dump(table("LN1")), (std::vector<std::string>{"T01|1|G11"}));
  EXPECT_TRUE(dump(table("LN2")).empty());
  EXPECT_TRUE(cur("ln1_v")->eof());  // T03 has no lines
}

TEST_F(BarTest, DeclinedDeleteAndDeleteOnAnEmptyMasterAbort) {
  tableBar();
  ASSERT_TRUE(master->goTop().ok());
  messages.answer(kNo);
  EXPECT_EQ(bar->doDelete(), "ABORT");
  // A declined delete still moves the state on to 4, with the full button set and the table
  // unchanged.
  EXPECT_EQ(state.pcondflag, 4);
  EXPECT_EQ(dump(table("CTM")).size(), 3u);
  EXPECT_EQ(host.buttons, kv::framework::applyOnoffcmd({}, {"ALL"}));

  // Empty the table, then delete: nothing is stored, the outcome is ABORT.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(master->goTop().ok());
    messages.answer(kYes);
    ASSERT_EQ(bar->doDelete(), "COMMIT");
  }
  // Forgets the questions of the loop, so the notice must be the only message: an empty master is
  // noticed before any question is asked.
  messages.clear();
  EXPECT_EQ(bar->doDelete(), "ABORT");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S檔內無任何資料"}));
}

TEST_F(BarTest, DeleteWhoseCommitFailsRevertsAndShowsTheLastRow) {
  ticketBar();
  ASSERT_TRUE(master->goTop().ok());
  ASSERT_TRUE(cur("ln1_v")->requery().ok());
  // The share is lost while the delete is written.
  kv::Transaction::setWriteFault([](size_t op) { return op == 1 ? kv::Status(kv::Code::kIoError, "lost share") : kv::Status::Ok(); });
  messages.answer(kYes);
  // The outcome is kept and checked only after the fault is taken away.
  std::string outcome = bar->doDelete();
  // The fault belongs to the Transaction class and not to this test, so left in place it would
  // also strike the later commits, those of other tests included.
  kv::Transaction::setWriteFault(nullptr);
  EXPECT_EQ(outcome, "REVERT");
  EXPECT_EQ(messages.lines().back(), "S存檔不成功!請重存!");
  // A failed delete does not return to T01, where it began, but shows the last row.
  EXPECT_EQ(txt(master, "tradeno"), "T03");  // the last row
  EXPECT_FALSE(ws->inTransaction());
  EXPECT_EQ(dump(table("HDR")).size(), 3u);
  EXPECT_EQ(dump(table("LN1")).size(), 3u);
  // Nothing stays pending: the reverted row can be deleted again.
  ASSERT_TRUE(master->goTop().ok());
  // The master has moved back to T01, so its lines must be loaded again to be deleted with it; LN1
  // then goes from three rows to two.
  ASSERT_TRUE(cur("ln1_v")->requery().ok());
  messages.answer(kYes);
  EXPECT_EQ(bar->doDelete(), "COMMIT");
  EXPECT_EQ(dump(table("HDR")).size(), 2u);
  EXPECT_EQ(dump(table("LN1")).size(), 2u);
}

TEST_F(BarTest, DeniedRightsRefuseEveryPath) {
  tableBar();
  ctx.setmark(40, "1");
  // Counted from 1 at the left, the zeros stand at 2, 4 and 5; the fourth is edit, as in the grid
  // form.
  state.puserright = "1010011111";  // no add, no edit, no delete
  ASSERT_TRUE(master->goTop().ok());
  // A refusal is not an error: doNew and doEdit return ok and simply do nothing, so the state and
  // the cursor must be checked to see it.
  EXPECT_TRUE(bar->doNew().ok());
  EXPECT_TRUE(bar->doEdit().ok());
  EXPECT_EQ(bar->doDelete(), "ABORT");
  EXPECT_EQ(state.pcondflag, 2);
  // No blank row was appended and no field was touched before the rights were looked at.
  EXPECT_FALSE(master->hasChanges());
  EXPECT_EQ(dump(table("CTM")).size(), 3u);
  EXPECT_EQ(host.hidden, (std::vector<BarButton>{BarButton::kNew, BarButton::kEdit, BarButton::kDelete}));
  EXPECT_TRUE(messages.shown().empty());
  // Search is allowed and runs its hook between the busy and browsing sets.
  bool ran = false;
  bar->doSearch([&] {
    ran = true;
    // While the hook runs all buttons are off.
    EXPECT_EQ(host.buttons, kv::framework::BarEnables{});
  });
  EXPECT_TRUE(ran);
  // Without rights in force nothing is denied.
  ctx.setmark(40, "0");
  // The string of rights still denies adding, so it is the mark alone that lets this through.
  EXPECT_TRUE(bar->doNew().ok());
  EXPECT_EQ(state.pcondflag, 1);
}

}  // namespace
}  // namespace kvfw
