// The customer reports on a fresh installation, registered as the program
// registers them: each form opened from its menu item (the customer print by
// its name, as the customer form's print button opens it), its print button
// pressed, its confirmation window confirmed where it has one, and what the
// printer got written to a PDF file and read back with pdftotext.
#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "customers/customer_windows.h"
#include "engine/text.h"
#include "framework/pchoice.h"
#include "framework/fgetkey.h"
#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/prtseter.h"
#include "reportkit/painter.h"
#include "reports/confirm_grid.h"
#include "reports/pqzctm_form.h"
#include "reports/reports.h"
#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/report_output.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

QString pdfText(const std::string& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

class CustomerReportsRun {
 public:
  CustomerReportsRun() : run("customer_reports"), output(run.ctx) {
    fs::create_directories(run.start() + "/rpt");
    for (const char* layout : {"lplabelt.lbl", "lplabelc.lbl", "lplabelm.lbl", "lplabelm1.lbl", "rpmeb.rpt",
                               "rpmeb1.rpt", "rpmeb3.rpt", "rpctmpic.rpt", "rpdsnew.rpt"})
      fs::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/" + layout, run.start() + "/rpt/" + layout);
    run.ctx._xTitle = big5::fromUtf8("好客公司");
    output.hooks.print = [this](const QString&, const report::Document& doc, report::PageRange range) {
      ++prints;
      return report::printToPdf(QString::fromStdString(pdf()), doc, range);
    };
    reports::registerReportForms(run.forms, output, &run.env);
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    photo.save(QString::fromStdString(run.start() + "/photo.png"));
    const Date today = run.ctx._xToday;
    run.append("QZCTM", {{"ctmno", Value::text("C001")},
                         {"ctmname", Value::text(big5::fromUtf8("王小明"))},
                         {"addressc", Value::text(big5::fromUtf8("台北市中山路1號"))},
                         {"areano", Value::text("104")},
                         {"datadate", Value::date(today)},
                         {"birthdate", Value::date(Date::fromDtos("19800510"))},
                         {"cphoto2", Value::text(run.start() + "/photo.png")},
                         {"desc2", Value::text(big5::fromUtf8("側面照"))}});
    run.append("QZCTM", {{"ctmno", Value::text("C002")},
                         {"ctmname", Value::text(big5::fromUtf8("陳美麗"))},
                         {"datadate", Value::date(Date::fromDtos("20200101"))}});
  }
  ~CustomerReportsRun() { run.forms.releaseAll(); }

  std::string pdf() const { return run.start() + "/out.pdf"; }

  // Opens the menu item (pad, bar) and answers its form (null, with a test
  // failure, when it did not open).
  QWidget* openItem(int pad, int bar) {
    const shell::MenuItem* item = shell::menuItemAt(pad, bar);
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    EXPECT_TRUE(shell::itemEnabled(run.ctx, run.forms, *item));
    EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
    apptest::settle();
    QWidget* form = run.forms.reference(std::string(item->form));
    EXPECT_NE(form, nullptr);
    return form;
  }

  apptest::FreshRun run;
  shell::ReportOutput output;
  int prints = 0;
};

void pressPrint(QWidget* form) {
  auto* bar = form->findChild<framework::prtseter*>();
  ASSERT_NE(bar, nullptr);
  bar->button("prtbtn")->click();
}

TEST(CustomerReportForms, EachPrintsFromItsMenuItemToPaper) {
  apptest::app("app_customer_report_forms_test");
  struct Case {
    int pad, bar;
    const char* form;
    bool confirms;             // the grid window opens before printing
    const char* caption;       // on the paper
    const char* present;       // a customer printed
    const char* absent;        // a customer left out (empty: none)
  } cases[] = {
      {5, 1, "plabelc", true, "好客公司", "王小明 收", ""},
      {5, 7, "pctmpic", false, "客戶照片列印", "王小明", "陳美麗"},
      {5, 4, "pdsnew", false, "期間業務新增客戶明細表", "王小明", "陳美麗"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.form);
    CustomerReportsRun r;
    ASSERT_EQ(shell::menuItemAt(k.pad, k.bar)->form, std::string_view(k.form));
    QWidget* form = r.openItem(k.pad, k.bar);
    ASSERT_NE(form, nullptr);
    bool confirmed = false;
    if (k.confirms)
      apptest::onNextModal<reports::ConfirmGrid>([&](reports::ConfirmGrid* w) {
        confirmed = true;
        w->findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
      });
    pressPrint(form);
    apptest::settle();
    EXPECT_EQ(confirmed, k.confirms);
    EXPECT_EQ(r.run.messages.lines(), std::vector<std::string>{});
    ASSERT_EQ(r.prints, 1);
    const QString text = pdfText(r.pdf());
    EXPECT_TRUE(text.contains(QString::fromUtf8(k.caption))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(k.present))) << text.toStdString();
    if (*k.absent) EXPECT_FALSE(text.contains(QString::fromUtf8(k.absent))) << text.toStdString();
    EXPECT_TRUE(fs::is_empty(r.run.ctx.tempFolder));
  }
}

// Photo paths as the customer form stores them: with backslashes, under the
// installation's picture folder, as a bare name of a file in that folder, and
// one whose file is gone.  Each picture that exists prints; the one missing
// is named in a message.
TEST(CustomerReportForms, ThePhotoPrintFindsStoredPathsAndNamesAMissingPicture) {
  apptest::app("app_customer_report_forms_test");
  CustomerReportsRun r;
  fs::create_directories(r.run.start() + "/jpg");
  QImage red(30, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(r.run.start() + "/jpg/red.jpg"), "JPG"));
  ASSERT_TRUE(red.save(QString::fromStdString(r.run.start() + "/jpg/Blue.JPG"), "JPG"));
  r.run.append("QZCTM", {{"ctmno", Value::text("C003")},
                         {"ctmname", Value::text(big5::fromUtf8("林大同"))},
                         {"datadate", Value::date(r.run.ctx._xToday)},
                         {"cphoto", Value::text("jpg\\red.jpg")},
                         {"cphoto2", Value::text("blue.jpg")},
                         {"cphoto3", Value::text("jpg\\gone.jpg")}});
  std::vector<QString> pictures;
  r.output.hooks.print = [&](const QString&, const report::Document& doc, report::PageRange) {
    ++r.prints;
    for (const report::Page& p : doc.pages)
      for (const report::PageItem& item : p.items)
        if (const auto* pic = std::get_if<report::PictureItem>(&item)) pictures.push_back(pic->path);
    return Status::Ok();
  };
  QWidget* form = r.openItem(5, 7);
  ASSERT_NE(form, nullptr);
  pressPrint(form);
  apptest::settle();
  ASSERT_EQ(r.prints, 1);
  const std::vector<QString> expected = {QString::fromStdString(r.run.start() + "/photo.png"),
                                         QString::fromStdString(r.run.start() + "/jpg/red.jpg"),
                                         QString::fromStdString(r.run.start() + "/jpg/Blue.JPG")};
  EXPECT_EQ(pictures, expected);
  EXPECT_EQ(r.run.messages.lines(), std::vector<std::string>{"W找不到圖片檔:jpg\\gone.jpg"});
}

TEST(CustomerReportForms, TheLabelsRefuseABirthMonthOutsideTheYear) {
  apptest::app("app_customer_report_forms_test");
  CustomerReportsRun r;
  QWidget* form = r.openItem(5, 1);
  ASSERT_NE(form, nullptr);
  auto* month = form->findChild<framework::getkey*>(QStringLiteral("Getkey2"));
  ASSERT_NE(month, nullptr);
  for (const char* typed : {"12", "13"}) {
    SCOPED_TRACE(typed);
    r.run.messages.clear();
    month->text()->setFocus(Qt::TabFocusReason);
    month->text()->selectAll();
    apptest::typeText(month->text(), QString::fromLatin1(typed));
    apptest::leave(month->text());
    apptest::settle();
    const bool refused = std::string(typed) == "13";
    EXPECT_EQ(r.run.messages.lines(),
              refused ? std::vector<std::string>{"S輸入錯誤 , 請重新輸入"} : std::vector<std::string>{});
    if (refused) EXPECT_TRUE(month->text()->hasFocus());  // the focus stays in the box
  }
}

// The "....." buttons beside a customer range: the query window's number
// goes into the box of its button; a window left without one changes nothing.
TEST(CustomerReportForms, TheCustomerQueryButtonsFillTheRangeBoxes) {
  apptest::app("app_customer_report_forms_test");
  CustomerReportsRun r;
  QWidget* form = r.openItem(5, 7);
  ASSERT_NE(form, nullptr);
  auto* range = form->findChild<framework::pchoice_w*>(QStringLiteral("Pchoice_w1"));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(text::trim(range->xbeginno()->value()), "C001");
  EXPECT_EQ(text::trim(range->xendno()->value()), "C002");
  struct Press {
    const char* button;
    const char* picked;
    const char* from;
    const char* to;
  } presses[] = {{"Scmdbtn_ctm2", "C001", "C001", "C001"},
                 {"Scmdbtn_ctm1", "", "C001", "C001"},
                 {"Scmdbtn_ctm1", "C002", "C002", "C001"}};
  for (const Press& p : presses) {
    SCOPED_TRACE(std::string(p.button) + " " + p.picked);
    bool opened = false;
    apptest::onNextModal<customers::CustomerQueryWindow>([&](customers::CustomerQueryWindow* w) {
      opened = true;
      EXPECT_EQ(r.run.ctx.cCtmno, std::string(10, ' '));
      if (*p.picked) r.run.ctx.cCtmno = p.picked;  // the customer the window found
      w->release();
    });
    form->findChild<QPushButton*>(QString::fromLatin1(p.button))->click();
    apptest::settle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(text::trim(range->xbeginno()->value()), p.from);
    EXPECT_EQ(text::trim(range->xendno()->value()), p.to);
  }
}

// The "..." button beside the labels' address box: the composed text is
// appended to the box's trimmed text; quitting the composer appends nothing.
TEST(CustomerReportForms, TheAddressComposerAppendsToTheAddressBox) {
  apptest::app("app_customer_report_forms_test");
  CustomerReportsRun r;
  QWidget* form = r.openItem(5, 1);
  ASSERT_NE(form, nullptr);
  auto* address = form->findChild<framework::getkey*>(QStringLiteral("Getkey1"));
  ASSERT_NE(address, nullptr);
  address->text()->setText(QStringLiteral("中山路 "));
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "quit");
    bool opened = false;
    apptest::onNextModal<customers::getaddr>([&](customers::getaddr* w) {
      opened = true;
      w->findChild<QPushButton*>(QStringLiteral("Key37"))->click();  // "9"
      w->findChild<QPushButton*>(QStringLiteral("Key13"))->click();  // "號"
      w->findChild<QPushButton*>(ok ? QStringLiteral("Okbtn") : QStringLiteral("Quitbtn"))->click();
    });
    form->findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
    apptest::settle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(r.run.messages.lines(), std::vector<std::string>{});
    EXPECT_EQ(address->text()->text(), QStringLiteral("中山路9號"));
    EXPECT_EQ(address->text()->cursorPosition(), address->text()->text().size());
  }
}

TEST(CustomerReportForms, TheCustomerPrintOpensByNameAndPrintsTheTickedCustomers) {
  apptest::app("app_customer_report_forms_test");
  CustomerReportsRun r;
  ASSERT_TRUE(r.run.forms.has("pqzctm"));
  bool opened = false, ticked = false;
  apptest::onNextModal<reports::PqzctmForm>([&](reports::PqzctmForm* f) {
    opened = true;
    EXPECT_TRUE(f->lastStatus().ok()) << f->lastStatus().message();
    apptest::onNextModal<reports::ConfirmGrid>([&](reports::ConfirmGrid* w) {
      ticked = true;
      EXPECT_EQ(w->windowTitle(), QStringLiteral("對象代號選擇列印"));
      // Clear C002's tick in the grid as the user would, then confirm.
      apptest::settle();  // the window enters its grid as it opens
      auto* model = w->grid()->model();
      ASSERT_EQ(model->rowCount(), 2);
      // The tick column: a click on C002's ticked box clears it.
      QTableView* table = w->grid()->grid();
      const QModelIndex tick = model->index(1, 2);
      EXPECT_TRUE(tick.data(Qt::EditRole).toBool());
      table->scrollTo(tick);
      const QRect cell = table->visualRect(tick);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
      apptest::settle();
      EXPECT_FALSE(model->index(1, 2).data(Qt::EditRole).toBool());
      EXPECT_TRUE(model->index(0, 2).data(Qt::EditRole).toBool());
      w->findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
    });
    pressPrint(f);
    apptest::settle();
    f->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  });
  r.run.forms.open("pqzctm", r.run.ctx);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(ticked);
  ASSERT_EQ(r.prints, 1);
  const QString text = pdfText(r.pdf());
  EXPECT_TRUE(text.contains(QStringLiteral("客戶基本資料表"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("王小明"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("陳美麗"))) << text.toStdString();
  EXPECT_TRUE(fs::is_empty(r.run.ctx.tempFolder));
}

}  // namespace
}  // namespace kv
