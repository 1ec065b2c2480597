// The ticket form offscreen over a real installation: its controls by name,
// and a ticket added through the command bar, saved and shown again.
#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/grid_logic.h"
#include "framework/xbrowse.h"
#include "shell/form_registry.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "ticket_form_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

TEST(TicketForm, OpensFromTheRegistryAndSavesATicketWithTwoLines) {
  app();
  Installation in("0");
  in.addCustomer("C1");
  in.addGoods("G1", "Cream", "100", "40");
  shell::FormRegistry forms;
  registerTicketForms(forms, &in.env());
  ASSERT_TRUE(forms.has("qzcrm"));
  ASSERT_TRUE(forms.open("qzcrm", in.ctx(), {"1", "2"}));
  auto* form = dynamic_cast<TicketForm*>(forms.reference("qzcrm"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("客服記錄管理系統"));
  for (const char* name : {"Fgetkey1", "Getkey1", "Fgetkey2", "Getkey3", "Combo1", "Combo12", "Opkey1", "Textget1",
                           "Textget2", "Xbrowse1", "Stextbox2", "Cmdmenu1", "Fpointer1", "Scmdbtn14", "Fhelp1", "Scmdbtn1", "Scmdbtn5", "Scmdbtn9"})
    EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

  QWidget* grid = form->findChild<QWidget*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(grid->findChild<QWidget*>(QStringLiteral("Scmdbtn4")), nullptr);  // "整批折數"

  form->bar()->press(framework::BarButton::kNew);
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
  TicketController& t = *form->controller();
  EXPECT_EQ(text::trim(t.numberShown()), "A00001");
  ASSERT_TRUE(t.chooseCustomer("C1", true));
  form->refreshForm();
  EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("Getkey3"))->text(), QString());  // the customer has no name
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(t.items()->append().ok());
    ASSERT_TRUE(t.items()->set("goodno", Value::text("G1")).ok());
    ASSERT_TRUE(t.leaveGoodsCell().ok());
    ASSERT_TRUE(t.items()->set("tradeqty", Value::decimal(Decimal::fromInt(i + 1))).ok());
  }
  in.messages().answer(shell::kNo);
  form->bar()->press(framework::BarButton::kSave);
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(in.storedHeader("A00001", "tamount"), "300");
  EXPECT_EQ(in.storedLines("A00001").size(), 2u);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  forms.releaseAll();
}

// qzcitemrem edits the remark of the current goods line while the ticket is
// being added, shows it without input in browse state, and the remark
// follows the goods name in the grid.
TEST(TicketLineRemark, EditsTheCurrentLineOnlyWhileAdding) {
  app();
  Installation in("0");
  in.addGoods("G1", "Cream", "100", "40");
  shell::FormRegistry forms;
  registerTicketForms(forms, &in.env());
  ASSERT_TRUE(forms.open("qzcrm", in.ctx(), {"1", "2"}));
  auto* form = dynamic_cast<TicketForm*>(forms.reference("qzcrm"));
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  TicketController& t = *form->controller();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(t.items()->append().ok());
    ASSERT_TRUE(t.items()->set("goodno", Value::text("G1")).ok());
    ASSERT_TRUE(t.leaveGoodsCell().ok());
  }
  ASSERT_TRUE(framework::gotoRowNumber(*t.items(), 1).ok());
  auto remarkBox = [](qzcitemrem& w) {
    auto* key = w.findChild<QWidget*>(QStringLiteral("Getkey1"));
    return key ? key->findChild<QLineEdit*>() : nullptr;
  };
  {
    qzcitemrem w(in.ctx(), form->workspace(), form->pcondflag());
    w.create();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("銷貨明細備註欄位輸入視窗"));
    QLineEdit* box = remarkBox(w);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isReadOnly());
    box->setText(QStringLiteral("boxed"));
    emit box->textEdited(box->text());
  }
  EXPECT_EQ(text::trim(t.items()->get("rem")->asText()), "boxed");
  ASSERT_TRUE(framework::gotoRowNumber(*t.items(), 2).ok());
  EXPECT_EQ(text::trim(t.items()->get("rem")->asText()), "");
  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  grid->refreshGrid();
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("Creamboxed"));
  EXPECT_EQ(grid->model()->data(grid->model()->index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("Cream"));

  // In browse state the remark is shown and takes no input.
  ASSERT_TRUE(framework::gotoRowNumber(*t.items(), 1).ok());
  {
    qzcitemrem w(in.ctx(), form->workspace(), framework::kBrowsing);
    w.create();
    QLineEdit* box = remarkBox(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("boxed"));
    EXPECT_TRUE(box->isReadOnly() || !box->isEnabled());
  }
  forms.releaseAll();
}

}  // namespace
}  // namespace kv::tickets::testing
