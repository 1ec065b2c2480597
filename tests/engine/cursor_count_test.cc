// Row counts of views and table cursors: the counts read from the header
// count and the deleted rows known since the index's mark stamp last moved
// must stay what a walk of the rows gives, whatever another workstation
// deletes, recalls, appends or packs, and whatever the cursor holds unsent.
#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;

namespace {

class CursorCount : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addSampleTickets(qz);
    addRows(qz + "/QZCRM",
            {{{"tradeno", T("B0002")}, {"tradedate", D("20260105")}, {"closemk", N(2)}, {"tradetime", T("11:00:00")}}});
    // One ticket deleted before anybody counts.
    other([](Table& t) { ASSERT_TRUE(t.setDeleted(2, true).ok()); });
  }
  // A change made by another workstation: its own open of the table.
  template <typename Fn>
  void other(Fn&& fn, const std::string& table = "/QZCRM") {
    auto t = Table::open(qz + table, Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    fn(*t.value());
  }
};

// The rows a cursor shows, by stepping through them.
int64_t walked(Cursor* c) {
  int64_t n = 0;
  EXPECT_TRUE(c->goTop().ok());
  while (!c->eof()) {
    ++n;
    EXPECT_TRUE(c->skip().ok());
  }
  return n;
}

}  // namespace

TEST_F(CursorCount, CountsAgreeWithTheWalkAfterEveryChangeOfAnotherWorkstation) {
  Workspace& ws = newWorkspace();
  Cursor* view = ws.useView(qzcrmV()).value();
  OpenOptions empty;
  empty.noData = true;
  Cursor* fromKey = ws.useView(qzcrmSv(), empty).value();
  fromKey->setParameter("pkeyvalue", T("A0003"));
  Cursor* filtered = ws.useView(qzcrmTv(), empty).value();
  filtered->setParameter("pkeyvalue", D("20260105"));
  OpenOptions byRecord;
  byRecord.alias = "byrecord";
  Cursor* records = ws.useTable("qz!qzcrm", byRecord).value();
  OpenOptions byTag;
  byTag.alias = "bytag";
  byTag.order = "qzcrmn";
  Cursor* tagged = ws.useTable("qz!qzcrm", byTag).value();
  ASSERT_TRUE(view && fromKey && filtered && records && tagged);

  struct Step {
    const char* what;
    std::function<void()> change;
    // Expected counts: the whole view, the view from A0003, the open
    // tickets of 5 January, each table cursor.
    int64_t all, fromA3, open5, table;
  };
  const std::vector<Step> steps = {
      {"at the start (A0001 deleted)", [] {}, 4, 3, 3, 4},
      {"B0001 deleted", [&] { other([](Table& t) { ASSERT_TRUE(t.setDeleted(4, true).ok()); }); }, 3, 2, 3, 3},
      {"A0001 recalled", [&] { other([](Table& t) { ASSERT_TRUE(t.setDeleted(2, false).ok()); }); }, 4, 2, 3, 4},
      {"two tickets appended, one of them then deleted",
       [&] {
         addRows(qz + "/QZCRM", {{{"tradeno", T("C0001")}, {"tradedate", D("20260105")}, {"closemk", N(2)}},
                                 {{"tradeno", T("C0002")}, {"tradedate", D("20260105")}, {"closemk", N(2)}}});
         other([](Table& t) { ASSERT_TRUE(t.setDeleted(7, true).ok()); });
       },
       5, 3, 4, 5},
      {"a ticket deleted by rewriting its record",
       [&] {
         other([](Table& t) {
           auto rec = t.readRecord(1);
           ASSERT_TRUE(rec.ok());
           std::string r = rec.value();
           r[0] = '*';
           ASSERT_TRUE(t.writeRecord(1, r).ok());
         });
       },
       4, 2, 3, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    for (Cursor* c : {view, fromKey, filtered}) ASSERT_TRUE(c->requery().ok());
    for (Cursor* c : {records, tagged}) ASSERT_TRUE(c->refresh().ok());
    const std::vector<std::pair<Cursor*, int64_t>> expected = {
        {view, s.all}, {fromKey, s.fromA3}, {filtered, s.open5}, {records, s.table}, {tagged, s.table}};
    for (const auto& [c, n] : expected) {
      SCOPED_TRACE(c->alias());
      auto counted = c->count();
      ASSERT_TRUE(counted.ok()) << counted.status().message();
      EXPECT_EQ(counted.value(), n);
      EXPECT_EQ(walked(c), n);
      // Asked again with nothing changed: the rows it knows.
      EXPECT_EQ(c->count().value(), n);
    }
  }
}

TEST_F(CursorCount, CountHoldsTheCursorsOwnUnsentRowsAndWhatItSent) {
  Workspace& ws = newWorkspace();
  Cursor* view = ws.useView(qzcrmV()).value();
  ASSERT_TRUE(view->setBuffering(Buffering::kOptimisticTable).ok());
  ASSERT_EQ(view->count().value(), 4);
  // A row deleted and one appended in the buffer.
  ASSERT_TRUE(view->goTop().ok());
  ASSERT_TRUE(view->deleteRow().ok());
  ASSERT_TRUE(view->append().ok());
  ASSERT_TRUE(view->set("tradeno", T("D0001")).ok());
  ASSERT_TRUE(view->append().ok());
  ASSERT_TRUE(view->set("tradeno", T("D0002")).ok());
  EXPECT_EQ(view->count().value(), 5);
  EXPECT_EQ(walked(view), 5);
  // Sent: the deletion is the table's, the new rows the view's own (past
  // the rows of its fill).
  ASSERT_TRUE(view->send(Scope::kAllRows, false).ok());
  EXPECT_EQ(view->count().value(), 5);
  EXPECT_EQ(walked(view), 5);
  // One of its own new rows deleted by another workstation: the count
  // shows what the walk shows, before the requery and after it.
  other([](Table& t) { ASSERT_TRUE(t.setDeleted(6, true).ok()); });
  EXPECT_EQ(view->count().value(), walked(view));
  ASSERT_TRUE(view->requery().ok());
  EXPECT_EQ(view->count().value(), 4);
  EXPECT_EQ(walked(view), 4);
}

TEST_F(CursorCount, CountsOfAPackedTableAndOfATableWithoutIndex) {
  {
    Workspace& ws = newWorkspace();
    Cursor* view = ws.useView(qzcrmV()).value();
    ASSERT_EQ(view->count().value(), 4);
    ws.closeAll();
  }
  // Packed by the maintenance run, then two rows deleted: the stamp moved
  // with the pack's rebuild, so the deleted rows of the old numbering are
  // not taken for the new one.
  {
    auto t = Table::open(qz + "/QZCRM", Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE(t.value()->pack().ok());
    ASSERT_EQ(t.value()->recordCount(), 4u);
  }
  other([](Table& t) {
    ASSERT_TRUE(t.setDeleted(1, true).ok());
    ASSERT_TRUE(t.setDeleted(3, true).ok());
  });
  {
    Workspace& ws = newWorkspace();
    Cursor* view = ws.useView(qzcrmV()).value();
    EXPECT_EQ(view->count().value(), 2);
    EXPECT_EQ(walked(view), 2);
  }
  // A table without an index reads its delete marks at every count.
  addRows(qz + "/PAYMENT", {{{"payname", T("cash")}}, {{"payname", T("card")}}, {{"payname", T("bill")}}});
  Workspace& ws = newWorkspace();
  OpenOptions o;
  o.alias = "pay";
  Cursor* pay = ws.useTable("qz!payment", o).value();
  ASSERT_TRUE(pay);
  EXPECT_EQ(pay->count().value(), 3);
  other([](Table& t) { ASSERT_TRUE(t.setDeleted(2, true).ok()); }, "/PAYMENT");
  ASSERT_TRUE(pay->refresh().ok());
  EXPECT_EQ(pay->count().value(), 2);
  EXPECT_EQ(walked(pay), 2);
}
