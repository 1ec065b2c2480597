// The service console as a technician meets it: the program started on a
// freshly laid-out installation with the marker file sysinit.exe in its
// folder opens the console instead of the application; options typed into
// it change the settings file at once; leaving it erases the marker and
// ends the run, and the next start is an ordinary one.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "admin/gui_util.h"
#include "app/app_util.h"
#include "app/run_util.h"
#include "framework/kvtool.h"
#include "shell/single_password.h"

namespace kv {
namespace {

using admin::testing::whenShown;
using apptest::ProgramStarts;

// One answer typed into the console: the focused entry's text selected and
// typed over (an empty answer erases it), then Return.
void type(framework::kvtool& w, const QString& text) {
  auto* entry = w.focusWidget() ? qobject_cast<QLineEdit*>(w.focusWidget()) : nullptr;
  ASSERT_NE(entry, nullptr) << "no entry has the focus";
  entry->selectAll();
  if (text.isEmpty() && entry->hasSelectedText()) QTest::keyClick(entry, Qt::Key_Backspace);
  QTest::keyClicks(entry, text);
  QTest::keyClick(entry, Qt::Key_Return);
}

QString prompt(framework::kvtool& w) { return w.findChild<QLabel*>(QStringLiteral("Prompt1"))->text(); }

TEST(ServiceConsoleRoad, MarkerFileOpensTheConsoleWhoseOptionsAreSavedAtOnce) {
  admin::testing::app();
  ProgramStarts starts("console");
  // A first, ordinary start lays out the installation.
  bool ranLoop = false;
  ASSERT_EQ(starts.start([&](shell::RuntimeContext&, shell::MenuBar&) { ranLoop = true; }), shell::RunEnd::kLeft);
  ASSERT_TRUE(ranLoop);
  const std::string marker = starts.folder() + "/sysinit.exe";
  std::ofstream(marker) << "x";
  starts.messages.clear();

  bool shown = false;
  whenShown<framework::kvtool>([&](framework::kvtool& w) {
    shown = true;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("參數設定管理系統"));
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("Screen"))->text().contains(QStringLiteral("[K].選擇頁數")));
    EXPECT_EQ(prompt(w), QStringLiteral("功能選擇<0->K>:"));
    // Option 1: position 104 to "0" (no activity-log rows).
    type(w, "1");
    EXPECT_EQ(prompt(w), QStringLiteral("輸入參數<1-400>:"));
    type(w, "104");
    EXPECT_EQ(prompt(w), QStringLiteral("改為:"));
    type(w, "0");
    EXPECT_EQ(starts.saved().getmark(104, 1), "0");  // on disk as soon as the message shows
    // Lower-case k works as K.
    type(w, "k");
    EXPECT_EQ(starts.saved().getmark(78, 1), "1");
    // Option B refuses a name that is no settings variable.
    type(w, "b");
    type(w, "_xNowuser");
    type(w, "B");
    type(w, "_xTitle");
    EXPECT_EQ(prompt(w), QStringLiteral("_xTitle改為:"));
    type(w, QStringLiteral("ACME"));
    // Option C: the program's table functions, and nothing else.
    type(w, "C");
    type(w, "kv.reccount('sysop')");
    auto* out = w.findChild<QLabel*>(QStringLiteral("Output"));
    EXPECT_EQ(out->text(), QStringLiteral("0"));
    type(w, "typeof require + typeof process + typeof Qt");
    EXPECT_EQ(out->text(), QStringLiteral("undefinedundefinedundefined"));
    type(w, "kv.reccount('../sysinit')");
    EXPECT_TRUE(out->text().startsWith(QStringLiteral("錯誤:"))) << out->text().toStdString();
    type(w, "");  // back to the menu
    // Option P: the single password, stored as its hash.
    type(w, "P");
    EXPECT_EQ(prompt(w), QStringLiteral("使用者代號:"));
    type(w, "boss");
    EXPECT_EQ(w.focusWidget(), w.findChild<QLineEdit*>(QStringLiteral("Entry2")));
    type(w, "s3cret");
    // The connection test with an empty server ends the console.
    type(w, "J");
    type(w, "");
    if (w.isVisible()) {
      ADD_FAILURE() << "the console is still open";
      w.reject();
    }
  });
  EXPECT_EQ(starts.start(), shell::RunEnd::kServiceConsole);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(std::filesystem::exists(marker));
  const shell::SavedSettings s = starts.saved();
  EXPECT_EQ(s._xTitle, "ACME");
  EXPECT_TRUE(shell::checkSinglePassword(s, "boss", "s3cret"));
  EXPECT_EQ(starts.messages.lines(),
            (std::vector<std::string>{"S參數設定完成", "S頁數選擇設定完成", "W_xNowuser不是系統參數檔的變數,無法設定",
                                      "S變數設定完成", "S登入密碼設定完成"}));
  // The next start is an ordinary one.
  apptest::NoLoginExpected noLogin;
  ranLoop = false;
  EXPECT_EQ(starts.start([&](shell::RuntimeContext&, shell::MenuBar&) { ranLoop = true; }), shell::RunEnd::kLeft);
  EXPECT_TRUE(ranLoop);
}

}  // namespace
}  // namespace kv
