/*
 * Drives the login window through its child widgets while a modal opener runs the event loop. Both
 * tests queue a step with whenShown before they open the window; the step then runs inside the
 * blocking call, fills the two fields and clicks the buttons. The return value, the recorded
 * messages and the runtime context are checked after the opener has returned. The queueing must
 * come first, since nothing else would close the window.
 */
#include "admin/getpass.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <functional>
#include <memory>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "framework/controls.h"
#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/single_password.h"
#include "shell/window_registry.h"

namespace kv::admin {
namespace {

using testing::app;
using testing::whenShown;
using testing::Installation;
using testing::kTestIterations;

// Sets the texts without key events and replaces what an earlier attempt left in the two fields.
void type(getpass& w, const QString& user, const QString& pwd) {
  w.findChild<framework::getkey*>("Getkey1")->text()->setText(user);
  w.findChild<framework::getkey*>("Getkey2")->text()->setText(pwd);
}

void click(getpass& w, const char* button) { w.findChild<QPushButton*>(button)->click(); }

TEST(LoginWindow, SignsInThroughTheRegistryAfterARefusal) {
  app();
  Installation inst("window");
  inst.addUser("amy", shell::hashPassword("pw", kTestIterations));
  inst.addRight("amy", "08-03", "0111111111");  // the users form closed to amy
  inst.addRight("amy", "08-04", "1111111111");
  shell::WindowRegistry windows;
  registerAdminWindows(windows);
  inst.ctx.windows = &windows;
  // The title has two blanks in the middle, and Label1 is expected to show it with both removed,
  // so the blanks are not merely trimmed at the ends.
  inst.ctx._xTitle = "ACME  Co";

  whenShown<getpass>([](getpass& w) {
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("系統登入處理          [")));
    EXPECT_EQ(w.findChild<QLabel*>("Label1")->text(), QStringLiteral("ACMECo"));
    QLineEdit* pwd = w.findChild<framework::getkey*>("Getkey2")->text();
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pwd->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pwd), '*');
    // Set before the first click, so that both attempts use the test's iteration count and not the
    // window's own.
    w.passwordIterations = kTestIterations;
    type(w, "amy", "wrong");
    click(w, "Command1");
    EXPECT_TRUE(w.isVisible());  // stays open
    w.close();                   // the title bar does not close it
    EXPECT_TRUE(w.isVisible());
    type(w, "amy", "pw");
    click(w, "Command1");
  });
  std::optional<int> r = windows.open("getpass", inst.ctx);
  ASSERT_TRUE(r.has_value());
  // 1 is the result of an admitted login; the abandoned one below gives 0.
  EXPECT_EQ(*r, 1);
  // Two clicks but one line: the refusal gives a message and the admission gives none.
  EXPECT_EQ(inst.messages.lines(), (std::vector<std::string>{std::string(kWrongPassword)}));
  EXPECT_EQ(inst.ctx._xNowuser, "amy");

  // The menus then keep the denied item and every item without a rights row disabled.
  shell::FormRegistry forms;
  // Stub forms are registered, so a disabled item below comes from amy's rights rows and not from
  // an empty registry.
  for (const char* f : {"usermark", "setmark", "settitle"})
    forms.add(f, [](shell::RuntimeContext&, const std::vector<std::string>&, QWidget*) { return new QWidget; });
  EXPECT_FALSE(shell::itemEnabled(inst.ctx, forms, *shell::menuItemAt(8, 3)));
  EXPECT_TRUE(shell::itemEnabled(inst.ctx, forms, *shell::menuItemAt(8, 4)));
  EXPECT_FALSE(shell::itemEnabled(inst.ctx, forms, *shell::menuItemAt(8, 5)));
}

TEST(LoginWindow, AbandonedLoginGivesZero) {
  app();
  Installation inst("abandon");
  whenShown<getpass>([](getpass& w) {
    type(w, "nobody", "x");
    click(w, "Command1");
    click(w, "Command2");
  });
  EXPECT_EQ(runGetpass(inst.ctx), 0);
  EXPECT_EQ(inst.messages.lines(), (std::vector<std::string>{std::string(kNoSuchUser)}));
  EXPECT_EQ(inst.ctx._xNowuser, "");  // only an admitted login names the user of the log rows
}

}  // namespace
}  // namespace kv::admin
