// Output of the page model: PDF through the print path (checked with
// poppler's pdftotext/pdffonts/pdfinfo), page pictures, printers, and the
// preview window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "reportkit/fonts.h"
#include "reportkit/painter.h"
#include "reportkit/preview.h"
#include "reportkit/printers.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::mustParse;
using testing::mustRender;
using testing::scratchDir;

class OutputTest : public ::testing::Test {
 protected:
  // The fonts, printers and widgets of these tests need the application, so it is set up once
  // before the first test runs.
  static void SetUpTestSuite() { ensureApp(); }

  // A three-page Chinese list: 30 rows of 8 mm in a 100 mm body... with a
  // header and a footer that prints the page total.
  static Document chineseReport() {
    const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page size=A5 left=10 top=10 right=10 bottom=10
font head size=14 bold
band title height=12
  text x=0 y=0 w=128 h=10 align=center font=head : "期間服務記錄明細表"
end
band pageheader height=8
  text x=0 y=0 w=30 h=7 : "客戶名稱"
  text x=32 y=0 w=60 h=7 : "問題描述"
  text x=100 y=0 w=28 h=7 align=right : "金額"
  line x=0 y=7.5 x2=128 y2=7.5 pen=0.3
end
band detail height=8
  field x=0 y=0 w=30 h=7 : ctmname
  field x=32 y=0 w=60 h=7 : askmemo
  field x=100 y=0 w=28 h=7 align=right format="999,999.99" : amount
end
band pagefooter height=8
  field x=0 y=0 w=128 h=7 align=center : "第 " + TRANSFORM(_pageno) + " 頁 / 共 " + TRANSFORM(nTotpage) + " 頁"
end
)"));
    MemoryRowSource rows({QStringLiteral("ctmname"), QStringLiteral("askmemo"), QStringLiteral("amount")});
    // 50 rows of 8 mm take 400 mm, while two A5 pages less their margins offer 2 x 190 = 380 mm,
    // so the list must reach a third page.
    for (int i = 1; i <= 50; ++i)
      rows.addRow({QStringLiteral("王小明%1").arg(i), QStringLiteral("詢問產品使用方式"), 1234.5 * i});
    auto doc = renderWithPageTotal(layout, rows, {});
    // ASSERT_TRUE cannot be used in a function that returns a value. On failure the test is marked
    // failed and the caller gets an empty document.
    EXPECT_TRUE(doc.ok()) << doc.status().message();
    return doc.ok() ? std::move(doc).value() : Document{};
  }
};

// Gives back the program's standard output. A run that does not finish within 30 seconds, or ends
// with a non-zero code, gives text starting with "FAILED" instead, which callers must look for.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from pdfinfo's "Pages:" line, whose label is 6 characters long. Without such a
// line, as after a failed run, the answer is -1, which equals no real page count.
int pdfPages(const QString& path) {
  const QString info = run(QStringLiteral("pdfinfo"), {path});
  for (const QString& line : info.split('\n'))
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  return -1;
}

TEST_F(OutputTest, ChineseReportToPdfKeepsTextAndEmbedsTheFont) {
  ASSERT_FALSE(cjkFamily().isEmpty()) << "no CJK font installed (fonts-arphic-uming)";
  const Document doc = chineseReport();
  ASSERT_GE(doc.pageCount, 3);
  const QString dir = scratchDir(QStringLiteral("pdf"));
  const QString path = dir + QStringLiteral("/期間報表.pdf");
  const kv::Status st = printToPdf(path, doc, {}, QStringLiteral("期間服務記錄明細表"));
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(pdfPages(path), doc.pageCount);

  // The final "-" sends the text to standard output, where run() picks it up, and -layout keeps a
  // row's columns on one line.
  const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  ASSERT_FALSE(text.startsWith(QStringLiteral("FAILED"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("期間服務記錄明細表")));
  EXPECT_TRUE(text.contains(QStringLiteral("客戶名稱")));
  EXPECT_TRUE(text.contains(QStringLiteral("王小明50")));
  // The amount of the last row: 1234.5 x 50, through the field's format.
  EXPECT_TRUE(text.contains(QStringLiteral("61,725.00")));
  // arg() fills both places with the page count, so this is the footer of the last page, for
  // example page 3 of 3.
  EXPECT_TRUE(text.contains(QStringLiteral("第 %1 頁 / 共 %1 頁").arg(doc.pageCount))) << text.toStdString();
  // Once for each row: a row lost or printed twice at a page break would change the count.
  EXPECT_EQ(text.count(QStringLiteral("詢問產品使用方式")), 50);

  // Every font in the file is embedded.
  const QString fonts = run(QStringLiteral("pdffonts"), {path});
  const QStringList lines = fonts.split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 3) << fonts.toStdString();
  // pdffonts prints a heading and a dashed line first, so the fonts start at index 2; the size
  // check above makes sure there is at least one.
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList cols = lines[i].split(' ', Qt::SkipEmptyParts);
    // The object ID is two numbers, so emb, sub, uni and those two make up the last five columns.
    ASSERT_GE(cols.size(), 5);
    // name type [type2] encoding emb sub uni object ID: "emb" is the 5th column from the end.
    EXPECT_EQ(cols.at(cols.size() - 5), QStringLiteral("yes")) << lines[i].toStdString();
  }
}

TEST_F(OutputTest, PrintPathWithAPageRange) {
  const Document doc = chineseReport();
  const QString dir = scratchDir(QStringLiteral("print"));
  const QString path = dir + QStringLiteral("/range.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  const kv::Status st = printDocument(printer, doc, PageRange{2, 3});
  ASSERT_TRUE(st.ok()) << st.message();
  // Both ends of the range are printed: 2 to 3 makes two pages.
  EXPECT_EQ(pdfPages(path), 2);
  const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  EXPECT_FALSE(text.contains(QStringLiteral("期間服務記錄明細表")));  // the title is on page 1
  // Printed pages keep their numbers from the document, so the first sheet of this file still says
  // page 2.
  EXPECT_TRUE(text.contains(QStringLiteral("第 2 頁")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 3 頁")));
  EXPECT_FALSE(text.contains(QStringLiteral("第 1 頁")));

  // Nothing in range, an unknown printer, an unwritable file: errors, no crash.
  EXPECT_EQ(printToPdf(dir + "/none.pdf", doc, PageRange{40, 50}).code(), kv::Code::kInvalid);
  // A refused range must not leave an empty file behind.
  EXPECT_FALSE(QFile::exists(dir + "/none.pdf"));
  const kv::Status noPrinter = printToPrinter(QStringLiteral("no-such-printer-here"), doc);
  EXPECT_EQ(noPrinter.code(), kv::Code::kNotFound);
  EXPECT_EQ(noPrinter.message(), "找不到名為 no-such-printer-here 的印表機");
  // The directories in this path were not created, so the file cannot be opened for writing.
  const kv::Status noDir = printToPdf(dir + "/missing/dir/x.pdf", doc);
  EXPECT_EQ(noDir.code(), kv::Code::kIoError);
}

TEST_F(OutputTest, PagePictureShowsTheText) {
  const Document doc = chineseReport();
  const QImage img = renderPageImage(doc, 1, 100);
  ASSERT_FALSE(img.isNull());
  // 148 mm / 25.4 x 100 is about 582.7 dots; the tolerance of 1 allows for rounding either way.
  EXPECT_NEAR(img.width(), 148 / 25.4 * 100, 1);  // A5 at 100 dpi
  EXPECT_NEAR(img.height(), 210 / 25.4 * 100, 1);
  // The title's band (y 10-20 mm) has dark pixels; the right margin has none.
  auto darkIn = [&](QRect r) {
    // Counts the dots darker than middle grey. The last row and column of the rectangle belong to
    // it, hence <= in both loops.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
  };
  // At 100 dpi a dot is 0.254 mm, so rows 40 to 77 cover about 10.2 to 19.8 mm, inside the title.
  EXPECT_GT(darkIn(QRect(40, 40, 500, 38)), 100);
  // The last 30 dots are about 7.6 mm, less than the 10 mm margin, so no text may reach them.
  EXPECT_EQ(darkIn(QRect(img.width() - 30, 0, 30, img.height())), 0);
  EXPECT_TRUE(renderPageImage(doc, 99, 100).isNull());
}

TEST_F(OutputTest, PreviewNavigatesAndZooms) {
  const Document doc = chineseReport();
  PreviewDialog dlg(doc);
  dlg.show();
  auto* next = dlg.findChild<QToolButton*>(QStringLiteral("nextPage"));
  auto* prev = dlg.findChild<QToolButton*>(QStringLiteral("prevPage"));
  auto* last = dlg.findChild<QToolButton*>(QStringLiteral("lastPage"));
  auto* box = dlg.findChild<QSpinBox*>(QStringLiteral("pageBox"));
  auto* zoom = dlg.findChild<QComboBox*>(QStringLiteral("zoomBox"));
  auto* view = dlg.findChild<QLabel*>(QStringLiteral("pageView"));
  // The widgets are looked up by object name, and a renamed one comes back as null; stopping here
  // keeps the steps below from using it.
  ASSERT_TRUE(next && prev && last && box && zoom && view);
  EXPECT_EQ(dlg.currentPage(), 1);
  EXPECT_FALSE(prev->isEnabled());
  next->click();
  EXPECT_EQ(dlg.currentPage(), 2);
  EXPECT_EQ(box->value(), 2);
  last->click();
  EXPECT_EQ(dlg.currentPage(), doc.pageCount);
  EXPECT_FALSE(next->isEnabled());
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  // sendEvent delivers the key at once and straight to the dialog, so neither focus nor a running
  // event loop matters.
  QCoreApplication::sendEvent(&dlg, &home);
  EXPECT_EQ(dlg.currentPage(), 1);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &down);
  EXPECT_EQ(dlg.currentPage(), 2);
  box->setValue(3);
  EXPECT_EQ(dlg.currentPage(), 3);

  // Taken at the opening zoom, which has to be 100% for the doubled width below to match.
  const int width100 = view->pixmap().width();
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
  EXPECT_DOUBLE_EQ(dlg.zoom(), 2.0);
  EXPECT_NEAR(view->pixmap().width(), 2 * width100, 2);
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("整頁")));
  // The whole-page zoom depends on the window's size, so only its being below the 200% set before
  // is checked.
  EXPECT_LT(dlg.zoom(), 2.0);
  dlg.close();

  // A document with no kept page opens and shows that it has none.
  Document empty;
  PreviewDialog none(empty);
  // Shown pages count from 1, which leaves 0 to mean that there is none.
  EXPECT_EQ(none.currentPage(), 0);
}

TEST_F(OutputTest, PicturesAreDrawnFromTheirFiles) {
  const QString dir = scratchDir(QStringLiteral("picture"));
  QImage red(40, 20, QImage::Format_RGB32);  // twice as wide as high
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(dir + QStringLiteral("/照片.png")));
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=100 left=0 top=0 right=0 bottom=0
band detail height=50
  picture x=0 y=0 w=50 h=50 keep : photo
  picture x=50 y=0 w=50 h=50 : photo
end
)"));
  MemoryRowSource rows({QStringLiteral("photo")});
  rows.addRow({dir + QStringLiteral("/照片.png")});
  rows.addRow({dir + QStringLiteral("/missing.png")});  // prints nothing, and is named
  rows.addRow({QVariant()});                            // no item at all
  const Document doc = mustRender(layout, rows);
  // Two 50 mm rows fill the 100 mm page, so the third row goes to page 2. The two pictures on page
  // 1 both belong to the first row.
  ASSERT_EQ(doc.pageCount, 2);
  EXPECT_EQ(doc.pages[0].items.size(), 2u);
  EXPECT_EQ(doc.pages[1].items.size(), 0u);
  // Both picture elements ask for the missing file, yet it is listed once.
  EXPECT_EQ(doc.missingPictures, QStringList{dir + QStringLiteral("/missing.png")});
  const QImage img = renderPageImage(doc, 1, 254);  // 10 dots per mm
  auto isRed = [&](int xMm, int yMm) { return img.pixelColor(xMm * 10, yMm * 10) == QColor(Qt::red); };
  // Kept in proportion: 50 x 25 mm, centred in its 50 x 50 box.
  EXPECT_FALSE(isRed(25, 10));
  // The kept picture covers 12.5 to 37.5 mm of the box's height, so 25 is inside it while 10 and
  // 40 fall in the white strips.
  EXPECT_TRUE(isRed(25, 25));
  EXPECT_FALSE(isRed(25, 40));
  // Stretched over the whole box.
  EXPECT_TRUE(isRed(75, 5));
  // Heights 5 and 45 would be white if this picture were kept in proportion too.
  EXPECT_TRUE(isRed(75, 45));
  // The missing file leaves the second row's place white.
  EXPECT_FALSE(isRed(25, 75));
}

// The caller says where a stored picture text is: what it answers is the
// item's file, an empty answer a missing picture, named once.
TEST_F(OutputTest, PicturesAreFoundByTheCallersResolution) {
  const QString dir = scratchDir(QStringLiteral("picture_found"));
  QImage blue(10, 10, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(dir + QStringLiteral("/blue.png")));
  const Layout layout = mustParse(QStringLiteral(R"(kvreport 1
page width=100 height=100 left=0 top=0 right=0 bottom=0
band detail height=20
  picture x=0 y=0 w=20 h=20 : photo
end
)"));
  MemoryRowSource rows({QStringLiteral("photo")});
  for (const char* stored : {"jpg\\blue.png", "gone.png", "jpg\\blue.png", "gone.png"}) rows.addRow({QString::fromLatin1(stored)});
  RenderOptions options;
  // The function holds dir by reference, so dir must outlive the rendering.
  options.picturePath = [&](const QString& stored) {
    return stored == QStringLiteral("jpg\\blue.png") ? dir + QStringLiteral("/blue.png") : QString();
  };
  const Document doc = mustRender(layout, rows, {}, options);
  std::vector<QString> drawn;
  for (const Page& p : doc.pages)
    for (const PageItem& item : p.items)
      if (const auto* pic = std::get_if<PictureItem>(&item)) drawn.push_back(pic->path);
  // The items carry the path the function answered, not the stored text.
  EXPECT_EQ(drawn, (std::vector<QString>{dir + QStringLiteral("/blue.png"), dir + QStringLiteral("/blue.png")}));
  // A missing picture is listed by its stored text, as the answer for it was empty, and once
  // although two rows ask for it.
  EXPECT_EQ(doc.missingPictures, QStringList{QStringLiteral("gone.png")});
}

TEST_F(OutputTest, CancelledPrinterChoiceChangesNothing) {
  // Whatever dialog opens is cancelled as soon as it shows.
  QTimer closer;
  // A modal dialog blocks the test but runs its own event loop, in which this timer still fires
  // and closes it.
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  // The timer repeats, so a tick before a dialog is up does no harm, and the one timer serves both
  // dialogs below.
  closer.start(20);
  EXPECT_EQ(choosePrinter(nullptr), std::nullopt);
  QPrinter printer;
  // A known size set beforehand, to compare with after the cancelled dialog.
  printer.setPageSize(QPageSize(QPageSize::A5));
  EXPECT_FALSE(pageSetup(nullptr, printer));
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);
}

}  // namespace
}  // namespace kv::report
