// The previewer window and its export dialog, offscreen: stepping pages,
// zoom, search, the toolbar's buttons, the open button, and a PDF export
// driven through the real export dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "framework/frmoptions.h"
#include "framework/kvpreview.h"
#include "framework/preview_util.h"
#include "reportkit/report_document.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::framework {
namespace {

using testing::SampleReport;
using testing::pagesShown;

using KvPreviewTest = testing::PreviewFixture;

// Key presses and typing as the user makes them, through the event system.
void press(QWidget* w, Qt::Key key) {
  // Sent directly to `w`, wherever the focus is, and handled before sendEvent returns.
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &up);
}
void press(KvPreview* w, Qt::Key key) { press(static_cast<QWidget*>(w), key); }
// Text goes in at the cursor and joins what the box already holds, so a test that types a second
// search clears the box first.
void typeInto(QLineEdit* box, const QString& text) {
  for (QChar c : text) {
    QKeyEvent ev(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(box, &ev);
  }
}

int pixmapWidth(KvPreview& w) {
  auto* view = w.findChild<QLabel*>(QStringLiteral("pageView"));
  // Without the label the width is -1, which fails the caller's comparison instead of crashing on
  // a null pointer.
  return view ? view->pixmap().width() : -1;
}

TEST_F(KvPreviewTest, OpensOnTheFirstPageAndStepsThroughThePages) {
  // The page counts in these tests fit 8 rows to a page: 20 rows fill 8 + 8 + 4, which makes three
  // pages.
  SampleReport r(20);
  KvPreview w(ctx, r.source());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("澄峰報表預覽器V1.0"));
  EXPECT_TRUE(w.isModal());
  // Constructing the window has already run the report once; the same count at the end proves that
  // moving about reuses that run.
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(w.currentPage(), 1);
  w.button(QStringLiteral("nextbtn"))->click();
  EXPECT_EQ(w.currentPage(), 2);
  press(&w, Qt::Key_PageDown);
  EXPECT_EQ(w.currentPage(), 3);
  press(&w, Qt::Key_PageDown);  // stays on the last page
  EXPECT_EQ(w.currentPage(), 3);
  press(&w, Qt::Key_Home);
  EXPECT_EQ(w.currentPage(), 1);
  w.button(QStringLiteral("lastbtn"))->click();
  EXPECT_EQ(w.currentPage(), 3);
  auto* box = w.findChild<QSpinBox*>(QStringLiteral("pageBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->value(), 3);
  // The box works both ways: above it followed the page, here setting it moves the page.
  box->setValue(2);
  EXPECT_EQ(w.currentPage(), 2);

  const int at100 = pixmapWidth(w);
  w.findChild<QComboBox*>(QStringLiteral("zoomBox"))->setCurrentIndex(5);  // 200%
  EXPECT_DOUBLE_EQ(w.zoom(), 2.0);
  // The two widths are rounded to whole pixels separately, so up to 2 pixels of difference are
  // allowed.
  EXPECT_NEAR(pixmapWidth(w), 2 * at100, 2);
  EXPECT_EQ(r.runs, 1);  // stepping and zooming do not run the report again
}

TEST_F(KvPreviewTest, ALongReportIsLaidOutOnlyAsItsPagesAreShown) {
  SampleReport r(4000);  // 500 pages
  KvPreview w(ctx, r.source());
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(pagesShown(w.controller()), 500u);
  EXPECT_TRUE(w.controller().shown().pages.empty());  // no page is held whole
  // The total is found by its text among all labels, so the test does not depend on that label's
  // object name.
  bool totalShown = false;
  for (QLabel* l : w.findChildren<QLabel*>()) totalShown = totalShown || l->text() == QStringLiteral("/ 500");
  EXPECT_TRUE(totalShown);
  press(&w, Qt::Key_End);
  EXPECT_EQ(w.currentPage(), 500);
  EXPECT_GT(pixmapWidth(w), 0);
  press(&w, Qt::Key_PageUp);
  EXPECT_EQ(w.currentPage(), 499);
  // A search walks the pages from the one shown, wrapping round.
  typeInto(w.searchBox(), QStringLiteral("客戶3999"));
  // Row 3999 lies on the last page, which holds rows 3993 to 4000, so the search moves on by one
  // page from 499.
  press(w.searchBox(), Qt::Key_Return);
  EXPECT_EQ(w.currentPage(), 500);
  w.searchBox()->setText(QStringLiteral("客戶12"));
  EXPECT_TRUE(w.findNext());  // 客戶12 on page 2, after a wrap from page 500
  EXPECT_EQ(w.currentPage(), 2);
  EXPECT_EQ(r.runs, 1);
  EXPECT_TRUE(w.controller().shown().pages.empty());
}

TEST_F(KvPreviewTest, ToolbarButtonsCarryTheirTooltips) {
  SampleReport r(3);
  KvPreview w(ctx, r.source());
  // Pairs a button's object name with its expected tooltip. The open button is expected to have
  // none, and all of them must be enabled as soon as the window is built.
  const struct {
    const char* name;
    const char* tip;
  } buttons[] = {
      {"findbtn", "找詢文字資料"}, {"printbtn", "列印文件"},     {"quitbtn", "結束"},
      {"openbtn", ""},             {"xlsbtn", "轉EXCEL"},        {"docbtn", "轉WORD"},
      {"pdfbtn", "轉英文PDF"},     {"htmlbtn", "轉HTML"},        {"jpgbtn", "轉JPG"},
      {"txtbtn", "轉文字檔TXT"},   {"Xffbtn", "轉XFF行動報表檔"}, {"kvmailbtn", "E-MAIL電子郵件"},
  };
  for (const auto& b : buttons) {
    QToolButton* tb = w.button(QString::fromLatin1(b.name));
    ASSERT_NE(tb, nullptr) << b.name;
    EXPECT_EQ(tb->toolTip(), QString::fromUtf8(b.tip)) << b.name;
    EXPECT_TRUE(tb->isEnabled()) << b.name;
  }
}

TEST_F(KvPreviewTest, SearchShowsThePageOfEachFind) {
  SampleReport r(20);
  KvPreview w(ctx, r.source());
  typeInto(w.searchBox(), QStringLiteral("客戶17"));
  w.button(QStringLiteral("findbtn"))->click();
  // Rows 1 to 16 fill the first two pages, so row 17 opens the third.
  EXPECT_EQ(w.currentPage(), 3);
  ASSERT_TRUE(w.currentHit().has_value());
  w.searchBox()->clear();
  // The search matches part of a text and goes on from the last hit. Rows 18 and 19 do not contain
  // 客戶2 but row 20 does, so the first Return stays on page 3 and the second has to wrap to row 2.
  typeInto(w.searchBox(), QStringLiteral("客戶2"));
  press(w.searchBox(), Qt::Key_Return);  // after 客戶17 on page 3: 客戶20
  EXPECT_EQ(w.currentPage(), 3);
  press(w.searchBox(), Qt::Key_Return);  // wraps round to 客戶2 on page 1
  EXPECT_EQ(w.currentPage(), 1);
  w.searchBox()->setText(QStringLiteral("沒有"));
  // A search without a hit returns false and must leave the shown page alone.
  EXPECT_FALSE(w.findNext());
  EXPECT_EQ(w.currentPage(), 1);
}

TEST_F(KvPreviewTest, OpenButtonShowsASavedDocument) {
  // The page count tells the two reports apart: `small` has 30 rows and gives the saved four-page
  // document, while `big` has 5 rows and gives the single page shown at first.
  SampleReport small(30), big(5);
  auto doc = small.source().render({});
  ASSERT_TRUE(doc.ok());
  const QString saved = dir + QStringLiteral("/four.XFF");
  ASSERT_TRUE(kv::report::saveReportDocument(doc.value(), saved).ok());
  KvPreview w(ctx, big.source());
  EXPECT_EQ(pagesShown(w.controller()), 1u);
  // Replaces the file dialog, so the click does not block; an empty name stands for a cancelled
  // choice.
  w.askOpenFile = [] { return QString(); };  // no file chosen: nothing happens
  w.button(QStringLiteral("openbtn"))->click();
  EXPECT_EQ(pagesShown(w.controller()), 1u);
  w.askOpenFile = [&] { return saved; };
  w.button(QStringLiteral("openbtn"))->click();
  EXPECT_EQ(pagesShown(w.controller()), 4u);
  EXPECT_EQ(w.currentPage(), 1);
  press(&w, Qt::Key_End);
  EXPECT_EQ(w.currentPage(), 4);
  EXPECT_TRUE(msgs.shown().empty());
}

// The open button's own file dialog speaks Chinese: its title, its name
// box's caption and its buttons; the format names stay.
TEST_F(KvPreviewTest, TheOpenDialogSpeaksChinese) {
  SampleReport r(5);
  KvPreview w(ctx, r.source());
  bool seen = false;
  // Queued before the click, because the click does not return while the modal dialog is open. The
  // timer then fires inside the dialog's own event loop and looks for it up to 200 times, 10 ms
  // apart.
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 200 && !seen; ++i) {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        seen = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("選擇要開啟的報表檔"));
        EXPECT_EQ(d->labelText(QFileDialog::FileName), QStringLiteral("報表檔:"));
        EXPECT_EQ(d->labelText(QFileDialog::Accept), QStringLiteral("開啟"));
        EXPECT_EQ(d->labelText(QFileDialog::Reject), QStringLiteral("取消"));
        // Three Latin letters in a row count as English. Visible labels and push buttons are
        // checked, while the format names sit in a combo box and are not.
        const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        for (QLabel* l : d->findChildren<QLabel*>())
          if (l->isVisible()) EXPECT_FALSE(english.match(l->text()).hasMatch()) << l->text().toStdString();
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->isVisible()) EXPECT_FALSE(english.match(b->text()).hasMatch()) << b->text().toStdString();
        // Ends the dialog's event loop; without this the click below would never return.
        d->reject();
        return;
      }
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
  });
  w.button(QStringLiteral("openbtn"))->click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(pagesShown(w.controller()), 1u);  // nothing chosen, nothing opened
}

// Answers the modal export dialog when it appears: `act` gets it.
void whenDialogShows(std::function<void(FrmOptions*)> act) {
  // Call this before the click that opens the dialog. The lambda copies `act`, since this function
  // has returned by the time the timer fires. `act` must close the dialog, or the click stays
  // blocked.
  QTimer::singleShot(0, [act] {
    for (int i = 0; i < 200; ++i) {
      if (auto* d = qobject_cast<FrmOptions*>(QApplication::activeModalWidget())) {
        act(d);
        return;
      }
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    ADD_FAILURE() << "the export dialog did not show";
  });
}

TEST_F(KvPreviewTest, PdfFromTheExportDialogOverAMultiPageChineseReport) {
  SampleReport r(20);
  KvPreview w(ctx, r.source());
  whenDialogShows([](FrmOptions* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("轉檔處理視窗"));
    EXPECT_EQ(d->nameBox()->text(), QStringLiteral("output.PDF"));
    EXPECT_EQ(d->formatList()->currentText(), QStringLiteral("PDF"));
    // The pdf button has already fixed the format, so the list shows it but cannot be changed.
    EXPECT_FALSE(d->formatList()->isEnabled());
    EXPECT_TRUE(d->allOption()->isChecked());
    EXPECT_FALSE(d->rangeBox()->isEnabled());
    EXPECT_EQ(d->hintLabel()->text(), QStringLiteral("本功能為簡易版,PDF僅支援英文字及英文版文件"));
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    // A bare file name: the export has to put it into `dir`, where the file is read back below.
    d->nameBox()->setText(QStringLiteral("報表.PDF"));
    d->okButton()->click();
  });
  w.button(QStringLiteral("pdfbtn"))->click();
  QProcess p;
  // Needs the pdftotext program on the path; "-" sends the text to standard output. If it cannot
  // start, waitForFinished returns false and the test stops there.
  p.start(QStringLiteral("pdftotext"), {dir + QStringLiteral("/報表.PDF"), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (int page = 1; page <= 3; ++page) EXPECT_TRUE(text.contains(QStringLiteral("第 %1 頁").arg(page))) << page;
  EXPECT_TRUE(text.contains(QStringLiteral("客戶名稱")));
  // Row 20 is the last one, so finding it shows that the export reached the end of the report.
  EXPECT_TRUE(text.contains(QStringLiteral("客戶20")));
  EXPECT_TRUE(msgs.shown().empty());
}

TEST_F(KvPreviewTest, ExportDialogRangeAndCancel) {
  {
    CusOptions rec{QString(), QStringLiteral("XLS"), QStringLiteral("output")};
    // The dialog works on `rec` itself, so the choices are read from there after OK. It is never
    // shown here; its controls are driven directly.
    FrmOptions d(rec, QStringLiteral("hint"));
    EXPECT_EQ(d.nameBox()->text(), QStringLiteral("output.xlsx"));
    EXPECT_EQ(d.formatList()->currentIndex(), 0);
    d.pagesOption()->click();
    EXPECT_TRUE(d.rangeBox()->isEnabled());
    d.rangeBox()->setFocus();
    d.rangeBox()->setCursorPosition(0);
    typeInto(d.rangeBox(), QStringLiteral("2-5"));
    d.okButton()->click();
    // Compares the parsed page numbers, so the exact spelling stored in pageScope does not matter.
    EXPECT_EQ(normalisePageScope(rec.pageScope).first, 2) << rec.pageScope.toStdString();
    EXPECT_EQ(normalisePageScope(rec.pageScope).last, 5) << rec.pageScope.toStdString();
    EXPECT_EQ(rec.outputFile, QStringLiteral("output.xlsx"));
  }
  {
    // A scope that is already filled in opens the dialog on the page range; choosing all pages
    // must then empty it again.
    CusOptions rec{QStringLiteral("3-4"), QStringLiteral("TXT"), QStringLiteral("output")};
    FrmOptions d(rec, QString());
    EXPECT_TRUE(d.pagesOption()->isChecked());
    EXPECT_TRUE(d.rangeBox()->isEnabled());
    d.allOption()->click();
    EXPECT_FALSE(d.rangeBox()->isEnabled());
    d.okButton()->click();
    EXPECT_TRUE(rec.pageScope.isEmpty());  // "全部"
  }
  for (bool esc : {false, true}) {
    CusOptions rec{QString(), QStringLiteral("PDF"), QStringLiteral("output")};
    FrmOptions d(rec, QString());
    if (esc) d.reject();
    else d.cancelButton()->click();
    // The record started with "output", so an empty name can only come from the cancel. It is how
    // the caller learns that nothing is to be exported.
    EXPECT_TRUE(rec.outputFile.isEmpty()) << esc;
  }
}

}  // namespace
}  // namespace kv::framework
