// The list-editor window offscreen: opened from its menu item through the
// form registry, edited with the grid and the command bar, saved, closed and
// opened again showing the stored list; the blank row added below the last
// one is dropped at the save.
#include "catalog/list_editor_form.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "catalog/catalog_util.h"
#include "catalog/phrase.h"
#include "engine/dbc.h"
#include "engine/decimal.h"
#include "engine/workspace.h"
#include "engine/text.h"
#include "framework/cmdmenu2.h"
#include "framework/fhelp.h"
#include "framework/xbrowse.h"
#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/table_access.h"

namespace kv::catalog {
namespace {

using testing::Installation;
using framework::GridBarButton;

// Qt allows one application object per process, so the first test creates it and later tests reuse
// it. The arguments are static because QApplication keeps references to them for its whole life.
// The offscreen platform is chosen only when the environment names none, which lets a developer
// watch the windows on a real display.
void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "catalog_list_editor_form_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// Sends the events straight to the widget, so the click does not depend on window position or
// stacking. The release matters as much as the press, since a Qt button reports a click on
// release. Pending events are run before returning, so callers can check the effect at once.
void click(QWidget* w) {
  const QPointF at(w->rect().center()), global(w->mapToGlobal(w->rect().center()));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

// Types `text` into the grid's current cell and ends the entry.
void typeCell(QTableView* grid, const QString& text) {
  // Opening the editor moves the focus to it, which is how the test finds the widget to type into.
  // If the focus stayed on the grid, the characters would go to the wrong place, hence the check
  // before typing.
  grid->edit(grid->currentIndex());
  QApplication::processEvents();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor && editor != grid) << "the cell opened its editor";
  for (QChar ch : text) key(editor, 0, QString(ch));
  key(editor, Qt::Key_Return);
}

// Focus goes to the command bar first so that the grid really receives a focus-in event; a widget
// that already has the focus gets none. Entering the grid is what adds the blank row to an empty
// list.
void enterGrid(ListEditorForm* f) {
  f->bar()->setFocus();
  QApplication::processEvents();
  f->grid()->grid()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

TEST(ListEditorForm, OpenFromTheMenuAddSaveAndSeeItAgain) {
  ensureApp();
  Installation inst;
  shell::FormRegistry forms;
  registerListEditors(forms, {&inst.env(), nullptr});
  const shell::MenuItem* item = shell::menuItemAt(3, 7);
  ASSERT_TRUE(item);
  ASSERT_TRUE(shell::chooseItem(inst.ctx(), forms, *item));
  auto* f = qobject_cast<ListEditorForm*>(forms.reference("payment"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("付款方式建立系統"));
  EXPECT_FALSE(f->isModal());
  EXPECT_FALSE(shell::itemEnabled(inst.ctx(), forms, *item)) << "the item is disabled while its form is open";
  EXPECT_TRUE(f->bar()->button(GridBarButton::kPrint)->isHidden());
  EXPECT_TRUE(f->bar()->button(GridBarButton::kSearch)->isHidden());
  EXPECT_FALSE(f->bar()->button(GridBarButton::kShow)->isHidden());

  click(f->bar()->button(GridBarButton::kEdit));
  ASSERT_EQ(f->pcondflag(), framework::kEditing);
  enterGrid(f);
  QTableView* grid = f->grid()->grid();
  auto* m = f->grid()->model();
  ASSERT_EQ(m->rowCount(), 1) << "an empty list gets one blank row";
  // Goes to the text column first so that the move to column 0 is a real change of cell. Selecting
  // the cell that is already current would signal nothing, and the row would not get its number.
  grid->setCurrentIndex(m->index(0, 1));
  grid->setCurrentIndex(m->index(0, 0));  // the number cell: the row's position
  EXPECT_EQ(m->data(m->index(0, 0), Qt::DisplayRole).toString().toDouble(), 1.0);
  grid->setCurrentIndex(m->index(0, 1));
  typeCell(grid, QStringLiteral("現金"));
  key(grid, Qt::Key_Down);  // below the last row: a blank row, dropped at the save
  ASSERT_EQ(m->rowCount(), 2);
  click(f->bar()->button(GridBarButton::kSave));
  EXPECT_EQ(inst.messages().lines().back(), "S存檔完畢!");
  EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
  // One stored row, although the grid held two: the blank one added with the Down key was not
  // written.
  EXPECT_EQ(inst.rows("payment", {"line_no", "payment"}), (std::vector<std::vector<std::string>>{{"1", "現金"}}));

  click(f->bar()->button(GridBarButton::kClose));
  QApplication::processEvents();
  EXPECT_FALSE(forms.isOpen("payment"));

  ASSERT_TRUE(shell::chooseItem(inst.ctx(), forms, *item));
  // Looked up again because closing removed the first window from the registry; the old pointer
  // must not be used after that.
  f = qobject_cast<ListEditorForm*>(forms.reference("payment"));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->grid()->model()->rowCount(), 1);
  EXPECT_EQ(f->grid()->model()->data(f->grid()->model()->index(0, 1), Qt::DisplayRole).toString(),
            QStringLiteral("現金"));
  forms.releaseAll();
}

TEST(ListEditorForm, EveryMemberIsRegisteredAndOpensAsItsRowSays) {
  ensureApp();
  Installation inst;
  kv::Workspace main(&inst.env());
  ListEditorServices services{&inst.env(), &main};
  shell::FormRegistry forms;
  registerListEditors(forms, services);
  std::vector<const ListMember*> all;
  for (const ListMember& m : listMembers()) all.push_back(&m);
  // The phrase list is kept apart from listMembers(), so it has to be added by hand to be covered.
  all.push_back(&phraseMember());
  for (const ListMember* m : all) {
    SCOPED_TRACE(std::string(m->form));
    EXPECT_TRUE(forms.has(m->form));
    EXPECT_TRUE(shell::itemEnabled(inst.ctx(), forms, *shell::menuItemAt(m->pad, m->bar)));
    {
      // The inner block destroys the form before the next check, which expects the member's view
      // to be gone from the main workspace. That matters for members that work in the main
      // workspace, where a view left open would outlive its window.
      ListEditorForm f(inst.ctx(), *m, services);
      f.create({std::to_string(m->pad), std::to_string(m->bar)});
      ASSERT_TRUE(f.opened());
      EXPECT_EQ(f.windowTitle().toStdString(), m->caption);
      EXPECT_EQ(f.isModal(), m->modal);
      EXPECT_EQ(f.bar()->button(GridBarButton::kShow)->isHidden(), m->adjustHidden);
      EXPECT_EQ(f.workspace() == &main, m->mainWorkspace);
      EXPECT_EQ(f.grid()->model()->columnCount(), static_cast<int>(m->columns.size()));
      EXPECT_EQ(f.help()->ptopic, m->helpTopic);
      EXPECT_EQ(f.grid()->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                m->columns.front().header);
    }
    EXPECT_FALSE(main.cursor(m->view)) << "nothing left open in the main workspace";
  }
}

TEST(ListEditorForm, OpensItsDatabaseWhenTheRunHasNotYet) {
  ensureApp();
  Installation inst;
  // This environment has no database open yet, unlike the installation's own. The form must open
  // the one its list needs, and is destroyed in the inner block before the environment is closed.
  kv::Environment fresh;
  {
    ListEditorForm f(inst.ctx(), *findListMember("sales"), {&fresh, nullptr});
    f.create({"2", "3"});
    ASSERT_TRUE(f.opened());
  }
  EXPECT_TRUE(fresh.database("yq"));
  EXPECT_FALSE(fresh.database("qz")) << "only the list's own database";
  fresh.closeAll();
}

TEST(ListEditorForm, HelpButtonShowsTheShippedTopic) {
  ensureApp();
  Installation inst;
  ASSERT_TRUE(addHelpTopics(inst.folder() + "/HELPKV.DBF").ok());
  for (const char* form : {"sales", "sktype", "job"}) {
    SCOPED_TRACE(form);
    ListEditorForm f(inst.ctx(), *findListMember(form), {&inst.env(), nullptr});
    f.create({});
    ASSERT_TRUE(f.opened());
    std::string shown = "none";
    // Replaces the display of the topic with a recorder. "none" therefore means that the button
    // showed nothing, as expected for job, while sales and sktype must show the title of their own
    // topic.
    f.help()->showTopic = [&](const framework::HelpTopic& t) { shown = testing::utf8(kv::text::trim(t.title)); };
    click(f.help()->kvhelp());
    const std::string want = std::string(form) == "sales" ? "處理人員資料建立說明"
                             : std::string(form) == "sktype" ? "基本資料建立說明"
                                                             : "none";
    EXPECT_EQ(shown, want);
  }
}

TEST(ListEditorForm, WithoutTheEditRightTheListCannotBeEdited) {
  ensureApp();
  Installation inst;
  // Position 40 turns rights checking on; without it the denied character below would have no
  // effect to test.
  inst.ctx().setmark(40, "1");
  inst.ctx().setUr(3, 6, std::string("1110111111"));  // character 4, edit, denied
  ListEditorForm f(inst.ctx(), *findListMember("sktype"), {&inst.env(), nullptr});
  f.create({"3", "6"});
  ASSERT_TRUE(f.opened());
  f.rightsActivation();
  EXPECT_TRUE(f.bar()->button(GridBarButton::kEdit)->isHidden());
  // Pressing through the bar bypasses the hidden button, so this shows that the right itself is
  // checked and not just the button's visibility.
  f.bar()->press(GridBarButton::kEdit);
  EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  click(f.grid()->button(1));
  EXPECT_EQ(f.grid()->model()->rowCount(), 0) << "the row buttons need the editing state";
}

TEST(ListEditorForm, PhraseOpensModallyFromTheMenuInTheMainWorkspace) {
  ensureApp();
  Installation inst;
  inst.addRow("phrase", {{"phraseno", "00001"}, {"phrasename", "請稍候"}});
  kv::Workspace main(&inst.env());
  shell::FormRegistry forms;
  registerListEditors(forms, {&inst.env(), &main});
  bool seen = false;
  int rows = -1;
  // Choosing a modal item does not return until its window closes, so the checks must be queued
  // beforehand. The timer fires inside the window's own event loop, records what it sees and
  // closes the window, which lets chooseItem return. The results are kept in variables and
  // compared afterwards.
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<ListEditorForm*>(QApplication::activeModalWidget());
    // Falls back to the registry in case no active modal window is reported.
    if (!f) f = qobject_cast<ListEditorForm*>(forms.reference("phrase"));
    if (!f) return;
    seen = f->isModal() && main.cursor("phrase_v") != nullptr;
    rows = f->grid()->model()->rowCount();
    click(f->bar()->button(GridBarButton::kClose));
  });
  // Should the window stay open, the test ends it rather than hanging.
  QTimer::singleShot(5000, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  ASSERT_TRUE(shell::chooseItem(inst.ctx(), forms, *shell::menuItemAt(8, 2)));
  EXPECT_TRUE(seen);
  EXPECT_EQ(rows, 1);
  EXPECT_FALSE(main.cursor("phrase_v")) << "closed with the window";
}

TEST(ListEditorForm, RowButtonsActOnceAndStopAtTheLineCapacity) {
  ensureApp();
  Installation inst;
  {
    // Stored by another program before the form opens.
    kv::Environment other;
    // Uses its own environment, closed again at the end of the block, so the form reads the rows
    // from the stored table rather than sharing buffers with this code.
    ASSERT_TRUE(shell::openRunDatabase(inst.ctx(), other, "qz").ok());
    kv::Workspace ws(&other);
    kv::OpenOptions o;
    auto c = ws.useTable("qz!job", o);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(ws.begin().ok());
    // 998 rows leave room for exactly one more in a list limited to 999, so the first button press
    // succeeds and the next is refused.
    for (int i = 1; i <= 998; ++i) {
      ASSERT_TRUE(c.value()->append().ok());
      ASSERT_TRUE(c.value()->set("line_no", kv::Value::decimal(kv::Decimal::fromInt(i))).ok());
      ASSERT_TRUE(c.value()->set("jobname", kv::Value::text("J" + std::to_string(i))).ok());
    }
    ASSERT_TRUE(ws.commit().ok());
    ws.closeAll();
  }
  ListEditorForm f(inst.ctx(), *findListMember("job"), {&inst.env(), nullptr});
  f.create({"4", "4"});
  ASSERT_TRUE(f.opened());
  click(f.bar()->button(GridBarButton::kEdit));
  enterGrid(&f);
  auto* m = f.grid()->model();
  f.grid()->grid()->setCurrentIndex(m->index(0, 1));
  click(f.grid()->button(1));
  EXPECT_EQ(m->rowCount(), 999) << "one row inserted, numbered into the list";
  // Cleared so that the comparison below sees the messages of the next click alone. Exactly one
  // capacity message proves that the click was handled once, and the unchanged row count proves
  // that the refusal came before a row was added.
  inst.messages().clear();
  click(f.grid()->button(3));
  EXPECT_EQ(m->rowCount(), 999);
  EXPECT_EQ(inst.messages().lines(), (std::vector<std::string>{capacityMessage(999)}));
}

}  // namespace
}  // namespace kv::catalog
