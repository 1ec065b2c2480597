// The maintenance forms on a fresh installation, offscreen, opened as their
// menu items open them: the data maintenance form (8,1) with its service
// codes typed into the work-folder box, its refusal while a form of this
// program holds a table, a pack run and the repair run its picture starts;
// the backup (8,6) and restore (8,7) forms with their presets.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/erp_link.h"
#include "admin/maintenance_forms.h"
#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/journal.h"
#include "engine/table.h"
#include "framework/controls.h"
#include "framework/gendbc.h"
#include "shell/menus.h"

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::settle;

admin::autondx* openMaintenance(FreshRun& run) {
  EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 1)));
  settle();
  return qobject_cast<admin::autondx*>(run.forms.reference("autondx"));
}

// Types `text` into the work-folder box over what it holds, then presses
// the button.
void typeAndPress(admin::autondx* f, const QString& text, const char* button) {
  QLineEdit* box = f->console()->box()->text();
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
  apptest::click(f->findChild<framework::scmdbtn*>(QString::fromLatin1(button)));
  settle();
}

TEST(MaintenanceRoad, TheMaintenanceFormFromItsMenuItem) {
  apptest::app("app_maintenance_road_test");
  FreshRun run("autondx");
  admin::registerMaintenanceForms(run.forms, &run.env);
  run.append("qzcrm", {{"tradeno", Value::text("A0001")}});

  admin::autondx* f = openMaintenance(run);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("系統資料索引管理系統"));
  EXPECT_EQ(f->console()->box()->text()->text().trimmed(), QStringLiteral("BAK\\"));
  EXPECT_EQ(f->console()->box()->label()->text(), QStringLiteral("暫存目錄"));

  typeAndPress(f, QStringLiteral("@quit"), "Scmdbtn1");
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S結束資料維護"});
  ASSERT_EQ(run.forms.reference("autondx"), f) << "the form stays open";

  // A table that this program holds open: refused, nothing done.
  run.messages.clear();
  {
    auto held = Table::open(run.table("sktype"), Table::Mode::kShared);
    ASSERT_TRUE(held.ok());
    typeAndPress(f, QStringLiteral("BAK\\"), "Scmdbtn1");
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{admin::kInUseMessage});
    typeAndPress(f, QStringLiteral("BAK\\"), "Scmdbtn3");
    EXPECT_EQ(run.messages.lines().back(), admin::kInUseMessage);
  }
  ASSERT_EQ(run.forms.reference("autondx"), f);

  // The pack run: the progress reaches 100% and the form closes.
  run.messages.clear();
  {
    auto t = Table::open(run.table("qzcrm"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.value()->setDeleted(1, true).ok());
  }
  // The display after 23 of the 43 tables (a linked installation stops there).
  f->console()->showProgress(23, admin::kMaintenanceTotal);
  EXPECT_EQ(f->console()->percentText(), QStringLiteral("  53%"));
  typeAndPress(f, QStringLiteral("  BAK\\  "), "Scmdbtn1");
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S資料索引完成"});
  EXPECT_EQ(run.forms.reference("autondx"), nullptr) << "the run closed the form";
  {
    auto t = Table::open(run.table("qzcrm"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value()->recordCount(), 0u);
  }

  // The repair run that a click on the picture starts.
  run.messages.clear();
  f = openMaintenance(run);
  ASSERT_NE(f, nullptr);
  QTest::mouseClick(f->findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
  settle();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S資料修復完成\n已修復:無"});
  EXPECT_EQ(run.forms.reference("autondx"), nullptr);
}

// A journal that the share planted (it names a file outside the database)
// stops every open of the data folder; the data maintenance form, opened from
// its menu item, says what it is and offers to set it aside, and after a Yes
// the run goes on.
TEST(MaintenanceRoad, TheMaintenanceFormSetsARefusedJournalAside) {
  apptest::app("app_maintenance_road_test");
  FreshRun run("jnlaside");
  admin::registerMaintenanceForms(run.forms, &run.env);
  const std::string data = run.start() + "/data";
  const std::string outside = run.start() + "/outside.dbf";
  std::ofstream(outside) << "not of the database";
  {
    auto j = Journal::create(data, "", Durability::kProcess);
    ASSERT_TRUE(j.ok());
    ASSERT_TRUE(j.value()->declare(outside).ok());
    ASSERT_TRUE(j.value()->sync().ok());
  }
  ASSERT_TRUE(Journal::isHot(data));
  admin::autondx* f = openMaintenance(run);
  ASSERT_NE(f, nullptr);
  run.messages.answer(shell::kYes);
  typeAndPress(f, QStringLiteral("BAK\\"), "Scmdbtn1");
  const auto lines = run.messages.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Y交易日誌指名資料庫以外或不存在的檔案", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("是否將此交易日誌移到 bak 目錄保留"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("S交易日誌已移到 " + run.start() + "/bak/KVTRANS_", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "S資料索引完成");
  EXPECT_FALSE(Journal::isHot(data));
  EXPECT_EQ(run.forms.reference("autondx"), nullptr) << "the run went on and closed the form";
}

TEST(MaintenanceRoad, BackupAndRestoreFromTheirMenuItems) {
  apptest::app("app_maintenance_road_test");
  FreshRun run("pbackup");
  admin::registerMaintenanceForms(run.forms, &run.env);
  run.append("sktype", {{"skno", Value::text("S1")}});
  ASSERT_TRUE(run.ctx.saveSettings().ok());

  bool shown = false;
  apptest::onNextModal<admin::copyform>([&](admin::copyform* f) {
    shown = true;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("資料庫備份"));
    auto* a = f->findChild<framework::getkey*>(QStringLiteral("Getkey1"));
    auto* b = f->findChild<framework::getkey*>(QStringLiteral("Getkey2"));
    EXPECT_EQ(a->text()->text().trimmed(), QString::fromStdString(run.start() + "/data/"));
    EXPECT_EQ(b->text()->text().trimmed(), QString::fromStdString(run.start() + "/bak/"));
    run.messages.answer(shell::kYes);
    apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Command1")));
    apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Command2")));
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 6)));
  EXPECT_TRUE(shown);
  EXPECT_EQ(run.messages.lines().back(), "S資料庫備份完成，請重新進入系統");
  EXPECT_TRUE(std::filesystem::exists(run.start() + "/bak/SKTYPE.DBF"));
  EXPECT_TRUE(std::filesystem::exists(run.start() + "/bak/sysinit.ovl"));

  run.append("sktype", {{"skno", Value::text("S2")}});
  bool ended = false;
  shown = false;
  apptest::onNextModal<admin::copyform>([&](admin::copyform* f) {
    shown = true;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("資料庫還原"));
    f->endProgram = [&] { ended = true; };
    run.messages.answer(shell::kYes);
    apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Command1")));
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 7)));
  EXPECT_TRUE(shown);
  EXPECT_EQ(run.messages.lines().back(), "W資料庫還原成功，請重新進入系統");
  EXPECT_TRUE(ended) << "the program ends after a restore";
  EXPECT_EQ(apptest::storedRows(run.table("sktype"), {"skno"}), (std::vector<std::vector<std::string>>{{"S1"}}));
}

TEST(MaintenanceRoad, TheInventoryLinkFromItsMenuItem) {
  apptest::app("app_maintenance_road_test");
  FreshRun run("delstck");
  admin::registerMaintenanceForms(run.forms, &run.env);
  auto open = [&] {
    EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 10)));
    settle();
    return qobject_cast<admin::delstck*>(run.forms.reference("delstck"));
  };
  admin::delstck* f = open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("ERP 連結設定"));
  const auto files = admin::localInventoryFiles(run.start() + "/data");
  apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Command2")));  // 放棄
  settle();
  EXPECT_EQ(run.forms.reference("delstck"), nullptr);
  EXPECT_EQ(admin::localInventoryFiles(run.start() + "/data"), files) << "give up leaves every file";

  // Without the linked product's folder in the settings the link is refused.
  f = open();
  ASSERT_NE(f, nullptr);
  run.messages.clear();
  apptest::click(f->findChild<framework::scmdbtn*>(QStringLiteral("Command1")));  // 連結
  settle();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"W請先於系統參數設定的[07]進銷存系統路徑輸入進銷存系統的目錄"});
  EXPECT_EQ(run.forms.reference("delstck"), f) << "the form stays open";
  EXPECT_EQ(admin::localInventoryFiles(run.start() + "/data"), files);
}

}  // namespace
}  // namespace kv
