#include "admin/usermark_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "admin/login.h"
#include "admin/user_rights.h"
#include "admin/users_logic.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/xbrowse.h"
#include "schema/menuitem.h"

namespace kv::admin {
namespace {

using testing::Installation;
using testing::kTestIterations;

framework::cmdmenu* bar(usermark& f) { return f.findChild<framework::cmdmenu*>("Cmdmenu1"); }
QLineEdit* box(usermark& f, const char* name) {
  if (auto* k = f.findChild<framework::getkey*>(name)) return k->text();
  return f.findChild<framework::fgetkey*>(name)->text();
}

TEST(UsersFormWindow, AddSignInEditAndDeleteAUser) {
  testing::app();
  Installation inst("usermarkform");
  const size_t shipped = schema::menuitemRows().size();
  {
    usermark f(inst.ctx, nullptr);
    f.passwordIterations = kTestIterations;
    f.create({"8", "3"});
    f.show();
    bar(f)->press(framework::BarButton::kNew);
    ASSERT_EQ(f.pcondflag(), framework::kAdding);
    auto* id = f.findChild<framework::fgetkey*>("Fgetkey1")->text();
    id->setValue("amy");
    box(f, "Getkey1")->setText("Amy");
    box(f, "Getkey2")->setText(" pw ");
    // Unticking "可用" of the first function clears its row.
    auto* grid = f.findChild<framework::xbrowse*>("Xbrowse1");
    grid->model()->setEditable(true, "0011111111110");
    ASSERT_TRUE(grid->model()->setData(grid->model()->index(0, 2), false, Qt::EditRole));
    inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar(f)->press(framework::BarButton::kSave);
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
    EXPECT_TRUE(box(f, "Getkey2")->text().isEmpty());
  }
  EXPECT_EQ(inst.column("usermark", "logno"), (std::vector<std::string>{"amy"}));
  std::vector<std::string> expected(shipped, "1111111111");
  expected[0] = "0000000000";
  EXPECT_EQ(inst.column("useritem", "usright"), expected);
  EXPECT_EQ(inst.column("useritem", "logid"), std::vector<std::string>(shipped, ""));
  EXPECT_TRUE(isPasswordHash(inst.column("usermark", "logid")[0]));
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);

  inst.messages.clear();
  {
    usermark f(inst.ctx, nullptr);
    f.create({"8", "3"});
    f.show();
    bar(f)->press(framework::BarButton::kEdit);
    ASSERT_EQ(f.pcondflag(), framework::kEditing);
    const auto lines = inst.messages.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kResyncDoneMessage)), lines.end());
    // An empty password box keeps the password.
    inst.messages.answer(shell::kNo);
    bar(f)->press(framework::BarButton::kSave);
  }
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);

  {
    usermark f(inst.ctx, nullptr);
    f.create({"8", "3"});
    f.show();
    // While adding, an identity already used is refused; an unknown group code too.
    bar(f)->press(framework::BarButton::kNew);
    inst.messages.clear();
    auto* id = f.findChild<framework::fgetkey*>("Fgetkey1")->text();
    id->setValue("amy");
    EXPECT_FALSE(id->checkOnLeave());
    auto* group = f.findChild<framework::fgetkey*>("Fgetkey3")->text();
    group->setValue("NOPE");
    EXPECT_FALSE(group->checkOnLeave());
    EXPECT_EQ(inst.messages.lines(), (std::vector<std::string>{"W此編號已存在檔內", "W此資料不在檔內"}));
    bar(f)->press(framework::BarButton::kAbort);
    inst.messages.clear();
    inst.messages.answer(shell::kYes);  // "是否確定刪除?"
    bar(f)->press(framework::BarButton::kDelete);
  }
  EXPECT_TRUE(inst.column("usermark", "logno").empty());
  EXPECT_TRUE(inst.column("useritem", "logno").empty());
}

}  // namespace
}  // namespace kv::admin
