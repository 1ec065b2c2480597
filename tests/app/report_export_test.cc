// The export of a report form on a fresh installation, the form opened from
// its menu item and its 資料匯出 key pressed: the export script's time limit
// counts the script's own time, not the user's in its save dialog; a
// workbook the spreadsheet program cannot open is said.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/decimal.h"
#include "framework/frmoptions.h"
#include "framework/kvpreview.h"
#include "framework/preview_logic.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "shell/window_registry.h"
#include "shipped_layouts.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ExportRun {
 public:
  explicit ExportRun(const std::string& name, const std::string& script) : run(name), output(run.ctx) {
    kv::testing::layShippedFiles(run.start());
    // One ticket of the working date, of a customer of source W1.
    const Value today = Value::date(run.ctx._xToday);
    run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"csno", Value::text("W1")}, {"datadate", today}});
    run.append("CTMSOURCE", {{"csno", Value::text("W1")}, {"csname", Value::text(big5::fromUtf8("電話行銷"))}});
    run.append("QZCRM", {{"tradeno", Value::text("T0001")}, {"tradedate", today}, {"ctmno", Value::text("C001")},
                         {"csno", Value::text("W1")}, {"closemk", Value::decimal(*Decimal::parse("1"))}});
    std::ofstream(run.start() + "/prg/ex_pcstot.js") << script;
    output.hooks.scriptTimeoutMs = 300;
    reports::registerReportForms(run.forms, output, &run.env);
  }
  ~ExportRun() { run.forms.releaseAll(); }

  // Opens 期間客戶來源統計表 from its menu item and presses Alt+E (資料匯出).
  void exportFromMenu() {
    QWidget* form = apptest::openMenuForm(run, 6, 1);
    ASSERT_NE(form, nullptr);
    run.messages.clear();
    apptest::pressAccessKey(form, Qt::Key_E);
    apptest::settle();
  }

  apptest::FreshRun run;
  shell::ReportOutput output;
};

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

// The user answers the save dialog after three times the script's limit:
// the file is written, no overrun is told.  A script that runs past its
// limit by itself is still stopped.
TEST(ReportExport, TheUsersTimeInTheSaveDialogIsNotTheScripts) {
  apptest::app("app_report_export_test");
  struct Case {
    const char* script;
    bool stopped;
  } cases[] = {
      {"if (file.choose('out.csv')) file.writeLine('a,b');", false},
      {"if (file.choose('out.csv')) { file.writeLine('a,b'); for (;;) {} }", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    ExportRun r("report_export_wait", k.script);
    const std::string chosen = r.run.start() + "/out.csv";
    fs::remove(chosen);
    r.output.hooks.askSaveFile = [&](const std::string&) -> std::optional<std::string> {
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
      return chosen;
    };
    r.exportFromMenu();
    const auto lines = r.run.messages.lines();
    EXPECT_EQ(anyStartsWith(lines, "W匯出程式執行錯誤:ex_pcstot.js 執行超過時限"), k.stopped)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(fs::exists(chosen), !k.stopped);
    if (!k.stopped) {
      std::ifstream in(chosen);
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line, "a,b\r");
    }
  }
}

// xls.eprint() writes the workbook; when the spreadsheet program cannot
// open it the user is told why, and the script's answer is false.
TEST(ReportExport, AWorkbookThatCannotBeOpenedIsSaid) {
  apptest::app("app_report_export_test");
  ExportRun r("report_export_open",
              "xls.title('t'); xls.column('C,0,  10,11,11,00,代號,csno');\n"
              "if (!xls.eprint()) throw new Error('eprint answered false');");
  int opened = 0;
  r.output.hooks.openSpreadsheet = [&](const std::string& path) {
    ++opened;
    return Status(Code::kNotFound, "沒有可開啟 " + path + " 的程式");
  };
  r.exportFromMenu();
  EXPECT_EQ(opened, 1);
  const auto lines = r.run.messages.lines();
  EXPECT_TRUE(anyStartsWith(lines, "W沒有可開啟 ")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(anyStartsWith(lines, "W匯出程式執行錯誤:ex_pcstot.js 錯誤:eprint answered false(第 2 行)"))
      << ::testing::PrintToString(lines);
}

// 報表轉檔 (Alt+T) opens the previewer; its JPG button asks for the name,
// typed with its own ending: the pictures are pcstot1.JPG ..., never
// pcstot.jpg1.JPG.
TEST(ReportExport, APictureNameTypedWithItsEndingKeepsOneEnding) {
  apptest::app("app_report_export_test");
  ExportRun r("report_export_jpg", "");
  shell::WindowRegistry windows;
  windows.add("kvpreview", [](shell::RuntimeContext& c, const std::vector<std::string>&) {
    const shell::ReportRun* run = shell::activeReportRun(c);
    if (run == nullptr || run->rows == nullptr) return 0;
    framework::runKvpreview(c, framework::previewSourceFor(run->layoutName, run->layout, *run->rows, run->vars,
                                                           QString(), run->picturePath));
    return 1;
  });
  r.run.ctx.windows = &windows;
  bool asked = false;
  apptest::onNextModal<framework::KvPreview>([&](framework::KvPreview* preview) {
    apptest::onNextModal<framework::FrmOptions>([&](framework::FrmOptions* d) {
      asked = true;
      d->nameBox()->setFocus();
      QTest::qWait(50);  // the dialog's own reactions to its showing run first
      d->nameBox()->selectAll();
      apptest::typeKeys(d->nameBox(), QStringLiteral("pcstot.jpg"));
      apptest::pressKey(d->nameBox(), Qt::Key_Return);
    });
    preview->button(QStringLiteral("jpgbtn"))->click();
    preview->reject();
  });
  r.run.messages.clear();
  QWidget* form = apptest::openMenuForm(r.run, 6, 1);
  ASSERT_NE(form, nullptr);
  apptest::pressAccessKey(form, Qt::Key_T);  // 報表轉檔
  apptest::settle();
  EXPECT_TRUE(asked);
  const std::string folder = r.run.ctx.tempFolder;
  EXPECT_TRUE(fs::exists(folder + "/pcstot1.JPG"));
  EXPECT_FALSE(fs::exists(folder + "/pcstot.jpg1.JPG"));
  EXPECT_EQ(r.run.messages.lines(), std::vector<std::string>{"S轉檔完成,共轉    1張,主檔名為:pcstot1.JPG...."});
  r.run.ctx.windows = nullptr;
}

}  // namespace
}  // namespace kv
