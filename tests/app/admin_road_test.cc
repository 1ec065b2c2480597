// The administration road on a fresh installation, start after start, as a
// user goes it: a user added in 系統密碼設定, the password check switched on
// in 系統參數設定 (the running program keeps its access), the next start's
// login, the settings form reached and the check switched off again; the
// activity-log rows of a failed and of an admitted login; the current serial
// numbers of the settings form; and a save of the settings form that changes
// one option and nothing else the system does.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "admin/getpass.h"
#include "admin/gui_util.h"
#include "admin/setmark_form.h"
#include "admin/usermark_form.h"
#include "app/app_util.h"
#include "app/run_util.h"
#include "engine/big5.h"
#include "engine/os_file.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "shell/format_helpers.h"
#include "shell/menus.h"
#include "shell/numbering.h"
#include "shell/settings_positions.h"
#include "shell/single_password.h"

namespace kv {
namespace {

using admin::testing::whenShown;
using apptest::chooseMenuItem;
using apptest::ProgramStarts;
using framework::BarButton;

constexpr int kShort = 0;  // QTest delay between keys

// The visible window of type W that the menus opened.
template <class W>
W* shownForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<W*>(w); f && f->isVisible()) return f;
  return nullptr;
}

void click(QAbstractButton* b) {
  ASSERT_NE(b, nullptr);
  QTest::mouseClick(b, Qt::LeftButton);
}

// An option of a group clicked where a user clicks it: on its round mark.
void clickOption(QRadioButton* b) {
  ASSERT_NE(b, nullptr);
  QStyleOptionButton opt;
  opt.initFrom(b);
  const QRect mark = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
  QTest::mouseClick(b, Qt::LeftButton, {}, mark.center());
  EXPECT_TRUE(b->isChecked()) << b->text().toStdString();
}

QLineEdit* box(QWidget& form, const char* name) {
  if (auto* k = form.findChild<framework::fgetkey*>(name)) return k->text();
  if (auto* k = form.findChild<framework::getkey*>(name)) return k->text();
  return form.findChild<QLineEdit*>(name);
}

bool shownLine(const ProgramStarts& run, const std::string& line) {
  const auto lines = run.messages.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 系統密碼設定 (8,3): 新增, the identity and the password typed, 存檔.
void addUserThroughTheForm(ProgramStarts& run, shell::MenuBar& menus, const char* id, const char* password) {
  ASSERT_TRUE(chooseMenuItem(menus, 8, 3));
  auto* form = shownForm<admin::usermark>();
  ASSERT_NE(form, nullptr) << "系統密碼設定 did not open";
  auto* bar = form->findChild<framework::cmdmenu*>("Cmdmenu1");
  click(bar->button(BarButton::kNew));
  QTest::keyClicks(box(*form, "Fgetkey1"), QString::fromLatin1(id), Qt::NoModifier, kShort);
  QTest::keyClicks(box(*form, "Getkey2"), QString::fromLatin1(password), Qt::NoModifier, kShort);
  run.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  click(bar->button(BarButton::kSave));
  EXPECT_TRUE(shownLine(run, "Y存檔完畢!是否繼續"));
  click(bar->button(BarButton::kClose));
}

// 系統參數設定 (8,4): option `option` of the group `group` chosen, OK.
void chooseSetting(ProgramStarts& run, shell::MenuBar& menus, const char* group, int option) {
  run.messages.clear();
  whenShown<admin::setmark>([group, option](admin::setmark& f) {
    auto* k = f.findChild<framework::opkey*>(group);
    ASSERT_NE(k, nullptr) << group;
    clickOption(k->option(option));
    click(f.findChild<framework::scmdbtn*>("Command1"));
  });
  ASSERT_TRUE(chooseMenuItem(menus, 8, 4));
  EXPECT_TRUE(shownLine(run, "S系統參數更新完成,請關閉本系統,重新進入")) << ::testing::PrintToString(run.messages.lines());
}

// The login window, when it shows: each attempt typed and 進入系統 pressed;
// still open after them, 放棄登入.
struct Attempt {
  const char* id;
  const char* password;
};
void loginWith(ProgramStarts& run, std::vector<Attempt> attempts, bool thenAbandon = false) {
  whenShown<admin::getpass>([&run, attempts, thenAbandon](admin::getpass& f) {
    for (const Attempt& a : attempts) {
      if (!f.isVisible()) break;
      box(f, "Getkey1")->clear();
      box(f, "Getkey2")->clear();
      QTest::keyClicks(box(f, "Getkey1"), QString::fromLatin1(a.id), Qt::NoModifier, kShort);
      QTest::keyClicks(box(f, "Getkey2"), QString::fromLatin1(a.password), Qt::NoModifier, kShort);
      click(f.findChild<framework::scmdbtn*>("Command1"));
    }
    if (!f.isVisible()) return;
    if (!thenAbandon) ADD_FAILURE() << "not logged in: " << ::testing::PrintToString(run.messages.lines());
    click(f.findChild<framework::scmdbtn*>("Command2"));
  });
}

// The enabled state of every form item of the menu bar, as its popups show it.
std::map<std::pair<int, int>, bool> menuStates(shell::MenuBar& menus) {
  std::map<std::pair<int, int>, bool> out;
  for (const shell::MenuItem& item : shell::menuItems()) {
    menus.refresh(item.pad);
    if (QAction* a = menus.action(item.pad, item.bar)) out[{item.pad, item.bar}] = a->isEnabled();
  }
  return out;
}

// A fresh installation's first start: a user added and the password check
// switched on (and the activity log, when asked); the run keeps its menus.
void firstStart(ProgramStarts& run, bool logging) {
  apptest::NoLoginExpected noLogin;
  bool looped = false;
  EXPECT_EQ(run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    looped = true;
    const auto before = menuStates(menus);
    EXPECT_TRUE(before.at({8, 3}) && before.at({8, 4}));
    addUserThroughTheForm(run, menus, "amy", "pw1");
    if (logging) chooseSetting(run, menus, "Opkey12", 2);  // [17]異動記錄: 啟動記錄
    chooseSetting(run, menus, "Opkey2", 2);                // [02]密碼檢查: 啟動密碼
    // The switch applies at the next start: this run keeps the access it started with.
    EXPECT_EQ(menuStates(menus), before);
  }), shell::RunEnd::kLeft);
  EXPECT_TRUE(looped);
  EXPECT_EQ(run.saved().getmark(40, 1), "1");
}

TEST(AdminRoad, AddUserSwitchOnLogInAndSwitchOffOnAFreshInstallation) {
  admin::testing::app();
  ProgramStarts run("road");
  firstStart(run, false);

  // Second start: the login, then the settings form through its menu item.
  run.messages.clear();
  loginWith(run, {{"amy", "pw1"}});
  std::string user;
  EXPECT_EQ(run.start([&](shell::RuntimeContext& ctx, shell::MenuBar& menus) {
    user = ctx._xNowuser;
    chooseSetting(run, menus, "Opkey2", 1);  // [02]密碼檢查: 不使用
    EXPECT_TRUE(menuStates(menus).at({8, 4}));
  }), shell::RunEnd::kLeft);
  EXPECT_EQ(user, "amy");
  EXPECT_EQ(run.saved().getmark(40, 1), "0");

  // Third start: no login.
  apptest::NoLoginExpected noLogin;
  bool looped = false;
  EXPECT_EQ(run.start([&](shell::RuntimeContext&, shell::MenuBar&) { looped = true; }), shell::RunEnd::kLeft);
  EXPECT_TRUE(looped);
}

TEST(AdminRoad, LogRowsOfALoginCarryOnlyAnAdmittedUser) {
  admin::testing::app();
  ProgramStarts run("loginlog");
  firstStart(run, true);
  // Logging was switched on in the first run: the log begins at the next start.
  const size_t rowsBefore = 0;

  // A user who does not exist, a wrong password, then 放棄登入.
  run.messages.clear();
  loginWith(run, {{"admin", "x"}, {"amy", "wrong"}}, true);
  EXPECT_EQ(run.start(), shell::RunEnd::kLoginAbandoned);
  EXPECT_TRUE(shownLine(run, "W無此使用識別碼,請重新輸入"));
  EXPECT_TRUE(shownLine(run, "W密碼不符;請重新輸入"));
  const std::string log = kv::resolveExisting(kv::joinPath(run.folder(), "syskvlog.dbf"));
  auto rows = apptest::storedRows(log, {"sysname", "dbuser"});
  ASSERT_EQ(rows.size(), rowsBefore + 2);
  EXPECT_EQ(rows[rowsBefore], (std::vector<std::string>{big5::fromUtf8("進入系統"), ""}));
  EXPECT_EQ(rows[rowsBefore + 1], (std::vector<std::string>{big5::fromUtf8("密碼錯EXIT"), ""}));

  // An admitted login names its user.
  loginWith(run, {{"amy", "pw1"}});
  EXPECT_EQ(run.start(), shell::RunEnd::kLeft);
  rows = apptest::storedRows(log, {"sysname", "dbuser"});
  ASSERT_EQ(rows.size(), rowsBefore + 3);
  EXPECT_EQ(rows.back(), (std::vector<std::string>{big5::fromUtf8("進入系統"), "amy"}));
}

TEST(AdminRoad, CurrentSerialNumbersOfTheSettingsFormOnAFreshInstallation) {
  admin::testing::app();
  ProgramStarts run("counters");
  EXPECT_EQ(run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    whenShown<admin::setmark>([](admin::setmark& f) {
      auto* pages = f.findChild<framework::stdpage*>("Stdpage1");
      QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
      ASSERT_EQ(pages->currentIndex(), 1);
      const std::pair<const char*, const char*> typed[] = {{"Getno1", "A00041"}, {"Getno2", "B00007"}, {"Getno3", "C00002"}};
      for (const auto& [name, number] : typed) {
        QLineEdit* counter = f.findChild<QLineEdit*>(name);
        ASSERT_NE(counter, nullptr) << name;
        EXPECT_EQ(counter->text(), QString()) << name;  // a fresh installation has issued none
        QTest::mouseClick(counter, Qt::LeftButton);
        QTest::keyClicks(counter, QString::fromLatin1(number), Qt::NoModifier, kShort);
        QTest::keyClick(counter, Qt::Key_Return);  // the box is left: the counter is written
      }
      click(f.findChild<framework::scmdbtn*>("Command2"));  // close: the counters stay written
    });
    ASSERT_TRUE(chooseMenuItem(menus, 8, 4));
  }), shell::RunEnd::kLeft);
  for (const std::string& line : run.messages.lines()) EXPECT_NE(line.front(), 'W') << line;
  EXPECT_EQ(apptest::storedRows(run.dataTable("seqno1"), {"qzcrmno", "qzctmno"}),
            (std::vector<std::vector<std::string>>{{"A00041", "C00002"}}));
  EXPECT_EQ(apptest::storedRows(run.dataTable("seqno"), {"ordseqno"}), (std::vector<std::vector<std::string>>{{"B00007"}}));
}

// What the system does with every position the settings form edits, each
// read by the readers the system acts through.
std::map<std::string, std::string> behaviour(const shell::SavedSettings& s) {
  auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };
  auto n = [](int v) { return std::to_string(v); };
  auto mode = [&](shell::DocumentKind k) { return n(static_cast<int>(shell::numberMode(s, k))); };
  const std::string log = shell::loggingOn(s) ? "all" : shell::loggingOff(s) ? "none" : "forms";
  const std::string c288 = s.getmark(288, 1) == "0" ? "hidden" : s.getmark(288, 1) == "1" ? "with total" : "column";
  const std::string c296 = s.getmark(296, 1) == "1" ? "typed" : s.getmark(296, 1) == "0" ? "refilled" : "filled at 0";
  return {
      {"31 date display", n(static_cast<int>(shell::dateOrderOf(s.getmark(31, 1))))},
      {"31 ROC years in numbers", yes(s.getmark(31, 1) == "0")},
      {"40 login at the next start", yes(s.getmark(40, 1) == "1")},
      {"104 activity log", log},
      {"241 quantity decimals", n(shell::decimalsAt(s, shell::mark::kQtyDecimals))},
      {"242 price decimals", n(shell::decimalsAt(s, shell::mark::kPriceDecimals))},
      {"243 amount decimals", n(shell::decimalsAt(s, shell::mark::kAmountDecimals))},
      {"244 ticket numbers", mode(shell::DocumentKind::kTicket)},
      {"245 ticket head", s.getmark(245, 1)},
      {"246 linked", yes(shell::linked(s))},
      {"247 linked folder", shell::linkFolder(s)},
      {"254 single password", yes(shell::singlePasswordMode(s))},
      {"277 order numbers", mode(shell::DocumentKind::kOrder)},
      {"278 order head", s.getmark(278, 1)},
      {"279 stored", s.getmark(279, 1)},
      {"280 stored", s.getmark(280, 1)},
      {"281 customer numbers", mode(shell::DocumentKind::kCustomer)},
      {"282 customer head", s.getmark(282, 1)},
      {"283 appointment days", n(shell::numberAt(s, shell::mark::kAppointmentDays))},
      {"286 add-customer button hidden", yes(s.getmark(286, 1) == "1")},
      {"287 average cost", yes(s.getmark(287, 1) == "0")},
      {"288 cost column", c288},
      {"289 price below cost warned", yes(s.getmark(289, 1) == "1")},
      {"290 minimum margin", n(shell::numberAt(s, shell::mark::kMinMarginPercent))},
      {"295 quick checks", yes(s.getmark(295, 1) == "1")},
      {"296 cost entry", c296},
      {"temporary folder", s._xTemppath},
      {"form colour", n(static_cast<int>(s._xFormrgb > 0 ? s._xFormrgb : shell::kDefaultFormrgb))},
  };
}

TEST(AdminRoad, SavingTheSettingsFormChangesOnlyTheOptionChosen) {
  admin::testing::app();
  ProgramStarts run("oneoption");
  // The fresh installation's form shows what is in force; none marked where
  // what is stored acts as none of the options.
  const std::map<std::string, int> freshShown = {
      {"Opkey1", 0},  {"Opkey2", 1},  {"Opkey3", 1},  {"Opkey4", 1},  {"Opkey5", 1},
      {"Opkey6", 1},  {"Opkey7", 2},  {"Opkey8", 0},  {"Opkey9", 1},  {"Opkey10", 1},
      {"Opkey11", 0}, {"Opkey12", 0}, {"Opkey13", 2}, {"Opkey14", 4}, {"Opkey15", 2},
  };
  std::map<std::string, int> shown;
  EXPECT_EQ(run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) {
    whenShown<admin::setmark>([&shown, &freshShown](admin::setmark& f) {
      for (const auto& [name, _] : freshShown) shown[name] = f.findChild<framework::opkey*>(name.c_str())->value();
      click(f.findChild<framework::scmdbtn*>("Command2"));
    });
    ASSERT_TRUE(chooseMenuItem(menus, 8, 4));
  }), shell::RunEnd::kLeft);
  EXPECT_EQ(shown, freshShown);
  const shell::SavedSettings freshSettings = run.saved();
  const auto before = behaviour(freshSettings);

  struct Case {
    const char* group;
    int option;
    std::set<std::string> changes;
  };
  const Case cases[] = {
      {"Opkey2", 2, {"40 login at the next start"}},
      {"Opkey1", 1, {"31 ROC years in numbers"}},
      {"Opkey1", 3, {"31 date display"}},
      {"Opkey3", 2, {"246 linked"}},
      {"Opkey4", 2, {"279 stored"}},
      {"Opkey5", 2, {"280 stored"}},
      {"Opkey6", 2, {"286 add-customer button hidden"}},
      {"Opkey7", 1, {"287 average cost"}},
      {"Opkey8", 1, {"288 cost column"}},
      {"Opkey8", 2, {"288 cost column"}},
      {"Opkey9", 2, {"289 price below cost warned"}},
      {"Opkey10", 2, {"295 quick checks"}},
      {"Opkey11", 1, {"296 cost entry"}},
      {"Opkey12", 1, {"104 activity log"}},
      {"Opkey12", 2, {"104 activity log"}},
      {"Opkey13", 1, {"244 ticket numbers"}},
      {"Opkey14", 1, {"277 order numbers"}},
      {"Opkey15", 3, {"281 customer numbers"}},
      {"Opkey13", 2, {}},  // the option shown chosen again: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " option " + std::to_string(c.option));
    run.restoreSettings(freshSettings);  // each case from the fresh installation's settings
    run.messages.clear();
    EXPECT_EQ(run.start([&](shell::RuntimeContext&, shell::MenuBar& menus) { chooseSetting(run, menus, c.group, c.option); }),
              shell::RunEnd::kLeft);
    const auto after = behaviour(run.saved());
    for (const auto& [what, was] : before) {
      if (c.changes.count(what)) EXPECT_NE(after.at(what), was) << what;
      else EXPECT_EQ(after.at(what), was) << what;
    }
    if (c.changes.empty()) EXPECT_EQ(run.saved(), freshSettings);
  }
}

}  // namespace
}  // namespace kv
