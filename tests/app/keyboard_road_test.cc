// The keyboard road on a fresh installation, every window opened as its menu
// item opens it and driven by keys:
//  - Tab leaves a memo box, with or without Ctrl, and no tab character goes in;
//  - Enter in a criterion box of the customer query goes on to the next box,
//    never to the "..." beside the address box nor into the address composer;
//  - Enter in the composer's text accepts it (✔) without a level picker;
//  - a lookup window that F2 opens closes by Escape, and Tab leaves its list
//    for OK, which Enter presses;
//  - the picture buttons of the settings, backup, restore and about windows
//    and of the phrase list are named for assistive tools by their captions.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "admin/admin.h"
#include "app/app_util.h"
#include "catalog/catalog.h"
#include "customers/customer_master_form.h"
#include "customers/customer_windows.h"
#include "engine/big5.h"
#include "catalog/list_editor_form.h"
#include "framework/cmdmenu.h"
#include "framework/cmdmenu2.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/lookup_windows.h"
#include "framework/showgrid.h"
#include "schema/catalog.h"
#include "shell/menus.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::pressKey;
using apptest::settle;
using framework::BarButton;

// While it lives, every window of type W that opens is counted and closed
// at once (a window the road must not open).
template <class W>
class Unwanted {
 public:
  Unwanted() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
        ++opened_;
        w->done(0);
      }
    });
    timer_.start(5);
  }
  int opened() const { return opened_; }

 private:
  QTimer timer_;
  int opened_ = 0;
};

tickets::TicketForm* openTicketForm(FreshRun& run) {
  framework::setLookupViews(schema::findRunView);
  tickets::registerTicketForms(run.forms);
  if (!shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(1, 2))) return nullptr;
  auto* form = dynamic_cast<tickets::TicketForm*>(run.forms.reference("qzcrm"));
  if (form) {
    form->activateWindow();
    // Focus and keys reach the widgets of the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
  }
  return form;
}

TEST(KeyboardRoad, TabLeavesAMemoBoxAndNoTabCharacterGoesIn) {
  apptest::app("app_keyboard_road_test");
  FreshRun run("keys_memo");
  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->bar()->button(BarButton::kNew), Qt::LeftButton);
  settle();
  ASSERT_EQ(form->pcondflag(), framework::kAdding);
  for (const char* name : {"Textget1", "Textget2"}) {
    auto* memo = form->findChild<framework::textget*>(QString::fromLatin1(name));
    ASSERT_NE(memo, nullptr) << name;
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                       Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      memo->setFocus(Qt::MouseFocusReason);
      settle();
      ASSERT_TRUE(memo->hasFocus()) << name;
      apptest::typeKeys(memo, QStringLiteral("ab"));
      pressKey(memo, mods == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
      EXPECT_FALSE(memo->toPlainText().contains(QLatin1Char('\t'))) << name << " modifiers " << int(mods);
      if (mods != Qt::ControlModifier) EXPECT_FALSE(memo->hasFocus()) << name << " keeps the focus";
    }
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("ababab")) << name;
  }
}

// The query window of the customer form's 查詢 (Alt+R): Enter from each box
// goes to the next box that takes entry, from the last one to ✔; the address
// box's "..." never takes the focus and the composer never opens.
TEST(KeyboardRoad, EnterInTheCustomerQueryGoesFromBoxToBoxAndNeverComposesAnAddress) {
  apptest::app("app_keyboard_road_test");
  FreshRun run("keys_ctm_query");
  customers::registerCustomerForms(run.forms, &run.env);
  run.append("qzctm", {{"ctmno", Value::text("A0001")}, {"ctmname", Value::text(big5::fromUtf8("王先生"))}});
  bool queried = false, closed = false;
  std::vector<QString> visited;
  Unwanted<customers::getaddr> composer;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    // The access keys reach the buttons of the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    apptest::onNextModal<customers::CustomerQueryWindow>([&](customers::CustomerQueryWindow* w) {
      queried = true;
      ASSERT_TRUE(QTest::qWaitForWindowActive(w));
      auto* dots = w->findChild<QAbstractButton*>(QStringLiteral("Scmdbtn1"));
      ASSERT_NE(dots, nullptr);
      // The box that "..." belongs to is the box before it.
      QWidget* address = nullptr;
      for (QWidget* p = dots->previousInFocusChain(); p && p != dots; p = p->previousInFocusChain())
        if (qobject_cast<QLineEdit*>(p)) {
          address = p;
          break;
        }
      ASSERT_NE(address, nullptr);
      auto* first = w->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
      first->setFocus(Qt::MouseFocusReason);
      settle();
      // Enter from box to box up to the last one, where it runs ✔ (with no
      // criterion the query stays open).
      bool metAddress = false;
      for (int i = 0; i < 30; ++i) {
        QWidget* from = w->focusWidget();
        ASSERT_NE(from, nullptr);
        metAddress = metAddress || from == address;
        pressKey(from, Qt::Key_Return);
        QWidget* now = w->focusWidget();
        ASSERT_TRUE(w->isVisible()) << "Enter closed the query";
        ASSERT_NE(now, dots) << "Enter went to the \"...\" button";
        if (now == from) break;  // the last box
        visited.push_back(now->objectName());
        EXPECT_TRUE(qobject_cast<QLineEdit*>(now) || qobject_cast<QComboBox*>(now) ||
                    qobject_cast<QComboBox*>(now->parentWidget()))
            << "Enter went to " << now->metaObject()->className();
      }
      EXPECT_TRUE(metAddress) << "Enter never reached the address box";
      pressKey(w, Qt::Key_Escape);
      closed = !w->isVisible();
      if (!closed) w->done(0);
    });
    apptest::pressAccessKey(f, Qt::Key_R);
    apptest::click(f->bar()->button(BarButton::kClose));
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(queried) << "Alt+R opened no query";
  EXPECT_TRUE(closed) << "Escape left the query open";
  EXPECT_GE(visited.size(), 2u);
  EXPECT_EQ(composer.opened(), 0) << "Enter opened the address composer";
}

// The composer of the customer form's address: the address typed into its
// text and Enter: the composer closes with it (✔) and no level picker opens.
TEST(KeyboardRoad, EnterInTheComposersTextAcceptsItWithoutAPicker) {
  apptest::app("app_keyboard_road_test");
  FreshRun run("keys_composer");
  customers::registerCustomerForms(run.forms, &run.env);
  framework::setLookupViews(schema::findRunView);
  Unwanted<framework::LookupWindow> picker;
  bool composed = false;
  QString shown;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    apptest::click(f->bar()->button(BarButton::kNew));
    settle();
    apptest::onNextModal<customers::getaddr>([&](customers::getaddr* g) {
      composed = true;
      ASSERT_TRUE(QTest::qWaitForWindowActive(g));
      auto* text = g->findChild<framework::stextbox*>(QStringLiteral("Stextbox1"));
      ASSERT_NE(text, nullptr);
      text->setFocus(Qt::MouseFocusReason);
      settle();
      apptest::typeKeys(text, QStringLiteral("台北市信義路5號"));
      pressKey(text, Qt::Key_Return);
      EXPECT_FALSE(g->isVisible()) << "Enter left the composer open";
    });
    f->composeAddress("addressc");
    settle();
    if (auto* box = f->findChild<QLineEdit*>(QStringLiteral("addressc"))) shown = box->text();
    apptest::click(f->bar()->button(BarButton::kAbort));
    settle();
    apptest::click(f->bar()->button(BarButton::kClose));
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(composed);
  EXPECT_EQ(shown.trimmed(), QStringLiteral("台北市信義路5號"));
  EXPECT_EQ(picker.opened(), 0) << "Enter opened a level picker";
}

// F2 in the ticket form's customer box: the lookup closes by Escape with
// nothing picked; then Tab leaves its list for OK, and Enter on OK picks.
TEST(KeyboardRoad, AnF2LookupClosesByEscapeAndTabLeavesItsListForOk) {
  apptest::app("app_keyboard_road_test");
  FreshRun run("keys_f2");
  run.append("qzctm", {{"ctmno", Value::text("C001")}, {"ctmname", Value::text("Ann")}});
  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->bar()->button(BarButton::kNew), Qt::LeftButton);
  settle();
  auto* customer = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
  ASSERT_NE(customer, nullptr);
  QLineEdit* box = customer->text();

  struct Case {
    const char* what;
    bool pick;
    const char* after;
  };
  for (const Case& c : {Case{"Escape", false, ""}, Case{"Tab, Enter", true, "C001"}}) {
    box->setFocus(Qt::MouseFocusReason);
    settle();
    bool opened = false;
    apptest::onNextModal<framework::LookupWindow>([&](framework::LookupWindow* w) {
      opened = true;
      ASSERT_TRUE(QTest::qWaitForWindowActive(w));
      QTableView* list = w->grid()->grid();
      ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000)) << c.what << ": the list has no focus";
      if (!c.pick) {
        pressKey(list, Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible()) << c.what;
        return;
      }
      pressKey(list, Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), w->grid()->okButton()) << "Tab stayed in the list";
      pressKey(list, Qt::Key_Return);
      EXPECT_FALSE(w->isVisible()) << c.what;
    });
    pressKey(box, Qt::Key_F2);
    settle();
    EXPECT_TRUE(opened) << c.what;
    EXPECT_EQ(box->text().trimmed(), QString::fromLatin1(c.after)) << c.what;
  }
  EXPECT_TRUE(form->isVisible());
}

// Every button of the window whose caption is no words (a picture, a sign)
// carries a name for assistive tools.
void expectNamedButtons(QWidget* w, const char* window) {
  int pictures = 0;
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    // A table's corner button is the table's own.
    if (!b->isVisibleTo(w) || qobject_cast<QAbstractItemView*>(b->parentWidget())) continue;
    bool words = false;
    for (QChar ch : b->text())
      if (ch.isLetterOrNumber()) words = true;
    if (words) continue;
    ++pictures;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << window << ": " << b->objectName().toStdString();
  }
  EXPECT_GT(pictures, 0) << window << " has no picture button";
}

TEST(KeyboardRoad, PictureButtonsAreNamedByTheirCaptions) {
  apptest::app("app_keyboard_road_test");
  FreshRun run("keys_names");
  admin::registerAdminForms(run.forms, &run.env);
  admin::registerMaintenanceForms(run.forms, &run.env);
  catalog::registerListEditors(run.forms, {&run.env, &run.mainWorkspace});
  struct Modal {
    int pad, bar;
    const char* window;
    const char* close;
  };
  for (const Modal& m : {Modal{8, 4, "settings", "Command2"}, Modal{8, 6, "backup", "Command2"},
                         Modal{8, 7, "restore", "Command2"}, Modal{8, 9, "about", "Command1"}}) {
    SCOPED_TRACE(m.window);
    bool seen = false;
    apptest::onNextModal<framework::stdforms>([&](framework::stdforms* w) {
      seen = true;
      expectNamedButtons(w, m.window);
      auto* close = w->findChild<QAbstractButton*>(QString::fromLatin1(m.close));
      ASSERT_NE(close, nullptr) << m.window;
      EXPECT_FALSE(close->accessibleName().isEmpty()) << m.window;
      close->click();
      settle();
    });
    ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(m.pad, m.bar))) << m.window;
    EXPECT_TRUE(seen) << m.window;
  }
  bool phrases = false;
  apptest::onNextModal<catalog::ListEditorForm>([&](catalog::ListEditorForm* w) {
    phrases = true;
    expectNamedButtons(w, "phrases");
    for (const char* row : {"Scmdbtn1", "Scmdbtn2", "Scmdbtn3"}) {
      auto* b = w->findChild<QAbstractButton*>(QString::fromLatin1(row));
      ASSERT_NE(b, nullptr) << row;
      EXPECT_EQ(b->accessibleName(), b->toolTip()) << row;
    }
    w->bar()->button(framework::GridBarButton::kClose)->click();
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(8, 2)));
  EXPECT_TRUE(phrases);
}

}  // namespace
}  // namespace kv

