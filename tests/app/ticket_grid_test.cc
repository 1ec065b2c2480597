// The ticket form's goods grid on a fresh installation, the form opened from
// its menu item (1, 2) as the menus open it:
//  - after every move of the navigator, a search, an undo and a delete, the
//    grid shows the lines of the ticket the header stands on;
//  - a whole two-line ticket typed with keys only (Tab from cell to cell
//    along the line and on to the next line) is stored as typed;
//  - a quantity typed into its open cell and saved by Alt+S is stored;
//  - Tab off the last cell of a blank line leaves the grid, adding no line.
#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/lookup_windows.h"
#include "framework/xbrowse.h"
#include "schema/catalog.h"
#include "shell/menus.h"
#include "tickets/ticket_form.h"
#include "tickets/ticket_query_windows.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::settle;
using framework::BarButton;
using framework::NavButton;
using Rows = std::vector<std::vector<std::string>>;

Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

// The goods items the tickets sell, stored as the inventory program would.
void addGoods(apptest::FreshRun& run) {
  for (auto [no, name, price] : {std::tuple{"G1", "Cream", "100"}, {"G2", "Lotion", "250"}, {"G3", "Mask", "30"}})
    apptest::appendRow(run.inventoryTable("GOODS"), {{"goodno", Value::text(no)},
                                            {"goodname", Value::text(name)},
                                            {"listprice", num(price)}});
}

// The ticket form as the menu item opens it, shown.
tickets::TicketForm* openTicketForm(apptest::FreshRun& run) {
  framework::setLookupViews(schema::findRunView);
  tickets::registerTicketForms(run.forms);
  const shell::MenuItem* item = shell::menuItemAt(1, 2);
  EXPECT_NE(item, nullptr);
  if (!item || !shell::chooseItem(run.ctx, run.forms, *item)) return nullptr;
  auto* form = dynamic_cast<tickets::TicketForm*>(run.forms.reference("qzcrm"));
  EXPECT_NE(form, nullptr);
  if (form) {
    form->activateWindow();
    settle();
  }
  return form;
}

framework::xbrowse* goodsGrid(tickets::TicketForm* form) {
  return form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
}

// What the grid shows: goods code and quantity of each line.
Rows shownLines(tickets::TicketForm* form) {
  Rows out;
  QAbstractItemModel* m = goodsGrid(form)->model();
  for (int r = 0; r < m->rowCount(); ++r)
    out.push_back({m->index(r, 1).data().toString().trimmed().toStdString(),
                   m->index(r, 4).data().toString().trimmed().toStdString()});
  return out;
}

std::string shownTicket(tickets::TicketForm* form) {
  kv::Cursor* h = form->workspace()->cursor(tickets::kHeaderAlias);
  auto v = h ? h->get("tradeno") : Result<Value>(Status(Code::kInvalid, "no header"));
  return v.ok() ? text::trim(v->asText()) : "<none>";
}

TEST(TicketGrid, ShowsTheLinesOfTheTicketInTheHeaderAfterEveryMoveSearchUndoAndDelete) {
  apptest::app("app_ticket_grid_test");
  apptest::FreshRun run("ticket_grid_lines");
  addGoods(run);
  // Two stored tickets with different lines.
  for (const char* no : {"A00001", "A00002"})
    apptest::appendRow(run.table("QZCRM"), {{"tradeno", Value::text(no)},
                                            {"tradedate", Value::date(*Date::fromYmd(2026, 3, 5))}});
  struct Line {
    const char *tradeno, *line, *goods, *qty;
  };
  for (const Line& l : {Line{"A00001", "1", "G1", "1"}, Line{"A00001", "2", "G2", "2"}, Line{"A00002", "1", "G3", "5"}})
    apptest::appendRow(run.table("QZCITEM"), {{"tradeno", Value::text(l.tradeno)},
                                              {"line_no", num(l.line)},
                                              {"goodno", Value::text(l.goods)},
                                              {"tradeqty", num(l.qty)}});
  const Rows first = {{"G1", "1"}, {"G2", "2"}}, second = {{"G3", "5"}};

  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  auto* nav = form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"));
  ASSERT_NE(nav, nullptr);
  auto expectShows = [&](const char* step, const std::string& ticket, const Rows& lines) {
    SCOPED_TRACE(step);
    EXPECT_EQ(shownTicket(form), ticket);
    EXPECT_EQ(shownLines(form), lines);
  };
  struct Move {
    NavButton button;
    const char* caption;
    const char* ticket;
  };
  for (const Move& m : {Move{NavButton::kTop, "首筆", "A00001"}, Move{NavButton::kNext, "下筆", "A00002"},
                        Move{NavButton::kBack, "上筆", "A00001"}, Move{NavButton::kEnd, "尾筆", "A00002"},
                        Move{NavButton::kTop, "首筆", "A00001"}}) {
    QTest::mouseClick(nav->button(m.button), Qt::LeftButton);
    settle();
    expectShows(m.caption, m.ticket, std::string(m.ticket) == "A00001" ? first : second);
  }

  // "查詢" by number from the other ticket: the view filled anew.
  QTest::mouseClick(nav->button(NavButton::kEnd), Qt::LeftButton);
  settle();
  apptest::onNextModal<tickets::qzcrmsfmt>([&](tickets::qzcrmsfmt* query) {
    query->numberBox()->setFocus();
    apptest::typeKeys(query->numberBox(), QStringLiteral("A00001"));
    EXPECT_TRUE(query->numberBox()->checkOnLeave());
    QTest::mouseClick(query->findChild<QPushButton*>(QStringLiteral("Okbtn")), Qt::LeftButton);
  });
  QTest::mouseClick(form->bar()->button(BarButton::kSearch), Qt::LeftButton);
  settle();
  expectShows("查詢", "A00001", first);

  // "修改", a line deleted in the grid, "放棄": the stored lines again.
  QTest::mouseClick(form->bar()->button(BarButton::kEdit), Qt::LeftButton);
  settle();
  ASSERT_EQ(form->pcondflag(), framework::kEditing);
  framework::xbrowse* grid = goodsGrid(form);
  grid->grid()->setCurrentIndex(grid->model()->index(0, 1));
  QTest::mouseClick(grid->button(2), Qt::LeftButton);  // "刪除一行"
  settle();
  expectShows("刪除一行", "A00001", {{"G2", "2"}});
  run.messages.answer(shell::kYes);
  QTest::mouseClick(form->bar()->button(BarButton::kAbort), Qt::LeftButton);
  settle();
  ASSERT_EQ(form->pcondflag(), framework::kBrowsing);
  expectShows("放棄", "A00001", first);

  // "刪除" of the first ticket (Yes to the question): the form stands on the
  // other one and shows its line.
  run.messages.clear();
  run.messages.answer(shell::kYes);
  QTest::mouseClick(form->bar()->button(BarButton::kDelete), Qt::LeftButton);
  settle();
  expectShows("刪除", "A00002", second);
  EXPECT_EQ(apptest::storedRows(run.table("QZCITEM"), {"tradeno", "goodno"}), (Rows{{"A00002", "G3"}}));
}

TEST(TicketGrid, ATwoLineTicketTypedWithKeysOnlyIsStoredAsTyped) {
  apptest::app("app_ticket_grid_test");
  apptest::FreshRun run("ticket_grid_keys");
  addGoods(run);
  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->bar()->button(BarButton::kNew), Qt::LeftButton);
  settle();
  ASSERT_EQ(form->pcondflag(), framework::kAdding);
  framework::xbrowse* grid = goodsGrid(form);
  QTableView* table = grid->grid();
  QAbstractItemModel* m = grid->model();
  // "移至貨品明細": the first cell of the new ticket's first (blank) line.
  QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("Scmdbtn8")), Qt::LeftButton);
  apptest::focusGrid(table, Qt::ShortcutFocusReason);
  ASSERT_EQ(m->rowCount(), 1);
  ASSERT_EQ(table->currentIndex(), m->index(0, 0));

  auto at = [&] { return std::pair{table->currentIndex().row(), table->currentIndex().column()}; };
  using apptest::pressKey;
  using apptest::typeKeys;
  // Line 1: 項次 (numbered by its row), goods code, the delivery date left
  // blank, quantity, price as the goods give it; Tab past the price goes on
  // to the next line.
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{0, 1})) << "the goods code";
  typeKeys(table, QStringLiteral("G1"));
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{0, 3})) << "the delivery date (the goods name takes no input)";
  EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("Cream"));
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{0, 4})) << "the quantity";
  typeKeys(table, QStringLiteral("2"));
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{0, 6})) << "the price";
  EXPECT_EQ(m->index(0, 6).data().toString().toDouble(), 100.0);
  pressKey(table, Qt::Key_Tab);
  ASSERT_EQ(m->rowCount(), 2) << "Tab past the last cell of the last line adds a line";
  EXPECT_EQ(at(), (std::pair{1, 0}));
  EXPECT_EQ(m->index(1, 0).data().toString().toDouble(), 2.0) << "the new line's number";
  // Line 2.
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{1, 1}));
  typeKeys(table, QStringLiteral("G2"));
  pressKey(table, Qt::Key_Tab);
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{1, 4}));
  typeKeys(table, QStringLiteral("3"));
  pressKey(table, Qt::Key_Tab);
  EXPECT_EQ(at(), (std::pair{1, 6}));
  typeKeys(table, QStringLiteral("240"));
  pressKey(table, Qt::Key_Return);
  // Backtab goes back along the line.
  pressKey(table, Qt::Key_Backtab);
  EXPECT_EQ(at(), (std::pair{1, 4}));
  EXPECT_EQ(shownLines(form), (Rows{{"G1", "2"}, {"G2", "3"}}));

  // "存檔", No to going on: the stored ticket and its lines as typed.
  run.messages.answer(shell::kNo);
  QTest::mouseClick(form->bar()->button(BarButton::kSave), Qt::LeftButton);
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"Y存檔完成,是否繼續"});
  const Rows tickets = apptest::storedRows(run.table("QZCRM"), {"tradeno", "tamount"});
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0][1], "920");
  EXPECT_EQ(apptest::storedRows(run.table("QZCITEM"), {"tradeno", "line_no", "goodno", "tradeqty", "saleprice"}),
            (Rows{{tickets[0][0], "1", "G1", "2", "100"}, {tickets[0][0], "2", "G2", "3", "240"}}));
}

// Opens a new ticket and enters its goods grid on the first cell of its
// first (blank) line as "移至貨品明細" does.
QTableView* enterNewTicketGrid(tickets::TicketForm* form) {
  QTest::mouseClick(form->bar()->button(BarButton::kNew), Qt::LeftButton);
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
  QTableView* table = goodsGrid(form)->grid();
  QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("Scmdbtn8")), Qt::LeftButton);
  apptest::focusGrid(table, Qt::ShortcutFocusReason);
  EXPECT_EQ(goodsGrid(form)->model()->rowCount(), 1);
  return table;
}

TEST(TicketGrid, AQuantityLeftOpenInItsCellIsStoredBySavingWithAltS) {
  apptest::app("app_ticket_grid_test");
  apptest::FreshRun run("ticket_grid_alt_s");
  addGoods(run);
  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  // An access key reaches the buttons of the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  QTableView* table = enterNewTicketGrid(form);
  using apptest::pressKey;
  pressKey(table, Qt::Key_Tab);
  apptest::typeKeys(table, QStringLiteral("G1"));
  pressKey(table, Qt::Key_Tab);
  pressKey(table, Qt::Key_Tab);
  ASSERT_EQ(table->currentIndex().column(), 4) << "the quantity";
  apptest::typeKeys(table, QStringLiteral("7"));
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor && table->isAncestorOf(editor)) << "the quantity's editor is open";
  run.messages.answer(shell::kNo);
  apptest::pressAccessKey(editor, Qt::Key_S);
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"Y存檔完成,是否繼續"});
  EXPECT_EQ(apptest::storedRows(run.table("QZCITEM"), {"goodno", "tradeqty"}), (Rows{{"G1", "7"}}));
  EXPECT_EQ(shownLines(form), (Rows{{"G1", "7"}}));
}

// Tab along a blank line, from the cells as from an open cell editor: off
// its last cell the focus leaves the grid, and the grid still holds its one
// line.
TEST(TicketGrid, TabOffTheLastCellOfABlankLineLeavesTheGridAndAddsNoLine) {
  apptest::app("app_ticket_grid_test");
  apptest::FreshRun run("ticket_grid_tab_out");
  addGoods(run);
  tickets::TicketForm* form = openTicketForm(run);
  ASSERT_NE(form, nullptr);
  for (bool fromEditor : {false, true}) {
    QTableView* table = enterNewTicketGrid(form);
    QAbstractItemModel* m = goodsGrid(form)->model();
    auto inGrid = [&] {
      QWidget* w = QApplication::focusWidget();
      return w == table || (w && table->isAncestorOf(w));
    };
    int presses = 0;
    while (inGrid() && presses < 20) {
      if (fromEditor && table->currentIndex().column() == 6) {
        apptest::pressKey(table, Qt::Key_F2);  // the price cell's editor, left by Tab
        ASSERT_NE(QApplication::focusWidget(), table) << "F2 opened no editor";
      }
      apptest::pressKey(table, Qt::Key_Tab);
      ++presses;
    }
    EXPECT_FALSE(inGrid()) << "Tab stays in the grid (from the editor: " << fromEditor << ")";
    EXPECT_LE(presses, m->columnCount()) << fromEditor;
    EXPECT_EQ(m->rowCount(), 1) << "Tab added a line (from the editor: " << fromEditor << ")";
    apptest::click(form->bar()->button(BarButton::kAbort));
    settle();
  }
}

}  // namespace
}  // namespace kv
