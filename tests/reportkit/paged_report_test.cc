// A report laid out page by page as its pages are asked for: every page is
// the one the whole run lays out, in whatever order the pages are asked
// for; the preview shows its first page having read only that page's rows,
// and steps and jumps by its keys and buttons; the printer writes the same
// pages as from the whole run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QToolButton>
#include <functional>
#include <set>

#include "reportkit/painter.h"
#include "reportkit/preview.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::mustParse;

// Every item of a page, as text: its kind, place, text and font.
QStringList describe(const Page& page) {
  QStringList out;
  auto rect = [](const QRectF& r) { return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
  for (const PageItem& item : page.items) {
    if (const auto* t = std::get_if<TextItem>(&item))
      out << QStringLiteral("text %1 %2 %3 %4 %5").arg(rect(t->rect), t->text, t->font.family).arg(t->font.size).arg(int(t->align));
    else if (const auto* l = std::get_if<LineItem>(&item))
      out << QStringLiteral("line %1,%2 %3,%4 %5").arg(l->from.x()).arg(l->from.y()).arg(l->to.x()).arg(l->to.y()).arg(l->pen);
    else if (const auto* b = std::get_if<BoxItem>(&item))
      out << QStringLiteral("box %1 %2 %3").arg(rect(b->rect)).arg(b->pen).arg(b->fill.name());
    else if (const auto* p = std::get_if<PictureItem>(&item))
      out << QStringLiteral("picture %1 %2").arg(rect(p->rect), p->path);
  }
  return out;
}

// Rows that count which rows were read.
class CountingRows : public MemoryRowSource {
 public:
  using MemoryRowSource::MemoryRowSource;
  QVariant value(int row, int field) const override {
    read.insert(row);
    return MemoryRowSource::value(row, field);
  }
  mutable std::set<int> read;
};

// Tickets of several days: a day group that repeats its header on a page it
// continues, an outer month group, day, page and report totals, a remark
// that wraps on some rows (rows of different heights), and the page total.
const char* kGrouped = R"(kvreport 1
page size=A5 left=10 top=10 right=10 bottom=10
font head size=14 bold
group month : LEFT(DTOS(tradedate), 6)
group day repeat : tradedate
total daysum sum reset=day : amount
total pagesum sum reset=page : amount
total allsum sum : amount
total daycount count reset=day :
band title height=14
  text x=0 y=0 w=128 h=10 align=center font=head : "期間服務記錄明細表"
end
band pageheader height=8
  field x=0 y=0 w=128 h=7 align=right : "第 " + ALLTRIM(STR(_pageno)) + " 頁 / 共 " + ALLTRIM(STR(nTotpage)) + " 頁"
end
band groupheader month height=7
  field x=0 y=0 w=60 h=6 : "月份: " + LEFT(DTOS(tradedate), 6)
end
band groupheader day height=7
  field x=0 y=0 w=60 h=6 : "日期: " + DTOC(tradedate)
end
band detail height=6
  field x=0 y=0 w=20 h=6 : tradeno
  field x=22 y=0 w=70 h=6 stretch : remark
  field x=94 y=0 w=34 h=6 align=right format="999,999.99" : amount
end
band groupfooter day height=8
  line x=94 y=0 x2=128 y2=0
  field x=0 y=1 w=60 h=6 : "本日 " + ALLTRIM(STR(daycount)) + " 筆"
  field x=94 y=1 w=34 h=6 align=right format="999,999.99" : daysum
end
band pagefooter height=8
  field x=0 y=1 w=128 h=6 align=right format="9,999,999.99" : pagesum
end
band summary height=10
  field x=94 y=1 w=34 h=6 align=right format="9,999,999.99" : allsum
end
)";

// The same rows with a title on a page of its own, a month that starts a
// new page, and a summary on a page of its own.
const char* kNewPages = R"(kvreport 1
page size=A5 left=10 top=10 right=10 bottom=10
group month newpage : LEFT(DTOS(tradedate), 6)
total monthsum sum reset=month : amount
band title height=20 newpage
  text x=0 y=0 w=128 h=10 : "封面"
end
band pageheader height=8
  field x=0 y=0 w=128 h=7 : "第 " + ALLTRIM(STR(_pageno)) + " 頁 / 共 " + ALLTRIM(STR(nTotpage)) + " 頁"
end
band detail height=9
  field x=0 y=0 w=20 h=6 : tradeno
  field x=22 y=0 w=70 h=6 stretch : remark
end
band groupfooter month height=8
  field x=94 y=1 w=34 h=6 align=right format="999,999.99" : monthsum
end
band summary height=10 newpage
  text x=0 y=0 w=60 h=6 : "合計"
end
)";

const char* kLabels = R"(kvlabel 1
page size=A4 left=5 top=10 right=5 bottom=10
label width=100 height=36 across=2 down=7 hgap=0 vgap=2 order=down
band label height=36
  field x=2 y=2 w=90 h=6 : tradeno
  field x=2 y=10 w=90 h=6 : remark
end
)";

// 240 tickets over three months, a few a day; every seventh has a remark
// long enough to wrap over several lines.
CountingRows tickets(int n = 240) {
  CountingRows rows({QStringLiteral("tradeno"), QStringLiteral("tradedate"), QStringLiteral("remark"),
                     QStringLiteral("amount")});
  for (int i = 0; i < n; ++i) {
    const QDate day = QDate(2023, 5, 1).addDays(i / 3);
    const QString remark = i % 7 == 0 ? QStringLiteral("客戶來電詢問產品的使用方式與保養,並要求專人回電說明退換貨的手續").repeated(1 + i % 3)
                                      : QStringLiteral("一般詢問");
    rows.addRow({QStringLiteral("T%1").arg(i + 1, 5, 10, QLatin1Char('0')), day, remark, 100.25 * (i % 13 + 1)});
  }
  return rows;
}

// The whole run with its page total, and the same run page by page; the
// paged run is null (and the test failed) when either failed.
struct Runs {
  Document whole;
  std::unique_ptr<PagedReport> paged;
};
Runs bothRuns(const Layout& layout, const RowSource& rows, const RenderOptions& options = {}, int cached = 4) {
  Runs out;
  Variables vars;
  kv::Result<Document> whole = renderWithPageTotal(layout, rows, vars, options);
  EXPECT_TRUE(whole.ok()) << whole.status().message();
  if (!whole.ok()) return out;
  out.whole = std::move(whole.value());
  vars.set(QStringLiteral("nTotpage"), out.whole.pageCount);
  kv::Result<std::unique_ptr<PagedReport>> paged = PagedReport::open(layout, rows, vars, options, cached);
  EXPECT_TRUE(paged.ok()) << paged.status().message();
  if (paged.ok()) out.paged = std::move(paged.value());
  return out;
}

// The grouped list over 240 tickets both ways (it holds its rows).
struct GroupedRuns {
  CountingRows rows = tickets();
  Runs runs = bothRuns(mustParse(QString::fromUtf8(kGrouped)), rows);
};

struct Case {
  const char* name;
  const char* layout;
  PageRange range;
};

class PagedReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureApp(); }
};

TEST_F(PagedReportTest, EveryPageIsTheWholeRunsPageInAnyOrder) {
  const Case cases[] = {
      {"groups, wrapped rows and totals", kGrouped, {}},
      {"pages of their own", kNewPages, {}},
      {"labels", kLabels, {}},
      {"a range of pages", kGrouped, {3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = mustParse(QString::fromUtf8(c.layout));
    CountingRows rows = tickets();
    RenderOptions options;
    options.range = c.range;
    Runs runs = bothRuns(layout, rows, options, 2);
    ASSERT_TRUE(runs.paged);
    const Document* whole = &runs.whole;
    ASSERT_GE(whole->pageCount, 6);
    PagedReport& p = *runs.paged;
    EXPECT_EQ(p.frame().pageCount, whole->pageCount);
    EXPECT_EQ(p.frame().title, whole->title);
    EXPECT_EQ(p.firstPage(), whole->pages.front().number);
    EXPECT_EQ(p.lastPage(), whole->pages.back().number);
    EXPECT_TRUE(p.frame().pages.empty());
    // Last first, then back to the start, then jumps both ways, each page
    // twice (once from the small cache, once laid out again).
    std::vector<int> order = {p.lastPage(), p.firstPage()};
    for (int n = p.lastPage() - 1; n > p.firstPage(); n -= 2) order.push_back(n);
    for (int n = p.firstPage() + 1; n < p.lastPage(); n += 2) order.push_back(n);
    for (int n = p.firstPage(); n <= p.lastPage(); ++n) order.push_back(n);
    for (int n : order) {
      SCOPED_TRACE(n);
      std::shared_ptr<const Page> page = p.page(n);
      ASSERT_TRUE(page) << p.error().toStdString();
      EXPECT_EQ(page->number, n);
      ASSERT_TRUE(whole->page(n));
      EXPECT_EQ(describe(*page), describe(*whole->page(n)));
    }
    EXPECT_FALSE(p.page(p.lastPage() + 1));
    EXPECT_FALSE(p.page(p.firstPage() - 1));
  }
}

TEST_F(PagedReportTest, TheGroupedListsBreaksAndTotalsAreOnItsPages) {
  // What the comparisons above rest on: the fixture does reach the cases.
  GroupedRuns g;
  ASSERT_TRUE(g.runs.paged);
  const Document* whole = &g.runs.whole;
  PagedReport& p = *g.runs.paged;
  const Document& frame = p.frame();
  auto texts = [&](int n) { return frame.texts(*p.page(n)); };
  const QString total = QString::number(whole->pageCount);
  EXPECT_TRUE(texts(1).contains(QStringLiteral("期間服務記錄明細表")));
  EXPECT_TRUE(texts(1).contains(QStringLiteral("第 1 頁 / 共 %1 頁").arg(total)));
  const QStringList last = texts(p.lastPage());
  EXPECT_TRUE(last.contains(QStringLiteral("第 %1 頁 / 共 %1 頁").arg(total)));
  // The report's sum of 240 tickets: 100.25 x (sum of i % 13 + 1).
  double sum = 0;
  for (int i = 0; i < 240; ++i) sum += 100.25 * (i % 13 + 1);
  const QString sumText = QLocale(QLocale::English).toString(sum, 'f', 2);
  EXPECT_EQ(last.filter(sumText).size(), 1) << sumText.toStdString() << " " << last.join('|').toStdString();
  EXPECT_EQ(sumText, QStringLiteral("166,314.75"));
  EXPECT_TRUE(last.contains(QStringLiteral("T00240")));
  // A day continued on the next page repeats its header there.
  int repeated = 0;
  for (int n = 2; n <= p.lastPage(); ++n) repeated += texts(n).filter(QStringLiteral("日期: ")).size() > 0;
  EXPECT_GE(repeated, p.lastPage() - 1);
}

TEST_F(PagedReportTest, APageThatCannotBeLaidOutSaysWhy) {
  // The dry run does not evaluate fixed fields: an error in one is met on
  // the page that prints it, and the pages before it are shown.
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page size=A5 left=10 top=10 right=10 bottom=10
band detail height=10
  field x=0 y=0 w=60 h=6 : IIF(tradeno = "T00100", STR(tradeno), tradeno)
end
)"));
  CountingRows rows = tickets();
  auto paged = PagedReport::open(layout, rows, {});
  ASSERT_TRUE(paged.ok()) << paged.status().message();
  PagedReport& p = *paged.value();
  ASSERT_TRUE(p.page(1));
  EXPECT_TRUE(p.error().isEmpty());
  const int bad = 100 / 19 + 1;  // 19 rows of 10 mm in a 190 mm body
  EXPECT_FALSE(p.page(bad));
  EXPECT_TRUE(p.error().contains(QStringLiteral("第 4 行"))) << p.error().toStdString();
  ASSERT_TRUE(p.page(bad + 1));
  EXPECT_TRUE(p.error().isEmpty());
}

TEST_F(PagedReportTest, PreviewShowsThePagesByItsKeysAndButtonsReadingOnlyThem) {
  // A list without groups or stretching fields: its page count needs no
  // row's values, so the rows read are those of the pages shown.
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page size=A5 left=10 top=10 right=10 bottom=10
total tickets count :
band pageheader height=8
  field x=0 y=0 w=128 h=7 : "第 " + ALLTRIM(STR(_pageno)) + " 頁 / 共 " + ALLTRIM(STR(nTotpage)) + " 頁"
end
band detail height=6
  field x=0 y=0 w=20 h=6 : tradeno
  field x=22 y=0 w=70 h=6 : remark
end
band summary height=8
  field x=0 y=1 w=60 h=6 : "合計筆數: " + ALLTRIM(STR(tickets))
end
)"));
  CountingRows rows = tickets(600);
  Variables vars;
  kv::Result<Document> whole = renderWithPageTotal(layout, rows, vars);
  ASSERT_TRUE(whole.ok());
  vars.set(QStringLiteral("nTotpage"), whole->pageCount);
  ASSERT_GE(whole->pageCount, 10);
  rows.read.clear();  // the paged run's own reading only
  auto paged = PagedReport::open(layout, rows, vars);
  ASSERT_TRUE(paged.ok());
  PreviewDialog dlg(*paged.value());
  dlg.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(dlg.shownPage());
  EXPECT_EQ(describe(*dlg.shownPage()), describe(*whole->page(1)));
  const int perPage = 31;  // 6 mm rows in a 190 - 8 mm body
  EXPECT_FALSE(rows.read.empty());
  EXPECT_LE(*rows.read.rbegin(), perPage) << "rows past the first page were read";
  const QList<QLabel*> total = dlg.findChildren<QLabel*>();
  bool totalShown = false;
  for (QLabel* l : total) totalShown |= l->text() == QStringLiteral("/ %1").arg(whole->pageCount);
  EXPECT_TRUE(totalShown);

  auto key = [&](int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &e);
  };
  auto button = [&](const char* name) {
    auto* b = dlg.findChild<QToolButton*>(QString::fromLatin1(name));
    EXPECT_TRUE(b);
    if (b) b->click();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int page;
  };
  const int last = whole->pageCount;
  const std::vector<Step> steps = {
      {"PgDn", [&] { key(Qt::Key_PageDown); }, 2},
      {"next", [&] { button("nextPage"); }, 3},
      {"End", [&] { key(Qt::Key_End); }, last},
      {"PgDn at the end", [&] { key(Qt::Key_PageDown); }, last},
      {"PgUp", [&] { key(Qt::Key_PageUp); }, last - 1},
      {"first", [&] { button("firstPage"); }, 1},
      {"PgUp at the start", [&] { key(Qt::Key_PageUp); }, 1},
      {"last", [&] { button("lastPage"); }, last},
      {"previous", [&] { button("prevPage"); }, last - 1},
      {"page box", [&] { dlg.findChild<QSpinBox*>(QStringLiteral("pageBox"))->setValue(5); }, 5},
      {"Home", [&] { key(Qt::Key_Home); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(dlg.currentPage(), s.page);
    ASSERT_TRUE(dlg.shownPage());
    EXPECT_EQ(dlg.shownPage()->number, s.page);
    EXPECT_EQ(describe(*dlg.shownPage()), describe(*whole->page(s.page)));
  }
  EXPECT_LE(dlg.width(), 1280);
  EXPECT_LE(dlg.height(), 800);
  EXPECT_FALSE(dlg.findChild<QToolButton*>(QStringLiteral("prevPage"))->isEnabled());
  EXPECT_TRUE(dlg.findChild<QToolButton*>(QStringLiteral("lastPage"))->isEnabled());
}

QString pdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringLiteral("FAILED");
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(PagedReportTest, PrintedPagesAreTheWholeRunsPages) {
  GroupedRuns g;
  ASSERT_TRUE(g.runs.paged);
  const Document* whole = &g.runs.whole;
  PagedReport* paged = g.runs.paged.get();
  const QString dir = testing::scratchDir(QStringLiteral("paged_print"));
  for (const PageRange range : {PageRange{}, PageRange{2, 4}}) {
    SCOPED_TRACE(range.first);
    auto print = [&](const QString& name, auto&& run) {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(dir + name);
      const kv::Status st = run(printer);
      EXPECT_TRUE(st.ok()) << st.message();
      return pdfText(dir + name);
    };
    const QString fromWhole = print("/whole.pdf", [&](QPrinter& pr) { return printDocument(pr, *whole, range); });
    const QString fromPages = print("/paged.pdf", [&](QPrinter& pr) { return printPages(pr, *paged, range); });
    ASSERT_NE(fromWhole, QStringLiteral("FAILED"));
    EXPECT_TRUE(fromWhole.contains(QStringLiteral("T00")));
    EXPECT_EQ(fromPages, fromWhole);
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir + "/none.pdf");
  EXPECT_EQ(printPages(printer, *paged, PageRange{90, 99}).code(), kv::Code::kInvalid);
}

}  // namespace
}  // namespace kv::report
