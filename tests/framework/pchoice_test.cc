// The range pickers: initial values by pdispvalue over filled and empty
// tables in both ways of settings position 61, and the right-click copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QVBoxLayout>

#include "engine/date.h"
#include "engine/text.h"
#include "framework/pchoice.h"
#include "framework/stdforms.h"
#include "framework_util.h"
#include "shell/settings_positions.h"

namespace kvfw {
namespace {

using namespace kv::framework;

kv::Value D(const char* s) { return kv::Value::date(kv::Date::fromDtos(s)); }

class RangeTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    kvtest::makeTable(table("OUTP"), {{"tradeno", 'C', 10}, {"datadate", 'D', 8}}, {});
    kvtest::makeTable(table("EMPTY"), {{"tradeno", 'C', 10}, {"datadate", 'D', 8}}, {});
    addRows(table("OUTP"), {{{"tradeno", T("X2")}, {"datadate", D("20240305")}},
                            {{"tradeno", T("X1")}, {"datadate", D("20231231")}},
                            {{"tradeno", T("X3")}, {"datadate", D("20240101")}}});
    addRows(table("CTM"), {{{"ctmno", T("B2")}}, {{"ctmno", T("A1")}}, {{"ctmno", T("C3")}}});
    ws = &newWorkspace();
    kv::OpenOptions o;
    o.order = "ctmn";
    ASSERT_TRUE(ws->useTable("qz!ctm", o).ok());
    ASSERT_TRUE(ws->useTable("qz!outp").ok());
    ASSERT_TRUE(ws->useTable("qz!empty").ok());
  }
  kv::Workspace* ws = nullptr;
};

TEST_F(RangeTest, FreeValuesSmallestAndLargest) {
  EXPECT_FALSE(choiceXInitial(ctx, *ws, 0, "outp", "datadate").value().has_value()) << "0 leaves the box";
  EXPECT_EQ(*choiceXInitial(ctx, *ws, 1, "outp", "datadate").value(), D("20231231"));
  EXPECT_EQ(*choiceXInitial(ctx, *ws, 2, "", "").value(), D("20240305")) << "the defaults outp and datadate";
  EXPECT_EQ(*choiceXInitial(ctx, *ws, 2, "outp", "tradeno").value(), T("X3        "));
  EXPECT_TRUE(choiceXInitial(ctx, *ws, 1, "empty", "datadate").value()->isNull()) << "no rows: no value";
  EXPECT_EQ(ws->aliases().size(), 3u) << "the query cursors are closed";
}

// A table with a tag over the field answers from the tag's first and last
// rows; rows marked deleted (here holding the earliest and the latest date
// and the first and last number) are passed over as a read of every row
// passes them, and the rows another workstation appended since the opening
// count.
TEST_F(RangeTest, IndexedValuesSmallestAndLargest) {
  kvtest::makeTable(table("OUTI"), {{"tradeno", 'C', 10}, {"datadate", 'D', 8}},
                    {{"outid", "datadate"}, {"outin", "tradeno"}});
  addRows(table("OUTI"), {{{"tradeno", T("X2")}, {"datadate", D("20240305")}},
                          {{"tradeno", T("A0")}, {"datadate", D("20190101")}},
                          {{"tradeno", T("X1")}, {"datadate", D("20231231")}},
                          {{"tradeno", T("Z9")}, {"datadate", D("20301231")}},
                          {{"tradeno", T("X3")}, {"datadate", D("20240101")}}});
  {
    auto t = kv::Table::open(table("OUTI"), kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE((*t)->setDeleted(2, true).ok());
    ASSERT_TRUE((*t)->setDeleted(4, true).ok());
  }
  ASSERT_TRUE(ws->useTable("qz!outi").ok());
  addRows(table("OUTI"), {{{"tradeno", T("X4")}, {"datadate", D("20240306")}}});
  struct Case {
    int pdispvalue;
    const char* field;
    kv::Value expected;
  } cases[] = {
      {1, "datadate", D("20231231")},
      {2, "datadate", D("20240306")},
      {1, "tradeno", T("X1        ")},
      {2, "tradeno", T("X4        ")},
  };
  for (const Case& c : cases) {
    char type = 0;
    auto v = choiceXInitial(ctx, *ws, c.pdispvalue, "outi", c.field, &type);
    ASSERT_TRUE(v.ok()) << v.status().message();
    ASSERT_TRUE(v->has_value());
    EXPECT_EQ(**v, c.expected) << c.field << " " << c.pdispvalue;
    EXPECT_EQ(type, c.field[0] == 'd' ? 'D' : 'C');
  }
  // The caller's cursor keeps its order and place.
  EXPECT_EQ(ws->cursor("outi")->order(), "");
}

TEST_F(RangeTest, CodesByQueryOrByTheTablesEnds) {
  LookupProps p;  // ctm, ctmn, ctmno
  kv::Cursor* ctm = ws->cursor("ctm");
  ASSERT_TRUE(ctm->goTop().ok());
  struct Case {
    const char* pos61;
    int disp;
    const char* key;
  } cases[] = {{"1", 1, "A1"}, {"1", 2, "C3"}, {"0", 1, "A1"}, {"0", 2, "C3"}};
  for (const Case& c : cases) {
    kv::shell::write(ctx, kv::shell::mark::kLookupByQuery, c.pos61);
    p.pdispvalue = c.disp;
    ASSERT_TRUE(ctm->goTop().ok());
    auto v = choiceWInitial(ctx, *ws, p);
    ASSERT_TRUE(v.ok()) << v.status().message();
    EXPECT_EQ(kv::text::rtrim(*v.value()), c.key) << c.pos61 << c.disp;
    // Only the way by the table's ends moves its record pointer.
    EXPECT_EQ(txt(ctm, "ctmno"), std::string(c.pos61) == "1" ? "A1" : c.key);
  }
}

TEST_F(RangeTest, EmptyCodeTableGivesABlank) {
  LookupProps p;
  p.pshowselect = "empty";
  p.pshowkey = "tradeno";
  p.pdispvalue = 2;
  kv::shell::write(ctx, kv::shell::mark::kLookupByQuery, "1");
  EXPECT_EQ(*choiceWInitial(ctx, *ws, p).value(), " ");
  kv::shell::write(ctx, kv::shell::mark::kLookupByQuery, "0");
  EXPECT_EQ(kv::text::trim(*choiceWInitial(ctx, *ws, p).value()), "");
}

class RangeForm : public stdforms {
 public:
  RangeForm(kv::shell::RuntimeContext& c, kv::Workspace& ws) : stdforms(c, QStringLiteral("prange")) { setWorkspace(&ws); }
  pchoice_x* dates = nullptr;
  pchoice_w* codes = nullptr;

 protected:
  void createControls() override {
    auto* lay = new QVBoxLayout(this);
    dates = new pchoice_x(this);
    codes = new pchoice_w(this);
    lay->addWidget(dates);
    lay->addWidget(codes);
  }
};

TEST_F(RangeTest, PickersFillAndCopyByRightClick) {
  ensureApp();
  RangeForm f(ctx, *ws);
  f.create({});
  f.state().pcondflag = kEditing;
  f.dates->begin.pdispvalue = 1;
  f.dates->end.pdispvalue = 2;
  f.codes->xendno()->props().pdispvalue = 2;  // the from box stays empty
  ASSERT_TRUE(f.dates->fillInitialValues().ok());
  ASSERT_TRUE(f.codes->fillInitialValues().ok());
  EXPECT_EQ(f.dates->value(1), D("20231231"));
  EXPECT_EQ(f.dates->value(2), D("20240305"));
  EXPECT_TRUE(f.codes->xbeginno()->text().isEmpty());
  EXPECT_EQ(f.codes->xendno()->text(), "C3");
  EXPECT_EQ(f.codes->label1()->text(), QString::fromUtf8("查詢代號 從"));
  EXPECT_EQ(f.codes->label2()->text(), QString::fromUtf8("至"));
  // Right-click on "至" after typing a from code: a one-code range, no check.
  f.codes->xbeginno()->setText("ZZ");
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(1, 1));
  QApplication::sendEvent(f.codes->label2(), &menu);
  EXPECT_EQ(f.codes->xendno()->text(), "ZZ");
  EXPECT_TRUE(messages.lines().empty());
  f.dates->xbeginno()->setText(f.dates->xendno()->text());
  f.dates->xendno()->clear();
  QContextMenuEvent menu2(QContextMenuEvent::Mouse, QPoint(1, 1));
  QApplication::sendEvent(f.dates->xendno(), &menu2);
  EXPECT_EQ(f.dates->value(2), D("20240305"));
}

// The remote mode of a box asks the server; without a connection it says
// so and the box keeps what it held.
TEST_F(RangeTest, RemoteBoxWithoutAConnectionKeepsItsValue) {
  ensureApp();
  RangeForm f(ctx, *ws);
  f.create({});
  f.dates->begin.pdispvalue = 1;
  f.dates->begin.psqlview = true;
  f.dates->end.pdispvalue = 2;
  f.dates->setValue(1, D("20200101"));
  messages.clear();
  ASSERT_TRUE(f.dates->fillInitialValues().ok());
  EXPECT_EQ(f.dates->value(1), D("20200101"));
  EXPECT_EQ(f.dates->value(2), D("20240305"));  // the local box as before
  EXPECT_EQ(messages.lines(), std::vector<std::string>{"W通道無法建立,請重新進入"});
}

}  // namespace
}  // namespace kvfw
