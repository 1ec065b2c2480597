// The ticket form end to end, offscreen, driven through its widgets: opened
// from the registry of forms at menu position (1, 2), a new ticket by the
// command bar's button, the customer typed into its box, two goods lines
// typed into the detail grid, the save button, the continue question
// answered No; then the stored header, lines, customer and log rows read
// back from the files.  Then the form is moved to another ticket and finds
// the saved one again through its search (the query window by number, and
// by a date range with the customer through the pick list) and through the
// navigator's browse; a quit query leaves it where it is, and an unknown
// number shows the first ticket.
#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fpointer.h"
#include "framework/xbrowse.h"
#include "shell/form_registry.h"
#include "tickets/ticket_form.h"
#include "tickets/ticket_query_windows.h"
#include "tickets/tickets.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "ticket_e2e_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

// Lets the form's queued reactions to a cell edit run.
void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The form's current row of `alias`, field trimmed as text.
std::string shown(TicketForm* form, const char* alias, const char* field) {
  kv::Cursor* c = form->workspace()->cursor(alias);
  if (!c) return "<no cursor>";
  auto v = c->get(field);
  if (!v.ok()) return "<error>";
  return v->kind() == Value::Kind::kText ? text::trim(v->asText()) : v->toString();
}

// Key presses as the keyboard sends them.
void press(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &up);
}
void typeKeys(QWidget* w, const QString& text) {
  for (QChar ch : text) press(w, ch.toUpper().unicode(), QString(ch));
}

// Runs `act` on the modal window `name` once it is open (a click that opens
// it does not return before the window closes).  A window that does not open
// within five seconds fails the test; one that `act` leaves open is closed.
void onNextModal(const char* name, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* m = QApplication::activeModalWidget();
    const bool open = m && m->objectName() == QLatin1String(name);
    if (!open && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) return;
    timer->stop();
    timer->deleteLater();
    if (!open) {
      ADD_FAILURE() << name << " did not open";
      if (m) m->close();
      return;
    }
    act(m);
    if (m->isVisible()) {
      ADD_FAILURE() << name << " was left open";
      m->close();
    }
  });
  timer->start(5);
}

// Types `text` into cell (row, col) of the grid as a committed cell edit.
void typeCell(QAbstractItemModel* model, int row, int col, const QString& text) {
  ASSERT_TRUE(model->setData(model->index(row, col), text, Qt::EditRole)) << row << "," << col;
  settle();
}

TEST(TicketEndToEnd, ATicketWithACustomerAndTwoGoodsLinesIsStoredWhole) {
  app();
  Installation in("0");
  in.addCustomer("C1");
  in.addGoods("G1", "Cream", "100", "40");
  in.addGoods("G2", "Lotion", "250", "90");
  {
    // G1 is sold by the box.
    kv::Workspace other(&in.env());
    auto goods = other.useTable("yq!goods");
    ASSERT_TRUE(goods.ok());
    ASSERT_TRUE((*goods)->goTop().ok());
    ASSERT_TRUE((*goods)->set("unit", Value::text("BOX")).ok());
  }
  {
    // Another user's ticket of the same customer, stored earlier.
    kv::Workspace other(&in.env());
    auto t = other.useTable("qz!qzcrm");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->append().ok());
    ASSERT_TRUE((*t)->set("tradeno", Value::text("B00001")).ok());
    ASSERT_TRUE((*t)->set("ctmno", Value::text("C1")).ok());
    ASSERT_TRUE((*t)->set("tradedate", Value::date(*Date::fromYmd(2024, 3, 1))).ok());
  }
  shell::FormRegistry forms;
  registerTicketForms(forms, &in.env());
  ASSERT_TRUE(forms.open("qzcrm", in.ctx(), {"1", "2"}));
  auto* form = dynamic_cast<TicketForm*>(forms.reference("qzcrm"));
  ASSERT_NE(form, nullptr);
  form->show();
  form->activateWindow();
  settle();

  // "新增" by a click on the command bar.
  form->bar()->button(framework::BarButton::kNew)->click();
  settle();
  ASSERT_EQ(form->pcondflag(), framework::kAdding);
  EXPECT_EQ(text::trim(form->controller()->numberShown()), "A00001");

  // The customer typed into its box; leaving the box checks and copies it.
  auto* customerBox = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
  ASSERT_NE(customerBox, nullptr);
  framework::lookupbox* box = customerBox->text();
  box->setFocus();
  box->selectAll();
  typeKeys(box, "C1");
  EXPECT_TRUE(box->checkOnLeave());
  settle();
  EXPECT_EQ(shown(form, "qzcrm_v", "ctmno"), "C1");

  // Two goods lines in the grid: goods code and quantity; the price comes
  // from the goods.  The grid starts a new ticket with one blank line; the
  // down key on the last line adds the next.
  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  QAbstractItemModel* model = grid->model();
  grid->grid()->setFocus(Qt::TabFocusReason);
  settle();
  if (!grid->grid()->hasFocus()) {
    // Without an active window the platform delivers no focus: tell the grid.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(grid->grid(), &in);
    settle();
  }
  ASSERT_EQ(model->rowCount(), 1);
  typeCell(model, 0, 1, "G1");
  typeCell(model, 0, 4, "2");
  grid->grid()->setCurrentIndex(model->index(0, 1));
  press(grid->grid(), Qt::Key_Down);
  settle();
  ASSERT_EQ(model->rowCount(), 2);
  typeCell(model, 1, 1, "G2");
  typeCell(model, 1, 4, "1");
  EXPECT_EQ(shown(form, "qzcrm_v", "tamount"), "450");
  // The shown-only columns: goods name, unit and line total, never editable.
  struct Computed {
    int row, col;
    const char* text;
  };
  for (const Computed& c : {Computed{0, 2, "Cream"}, Computed{0, 5, "BOX"}, Computed{0, 7, "200"},
                            Computed{1, 2, "Lotion"}, Computed{1, 5, ""}, Computed{1, 7, "250"}}) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
    const QModelIndex at = model->index(c.row, c.col);
    EXPECT_EQ(model->data(at, Qt::DisplayRole).toString(), QString::fromUtf8(c.text));
    EXPECT_FALSE(model->flags(at) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(at, "9", Qt::EditRole));
  }
  EXPECT_TRUE(model->flags(model->index(0, 4)) & Qt::ItemIsEditable);
  // A changed quantity recomputes its line total at once.
  typeCell(model, 0, 4, "3");
  settle();
  EXPECT_EQ(model->data(model->index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("300"));
  typeCell(model, 0, 4, "2");
  settle();

  // "存檔", and No to "存檔完成,是否繼續".
  in.messages().answer(shell::kNo);
  form->bar()->button(framework::BarButton::kSave)->click();
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(in.messages().pendingAnswers(), 0u);
  EXPECT_EQ(in.messages().unanswered(), 0);

  EXPECT_EQ(in.storedTickets(), (std::vector<std::string>{"B00001", "A00001"}));
  EXPECT_EQ(in.storedHeader("A00001", "ctmno"), "C1");
  EXPECT_EQ(in.storedHeader("A00001", "tamount"), "450");
  EXPECT_EQ(in.storedHeader("A00001", "costamo"), "170");
  EXPECT_EQ(in.storedHeader("A00001", "tradedate"), "20240305");
  const std::vector<StoredLine> lines = in.storedLines("A00001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lineNo, 1);
  EXPECT_EQ(lines[0].goodno, "G1");
  EXPECT_EQ(lines[0].qty, "2");
  EXPECT_EQ(lines[0].price, "100");
  EXPECT_EQ(lines[1].lineNo, 2);
  EXPECT_EQ(lines[1].goodno, "G2");
  EXPECT_EQ(lines[1].qty, "1");
  EXPECT_EQ(lines[1].price, "250");
  // The customer's visit data, and the save's log rows under the number.
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  const std::vector<LogRow> log = in.logRows();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().tradeno, "A00001");
  EXPECT_EQ(log.back().okmark, "COMMIT");
  EXPECT_EQ(log[log.size() - 2].okmark, "START");
  // The form shows the stored ticket.
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "A00001");

  // Found again.  The navigator's last row is the other user's ticket.
  auto* nav = form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"));
  ASSERT_NE(nav, nullptr);
  auto elsewhere = [&] {
    nav->press(framework::NavButton::kEnd);
    settle();
    ASSERT_EQ(shown(form, "qzcrm_v", "tradeno"), "B00001");
  };
  auto pressSearch = [&] {
    form->bar()->button(framework::BarButton::kSearch)->click();
    settle();
  };
  const shell::DateOrder order = shell::dateOrderOf(in.ctx().getmark(31, 1));
  auto dateText = [&](int y, int m, int d) {
    return QString::fromStdString(shell::dateText(*Date::fromYmd(y, m, d), order));
  };

  // 1. The number typed into the query window.
  elsewhere();
  onNextModal("qzcrmsfmt", [&](QWidget* w) {
    auto* query = static_cast<qzcrmsfmt*>(w);
    query->numberBox()->setFocus();
    typeKeys(query->numberBox(), "A00001");
    EXPECT_TRUE(query->numberBox()->checkOnLeave());  // leaving the box: the ticket's data shown
    EXPECT_EQ(query->customerBox()->text(), QStringLiteral("C1"));
    EXPECT_FALSE(query->fromBox()->isEnabled());
    w->findChild<QPushButton*>(QStringLiteral("Okbtn"))->click();
  });
  pressSearch();
  EXPECT_EQ(in.ctx().cTradeno, "A00001    ");
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "A00001");
  EXPECT_EQ(shown(form, "qzcitem_v", "goodno"), "G1");  // its lines, the first current

  // 2. A date range with the customer, then the second row of the pick list
  //    (ordered by service date) by Enter in its number cell.
  elsewhere();
  int listed = -1;
  onNextModal("qzcrmsfmt", [&](QWidget* w) {
    auto* query = static_cast<qzcrmsfmt*>(w);
    query->fromBox()->setText(dateText(2024, 3, 1));
    query->toBox()->setText(dateText(2024, 3, 5));
    query->customerBox()->setFocus();
    typeKeys(query->customerBox(), "C1");
    EXPECT_TRUE(query->customerBox()->checkOnLeave());
    onNextModal("lookqzcrm", [&](QWidget* l) {
      auto* grid = static_cast<lookqzcrm*>(l)->grid();
      listed = grid->rowCount();
      ASSERT_EQ(listed, 2);
      EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("B00001"));
      EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("A00001"));
      grid->setCurrentCell(1, 0);
      press(grid, Qt::Key_Return);
    });
    w->findChild<QPushButton*>(QStringLiteral("Okbtn"))->click();
  });
  pressSearch();
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(in.ctx().cTradeno, "A00001    ");
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "A00001");

  // 3. Quit of the query window leaves the form where it is.
  elsewhere();
  onNextModal("qzcrmsfmt", [&](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("Quitbtn"))->click(); });
  pressSearch();
  EXPECT_EQ(in.ctx().cTradeno, "NOSHOW    ");
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "B00001");

  // 4. A number no ticket has: reported on leaving the box, accepted, and
  //    the form, not finding it, shows its first ticket.
  elsewhere();
  onNextModal("qzcrmsfmt", [&](QWidget* w) {
    auto* query = static_cast<qzcrmsfmt*>(w);
    query->numberBox()->setFocus();
    typeKeys(query->numberBox(), "Z9");
    EXPECT_TRUE(query->numberBox()->checkOnLeave());
    EXPECT_EQ(in.messages().lines().back(), "W此資料不在檔內");
    w->findChild<QPushButton*>(QStringLiteral("Okbtn"))->click();
  });
  pressSearch();
  EXPECT_EQ(in.ctx().cTradeno, "Z9        ");
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "A00001");

  // 5. The navigator's browse, opened on the highest number; OK on the
  //    saved ticket's row.
  onNextModal("lookqzcrmbrs", [&](QWidget* w) {
    auto* browse = static_cast<lookqzcrmbrs*>(w);
    QTableWidget* grid = browse->grid();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(text::trim(browse->numberAt(grid->currentRow())), "B00001");
    grid->setCurrentCell(0, 0);
    EXPECT_EQ(text::trim(browse->numberAt(0)), "A00001");
    w->findChild<QPushButton*>(QStringLiteral("Okbtn"))->click();
  });
  nav->press(framework::NavButton::kBrow);
  settle();
  EXPECT_EQ(shown(form, "qzcrm_v", "tradeno"), "A00001");
  forms.releaseAll();
}

}  // namespace
}  // namespace kv::tickets::testing
