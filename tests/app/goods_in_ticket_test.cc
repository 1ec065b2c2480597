// Across subsystems, offscreen, on a fresh installation: a goods item is made
// in the goods master opened as its menu item opens it, and then typed into
// the code cell of a goods line of a new ticket in the ticket form, picked
// there from the goods lookup window, and the code check finds it; the line shows the new item's name and price, and
// the stored line carries them.
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTableView>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "app/app_util.h"

#include "catalog/goods_form.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/showgrid.h"
#include "framework/xbrowse.h"
#include "framework/lookup_windows.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::keyPress;
using apptest::settle;
using framework::BarButton;




// Runs `act` on the modal window of type W once it is open (the opening
// call returns only when it has closed).  A window that does not open within
// five seconds fails the test; one that `act` leaves open is closed.
template <class W>
void onNextModal(std::function<void(W*)> act) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [=] {
    W* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) return;
    timer->stop();
    timer->deleteLater();
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    act(w);
    if (w->isVisible()) {
      ADD_FAILURE() << "the window was left open";
      w->done(0);
    }
  });
  timer->start(5);
}

TEST(GoodsInTicket, AGoodsItemMadeFromTheMenuServesATicketLine) {
  apptest::app("app_goods_in_ticket_test");
  // As the application does at start-up: the forms in one registry, the
  // goods forms given the program's environment (its databases opened by the
  // forms), the ticket form opening the run's databases itself.
  Environment env;
  apptest::FreshRun in("goods_in_ticket");
  shell::FormRegistry& forms = in.forms;
  catalog::registerGoodsForms(forms, &env);
  tickets::registerTicketForms(forms);

  // The goods master as the menu opens it (2, 2): a new item through its
  // command bar, saved (No to going on), and the form closed.
  bool goodsDone = false;
  onNextModal<catalog::goodsform>([&](catalog::goodsform* f) {
    auto* bar = f->findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
    ASSERT_NE(bar, nullptr);
    bar->button(BarButton::kNew)->click();
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    framework::lookupbox* key = f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
    key->setValue("NEW-01");
    ASSERT_TRUE(key->checkOnLeave());
    f->findChild<framework::stextbox*>(QStringLiteral("goodname"))->setUserText(QStringLiteral("Night cream"));
    f->findChild<framework::stextbox*>(QStringLiteral("listprice"))->setUserText(QStringLiteral("320"));
    in.messages.answer(shell::kNo);
    bar->button(BarButton::kSave)->click();
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
    bar->button(BarButton::kClose)->click();
    goodsDone = true;
  });
  ASSERT_TRUE(forms.open("goods", in.ctx, {"2", "2"}));
  ASSERT_TRUE(goodsDone);
  EXPECT_FALSE(forms.isOpen("goods"));
  EXPECT_EQ(apptest::storedRows(in.table("goods"), {"goodno", "goodname", "listprice"}),
            (std::vector<std::vector<std::string>>{{"NEW-01", "Night cream", "320"}}));

  // The ticket form (1, 2): a new ticket, the new item picked into its first
  // goods line with a quantity, saved (No to going on).
  ASSERT_TRUE(forms.open("qzcrm", in.ctx, {"1", "2"}));
  auto* form = dynamic_cast<tickets::TicketForm*>(forms.reference("qzcrm"));
  ASSERT_NE(form, nullptr);
  form->show();
  settle();
  // The goods code typed into the cell's editor; Enter runs the code check
  // against the goods table and commits the cell.
  framework::xbrowse* grid = nullptr;
  framework::bgetkey* editor = apptest::newTicketGoodsCell(form, &grid);
  ASSERT_NE(editor, nullptr);
  QAbstractItemModel* model = grid->model();
  for (QChar ch : QStringLiteral("NEW")) {
    QKeyEvent down(QEvent::KeyPress, ch.unicode(), Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(editor, &down);
  }
  // F2 opens the goods lookup window from the typed start; its first row is
  // the new item, which OK picks into the cell.
  std::string listed;
  QTimer::singleShot(0, [&listed] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* pick = w->isVisible() ? w->findChild<framework::showgrid*>() : nullptr;
      if (!pick) continue;
      listed = pick->grid()->model()->index(0, 0).data().toString().trimmed().toStdString();
      pick->pressOk();
      return;
    }
  });
  keyPress(editor, Qt::Key_F2);
  settle();
  EXPECT_EQ(listed, "NEW-01");
  ASSERT_NE(grid->grid()->findChild<framework::bgetkey*>(), nullptr) << "the editor outlives its lookup window";
  EXPECT_EQ(editor->text().trimmed(), QStringLiteral("NEW-01"));
  keyPress(editor, Qt::Key_Return);
  settle();
  // No refusal of the code: the only message is the goods form's question.
  EXPECT_EQ(in.messages.lines(), std::vector<std::string>{"Y存檔完畢!是否繼續"});
  EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString().trimmed(), QStringLiteral("NEW-01"));
  ASSERT_TRUE(model->setData(model->index(0, 4), QStringLiteral("2"), Qt::EditRole));
  settle();
  auto cell = [&](int col) { return model->data(model->index(0, col), Qt::DisplayRole).toString().trimmed(); };
  EXPECT_EQ(cell(2), QStringLiteral("Night cream"));
  EXPECT_EQ(cell(6).toDouble(), 320.0) << cell(6).toStdString();
  EXPECT_EQ(cell(7).toDouble(), 640.0) << cell(7).toStdString();

  in.messages.answer(shell::kNo);
  form->bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(in.messages.pendingAnswers(), 0u);

  // The stored ticket and its one line with the item's number and price.
  const auto tickets = apptest::storedRows(in.table("qzcrm"), {"tradeno", "tamount"});
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0][1], "640");
  EXPECT_EQ(apptest::storedRows(in.table("qzcitem"), {"tradeno", "line_no", "goodno", "tradeqty", "saleprice"}),
            (std::vector<std::vector<std::string>>{{tickets[0][0], "1", "NEW-01", "2", "320"}}));
  forms.releaseAll();
}

}  // namespace
}  // namespace kv
