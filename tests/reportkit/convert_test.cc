// The conversion kit: every format written from the page model and read
// back by an independent reader (poppler for PDF, Python's zipfile and XML
// for the spreadsheet and the word-processor file, Qt's image reader for
// JPEG), and the report document's round trip and damage checks.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>

#include "reportkit/convert.h"
#include "reportkit/report_document.h"
#include "reportkit/zip_writer.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::mustParse;
using testing::mustRender;
using testing::scratchDir;

// Success gives the program's standard output, and failure gives a string starting with "FAILED: "
// followed by its standard error. Tests that look at a first line or a count check that prefix
// beforehand, so that a reader which did not run is reported as such and not as a wrong document.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // The wait is 30000 ms and also returns false when the program could not be started, in which
  // case the text after "FAILED: " may be empty. The exit status is looked at before the exit code
  // because the code means nothing after a crash.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads a zip member with Debian's Python.
QString zipMember(const QString& zip, const QString& member) {
  // With -c, Python's argv[0] is "-c", so the archive is argv[1] and the member argv[2]; passing
  // them as arguments spares any quoting of paths or Chinese names. A member that is absent, fails
  // its CRC or is not UTF-8 raises in Python, which exits non-zero and comes back as "FAILED: ".
  return run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys,zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))"),
              zip, member});
}

// The cells of the first sheet of an .xlsx as "A1=value" lines, read with
// Python's zipfile and ElementTree (shared strings resolved, numbers as
// stored).
QString xlsxCells(const QString& path) {
  // A cell without a value element gives no line. For a cell of type "s" the value is an index
  // into the shared strings; other values get the prefix "n:", which lets a test tell a real
  // number (C3=n:1234.5) from the same digits stored as text (C3=1234.5).
  const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for c in sheet.iter('{%s}c' % ns['m']):
    v = c.find('m:v', ns)
    if v is None: continue
    val = shared[int(v.text)] if c.get('t') == 's' else 'n:' + v.text
    sys.stdout.write('%s=%s\n' % (c.get('r'), val))
)";
  return run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
}

// The page count pdfinfo reads.
int pdfPages(const QString& path) {
  const QString info = run(QStringLiteral("pdfinfo"), {path});
  // The label is six characters long, so the number is what lies between at + 6 and the end of
  // that line, trimmed of its padding. Output without the label, which includes a failed run,
  // gives -1 and so cannot equal a real page count.
  const qsizetype at = info.indexOf(QStringLiteral("Pages:"));
  return at < 0 ? -1 : info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toInt();
}

// The fixture keeps no state between tests: report() builds a new document at each call, so a test
// may change its copy, as the HTML and report document tests do.
class ConvertTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this fixture. LayoutHeading is a plain TEST outside it and
  // therefore calls ensureApp() itself.
  static void SetUpTestSuite() { ensureApp(); }

  // A Chinese list of several A5 landscape pages: a title, a page header
  // with a box, days as groups, amounts right-aligned and a footer with the
  // page total.
  static Document report() {
    // A5 landscape is 210 x 148 mm, so the margins leave 186 mm across, the width of the title,
    // and 132 mm down. Sixty detail bands of 7 mm need 420 mm, more than three such pages. The
    // group expression gives 0 for records 1 to 20, 1 for 21 to 40 and 2 for 41 to 60. Changing
    // positions or margins here moves the columns and page sizes that the tests below state as
    // numbers.
    const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page size=A5 orientation=landscape left=12 top=8 right=12 bottom=8
font head size=14 bold
group day : INT((_recno - 1) / 20)
band title height=12
  text x=0 y=0 w=186 h=10 align=center font=head : "期間服務記錄明細表"
end
band pageheader height=8
  box x=0 y=0 w=186 h=7 pen=0.2 fill=#EEEEEE
  text x=0 y=0 w=30 h=7 : "客戶名稱"
  text x=32 y=0 w=100 h=7 : "問題描述"
  text x=140 y=0 w=46 h=7 align=right : "金額"
end
band groupheader day height=6
  line x=0 y=5.5 x2=186 y2=5.5
end
band detail height=7
  field x=0 y=0 w=30 h=6 : ctmname
  field x=32 y=0 w=100 h=6 : askmemo
  field x=140 y=0 w=46 h=6 align=right format="999,999.99" : amount
end
band pagefooter height=7
  field x=0 y=0 w=186 h=6 align=center : "第 " + TRANSFORM(_pageno) + " 頁 / 共 " + TRANSFORM(nTotpage) + " 頁"
end
)"));
    MemoryRowSource rows({QStringLiteral("ctmname"), QStringLiteral("askmemo"), QStringLiteral("amount")});
    // The number in the name makes single rows findable, while the problem text is the same in all
    // sixty, so counting it counts the detail lines. Amounts run from 1234.5 to 74070.
    for (int i = 1; i <= 60; ++i) rows.addRow({QStringLiteral("王小明%1").arg(i), QStringLiteral("詢問產品使用方式"), 1234.5 * i});
    Variables vars;
    // The footer prints nTotpage, which is known only after the pages have been laid out. It
    // starts as 0 so that the counting run has a value to print, then takes the counted total
    // before the real rendering.
    vars.set(QStringLiteral("nTotpage"), 0);
    vars.set(QStringLiteral("nTotpage"), countPages(layout, rows, vars).value());
    return mustRender(layout, rows, vars);
  }
};

TEST_F(ConvertTest, PdfOfAChineseReportHoldsItsTextsAndTheChosenPages) {
  const Document doc = report();
  // The range 2 to 3 and the search for the third page's footer below need at least three pages.
  ASSERT_GE(doc.pageCount, 3);
  const QString dir = scratchDir(QStringLiteral("conv_pdf"));
  const QString all = dir + QStringLiteral("/output.PDF");
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kPdf, all).ok());
  EXPECT_EQ(pdfPages(all), doc.pageCount);
  const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), all, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("期間服務記錄明細表")));
  EXPECT_TRUE(text.contains(QStringLiteral("王小明60")));
  // Exactly sixty means that no detail line was lost or printed twice where a page ends.
  EXPECT_EQ(text.count(QStringLiteral("詢問產品使用方式")), 60);

  const QString part = dir + QStringLiteral("/part.PDF");
  // Both ends of a PageRange are included, so {2, 3} gives two pages. The footers were rendered
  // before the export, which is why the first page of this file still reads as page 2 of the
  // report.
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kPdf, part, PageRange{2, 3}).ok());
  EXPECT_EQ(pdfPages(part), 2);
  const QString partText = run(QStringLiteral("pdftotext"), {part, QStringLiteral("-")});
  EXPECT_FALSE(partText.contains(QStringLiteral("第 1 頁")));
  EXPECT_TRUE(partText.contains(QStringLiteral("第 3 頁")));
}

TEST_F(ConvertTest, SpreadsheetCellsHoldTheTextsAndNumbersOfEachLine) {
  const Document doc = report();
  const QString path = scratchDir(QStringLiteral("conv_xlsx")) + QStringLiteral("/output.xlsx");
  const kv::Status st = exportDocument(doc, ExportFormat::kXls, path);
  ASSERT_TRUE(st.ok()) << st.message();
  const QString cells = xlsxCells(path);
  // The cells are printed on failure because they are the only trace of what Python read or
  // complained of.
  ASSERT_FALSE(cells.startsWith(QStringLiteral("FAILED"))) << cells.toStdString();
  const QStringList lines = cells.split('\n', Qt::SkipEmptyParts);
  // Columns: A the names (x 12), B the problem (x 44), C the amounts (x 152).
  // Row 1 is the title (centred box from x 12), row 2 the page header, row 3
  // the first detail line (the group header has no text).
  EXPECT_TRUE(lines.contains(QStringLiteral("A1=期間服務記錄明細表"))) << cells.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("A2=客戶名稱")));
  EXPECT_TRUE(lines.contains(QStringLiteral("B2=問題描述")));
  EXPECT_TRUE(lines.contains(QStringLiteral("C2=金額")));
  EXPECT_TRUE(lines.contains(QStringLiteral("A3=王小明1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("B3=詢問產品使用方式")));
  // The page shows this amount as 1,234.50, but the cell has to hold the plain number, without the
  // grouping comma and the padding zero, so that the spreadsheet can calculate with it.
  EXPECT_TRUE(lines.contains(QStringLiteral("C3=n:1234.5")));
  EXPECT_EQ(cells.count(QStringLiteral("詢問產品使用方式")), 60);
  EXPECT_TRUE(cells.contains(QStringLiteral("=n:74070")));  // 1234.5 * 60
  // A page break between report pages.
  const QString sheet = zipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(sheet.count(QStringLiteral("<brk ")), doc.pageCount - 1) << sheet.toStdString();
}

// The paragraphs of a .docx's body as text, one line per table row (cells
// joined by "|", each trimmed), pages separated by "--page--"; read with Python's zipfile
// and ElementTree.
QString docxRows(const QString& path) {
  // testzip() returns None when the members' checksums hold; otherwise the assert ends the script
  // and run() reports a failure. Only direct children of the body are walked, which keeps the
  // order of tables and page breaks. The page size is written after the loop and is therefore the
  // last line.
  const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
w = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
body = ET.fromstring(z.read('word/document.xml')).find(w + 'body')
for el in body:
    if el.tag == w + 'tbl':
        for tr in el.findall(w + 'tr'):
            cells = [''.join(t.text or '' for t in tc.iter(w + 't')).strip() for tc in tr.findall(w + 'tc')]
            sys.stdout.write('|'.join(cells) + '\n')
    elif el.tag == w + 'p' and any(br.get(w + 'type') == 'page' for br in el.iter(w + 'br')):
        sys.stdout.write('--page--\n')
sect = body.find(w + 'sectPr').find(w + 'pgSz')
sys.stdout.write('size %s %s %s\n' % (sect.get(w + 'w'), sect.get(w + 'h'), sect.get(w + 'orient')))
)";
  return run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
}

TEST_F(ConvertTest, WordProcessorFileHasOneTablePerPageWithTheTexts) {
  const Document doc = report();
  const QString path = scratchDir(QStringLiteral("conv_docx")) + QStringLiteral("/output.docx");
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kDoc, path).ok());
  const QString rows = docxRows(path);
  ASSERT_FALSE(rows.startsWith(QStringLiteral("FAILED"))) << rows.toStdString();
  const QStringList lines = rows.split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.count(QStringLiteral("--page--")), doc.pageCount - 1);
  // The table has three columns on each row, so the title alone in the first one leaves two empty
  // cells, seen here as the two bars at the end.
  EXPECT_EQ(lines.value(0), QStringLiteral("期間服務記錄明細表||"));
  EXPECT_EQ(lines.value(1), QStringLiteral("客戶名稱|問題描述|金額"));
  // Unlike the spreadsheet, this file keeps the amount as printed, with its comma and two
  // decimals.
  EXPECT_EQ(lines.value(2), QStringLiteral("王小明1|詢問產品使用方式|1,234.50"));
  EXPECT_TRUE(lines.contains(QStringLiteral("王小明60|詢問產品使用方式|74,070.00")));
  EXPECT_EQ(rows.count(QStringLiteral("詢問產品使用方式")), 60);
  // A twip is 1/1440 inch: 210 / 25.4 * 1440 = 11905.5 and 148 / 25.4 * 1440 = 8390.6, rounded to
  // 11906 and 8391. The width comes first and is the longer side, as the page is turned.
  EXPECT_EQ(lines.last(), QStringLiteral("size 11906 8391 landscape"));  // A5 landscape in twips
}

TEST_F(ConvertTest, OpenDocumentTextHasOneTablePerPageWithTheTexts) {
  const Document doc = report();
  const QString path = scratchDir(QStringLiteral("conv_odt")) + QStringLiteral("/output.odt");
  // OpenDocument is written by its own function here, not through exportDocument() and an
  // ExportFormat.
  ASSERT_TRUE(writeOdt(doc, path).ok());
  const QString mime = zipMember(path, QStringLiteral("mimetype"));
  EXPECT_EQ(mime, QStringLiteral("application/vnd.oasis.opendocument.text"));
  const QString content = zipMember(path, QStringLiteral("content.xml"));
  ASSERT_FALSE(content.startsWith(QStringLiteral("FAILED"))) << content.toStdString();
  // The space after the name matters: without it the count would also take in table:table-row,
  // table:table-cell and other elements whose names start the same way.
  EXPECT_EQ(content.count(QStringLiteral("<table:table ")), doc.pageCount);
  EXPECT_TRUE(content.contains(QStringLiteral("期間服務記錄明細表")));
  EXPECT_EQ(content.count(QStringLiteral("詢問產品使用方式")), 60);
  EXPECT_TRUE(content.contains(QStringLiteral("74,070.00")));
  EXPECT_TRUE(content.contains(QStringLiteral("fo:break-before=\"page\""))) << "no page break between pages";
}

TEST_F(ConvertTest, HtmlPlacesEveryPageAndEscapesText) {
  Document doc = report();
  // The title band is printed first, so its text is item 0 of page 1; std::get throws if another
  // kind of item ever comes first. Only the printed text changes, and doc.title keeps the heading,
  // which the title checks at the end rely on.
  std::get<TextItem>(doc.pages[0].items[0]).text = QStringLiteral("<b>&報表");
  const QString path = scratchDir(QStringLiteral("conv_html")) + QStringLiteral("/output.HTML");
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kHtml, path, PageRange{1, 2}).ok());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_EQ(html.count(QStringLiteral("class=\"page\"")), 2);
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;報表")));
  EXPECT_FALSE(html.contains(QStringLiteral("<b>&報表")));
  // The rule of the group header has to reach the page as a drawn line, not just the texts.
  EXPECT_TRUE(html.contains(QStringLiteral("<line ")));
  EXPECT_FALSE(html.contains(QStringLiteral("第 3 頁")));
  // The page's title is the report's heading, never a word of the program.
  EXPECT_EQ(doc.title, QStringLiteral("期間服務記錄明細表"));
  EXPECT_TRUE(html.contains(QStringLiteral("<title>期間服務記錄明細表</title>")));
}

// The heading a report is called by: the first fixed text of its title band,
// else of its page header; a text that reads a field or a variable, or is
// printed only at times, is none.
TEST(LayoutHeading, TheFirstFixedTextOfTheTitleOrPageHeader) {
  // The second case shows that a sum of fixed strings counts as fixed text: the field with _pageno
  // is passed over and the two parts join to one heading. In the third, the page header's field
  // has a "when" condition and the detail text is not considered, so the heading is empty.
  ensureApp();
  struct Case {
    const char* bands;
    const char* heading;
  } cases[] = {
      {"band title height=9\n  text x=0 y=0 w=50 h=8 : \"客服紀錄單\"\nend\n", "客服紀錄單"},
      {"band pageheader height=9\n  field x=0 y=0 w=50 h=8 : \"第 \" + STR(_pageno)\n"
       "  text x=0 y=0 w=50 h=8 : \"期間\" + \"統計表\"\nend\n",
       "期間統計表"},
      {"band pageheader height=9\n  field x=0 y=0 w=50 h=8 when=\"nTotpage > 1\" : \"續\"\n"
       "  line x=0 y=1 x2=9 y2=1\nend\nband detail height=5\n  text x=0 y=0 w=9 h=4 : \"明細\"\nend\n",
       ""},
      {"band detail height=5\n  field x=0 y=0 w=9 h=4 : ctmno\nend\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bands);
    QString text = QStringLiteral("kvreport 1\n") + QString::fromUtf8(k.bands);
    // The cases state just the bands they are about; those without a detail band get an empty one,
    // which adds no text that could be taken for a heading.
    if (!text.contains(QStringLiteral("band detail"))) text += QStringLiteral("band detail height=5\nend\n");
    const Layout l = mustParse(text);
    EXPECT_EQ(layoutHeading(l), QString::fromUtf8(k.heading));
  }
}

// A page built by hand, so the text columns can be stated exactly.
Document handPage() {
  Document doc;
  doc.pageCount = 2;
  for (int n = 1; n <= 2; ++n) {
    Page p;
    p.number = n;
    // Captures the page by reference and appends to it, so the calls below set the order of the
    // items. The height is fixed at 5, which keeps the rows at y 0 and y 6 apart.
    auto text = [&](double x, double y, double w, const QString& s, Qt::Alignment a = Qt::AlignLeft) {
      TextItem t;
      t.rect = QRectF(x, y, w, 5);
      t.text = s;
      t.align = a;
      p.items.emplace_back(t);
    };
    text(0, 0, 20, QStringLiteral("代號"));
    text(20, 0, 20, QStringLiteral("Name"));
    text(40, 0, 20, QStringLiteral("99.50"), Qt::AlignRight);
    text(0, 6, 20, QStringLiteral("A%1").arg(n));
    // Lies between the two text rows; the plain text expected for this page shows no sign of it.
    p.items.emplace_back(LineItem{{0, 5.5}, {60, 5.5}, 0.2});
    doc.pages.push_back(p);
  }
  return doc;
}

TEST_F(ConvertTest, PlainTextPutsTextsAtTheirColumns) {
  // "99.50" is five characters wide and ends at column 30, so it starts at column 25. "Name" ends
  // at column 14, which leaves eleven spaces between them.
  const Document doc = handPage();
  // 2 mm a column: x 20 is column 10, the right edge 60 is column 30; the
  // Chinese name takes four columns.
  EXPECT_EQ(documentText(doc),
            QStringLiteral("代號      Name           99.50\nA1\n\f代號      Name           99.50\nA2\n"));
  // The form feed stands between pages only, so a single page has none before or after it, even
  // when it is not the first of the document.
  EXPECT_EQ(documentText(doc, PageRange{2, 2}), QStringLiteral("代號      Name           99.50\nA2\n"));
  const QString path = scratchDir(QStringLiteral("conv_txt")) + QStringLiteral("/output.TXT");
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kTxt, path).ok());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), documentText(doc));
}

TEST_F(ConvertTest, JpegPerPageWithTheOfferedNames) {
  const Document doc = report();
  const QString dir = scratchDir(QStringLiteral("conv_jpg"));
  const QString stem = jpegStem(dir + QStringLiteral("/output.JPG"));
  EXPECT_EQ(stem, dir + QStringLiteral("/output"));
  // The typed name's own picture ending, in any letters, is not kept in
  // front of the page number; other dots are.
  const std::vector<std::pair<const char*, const char*>> stems = {
      {"pcstot.jpg", "pcstot"}, {"pic.Jpeg", "pic"}, {"a.JPG.JPG", "a"}, {"x.jpg.bak", "x.jpg.bak"},
      {"v1.2", "v1.2"},         {"jpg", "jpg"},      {"d.JPG/p", "d.JPG/p"}, {" q.jpg ", "q"}};
  // Endings are taken off repeatedly (a.JPG.JPG gives a), but only at the very end of the name:
  // x.jpg.bak, a bare jpg without a dot and a folder called d.JPG stay as they are. Blanks around
  // the name go too. The stem in this loop hides the outer one, which is used again below.
  for (const auto& [typed, stem] : stems) EXPECT_EQ(jpegStem(QString::fromLatin1(typed)), QString::fromLatin1(stem)) << typed;
  EXPECT_EQ(jpegPageFile(jpegStem(QStringLiteral("pcstot.jpg")), 1), QStringLiteral("pcstot1.JPG"));
  // The count is padded to five places, hence four spaces before the 3, and the name shown is that
  // of the first page's file.
  EXPECT_EQ(jpegDoneMessage(3, QStringLiteral("output")), QStringLiteral("S轉檔完成,共轉    3張,主檔名為:output1.JPG...."));

  auto files = saveJpegPages(doc, stem, 100);
  ASSERT_TRUE(files.ok()) << files.status().message();
  ASSERT_EQ(files->size(), doc.pageCount);
  for (int i = 1; i <= doc.pageCount; ++i) {
    const QString file = dir + QStringLiteral("/output%1.JPG").arg(i);
    // The returned names are in page order, with page i at index i - 1 and its number written
    // without leading zeros.
    EXPECT_EQ(files->at(i - 1), file);
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << file.toStdString();
    // A5 landscape at 100 dpi: 210 x 148 mm.
    EXPECT_EQ(img.width(), qRound(210 / 25.4 * 100));
    EXPECT_EQ(img.height(), qRound(148 / 25.4 * 100));
    EXPECT_FALSE(img.hasAlphaChannel());
    EXPECT_EQ(img.format(), QImage::Format_RGB32);  // three channels, not grayscale
  }
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/output%1.JPG").arg(doc.pageCount + 1)));
  // The folder does not exist, so writing already fails on page 1, and the message has to name
  // that page's file and not just the stem.
  auto bad = saveJpegPages(doc, dir + QStringLiteral("/missing/x"), 50);
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.status().message().find("missing/x1.JPG"), std::string::npos) << bad.status().message();
}

// Compares what a saved document must bring back: the page setup, the run's page count, and the
// pages with their items in the same order. The sizes of the lists are compared before their
// elements, so indexing the second document stays within range.
bool sameDocument(const Document& a, const Document& b) {
  if (a.pageSize.id() != b.pageSize.id() || a.landscape != b.landscape || a.pageWidth != b.pageWidth ||
      a.pageHeight != b.pageHeight || a.pageCount != b.pageCount || a.pages.size() != b.pages.size())
    return false;
  for (size_t i = 0; i < a.pages.size(); ++i) {
    const Page &p = a.pages[i], &q = b.pages[i];
    if (p.number != q.number || p.items.size() != q.items.size()) return false;
    for (size_t k = 0; k < p.items.size(); ++k) {
      const PageItem &x = p.items[k], &y = q.items[k];
      // Equal indexes mean that both items are of the same kind. The branches below depend on
      // this: they use the second get_if result without testing it for null. A kind of item that
      // has no branch is compared by its index alone, so a new kind needs one here.
      if (x.index() != y.index()) return false;
      if (auto* t = std::get_if<TextItem>(&x)) {
        auto* u = std::get_if<TextItem>(&y);
        if (t->rect != u->rect || t->text != u->text || !(t->font == u->font) || t->align != u->align) return false;
      } else if (auto* l = std::get_if<LineItem>(&x)) {
        auto* m = std::get_if<LineItem>(&y);
        if (l->from != m->from || l->to != m->to || l->pen != m->pen) return false;
      } else if (auto* bx = std::get_if<BoxItem>(&x)) {
        auto* by = std::get_if<BoxItem>(&y);
        if (bx->rect != by->rect || bx->pen != by->pen || bx->fill != by->fill) return false;
      } else if (auto* px = std::get_if<PictureItem>(&x)) {
        auto* py = std::get_if<PictureItem>(&y);
        if (px->rect != py->rect || px->path != py->path || px->keepAspect != py->keepAspect) return false;
      }
    }
  }
  return true;
}

TEST_F(ConvertTest, ReportDocumentReopensWithTheSamePages) {
  Document doc = report();
  const QString dir = scratchDir(QStringLiteral("conv_xff"));
  // A picture, a filled box and numbers that do not print exactly in decimal.
  QImage img(8, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  const QString pic = dir + QStringLiteral("/logo.png");
  ASSERT_TRUE(img.save(pic));
  // The picture and then the box go to the end of page 1. The check of the moved picture below
  // finds it as the last item but one, so nothing may be appended after the box.
  doc.pages[0].items.emplace_back(PictureItem{QRectF(1.0 / 3, 2, 30, 15), pic, true});
  doc.pages[0].items.emplace_back(BoxItem{QRectF(0.1, 0.2, 0.3, 0.7), 0, QColor(10, 20, 30, 40)});
  const QString path = dir + QStringLiteral("/output.XFF");
  ASSERT_TRUE(exportDocument(doc, ExportFormat::kXff, path).ok());

  // The picture file is still in place for this first reading, so its path must come back
  // unchanged; sameDocument() compares it.
  auto back = openReportDocument(path);
  ASSERT_TRUE(back.ok()) << back.status().message();
  EXPECT_TRUE(sameDocument(doc, back.value()));
  EXPECT_EQ(testing::pageTexts(back.value()), testing::pageTexts(doc));

  // On another computer the picture file is missing: the copy inside the
  // document is written out and the page points at it.
  ASSERT_TRUE(QFile::remove(pic));
  QDir().mkpath(dir + QStringLiteral("/pics"));
  auto moved = openReportDocument(path, ReadOptions{dir + QStringLiteral("/pics")});
  ASSERT_TRUE(moved.ok());
  // Taken from the end of the list, so it does not depend on how many items the report itself puts
  // on page 1.
  const auto& item = std::get<PictureItem>(moved->pages[0].items[moved->pages[0].items.size() - 2]);
  EXPECT_TRUE(item.path.startsWith(dir + QStringLiteral("/pics/")));
  EXPECT_EQ(QImage(item.path).pixelColor(0, 0), QColor(Qt::red));

  // A range keeps those pages and the run's page count.
  ASSERT_TRUE(saveReportDocument(doc, path, PageRange{2, 2}).ok());
  auto two = openReportDocument(path);
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->pages.size(), 1u);
  EXPECT_EQ(two->pages[0].number, 2);
  // pages.size() tells what the file holds and pageCount how long the whole run was; after saving
  // a range the two differ.
  EXPECT_EQ(two->pageCount, doc.pageCount);
}

TEST_F(ConvertTest, DamagedOrForeignDocumentsAreRefusedWithAClearReason) {
  const Document doc = handPage();
  // The cases are made by altering these valid bytes. The offsets used below are a version byte at
  // 11, a 32-byte SHA-256 at 24 and the payload from 56 to the end.
  const QByteArray good = encodeReportDocument(doc).value();
  struct Case {
    const char* what;
    QByteArray bytes;
    kv::Code code;
    const char* says;
  };
  QByteArray flipped = good;
  // Turns over a single bit near the end, inside the payload, leaving the length and the stored
  // checksum as they were. Only comparing the checksum can find it.
  flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 0x40);
  QByteArray newer = good;
  // The checksum covers the bytes from 56 on, so this change leaves it valid and the refusal must
  // come from the version itself.
  newer[11] = 9;
  // The payload claims to unpack to 1.8 GB; length and checksum are right.
  QByteArray bomb = good;
  // Read high byte first, 0x6B64007B is 1,801,715,835. The length 4 is passed explicitly because
  // the value holds a zero byte, at which a plain C string would end. Four bytes replace four, so
  // the payload keeps its length.
  bomb.replace(56, 4, QByteArray("\x6b\x64\x00\x7b", 4));
  // Must follow the change above, as it hashes the altered payload. With a matching checksum the
  // document gets past that check, and it is the unpacking that has to refuse it.
  bomb.replace(24, 32, QCryptographicHash::hash(bomb.mid(56), QCryptographicHash::Sha256));
  const Case cases[] = {
      {"an XML file", QByteArray("<?xml version=\"1.0\"?><report/>"), kv::Code::kInvalid, "不是報表文件"},
      {"empty", QByteArray(), kv::Code::kInvalid, "不是報表文件"},
      {"cut short", good.left(good.size() - 10), kv::Code::kCorrupt, "已損壞"},
      {"header only", good.left(30), kv::Code::kCorrupt, "已損壞"},
      {"a byte changed", flipped, kv::Code::kCorrupt, "檢查碼不符"},
      {"a newer version", newer, kv::Code::kUnsupported, "版本為 9"},
      {"a payload claiming gigabytes", bomb, kv::Code::kCorrupt, "內容無法讀取"},
  };
  for (const Case& c : cases) {
    // The name given here is used for the message: the check for rfind at position 0 requires the
    // text to begin with it, so a user sees which file was refused.
    auto r = decodeReportDocument(c.bytes, QStringLiteral("x.XFF"));
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.status().code(), c.code) << c.what;
    EXPECT_NE(r.status().message().find(c.says), std::string::npos) << c.what << ": " << r.status().message();
    EXPECT_EQ(r.status().message().rfind("x.XFF: ", 0), 0u) << c.what;
  }
  EXPECT_EQ(openReportDocument(QStringLiteral("/no/such/file.XFF")).status().code(), kv::Code::kNotFound);
}

TEST_F(ConvertTest, FailuresNameTheFileAndTheReason) {
  const Document doc = handPage();
  for (ExportFormat f : {ExportFormat::kXls, ExportFormat::kDoc, ExportFormat::kPdf, ExportFormat::kHtml,
                         ExportFormat::kTxt, ExportFormat::kXff}) {
    // fileExtension() returns the ending without a dot, so for kXls the path is
    // /no/such/folder/out.xlsx. JPEG is not in the list, as its pages are saved by saveJpegPages()
    // and its failure is tested there.
    const QString path = QStringLiteral("/no/such/folder/out.") + fileExtension(f);
    const kv::Status st = exportDocument(doc, f, path);
    EXPECT_FALSE(st.ok()) << formatCode(f).toStdString();
    EXPECT_NE(st.message().find(path.toStdString()), std::string::npos) << st.message();
  }
  const kv::Status odt = writeOdt(doc, QStringLiteral("/no/such/folder/out.odt"));
  EXPECT_NE(odt.message().find("/no/such/folder/out.odt"), std::string::npos) << odt.message();
  EXPECT_EQ(exportDocument(doc, ExportFormat::kTif, QStringLiteral("x.TIF")).code(), kv::Code::kUnsupported);
  // The document has two pages, so a range from 5 to 9 holds none of them and is refused as
  // invalid.
  EXPECT_EQ(exportDocument(doc, ExportFormat::kPdf, QStringLiteral("x.PDF"), PageRange{5, 9}).code(), kv::Code::kInvalid);
}

TEST(ConvertText, ZipMembersReadBackWithTheirChecksums) {
  EXPECT_EQ(crc32Of(QByteArray("123456789")), 0xCBF43926u);  // the standard check value
  ZipWriter zip;
  QByteArray big;
  // Two thousand short lines make 32,890 bytes of UTF-8. They differ only in their number, so they
  // compress well below the half demanded at the end.
  for (int i = 0; i < 2000; ++i) big += "報表第" + QByteArray::number(i) + "行\n";
  zip.add(QStringLiteral("a/中文.txt"), big);
  zip.add(QStringLiteral("empty"), QByteArray());
  const QString path = testing::scratchDir(QStringLiteral("zip")) + QStringLiteral("/t.zip");
  ASSERT_TRUE(zip.save(path).ok());
  // Python checks the member's CRC while reading, so equal bytes also confirm the stored checksum.
  // Finding the member by its Chinese name shows that the name was stored in a form Python decodes
  // correctly.
  EXPECT_EQ(zipMember(path, QStringLiteral("a/中文.txt")).toUtf8(), big);
  // A failed read would return the "FAILED: " text, so an empty string means that the member
  // exists and has no content.
  EXPECT_EQ(zipMember(path, QStringLiteral("empty")), QString());
  EXPECT_LT(QFileInfo(path).size(), big.size() / 2);  // compressed
}

TEST(ConvertText, NumbersInTextsAndFormatCodes) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1,234.50", 1234.5}, {"-12", -12}, {"0.5", 0.5}, {" 42 ", 42}, {"0", 0},
      {"007", std::nullopt}, {"12,34", std::nullopt}, {"A12", std::nullopt}, {"1.2.3", std::nullopt},
      {"", std::nullopt}, {"1234567890123456", std::nullopt},
  };
  // A null result keeps the text as text: 007 has leading zeros that a number would lose, 12,34 is
  // not grouped by thousands, and the last case has sixteen digits, more than the fifteen a double
  // is sure to keep.
  for (const auto& c : cases) EXPECT_EQ(numberInText(QString::fromUtf8(c.text)), c.value) << c.text;
  for (const char* code : {"XLS", "HTML", "PDF", "DOC", "XFF", "XML", "TXT", "TIF", "JPG"}) {
    // Codes are accepted in small letters and given back in capitals, so "xls" returns as "XLS".
    auto f = formatFromCode(QString::fromLatin1(code).toLower());
    ASSERT_TRUE(f.has_value()) << code;
    EXPECT_EQ(formatCode(*f), QString::fromLatin1(code));
  }
  // A code is not a file ending: DOC and XLS are the codes, while the files they produce end in
  // docx and xlsx.
  EXPECT_FALSE(formatFromCode(QStringLiteral("DOCX")).has_value());
  EXPECT_EQ(fileExtension(ExportFormat::kXls), QStringLiteral("xlsx"));
  EXPECT_EQ(fileExtension(ExportFormat::kDoc), QStringLiteral("docx"));
}

}  // namespace
}  // namespace kv::report
