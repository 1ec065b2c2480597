// The service console as a technician meets it: the program started on a
// freshly laid-out installation with the marker file sysinit.exe in its
// folder opens the console instead of the application; options typed into
// it change the settings file at once; leaving it erases the marker and
// ends the run, and the next start is an ordinary one.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "admin/gui_util.h"
#include "admin/usermark_form.h"
#include "app/app_util.h"
#include "app/run_util.h"
#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/kvtool.h"
#include "framework/script_runner.h"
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

// Everything a console start leaves behind that a password could end up in.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One start with the marker file: `drive` types into the console.  Returns
// whether the menu was reached.
bool consoleStart(ProgramStarts& starts, const std::function<void(framework::kvtool&)>& drive) {
  std::ofstream(starts.folder() + "/sysinit.exe") << "x";
  bool menu = false;
  whenShown<framework::kvtool>([&](framework::kvtool& w) {
    drive(w);
    menu = w.findChild<QLabel*>(QStringLiteral("Screen"))->text().contains(QStringLiteral("[0 ].結束作業"));
    if (w.isVisible()) {
      type(w, "0");
      if (w.isVisible()) w.done(1);
    }
  });
  EXPECT_EQ(starts.start(), shell::RunEnd::kServiceConsole);
  EXPECT_FALSE(std::filesystem::exists(starts.folder() + "/sysinit.exe"));
  return menu;
}

// 系統密碼設定 (8,3): 新增, identity and password typed, 存檔 by its key.
void addUser(ProgramStarts& starts, shell::MenuBar& menus, const char* id, const char* password) {
  ASSERT_TRUE(apptest::chooseMenuItem(menus, 8, 3));
  admin::usermark* form = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<admin::usermark*>(w); f && f->isVisible()) form = f;
  ASSERT_NE(form, nullptr);
  auto* bar = form->findChild<framework::cmdmenu*>("Cmdmenu1");
  QTest::mouseClick(bar->button(framework::BarButton::kNew), Qt::LeftButton);
  QTest::keyClicks(form->findChild<framework::fgetkey*>("Fgetkey1")->text(), QString::fromLatin1(id));
  QTest::keyClicks(form->findChild<framework::getkey*>("Getkey2")->text(), QString::fromLatin1(password));
  starts.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  QTest::mouseClick(bar->button(framework::BarButton::kSave), Qt::LeftButton);
  QTest::mouseClick(bar->button(framework::BarButton::kClose), Qt::LeftButton);
}

// A user's right to use the menu position (pad, bar) taken away in the
// stored rights rows, as the users form stores a cleared 可用.
void withdrawUse(ProgramStarts& starts, const std::string& logno, const std::string& funno) {
  auto t = Table::open(starts.dataTable("USERITEM"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  int changed = 0;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto rec = t.value()->readRecord(r);
    ASSERT_TRUE(rec.ok());
    if (t.value()->isDeleted(rec.value())) continue;
    auto who = t.value()->get(rec.value(), t.value()->fieldIndex("logno"));
    auto fun = t.value()->get(rec.value(), t.value()->fieldIndex("funno"));
    if (text::rtrim(who.value().asText()) != logno || text::rtrim(fun.value().asText()) != funno) continue;
    std::string row = rec.value();
    ASSERT_TRUE(t.value()->set(row, "usright", Value::text("0000000000")).ok());
    ASSERT_TRUE(t.value()->writeRecord(r, row).ok());
    ++changed;
  }
  ASSERT_TRUE(t.value()->close().ok());
  ASSERT_EQ(changed, 1) << logno << " " << funno;
}

TEST(ServiceConsoleRoad, WithPerUserLoginOnlyAnAdministratorsCredentialOpensTheConsole) {
  admin::testing::app();
  ProgramStarts starts("consolelogin");
  // First start: two users, amy with every right, bob without 系統參數設定.
  ASSERT_EQ(starts.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    addUser(starts, menus, "amy", "pw1amy");
    addUser(starts, menus, "bob", "pw2bob");
  }), shell::RunEnd::kLeft);
  withdrawUse(starts, "bob", "08-04");
  shell::SavedSettings s = starts.saved();
  s.setmark(40, "1");  // the password check on
  starts.restoreSettings(s);

  struct Case {
    const char* user;
    const char* password;  // nullptr: Escape at the identity
    bool admitted;
  } cases[] = {
      {"amy", "wrong", false}, {"bob", "pw2bob", false}, {"nobody", "pw1amy", false},
      {"AMY", "pw1amy", false}, {"", "", false},         {"amy", nullptr, false},
      {"amy", "pw1amy", true},
  };
  const std::string log = starts.folder() + "/syskvlog.dbf";
  size_t refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + (c.password ? c.password : "<Escape>"));
    starts.messages.clear();
    const bool menu = consoleStart(starts, [&](framework::kvtool& w) {
      EXPECT_EQ(prompt(w), QStringLiteral("使用識別碼:"));
      EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("Screen"))->text().contains(QStringLiteral("[1].設定參數")));
      auto* pwd = w.findChild<QLineEdit*>(QStringLiteral("Entry2"));
      EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
      if (!c.password) {
        QTest::keyClick(w.focusWidget(), Qt::Key_Escape);
        return;
      }
      type(w, QString::fromLatin1(c.user));
      EXPECT_EQ(w.focusWidget(), pwd);
      type(w, QString::fromLatin1(c.password));
      // Reached: change a setting, to show the menu works.
      if (w.isVisible()) {
        type(w, "K");
      }
    });
    EXPECT_EQ(menu, c.admitted);
    if (c.admitted) {
      EXPECT_EQ(starts.saved().getmark(78, 1), "1");
      EXPECT_EQ(starts.messages.lines(), (std::vector<std::string>{"S頁數選擇設定完成"}));
    } else {
      ++refusals;
      EXPECT_EQ(starts.saved(), s) << "a refused console changes no setting";
      EXPECT_EQ(starts.messages.lines(),
                (std::vector<std::string>{"W密碼不符或非系統管理員,無法進入參數設定管理系統"}));
      auto rows = apptest::storedRows(kv::resolveExisting(log), {"sysname", "tradeno"});
      ASSERT_EQ(rows.size(), refusals);
      EXPECT_EQ(rows.back(), (std::vector<std::string>{big5::fromUtf8("密碼錯EXIT"), "kvtool"}));
    }
  }
  // No password typed is kept in the log or the settings file.
  for (const std::string& f : {kv::resolveExisting(log), starts.folder() + "/sysinit.ovl"}) {
    const std::string bytes = bytesOf(f);
    ASSERT_FALSE(bytes.empty()) << f;
    for (const char* secret : {"pw1amy", "pw2bob", "wrong"}) EXPECT_EQ(bytes.find(secret), std::string::npos) << f;
  }
}

TEST(ServiceConsoleRoad, WithTheSinglePasswordTheConsoleAsksForIt) {
  admin::testing::app();
  ProgramStarts starts("consolesingle");
  ASSERT_EQ(starts.start(), shell::RunEnd::kLeft);
  // Set through the console while no login is in force: it opens at once.
  EXPECT_TRUE(consoleStart(starts, [](framework::kvtool& w) {
    EXPECT_EQ(prompt(w), QStringLiteral("功能選擇<0->K>:"));
    type(w, "P");
    type(w, "boss");
    type(w, "s3cret");
  }));
  shell::SavedSettings s = starts.saved();
  ASSERT_TRUE(shell::singlePasswordMode(s));
  s.setmark(40, "1");
  starts.restoreSettings(s);
  for (const auto& attempt : std::vector<std::tuple<const char*, const char*, bool>>{
           {"boss", "nope", false}, {"other", "s3cret", false}, {"boss", "s3cret", true}}) {
    const char* user = std::get<0>(attempt);
    const char* password = std::get<1>(attempt);
    const bool admitted = std::get<2>(attempt);
    SCOPED_TRACE(std::string(user) + "/" + password);
    starts.messages.clear();
    EXPECT_EQ(consoleStart(starts, [&](framework::kvtool& w) {
      EXPECT_EQ(prompt(w), QStringLiteral("使用識別碼:"));
      type(w, QString::fromLatin1(user));
      type(w, QString::fromLatin1(password));
    }), admitted);
    EXPECT_EQ(starts.messages.lines().empty(), admitted);
  }
}

TEST(ServiceConsoleRoad, ACommandsOutputIsBoundedAndTheConsoleGoesOn) {
  admin::testing::app();
  ProgramStarts starts("consoleout");
  ASSERT_EQ(starts.start(), shell::RunEnd::kLeft);
  const QString limit = QString::fromStdString("錯誤:" + framework::consoleOutputLimitMessage());
  const std::string fits(1000, 'y');
  EXPECT_TRUE(consoleStart(starts, [&](framework::kvtool& w) {
    type(w, "C");
    auto* out = w.findChild<QLabel*>(QStringLiteral("Output"));
    struct Case {
      const char* command;
      QString shown;
    } cases[] = {
        {"kv.print(\"y\".repeat(100000000))", limit},
        {"\"y\".repeat(100000000)", limit},
        {"for (;;) kv.print(\"x\")", limit},
        {"throw new Error(\"y\".repeat(100000000))", limit},
        {"kv.print(\"y\".repeat(1000)); kv.print(\"z\".repeat(70000))", limit},
        {"kv.print(\"y\".repeat(1000))", QString::fromStdString(fits)},
        {"kv.print(\"a\"); kv.print(\"b\"); 3", QStringLiteral("a\nb\n3")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      type(w, QString::fromLatin1(c.command));
      EXPECT_EQ(out->text().left(200), c.shown.left(200));
      EXPECT_EQ(out->text().size(), c.shown.size());
      EXPECT_EQ(prompt(w), QStringLiteral("指令:")) << "the console asks for the next command";
    }
    type(w, "");
  }));
}

}  // namespace
}  // namespace kv
