// How the sends of edit views and buffered tables reach the tables: by the
// record each row came from, with its key checked; conflicts forced and
// unforced; appended, changed and deleted rows; locks of pessimistic
// buffering; moves refused while a row-buffered change is pending.
#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;

namespace {

// Drives edit views and buffered tables against real table files and checks what a send leaves
// stored, mostly by dumping the tables again. Each test starts from the same few rows, opens
// cursors in one workspace and often plays a second user through another. Changes pile up in a
// cursor until it sends them, so the order of edit, rival edit and send decides each outcome. The
// ticket helpers open three cursors of different buffering together and save them in one
// transaction, and the first two tests rest on them.
class ViewSend : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addRows(qz + "/QZCRM", {{{"tradeno", T("A0001")}, {"ctmno", T("C1")}, {"closemk", N(2)}, {"askmemo", T("ask")}}});
    addRows(qz + "/QZCITEM", {{{"tradeno", T("A0001")}, {"line_no", N(1)}, {"goodno", T("G1")}, {"qty", N(1)}},
                              {{"tradeno", T("A0001")}, {"line_no", N(2)}, {"goodno", T("G2")}, {"qty", N(2)}},
                              {{"tradeno", T("A0001")}, {"line_no", N(3)}, {"goodno", T("G3")}, {"qty", N(3)}}});
    addRows(qz + "/QZCTM", {{{"ctmno", T("C1")}, {"ctmname", T("Chen")}, {"gradeno", T("A")}}});
    addRows(qz + "/PAYMENT", {{{"line_no", N(1)}, {"payname", T("cash")}}, {{"line_no", N(2)}, {"payname", T("card")}},
                              {{"line_no", N(3)}, {"payname", T("check")}}});
  }

  // The ticket form's workspace: header view row-buffered, lines
  // table-buffered, customers pessimistic for the save.
  struct TicketForm {
    Cursor* header = nullptr;
    Cursor* items = nullptr;
    Cursor* ctm = nullptr;
  };
  // The customer cursor is opened in an order because saveTicket seeks in it by the header's
  // ctmno. The header holds one changed row at a time, while the lines may hold many, which the
  // delete-and-append renumbering needs.
  TicketForm openTicketForm(Workspace& ws) {
    TicketForm f;
    f.header = ws.useView(qzcrmV(), {.buffering = Buffering::kOptimisticRow}).value();
    f.items = ws.useView(qzcitemV(), {.buffering = Buffering::kOptimisticTable}).value();
    f.ctm = ws.useTable("qz!qzctm", {.order = "qzctmn", .buffering = Buffering::kPessimisticTable}).value();
    return f;
  }

  // The ticket save: drop lines without goods, renumber the rest by
  // deleting every buffered line and appending the kept ones, stamp the
  // customer, send all in one transaction.
  Status saveTicket(Workspace& ws, TicketForm& f) {
    // Only goodno and qty are carried over; tradeno comes from the header and line_no is counted
    // anew. They are copied out first, since the loop deletes every line it passes.
    std::vector<std::pair<std::string, Value>> kept;
    EXPECT_TRUE(f.items->goTop().ok());
    while (!f.items->eof()) {
      std::string good = txt(f.items, "goodno");
      if (!good.empty()) kept.emplace_back(good, f.items->get("qty").value());
      EXPECT_TRUE(f.items->deleteRow().ok());
      // A deleted row is still a place to skip from, so the walk reaches each line once and ends
      // at eof.
      EXPECT_TRUE(f.items->skip().ok());
    }
    // Numbers start at 1 and have no gaps: with goods G1, blank, G3 the kept lines become 1 for G1
    // and 2 for G3.
    int n = 0;
    for (auto& [good, qty] : kept) {
      EXPECT_TRUE(f.items->append().ok());
      EXPECT_TRUE(f.items->set("tradeno", f.header->get("tradeno").value()).ok());
      EXPECT_TRUE(f.items->set("line_no", N(++n)).ok());
      EXPECT_TRUE(f.items->set("goodno", T(good)).ok());
      EXPECT_TRUE(f.items->set("qty", qty).ok());
    }
    // Two answers are checked: whether the seek worked and whether it found a customer. If either
    // is no, the grade stays as it is and the save goes on. A set here takes the pessimistic lock,
    // held until the send or the revert below.
    auto found = f.ctm->seek({f.header->get("ctmno").value()});
    if (found.ok() && found.value()) EXPECT_TRUE(f.ctm->set("gradeno", T("B")).ok());
    // The transaction opens before the first send, so header, lines and customer are stored
    // together or not at all. Each send runs only if the one before succeeded, so st keeps the
    // first failure for the caller.
    EXPECT_TRUE(ws.begin().ok());
    Status st = f.header->send(Scope::kCurrentRow, true);
    if (st.ok()) st = f.items->send(Scope::kAllRows, true);
    if (st.ok()) st = f.ctm->send(Scope::kAllRows, true);
    if (!st.ok()) {
      EXPECT_TRUE(ws.rollback().ok());
    } else {
      // The commit can fail as well, and its status then leads to the same reverts as a failed
      // send.
      st = ws.commit();
    }
    // A failed send keeps the buffered changes. Without these reverts the row-buffered header
    // would refuse its next requery, and the customer's lock would stay.
    if (!st.ok()) {
      EXPECT_TRUE(f.header->revert(Scope::kCurrentRow).ok());
      EXPECT_TRUE(f.items->revert(Scope::kAllRows).ok());
      EXPECT_TRUE(f.ctm->revert(Scope::kAllRows).ok());
    }
    return st;
  }
};

}  // namespace

TEST_F(ViewSend, DroppingTheSecondOfThreeLinesRenumbersTheRest) {
  Workspace& ws = newWorkspace();
  TicketForm f = openTicketForm(ws);
  ASSERT_TRUE(f.items->goTop().ok());
  ASSERT_TRUE(f.items->skip().ok());
  // A blank goodno marks the line for dropping; saveTicket does the rest.
  ASSERT_TRUE(f.items->set("goodno", T("")).ok());
  ASSERT_TRUE(saveTicket(ws, f).ok());
  EXPECT_EQ(dump(qz + "/QZCITEM"), (std::vector<std::string>{"A0001|1|G1|1|", "A0001|2|G3|3|"}));
  EXPECT_EQ(dump(qz + "/QZCTM"), (std::vector<std::string>{"C1|Chen|B||0"}));
  ASSERT_TRUE(f.items->requery().ok());
  EXPECT_EQ(f.items->count().value(), 2);
}

TEST_F(ViewSend, NewTicketInsertsHeaderAndLinesAndADuplicateNumberFailsTheWholeSave) {
  Workspace& ws = newWorkspace();
  TicketForm f = openTicketForm(ws);
  // The first number is free and saves; the second is already stored by SetUp and must fail, in
  // the same workspace and with the same cursors.
  for (const char* number : {"A0002", "A0001"}) {
    ASSERT_TRUE(f.header->append().ok());
    // The lines follow the header's current row, so they are read again once the header stands on
    // the empty new one.
    ASSERT_TRUE(f.items->requery().ok());
    EXPECT_TRUE(f.items->eof()) << "a new ticket shows no lines";
    ASSERT_TRUE(f.header->set("tradeno", T(number)).ok());
    ASSERT_TRUE(f.header->set("ctmno", T("C1")).ok());
    // tradeno and line_no are left unset here, as saveTicket fills both when it appends the line
    // again.
    ASSERT_TRUE(f.items->append().ok());
    ASSERT_TRUE(f.items->set("goodno", T("G7")).ok());
    ASSERT_TRUE(f.items->set("qty", N(5)).ok());
    Status st = saveTicket(ws, f);
    if (std::string(number) == "A0002") {
      ASSERT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(txt(f.header, "tradeno"), "A0002") << "the saved row stays current";
      EXPECT_FALSE(f.header->hasChanges());
    } else {
      EXPECT_EQ(st.code(), Code::kDuplicateKey) << st.message();
    }
    // The requery works after either outcome: a good save leaves no pending change in the header,
    // and a failed one has reverted it.
    ASSERT_TRUE(f.header->requery().ok());
    ASSERT_TRUE(f.items->requery().ok());
  }
  EXPECT_EQ(dump(qz + "/QZCRM").size(), 2u);
  // G7 appears once, under A0002. The failed save would have put a second G7 line under A0001.
  EXPECT_EQ(dump(qz + "/QZCITEM"),
            (std::vector<std::string>{"A0001|1|G1|1|", "A0001|2|G2|2|", "A0001|3|G3|3|", "A0002|1|G7|5|"}));
  EXPECT_EQ(dump(qz + "/QZCTM"), (std::vector<std::string>{"C1|Chen|B||0"}));
}

TEST_F(ViewSend, AppendedAndDeletedAgainSendsNothingAndChangedBackSendsNothing) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useView(paymentV(), {.buffering = Buffering::kOptimisticTable}).value();
  ASSERT_TRUE(pay->append().ok());
  ASSERT_TRUE(pay->set("payname", T("gone")).ok());
  ASSERT_TRUE(pay->deleteRow().ok());
  ASSERT_TRUE(pay->goTop().ok());
  ASSERT_TRUE(pay->set("payname", T("other")).ok());
  // Setting the value first read clears the change, since pending changes are judged by comparing
  // values and not by whether a set took place.
  ASSERT_TRUE(pay->set("payname", T("cash")).ok());
  EXPECT_FALSE(pay->hasChanges());
  // Another user changes the same row meanwhile: an unforced send of a row
  // changed back has nothing to write and cannot conflict.
  Workspace& other = newWorkspace();
  auto op = other.useTable("qz!payment").value();
  ASSERT_TRUE(op->set("payname", T("CASH")).ok());
  ASSERT_TRUE(pay->send(Scope::kAllRows, false).ok());
  // CASH shows that the old "cash" was not written over it, and three rows show that the appended
  // one never arrived.
  EXPECT_EQ(dump(qz + "/PAYMENT"), (std::vector<std::string>{"1|CASH", "2|card", "3|check"}));
}

TEST_F(ViewSend, ChangedKeyIsWrittenInPlaceOfTheOldOne) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useView(paymentV(), {.buffering = Buffering::kOptimisticTable}).value();
  ASSERT_TRUE(pay->goBottom().ok());
  ASSERT_TRUE(pay->set("line_no", N(9)).ok());
  // The record is found by the key it was read with, 3, and not by the new key 9, which is nowhere
  // in the table yet.
  ASSERT_TRUE(pay->send(Scope::kAllRows, false).ok());
  EXPECT_EQ(dump(qz + "/PAYMENT"), (std::vector<std::string>{"1|cash", "2|card", "9|check"}));
  // The view still stands on the row, now stored with its new key.
  EXPECT_EQ(txt(pay, "line_no"), "9");
  EXPECT_FALSE(pay->hasChanges());
}

// A row moved to the end (how a grid places a row inserted between two)
// keeps its record: unchanged it writes nothing, changed it writes its
// changed fields in place, deleted it deletes its record, reverted it stands
// where it was stored.
TEST_F(ViewSend, ARowMovedToTheEndKeepsItsRecord) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useView(paymentV(), {.buffering = Buffering::kOptimisticTable}).value();
  // Walks the whole view and leaves the cursor at eof, so a step that needs a current row must
  // position it again. Sends of all rows do not depend on that position.
  auto names = [&] {
    std::vector<std::string> out;
    for (Status st = pay->goTop(); st.ok() && !pay->eof(); st = pay->skip()) out.push_back(txt(pay, "payname"));
    return out;
  };
  // Counted beside the dump, so that a move stored as a new record would show as 4 instead of 3.
  auto records = [&] { return Table::open(qz + "/PAYMENT", Table::Mode::kShared).value()->recordCount(); };
  const std::vector<std::string> stored = {"1|cash", "2|card", "3|check"};

  ASSERT_TRUE(pay->goTop().ok());
  ASSERT_TRUE(pay->moveToEnd().ok());
  EXPECT_EQ(txt(pay, "payname"), "cash") << "the cursor stands on the moved row";
  EXPECT_EQ(names(), (std::vector<std::string>{"card", "check", "cash"}));
  EXPECT_EQ(pay->count().value(), 3);
  EXPECT_FALSE(pay->hasChanges()) << "a move alone changes nothing stored";
  ASSERT_TRUE(pay->send(Scope::kAllRows, false).ok());
  EXPECT_EQ(dump(qz + "/PAYMENT"), stored);
  EXPECT_EQ(records(), 3u);
  EXPECT_EQ(names(), (std::vector<std::string>{"cash", "card", "check"})) << "back in its stored place";

  // Moved, moved on again from the end and changed: one update of its own
  // record.
  ASSERT_TRUE(pay->goTop().ok());
  ASSERT_TRUE(pay->moveToEnd().ok());
  // The bottom row is now the one just moved, so the second move acts on a row that is already
  // last.
  ASSERT_TRUE(pay->goBottom().ok());
  ASSERT_TRUE(pay->moveToEnd().ok());
  ASSERT_TRUE(pay->set("payname", T("CASH")).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"card", "check", "CASH"}));
  EXPECT_EQ(pay->count().value(), 3);
  ASSERT_TRUE(pay->send(Scope::kAllRows, false).ok());
  EXPECT_EQ(dump(qz + "/PAYMENT"), (std::vector<std::string>{"1|CASH", "2|card", "3|check"}));
  EXPECT_EQ(records(), 3u);

  // Moved and deleted: its record is deleted.
  ASSERT_TRUE(pay->requery().ok());
  // The top row is CASH, record 1, so the deletion must leave 2 and 3 although the row was last in
  // the view when deleted.
  ASSERT_TRUE(pay->goTop().ok());
  ASSERT_TRUE(pay->moveToEnd().ok());
  ASSERT_TRUE(pay->deleteRow().ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"card", "check"}));
  ASSERT_TRUE(pay->send(Scope::kAllRows, false).ok());
  EXPECT_EQ(dump(qz + "/PAYMENT"), (std::vector<std::string>{"2|card", "3|check"}));

  // Moved, changed and reverted: as stored, where it stood.
  ASSERT_TRUE(pay->goTop().ok());
  ASSERT_TRUE(pay->moveToEnd().ok());
  ASSERT_TRUE(pay->set("payname", T("gone")).ok());
  // One revert of the current row undoes both the new value and the move: card, changed to "gone"
  // at the end, is first again.
  ASSERT_TRUE(pay->revert(Scope::kCurrentRow).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"card", "check"}));
  EXPECT_FALSE(pay->hasChanges());
}

TEST_F(ViewSend, ConflictsFailUnforcedSendsAndForcedSendsWriteOnlyTheirFields) {
  struct Case {
    const char* name;
    const char* otherField;  // what the other user changes
    bool force;
    Code expect;
    std::vector<std::string> after;
  };
  // Forcing skips the comparison of field values but not the search by key. In the third case the
  // view looks for key 1, the record now has 7, and the send conflicts without writing "mine".
  const Case cases[] = {
      {"same field, unforced", "payname", false, Code::kConflict, {"1|theirs"}},
      {"same field, forced", "payname", true, Code::kOk, {"1|mine"}},
      {"key changed, forced", "line_no", true, Code::kConflict, {"7|cash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is built anew for each case, so every one starts from the single row 1|cash
    // whatever the case before stored.
    ASSERT_TRUE(Table::erase(qz + "/PAYMENT").ok());
    makeTable(qz + "/PAYMENT", {{"line_no", 'N', 6, 1}, {"payname", 'C', 10}}, {});
    addRows(qz + "/PAYMENT", {{{"line_no", N(1)}, {"payname", T("cash")}}});
    Workspace& ws = newWorkspace();
    // The alias takes the case's index in the array: p0, p1, p2.
    auto pay = ws.useView(paymentV(), {.alias = std::string("p") + std::to_string(&c - cases),
                                       .buffering = Buffering::kOptimisticTable}).value();
    // The view must change its row before the other user does, so that it still holds the values
    // from before the rival edit.
    ASSERT_TRUE(pay->set("payname", T("mine")).ok());
    Workspace& other = newWorkspace();
    auto op = other.useTable("qz!payment").value();
    if (std::string(c.otherField) == "payname") {
      ASSERT_TRUE(op->set("payname", T("theirs")).ok());
    } else {
      ASSERT_TRUE(op->set("line_no", N(7)).ok());
    }
    Status st = pay->send(Scope::kAllRows, c.force);
    EXPECT_EQ(st.code(), c.expect) << st.message();
    EXPECT_EQ(dump(qz + "/PAYMENT"), c.after);
    if (!st.ok()) EXPECT_TRUE(pay->hasChanges()) << "a failed send keeps the user's change";
    // The next pass erases the table, so this pass's workspaces go first, and nothing of them is
    // used after this line.
    workspaces.clear();
  }
}

TEST_F(ViewSend, ForcedSendKeepsAnotherUsersEditOfOtherFieldsIncludingMemos) {
  Workspace& ws = newWorkspace();
  auto h = ws.useView(qzcrmV()).value();
  ASSERT_TRUE(h->set("ctmno", T("C9")).ok());
  Workspace& other = newWorkspace();
  auto oh = other.useView(qzcrmV(), {.alias = "o"}).value();
  ASSERT_TRUE(oh->set("askmemo", T("their memo")).ok());
  ASSERT_TRUE(oh->send(Scope::kCurrentRow, false).ok());
  // Only ctmno changed here, so only ctmno is written. Writing the whole row would put the old
  // "ask" back over the other user's memo.
  ASSERT_TRUE(h->send(Scope::kCurrentRow, true).ok());
  auto t = Table::open(qz + "/QZCRM", Table::Mode::kShared).value();
  // Read straight from the table, the value comes padded to the field's width: C9 and eight
  // spaces.
  EXPECT_EQ(t->get(1, "ctmno").value(), T("C9        "));
  EXPECT_EQ(t->get(1, "askmemo").value(), T("their memo"));

  // A memo changed by the other user fails an unforced send of our memo.
  ASSERT_TRUE(h->requery().ok());
  ASSERT_TRUE(h->set("askmemo", T("mine")).ok());
  // This view last read the row before C9 was stored, so it reads again and its unforced send
  // starts from the current values.
  ASSERT_TRUE(oh->requery().ok());
  ASSERT_TRUE(oh->set("askmemo", T("theirs again")).ok());
  ASSERT_TRUE(oh->send(Scope::kCurrentRow, false).ok());
  EXPECT_EQ(h->send(Scope::kCurrentRow, false).code(), Code::kConflict);
}

TEST_F(ViewSend, RowBufferedCursorRefusesToMoveWithAPendingChange) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useView(paymentV(), {.buffering = Buffering::kOptimisticRow}).value();
  ASSERT_TRUE(pay->set("payname", T("x")).ok());
  EXPECT_EQ(pay->skip().code(), Code::kInvalid);
  EXPECT_EQ(pay->goBottom().code(), Code::kInvalid);
  EXPECT_EQ(pay->requery().code(), Code::kInvalid);
  EXPECT_EQ(pay->setBuffering(Buffering::kOptimisticTable).code(), Code::kInvalid);
  // The refused calls left both the cursor's place and the pending value alone.
  EXPECT_EQ(txt(pay, "payname"), "x");
  ASSERT_TRUE(pay->revert(Scope::kCurrentRow).ok());
  EXPECT_EQ(txt(pay, "payname"), "cash");
  ASSERT_TRUE(pay->skip().ok());
  ASSERT_TRUE(pay->setBuffering(Buffering::kOptimisticTable).ok());
  ASSERT_TRUE(pay->set("payname", T("y")).ok());
  EXPECT_TRUE(pay->skip().ok()) << "a table-buffered cursor moves freely";
  // "y" was set on the second row but never sent, so the table still shows card.
  EXPECT_TRUE(dump(qz + "/PAYMENT") == (std::vector<std::string>{"1|cash", "2|card", "3|check"}));
}

TEST_F(ViewSend, PessimisticBufferingLocksOnFirstChangeUntilSendOrRevert) {
  Workspace& a = newWorkspace();
  Workspace& b = newWorkspace();
  auto ca = a.useTable("qz!qzctm", {.buffering = Buffering::kPessimisticTable}).value();
  auto cb = b.useTable("qz!qzctm", {.buffering = Buffering::kPessimisticTable}).value();
  // Both cursors stand on the table's only customer, so the second set meets the lock taken by
  // this first one, before anything is sent.
  ASSERT_TRUE(ca->set("ctmname", T("Lin")).ok());
  EXPECT_EQ(cb->set("ctmname", T("Wu")).code(), Code::kLocked);
  ASSERT_TRUE(ca->revert(Scope::kAllRows).ok());
  ASSERT_TRUE(cb->set("ctmname", T("Wu")).ok());
  EXPECT_EQ(ca->set("ctmname", T("Lin")).code(), Code::kLocked);
  ASSERT_TRUE(cb->send(Scope::kAllRows, false).ok());
  // ca still holds the row as read before Wu was stored, so it reads it again before changing it.
  ASSERT_TRUE(ca->refresh().ok());
  ASSERT_TRUE(ca->set("ctmname", T("Lin")).ok()) << "the lock ended with the send";
  // Lin is only buffered at this point; the stored name is the one cb sent.
  EXPECT_EQ(dump(qz + "/QZCTM"), (std::vector<std::string>{"C1|Wu|A||0"}));
}

TEST_F(ViewSend, UnbufferedCursorWritesAtOnceAndInsideATransactionAtCommit) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useTable("qz!payment").value();
  ASSERT_TRUE(pay->set("payname", T("now")).ok());
  EXPECT_EQ(dump(qz + "/PAYMENT")[0], "1|now");
  ASSERT_TRUE(ws.begin().ok());
  ASSERT_TRUE(pay->append().ok());
  ASSERT_TRUE(pay->set("payname", T("later")).ok());
  // The appended row waits for the commit, so a dump inside the transaction still finds the three
  // old rows.
  EXPECT_EQ(dump(qz + "/PAYMENT").size(), 3u);
  ASSERT_TRUE(ws.commit().ok());
  // line_no was never set on the new row and is stored as 0.
  EXPECT_EQ(dump(qz + "/PAYMENT").back(), "0|later");
}

TEST_F(ViewSend, WhereTypeAndMemoCompareDecideWhatAnUnforcedSendCompares) {
  struct Case {
    const char* name;
    int whereType;
    bool compareMemo;
    const char* theirField;  // what the other user changed; we change ctmno
    Code expect;
  };
  const Case cases[] = {
      {"key and modified: another field changed", 3, true, "salcno", Code::kOk},
      {"key and modified: our field changed", 3, true, "ctmno", Code::kConflict},
      {"key and updatable: another field changed", 2, true, "salcno", Code::kConflict},
      {"key only: our field changed", 1, true, "ctmno", Code::kOk},
      {"key and updatable, memos not compared", 2, false, "askmemo", Code::kOk},
      {"key and updatable, memos compared", 2, true, "askmemo", Code::kConflict},
  };
  // The cases share one record that is not reset, so n makes each value new as well as each alias.
  // With a plain "MINE", the second case would read the value stored by the first, change nothing
  // and send nothing, and its conflict would not occur.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewSpec spec = qzcrmV();
    spec.properties.whereType = c.whereType;
    spec.properties.compareMemo = c.compareMemo;
    Workspace& ws = newWorkspace();
    auto h = ws.useView(spec, {.alias = "h" + std::to_string(++n)}).value();
    ASSERT_TRUE(h->set("ctmno", T("MINE" + std::to_string(n))).ok());
    Workspace& other = newWorkspace();
    auto o = other.useTable("qz!qzcrm", {.alias = "o" + std::to_string(n)}).value();
    // This table is unbuffered, so the rival value is stored at once, between our change and our
    // send.
    ASSERT_TRUE(o->set(c.theirField, T("THEIRS" + std::to_string(n))).ok());
    // In the third case we change ctmno and they change salcno, yet type 2 conflicts because it
    // compares every updatable field. In the fourth, type 1 compares the key alone, so MINE4
    // replaces THEIRS4.
    EXPECT_EQ(h->send(Scope::kCurrentRow, false).code(), c.expect);
    // Cases that end in a conflict still hold their change, which is dropped here so that no case
    // leaves one pending.
    ASSERT_TRUE(h->revert(Scope::kAllRows).ok());
  }
}
