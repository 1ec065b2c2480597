// Long work under its progress bar, on a fresh installation with the forms
// opened as their menu items open them: a report run (the period ticket list
// and the customer-source statistics, by each output key) and the pack run of
// the data maintenance form.  The bar is made to appear at once; Escape on it
// stops the work, which then changes nothing: no print, preview or export
// file, no result table left, every table file byte for byte as before.  A
// run left alone brings its bar to the end.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "admin/maintenance_forms.h"
#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "framework/controls.h"
#include "framework/gendbc.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "shell/work_progress.h"
#include "shipped_layouts.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` with the digest of its bytes.
std::map<std::string, QByteArray> filesIn(const std::string& folder) {
  std::map<std::string, QByteArray> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    QFile f(QString::fromStdString(e.path().string()));
    if (!f.open(QIODevice::ReadOnly)) continue;
    out[fs::relative(e.path(), folder).string()] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
  }
  return out;
}

// The files of the run's temporary folder but the name reservations
// (<NAME>.TMP, empty, kept until the run ends).
std::map<std::string, QByteArray> tempFiles(const std::string& folder) {
  std::map<std::string, QByteArray> out;
  for (auto& [name, digest] : filesIn(folder))
    if (fs::path(name).extension() != ".TMP") out[name] = digest;
  return out;
}

// The tables' own files (the journal and lock files of the folder aside).
std::map<std::string, QByteArray> tableFiles(const std::string& data) {
  std::map<std::string, QByteArray> out;
  for (auto& [name, digest] : filesIn(data)) {
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".DBF" || ext == ".FPT" || ext == ".CDX" || ext == ".dbf" || ext == ".fpt" || ext == ".cdx")
      out[name] = digest;
  }
  return out;
}

// The bar shown at once, and what a test does at each step while it shows.
struct BarWatch {
  explicit BarWatch(shell::ProgressWindow::StepHook hook) {
    shell::ProgressWindow::setShowAfterMs(0);
    shell::ProgressWindow::setStepHook(std::move(hook));
  }
  ~BarWatch() {
    shell::ProgressWindow::setShowAfterMs(shell::kShowAfterMs);
    shell::ProgressWindow::setStepHook({});
  }
};

Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

struct ReportInstallation {
  explicit ReportInstallation(const std::string& name) : run(name), output(run.ctx) {
    kv::testing::layShippedFiles(run.start());
    const Value today = Value::date(run.ctx._xToday);
    run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"csno", Value::text("W1")}, {"datadate", today}});
    run.append("CTMSOURCE", {{"csno", Value::text("W1")}, {"csname", Value::text(big5::fromUtf8("電話行銷"))}});
    for (int i = 1; i <= 40; ++i) {
      char no[16];
      std::snprintf(no, sizeof no, "T%04d", i);
      run.append("QZCRM", {{"tradeno", Value::text(no)}, {"tradedate", today}, {"ctmno", Value::text("C001")},
                           {"csno", Value::text("W1")}, {"closemk", num("1")}});
    }
    output.hooks.print = [this](const QString&, const report::Document&, report::PageRange) {
      ++printed;
      return Status::Ok();
    };
    output.hooks.preview = [this](const report::Document&, const QString&) { ++previewed; };
    output.hooks.openSpreadsheet = [this](const std::string&) {
      ++exported;
      return Status::Ok();
    };
    reports::registerReportForms(run.forms, output, &run.env);
  }
  ~ReportInstallation() { run.forms.releaseAll(); }

  apptest::FreshRun run;
  shell::ReportOutput output;
  int printed = 0, previewed = 0, exported = 0;
};

bool startsWith(const QString& s, const char* utf8) { return s.startsWith(QString::fromUtf8(utf8)); }

}  // namespace

// Escape in each stage of the run, for each output key of two report forms:
// nothing leaves the program and nothing is left behind.
TEST(LongWork, AReportStoppedByEscapeLeavesNothing) {
  apptest::app("app_long_work_test");
  struct Case {
    int pad, bar;
    Qt::Key key;     // 印表列印, 螢幕預視, 資料匯出
    const char* at;  // the stage the bar shows when Escape is pressed
  };
  const Case cases[] = {
      {5, 2, Qt::Key_W, "資料整理中"}, {5, 2, Qt::Key_W, "計算頁數中"}, {5, 2, Qt::Key_W, "報表產生中"},
      {5, 2, Qt::Key_V, "報表產生中"}, {5, 2, Qt::Key_E, "報表產生中"}, {6, 1, Qt::Key_W, "資料整理中"},
      {6, 1, Qt::Key_V, "計算頁數中"}, {6, 1, Qt::Key_E, "資料整理中"}, {6, 1, Qt::Key_E, "報表產生中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pad) + "," + std::to_string(c.bar) + " key " + std::to_string(c.key) + " at " + c.at);
    ReportInstallation inst("long_work_report");
    QWidget* form = apptest::openMenuForm(inst.run, c.pad, c.bar);
    ASSERT_NE(form, nullptr);
    const auto dataBefore = tableFiles(inst.run.start() + "/data");
    const auto tempBefore = tempFiles(inst.run.ctx.tempFolder);
    inst.run.messages.clear();
    int escapes = 0;
    {
      BarWatch watch([&](QProgressDialog& bar, uint64_t, uint64_t) {
        if (escapes == 0 && startsWith(bar.labelText(), c.at)) {
          ++escapes;
          QTest::keyClick(&bar, Qt::Key_Escape);
        }
      });
      apptest::pressAccessKey(form, c.key);
    }
    EXPECT_EQ(escapes, 1) << "the run never reached that stage";
    EXPECT_EQ(inst.printed + inst.previewed + inst.exported, 0);
    EXPECT_EQ(tableFiles(inst.run.start() + "/data"), dataBefore);
    EXPECT_EQ(tempFiles(inst.run.ctx.tempFolder), tempBefore) << "no result table, no export file";
    for (const std::string& l : inst.run.messages.lines()) EXPECT_NE(l.front(), 'W') << l;
    // The form is still there and runs again to its end.
    inst.run.messages.clear();
    apptest::pressAccessKey(form, Qt::Key_W);
    EXPECT_EQ(inst.printed, 1);
  }
}

// Left alone, the bar of each stage comes to its end and the report goes
// out as it would without one.
TEST(LongWork, AReportRunBringsItsBarToTheEnd) {
  apptest::app("app_long_work_test");
  ReportInstallation inst("long_work_report_end");
  QWidget* form = apptest::openMenuForm(inst.run, 5, 2);
  ASSERT_NE(form, nullptr);
  std::map<QString, int> highest;  // stage -> the highest step told, of 1000
  {
    BarWatch watch([&](QProgressDialog& bar, uint64_t done, uint64_t total) {
      int& h = highest[bar.labelText()];
      if (total) h = std::max(h, static_cast<int>(done * 1000 / total));
    });
    apptest::pressAccessKey(form, Qt::Key_W);
  }
  EXPECT_EQ(inst.printed, 1);
  ASSERT_FALSE(highest.empty());
  for (const auto& [stage, value] : highest) EXPECT_EQ(value, 1000) << stage.toStdString();
  EXPECT_EQ(qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()), nullptr) << "the bar is gone";
}

// The pack run of (8,1) stopped between tables, after some were packed, and
// in the middle of the tickets' own pack: every table is put back byte for
// byte; left alone the run packs every table and its bar ends.
TEST(LongWork, APackStoppedByEscapePutsEveryTableBack) {
  apptest::app("app_long_work_test");
  struct Case {
    const char* what;
    std::function<bool(uint64_t done)> stopAt;  // thousandths of a table
  };
  const Case cases[] = {
      {"after the ticket lines, tickets and customers", [](uint64_t done) { return done == 3000; }},
      {"half-way through the tickets", [](uint64_t done) { return done > 1000 && done < 1999; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::FreshRun run("long_work_pack");
    admin::registerMaintenanceForms(run.forms, &run.env);
    {
      // Enough tickets for the pack to ask on its way through them; every
      // third one deleted.
      auto t = Table::open(run.table("qzcrm"), Table::Mode::kShared);
      ASSERT_TRUE(t.ok());
      for (int i = 1; i <= 600; ++i) {
        std::string r = t.value()->blankRecord();
        char no[16];
        std::snprintf(no, sizeof no, "A%04d", i);
        ASSERT_TRUE(t.value()->set(r, "tradeno", Value::text(no)).ok());
        auto at = t.value()->append(r);
        ASSERT_TRUE(at.ok());
        if (i % 3 == 0) ASSERT_TRUE(t.value()->setDeleted(at.value(), true).ok());
      }
    }
    run.append("qzcitem", {{"tradeno", Value::text("A0001")}, {"line_no", num("1")}});
    {
      auto t = Table::open(run.table("qzcitem"), Table::Mode::kShared);
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE(t.value()->setDeleted(1, true).ok());
    }
    auto runPack = [&](const std::function<void(QProgressDialog&, uint64_t)>& atStep) {
      EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 1)));
      apptest::settle();
      auto* f = qobject_cast<admin::autondx*>(run.forms.reference("autondx"));
      EXPECT_NE(f, nullptr);
      if (!f) return f;
      BarWatch watch([&](QProgressDialog& bar, uint64_t done, uint64_t) { atStep(bar, done); });
      apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Scmdbtn1")));
      apptest::settle();
      return f;
    };
    const auto before = tableFiles(run.start() + "/data");
    run.messages.clear();
    int escapes = 0;
    admin::autondx* f = runPack([&](QProgressDialog& bar, uint64_t done) {
      if (escapes == 0 && c.stopAt(done)) {
        ++escapes;
        QTest::keyClick(&bar, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{shell::kCancelledMessage});
    EXPECT_EQ(tableFiles(run.start() + "/data"), before);
    EXPECT_EQ(run.forms.reference("autondx"), f) << "a stopped run leaves the form open";
    bool copiesLeft = false;
    for (const auto& e : fs::directory_iterator(run.start() + "/bak"))
      copiesLeft = copiesLeft || e.path().filename().string().rfind("pack_", 0) == 0;
    EXPECT_FALSE(copiesLeft) << "the copies of the tables are gone";
    if (f) f->release();
    apptest::settle();

    // Left alone: packed, the bar at its end.
    run.messages.clear();
    uint64_t highest = 0;
    runPack([&](QProgressDialog&, uint64_t done) { highest = std::max(highest, done); });
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S資料索引完成"});
    EXPECT_EQ(highest, 1000 * (admin::qzMaintenanceTables().size() + admin::yqMaintenanceTables().size()));
    for (const auto& [table, left] : std::vector<std::pair<const char*, uint32_t>>{{"qzcrm", 400}, {"qzcitem", 0}}) {
      auto t = Table::open(run.table(table), Table::Mode::kShared);
      ASSERT_TRUE(t.ok());
      EXPECT_EQ(t.value()->recordCount(), left) << table;
    }
  }
}

}  // namespace kv
