// The ticket form offscreen over a real installation: its controls by name,
// a ticket added through the command bar, saved and shown again; the masks
// of its number boxes and goods columns; the name echoes, the lists, the
// service date box and the number box of the numbering modes; the batch
// discount window.
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fpointer.h"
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

// Key presses as the keyboard sends them, so that a box's validator sees
// each character.
void typeKeys(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent down(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &up);
  }
}

void sendFocus(QWidget* w, QEvent::Type type) {
  QFocusEvent e(type, Qt::TabFocusReason);
  QCoreApplication::sendEvent(w, &e);
}

// The form opened from the registry at (1, 2) over `in`.
TicketForm* openForm(Installation& in, shell::FormRegistry& forms) {
  registerTicketForms(forms, &in.env());
  if (!forms.open("qzcrm", in.ctx(), {"1", "2"})) return nullptr;
  return dynamic_cast<TicketForm*>(forms.reference("qzcrm"));
}

// The form's current ticket's field (trimmed text or the value's text).
std::string headerField(TicketForm* form, const char* field) {
  auto v = form->controller()->header()->get(field);
  if (!v.ok()) return "<error>";
  return text::trim(v->kind() == Value::Kind::kText ? v->asText() : v->toString());
}

QLineEdit* boxOf(QWidget* form, const char* name) {
  QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
  if (!w) return nullptr;
  if (auto* box = qobject_cast<QLineEdit*>(w)) return box;
  return w->findChild<QLineEdit*>();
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
  // Back in browse state the bar's set enables new, search and the print of
  // the ticket; the side buttons work in every state.
  EXPECT_TRUE(form->bar()->button(framework::BarButton::kNew)->isEnabled());
  EXPECT_TRUE(form->bar()->button(framework::BarButton::kPrint)->isEnabled());
  QWidget* goodsGrid = form->findChild<QWidget*>(QStringLiteral("Xbrowse1"));
  for (const char* name : {"Scmdbtn3", "Scmdbtn10", "Scmdbtn11", "Scmdbtn12", "Scmdbtn13", "Scmdbtn14", "Scmdbtn15"}) {
    QPushButton* found = nullptr;  // the form's own, not the grid's row button of the same name
    for (auto* b : form->findChildren<QPushButton*>(QString::fromLatin1(name)))
      if (!goodsGrid->isAncestorOf(b)) found = b;
    ASSERT_NE(found, nullptr) << name;
    EXPECT_TRUE(found->isEnabled()) << name;
  }
  // The conversion into a sales order is there.
  auto* convert = form->findChild<QPushButton*>(QStringLiteral("Scmdbtn14"));
  ASSERT_NE(convert, nullptr);
  EXPECT_TRUE(convert->isEnabled());
  convert->click();
  EXPECT_NE(in.storedHeader("A00001", "salcno"), "");
  EXPECT_EQ(in.rows("sitem", {"goodno"}), (std::vector<std::vector<std::string>>{{"G1"}, {"G1"}}));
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

// Quantities with 3 decimals, prices with 2, amounts with a blank setting
// (0 decimals, a mask ending in a bare point): the totals boxes show only,
// even while adding, and the goods columns show their masks' decimals.
TEST(TicketFormMasks, TotalsAndGoodsColumnsFollowTheDecimalSettings) {
  app();
  Installation in("0");
  in.ctx().setmark(241, "3");
  in.ctx().setmark(242, "2");
  in.ctx().setmark(243, " ");
  in.ctx().setmark(288, "1");
  in.addGoods("G1", "Cream", "12.3", "4.5");
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  TicketController& t = *form->controller();
  ASSERT_TRUE(t.items()->append().ok());
  ASSERT_TRUE(t.items()->set("goodno", Value::text("G1")).ok());
  ASSERT_TRUE(t.leaveGoodsCell().ok());
  ASSERT_TRUE(t.items()->set("tradeqty", Value::decimal(*Decimal::parse("1.5"))).ok());
  ASSERT_TRUE(t.refreshTotals().ok());
  form->refreshForm();

  for (const char* name : {"Stextbox2", "Stextbox1"}) {
    SCOPED_TRACE(name);
    auto* box = form->findChild<framework::snumbox*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mask(), std::string(13, '9') + ".");
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(boxOf(form, "Stextbox2")->text(), QStringLiteral("18"));  // 1.5 x 12.30 = 18.45
  EXPECT_EQ(boxOf(form, "Stextbox1")->text(), QStringLiteral("7"));   // 1.5 x 4.50 = 6.75

  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  grid->refreshGrid();
  QAbstractItemModel* m = grid->model();
  struct Cell {
    int col;
    const char* text;
  };
  for (const Cell& c : {Cell{4, "1.500"}, Cell{6, "12.30"}, Cell{7, "18"}, Cell{8, "4.50"}}) {
    SCOPED_TRACE(c.col);
    EXPECT_EQ(m->data(m->index(0, c.col), Qt::DisplayRole).toString(), QString::fromUtf8(c.text));
  }
  forms.releaseAll();
}

// Setting 288: blank shows the cost column and hides the cost total, "0"
// hides both, "1" shows both.
TEST(TicketFormMasks, CostColumnAndCostTotalFollowSetting288) {
  app();
  struct Case {
    const char* setting;
    bool column, total;
  };
  for (const Case& c : {Case{" ", true, false}, Case{"0", false, false}, Case{"1", true, true}}) {
    SCOPED_TRACE(std::string("[") + c.setting + "]");
    Installation in("0", std::string("s288_") + (c.setting[0] == ' ' ? "blank" : c.setting));
    in.ctx().setmark(288, c.setting);
    shell::FormRegistry forms;
    TicketForm* form = openForm(in, forms);
    ASSERT_NE(form, nullptr);
    auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->columnCount(), c.column ? 9 : 8);
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("Stextbox1"))->isVisibleTo(form), c.total);
    EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("Slabel4"))->isVisibleTo(form), c.total);
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("Stextbox2"))->isVisibleTo(form));
    forms.releaseAll();
  }
}

// getdiscrate starts at 100, takes no third decimal under its mask
// "99999.99", and hands back "Y" with the rate in 8 characters.
TEST(TicketDiscountWindow, RateBoxRefusesAThirdDecimal) {
  app();
  shell::RuntimeContext ctx;
  ctx.normaliseMarks();
  getdiscrate w(ctx);
  w.create();
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("請輸入折數"));
  framework::snumbox* box = w.rateBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->mask(), "99999.99");
  EXPECT_EQ(box->text(), QStringLiteral("100.00"));
  box->clear();
  typeKeys(box, QStringLiteral("87.505"));
  EXPECT_EQ(box->text(), QStringLiteral("87.50"));
  box->clear();
  typeKeys(box, QStringLiteral("123456"));
  EXPECT_EQ(box->text(), QStringLiteral("12345"));
  box->clear();
  typeKeys(box, QStringLiteral("12.34"));
  w.confirm();
  EXPECT_EQ(w.result, "Y   12.34");
}

// The name boxes beside the supplier category and the customer source show
// the chosen code's name; the birthday shows in the settings' date order.
TEST(TicketFormEchoes, CodeNamesAndTheCustomersBirthday) {
  app();
  Installation in("0");
  in.ctx().setmark(31, "1");  // month/day/year
  in.addRow("qz!supkind", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "Vendor one"}});
  in.addRow("qz!supkind", {{"line_no", "2"}, {"supkindno", "S2"}, {"skindname", "Vendor two"}});
  in.addRow("qz!ctmsource", {{"csno", "W"}, {"csname", "Web"}});
  in.addRow("qz!qzctm", {{"ctmno", "C1"}, {"supkindno", "S2"}, {"csno", "W"}, {"birthdate", "19800704"}});
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  ASSERT_TRUE(form->controller()->chooseCustomer("C1", false));
  form->refreshForm();
  EXPECT_EQ(boxOf(form, "Getkey6")->text(), QStringLiteral("Vendor two"));
  EXPECT_EQ(boxOf(form, "Getkey10")->text(), QStringLiteral("Web"));
  EXPECT_EQ(boxOf(form, "Getkey13")->text(), QStringLiteral("07/04/1980"));
  // Another category picked in its list shows its own name.
  auto* list = form->findChild<QComboBox*>(QStringLiteral("Combo5"));
  ASSERT_NE(list, nullptr);
  const int first = list->findData(QByteArray("S1        "));
  ASSERT_GE(first, 0);
  list->setCurrentIndex(first);
  emit list->activated(first);
  EXPECT_EQ(boxOf(form, "Getkey6")->text(), QStringLiteral("Vendor one"));
  forms.releaseAll();
}

// "問題參考客服" over a knowledge base with a case whose memo cannot be
// read: the clerk is told the engine's message, no picker opens on a list
// with a blank problem text, and the ticket keeps what was typed.
TEST(TicketFormKnowledge, ACaseThatCannotBeReadIsToldToTheClerk) {
  app();
  Installation in("0");
  in.addRow("qz!wkway", {{"wayno", "W1"}, {"bkindno", "SKIN"}, {"askmemo", "ask W1"}, {"wksos", "fix W1"}});
  in.damageMemo("wkway", "wayno", "W1", "askmemo");
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  ASSERT_TRUE(form->controller()->header()->set("askmemo", Value::text("typed ask")).ok());
  auto* button = form->findChild<QPushButton*>(QStringLiteral("Scmdbtn15"));
  ASSERT_NE(button, nullptr);
  // Should a picker open after all, it is closed so that the test ends.
  bool pickerOpened = false;
  QTimer::singleShot(500, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      pickerOpened = true;
      w->close();
    }
  });
  in.messages().clear();
  button->click();
  EXPECT_FALSE(pickerOpened);
  const std::vector<std::string> told = in.messages().lines();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("W", 0), 0u) << told[0];
  EXPECT_NE(told[0].find("備註"), std::string::npos) << told[0];
  EXPECT_EQ(headerField(form, "askmemo"), "typed ask");
  forms.releaseAll();
}

// A delivery method longer than the ticket's 12 characters is stored as its
// first 12 and shows so when the ticket is read again.
TEST(TicketFormLists, DeliveryMethodIsStoredAndShownAsTwelveCharacters) {
  app();
  Installation in("0");
  in.addRow("qz!sendtype", {{"line_no", "1"}, {"sendtype", "Home delivery by van"}});
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  auto* list = form->findChild<QComboBox*>(QStringLiteral("Combo11"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);  // the empty entry and the method
  list->setCurrentIndex(1);
  emit list->activated(1);
  in.messages().answer(shell::kNo);
  form->bar()->press(framework::BarButton::kSave);
  EXPECT_EQ(in.storedHeader("A00001", "sendtype"), "Home deliver");
  form->refreshForm();
  EXPECT_EQ(list->currentText(), QStringLiteral("Home deliver"));
  forms.releaseAll();
}

// Outside the manual mode the number box is disabled once a ticket starts
// and stays so; in the manual mode it stays open and the service date is
// filled with the working date when its box is entered.
TEST(TicketFormNumber, NumberBoxAndServiceDateByNumberingMode) {
  app();
  for (const char* mode : {"0", "2", "1"}) {
    SCOPED_TRACE(mode);
    Installation in(mode, std::string("mode") + mode);
    shell::FormRegistry forms;
    TicketForm* form = openForm(in, forms);
    ASSERT_NE(form, nullptr);
    const bool manual = std::string(mode) == "1";
    form->bar()->press(framework::BarButton::kNew);
    QWidget* number = form->findChild<QWidget*>(QStringLiteral("Fgetkey1"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->isEnabled(), manual);
    EXPECT_EQ(headerField(form, "tradedate"), manual ? "" : "20240305");
    if (manual) {
      sendFocus(boxOf(form, "Getkey1"), QEvent::FocusIn);
      EXPECT_EQ(headerField(form, "tradedate"), "20240305");
    }
    form->bar()->press(framework::BarButton::kAbort);
    form->bar()->press(framework::BarButton::kNew);
    EXPECT_EQ(number->isEnabled(), manual);
    forms.releaseAll();
  }
}

// Leaving the goods-code cell without changing it brings the goods' cost
// again (296 "0": the cost follows the goods), as the goods master has it
// now.
TEST(TicketFormGoods, LeavingAnUnchangedGoodsCodeFollowsTheGoodsCost) {
  app();
  Installation in("0");
  in.ctx().setmark(296, "0");
  in.addGoods("G1", "Cream", "100", "40");
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->show();  // the cells have their places
  form->bar()->press(framework::BarButton::kNew);
  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  ASSERT_NE(grid, nullptr);
  sendFocus(grid->grid(), QEvent::FocusIn);
  QAbstractItemModel* model = grid->model();
  ASSERT_EQ(model->rowCount(), 1);
  ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("G1"), Qt::EditRole));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  kv::Cursor* line = form->controller()->items();
  EXPECT_EQ(line->get("cost")->asDecimal(), Decimal::fromInt(40));
  {
    kv::Workspace other(&in.env());
    auto goods = other.useTable("yq!goods");
    ASSERT_TRUE(goods.ok());
    ASSERT_TRUE((*goods)->goTop().ok());
    ASSERT_TRUE((*goods)->set("scost", Value::decimal(Decimal::fromInt(55))).ok());  // 287 blank: the standard cost
  }
  const QModelIndex code = model->index(0, 1);
  grid->grid()->setCurrentIndex(code);
  grid->grid()->edit(code);
  auto* editor = grid->grid()->findChild<QLineEdit*>(QStringLiteral("Bgetkey1"));
  ASSERT_NE(editor, nullptr);
  emit grid->grid()->itemDelegateForColumn(1)->closeEditor(editor, QAbstractItemDelegate::NoHint);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(framework::gotoRowNumber(*line, 1).ok());
  EXPECT_EQ(line->get("cost")->asDecimal(), Decimal::fromInt(55));
  EXPECT_EQ(line->get("saleprice")->asDecimal(), Decimal::fromInt(100));
  forms.releaseAll();
}

// In the manual mode the typed number is the ticket's: a number already
// stored is refused when the box is left, a new one is taken.
TEST(TicketFormNumber, ManualNumberAlreadyStoredIsRefused) {
  app();
  Installation in("1");
  in.addRow("qz!qzcrm", {{"tradeno", "T1"}, {"closemk", "2"}});
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  auto* number = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"));
  ASSERT_NE(number, nullptr);
  number->text()->setValue("T1");
  EXPECT_FALSE(number->text()->checkOnLeave());
  EXPECT_EQ(in.messages().lines().back(), "W此編號已存在檔內");
  number->text()->setValue("T2");
  EXPECT_TRUE(number->text()->checkOnLeave());
  EXPECT_EQ(text::trim(form->controller()->numberShown()), "T2");
  forms.releaseAll();
}

// Leaving an empty service date in the date mode asks "X服務日期未輸入": OK
// keeps the number blank and asks to stay, Cancel goes on; a date previews
// the number of its day.
TEST(TicketFormNumber, LeavingTheServiceDateInTheDateMode) {
  app();
  Installation in("2");
  shell::FormRegistry forms;
  TicketForm* form = openForm(in, forms);
  ASSERT_NE(form, nullptr);
  form->bar()->press(framework::BarButton::kNew);
  TicketController& t = *form->controller();
  ASSERT_TRUE(t.header()->set("tradedate", Value::date(Date())).ok());
  in.messages().answer(shell::kOk);
  EXPECT_FALSE(t.leaveServiceDate());
  in.messages().answer(shell::kCancel);
  EXPECT_TRUE(t.leaveServiceDate());
  EXPECT_EQ(text::trim(t.numberShown()), "");
  ASSERT_TRUE(t.header()->set("tradedate", Value::date(*Date::fromYmd(2024, 3, 5))).ok());
  sendFocus(boxOf(form, "Getkey1"), QEvent::FocusOut);
  EXPECT_EQ(text::trim(t.numberShown()), "2024030501");
  EXPECT_EQ(in.messages().lines(), (std::vector<std::string>{"X服務日期未輸入", "X服務日期未輸入"}));
  forms.releaseAll();
}

// While data groups apply, a first ticket whose customer is of another group
// is not shown, and the navigator keeps only its browse button.
TEST(TicketFormGroups, OpeningHidesAnotherGroupsTicketAndTheStepButtons) {
  app();
  struct Case {
    const char* list;
    const char* number;  // shown at opening
  };
  for (const Case& c : {Case{"A1,X9", "A00001"}, Case{"A1", ""}}) {
    SCOPED_TRACE(c.list);
    Installation in("0", std::string("groups") + std::to_string(std::string(c.list).size()));
    in.addCustomer("C1", "", "X9");
    in.addRow("qz!qzcrm", {{"tradeno", "A00001"}, {"ctmno", "C1"}, {"closemk", "2"}});
    in.ctx()._xDtgmark = 1;
    in.ctx()._xDtglist = c.list;
    shell::FormRegistry forms;
    TicketForm* form = openForm(in, forms);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(boxOf(form, "Fgetkey1")->text().toStdString(), c.number);
    auto* nav = form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"));
    ASSERT_NE(nav, nullptr);
    for (framework::NavButton b : {framework::NavButton::kTop, framework::NavButton::kBack,
                                   framework::NavButton::kNext, framework::NavButton::kEnd})
      EXPECT_FALSE(nav->button(b)->isVisibleTo(form));
    EXPECT_TRUE(nav->button(framework::NavButton::kBrow)->isVisibleTo(form));
    forms.releaseAll();
  }
}

}  // namespace
}  // namespace kv::tickets::testing
