// The previewer's rules without its window: page ranges, the search, the
// export record, and every toolbar step driven through PreviewController
// with the dialogs and the message service scripted.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>

#include "framework/preview_util.h"
#include "reportkit/report_document.h"
#include "shell/desktop.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::framework {
namespace {

using kv::shell::ScriptedMessages;
using testing::SampleReport;
using testing::pagesShown;

// A typed scope becomes an ordered range that starts at page 1 or later. Blanks are skipped, and a
// side without digits counts as zero. A zero or missing first page becomes 1, so "-6" gives 1 to
// 6. A zero or missing last page becomes the first, so "7-0" gives 7 to 7 and "-" gives 1 to 1. A
// backwards pair is swapped, as "9-3" shows. The end is not cut to a document's length here, so
// "12-100" stays as it is.
TEST(PageScope, RangesAreReadAsThePreviewerReadsThem) {
  const struct {
    const char* scope;
    int first, last;
  } cases[] = {
      {"0-5", 1, 5}, {"7-0", 7, 7}, {"9-3", 3, 9}, {"3-7", 3, 7}, {"  2-  4", 2, 4}, {"-", 1, 1},
      {"5-", 5, 5},  {"-6", 1, 6},  {"x-y", 1, 1}, {"12-100", 12, 100}, {"4-4", 4, 4},
  };
  for (const auto& c : cases) {
    const PageRange r = normalisePageScope(QString::fromUtf8(c.scope));
    EXPECT_EQ(r.first, c.first) << c.scope;
    EXPECT_EQ(r.last, c.last) << c.scope;
  }
  EXPECT_FALSE(printChoiceFor(QStringLiteral("NOPRT")).print);
  // An answer that names no range gives 0 to 0, which stands for the whole document. An empty
  // answer is therefore all pages, while normalisePageScope reads a lone "-" as page 1.
  for (const char* all : {"ALL", "", "全部"}) {
    const PrintChoice p = printChoiceFor(QString::fromUtf8(all));
    EXPECT_TRUE(p.print) << all;
    EXPECT_EQ(p.range.first, 0) << all;
    EXPECT_EQ(p.range.last, 0) << all;
  }
  const PrintChoice back = printChoiceFor(QStringLiteral("9-3"));
  EXPECT_TRUE(back.print);
  EXPECT_EQ(back.range.first, 3);
  EXPECT_EQ(back.range.last, 9);
}

// The offered name drops the folder and the old ending and then takes the target's own ending, so
// "/tmp/a/rep.old" with XFF gives "rep.XFF". XLS and DOC end in xlsx and docx; the other targets
// here become the ending as they stand.
TEST(PageScope, ExportRecordNamesAndFormatList) {
  const struct {
    const char* target;
    const char* file;
    const char* offered;
    int index;
  } cases[] = {
      {"XLS", "output", "output.xlsx", 1}, {"HTML", "output", "output.HTML", 2}, {"PDF", "output", "output.PDF", 3},
      {"DOC", "output", "output.docx", 4},  {"XFF", "/tmp/a/rep.old", "rep.XFF", 5}, {"TXT", "output", "output.TXT", 7},
      {"JPG", "pic.jpg", "pic.JPG", 9},
  };
  for (const auto& c : cases) {
    CusOptions rec{QString(), QString::fromLatin1(c.target), QString::fromLatin1(c.file)};
    EXPECT_EQ(offeredFileName(rec), QString::fromLatin1(c.offered)) << c.target;
    EXPECT_EQ(formatListIndex(QString::fromLatin1(c.target)), c.index) << c.target;
    // The index counts from 1, so it is lowered by one to reach the entry. Past the end value()
    // gives an empty string, so a list that is too short fails here as well.
    EXPECT_EQ(formatListEntries().value(c.index - 1).isEmpty(), false);
  }
  // Zero means that the target is not in the list. DOCX is how a DOC file ends, but it is not a
  // target name.
  EXPECT_EQ(formatListIndex(QStringLiteral("DOCX")), 0);
  EXPECT_EQ(exportButtons().size(), 7u);
  EXPECT_EQ(exportButton(ExportFormat::kPdf).tooltip, QStringLiteral("轉英文PDF"));
  EXPECT_EQ(exportButton(ExportFormat::kXff).objectName, QStringLiteral("Xffbtn"));
  EXPECT_EQ(exportButton(ExportFormat::kTxt).objectName, QStringLiteral("txtbtn"));
}

// findText takes the previous hit as its starting point and returns the next one after it. A
// default TextHit starts at the beginning of the document.
TEST(PageSearch, FindsEachOccurrenceInPageOrderAndWrapsRound) {
  testing::ensureApp();
  SampleReport report(20);  // 客戶1 .. 客戶20 on three pages
  auto doc = report.source().render({});
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->pages.size(), 3u);
  // "客戶1" is in 客戶1 (page 1) and 客戶10 .. 客戶16 (page 2), 客戶17 .. 19 (page 3).
  std::vector<int> pages;
  TextHit at;
  // Each hit is fed back as the next start. There are 1 + 7 + 3 = 11 occurrences, so the twelfth
  // search must come back to page 1.
  for (int i = 0; i < 12; ++i) {
    auto hit = findText(doc.value(), QStringLiteral("客戶1"), at);
    ASSERT_TRUE(hit.has_value());
    pages.push_back(hit->page);
    at = *hit;
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 1}));
  // A text that is absent has to end the wrapping search without a hit. An empty text, which a
  // plain string search would match anywhere, counts as not found too.
  EXPECT_FALSE(findText(doc.value(), QStringLiteral("沒有的字"), {}).has_value());
  EXPECT_FALSE(findText(doc.value(), QString(), {}).has_value());
  // A text found only once is found again from itself.
  auto once = findText(doc.value(), QStringLiteral("客戶20"), {});
  ASSERT_TRUE(once.has_value());
  EXPECT_EQ(findText(doc.value(), QStringLiteral("客戶20"), *once), once);
  // Letter case is ignored.
  EXPECT_TRUE(findText(doc.value(), QStringLiteral("第 3 頁").toLower(), {}).has_value());
}

// The dialog and the printer are replaced by callbacks that write into this fixture's members, so
// a controller must not outlive its test. It also works on the report through source(), which
// keeps a pointer to the SampleReport, so each test declares the report before the controller.
class ControllerTest : public testing::PreviewFixture {
 protected:
  // A controller whose export dialog answers with `scope` and `name`
  // (nullopt name: the offered name kept).
  std::unique_ptr<PreviewController> controller(SampleReport& r, QString scope = {},
                                                std::optional<QString> name = std::nullopt) {
    auto c = std::make_unique<PreviewController>(ctx, r.source());
    // The record already holds the target and the default name when the dialog is asked, so the
    // offered name is noted before the answer overwrites it.
    c->askOptions = [this, scope, name](CusOptions& rec, const QString& hint) {
      hints << hint;
      offered << offeredFileName(rec);
      rec.pageScope = scope;
      // An empty name is an answer of its own and is not the same as nullopt, which keeps the
      // offered name.
      rec.outputFile = name ? *name : offeredFileName(rec);
    };
    // Only the numbers of the pages that the range selects are kept. The list is emptied on each
    // call, so a value that a test put there beforehand survives only if nothing was printed.
    c->print = [this](const Document& d, PageRange range) {
      printed.clear();
      for (const auto* p : d.pagesIn(range)) printed.push_back(p->number);
      return kv::Status::Ok();
    };
    return c;
  }
  QStringList hints, offered;
  std::vector<int> printed;
};

// Text is read back through the pdftotext program, with "-" sending its output to standard output.
// A missing program or a failed run gives an empty string, so a check that some text is absent
// needs another check beside it for text that must be there.
QString pdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Sixty rows at eight to a page fill seven pages and half of an eighth. The answer "9-3" becomes 3
// to 9, and pagesIn then stops at page 8 because there is no ninth page.
TEST_F(ControllerTest, PrintAgainFollowsTheChoosersAnswer) {
  SampleReport r(60);  // 8 pages
  auto c = controller(r);
  ASSERT_TRUE(c->open().ok());
  ASSERT_EQ(pagesShown(*c), 8u);
  const struct {
    const char* answer;
    std::vector<int> pages;
  } cases[] = {
      {"ALL", {1, 2, 3, 4, 5, 6, 7, 8}}, {"", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"0-5", {1, 2, 3, 4, 5}},           {"7-0", {7}},
      {"9-3", {3, 4, 5, 6, 7, 8}},        {"    2-    3", {2, 3}},
  };
  for (const auto& cs : cases) {
    // -1 is no page number, so finding it afterwards would mean that the print callback was not
    // reached.
    printed = {-1};
    c->askPrintScope = [&] { return QString::fromUtf8(cs.answer); };
    c->printAgain();
    EXPECT_EQ(printed, cs.pages) << cs.answer;
  }
  printed = {-1};
  c->askPrintScope = [] { return QStringLiteral("NOPRT"); };
  // The count is taken just before the refused print, so that earlier runs of the report do not
  // blur the comparison.
  const int runs = r.runs;
  c->printAgain();
  EXPECT_EQ(printed, std::vector<int>{-1});
  EXPECT_EQ(r.runs, runs);  // nothing run, nothing printed
  EXPECT_TRUE(msgs.shown().empty());
  // Over the opening and all the prints, every selection of rows must have been undone again.
  EXPECT_EQ(r.selects, r.restores);
}

TEST_F(ControllerTest, PdfExportWithARangeShowsTheScopeFirstAndKeepsOnlyThosePages) {
  SampleReport r(20);
  auto c = controller(r, QStringLiteral("  2-  3"));
  const QString path = c->exportTo(ExportFormat::kPdf);
  EXPECT_EQ(path, dir + QStringLiteral("/output.PDF"));
  EXPECT_EQ(offered, QStringList{QStringLiteral("output.PDF")});
  EXPECT_EQ(hints, QStringList{QStringLiteral("本功能為簡易版,PDF僅支援英文字及英文版文件")});
  // A line is the message's letter followed by its text. The scope is shown with its leading
  // blanks gone and its inner ones kept.
  EXPECT_EQ(msgs.lines(), std::vector<std::string>{"D2-  3"});
  const QString text = pdfText(path);
  EXPECT_FALSE(text.contains(QStringLiteral("第 1 頁")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 2 頁")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 3 頁")));
  // Pages 2 and 3 hold rows 9 to 20. 客戶20 is the last row of all, and 客戶8 is the last one on page
  // 1, which the range leaves out.
  EXPECT_TRUE(text.contains(QStringLiteral("客戶20")));
  EXPECT_FALSE(text.contains(QStringLiteral("客戶8\n")));
}

// The range 3-3 must give a single page element, holding rows 17 to 20. The second half leaves the
// scope empty and expects all three pages in the text file.
TEST_F(ControllerTest, HtmlWithARangeShowsNoWaitWindowAndAllPagesWithout) {
  SampleReport r(20);
  auto c = controller(r, QStringLiteral("3-3"), QStringLiteral("part.html"));
  ASSERT_FALSE(c->exportTo(ExportFormat::kHtml).isEmpty());
  EXPECT_TRUE(msgs.shown().empty());
  QFile f(dir + QStringLiteral("/part.html"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_EQ(html.count(QStringLiteral("class=\"page\"")), 1);
  EXPECT_TRUE(html.contains(QStringLiteral("客戶17")));

  auto all = controller(r, QString(), QStringLiteral("all.TXT"));
  ASSERT_FALSE(all->exportTo(ExportFormat::kTxt).isEmpty());
  QFile t(dir + QStringLiteral("/all.TXT"));
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(t.readAll());
  // A form feed stands between two pages, so three pages have two of them.
  EXPECT_EQ(text.count('\f'), 2);
  // The blank after the 1 keeps 客戶10 to 客戶19 from satisfying this check.
  EXPECT_TRUE(text.contains(QStringLiteral("客戶1 ")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 3 頁")));
}

// Both exports look at the name before they run the report. A missing name and one made only of
// blanks give an empty result, no further run, no message and no file.
TEST_F(ControllerTest, AnEmptiedNameOrACancelMakesNothingAndSaysNothing) {
  SampleReport r(20);
  for (const QString& name : {QString(), QStringLiteral("   ")}) {
    auto c = controller(r, QStringLiteral("1-2"), name);
    const int runs = r.runs;
    EXPECT_TRUE(c->exportTo(ExportFormat::kXls).isEmpty());
    EXPECT_TRUE(c->exportJpeg().isEmpty());
    EXPECT_EQ(r.runs, runs);
  }
  EXPECT_TRUE(msgs.shown().empty());
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}

TEST_F(ControllerTest, AFailedConversionSaysWhichFileAndWhy) {
  SampleReport r(5);
  // The scratch folder exists but its "missing" subfolder does not, so the file cannot be written.
  // The name is a full path, and the message has to repeat it whole.
  auto c = controller(r, QString(), dir + QStringLiteral("/missing/out.xlsx"));
  EXPECT_TRUE(c->exportTo(ExportFormat::kXls).isEmpty());
  ASSERT_EQ(msgs.shown().size(), 1u);
  EXPECT_EQ(msgs.shown()[0].letter, 'W');
  EXPECT_NE(msgs.shown()[0].text.find((dir + QStringLiteral("/missing/out.xlsx")).toStdString()), std::string::npos);
  EXPECT_NE(msgs.shown()[0].text.find("轉檔失敗"), std::string::npos);
}

TEST_F(ControllerTest, JpegOfThreePagesIgnoresTheRangeAndSaysHowMany) {
  SampleReport r(20);
  auto c = controller(r, QStringLiteral("2-2"));
  const QStringList files = c->exportJpeg();
  ASSERT_EQ(files.size(), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(files[i - 1], dir + QStringLiteral("/output%1.JPG").arg(i));
    // Decoding each file shows that it holds a real picture and not just the right name.
    EXPECT_FALSE(QImageReader(files[i - 1]).read().isNull());
  }
  EXPECT_EQ(msgs.lines(), std::vector<std::string>{"S轉檔完成,共轉    3張,主檔名為:output1.JPG...."});

  // Messages pile up during a test, so the first export's line must go before the whole list is
  // compared again.
  msgs.clear();
  // A name typed with its own ending in small letters keeps one ending.
  auto lower = controller(r, QString(), QStringLiteral("pic.jpg"));
  const QStringList named = lower->exportJpeg();
  ASSERT_EQ(named.size(), 3);
  EXPECT_EQ(named[0], dir + QStringLiteral("/pic1.JPG"));
  EXPECT_EQ(msgs.lines(), std::vector<std::string>{"S轉檔完成,共轉    3張,主檔名為:pic1.JPG...."});
}

TEST_F(ControllerTest, ASavedDocumentOpensWithItsPagesAndExportsStillUseTheReport) {
  // The sizes tell the two documents apart: five rows make one page and twenty make three. 客戶20
  // exists only in the big report, so finding it in the text file proves which one was converted.
  SampleReport small(5), big(20);
  auto saver = controller(small, QString(), QStringLiteral("small.XFF"));
  const QString saved = saver->exportTo(ExportFormat::kXff);
  ASSERT_FALSE(saved.isEmpty());

  auto c = controller(big, QString(), QStringLiteral("after.TXT"));
  ASSERT_TRUE(c->open().ok());
  ASSERT_EQ(pagesShown(*c), 3u);
  ASSERT_TRUE(c->openSaved(saved));
  EXPECT_TRUE(c->showingSaved());
  ASSERT_EQ(pagesShown(*c), 1u);
  EXPECT_TRUE(c->shown().texts(c->shown().pages[0]).contains(QStringLiteral("客戶5")));
  // The conversion runs the report the previewer was opened with.
  ASSERT_FALSE(c->exportTo(ExportFormat::kTxt).isEmpty());
  QFile t(dir + QStringLiteral("/after.TXT"));
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(t.readAll()).contains(QStringLiteral("客戶20")));

  // A damaged file and a file of another kind named like XML: a clear
  // message, and the preview keeps what it showed.
  QFile bad(dir + QStringLiteral("/broken.XFF"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  QFile good(saved);
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  // The first 80 bytes of a good file make a document that begins correctly and then breaks off.
  bad.write(good.readAll().left(80));
  // Closing writes the buffered bytes to disk, where openSaved reads them.
  bad.close();
  QFile xml(dir + QStringLiteral("/report.XML"));
  ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
  xml.write("<?xml version=\"1.0\"?><x/>");
  xml.close();
  msgs.clear();
  EXPECT_FALSE(c->openSaved(dir + QStringLiteral("/broken.XFF")));
  EXPECT_FALSE(c->openSaved(dir + QStringLiteral("/report.XML")));
  ASSERT_EQ(msgs.shown().size(), 2u);
  EXPECT_NE(msgs.lines()[0].find("W報表檔無法開啟:"), std::string::npos);
  EXPECT_NE(msgs.lines()[0].find("已損壞"), std::string::npos) << msgs.lines()[0];
  EXPECT_NE(msgs.lines()[1].find("不是報表文件"), std::string::npos) << msgs.lines()[1];
  // One page is the saved document; the report itself would show three.
  EXPECT_EQ(pagesShown(*c), 1u);
}

TEST_F(ControllerTest, MailWithoutAMailClientSaysSoAndTheReportStaysUsable) {
  SampleReport r(5);
  auto c = controller(r);
  ASSERT_TRUE(c->open().ok());
  // The mail client's path leads nowhere, so kvmail takes its failure path whatever is installed
  // on the machine.
  c->mail = [] { return kv::shell::kvmail("", "", "", "", {"/no/such/xdg-email", "xdg-open", 1000}); };
  c->sendMail();
  EXPECT_EQ(msgs.lines(), std::vector<std::string>{kv::shell::kMailMissingMessage});
  EXPECT_EQ(pagesShown(*c), 1u);
  // A mail step that succeeds must leave no message, and the same controller must still accept it
  // after the failure.
  c->mail = [] { return kv::Status::Ok(); };
  msgs.clear();
  c->sendMail();
  EXPECT_TRUE(msgs.shown().empty());
}

}  // namespace
}  // namespace kv::framework
