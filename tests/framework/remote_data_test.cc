// The remote-data mode against a real server: a private PostgreSQL cluster
// through unixODBC under the driver name "SQL SERVER".  A form's master and
// detail views, the navigator and the lookup over the server, a save, a
// conflict with another user, a lost connection that rolls back, and delete
// with and without marking.
#include <gtest/gtest.h>

#include "framework/fpointer_logic.h"
#include "framework/framework_util.h"
#include "framework/lookup_logic.h"
#include "framework/remote_data.h"
#include "pg/pg_cluster.h"
#include "shell/msgbox.h"
#include "shell/remote_procedures.h"

using namespace kv::framework;
using kv::shell::SqlValue;

namespace {

// The details are dropped first because orditem refers to ord. T003 has two details, T002 one and
// T001 none, and only T002 belongs to group G2; the tests below count on this.
const char* const kTables =
    "DROP TABLE IF EXISTS orditem; DROP TABLE IF EXISTS ord;"
    "CREATE TABLE ord (tradeno varchar(10) PRIMARY KEY, ctmno varchar(10), amount numeric(10,2), dtgno varchar(4),"
    " delmark numeric(1), deldate date);"
    "CREATE TABLE orditem (tradeno varchar(10) REFERENCES ord, itemno varchar(3), goodsno varchar(10),"
    " qty numeric(8,2), PRIMARY KEY (tradeno, itemno));"
    "INSERT INTO ord VALUES ('T001', 'C1', 10, 'G1', 0, NULL), ('T002', 'C2', 20, 'G2', 0, NULL),"
    " ('T003', 'C3', 30, 'G1', 0, NULL);"
    "INSERT INTO orditem VALUES ('T003', '001', 'P1', 1), ('T003', '002', 'P2', 2), ('T002', '001', 'P9', 9);";

// Each test gets fresh tables and a form whose master is ord and whose only details are orditem.
// The tests change data through the form and check it through psql, which has its own session and
// so sees only what was committed.
class RemoteData : public kv::pgtest::PgSuite {
 protected:
  void SetUp() override {
    PgSuite::SetUp();
    // A fatal failure in the base class returns only from its own SetUp, so it has to be asked
    // about here before the cluster is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(cluster->psql(kTables), "");
    ctx.setmark(21, "2");  // MAX / MIN key queries, which this server accepts
    form.config().psqlmaindbf = "ord";
    form.config().psqlmainfield = "tradeno";
    // The last list matches the table's primary key: tradeno alone for ord, tradeno with itemno
    // for orditem.
    form.master() = RemoteView({"ord", "tradeno", {"tradeno", "ctmno", "amount", "dtgno", "delmark", "deldate"}, {"tradeno"}});
    form.items()[0] = RemoteView({"orditem", "tradeno", {"tradeno", "itemno", "goodsno", "qty"}, {"tradeno", "itemno"}});
  }

  kv::pgtest::PgCluster* cluster = &PgSuite::cluster();
  RemoteView& items() { return *form.items()[0]; }

  FormState state;
  // Declared after state because members are built in order and the form works on that same state.
  RemoteForm form{ctx, state};
};

// Only the text of the queries is checked here. The third argument chooses between TOP 1 with an
// ordering and MAX or MIN, and the last one is the number of data groups.
TEST_F(RemoteData, KeyQueriesInBothForms) {
  RemoteFormConfig c;
  c.psqlmaindbf = "ord";
  c.psqlmainfield = "tradeno";
  EXPECT_EQ(keyQuery(c, RemoteMove::kNext, false, 0), "SELECT TOP 1 tradeno FROM ord WHERE tradeno > ? ORDER BY tradeno ASC");
  EXPECT_EQ(keyQuery(c, RemoteMove::kEnd, false, 0), "SELECT TOP 1 tradeno FROM ord ORDER BY tradeno DESC");
  c.psqlwhere = "delmark = 0";
  c.pcsview = true;
  // Each group becomes one placeholder. The form's condition is put in brackets so that an OR
  // inside it could not loosen the key comparison.
  EXPECT_EQ(keyQuery(c, RemoteMove::kBack, true, 2),
            "SELECT MAX(tradeno) FROM ord WHERE tradeno < ? AND (delmark = 0) AND dtgno IN (?, ?)");
  // A user limited to groups but having none must see no rows, so the empty list becomes a
  // condition that is false for every row.
  EXPECT_EQ(keyQuery(c, RemoteMove::kTop, true, 0), "SELECT MIN(tradeno) FROM ord WHERE (delmark = 0) AND 1 = 0");
}

TEST_F(RemoteData, ViewsAndNavigatorAskTheServer) {
  ASSERT_TRUE(form.psqlquery().ok());
  EXPECT_EQ(form.pdispkey(), "T003");  // the largest key
  ASSERT_EQ(items().rows().size(), 2u);
  EXPECT_EQ(items().value(1, "goodsno"), "P2");
  // The steps build on each other, starting from T003. A move past either end keeps the key and
  // gives a message.
  struct Step { RemoteMove move; const char* key; const char* message; };
  const Step steps[] = {
      {RemoteMove::kNext, "T003", "S已最後一筆"}, {RemoteMove::kBack, "T002", nullptr},
      {RemoteMove::kTop, "T001", nullptr},        {RemoteMove::kBack, "T001", "S已最上一筆"},
      {RemoteMove::kNext, "T002", nullptr},       {RemoteMove::kEnd, "T003", nullptr},
  };
  for (const Step& s : steps) {
    messages.clear();
    ASSERT_TRUE(form.move(s.move).ok());
    EXPECT_EQ(form.pdispkey(), s.key);
    EXPECT_EQ(messages.lines(), s.message ? std::vector<std::string>{s.message} : std::vector<std::string>{}) << s.key;
  }
  // Going back from T003, which has two details, to T002 must leave only the one detail of T002.
  ASSERT_TRUE(form.move(RemoteMove::kBack).ok());
  EXPECT_EQ(items().rows().size(), 1u);  // the details follow the master
  // Limited to the user's data groups, and by the form's condition.
  form.config().pcsview = true;
  ctx._xDtglist = "G1";
  ASSERT_TRUE(form.move(RemoteMove::kBack).ok());
  EXPECT_EQ(form.pdispkey(), "T001");
  // With both limits in force only T003 is left: T001 has an amount of 10, and T002 is in G2.
  form.config().psqlwhere = "amount > 15";
  ASSERT_TRUE(form.psqlquery().ok());
  EXPECT_EQ(form.pdispkey(), "T003");
  // A condition that carries a second statement makes the query fail. The count below shows that
  // the table is still there with its three rows.
  form.config().psqlwhere = "1 = 1; DROP TABLE ord";
  EXPECT_FALSE(form.psqlquery().ok());
  EXPECT_EQ(cluster->psql("SELECT count(*) FROM ord;"), "3\n");
  // The lookup field over the server.
  form.config().psqlwhere.clear();
  LookupProps p = LookupProps::forClass(FieldClass::kFgetkey);
  p.pshowselect = "ord";
  p.pshowkey = "tradeno";
  struct Case { const char* table; const char* value; LeaveVerdict want; const char* message; };
  // A value with quotes in it is compared as plain data and so is simply not found. A table that
  // does not exist is a failed lookup, which has its own verdict. T002 is accepted although the
  // form is still limited to G1, so keyExists does not apply the group limit.
  const Case cases[] = {
      {"ord", "T002", LeaveVerdict::kAccept, ""},
      {"ord", "T002' OR '1'='1", LeaveVerdict::kNotInTable, "W此資料不在檔內"},
      {"nosuch", "T002", LeaveVerdict::kLookupFailed, "W無法連接資料通道,請重新執行"},
  };
  for (const Case& c : cases) {
    p.pshowselect = c.table;
    const LeaveResult r = leaveCheck(state, p, std::string(c.value), [&] { return form.keyExists(p.pshowselect, p.pshowkey, c.value); });
    EXPECT_EQ(r.verdict, c.want) << c.value;
    EXPECT_EQ(r.message, c.message) << c.value;
  }
}

// One save carries a changed master, a changed detail, a removed detail and a new one. The new row
// is given no tradeno here, yet it is found under T003, so the save fills in the master's key.
TEST_F(RemoteData, SaveStoresMasterAndDetailsInOneTransaction) {
  ASSERT_TRUE(form.psqlquery().ok());
  state.pcondflag = kEditing;
  ASSERT_TRUE(form.master().set(0, "amount", std::string("33.5")).ok());
  ASSERT_TRUE(items().set(0, "qty", std::string("5")).ok());
  items().remove(1);
  // The new row is reached by the index that append() returns, as another row was removed just
  // before.
  const size_t added = items().append();
  ASSERT_TRUE(items().set(added, "itemno", std::string("003")).ok());
  ASSERT_TRUE(items().set(added, "goodsno", std::string("P3")).ok());
  const RemoteSaveResult r = form.save();
  EXPECT_EQ(r.outcome, kOutcomeCommit) << r.error;
  // psql prints NULL as nothing, so the quantity that was not entered leaves the last field empty.
  EXPECT_EQ(cluster->psql("SELECT amount FROM ord WHERE tradeno = 'T003';"
                          "SELECT itemno, goodsno, qty FROM orditem WHERE tradeno = 'T003' ORDER BY itemno;"),
            "33.50\n001|P1|5.00\n003|P3|\n");
  EXPECT_FALSE(items().changed());  // reloaded from the server
  EXPECT_EQ(items().rows().size(), 2u);
  EXPECT_TRUE(messages.lines().empty());
}

// The two edits touch different columns, ctmno here and amount there, and still count as a
// conflict. The added detail is there to show that the rollback covers more than the row in
// dispute.
TEST_F(RemoteData, ConflictRollsBackEverythingAndPosition64KeepsTheEntries) {
  for (const char* keep : {"0", "1"}) {
    // The first pass leaves the other user's amount of 21 behind, so the tables are built again
    // for the second.
    ASSERT_EQ(cluster->psql(kTables), "");
    ctx.setmark(64, keep);
    // The form reads an amount of 20 here. The change made outside must come after this, or there
    // would be nothing for the save to notice.
    ASSERT_TRUE(form.load("T002").ok());
    state.pcondflag = kEditing;
    const size_t added = items().append();
    ASSERT_TRUE(items().set(added, "itemno", std::string("002")).ok());
    ASSERT_TRUE(form.master().set(0, "ctmno", std::string("MINE")).ok());
    // Another user changes the same row after it was read.
    ASSERT_EQ(cluster->psql("UPDATE ord SET amount = 21 WHERE tradeno = 'T002';"), "");
    messages.clear();
    const RemoteSaveResult r = form.save();
    EXPECT_EQ(r.outcome, kOutcomeRevert);
    EXPECT_TRUE(r.conflict);
    // Only the last message is compared, so others may come before it.
    EXPECT_EQ(messages.lines().back(), "S存檔不成功!請檢查及重新輸入!(01111111111)");
    // Nothing of the save is on the server; the other user's change is.
    EXPECT_EQ(cluster->psql("SELECT ctmno, amount FROM ord WHERE tradeno = 'T002';"
                            "SELECT count(*) FROM orditem WHERE tradeno = 'T002';"),
              "C2|21.00\n1\n");
    if (std::string(keep) == "1") {
      EXPECT_EQ(state.pcondflag, kEditing);  // still editing, the entries kept
      EXPECT_EQ(form.master().value(0, "ctmno"), "MINE");
      EXPECT_EQ(items().rows().size(), 2u);
    } else {
      EXPECT_EQ(state.pcondflag, kBrowsing);  // browsing at the largest key
      EXPECT_EQ(form.pdispkey(), "T003");
      EXPECT_FALSE(form.master().changed());
    }
  }
}

TEST_F(RemoteData, LostConnectionRollsBack) {
  ASSERT_TRUE(form.load("T001").ok());
  ASSERT_TRUE(form.master().set(0, "amount", std::string("99")).ok());
  const size_t added = items().append();
  ASSERT_TRUE(items().set(added, "itemno", std::string("001")).ok());
  // The server ends this workstation's session.
  ASSERT_NE(cluster->psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'kvtest' "
                          "AND pid <> pg_backend_pid() AND backend_type = 'client backend';"),
            "");
  ctx.setmark(81, "2");
  const RemoteSaveResult r = form.save();
  EXPECT_EQ(r.outcome, kOutcomeRevert);
  // A lost connection also ends in a revert, but it must not be reported as another user's change.
  EXPECT_FALSE(r.conflict);
  EXPECT_EQ(cluster->psql("SELECT amount FROM ord WHERE tradeno = 'T001'; SELECT count(*) FROM orditem "
                          "WHERE tradeno = 'T001';"),
            "10.00\n0\n");
  ASSERT_FALSE(messages.lines().empty());
  // rfind with position 0 tests whether the line begins with this text; what follows the bracket
  // is left open.
  EXPECT_EQ(messages.lines().back().rfind("S存檔不成功!請檢查及重新輸入!(", 0), 0u) << messages.lines().back();
}

// With position 76 set to 1 the master row is marked and dated, and its two details stay. With 0
// both are removed, and the details cannot outlast their master because orditem refers to ord.
TEST_F(RemoteData, DeleteMarksWithPosition76OrRemovesWithDetails) {
  ctx.setmark(76, "1");
  ASSERT_TRUE(form.load("T003").ok());
  EXPECT_EQ(form.remove().outcome, kOutcomeCommit);
  EXPECT_EQ(cluster->psql("SELECT delmark, deldate FROM ord WHERE tradeno = 'T003';"
                          "SELECT count(*) FROM orditem WHERE tradeno = 'T003';"),
            "1|2026-12-27\n2\n");
  ctx.setmark(76, "0");
  ASSERT_TRUE(form.load("T002").ok());
  EXPECT_EQ(form.remove().outcome, kOutcomeCommit);
  // T003 was only marked above, so it is still a row, and no condition of the form hides it.
  EXPECT_EQ(form.pdispkey(), "T003");  // the next key
  EXPECT_EQ(cluster->psql("SELECT count(*) FROM ord WHERE tradeno = 'T002'; SELECT count(*) FROM orditem "
                          "WHERE tradeno = 'T002';"),
            "0\n0\n");
}

// T003 has no deldate, and MIN and MAX pass over NULL, so the two dates set here are the extremes.
// A numeric column comes back as text with its decimals, hence "9.00".
TEST_F(RemoteData, RangeExtremesFromTheServer) {
  ASSERT_EQ(cluster->psql("UPDATE ord SET deldate = '2026-01-05' WHERE tradeno = 'T002';"
                          "UPDATE ord SET deldate = '2026-03-01' WHERE tradeno = 'T001';"),
            "");
  struct Case { const char* table; const char* field; bool largest; std::optional<kv::Value> want; };
  const Case cases[] = {
      {"ord", "tradeno", false, kv::Value::text("T001")},
      {"ord", "tradeno", true, kv::Value::text("T003")},
      {"ord", "deldate", false, kv::Value::date(*kv::Date::fromYmd(2026, 1, 5))},
      {"ord", "deldate", true, kv::Value::date(*kv::Date::fromYmd(2026, 3, 1))},
      {"orditem", "qty", true, kv::Value::text("9.00")},
  };
  for (const Case& c : cases) {
    auto v = remoteExtreme(ctx, c.table, c.field, c.largest);
    ASSERT_TRUE(v.ok()) << c.field;
    EXPECT_EQ(*v, c.want) << c.field;
  }
  ASSERT_EQ(cluster->psql("DELETE FROM orditem;"), "");
  // An empty table is a success without a value, unlike the two failures below: an expression in
  // place of a field name, and an unknown table.
  auto none = remoteExtreme(ctx, "orditem", "qty", true);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());  // no rows: nothing
  EXPECT_FALSE(remoteExtreme(ctx, "ord", "max(tradeno)", true).ok());
  EXPECT_FALSE(remoteExtreme(ctx, "nosuch", "x", true).ok());
}

// The command bar and the navigator with `psqlview` set run over the
// server and then follow their usual sequence (the question after a save).
TEST_F(RemoteData, BarAndNavigatorInRemoteMode) {
  kvfw::RecordingHost host;
  CommandBarLogic bar(ctx, state, host);
  // The bar and the navigator are given the same form, so a move by one changes the record that
  // the other saves or deletes.
  bar.config().psqlview = &form;
  // Deleting then asks no question, and the test prepares no answer for one.
  bar.config().pdelask = false;
  NavigatorLogic nav;
  nav.config().psqlview = &form;
  ASSERT_TRUE(form.psqlquery().ok());
  EXPECT_TRUE(nav.back().moved);
  EXPECT_EQ(form.pdispkey(), "T002");
  state.pcondflag = kEditing;
  ASSERT_TRUE(form.master().set(0, "ctmno", std::string("NEW")).ok());
  // The answer has to be waiting before doSave asks whether to go on. No ends the editing and
  // leaves the form browsing.
  messages.answer(kv::shell::kNo);
  EXPECT_EQ(bar.doSave(), kOutcomeCommit);
  EXPECT_EQ(messages.lines().back(), "Y存檔完畢!是否繼續");
  EXPECT_EQ(state.pcondflag, kBrowsing);
  EXPECT_EQ(cluster->psql("SELECT ctmno FROM ord WHERE tradeno = 'T002';"), "NEW\n");
  // The form still stands on T002, so that row goes and two of the three remain.
  EXPECT_EQ(bar.doDelete(), kOutcomeCommit);
  EXPECT_EQ(cluster->psql("SELECT count(*) FROM ord;"), "2\n");
  EXPECT_TRUE(nav.top().moved);
  EXPECT_EQ(form.pdispkey(), "T001");
}

}  // namespace
