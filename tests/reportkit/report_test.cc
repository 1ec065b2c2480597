// The report engine: pagination (the dry run's count is the real count),
// page ranges, groups and totals, stretching text, labels, run-time errors.
#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>

#include "reportkit/fonts.h"
#include "reportkit/report.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::mustParse;
using testing::mustRender;
using testing::pageTexts;

// Tests share no rows, layouts or documents. The suite hook only makes the application object,
// which has to exist before a font is measured, so a test can run alone or in any order.
class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureApp(); }
};

// 100 x 100 mm paper, 10 mm margins, 10 mm page header and footer: the body
// holds exactly ten 6 mm detail rows (60 mm).
const char* kPaged = R"(kvreport 1
page width=100 height=100 left=10 top=10 right=10 bottom=10
total pagesum sum reset=page : n
band pageheader height=10
  text x=0 y=0 w=80 h=10 : "HEAD"
end
band detail height=6
  field x=0 y=0 w=80 h=6 : "row " + TRANSFORM(n)
end
band pagefooter height=10
  field x=0 y=0 w=40 h=10 : "page " + TRANSFORM(_pageno) + "/" + TRANSFORM(nTotpage)
  field x=40 y=0 w=40 h=10 : "sum " + TRANSFORM(pagesum)
end
)";

// Numbers from 1, so row texts and page sums can be worked out by hand; 0 gives a source with
// columns but no rows. Only the first column gets a value, and memo is left off.
MemoryRowSource numbered(int n) {
  MemoryRowSource rows({QStringLiteral("n"), QStringLiteral("memo")});
  for (int i = 1; i <= n; ++i) rows.addRow({double(i)});
  return rows;
}

// The detail texts of every page, and a check that rows come once, in order.
std::vector<int> rowsPerPage(const Document& doc) {
  std::vector<int> counts;
  // Runs on across page breaks, so a row that is lost or printed twice at a break shows as a
  // mismatch. Rows missing at the very end do not show here; the caller compares the sum of the
  // counts for that.
  int expect = 1;
  for (const QStringList& texts : pageTexts(doc)) {
    int c = 0;
    for (const QString& t : texts) {
      if (!t.startsWith(QStringLiteral("row "))) continue;
      EXPECT_EQ(t, QStringLiteral("row %1").arg(expect));
      ++expect;
      ++c;
    }
    // A page without detail rows still gets its 0, which keeps index and page number in step: a
    // title page followed by ten rows gives {0, 10}.
    counts.push_back(c);
  }
  return counts;
}

TEST_F(ReportTest, DryRunCountEqualsPrintedPages) {
  struct Case {
    const char* name;
    QString extraBands;
    int rows;
    int pages;
  };
  const QString title = QStringLiteral("band title height=12\n text x=0 y=0 w=80 h=6 : 'T'\nend\n");
  // With newpage the title keeps page 1 to itself, so ten rows that would fill one page exactly
  // end on page 2.
  const QString titlePage = QStringLiteral("band title height=12 newpage\n text x=0 y=0 w=80 h=6 : 'T'\nend\n");
  const QString summary = QStringLiteral("band summary height=12\n text x=0 y=0 w=80 h=6 : 'S'\nend\n");
  // A title that leaves 4 mm: even the first 6 mm row goes to page 2.
  const QString highTitle = QStringLiteral("band title height=56\n text x=0 y=0 w=80 h=6 : 'T'\nend\n");
  // The summary goes to a new page even where there is room: three rows use 18 of 60 mm and the
  // report still has two pages.
  const QString summaryPage = QStringLiteral("band summary height=12 newpage\n text x=0 y=0 w=80 h=6 : 'S'\nend\n");
  // Cases sit on both sides of each page boundary. No rows still gives one page, 20 rows give no
  // empty third page, and 995 rows are 99 full pages and one with five rows. The last case has no
  // rows at all, so its two pages are the title's and the summary's.
  const Case cases[] = {
      {"no rows", "", 0, 1},
      {"one row", "", 1, 1},
      {"exact fit", "", 10, 1},
      {"one over", "", 11, 2},
      {"two full pages", "", 20, 2},
      {"many", "", 995, 100},
      // A 12 mm title leaves room for 8 rows on page 1 (48 of 60 mm).
      {"title, fits", title, 8, 1},
      {"title, one over", title, 9, 2},
      {"title on its own page", titlePage, 10, 2},
      {"high title, no rows", highTitle, 0, 1},
      {"high title, one row", highTitle, 1, 2},
      // A 12 mm summary after 8 rows fits (48 + 12 = 60), after 9 it moves on.
      {"summary fits", summary, 8, 1},
      {"summary moves", summary, 9, 2},
      {"summary on its own page", summaryPage, 3, 2},
      {"summary on its own page, full page", summaryPage, 10, 2},
      {"summary on its own page after the title", title + summaryPage, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra bands are plain layout text put after the last "end" of kPaged, which closes with
    // a line break; each piece therefore has to begin on a band line and end with its own line
    // break.
    const Layout layout = mustParse(QString::fromUtf8(kPaged) + c.extraBands);
    const MemoryRowSource rows = numbered(c.rows);
    Variables vars;
    vars.set(QStringLiteral("nTotpage"), 0);  // as report forms do before counting
    auto counted = countPages(layout, rows, vars);
    // Has to stop the test here, because value() below needs a successful result.
    ASSERT_TRUE(counted.ok()) << counted.status().message();
    EXPECT_EQ(counted.value(), c.pages);
    // Spelled in capitals on purpose of the check below: names ignore case, so this replaces the 0
    // set before. Were it a second variable, the footers would print "page 1/0".
    vars.set(QStringLiteral("NTOTPAGE"), counted.value());
    const Document doc = mustRender(layout, rows, vars);
    EXPECT_EQ(doc.pageCount, c.pages);
    ASSERT_EQ(int(doc.pages.size()), c.pages);
    const std::vector<int> perPage = rowsPerPage(doc);
    int total = 0;
    for (int k : perPage) total += k;
    // Closes the gap left by rowsPerPage, which cannot tell that the last rows are missing.
    EXPECT_EQ(total, c.rows);
    // Every page has its header and its footer with the page total.
    for (int p = 0; p < c.pages; ++p) {
      const QStringList texts = doc.texts(doc.pages[size_t(p)]);
      // contains() compares whole texts, so page 2 of 3 must print exactly "page 2/3"; a footer
      // still holding the 0 from the counting run fails.
      EXPECT_TRUE(texts.contains(QStringLiteral("page %1/%2").arg(p + 1).arg(c.pages))) << texts.join('|').toStdString();
    }
  }
}

// The footer reads pagesum before the reset for the next page, and the row that did not fit must
// count only for the page it is printed on. If row 11 were added before page 1 closed, that footer
// would show 66 instead of 55.
TEST_F(ReportTest, PageTotalsHoldTheirOwnPageOnly) {
  const Layout layout = mustParse(QString::fromUtf8(kPaged));
  const MemoryRowSource rows = numbered(25);
  Variables vars;
  vars.set(QStringLiteral("nTotpage"), 3);
  const Document doc = mustRender(layout, rows, vars);
  ASSERT_EQ(doc.pageCount, 3);
  // Rows 1-10, 11-20, 21-25.
  const int sums[] = {55, 155, 115};
  // A sum without the reset would run on and print 210 and 325 on pages 2 and 3.
  for (int p = 0; p < 3; ++p)
    EXPECT_TRUE(doc.texts(doc.pages[size_t(p)]).contains(QStringLiteral("sum %1").arg(sums[p])))
        << doc.texts(doc.pages[size_t(p)]).join('|').toStdString();
}

// A range chooses which pages are kept, not which rows are read. Totals and page numbers have to
// run through the skipped pages too, or the kept ones would differ from the full print.
TEST_F(ReportTest, PageRangesKeepOnlyThosePages) {
  const Layout layout = mustParse(QString::fromUtf8(kPaged));
  const MemoryRowSource rows = numbered(95);  // 10 pages
  Variables vars;
  vars.set(QStringLiteral("nTotpage"), 10);
  const Document full = mustRender(layout, rows, vars);
  ASSERT_EQ(full.pageCount, 10);
  struct Case {
    PageRange range;
    std::vector<int> pages;
  };
  // A 0 leaves that end open: {0, 2} starts at the first page and {9, 0} runs to the last. An end
  // past the last page is cut back, so {8, 40} keeps 8 to 10, and a range wholly beyond it gives
  // no pages and no error.
  const Case cases[] = {
      {{3, 5}, {3, 4, 5}},
      {{0, 2}, {1, 2}},
      {{9, 0}, {9, 10}},
      {{0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{7, 7}, {7}},
      {{8, 40}, {8, 9, 10}},
      {{12, 15}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.range.first << "-" << c.range.last);
    RenderOptions options;
    options.range = c.range;
    const Document part = mustRender(layout, rows, vars, options);
    // pageCount stays the length of the whole report, while pages holds just the kept ones; for
    // {12, 15} that is 10 and none.
    EXPECT_EQ(part.pageCount, 10);
    std::vector<int> numbers;
    for (const Page& p : part.pages) {
      numbers.push_back(p.number);
      // Looks the page up by its printed number, since its index in the part differs: page 3 is at
      // index 0 for {3, 5}. The full document holds all ten pages, so the lookup finds one.
      EXPECT_EQ(part.texts(p), full.texts(*full.page(p.number)));
    }
    EXPECT_EQ(numbers, c.pages);
    // Picking the range from a finished document must give as many pages as rendering with it.
    EXPECT_EQ(full.pagesIn(c.range).size(), c.pages.size());
  }
}

// The row order matters. Category B ends the first region and begins the second, so only the
// region changes there, and the first amount is 10, which the division error case relies on.
MemoryRowSource salesRows() {
  MemoryRowSource rows({QStringLiteral("region"), QStringLiteral("cat"), QStringLiteral("amount")});
  const struct { const char* region; const char* cat; double amount; } data[] = {
      {"北", "A", 10}, {"北", "A", 20}, {"北", "B", 5}, {"南", "B", 7}, {"南", "C", 1}, {"南", "C", 2},
  };
  for (const auto& d : data) rows.addRow({QString::fromUtf8(d.region), QString::fromUtf8(d.cat), d.amount});
  return rows;
}

// Groups are listed from the outside in. At a break the footers run from the inner group outwards,
// then the headers from the outer inwards, and totals with reset= start again for their group
// alone.
TEST_F(ReportTest, NestedGroupsWithSumsAndCounts) {
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=297 left=10 top=10 right=10 bottom=10
group region : region
group cat : cat
total catsum sum reset=cat : amount
total catcount count reset=cat
total regionsum sum reset=region : amount
total allsum sum : amount
total allcount count
total biggest max : amount
total average avg : amount
band groupheader region height=6
  field x=0 y=0 w=80 h=6 : "H1 " + region
end
band groupheader cat height=6
  field x=0 y=0 w=80 h=6 : "H2 " + cat
end
band detail height=6
  field x=0 y=0 w=80 h=6 : "D " + cat + " " + TRANSFORM(amount) + " run " + TRANSFORM(allsum)
end
band groupfooter cat height=6
  field x=0 y=0 w=80 h=6 : "F2 " + region + cat + " n=" + TRANSFORM(catcount) + " sum=" + TRANSFORM(catsum)
end
band groupfooter region height=6
  field x=0 y=0 w=80 h=6 : "F1 " + region + " sum=" + TRANSFORM(regionsum)
end
band summary height=6
  field x=0 y=0 w=80 h=6 : "S " + TRANSFORM(allcount) + " " + TRANSFORM(allsum) + " max " + TRANSFORM(biggest) + " avg " + TRANSFORM(average, "99.99")
end
)"));
  const MemoryRowSource rows = salesRows();
  const Document doc = mustRender(layout, rows);
  ASSERT_EQ(doc.pageCount, 1);
  // A row is added to the totals before its detail band prints, so the first line already says
  // "run 10". Footers print with the fields of the group that ended: "F2 北A" comes out when the
  // next row is already B. The average is 45 / 6 = 7.5, and the five places of "99.99" give "
  // 7.50", hence the two blanks after "avg".
  const QStringList want = {
      "H1 北", "H2 A", "D A 10 run 10", "D A 20 run 30", "F2 北A n=2 sum=30",
      "H2 B", "D B 5 run 35", "F2 北B n=1 sum=5", "F1 北 sum=35",
      // The inner group starts afresh with the outer one, although cat is B
      // on both sides of the break.
      "H1 南", "H2 B", "D B 7 run 42", "F2 南B n=1 sum=7",
      "H2 C", "D C 1 run 43", "D C 2 run 45", "F2 南C n=2 sum=3", "F1 南 sum=10",
      "S 6 45 max 20 avg  7.50",
  };
  EXPECT_EQ(doc.texts(doc.pages[0]), want);
}

// The %1 in the group line takes the option under test, so both layouts are otherwise the same.
// The body is 60 mm, ten lines of 6 mm: the group header and nine rows fill page 1, and a10 opens
// page 2.
TEST_F(ReportTest, GroupsOnNewPagesAndRepeatedHeaders) {
  const QString base = QStringLiteral(R"(kvreport 1
page width=100 height=100 left=10 top=10 right=10 bottom=10
group g %1 : g
band pageheader height=10
  text x=0 y=0 w=80 h=10 : "HEAD"
end
band groupheader g height=6
  field x=0 y=0 w=80 h=6 : "G " + g
end
band detail height=6
  field x=0 y=0 w=80 h=6 : g + TRANSFORM(n)
end
band pagefooter height=10
  text x=0 y=0 w=80 h=10 : "FOOT"
end
)");
  MemoryRowSource rows({QStringLiteral("g"), QStringLiteral("n")});
  for (int i = 1; i <= 12; ++i) rows.addRow({QStringLiteral("a"), double(i)});
  for (int i = 1; i <= 2; ++i) rows.addRow({QStringLiteral("b"), double(i)});

  {  // newpage: "b" starts page 3 although page 2 has room.
    const Layout layout = mustParse(base.arg(QStringLiteral("newpage")));
    const Document doc = mustRender(layout, rows);
    // The layout uses no variables, so an empty set is enough; the dry run must follow the forced
    // break as the real one does.
    EXPECT_EQ(countPages(layout, rows, {}).value(), doc.pageCount);
    ASSERT_EQ(doc.pageCount, 3);
    // Without repeat, the rest of "a" goes on with no group header.
    EXPECT_EQ(doc.texts(doc.pages[1]), QStringList({"HEAD", "a10", "a11", "a12", "FOOT"}));
    EXPECT_EQ(doc.texts(doc.pages[2]), QStringList({"HEAD", "G b", "b1", "b2", "FOOT"}));
  }
  {  // repeat: page 2 continues "a" under its header again.
    // The repeated header uses room in the body. Page 2 then holds seven lines, 42 of 60 mm, so
    // "b" can start there and no third page is needed.
    const Layout layout = mustParse(base.arg(QStringLiteral("repeat")));
    const Document doc = mustRender(layout, rows);
    EXPECT_EQ(countPages(layout, rows, {}).value(), doc.pageCount);
    ASSERT_EQ(doc.pageCount, 2);
    const QStringList page1 = doc.texts(doc.pages[0]);
    EXPECT_EQ(page1.first(), "HEAD");
    EXPECT_EQ(page1.at(1), "G a");
    EXPECT_EQ(page1.size(), 1 + 1 + 9 + 1);  // header, group header, 9 rows, footer
    EXPECT_EQ(doc.texts(doc.pages[1]), QStringList({"HEAD", "G a", "a10", "a11", "a12", "G b", "b1", "b2", "FOOT"}));
  }
}

// With no page header or footer the body is 80 mm, from 10 to 90. A wrapped memo raises its band,
// and the box marked stretch has to follow the band's height.
TEST_F(ReportTest, StretchingTextWrapsAndGrowsTheBand) {
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=100 left=10 top=10 right=10 bottom=10
band detail height=6
  field x=0 y=0 w=10 h=6 : TRANSFORM(n)
  field x=10 y=0 w=40 h=6 stretch : memo
  box x=0 y=0 w=80 h=6 stretch
  field x=55 y=0 w=20 h=6 : "cut " + memo
end
)"));
  const QString longText = QStringLiteral("客服人員於電話中說明產品的使用方式,客戶表示了解並同意下次回訪。"
                                          "Second sentence in Latin letters to wrap at blanks.");
  MemoryRowSource rows({QStringLiteral("n"), QStringLiteral("memo")});
  // Every third row is long: ten long rows and twenty of one line.
  for (int i = 1; i <= 30; ++i) rows.addRow({double(i), i % 3 == 0 ? longText : QStringLiteral("短")});
  const Document doc = mustRender(layout, rows);
  const int counted = countPages(layout, rows, {}).value();
  EXPECT_EQ(counted, doc.pageCount);
  EXPECT_GT(doc.pageCount, 3);  // 30 fixed rows of 6 mm would fit 3 pages of 80 mm

  TextMeasurer m;
  // Has to be the font the fields print in; the layout names none, so the default applies. The
  // widths and line counts below depend on it.
  const FontSpec font;
  QString joined;
  int stretchLines = 0;
  int longRows = 0;
  for (const Page& page : doc.pages) {
    double lastBottom = 0;
    for (const PageItem& item : page.items) {
      if (const auto* t = std::get_if<TextItem>(&item)) {
        // Nothing is wider than its box; texts stay inside the body.
        EXPECT_LE(m.width(font, t->text), t->rect.width() + 0.01) << t->text.toStdString();
        EXPECT_LE(t->rect.bottom(), 90.01);
        // Picks the memo by position: the other two fields start at 10 and 65. Each wrapped line
        // is a text item of its own, so counting items counts lines.
        if (t->rect.x() == 20) {  // the stretching field (x = 10 + left margin)
          joined += t->text;
          ++stretchLines;
        }
      }
      if (const auto* b = std::get_if<BoxItem>(&item)) {
        // Each band draws one box as tall as itself, so the boxes stand for the bands; lastBottom
        // starts again at 0 on each page.
        EXPECT_GE(b->rect.top(), lastBottom - 0.01);  // bands do not overlap
        lastBottom = b->rect.bottom();
        // A one-line band is 6 mm high. Exactly ten taller boxes also show that a long row moves
        // whole to the next page and is not split into two boxes.
        if (b->rect.height() > 6.5) ++longRows;
      }
    }
  }
  EXPECT_EQ(longRows, 10);
  // All of the long text is there, in order, split only at line ends.
  const int linesOfLong = int(m.wrap(font, longText, 40).size());
  EXPECT_GE(linesOfLong, 4);
  // Twenty short rows give one line each; if the long text wrapped to 5 lines, this would expect
  // 70.
  EXPECT_EQ(stretchLines, 10 * linesOfLong + 20);
  QString compact = longText;
  // Wrapping may drop the blank at a line end, so blanks are taken out of both texts before
  // comparing. Finding the whole text ten times in one piece proves that no character was lost or
  // moved.
  compact.remove(' ');
  QString got = joined;
  got.remove(' ');
  EXPECT_EQ(got.count(compact), 10);
}

// The long row does not fit below the first, so it takes page 2 alone. What passes the foot is
// dropped, not carried over; otherwise there would be more than three pages.
TEST_F(ReportTest, TextLongerThanAPageIsCutAtTheFoot) {
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=100 left=10 top=10 right=10 bottom=10
band detail height=6
  field x=0 y=0 w=80 h=6 stretch : memo
  box x=0 y=0 w=80 h=6 stretch
end
band pagefooter height=10
  text x=0 y=0 w=80 h=10 : "FOOT"
end
)"));
  MemoryRowSource rows({QStringLiteral("memo")});
  rows.addRow({QStringLiteral("短")});
  rows.addRow({QString(2000, QChar(0x6587))});  // far more than one page of lines
  rows.addRow({QStringLiteral("後")});
  const Document doc = mustRender(layout, rows);
  EXPECT_EQ(countPages(layout, rows, {}).value(), 3);
  ASSERT_EQ(doc.pageCount, 3);
  for (const PageItem& item : doc.pages[1].items) {
    if (const auto* t = std::get_if<TextItem>(&item)) {
      // The footer itself runs from 80 to 90 mm and is left out of this limit.
      if (t->text != "FOOT") EXPECT_LE(t->rect.bottom(), 80.01);  // the footer starts at 80
    } else if (const auto* b = std::get_if<BoxItem>(&item)) {
      EXPECT_LE(b->rect.bottom(), 80.01);
    }
  }
  EXPECT_EQ(doc.texts(doc.pages[2]), QStringList({"後", "FOOT"}));
}

// Two across and three down make six labels a page, so 13 rows fill two pages and leave one label
// for the third. The order changes the places of the labels, not the page count.
TEST_F(ReportTest, LabelsFillAcrossOrDown) {
  const QString text = QStringLiteral(R"(kvlabel 1
page width=210 height=297 left=5 top=10
label width=100 height=38 across=2 down=3 hgap=2 vgap=4 order=%1
band label
  field x=1 y=1 w=90 h=6 : ctmname
  field x=1 y=8 w=90 h=6 : addressc
  field x=1 y=36 w=90 h=6 : "below the label is cut"
end
)");
  MemoryRowSource rows({QStringLiteral("ctmname"), QStringLiteral("addressc")});
  for (int i = 1; i <= 13; ++i) rows.addRow({QStringLiteral("客戶%1").arg(i), QStringLiteral("台北市%1號").arg(i)});
  for (const char* order : {"across", "down"}) {
    SCOPED_TRACE(order);
    const Layout layout = mustParse(text.arg(QLatin1String(order)));
    EXPECT_EQ(countPages(layout, rows, {}).value(), 3);
    const Document doc = mustRender(layout, rows);
    ASSERT_EQ(doc.pageCount, 3);
    std::vector<int> perPage;
    // Each label gives three items, because the field that runs past the 38 mm label still leaves
    // one.
    for (const Page& p : doc.pages) perPage.push_back(int(p.items.size()) / 3);
    EXPECT_EQ(perPage, std::vector<int>({6, 6, 1}));
    // The second label sits right of the first (across) or below it (down).
    const auto& second = std::get<TextItem>(doc.pages[0].items[3]);
    // Item 3 is the first field of the second label, as items come label by label.
    EXPECT_EQ(second.text, QStringLiteral("客戶2"));
    if (QLatin1String(order) == QLatin1String("across")) {
      // The step to the right is width plus gap, 100 + 2 = 102, and the field adds its own 1 mm: x
      // is 108.
      EXPECT_DOUBLE_EQ(second.rect.x(), 5 + 102 + 1);
      EXPECT_DOUBLE_EQ(second.rect.y(), 10 + 1);
    } else {
      EXPECT_DOUBLE_EQ(second.rect.x(), 5 + 1);
      // The step down is height plus gap, 38 + 4 = 42, so y is 53.
      EXPECT_DOUBLE_EQ(second.rect.y(), 10 + 42 + 1);
    }
    const auto& last = std::get<TextItem>(doc.pages[2].items[0]);
    EXPECT_EQ(last.text, QStringLiteral("客戶13"));
    // A lone label takes the first place of its page in either order: 5 + 1 = 6.
    EXPECT_DOUBLE_EQ(last.rect.topLeft().x(), 6);
  }
  MemoryRowSource none({QStringLiteral("ctmname"), QStringLiteral("addressc")});
  // Labels without rows give no page, unlike a report, which still prints one.
  EXPECT_EQ(countPages(mustParse(text.arg("across")), none, {}).value(), 0);
}

// Totals are exact: over many lines, a sum of rounded amounts is the sum of
// the lines as printed, to the cent, and so is an average of them times the
// count.  The rows give doubles, as a caller's gathered rows may.
TEST_F(ReportTest, TotalOfManyRoundedLinesIsTheSumOfThePrintedLines) {
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=100 left=10 top=10 right=10 bottom=10
total value sum : ROUND(qty * price, 2)
total mean avg : ROUND(qty * price, 2)
total n count
band detail height=5
  field x=0 y=0 w=80 h=5 : STR(ROUND(qty * price, 2), 18, 2)
end
band summary height=5
  field x=0 y=0 w=80 h=5 : "T" + STR(value, 18, 2) + " " + STR(mean * n, 18, 2)
end
)"));
  MemoryRowSource rows({QStringLiteral("qty"), QStringLiteral("price")});
  std::vector<int64_t> want;  // each line in cents
  // A fixed start makes the figures the same on each run, so a failing line can be found again.
  // The unsigned product wraps around, which the language defines.
  uint64_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int64_t qty = int64_t((seed >> 33) % 10000000);     // thousandths
    const int64_t price = int64_t((seed >> 7) % 100000000);   // ten-thousandths
    // Going through the decimal text gives the double nearest to the written figure, as if it had
    // been read from text.
    rows.addRow({QString::number(double(qty) / 1000, 'f', 3).toDouble(),
                 QString::number(double(price) / 10000, 'f', 4).toDouble()});
    const int64_t units = qty * price;  // 10^-7
    // Expected cents are worked out in whole numbers, half rounded up. A quantity of 1.005 at
    // 1.0000 is 1005 * 10000 = 10050000 units: 100 cents and a rest of 50000, so 101. The largest
    // product stays below 10^15 and fits the type.
    want.push_back(units / 100000 + (units % 100000 >= 50000 ? 1 : 0));
  }
  const Document doc = mustRender(layout, rows);
  int64_t printed = 0;
  size_t line = 0;
  QString summary;
  for (const QStringList& texts : pageTexts(doc)) {
    for (QString t : texts) {
      // Only the summary starts with a letter; the lines are bare numbers padded with blanks.
      if (t.startsWith('T')) {
        summary = t;
        continue;
      }
      ASSERT_LT(line, want.size());
      // Dropping the point turns "12.05" into 1205 cents, which holds because STR prints two
      // decimals.
      const int64_t c = t.trimmed().remove('.').toLongLong();
      EXPECT_EQ(c, want[line]) << "line " << line << ": " << t.toStdString();
      printed += c;
      ++line;
    }
  }
  EXPECT_EQ(line, want.size());
  // The cents are padded with a zero, or 1205 would become "12.5".
  const QString sum = QString::number(printed / 100) + '.' + QString::number(printed % 100).rightJustified(2, '0');
  // The mean times the count has to come back to the same cent, so the average must keep more
  // digits than the two it is printed with.
  EXPECT_EQ(summary, "T" + sum.rightJustified(18) + " " + sum.rightJustified(18));
}

TEST_F(ReportTest, RunTimeErrorsNameTheLayoutLine) {
  struct Case {
    const char* band;
    const char* message;
  };
  const Case cases[] = {
      {"total t sum : region\nband detail height=5\n field x=0 y=0 w=9 h=5 : t\nend\n",
       "test.rpt 第 2 行:統計 t 需要數字"},
      {"band detail height=5\n field x=0 y=0 w=9 h=5 : nosuch + 1\nend\n",
       "test.rpt 第 3 行:不明的名稱 'nosuch'(不是資料的欄位、變數或統計)"},
      {"band detail height=5\n field x=0 y=0 w=9 h=5 : region * 2\nend\n", "test.rpt 第 3 行:* 需要數字"},
      {"group g : amount / (amount - 10)\nband detail height=5\nend\n", "test.rpt 第 2 行:除數為零"},
      {"band detail height=5\n field x=0 y=0 w=9 h=5 : region + SPACE(2000000000)\nend\n",
       "test.rpt 第 3 行:運算式 SPACE(2000000000) 的寬度 2000000000 超過上限 254 字元"},
      {"band detail height=5\n field x=0 y=0 w=9 h=5 : STR(amount, 99999999)\nend\n",
       "test.rpt 第 3 行:運算式 STR(amount, 99999999) 的寬度 99999999 超過上限 254 字元"},
  };
  const MemoryRowSource rows = salesRows();
  for (const Case& c : cases) {
    const Layout layout = mustParse(QStringLiteral("kvreport 1\n") + QString::fromUtf8(c.band));
    // Calls the engine directly, as mustRender would count the expected error as a failed test.
    auto r = renderReport(layout, rows, {});
    ASSERT_FALSE(r.ok()) << c.band;
    EXPECT_EQ(r.status().message(), c.message);
  }
}

TEST_F(ReportTest, VariablesAndNullFields) {
  // The raw string needs the L delimiter: the text contains a closing bracket followed by a quote,
  // in when="ISNULL(ctmname)", which would end a plain one.
  const Layout layout = mustParse(QStringLiteral(R"L(kvreport 1
band title height=6
  field x=0 y=0 w=150 h=6 : "從 " + lcBdayno + " 至 " + lcEdayno
end
band detail height=6
  field x=0 y=0 w=150 h=6 : "[" + ctmname + "] " + DTOC(tradedate) + " " + TRANSFORM(_recno)
  field x=0 y=0 w=150 h=6 stretch when="ISNULL(ctmname)" : "無客戶資料"
  box x=0 y=0 w=150 h=6 when="_recno = 2"
end
)L"));
  // The column is in capitals and the layout writes it in small letters, so this also checks that
  // field names ignore case.
  MemoryRowSource rows({QStringLiteral("CTMNAME"), QStringLiteral("tradedate")});
  rows.addRow({QStringLiteral("王小明"), QDate(2026, 1, 2)});
  rows.addRow({QVariant(), QDate(2026, 1, 3)});  // a ticket without a customer
  Variables vars;
  vars.set(QStringLiteral("lcBdayno"), QStringLiteral("2026/01/01"));
  vars.set(QStringLiteral("lcEdayno"), QStringLiteral("2026/01/31"));
  const Document doc = mustRender(layout, rows, vars);
  // A null joined to text prints as nothing, hence "[]", and does not blank the whole line. A
  // field whose when= is false leaves no item, not even an empty one, so the first row has a
  // single text.
  EXPECT_EQ(doc.texts(doc.pages[0]),
            QStringList({"從 2026/01/01 至 2026/01/31", "[王小明] 2026/01/02 1", "[] 2026/01/03 2", "無客戶資料"}));
  int boxes = 0;
  for (const PageItem& item : doc.pages[0].items) boxes += std::holds_alternative<BoxItem>(item);
  EXPECT_EQ(boxes, 1);  // only where when= holds
  // The program's date order can replace the layout's date format, but
  // never with a two-digit year.
  RenderOptions american;
  american.dateFormat = QStringLiteral("MM/dd/yyyy");
  const Document us = mustRender(layout, rows, vars, american);
  ASSERT_EQ(us.pages.size(), 1u);
  // Index 0 is the title, so 1 is the first row.
  EXPECT_EQ(us.texts(us.pages[0]).at(1).toStdString(), "[王小明] 01/02/2026 1");
  // The two-digit form must make the render fail; quietly falling back to the layout's format
  // would hide the wrong setting.
  american.dateFormat = QStringLiteral("MM/dd/yy");
  auto refused = renderReport(layout, rows, vars, american);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "日期格式 MM/dd/yy 必須以四位數顯示年份(yyyy)");
}

}  // namespace
}  // namespace kv::report

namespace kv::report {
namespace {

// The engine sums cached character advances; that must be what Qt draws.
TEST_F(ReportTest, MeasuredWidthIsWhatQtDraws) {
  // One measurer serves all the fonts in turn, so an advance cached for one font and used for
  // another would show up here.
  TextMeasurer m;
  for (const FontSpec& font : {FontSpec{}, FontSpec{QString(), 14, true, false}, FontSpec{QStringLiteral("DejaVu Sans"), 9}}) {
    const QFontMetricsF qt(reportFont(font));
    for (const char* text : {"期間服務記錄明細表", "Customer list, page 12 of 40", "王小明 (0912-345-678) 台北市",
                             "１２３ＡＢＣ，。「」", "e\xCC\x81t\xC3\xA9"}) {
      const QString s = QString::fromUtf8(text);
      // Qt answers in font units, so its width is divided down to millimetres before the two are
      // compared.
      EXPECT_NEAR(m.width(font, s), qt.horizontalAdvance(s) / kFontUnitsPerMm, 0.05) << text;
      // The cut text is measured by Qt and not by the measurer, so an error in the cached widths
      // cannot confirm itself.
      const QString cut = m.fit(font, s, 20);
      EXPECT_LE(qt.horizontalAdvance(cut) / kFontUnitsPerMm, 20.05) << text;
    }
  }
}

}  // namespace
}  // namespace kv::report
