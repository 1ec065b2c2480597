// Views filled and re-queried with each kind of parameter, their order and
// type overrides, and cursor positions at the ends.
#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;

namespace {

class ViewFill : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addSampleTickets(qz);
    addRows(qz + "/QZCITEM", {
        {{"tradeno", T("A0002")}, {"line_no", N(2)}, {"goodno", T("G2")}},
        {{"tradeno", T("A0001")}, {"line_no", N(1)}, {"goodno", T("G9")}},
        {{"tradeno", T("A0002")}, {"line_no", N(1)}, {"goodno", T("G1")}},
        {{"tradeno", T("A0002")}, {"line_no", N(10)}, {"goodno", T("G3")}},
    });
  }
};

std::vector<std::string> column(Cursor* c, std::string_view field) {
  std::vector<std::string> out;
  EXPECT_TRUE(c->goTop().ok());
  while (!c->eof()) {
    out.push_back(txt(c, field));
    EXPECT_TRUE(c->skip().ok());
  }
  return out;
}

}  // namespace

TEST_F(ViewFill, HeaderViewHoldsEveryTicketInNumberOrderAndItemsFollowItsCurrentRow) {
  Workspace& ws = newWorkspace();
  auto h = ws.useView(qzcrmV());
  ASSERT_TRUE(h.ok()) << h.status().message();
  auto items = ws.useView(qzcitemV());
  ASSERT_TRUE(items.ok()) << items.status().message();
  EXPECT_EQ(column(h.value(), "tradeno"), (std::vector<std::string>{"A0001", "A0002", "A0003", "B0001"}));
  // The item view was filled while the header stood on its first row.
  EXPECT_EQ(column(items.value(), "goodno"), (std::vector<std::string>{"G9"}));

  ASSERT_TRUE(h.value()->goTop().ok());
  ASSERT_TRUE(h.value()->skip().ok());
  ASSERT_TRUE(items.value()->requery().ok());
  EXPECT_EQ(txt(items.value(), "goodno"), "G1") << "after a requery the view stands on its first row";
  EXPECT_EQ(column(items.value(), "line_no"), (std::vector<std::string>{"1", "2", "10"}));

  // A header past its last row, and a new header with a blank number, give
  // no lines.
  ASSERT_TRUE(h.value()->goBottom().ok());
  ASSERT_TRUE(h.value()->skip().ok());
  EXPECT_TRUE(h.value()->eof());
  EXPECT_EQ(txt(h.value(), "tradeno"), "");
  ASSERT_TRUE(items.value()->requery().ok());
  EXPECT_TRUE(items.value()->eof());
  ASSERT_TRUE(h.value()->append().ok());
  ASSERT_TRUE(items.value()->requery().ok());
  EXPECT_TRUE(items.value()->eof());
}

TEST_F(ViewFill, LookupViewStartsAtItsKeyValue) {
  struct Case {
    const char* key;
    std::vector<std::string> rows;
  };
  Workspace& ws = newWorkspace();
  auto sv = ws.useView(qzcrmSv(), {.noData = true});
  ASSERT_TRUE(sv.ok()) << sv.status().message();
  EXPECT_TRUE(sv.value()->eof()) << "opened without rows";
  for (const Case& c : {Case{"", {"A0001", "A0002", "A0003", "B0001"}}, Case{"A0002", {"A0002", "A0003", "B0001"}},
                        Case{"A", {"A0001", "A0002", "A0003", "B0001"}}, Case{"B", {"B0001"}}, Case{"Z", {}}}) {
    sv.value()->setParameter("pkeyvalue", T(c.key));
    ASSERT_TRUE(sv.value()->requery().ok());
    EXPECT_EQ(column(sv.value(), "tradeno"), c.rows) << "key '" << c.key << "'";
  }
}

TEST_F(ViewFill, DayBoardTakesADateParameterAndALiteralAndOrdersByTimeThenNumber) {
  Workspace& ws = newWorkspace();
  ws.setParameter("pkeyvalue", D("20260105"));
  auto tv = ws.useView(qzcrmTv());
  ASSERT_TRUE(tv.ok()) << tv.status().message();
  // Closed A0001 is left out; the blank service time comes first.
  EXPECT_EQ(column(tv.value(), "tradeno"), (std::vector<std::string>{"A0002", "A0003"}));
  EXPECT_LT(tv.value()->fieldIndex("costamo"), 0);
  tv.value()->setParameter("pkeyvalue", D("20260106"));
  ASSERT_TRUE(tv.value()->requery().ok());
  EXPECT_EQ(column(tv.value(), "tradeno"), (std::vector<std::string>{"B0001"}));
  // Another workstation stores an open ticket for the day: seen at the next requery.
  addRows(qz + "/QZCRM", {{{"tradeno", T("B0002")}, {"tradedate", D("20260106")}, {"closemk", N(2)},
                           {"tradetime", T("07:00:00")}}});
  EXPECT_EQ(column(tv.value(), "tradeno"), (std::vector<std::string>{"B0001"}));
  ASSERT_TRUE(tv.value()->requery().ok());
  EXPECT_EQ(column(tv.value(), "tradeno"), (std::vector<std::string>{"B0002", "B0001"}));
  // The day's rows come through the date's tag: a row marked deleted there
  // stays out, the rows of other days and the closed one too.
  {
    auto t = Table::open(qz + "/QZCRM", Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE(t.value()->setDeleted(1, true).ok());  // A0003 of the 5th
  }
  tv.value()->setParameter("pkeyvalue", D("20260105"));
  ASSERT_TRUE(tv.value()->requery().ok());
  EXPECT_EQ(column(tv.value(), "tradeno"), (std::vector<std::string>{"A0002"}));
  tv.value()->setParameter("pkeyvalue", D("20260107"));
  ASSERT_TRUE(tv.value()->requery().ok());
  EXPECT_TRUE(column(tv.value(), "tradeno").empty());
}

TEST_F(ViewFill, CharacterFieldsKeepTheTableWidthAndSortAsText) {
  addRows(yq + "/KIND", {{{"kindno", T("K2")}, {"line_no", T("2")}},
                         {{"kindno", T("K10")}, {"line_no", T("10")}},
                         {{"kindno", T("K3")}, {"line_no", T("3xyz")}}});
  Workspace& ws = newWorkspace();
  auto kv = ws.useView(kindV());
  ASSERT_TRUE(kv.ok()) << kv.status().message();
  EXPECT_EQ(column(kv.value(), "kindno"), (std::vector<std::string>{"K10", "K2", "K3"}));
  ASSERT_TRUE(kv.value()->goBottom().ok());
  EXPECT_EQ(kv.value()->get("line_no").value(), T("3xyz ")) << "read whole, as wide as the table's";
  EXPECT_EQ(kv.value()->fields()[1].width, 5);
}

TEST_F(ViewFill, AViewFieldOfAnotherWidthThanItsTableIsRefused) {
  // A narrower field would cut "100" to "10" and write that back.
  for (const char* type : {"C(2)", "C(8)"}) {
    SCOPED_TRACE(type);
    ViewSpec v = kindV();
    v.fields = {{"kindno"}, {"line_no", type}};
    auto opened = newWorkspace().useView(v);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.status().message().find("line_no"), std::string::npos) << opened.status().message();
  }
  ViewSpec same = kindV();
  same.fields = {{"kindno"}, {"line_no", "C(5)"}};
  EXPECT_TRUE(newWorkspace().useView(same).ok()) << "the table's own width";
}

TEST_F(ViewFill, CursorEndsGiveBlankFieldsAndEmptyTablesGiveEmptyViews) {
  Workspace& ws = newWorkspace();
  auto pay = ws.useView(paymentV());
  ASSERT_TRUE(pay.ok());
  EXPECT_TRUE(pay.value()->eof());
  EXPECT_EQ(pay.value()->get("payname").value(), T("          "));
  EXPECT_EQ(pay.value()->get("line_no").value(), Value::blankOf('N'));
  auto h = ws.useView(qzcrmV());
  ASSERT_TRUE(h.value()->goTop().ok());
  ASSERT_TRUE(h.value()->skip(-1).ok());
  EXPECT_TRUE(h.value()->bof());
  ASSERT_TRUE(h.value()->skip(100).ok());
  EXPECT_TRUE(h.value()->eof());
  EXPECT_EQ(txt(h.value(), "tradeno"), "");
}

TEST_F(ViewFill, SeekAndLocateWithBoundValues) {
  Workspace& ws = newWorkspace();
  auto h = ws.useView(qzcrmV());
  ASSERT_TRUE(h.ok());
  auto f = h.value()->seek({T("A0002")});
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f.value());
  EXPECT_EQ(txt(h.value(), "tradeno"), "A0002");
  f = h.value()->seek({T("A00025")});
  ASSERT_TRUE(f.ok());
  EXPECT_FALSE(f.value());
  EXPECT_TRUE(h.value()->eof());

  auto c = ws.useTable("qz!qzcitem");
  ASSERT_TRUE(c.ok()) << c.status().message();
  // A value with a quote in it is a value, not text of an expression.
  auto p = Predicate::allOf({Predicate::equals("tradeno", T("A0002")),
                             Predicate::compare("line_no", CompareOp::kGt, N(1)),
                             Predicate::negate(Predicate::equals("goodno", T("x' or '1'='1")))});
  auto l = c.value()->locate(p);
  ASSERT_TRUE(l.ok()) << l.status().message();
  EXPECT_TRUE(l.value());
  EXPECT_EQ(txt(c.value(), "goodno"), "G2");
  l = c.value()->continueLocate(p);
  EXPECT_TRUE(l.value());
  EXPECT_EQ(txt(c.value(), "goodno"), "G3");
  l = c.value()->continueLocate(p);
  EXPECT_FALSE(l.value());
  EXPECT_TRUE(c.value()->eof());

  // A date key on a tag over a date.
  auto crm = ws.useTable("qz!qzcrm", {.order = "qzcrmd"}).value();
  f = crm->seek({D("20260106")});
  ASSERT_TRUE(f.ok()) << f.status().message();
  EXPECT_TRUE(f.value());
  EXPECT_EQ(txt(crm, "tradeno"), "B0001");
  EXPECT_FALSE(crm->seek({D("20270101")}).value());

  ASSERT_TRUE(c.value()->setOrder("qzcitemng").ok());
  f = c.value()->seek({T("A0002")});
  ASSERT_TRUE(f.ok()) << f.status().message();
  EXPECT_TRUE(f.value());
  EXPECT_EQ(txt(c.value(), "goodno"), "G1");
}

TEST_F(ViewFill, ViewHoldsTheRowsOfItsFillPlusThoseItStoredItself) {
  Workspace& ws = newWorkspace();
  auto h = ws.useView(qzcrmV()).value();
  ASSERT_EQ(h->count().value(), 4);
  // Another workstation stores a ticket: not in the view until its requery.
  addRows(qz + "/QZCRM", {{{"tradeno", T("A0000")}, {"closemk", N(2)}}});
  ASSERT_TRUE(h->goTop().ok());
  EXPECT_EQ(txt(h, "tradeno"), "A0001");
  EXPECT_EQ(h->count().value(), 4);
  // A ticket stored through the view is in it at once, where it was appended.
  ASSERT_TRUE(h->append().ok());
  ASSERT_TRUE(h->set("tradeno", T("C0001")).ok());
  ASSERT_TRUE(h->send(Scope::kCurrentRow, false).ok());
  EXPECT_EQ(txt(h, "tradeno"), "C0001");
  EXPECT_EQ(h->count().value(), 5);
  ASSERT_TRUE(h->requery().ok());
  EXPECT_EQ(txt(h, "tradeno"), "A0000");
  EXPECT_EQ(h->count().value(), 6);
}
