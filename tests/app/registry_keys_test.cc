// The call-registration board and its ticket dialog by keyboard on a fresh
// installation, the board opened as its menu item (1, 1) opens it:
//  - Enter on a line opens that line's ticket, and the minute's refresh keeps
//    the selection on its ticket when new calls come in above it;
//  - in the dialog Alt+S saves, Alt+C cancels and Escape cancels, asking
//    first when something was typed; the appointment button is hidden;
//  - the board is a window that can be resized and maximised and shows all
//    its eleven columns; the ticket form fits the screen of 1280x800 with a
//    goods grid of more than three lines.
#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/lookup_windows.h"
#include "framework/xbrowse.h"
#include "schema/catalog.h"
#include "shell/menus.h"
#include "tickets/registry_form.h"
#include "tickets/ticket_dialog.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::settle;
using Rows = std::vector<std::vector<std::string>>;

Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

// An open ticket of the board's day, stored as another workstation would.
void storeOpenTicket(apptest::FreshRun& run, const char* tradeno, const char* time, bool callOut = false) {
  run.append("QZCRM", {{"tradeno", Value::text(tradeno)},
                       {"tradedate", Value::date(*Date::fromYmd(2026, 12, 27))},
                       {"tradetime", Value::text(time)},
                       {"closemk", num("2")},
                       {"pmark", num(callOut ? "1" : "0")},
                       {"askmemo", Value::text("problem")}});
}

tickets::RegistryForm* openBoard(apptest::FreshRun& run) {
  framework::setLookupViews(schema::findRunView);
  tickets::registerTicketForms(run.forms);
  tickets::registerRegistryBoard(run.forms);
  EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(1, 1)));
  settle();
  auto* board = dynamic_cast<tickets::RegistryForm*>(run.forms.reference("registry"));
  EXPECT_NE(board, nullptr) << "the board did not open";
  if (board) {
    board->activateWindow();
    settle();
  }
  return board;
}

QString currentTicket(QTableWidget* grid) {
  const int r = grid->currentRow();
  return r >= 0 && grid->item(r, 3) ? grid->item(r, 3)->text().trimmed() : QString();
}

// A key to the focused widget of `window` (the window itself when none of
// its widgets holds the focus).
void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = QApplication::focusWidget();
  QTest::keyClick(w && window->isAncestorOf(w) ? w : window, k, mods);
  // An access key's button clicks a moment later.
  if (mods & Qt::AltModifier) QTest::qWait(250);
  settle();
}

TEST(RegistryKeys, EnterOpensTheSelectedLinesTicketAndARefreshKeepsTheSelection) {
  apptest::app("app_registry_keys_test");
  apptest::FreshRun run("registry_enter");
  storeOpenTicket(run, "A00001", "09:00:00");
  storeOpenTicket(run, "A00002", "10:00:00");
  tickets::RegistryForm* board = openBoard(run);
  ASSERT_NE(board, nullptr);
  QTableWidget* grid = board->grid();
  ASSERT_EQ(grid->rowCount(), 2);
  apptest::focusGrid(grid, Qt::TabFocusReason);
  EXPECT_EQ(currentTicket(grid), QStringLiteral("A00001"));
  key(grid, Qt::Key_Down);
  EXPECT_EQ(currentTicket(grid), QStringLiteral("A00002"));

  // An appointment booked elsewhere heads the list from the next refresh on;
  // the timer's refresh leaves the selection on A00002, now the third line.
  storeOpenTicket(run, "A00003", "", true);
  board->timer()->setInterval(1);
  QTest::qWait(60);
  board->timer()->setInterval(60000);
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(0, 3)->text().trimmed(), QStringLiteral("A00003"));
  EXPECT_EQ(currentTicket(grid), QStringLiteral("A00002"));
  EXPECT_EQ(grid->currentRow(), 2);

  // Enter: that line's ticket in the dialog, for editing (not a new one).
  std::string opened;
  int state = -1;
  apptest::onNextModal<tickets::qzcrm2>([&](tickets::qzcrm2* d) {
    d->activateWindow();
    settle();
    opened = text::trim(d->controller()->numberShown());
    state = d->pcondflag();
    // Escape with nothing typed: 取消 at once, no question.
    key(d, Qt::Key_Escape);
  });
  key(grid, Qt::Key_Return);
  EXPECT_EQ(opened, "A00002");
  EXPECT_EQ(state, framework::kEditing);
  const std::vector<std::string> lines = run.messages.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(tickets::kAskDiscard)), 0) << "nothing to ask";
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno"}), (Rows{{"A00001"}, {"A00002"}, {"A00003"}}))
      << "Enter never starts a new ticket";
  EXPECT_EQ(currentTicket(grid), QStringLiteral("A00002"));
  board->findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
  settle();
}

struct DialogCase {
  const char* name;
  bool type;                // the problem text typed
  std::vector<Qt::Key> keys;  // pressed in turn (Alt+ for S and C)
  std::vector<shell::Button> answers;  // to the questions asked
  int questions;            // how often Escape asked
  bool stored;              // the new ticket is in the file afterwards
};

class DialogKeys : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogKeys, SaveCancelAndEscapeByKeys) {
  const DialogCase& c = GetParam();
  apptest::app("app_registry_keys_test");
  apptest::FreshRun run(std::string("registry_dialog_") + c.name);
  tickets::RegistryForm* board = openBoard(run);
  ASSERT_NE(board, nullptr);
  for (shell::Button b : c.answers) run.messages.answer(b);
  bool closed = false;
  apptest::onNextModal<tickets::qzcrm2>([&](tickets::qzcrm2* d) {
    d->activateWindow();
    settle();
    ASSERT_EQ(d->pcondflag(), framework::kAdding);
    for (const char* hidden : {"Scmdbtn3", "Cmdmenu1", "Fpointer1"})
      EXPECT_FALSE(d->findChild<QWidget*>(QString::fromLatin1(hidden))->isVisible()) << hidden;
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("Scmdbtn17"))->text(), QString::fromUtf8("存檔&S"));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("Scmdbtn16"))->text(), QString::fromUtf8("取消&C"));
    if (c.type) {
      QWidget* problem = d->findChild<QWidget*>(QStringLiteral("Textget1"));
      apptest::click(problem);
      settle();
      apptest::typeKeys(problem, QStringLiteral("leaks"));
    }
    for (Qt::Key k : c.keys) {
      const bool access = k == Qt::Key_S || k == Qt::Key_C;
      key(d, k, access ? Qt::AltModifier : Qt::NoModifier);
      if (!d->isVisible()) break;
    }
    closed = !d->isVisible();
  });
  QTest::mouseClick(board->findChild<QPushButton*>(QStringLiteral("Scmdbtn2")), Qt::LeftButton);
  settle();
  EXPECT_TRUE(closed);
  const std::vector<std::string> lines = run.messages.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(tickets::kAskDiscard)), c.questions);
  EXPECT_EQ(run.messages.pendingAnswers(), 0u);
  const Rows stored = apptest::storedRows(run.table("QZCRM"), {"tradeno", "askmemo"});
  if (c.stored) {
    EXPECT_EQ(stored, (Rows{{"A00001", "leaks"}}));
  } else {
    EXPECT_TRUE(stored.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(DialogCase{"escape_untouched", false, {Qt::Key_Escape}, {}, 0, false},
                      DialogCase{"escape_asks_no_then_cancel", true, {Qt::Key_Escape, Qt::Key_C}, {shell::kNo}, 1, false},
                      DialogCase{"escape_asks_yes", true, {Qt::Key_Escape}, {shell::kYes}, 1, false},
                      DialogCase{"alt_s_saves", true, {Qt::Key_S}, {}, 0, true}),
    [](const ::testing::TestParamInfo<DialogCase>& i) { return std::string(i.param.name); });

TEST(RegistryKeys, TheBoardResizesAndShowsItsElevenColumnsAndTheTicketFormFits) {
  apptest::app("app_registry_keys_test");
  apptest::FreshRun run("registry_fit");
  storeOpenTicket(run, "A00001", "09:00:00");
  tickets::RegistryForm* board = openBoard(run);
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(board->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_LE(board->width(), 1280);
  EXPECT_LE(board->height(), 800);
  QTableWidget* grid = board->grid();
  ASSERT_EQ(grid->columnCount(), 11);
  auto allColumnsInView = [grid] {
    for (int c = 0; c < grid->columnCount(); ++c) {
      const int at = grid->horizontalHeader()->sectionViewportPosition(c);
      const int w = grid->horizontalHeader()->sectionSize(c);
      if (w <= 0 || at < 0 || at + w > grid->viewport()->width()) return false;
    }
    return true;
  };
  EXPECT_TRUE(allColumnsInView()) << "at the opening size " << board->width() << "x" << board->height();
  const int before = grid->width();
  board->resize(board->width() + 200, board->height() + 100);
  settle();
  EXPECT_GT(grid->width(), before) << "the list takes the room of a larger window";
  EXPECT_TRUE(allColumnsInView());
  board->showMaximized();
  settle();
  EXPECT_TRUE(board->isMaximized());
  board->findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
  settle();

  // The ticket form at its own size: within 1280x800, its goods grid more
  // than three lines high.
  tickets::TicketForm* form = apptest::openTicketFormFromMenu(run.ctx, run.forms, nullptr);
  ASSERT_NE(form, nullptr);
  const QSize natural = form->sizeHint();
  EXPECT_LE(natural.width(), 1280);
  EXPECT_LE(natural.height(), 800);
  form->resize(natural);
  settle();
  auto* goods = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(goods, nullptr);
  QTableView* table = goods->grid();
  const int lines = table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
  EXPECT_GE(lines, 6) << "the goods grid shows " << lines << " lines";
}

}  // namespace
}  // namespace kv
