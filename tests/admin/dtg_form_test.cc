/*
 * Runs the data-group form over a real installation and checks the stored rows, the messages and
 * the form's state after a save. Two tests place another workstation's write between the user's
 * input and the save, one from a forked process and one through a table the test opens itself.
 * Messages are answered from a script, so an answer is queued before the key or button that raises
 * the question.
 */
#include "admin/dtg_form.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>

#include "admin/admin_forms.h"
#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "engine/text.h"
#include "shell/form_registry.h"

namespace kv::admin {
namespace {

TEST(DataGroupForm, SaveStoresTheMemberListAndRefusesLongCodes) {
  testing::app();
  testing::Installation inst("dtgform");
  {
    // The form is destroyed at the end of this block, so the checks after it see what the save
    // left in the table.
    dtgform f(inst.ctx, nullptr);
    f.create({"7", "2"});
    f.show();
    auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
    auto code = [&](const char* box) { return f.findChild<framework::fgetkey*>(box)->text(); };

    bar->press(framework::BarButton::kNew);
    ASSERT_EQ(f.pcondflag(), framework::kAdding);
    // Eleven characters, one more than a group code may have.
    code("Fgetkey1")->setValue("G1234567890");
    bar->press(framework::BarButton::kSave);
    EXPECT_EQ(inst.messages.lines().back(), std::string(kGroupCodeTooLong));
    EXPECT_EQ(f.pcondflag(), framework::kAdding);  // nothing saved, still adding

    code("Fgetkey1")->setValue("G1");
    // The first box is the group's own code, so the member boxes are numbered one higher than
    // their places: box 2 is place 01 and box 5 is place 04. The two empty places between them
    // give "G2,,,G5".
    code("Fgetkey2")->setValue("G2");  // [01]
    code("Fgetkey5")->setValue("G5");  // [04]
    inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar->press(framework::BarButton::kSave);
    // Answering No to the question ends adding; the refused save above left the form in it.
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  }
  EXPECT_EQ(inst.column("dtg", "dtgno"), (std::vector<std::string>{"G1"}));
  EXPECT_EQ(inst.column("dtg", "dtglist"), (std::vector<std::string>{"G2,,,G5" + std::string(11, ',')}));
}

// Another workstation (a process of its own) renames the group: its
// stored row is rewritten as that workstation's save writes it.
void otherWorkstationRenames(const testing::Installation& inst, const std::string& dtgno, const std::string& name) {
  // A second process has a table handle of its own, as another workstation would. The child leaves
  // through _exit, so it does not run the exit handlers it inherited from the test program.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Stays 1 unless lock, set, write and flush all succeed; the parent turns any exit code but 0
    // into a test failure.
    int code = 1;
    {
      // Opened inside a block so that the table is destroyed before _exit, which runs no
      // destructors.
      auto t = inst.open("dtg");
      for (uint32_t r = 1; t && r <= t->recordCount(); ++r) {
        auto rec = t->readRecord(r);
        if (!rec.ok()) break;
        auto code_ = t->get(rec.value(), t->fieldIndex("dtgno"));
        if (!code_.ok() || kv::text::rtrim(code_.value().asText()) != dtgno) continue;
        // Starts from the whole record as read, so the other fields are written back unchanged.
        std::string row = rec.value();
        if (t->lockFile(kv::LockWait::forMs(2000)).ok() && t->set(row, "dtgname", kv::Value::text(name)).ok() &&
            t->writeRecord(r, row).ok() && t->flush().ok())
          code = 0;
        (void)t->unlockFile();
      }
    }
    ::_exit(code);
  }
  int status = 0;
  // Waiting here means the other workstation's row is stored before the caller goes on to its
  // save.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A save refused because another workstation changed the group meanwhile
// shows the group as stored now; the user edits it again from there and the
// next save is stored.
TEST(DataGroupForm, ASaveRefusedByAnotherWorkstationsChangeShowsTheStoredGroup) {
  testing::app();
  testing::Installation inst("dtgconflict");
  inst.addGroup("G1", std::string(14, ','));
  shell::FormRegistry forms;
  registerAdminForms(forms);
  ASSERT_TRUE(forms.open("dtg", inst.ctx, {"7", "2"}));
  auto* f = qobject_cast<dtgform*>(forms.reference("dtg"));
  ASSERT_NE(f, nullptr);
  // Key presses need an active window, so the test waits for that before sending the first one.
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  QLineEdit* name = f->findChild<framework::getkey*>("Getkey1")->text();
  auto stored = [&] { return inst.column("dtg", "dtgname"); };

  testing::pressAccessKey(f, Qt::Key_E);  // 修改
  ASSERT_EQ(f->pcondflag(), framework::kEditing);
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("mine"));
  // Has to come after editing began: the form then holds an older copy of the row than the one
  // stored, which is what the save must notice.
  otherWorkstationRenames(inst, "G1", "theirs");
  // Drops earlier messages, so the count below covers this save alone.
  inst.messages.clear();
  testing::pressAccessKey(f, Qt::Key_S);  // 存檔
  ASSERT_EQ(inst.messages.lines().size(), 1u);
  // rfind with position 0 tests only the beginning; the text inside the parentheses is left open
  // and printed on failure.
  EXPECT_EQ(inst.messages.lines()[0].rfind("S存檔不成功!請檢查及重新輸入!(", 0), 0u) << inst.messages.lines()[0];
  EXPECT_EQ(stored(), (std::vector<std::string>{"theirs"}));
  EXPECT_EQ(name->text().trimmed(), QStringLiteral("theirs")) << "the form shows what is stored now";
  EXPECT_EQ(f->pcondflag(), framework::kBrowsing);

  // Edited again from the stored group, the save goes through.
  testing::pressAccessKey(f, Qt::Key_E);
  ASSERT_EQ(f->pcondflag(), framework::kEditing);
  name->setFocus();
  // The box now holds "theirs"; selecting it makes the typed text replace the name and not add to
  // it.
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("ours"));
  inst.messages.clear();
  inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  testing::pressAccessKey(f, Qt::Key_S);
  EXPECT_EQ(inst.messages.lines(), (std::vector<std::string>{"Y存檔完畢!是否繼續"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"ours"}));
  EXPECT_EQ(inst.column("dtg", "dtgno"), (std::vector<std::string>{"G1"}));
  // Releases the form while `inst`, whose ctx it was opened with, is still alive.
  forms.releaseAll();
}

// A new group whose code another workstation stored after the code box let it
// pass is refused at the save, with nothing stored.
TEST(DataGroupForm, ACodeStoredMeanwhileIsRefusedAtTheSave) {
  testing::app();
  testing::Installation inst("dtgdup");
  dtgform f(inst.ctx, nullptr);
  f.create({"7", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  bar->press(framework::BarButton::kNew);
  f.findChild<framework::fgetkey*>("Fgetkey1")->text()->setValue("G7");
  inst.addGroup("G7", std::string(14, ','));  // the other workstation's
  inst.messages.clear();
  bar->press(framework::BarButton::kSave);
  EXPECT_EQ(inst.messages.lines(), (std::vector<std::string>{"W此編號已存在檔內"}));
  EXPECT_EQ(f.pcondflag(), framework::kAdding);
  // A second stored row would show here as a second "G7".
  EXPECT_EQ(inst.column("dtg", "dtgno"), (std::vector<std::string>{"G7"}));
}

}  // namespace
}  // namespace kv::admin
