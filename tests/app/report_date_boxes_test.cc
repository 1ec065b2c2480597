// The date boxes of every report form on a fresh installation, each form
// opened from its menu item: a text that reads as no date is refused when the
// box is left by Tab and when the report is asked for by the print key while
// it stands in the box; the box then shows its last date again and nothing
// is printed.  A date typed that reads is kept and the report runs on it.
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "framework/controls.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "shipped_layouts.h"

namespace kv {
namespace {

bool refusedDate(const std::vector<std::string>& messages, const char* typed) {
  for (const std::string& m : messages)
    if (m.find(std::string("「") + typed + "」不是日期") != std::string::npos) return true;
  return false;
}

// A fresh installation with the report forms registered, counting what they
// print or preview.
struct ReportsRun {
  explicit ReportsRun(const std::string& name) : run(name), output(run.ctx) {
    kv::testing::layShippedFiles(run.start());
    output.hooks.print = [this](const QString&, const report::Document&, report::PageRange) {
      ++printed;
      return Status::Ok();
    };
    output.hooks.preview = [this](const report::Document&, const QString&) { ++printed; };
    reports::registerReportForms(run.forms, output, &run.env);
  }
  ~ReportsRun() { run.forms.releaseAll(); }
  apptest::FreshRun run;
  shell::ReportOutput output;
  int printed = 0;
};

TEST(ReportDateBoxes, ARefusedDateGoesBackToTheLastDateAndNothingIsPrinted) {
  apptest::app("app_report_date_boxes_test");
  ReportsRun r("report_date_boxes");
  apptest::FreshRun& run = r.run;
  int& printed = r.printed;
  int boxes = 0;
  for (const shell::MenuItem& item : shell::menuItems()) {
    if (!shell::itemEnabled(run.ctx, run.forms, item) || !shell::chooseItem(run.ctx, run.forms, item)) continue;
    apptest::settle();
    QWidget* form = run.forms.reference(std::string(item.form));
    auto* bar = form ? form->findChild<framework::prtseter*>() : nullptr;
    if (!bar) {
      if (form) form->close();
      apptest::settle();
      continue;
    }
    SCOPED_TRACE(std::string(item.caption));
    form->activateWindow();
    apptest::settle();
    for (framework::stextbox* box : form->findChildren<framework::stextbox*>()) {
      if (!box->isDateBox() || !box->isVisibleTo(form) || box->isReadOnly()) continue;
      SCOPED_TRACE(box->objectName().toStdString());
      ++boxes;
      const QString before = box->text();
      // Left by Tab: refused, the last date back, the focus kept.
      for (const char* typed : {"abc", "2026.13.45"}) {
        SCOPED_TRACE(typed);
        run.messages.clear();
        box->setFocus(Qt::TabFocusReason);
        apptest::settle();
        box->selectAll();
        apptest::typeKeys(box, QString::fromLatin1(typed));
        apptest::pressKey(box, Qt::Key_Tab);
        EXPECT_TRUE(refusedDate(run.messages.lines(), typed)) << ::testing::PrintToString(run.messages.lines());
        EXPECT_EQ(box->text(), before);
        EXPECT_EQ(QApplication::focusWidget(), box);
      }
      // The print key, and the print button, with the refused text still in
      // the box: nothing runs.
      for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Alt+W" : "印表列印 pressed");
        run.messages.clear();
        printed = 0;
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        apptest::typeKeys(box, QStringLiteral("abc"));
        if (byKey) apptest::pressAccessKey(box, Qt::Key_W);
        else bar->findChild<QPushButton*>(QStringLiteral("prtbtn"))->click();
        apptest::settle();
        EXPECT_EQ(printed, 0);
        EXPECT_TRUE(refusedDate(run.messages.lines(), "abc")) << ::testing::PrintToString(run.messages.lines());
        EXPECT_EQ(box->text(), before);
      }
    }
    bar->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
    apptest::settle();
  }
  EXPECT_GE(boxes, 10);  // the forms with date boxes were reached
}

// A readable date typed in place of the default is kept and run on: the
// period list of one day that holds no ticket finds nothing.
TEST(ReportDateBoxes, AReadableDateIsKeptAndRunOn) {
  apptest::app("app_report_date_boxes_test");
  ReportsRun r("report_date_boxes_kept");
  apptest::FreshRun& run = r.run;
  QWidget* form = apptest::openMenuForm(run, 6, 1);
  ASSERT_NE(form, nullptr);
  auto* range = form->findChild<framework::pchoice_x*>(QStringLiteral("Pchoice_x1"));
  ASSERT_NE(range, nullptr);
  framework::stextbox* from = range->xbeginno();
  from->setFocus(Qt::TabFocusReason);
  apptest::settle();
  from->selectAll();
  apptest::typeKeys(from, QStringLiteral("20260102"));
  apptest::pressKey(from, Qt::Key_Tab);
  EXPECT_EQ(from->text(), QStringLiteral("2026.01.02"));  // shown in the installation's form
  run.messages.clear();
  form->findChild<QPushButton*>(QStringLiteral("prtbtn"))->click();
  apptest::settle();
  EXPECT_EQ(r.printed, 0);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S查無資料"});
  form->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  apptest::settle();
}

}  // namespace
}  // namespace kv
