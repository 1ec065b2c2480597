// The ticket form offscreen over a real installation: its controls by name,
// and a ticket added through the command bar, saved and shown again.
#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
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

}  // namespace
}  // namespace kv::tickets::testing
