#include "admin/usermark_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "admin/admin_forms.h"
#include "admin/admin_util.h"
#include "admin/dtg_form.h"
#include "admin/gui_util.h"
#include "admin/login.h"
#include "admin/user_rights.h"
#include "admin/users_logic.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fhelp.h"
#include "framework/form_state.h"
#include "framework/xbrowse.h"
#include "schema/menuitem.h"
#include "shell/form_registry.h"
#include "shell/single_password.h"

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
    // A new user sees no costs until "可看成本" is ticked.
    auto* costs = f.findChild<QCheckBox*>("Chkbox2");
    ASSERT_NE(costs, nullptr);
    EXPECT_EQ(costs->text(), QStringLiteral("可看成本"));
    EXPECT_FALSE(costs->isChecked());
    QTest::mouseClick(costs, Qt::LeftButton, {}, QPoint(4, costs->height() / 2));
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
  EXPECT_EQ(inst.ctx._xnCostmark, 1);

  inst.messages.clear();
  {
    usermark f(inst.ctx, nullptr);
    f.create({"8", "3"});
    f.show();
    bar(f)->press(framework::BarButton::kEdit);
    ASSERT_EQ(f.pcondflag(), framework::kEditing);
    const auto lines = inst.messages.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(kResyncDoneMessage)), lines.end());
    auto* costs = f.findChild<QCheckBox*>("Chkbox2");
    EXPECT_TRUE(costs->isChecked());
    QTest::mouseClick(costs, Qt::LeftButton, {}, QPoint(4, costs->height() / 2));
    // An empty password box keeps the password.
    inst.messages.answer(shell::kNo);
    bar(f)->press(framework::BarButton::kSave);
  }
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(inst.ctx._xnCostmark, 0);  // unticked: the cost figures are hidden from amy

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

// Opens a form of the subsystem as its menu item does: by name, with its
// menu position, from the registry the program fills.
template <class Form>
Form* openFromMenu(shell::FormRegistry& forms, shell::RuntimeContext& ctx, const char* name, int pad, int bar) {
  registerAdminForms(forms);
  EXPECT_TRUE(forms.open(name, ctx, {std::to_string(pad), std::to_string(bar)}));
  auto* f = qobject_cast<Form*>(forms.reference(name));
  EXPECT_NE(f, nullptr) << name;
  if (f) {
    f->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(f));
  }
  return f;
}

// The help bar's calendar opens "萬年曆"; closing it comes back to the form.
void calendarOfTheHelpBar(QWidget& form) {
  auto* help = form.findChild<framework::fhelp*>("Fhelp1");
  ASSERT_NE(help, nullptr) << "no help bar";
  EXPECT_TRUE(help->isVisible());
  bool shown = false;
  testing::whenShownWidget([](QWidget* w) { return w->windowTitle() == QStringLiteral("萬年曆"); },
                           [&shown](QWidget* w) {
                             shown = true;
                             w->close();
                           });
  QTest::mouseClick(help->cale(), Qt::LeftButton);
  EXPECT_TRUE(shown);
}

TEST(UsersFormWindow, RightsTicksAreCheckBoxesAndTheGroupListAndRemarkHaveCaptions) {
  testing::app();
  Installation inst("usermarkticks");
  inst.addGroup("G1", "G2,,,G5" + std::string(11, ','));
  inst.addUser("amy", shell::hashPassword("pw", kTestIterations), "", "G1");
  shell::FormRegistry forms;
  auto* f = openFromMenu<usermark>(forms, inst.ctx, "usermark", 8, 3);
  ASSERT_NE(f, nullptr);

  // "子群組明細" is a caption of its own beside a box holding the member list;
  // "備    註" captions the remark box.
  auto* membersCaption = f->findChild<QLabel*>("Label1", Qt::FindDirectChildrenOnly);
  auto* members = f->findChild<QLineEdit*>("Text1", Qt::FindDirectChildrenOnly);
  auto* remCaption = f->findChild<QLabel*>("Label2", Qt::FindDirectChildrenOnly);
  auto* rem = f->findChild<framework::textget*>("Textget1");
  ASSERT_TRUE(membersCaption && members && remCaption && rem);
  EXPECT_EQ(membersCaption->text(), QStringLiteral("子群組明細"));
  EXPECT_EQ(members->text(), QStringLiteral("G2,,,G5,,,,,,,,,,,"));
  EXPECT_TRUE(members->isReadOnly());
  EXPECT_EQ(remCaption->text(), QStringLiteral("備    註"));
  EXPECT_EQ(remCaption->buddy(), rem);
  auto rowOf = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, w->height() / 2)).y(); };
  auto leftOf = [](QWidget* a, QWidget* b) {
    return a->mapTo(a->window(), QPoint(a->width(), 0)).x() <= b->mapTo(b->window(), QPoint(0, 0)).x();
  };
  EXPECT_TRUE(leftOf(membersCaption, members));
  EXPECT_TRUE(leftOf(remCaption, rem));
  EXPECT_LT(rowOf(members), rowOf(rem));  // the remark box its own row, below the member list
  EXPECT_GT(rem->mapTo(f, QPoint(0, 0)).y(), members->mapTo(f, QPoint(0, members->height())).y() - 1);

  // 修改: the rights rows come from the shipped list (functions the user has
  // no row for start without rights).
  f->activateWindow();  // the window under the user's hand
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  QTest::mouseClick(bar(*f)->button(framework::BarButton::kEdit), Qt::LeftButton);
  ASSERT_EQ(f->pcondflag(), framework::kEditing);
  auto* grid = f->findChild<framework::xbrowse*>("Xbrowse1");
  QTableView* view = grid->grid();
  auto cell = [&](int row, int col) { return view->visualRect(view->model()->index(row, col)).center(); };
  auto tick = [&](int row, int col) { return view->model()->index(row, col).data(Qt::EditRole).toBool(); };
  ASSERT_GT(view->model()->rowCount(), 1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, 1));  // into the grid
  ASSERT_TRUE(view->hasFocus());
  ASSERT_FALSE(tick(0, 3));
  // A click on a tick sets it; a second click clears it again.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, 3));
  EXPECT_TRUE(tick(0, 3));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, 4));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, 4));
  EXPECT_FALSE(tick(0, 4));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, 5));
  // The space bar toggles the current tick.
  view->setCurrentIndex(view->model()->index(1, 5));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(tick(1, 5));
  // A double-click opens no editor: no drop-down of "true"/"false".
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(1, 6));
  EXPECT_TRUE(view->findChildren<QComboBox*>().empty());
  EXPECT_TRUE(view->viewport()->findChildren<QWidget*>().empty());  // no cell editor of any kind
  EXPECT_EQ(view->model()->index(1, 6).data(Qt::DisplayRole).typeId(), QMetaType::Bool);
  const bool sixth = tick(1, 6);

  inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  QTest::mouseClick(bar(*f)->button(framework::BarButton::kSave), Qt::LeftButton);
  EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
  const auto saved = inst.column("useritem", "usright");
  ASSERT_GT(saved.size(), 1u);
  EXPECT_EQ(saved[0], "0101000000");
  EXPECT_EQ(saved[1], std::string("000") + "1" + (sixth ? "1" : "0") + "00000");
  calendarOfTheHelpBar(*f);
  forms.releaseAll();
}

// While a user is added, Tab goes through the upper controls in the order
// the form lays them out, past the member list (shown only), each with its
// caption.
TEST(UsersFormWindow, TabGoesThroughTheUpperControlsInTheirOrder) {
  testing::app();
  Installation inst("usermarktabs");
  shell::FormRegistry forms;
  auto* f = openFromMenu<usermark>(forms, inst.ctx, "usermark", 8, 3);
  ASSERT_NE(f, nullptr);
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  QTest::mouseClick(bar(*f)->button(framework::BarButton::kNew), Qt::LeftButton);
  ASSERT_EQ(f->pcondflag(), framework::kAdding);
  QLineEdit* id = box(*f, "Fgetkey1");
  id->setFocus();
  QTest::keyClicks(id, "zed");
  // The control of the form a focused widget belongs to.
  auto controlOf = [f](QWidget* w) {
    while (w && w->parentWidget() != f) w = w->parentWidget();
    return w ? w->objectName().toStdString() : std::string("(none)");
  };
  struct Stop {
    const char* name;
    const char* caption;
  };
  const Stop stops[] = {{"Getkey1", "名    稱"},  {"Getkey2", "使用者密碼"}, {"Getkey3", "地      址"},
                        {"Getkey4", "連絡電話"},  {"Getkey5", "部    門"},   {"Fgetkey2", "處理人員"},
                        {"Fgetkey3", "群組代號"}, {"Chkbox1", "更改群組"},   {"Chkbox2", "可看成本"},
                        {"Textget1", "備    註"}};
  for (const Stop& s : stops) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, Qt::Key_Tab);
    ASSERT_EQ(controlOf(QApplication::focusWidget()), s.name);
    QWidget* control = f->findChild<QWidget*>(QString::fromUtf8(s.name), Qt::FindDirectChildrenOnly);
    QString caption;
    if (auto* k = qobject_cast<framework::getkey*>(control)) caption = k->label()->text();
    else if (auto* k = qobject_cast<framework::fgetkey*>(control)) caption = k->label()->text();
    else if (auto* c = qobject_cast<QCheckBox*>(control)) caption = c->text();
    else if (auto* l = f->findChild<QLabel*>("Label2", Qt::FindDirectChildrenOnly); l && l->buddy() == control)
      caption = l->text();
    EXPECT_EQ(caption.toStdString(), s.caption) << s.name;
  }
  EXPECT_EQ(f->findChild<QLineEdit*>("Text1", Qt::FindDirectChildrenOnly)->focusPolicy(), Qt::NoFocus);
}

TEST(DataGroupWindow, HasTheHelpBarOfTheDataForms) {
  testing::app();
  Installation inst("dtghelp");
  shell::FormRegistry forms;
  auto* f = openFromMenu<dtgform>(forms, inst.ctx, "dtg", 7, 2);
  ASSERT_NE(f, nullptr);
  calendarOfTheHelpBar(*f);
  forms.releaseAll();
}

// A second user of an identity already stored is refused at the save, with
// nothing stored: whether the identity box refused it on leaving (and the
// save came by its key anyway) or another workstation stored the identity
// after the box had let it pass.  The stored user keeps its password and
// its one set of rights rows.
TEST(UsersFormWindow, AnIdentityAlreadyStoredIsRefusedAtTheSave) {
  testing::app();
  Installation inst("usermarkdup");
  const size_t shipped = schema::menuitemRows().size();
  shell::FormRegistry forms;
  auto* f = openFromMenu<usermark>(forms, inst.ctx, "usermark", 8, 3);
  ASSERT_NE(f, nullptr);
  f->passwordIterations = kTestIterations;
  auto addByKeys = [&](const char* id, const char* password, bool leaveId) {
    testing::pressAccessKey(f, Qt::Key_A);  // 新增
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    QTest::keyClicks(box(*f, "Fgetkey1"), QString::fromLatin1(id));
    if (leaveId) QTest::keyClick(box(*f, "Fgetkey1"), Qt::Key_Tab);
    box(*f, "Getkey2")->setFocus();
    QTest::keyClicks(box(*f, "Getkey2"), QString::fromLatin1(password));
    testing::pressAccessKey(f, Qt::Key_S);  // 存檔
  };
  inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  addByKeys("amy", "pw", true);
  ASSERT_EQ(inst.column("usermark", "logno"), (std::vector<std::string>{"amy"}));
  ASSERT_EQ(inst.column("useritem", "logno"), std::vector<std::string>(shipped, "amy"));
  const std::vector<std::string> amysRights = inst.column("useritem", "usright");

  struct Case {
    const char* id;
    bool leaveId;      // the box is left by Tab first (its own check refuses)
    bool storedAfter;  // stored by another workstation once the box has passed
  } cases[] = {{"amy", true, false}, {"amy", false, false}, {"cat", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    inst.messages.clear();
    if (c.storedAfter) {
      testing::pressAccessKey(f, Qt::Key_A);
      QTest::keyClicks(box(*f, "Fgetkey1"), QString::fromLatin1(c.id));
      QTest::keyClick(box(*f, "Fgetkey1"), Qt::Key_Tab);  // passes: not stored yet
      const auto passed = inst.messages.lines();
      EXPECT_EQ(std::find(passed.begin(), passed.end(), "W此編號已存在檔內"), passed.end());
      inst.messages.clear();
      inst.addUser(c.id, shell::hashPassword("theirs", kTestIterations));
      inst.addRight(c.id, "01-01", "1111111111");
      box(*f, "Getkey2")->setFocus();
      QTest::keyClicks(box(*f, "Getkey2"), QStringLiteral("mine"));
      testing::pressAccessKey(f, Qt::Key_S);
    } else {
      addByKeys(c.id, "other", c.leaveId);
    }
    const auto lines = inst.messages.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "W此編號已存在檔內"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Y存檔完畢!是否繼續"), lines.end());
    EXPECT_EQ(f->pcondflag(), framework::kAdding) << "the user can take another identity";
    {
      auto t = inst.open("usermark");
      EXPECT_TRUE(t->lockFile(kv::LockWait::noWait()).ok()) << "no lock is left behind";
      (void)t->unlockFile();
    }
    testing::pressAccessKey(f, Qt::Key_U);  // 放棄
    EXPECT_NE(f->pcondflag(), framework::kAdding);
  }
  EXPECT_EQ(inst.column("usermark", "logno"), (std::vector<std::string>{"amy", "cat"}));
  std::vector<std::string> rights = inst.column("useritem", "logno");
  EXPECT_EQ(std::count(rights.begin(), rights.end(), "amy"), static_cast<long>(shipped));
  EXPECT_EQ(std::count(rights.begin(), rights.end(), "cat"), 1) << "only the other workstation's row";
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "other", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  EXPECT_EQ(attemptLogin(inst.ctx, "cat", "theirs", kTestIterations).outcome, LoginOutcome::kAdmitted);

  // Another identity saves as before.
  inst.messages.clear();
  inst.messages.answer(shell::kNo);
  addByKeys("ann", "pw3", true);
  EXPECT_EQ(inst.messages.lines().back(), "Y存檔完畢!是否繼續");
  EXPECT_EQ(inst.column("usermark", "logno"), (std::vector<std::string>{"amy", "cat", "ann"}));
  rights = inst.column("useritem", "logno");
  EXPECT_EQ(std::count(rights.begin(), rights.end(), "ann"), static_cast<long>(shipped));
  forms.releaseAll();
}

}  // namespace
}  // namespace kv::admin
