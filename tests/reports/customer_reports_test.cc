// The customer reports without their windows: the mailing labels' gathering,
// label rows and the placing of labels on each of the four papers; the
// customer print's tick list through the confirmation; the photo print's choice of
// customers; the new-customer list with each customer's age.
#include <gtest/gtest.h>

#include <QDate>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "engine/big5.h"
#include "engine/text.h"
#include "reports/confirm_grid.h"
#include "reports/customer_rows.h"
#include "reports/pctmpic.h"
#include "reports/pdsnew.h"
#include "reports/plabelc.h"
#include "reports/pqzctm.h"
#include "reports/pqzctm_form.h"
#include "reports/reports_util.h"
#include "schema/builder.h"
#include "schema/catalog.h"

namespace kv::reports {
namespace {

using testing::column;
using testing::PeriodFixture;

// The shared customers: numbers, names, birth dates, codes and photos that
// the Parts' edge cases turn on.  The working date is 2026-12-27.
class Customers {
 public:
  // `damage`, when given, changes the stored files before they are opened.
  explicit Customers(const std::function<void(PeriodFixture&)>& damage = {}) {
    // Qt needs an application object before a widget is built, and the tick list test builds a
    // real window, so this runs ahead of everything else here.
    testing::ensureApp();
    // Made empty so that they exist on disk before anything adds to them or opens them. Only
    // ctmgrade gets a row further down.
    for (const char* name : {"ctmgrade", "wkcond", "ctmarea"})
      EXPECT_TRUE(schema::makeTable(*schema::findTable(schema::qzCatalog(), name), f.data(), "").ok()) << name;
    // A fixed working date keeps ages and the current month the same on whatever day the tests
    // run. The criteria built by labelDefaults and newDefaults repeat this date and have to move
    // with it.
    f.ctx._xToday = Date::fromDtos("20261227");
    // Texts go in as Big5, while the variables test expects them back as Unicode QStrings, so the
    // conversion is exercised too.
    f.ctx._xTitle = big5::fromUtf8("好客公司");
    f.ctx._xAddress = big5::fromUtf8("台北市一路1號");
    f.ctx._xTel = "02-1234";
    // The one customer with a grade, a postal area and the cout mark. Its codes are the single
    // letter A where C002 has AB, so a comparison by prefix instead of by whole code would wrongly
    // bring in C002. Its only photo is the third.
    f.add("qzctm", {{"ctmno", "C001"}, {"ctmname", "王一"}, {"birthdate", "19800510"}, {"supkindno", "A"},
                    {"gradeno", "G1"}, {"salesno", "S1"}, {"skno", "K1"}, {"csno", "A"}, {"areano", "100"},
                    {"addressc", "台北市中山路"}, {"attention", "王太太"}, {"datadate", "20261227"},
                    {"cphoto3", "/photos/c001.png"}, {"desc3", "第三張"}, {"deathmk", "0"}, {"cout", "1"}});
    // No birth date and deathmk 1. The labels and the new-customer list treat the missing date as
    // today, which gives age 0 and month 12, while the customer print drops the row when a birth
    // month is asked for.
    f.add("qzctm", {{"ctmno", "C002"}, {"ctmname", "李二"}, {"supkindno", "AB"}, {"salesno", "S1"}, {"csno", "AB"},
                    {"addressc", "新北市"}, {"datadate", "20261227"}, {"cphoto", "/photos/c002.png"},
                    {"deathmk", "1"}});
    // Differs from the others in three ways the cases rely on: entered one day before the working
    // date, no handler, and a photo only in the fifth place.
    f.add("qzctm", {{"ctmno", "C003"}, {"ctmname", "張三"}, {"birthdate", "20251215"}, {"supkindno", "A"},
                    {"addressc", "台中市"}, {"datadate", "20261226"}, {"cphoto5", "/photos/c003.png"}});
    // Entered out of order: the reports list by number.
    f.add("qzctm", {{"ctmno", "B009"}, {"ctmname", "趙九"}, {"birthdate", "19991201"}, {"salesno", "S2"},
                    {"addressc", "高雄市"}, {"datadate", "20261227"}});
    // T1 lies on the working date and T2 on 1 December. With the default one-day period the
    // handling state therefore finds C001 alone, and a wider period adds C003.
    f.add("qzcrm", {{"tradeno", "T1"}, {"ctmno", "C001"}, {"tradedate", "20261227"}, {"wkname", "已聯絡"}});
    f.add("qzcrm", {{"tradeno", "T2"}, {"ctmno", "C003"}, {"tradedate", "20261201"}, {"wkname", "已聯絡"}});
    // Only A gets a name. The code AB of C002 has no row here, which lets the names test see what
    // a missing code gives.
    f.add("supkind", {{"supkindno", "A"}, {"skindname", "甲類"}});
    f.add("ctmgrade", {{"gradeno", "G1"}, {"gradename", "金卡"}});
    // Must come after the rows are written and before the tables are opened: the damage is done to
    // the stored file, and the cursors then read the changed bytes.
    if (damage) damage(f);
    tables = f.open(ws);
    // Opened separately because printTables takes the grade cursor from its own member and the
    // other cursors from the tables set.
    auto grade = ws.useTable(f.data() + "/ctmgrade", OpenOptions{"ctmgrade"});
    EXPECT_TRUE(grade.ok());
    // A constructor cannot use the fatal ASSERT macros, so a failed open is recorded by the EXPECT
    // above and the pointer stays null.
    ctmgrade = grade.ok() ? grade.value() : nullptr;
    output = std::make_unique<shell::ReportOutput>(f.ctx);
    // The hooks capture this, so a Customers must stay where it was built; the tests keep it as a
    // local and pass it on by reference. The document is copied, which lets a test look at it
    // after the routine has returned.
    output->hooks.preview = [this](const report::Document& doc, const QString&) { previewed.push_back(doc); };
    // Takes the printer's place. Answering Ok makes the routine count the job as printed; the
    // printer name and the page range are not recorded.
    output->hooks.print = [this](const QString&, const report::Document& doc, report::PageRange) {
      printed.push_back(doc);
      return Status::Ok();
    };
  }

  // The tests pass a new name for each gathering, so that no case reads the rows of the one before
  // it.
  std::string result(const std::string& name) { return f.start() + "/" + name; }

  // Declared first and therefore destroyed last: output and the workspace with its open cursors go
  // before the fixture whose context and files they work on. Keep this order.
  PeriodFixture f;
  Workspace ws;
  PdayqzcrmTables tables;
  // Borrowed from the workspace, like the cursors in tables; it is not deleted here.
  Cursor* ctmgrade = nullptr;
  std::unique_ptr<shell::ReportOutput> output;
  // Mode 2 fills previewed and mode 1 fills printed. Both keep growing over the life of the
  // object, so a test that loops over one Customers clears the list before each round.
  std::vector<report::Document> previewed, printed;
};

// The texts of every page of a document.
QStringList allTexts(const report::Document& doc) {
  QStringList out;
  // Page order is kept, which lets a test compare the sequence of labels and not just their
  // presence.
  for (const report::Page& p : doc.pages) out << doc.texts(p);
  return out;
}

// Empty values keep their place, so the result also shows which row was blank: an empty, X, empty
// gives ",X,". No rows at all gives an empty string, but so does a single blank value.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
  return s;
}

// The parameter moves only the date that ages and the current month are reckoned from; the period
// stays on 2026-12-27. That is how one case can ask for ages on 1 January 2026 without touching
// the period.
PlabelcCriteria labelDefaults(const Date& today) {
  PlabelcCriteria c;
  // A customer number of blanks leaves its end of the range open, so these defaults take in all
  // four customers.
  c.firstCustomerNo = text::pad("", kCtmnoWidth);
  c.lastCustomerNo = text::pad("", kCtmnoWidth);
  c.fromDate = c.toDate = Date::fromDtos("20261227");
  c.today = today;
  return c;
}

// Each case changes one fresh set of defaults and compares the customer numbers in their stored
// order. Age is the difference of the years: C003, born 2025-12-15, is 2026 - 2025 = 1 on 1
// January 2026, though only weeks old. With a lower limit of 1, B009 (27), C001 (46) and C003 (1)
// stay and C002 (0) goes.
TEST(MailingLabels, GatheringFollowsEachCriterion) {
  Customers c;
  struct Case {
    const char* name;
    // Applied to defaults made anew for the case, so no setting carries over to the next one.
    std::function<void(PlabelcCriteria&)> set;
    const char* today;
    const char* want;
  } cases[] = {
      {"defaults", [](PlabelcCriteria&) {}, "20261227", "B009,C001,C002,C003"},
      {"a customer without a birth date is age 0", [](PlabelcCriteria& k) { k.minAge = 1; },
       "20261227", "B009,C001,C003"},
      {"born last December is 1 on the first of January",
       [](PlabelcCriteria& k) { k.minAge = k.maxAge = 1; }, "20260101", "C003"},
      {"whole supplier codes", [](PlabelcCriteria& k) { k.supplierCategory = "A"; }, "20261227",
       "C001,C003"},
      {"no birth date: the current month", [](PlabelcCriteria& k) { k.birthMonth = 12; },
       "20261227", "B009,C002,C003"},
      {"address fragment", [](PlabelcCriteria& k) { k.addressFragment = big5::fromUtf8("中山"); },
       "20261227", "C001"},
      {"range to C002", [](PlabelcCriteria& k) { k.lastCustomerNo = text::pad("C002", 10); },
       "20261227", "B009,C001,C002"},
      {"cleared to box: open",
       [](PlabelcCriteria& k) { k.firstCustomerNo = text::pad("C002", 10); }, "20261227",
       "C002,C003"},
      {"handling state within the period only",
       [](PlabelcCriteria& k) { k.handlingState = big5::fromUtf8("已聯絡"); }, "20261227", "C001"},
      {"handling state, the period widened",
       [](PlabelcCriteria& k) {
         // T2 of 2026-12-01 falls inside the period only once the start is moved back to November;
         // C003 then joins C001.
         k.handlingState = big5::fromUtf8("已聯絡");
         k.fromDate = Date::fromDtos("20261101");
       },
       "20261227", "C001,C003"},
      {"grade and handler",
       [](PlabelcCriteria& k) {
         // Both conditions have to hold: C002 shares the handler S1 but has no grade, so only C001
         // is left.
         k.gradeCode = "G1";
         k.handlerCode = "S1";
       },
       "20261227", "C001"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PlabelcCriteria cr = labelDefaults(Date::fromDtos(k.today));
    k.set(cr);
    const std::string path = c.result("lab" + std::to_string(++n));
    auto rows = gatherPlabelc(c.f.ctx, {c.tables.qzctm, c.tables.qzcrm}, cr, path);
    // Fatal on purpose: without a result table there is nothing for the column comparison to read.
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(joined(column(path, "ctmno")), k.want);
  }
}

// Copies come from the rows as the callback leaves them, not as they were gathered: 2 for B009, 1
// for C001 and 1 for the added copy make 4 labels. The last row asks for 3 but has no customer
// number, so it adds none.
TEST(MailingLabels, LabelsFollowTheGridsRowsAndCopies) {
  Customers c;
  PlabelcCriteria cr = labelDefaults(Date::fromDtos("20261227"));
  cr.lastCustomerNo = text::pad("C001", 10);  // B009, C001
  cr.paperOption = 2;
  // The callback takes the place of the confirmation window. It gets the gathered rows as a cursor
  // it may edit, and the answer that decides whether printing goes on.
  auto out = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm}, cr, 2,
                          [](Cursor& g, std::string& ok) {
                            // The answer arrives already set to confirm, so a callback that leaves
                            // it alone prints. A failing ASSERT in here leaves only the lambda,
                            // not the test; the checks after the call still run.
                            ASSERT_EQ(ok, "1");
                            // B009 two copies; C001 copied to the end; a row without a number.
                            ASSERT_TRUE(g.goTop().ok());
                            // The credit field holds the number of copies for the row.
                            ASSERT_TRUE(g.set("credit", Value::decimal(Decimal::fromInt(2))).ok());
                            ASSERT_TRUE(g.skip(1).ok());
                            ASSERT_TRUE(g.set("credit", Value::decimal(Decimal::fromInt(1))).ok());
                            // The appended row becomes the current one, so the settings that
                            // follow fill it and not C001.
                            ASSERT_TRUE(g.append().ok());
                            ASSERT_TRUE(g.set("ctmno", Value::text("C001")).ok());
                            ASSERT_TRUE(g.set("ctmname", Value::text(big5::fromUtf8("王一複本"))).ok());
                            ASSERT_TRUE(g.set("credit", Value::decimal(Decimal::fromInt(1))).ok());
                            ASSERT_TRUE(g.append().ok());
                            ASSERT_TRUE(g.set("ctmname", Value::text(big5::fromUtf8("無代號"))).ok());
                            ASSERT_TRUE(g.set("credit", Value::decimal(Decimal::fromInt(3))).ok());
                          });
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(out->labels, 4u);
  EXPECT_TRUE(out->printed);
  EXPECT_EQ(out->layout, "lplabelc");
  ASSERT_EQ(c.previewed.size(), 1u);
  QStringList names;
  // The name is picked out by its ending, which leaves out the address and sender texts of the
  // same label.
  for (const QString& t : allTexts(c.previewed[0]))
    if (t.endsWith(QStringLiteral(" 收"))) names << t;
  EXPECT_EQ(names, (QStringList{QStringLiteral("趙九 收"), QStringLiteral("趙九 收"), QStringLiteral("王一 收"),
                                QStringLiteral("王一複本 收")}));
  // The sender block is on every label.
  EXPECT_EQ(allTexts(c.previewed[0]).filter(QStringLiteral("好客公司")).size(), 4);
  // The gathered table is the routine's own working file and has to be gone once the labels are
  // out.
  EXPECT_TRUE(c.f.tempFiles().empty());
}

TEST(MailingLabels, QuitPrintsNothingAndAPageRangeIsIgnored) {
  Customers c;
  // Setting the answer to 2 is the quit button. The call itself still succeeds; only the
  // confirmation and the printed flag tell it from a finished print.
  auto quit = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm},
                           labelDefaults(Date::fromDtos("20261227")), 1, [](Cursor&, std::string& ok) { ok = "2"; });
  ASSERT_TRUE(quit.ok());
  EXPECT_EQ(quit->confirmation, "2");
  EXPECT_FALSE(quit->printed);
  EXPECT_TRUE(c.printed.empty());
  EXPECT_TRUE(c.f.tempFiles().empty());
  // The conversion and the export make nothing.
  for (int mode : {3, 6}) {
    auto none = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm},
                             labelDefaults(Date::fromDtos("20261227")), mode, {});
    ASSERT_TRUE(none.ok());
    // The same defaults match four customers in the other modes, so a count of 0 shows that these
    // two return before gathering.
    EXPECT_EQ(none->gathered, 0u);
  }
  // No customer: the frame's message.
  PlabelcCriteria none = labelDefaults(Date::fromDtos("20261227"));
  // No birth date has month 13, and C002 without one counts as December, so nobody is left.
  none.birthMonth = 13;
  auto empty = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm}, none, 1, {});
  ASSERT_TRUE(empty.ok());
  // The messages of the whole test are compared, so this also proves that quitting and modes 3 and
  // 6 said nothing.
  EXPECT_EQ(c.f.messages.lines(), std::vector<std::string>{"S查無資料"});
  EXPECT_FALSE(birthMonthAccepted(13));
  // The limits of what the month check accepts are 0 and 12. The gathering does not rely on that
  // check: given 13, it simply finds no customer.
  EXPECT_TRUE(birthMonthAccepted(0) && birthMonthAccepted(12));
  EXPECT_TRUE(c.f.tempFiles().empty());
}

// Label k (from 0) of a paper: where its customer name stands.
struct Paper {
  // The value for paperOption; the layout named beside it is the one the routine must choose for
  // it.
  int option;
  const char* layout;
  // In millimetres: the 210 by 297 of the second paper is an A4 sheet.
  double pageW, pageH;
  int perPage;
  std::function<QPointF(int k)> nameAt;  // top-left of the name's box on its page
};

// On the sheet of 14, labels run left to right and then down, with steps of 100 across and 38
// down. Label 3 is in column 1 of row 1, so its name stands at x = 5 + 100 + 4 = 109 and y = 18 +
// 38 + 20 = 76. The other papers carry one label a page, at the same place each time.
TEST(MailingLabels, EachPaperPlacesItsLabels) {
  Customers c;
  const Paper papers[] = {
      {1, "lplabelt", 101, 38, 1, [](int) { return QPointF(4, 20); }},
      {2, "lplabelc", 210, 297, 14, [](int k) { return QPointF(5 + (k % 2) * 100 + 4, 18 + (k / 2) * 38 + 20); }},
      {3, "lplabelm", 110, 77, 1, [](int) { return QPointF(12, 50); }},
      {4, "lplabelm1", 110, 74, 1, [](int) { return QPointF(12, 50); }},
  };
  // Two more than the fullest sheet holds, so that paper has to start a second page and begin
  // again at its first position.
  const int labels = 16;
  for (const Paper& p : papers) {
    SCOPED_TRACE(p.layout);
    c.previewed.clear();
    PlabelcCriteria cr = labelDefaults(Date::fromDtos("20261227"));
    // One customer with 16 copies makes every label alike, so the only thing that varies is the
    // position.
    cr.firstCustomerNo = cr.lastCustomerNo = text::pad("C001", 10);
    cr.paperOption = p.option;
    auto out = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm}, cr, 2,
                            [&](Cursor& g, std::string&) {
                              ASSERT_TRUE(g.goTop().ok());
                              ASSERT_TRUE(g.set("credit", Value::decimal(Decimal::fromInt(labels))).ok());
                            });
    ASSERT_TRUE(out.ok()) << out.status().message();
    EXPECT_EQ(out->layout, p.layout);
    ASSERT_EQ(c.previewed.size(), 1u);
    const report::Document& doc = c.previewed[0];
    EXPECT_NEAR(doc.pageWidth, p.pageW, 0.01);
    EXPECT_NEAR(doc.pageHeight, p.pageH, 0.01);
    // Rounded up: (16 + 13) / 14 gives 2 pages for the sheet, and (16 + 0) / 1 gives 16 for the
    // single labels.
    EXPECT_EQ(doc.pageCount, (labels + p.perPage - 1) / p.perPage);
    int k = 0;
    for (const report::Page& page : doc.pages) {
      int onPage = 0;
      for (const report::PageItem& item : page.items) {
        const auto* t = std::get_if<report::TextItem>(&item);
        // A page also holds items that are not text and other texts; only the name box is
        // measured.
        if (!t || t->text != QStringLiteral("王一 收")) continue;
        // The counter runs on over the pages and the remainder turns it into a place on the page:
        // label 14 is expected at position 0 again. This works only because a page is filled
        // before the next is begun.
        const QPointF want = p.nameAt(k % p.perPage);
        EXPECT_NEAR(t->rect.x(), want.x(), 0.01) << "label " << k;
        EXPECT_NEAR(t->rect.y(), want.y(), 0.01) << "label " << k;
        // Inside the paper.
        EXPECT_LE(t->rect.right(), doc.pageWidth + 0.01);
        EXPECT_LE(t->rect.bottom(), doc.pageHeight + 0.01);
        ++k;
        ++onPage;
      }
      EXPECT_LE(onPage, p.perPage);
    }
    // Needed because the loop checks only the names it finds; a document with none would otherwise
    // pass.
    EXPECT_EQ(k, labels);
  }
}

PqzctmCriteria printDefaults() {
  PqzctmCriteria c;
  // Switched off so that C002, which carries deathmk 1, stays in and the other cases start from
  // four customers.
  c.excludeInvalid = false;
  return c;
}

// Filled by position, so the order must match the members of PqzctmTables. The cursors are
// borrowed from c and serve only while it lives.
PqzctmTables printTables(Customers& c) {
  return {c.tables.qzctm, c.tables.supkind, c.tables.sktype, c.tables.ctmsource, c.ctmgrade, c.tables.sales};
}

// Same scheme as for the labels, with one difference to keep: a birth month here drops C002, which
// has no birth date, where the labels would count it in the current month. A blank deathmk or cout
// does not exclude a customer, as B009 shows.
TEST(CustomerPrint, GatheringFollowsEachCriterion) {
  Customers c;
  struct Case {
    const char* name;
    std::function<void(PqzctmCriteria&)> set;
    const char* want;
  } cases[] = {
      {"invalid customers kept when not excluded", [](PqzctmCriteria&) {}, "B009,C001,C002,C003"},
      {"invalid customers left out", [](PqzctmCriteria& k) { k.excludeInvalid = true; },
       "B009,C001,C003"},
      {"call-out customers left out", [](PqzctmCriteria& k) { k.excludeCallOut = true; },
       "B009,C002,C003"},
      {"a birth month drops customers without a birth date",
       [](PqzctmCriteria& k) { k.birthMonth = "12"; }, "B009,C003"},
      {"whole source codes", [](PqzctmCriteria& k) { k.sourceCode = "A"; }, "C001"},
      {"postal area", [](PqzctmCriteria& k) { k.postalAreaCode = "100"; }, "C001"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PqzctmCriteria cr = printDefaults();
    k.set(cr);
    const std::string path = c.result("meb" + std::to_string(++n));
    auto rows = gatherPqzctm(c.f.ctx, printTables(c), cr, path);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(joined(column(path, "ctmno")), k.want);
  }
  // Names from the lists, empty where a code has none.
  const std::string path = c.result("meb_names");
  ASSERT_TRUE(gatherPqzctm(c.f.ctx, printTables(c), printDefaults(), path).ok());
  // In the order B009, C001, C002, C003: B009 has no category and AB has no name, yet both rows
  // stay with a blank. A lookup that dropped unmatched rows would lose them.
  EXPECT_EQ(joined(column(path, "skindname")), ",甲類,,甲類");
  EXPECT_EQ(joined(column(path, "gradename")), ",金卡,,");
}

// The tick list as the user meets it: "..." twice, one tick cleared, and
// the confirm or quit picture button.
TEST(CustomerPrint, TickListConfirmsOrQuitsThroughOkmark) {
  Customers c;
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirm" : "quit");
    // The second round expects no print at all, so the document of the first must not linger.
    c.printed.clear();
    std::vector<std::string> ticksSeen;
    auto out = printPqzctm(c.f.ctx, *c.output, c.ws, printTables(c), printDefaults(), {.mode = 1},
                           [&](Cursor& result, std::string& ok) {
                             // The window works on the same result table through its alias and
                             // gets the answer by reference, so a click reaches the routine
                             // without a return value.
                             ConfirmGrid* w = makeCtmcho(c.f.ctx, c.ws, result.alias(), ok, nullptr);
                             // Reads the ticks from the table and not from the widget. It leaves
                             // the cursor past the last row, which is why the code below goes to
                             // the top before it edits.
                             auto ticks = [&] {
                               std::string s;
                               EXPECT_TRUE(result.goTop().ok());
                               while (!result.eof()) {
                                 s += result.get("qty").value().asDecimal().toInt64() == 1 ? "1" : "0";
                                 EXPECT_TRUE(result.skip(1).ok());
                               }
                               return s;
                             };
                             auto* all = w->findChild<QPushButton*>(QStringLiteral("Scmdbtn3"));
                             EXPECT_NE(all, nullptr);
                             ticksSeen.push_back(ticks());
                             // A click from code runs its handlers before it returns, so the ticks
                             // can be read straight afterwards. The first click clears the four
                             // ticks and the second sets them again.
                             all->click();
                             ticksSeen.push_back(ticks());
                             all->click();
                             ticksSeen.push_back(ticks());
                             ASSERT_TRUE(result.goTop().ok());
                             ASSERT_TRUE(result.skip(1).ok());
                             // The second row is C001, since B009 sorts first; the printed texts
                             // are checked for exactly this customer.
                             ASSERT_TRUE(result.set("qty", Value::decimal(Decimal::fromInt(0))).ok());
                             // Must be queued before exec, which does not return until the window
                             // closes. The zero timer fires once the window's event loop runs and
                             // presses the button from inside it.
                             QTimer::singleShot(0, w, [w, confirm] {
                               w->findChild<QPushButton*>(confirm ? QStringLiteral("Scmdbtn1")
                                                                  : QStringLiteral("Scmdbtn2"))
                                   ->click();
                             });
                             w->exec();
                             // The callback owns the window and removes it before the routine goes
                             // on to use and delete the table the window was showing.
                             delete w;
                           });
    ASSERT_TRUE(out.ok()) << out.status().message();
    EXPECT_EQ(ticksSeen, (std::vector<std::string>{"1111", "0000", "1111"}));
    EXPECT_EQ(out->confirmation, confirm ? "1" : "2");
    EXPECT_EQ(out->print.printed, confirm);
    EXPECT_EQ(c.printed.size(), confirm ? 1u : 0u);
    if (confirm) {
      // Four gathered less the one cleared tick; the total line on the paper has to agree.
      EXPECT_EQ(out->print.rows, 3u);
      const QStringList texts = allTexts(c.printed[0]);
      EXPECT_TRUE(texts.contains(QStringLiteral("趙九")));
      EXPECT_FALSE(texts.contains(QStringLiteral("王一")));  // its tick was cleared
      EXPECT_TRUE(texts.contains(QStringLiteral("合計筆數: 3")));
    }
    EXPECT_TRUE(c.f.tempFiles().empty());
  }
}

TEST(CustomerPrint, ConfirmingWithEveryTickClearedPrintsAnEmptyTable) {
  Customers c;
  // The rows arrive ticked, so a single toggle clears them, and the untouched answer still means
  // confirm.
  auto out = printPqzctm(c.f.ctx, *c.output, c.ws, printTables(c), printDefaults(), {.mode = 2},
                         [](Cursor& result, std::string&) { ASSERT_TRUE(toggleTicks(result).ok()); });
  ASSERT_TRUE(out.ok()) << out.status().message();
  EXPECT_EQ(out->print.rows, 0u);
  EXPECT_TRUE(out->print.printed);
  EXPECT_EQ(c.previewed.size(), 1u);
  // The no-data message belongs to a gathering that finds no customer. Here four were found and
  // then unticked, so the empty table prints without it.
  EXPECT_TRUE(c.f.messages.lines().empty());
}

TEST(PhotoPrint, OnlyCustomersWithOneOfTheFirstFourPhotos) {
  Customers c;
  struct Case {
    const char* name;
    // Filled by position: first and last customer number, first and last supplier category, source
    // code. Empty texts leave the condition open.
    PctmpicCriteria cr;
    const char* want;
  } cases[] = {
      // C003 has only its fifth photo; B009 none; C001 only its third.
      {"open ranges", {}, "C001,C002"},
      {"default supplier range leaves out blank categories", {"", "", "A", "AB", ""}, "C001,C002"},
      {"whole source codes", {"", "", "", "", "A"}, "C001"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = c.result("pic" + std::to_string(++n));
    auto rows = gatherPctmpic(c.f.ctx, *c.tables.qzctm, k.cr, path);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(joined(column(path, "ctmno")), k.want);
  }
  const std::string path = c.result("pic_paths");
  // The same number at both ends picks the single customer C001.
  ASSERT_TRUE(gatherPctmpic(c.f.ctx, *c.tables.qzctm, {"C001", "C001", "", "", ""}, path).ok());
  // A customer needs just one of the four photos; the places without one stay blank in the row and
  // do not take over another photo's path.
  EXPECT_EQ(column(path, "cphoto"), std::vector<std::string>{""});
  EXPECT_EQ(column(path, "cphoto3"), std::vector<std::string>{"/photos/c001.png"});
  EXPECT_EQ(column(path, "desc3"), std::vector<std::string>{"第三張"});
  // Without any photo: the frame's message, nothing left behind.
  auto none = printPctmpic(c.f.ctx, *c.output, c.ws, *c.tables.qzctm, {"B009", "B009", "", "", ""}, {.mode = 2});
  // Finding nobody is a normal outcome and not an error; the message and the printed flag carry
  // the news.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->printed);
  EXPECT_EQ(c.f.messages.lines(), std::vector<std::string>{"S查無資料"});
  EXPECT_TRUE(c.f.tempFiles().empty());
}

PdsnewCriteria newDefaults() {
  PdsnewCriteria c;
  c.fromDate = c.toDate = Date::fromDtos("20261227");
  // A set lower handler also shuts out customers without a handler, because a blank code sorts
  // before S1.
  c.firstHandlerCode = "S1";
  c.lastHandlerCode = "S2";
  c.today = Date::fromDtos("20261227");
  return c;
}

// As in the labels, a missing birth date counts as today: C002 is found under month 12 and falls
// out at age 1. Month 13 is no error but gives an empty table, hence the empty expected text.
TEST(NewCustomers, GatheringAndEachCustomersAge) {
  Customers c;
  struct Case {
    const char* name;
    std::function<void(PdsnewCriteria&)> set;
    const char* want;
  } cases[] = {
      {"created on the working date, handlers S1 to S2", [](PdsnewCriteria&) {}, "B009,C001,C002"},
      {"a customer without a handler needs the from box cleared",
       [](PdsnewCriteria& k) {
         // Both changes are needed for C003: it has no handler, and it was entered on the 26th, a
         // day before the default period.
         k.firstHandlerCode.clear();
         k.fromDate = Date::fromDtos("20261226");
       },
       "B009,C001,C002,C003"},
      {"no birth date: the current month", [](PdsnewCriteria& k) { k.birthMonth = 12; },
       "B009,C002"},
      {"birth month 13", [](PdsnewCriteria& k) { k.birthMonth = 13; }, ""},
      {"age from 1", [](PdsnewCriteria& k) { k.minAge = 1; }, "B009,C001"},
      {"whole supplier codes", [](PdsnewCriteria& k) { k.supplierCategory = "A"; }, "C001"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PdsnewCriteria cr = newDefaults();
    k.set(cr);
    const std::string path = c.result("new" + std::to_string(++n));
    auto rows = gatherPdsnew(c.f.ctx, *c.tables.qzctm, cr, path);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(joined(column(path, "ctmno")), k.want);
  }
  // Each customer's age and month; a blank birth date printed as today.
  const std::string path = c.result("new_age");
  ASSERT_TRUE(gatherPdsnew(c.f.ctx, *c.tables.qzctm, newDefaults(), path).ok());
  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  std::vector<std::string> seen;
  // Records are numbered from 1, so the loop runs up to and including the count.
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto rec = t.value()->readRecord(r).value();
    auto get = [&](const char* f) { return t.value()->get(rec, t.value()->fieldIndex(f)).value(); };
    // Written as age/month/birth date. B009 gives 2026 - 1999 = 27 and month 12; C002 has no date
    // and shows 0, 12 and the working date itself.
    seen.push_back(std::to_string(get("age").asDecimal().toInt64()) + "/" +
                   std::to_string(get("mon").asDecimal().toInt64()) + "/" + get("birthdate").asDate().dtos());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"27/12/19991201", "46/5/19800510", "0/12/20261227"}));
  EXPECT_GE(t.value()->fieldIndex("age"), 0);
}

// A customer whose stored sex is no number cannot be read: the mailing
// labels, the customer print and the photo print stop with the read's
// message, show no window and print nothing, and leave no table behind.
TEST(CustomerReports, ADamagedStoredNumberStopsThePrintWithItsMessage) {
  struct Case {
    const char* name;
    // The second argument is set by the confirmation callback. The photo print takes no such
    // callback, so there it stays false throughout.
    std::function<bool(Customers&, bool& confirmShown)> print;  // true: the routine failed
  } cases[] = {
      {"mailing labels",
       [](Customers& c, bool& shown) {
         auto out = printPlabelc(c.f.ctx, *c.output, c.ws, {c.tables.qzctm, c.tables.qzcrm},
                                 labelDefaults(Date::fromDtos("20261227")), 2,
                                 [&](Cursor&, std::string&) { shown = true; });
         return !out.ok();
       }},
      {"customer print",
       [](Customers& c, bool& shown) {
         auto out = printPqzctm(c.f.ctx, *c.output, c.ws, printTables(c), printDefaults(),
                                {.mode = 2}, [&](Cursor&, std::string&) { shown = true; });
         return !out.ok();
       }},
      {"photo print",
       [](Customers& c, bool&) {
         return !printPctmpic(c.f.ctx, *c.output, c.ws, *c.tables.qzctm, {"", "", "", "", ""},
                              {.mode = 2})
                     .ok();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new set of files for every case, since the damage is written to disk and the messages are
    // counted from zero.
    Customers c([](PeriodFixture& f) {
      // Only the sex field of C001 is spoilt. The criteria do not ask for that field, yet reading
      // the row must still fail.
      testing::damageNumber(f.data() + "/qzctm", "ctmno", "C001", "sex");
    });
    bool shown = false;
    EXPECT_TRUE(k.print(c, shown));
    const std::vector<std::string> lines = c.f.messages.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and allows more text after it.
    EXPECT_EQ(lines[0].rfind(testing::damagedNumberMessage("sex"), 0), 0u) << lines[0];
    EXPECT_FALSE(shown);
    EXPECT_TRUE(c.previewed.empty());
    EXPECT_TRUE(c.f.tempFiles().empty());
  }
}

// The label layouts, the customer print's and the photo print's layouts and
// the new-customer list read the criteria by name: each routine hands every
// criterion over under its name (texts trimmed, UTF-8; dates as dates;
// numbers as numbers), the labels also the sender block.
TEST(CustomerReports, VariablesCarryTheCriteriaUnderTheNamesTheLayoutsRead) {
  Customers c;
  const QVariant first(QDate(2026, 12, 1)), last(QDate(2026, 12, 27));

  PlabelcCriteria label = labelDefaults(Date::fromDtos("20261227"));
  label.paperOption = 3;
  // Padded on purpose: the layouts must receive B001 without the trailing blanks.
  label.firstCustomerNo = text::pad("B001", kCtmnoWidth);
  label.lastCustomerNo = text::pad("C009", kCtmnoWidth);
  label.addressFragment = big5::fromUtf8("台北");
  label.supplierCategory = "A";
  label.skinTypeCode = "K1";
  label.birthMonth = 5;
  label.minAge = 20;
  label.maxAge = 60;
  label.gradeCode = "G1";
  label.fromDate = Date::fromDtos("20261201");
  label.toDate = Date::fromDtos("20261227");
  // Stored in Big5 and expected as Unicode, like the address fragment and the sender's name.
  label.handlingState = big5::fromUtf8("已聯絡");
  label.handlerCode = "S1";
  // The context is passed along with the criteria because the title, address and telephone of the
  // sender come from there.
  testing::expectVariables("plabelc", plabelcVariables(c.f.ctx, label),
                           {{"nPaperno", 3},
                            {"cBctmno", "B001"},
                            {"cEctmno", "C009"},
                            {"cAddressc", QString::fromUtf8("台北")},
                            {"cSupkindno", "A"},
                            {"cSkno", "K1"},
                            {"nMonth", 5},
                            {"nByear", 20},
                            {"nEyear", 60},
                            {"cGradeno", "G1"},
                            {"cBdayno", first},
                            {"cEdayno", last},
                            {"cWkname", QString::fromUtf8("已聯絡")},
                            {"cSalesno", "S1"},
                            {"xTitle", QString::fromUtf8("好客公司")},
                            {"xAddress", QString::fromUtf8("台北市一路1號")},
                            {"xTel", "02-1234"}});

  PqzctmCriteria print = printDefaults();
  print.firstCustomerNo = "B001";
  print.lastCustomerNo = "C009";
  print.addressFragment = big5::fromUtf8("台中");
  print.printMode = 2;
  print.postalAreaCode = "100";
  // The birth month is text in this report and is expected as the text 5, whereas the labels and
  // the new-customer list hand over a number.
  print.birthMonth = "5";
  print.supplierCategory = "A";
  print.skinTypeCode = "K1";
  print.sourceCode = "AB";
  print.gradeCode = "G1";
  print.handlerCode = "S2";
  testing::expectVariables("pqzctm", pqzctmVariables(print),
                           {{"cBctmno", "B001"},
                            {"cEctmno", "C009"},
                            {"cAddrno", QString::fromUtf8("台中")},
                            {"lnOpkey", 2},
                            {"lcAreano", "100"},
                            {"lcMon", "5"},
                            {"lcSupkindno", "A"},
                            {"lcSkno", "K1"},
                            {"lcCsno", "AB"},
                            {"lcGradeno", "G1"},
                            {"lcSalesno", "S2"}});

  // Five different values, so two criteria exchanged on their way to the layout would show.
  testing::expectVariables("pctmpic", pctmpicVariables({"B001", "C009", "A", "AB", "W"}),
                           {{"lcBctmno", "B001"},
                            {"lcEctmno", "C009"},
                            {"lcBsupkindno", "A"},
                            {"lcEsupkindno", "AB"},
                            {"lcCsno", "W"}});

  // The handlers S1 and S2 and the closing date are left from newDefaults and are expected below
  // along with the values set here.
  PdsnewCriteria fresh = newDefaults();
  fresh.fromDate = Date::fromDtos("20261201");
  fresh.firstCustomerNo = "B001";
  fresh.lastCustomerNo = "C009";
  fresh.birthMonth = 5;
  fresh.minAge = 20;
  fresh.maxAge = 60;
  fresh.addressFragment = big5::fromUtf8("高雄");
  fresh.gradeCode = "G1";
  fresh.skinTypeCode = "K1";
  fresh.supplierCategory = "A";
  testing::expectVariables("pdsnew", pdsnewVariables(fresh),
                           {{"lcBdayno", first},
                            {"lcEdayno", last},
                            {"lcBsalesno", "S1"},
                            {"lcEsalesno", "S2"},
                            {"lcBctmno", "B001"},
                            {"lcEctmno", "C009"},
                            {"lcBiday", 5},
                            {"nByear", 20},
                            {"nEyear", 60},
                            {"lcAddress", QString::fromUtf8("高雄")},
                            {"lcGradeno", "G1"},
                            {"lcSkno", "K1"},
                            {"lcSupkindno", "A"}});
}

}  // namespace
}  // namespace kv::reports
