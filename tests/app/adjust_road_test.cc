// The adjust buttons as a user meets them on a freshly laid-out
// installation, with the adjustment windows registered as the program
// registers them: the ticket form's "調整" opens scr_qzcrm, whose OK tells
// that the form has no script yet and, once there is one, opens it in the
// script editor and reports its syntax error with its line; the period
// list's "程式調整" opens scr_pdayqzcrm, whose Report choice opens the
// shipped layout rpdayqzcrm in the designer and whose Export choice tells
// that the report has no export script.
#include <QAbstractButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/prtseter.h"
#include "framework/report_designer.h"
#include "framework/scr_adjust.h"
#include "framework/script_editor.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "shell/window_registry.h"
#include "shipped_layouts.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::onNextModal;
using apptest::settle;
using framework::BarButton;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The run with the shipped files laid and the windows the program registers.
struct AdjustRun {
  AdjustRun() {
    kv::testing::layShippedFiles(run.start());
    framework::registerAdjustWindows(windows);
    run.ctx.windows = &windows;
  }
  FreshRun run{"adjust"};
  shell::WindowRegistry windows;
};

TEST(AdjustRoad, TheTicketFormsAdjustButtonOpensItsWindowAndScript) {
  apptest::app("app_adjust_road_test");
  AdjustRun a;
  FreshRun& run = a.run;
  tickets::TicketForm* ticket = apptest::openTicketFormFromMenu(run.ctx, run.forms, &run.env);
  ASSERT_NE(ticket, nullptr);
  framework::gatedbtn* adjust = ticket->bar()->button(BarButton::kShow);
  ASSERT_TRUE(adjust->isEnabled() && adjust->isVisible());
  run.messages.clear();

  // No script yet: the window says so and creates nothing.
  bool opened = false;
  onNextModal<framework::scr_adjust>([&](framework::scr_adjust* w) {
    opened = true;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("調整視窗"));
    EXPECT_EQ(w->formSetName(), QStringLiteral("scr_qzcrm"));
    EXPECT_EQ(w->choices()->option(2)->text(), QStringLiteral("欄位名稱調整(Screen)"));
    w->okButton()->click();
    EXPECT_TRUE(w->isVisible());
    w->closeButton()->click();
  });
  adjust->click();
  settle();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(contains(run.messages.lines(), "S欄位名稱調整檔(prg\\Scr_qzcrm.js),不存在"));
  EXPECT_FALSE(std::filesystem::exists(run.start() + "/prg/Scr_qzcrm.js"));

  // A script with a mistake on its second line: the editor shows it, and
  // the check after the editor closes reports the line.
  std::ofstream(run.start() + "/prg/Scr_qzcrm.js") << "ooKey.Caption = '客服';\nooKey.Label1.Caption = ;\n";
  run.messages.clear();
  QString edited;
  QString listed;
  onNextModal<framework::scr_adjust>([&](framework::scr_adjust* w) {
    onNextModal<framework::scripteditor>([&](framework::scripteditor* ed) {
      edited = ed->editor()->toPlainText();
      ed->compileButton()->click();
      if (ed->errors()->count() > 0) listed = ed->errors()->item(0)->text();
      ed->closeButton()->click();
    });
    w->choices()->option(2)->click();
    w->okButton()->click();
    w->closeButton()->click();
  });
  adjust->click();
  settle();
  EXPECT_EQ(edited, QStringLiteral("ooKey.Caption = '客服';\nooKey.Label1.Caption = ;\n"));
  EXPECT_TRUE(listed.startsWith(QStringLiteral("第 2 行:"))) << listed.toStdString();
  const std::vector<std::string> lines = run.messages.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "S請按確定鈕開始編譯程式!");
  EXPECT_EQ(lines.back().rfind("Wprg\\Scr_qzcrm.js 程式編譯錯誤:\n第 2 行:", 0), 0u) << lines.back();
  EXPECT_EQ(ticket->pcondflag(), framework::kBrowsing);
}

TEST(AdjustRoad, ThePeriodListsAdjustButtonOpensItsLayoutInTheDesigner) {
  apptest::app("app_adjust_road_test");
  AdjustRun a;
  FreshRun& run = a.run;
  shell::ReportOutput output(run.ctx);
  reports::registerReportForms(run.forms, output, &run.env);
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(5, 2)));
  QWidget* form = run.forms.reference("pdayqzcrm");
  ASSERT_NE(form, nullptr);
  settle();
  auto* bar = form->findChild<framework::prtseter*>();
  ASSERT_NE(bar, nullptr);
  framework::gatedbtn* adjust = bar->button("prgsetbtn");
  ASSERT_TRUE(adjust && adjust->isEnabled());
  run.messages.clear();

  QString designed, problem, previewed;
  onNextModal<framework::scr_adjust>([&](framework::scr_adjust* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("調整處理視窗"));
    EXPECT_EQ(w->logic().pfuture2(), "pdayqzcrm");
    EXPECT_EQ(w->layouts(), nullptr);  // one layout: no Opkey2
    EXPECT_EQ(w->choices()->value(), 1);
    onNextModal<framework::reportdesigner>([&](framework::reportdesigner* d) {
      designed = d->path();
      problem = d->problem();
      previewed = d->previewText();
      d->findChild<QAbstractButton*>(QStringLiteral("Closebtn"))->click();
    });
    w->okButton()->click();
    w->choices()->option(3)->click();
    w->okButton()->click();
    w->closeButton()->click();
  });
  adjust->click();
  settle();
  EXPECT_EQ(designed, QString::fromStdString(run.start() + "/rpt/rpdayqzcrm.rpt"));
  EXPECT_EQ(problem, QString());
  EXPECT_FALSE(previewed.isEmpty());
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S匯出檔(prg\\ex_pdayqzcrm.js),不存在"});
}

}  // namespace
}  // namespace kv
