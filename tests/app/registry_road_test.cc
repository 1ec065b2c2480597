// The registration board on a fresh installation, offscreen, opened as its
// menu item (1, 1) opens it: a call registered through the ticket dialog by
// typing into its boxes and goods grid, then opened from the board's "結案"
// column, closed (完服) and converted into a sales order, and the board left.
#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/lookup_windows.h"
#include "framework/xbrowse.h"
#include "schema/catalog.h"
#include "shell/menus.h"
#include "tickets/registry_form.h"
#include "tickets/ticket_dialog.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::settle;
using Rows = std::vector<std::vector<std::string>>;

void clickOn(QWidget* w) {
  ASSERT_NE(w, nullptr);
  apptest::click(w);
  settle();
}

QPushButton* button(QWidget* form, const char* name) {
  return form->findChild<QPushButton*>(QString::fromLatin1(name));
}

// The dialog's fields as the user fills a new call: the customer number
// typed and left, the problem typed, and one goods line (code and quantity).
void fillNewCall(tickets::qzcrm2* d) {
  auto* customer = d->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
  ASSERT_NE(customer, nullptr);
  clickOn(customer->text());
  apptest::typeText(customer->text(), QStringLiteral("C001"));
  apptest::leave(customer->text());
  settle();
  auto* problem = d->findChild<framework::textget*>(QStringLiteral("Textget1"));
  ASSERT_NE(problem, nullptr);
  clickOn(problem);
  apptest::typeText(problem, QStringLiteral("漏水"));
  auto* grid = d->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  QAbstractItemModel* model = grid->model();
  apptest::focusGrid(grid->grid(), Qt::TabFocusReason);
  ASSERT_EQ(model->rowCount(), 1);
  grid->grid()->setCurrentIndex(model->index(0, 1));
  grid->grid()->edit(model->index(0, 1));
  settle();
  auto* editor = grid->grid()->findChild<framework::bgetkey*>();
  ASSERT_NE(editor, nullptr);
  apptest::typeText(editor, QStringLiteral("G1"));
  apptest::keyPress(editor, Qt::Key_Return);
  settle();
  ASSERT_TRUE(model->setData(model->index(0, 4), QStringLiteral("2"), Qt::EditRole));
  settle();
}

TEST(RegistryRoad, RegistersAClosesAndConvertsACallFromTheBoard) {
  apptest::app("app_registry_road_test");
  FreshRun run("registry");
  run.ctx.setmark(277, "0");
  run.ctx.setmark(278, "S");
  framework::setLookupViews(schema::findRunView);
  tickets::registerTicketForms(run.forms);
  tickets::registerRegistryBoard(run.forms);
  run.append("QZCTM", {{"ctmno", Value::text("C001")},
                       {"ctmname", Value::text(big5::fromUtf8("王小明"))},
                       {"tel1", Value::text("02-1234")}});
  apptest::appendRow(run.inventoryTable("GOODS"), {{"goodno", Value::text("G1")},
                                                  {"goodname", Value::text("Cream")},
                                                  {"listprice", Value::decimal(Decimal::fromInt(100))}});

  const shell::MenuItem* item = shell::menuItemAt(1, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(std::string(item->form), "registry");
  ASSERT_TRUE(shell::itemEnabled(run.ctx, run.forms, *item));
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
  settle();
  auto* board = dynamic_cast<tickets::RegistryForm*>(run.forms.reference("registry"));
  ASSERT_NE(board, nullptr);
  board->activateWindow();
  settle();
  EXPECT_EQ(board->windowTitle(), QString::fromUtf8("客服掛號處理系統"));
  EXPECT_FALSE(shell::itemEnabled(run.ctx, run.forms, *item)) << "the item is off while the board is open";
  EXPECT_TRUE(board->timer()->isActive());
  EXPECT_EQ(board->timer()->interval(), 60000);
  QTableWidget* grid = board->grid();
  EXPECT_EQ(grid->rowCount(), 0);

  // "新    增": the dialog on a new call, saved with 存檔.
  bool timerOffMeanwhile = false;
  apptest::onNextModal<tickets::qzcrm2>([&](tickets::qzcrm2* d) {
    timerOffMeanwhile = !board->timer()->isActive();
    EXPECT_EQ(d->pcondflag(), framework::kAdding);
    for (const char* hidden : {"Cmdmenu1", "Fpointer1", "Fhelp1", "Scmdbtn3", "Scmdbtn5"})
      EXPECT_FALSE(d->findChild<QWidget*>(QString::fromLatin1(hidden))->isVisible()) << hidden;
    fillNewCall(d);
    clickOn(button(d, "Scmdbtn17"));
  });
  clickOn(button(board, "Scmdbtn2"));
  settle();
  EXPECT_TRUE(timerOffMeanwhile);
  EXPECT_TRUE(board->timer()->isActive());
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "ctmno", "closemk"}),
            (Rows{{"A00001", "C001", "2"}}));
  EXPECT_EQ(apptest::storedRows(run.table("QZCITEM"), {"tradeno", "goodno", "tradeqty"}),
            (Rows{{"A00001", "G1", "2"}}));
  // The new open call is on the board.
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 3)->text().trimmed(), QStringLiteral("A00001"));
  EXPECT_EQ(grid->item(0, 6)->text().trimmed(), QString::fromUtf8("王小明"));
  EXPECT_EQ(grid->item(0, 7)->text().trimmed(), QStringLiteral("02-1234"));

  // A click in "結案": the dialog on that ticket, closed as 完服 and converted.
  apptest::onNextModal<tickets::qzcrm2>([&](tickets::qzcrm2* d) {
    EXPECT_EQ(d->pcondflag(), framework::kEditing);
    auto* closed = d->findChild<framework::opkey*>(QStringLiteral("Opkey1"));
    ASSERT_NE(closed, nullptr);
    clickOn(closed->option(1));
    clickOn(button(d, "Scmdbtn14"));
  });
  const QRect cell = grid->visualItemRect(grid->item(0, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  settle();
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "closemk", "salcno"}),
            (Rows{{"A00001", "1", "S00001"}}));
  EXPECT_EQ(apptest::storedRows(run.inventoryTable("SALC"), {"salcno", "ctmno", "tamount"}),
            (Rows{{"S00001", "C001", "200"}}));
  EXPECT_EQ(apptest::storedRows(run.inventoryTable("SITEM"), {"salcno", "goodno", "tradeqty"}),
            (Rows{{"S00001", "G1", "2"}}));
  EXPECT_EQ(apptest::storedRows(run.inventoryTable("CTM"), {"ctmno"}), (Rows{{"C001"}}));
  const std::vector<std::string> lines = run.messages.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "S訂單新增成功!"), lines.end());
  // The closed call has left the board.
  EXPECT_EQ(grid->rowCount(), 0);

  // Another date typed into the date box is listed from "更新資料" on.
  auto* dateBox = board->findChild<framework::getkey*>(QStringLiteral("Getkey1"));
  ASSERT_NE(dateBox, nullptr);
  EXPECT_EQ(dateBox->text()->text(), QStringLiteral("2026.12.27"));
  clickOn(dateBox->text());
  apptest::keyPress(dateBox->text(), Qt::Key_A, Qt::ControlModifier);
  apptest::typeText(dateBox->text(), QStringLiteral("2026.12.28"));
  EXPECT_EQ(board->board()->shownDate(), *Date::fromYmd(2026, 12, 27));
  clickOn(button(board, "Scmdbtn5"));
  EXPECT_EQ(board->board()->shownDate(), *Date::fromYmd(2026, 12, 28));

  clickOn(button(board, "Scmdbtn1"));
  EXPECT_EQ(run.forms.reference("registry"), nullptr);
  run.forms.releaseAll();
}

}  // namespace
}  // namespace kv
