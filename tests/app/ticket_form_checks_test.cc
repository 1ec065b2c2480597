// The ticket form's save on a fresh installation, the form opened from its
// menu item (1, 2), the keys typed into its boxes and the save pressed by
// Alt+S:
//  - a customer number the customer box refused (not in the file, or of
//    another data group) is refused by the save as well: nothing is stored;
//  - a ticket whose service-date box was never entered is stored with the
//    working date, as entering the box would have filled it;
//  - a save that cannot read the files says why, and stores nothing;
//  - after a message box the form is the active window again, so that its
//    access keys work;
//  - the conversion into a sales order that waits for an order table another
//    workstation holds can be given up: nothing is written.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/field_values.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "shell/msgbox_qt.h"
#include "tickets/order_conversion.h"
#include "tickets/ticket_controller.h"
#include "tickets/ticket_form.h"

namespace kv {
namespace {

using apptest::settle;
using Rows = std::vector<std::vector<std::string>>;

Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

// An access key as the keyboard gives it, to the widget holding the focus;
// the button it presses clicks a moment later.
void altKey(QWidget* form, Qt::Key key) {
  QWidget* w = QApplication::focusWidget();
  QTest::keyClick(w ? w : form, key, Qt::AltModifier);
  QTest::qWait(250);
  settle();
}

// The ticket form opened from its menu item, active, with 新增 pressed by
// Alt+A; null (with a test failure) when it did not get there.
tickets::TicketForm* newTicketFromMenu(apptest::FreshRun& run) {
  tickets::TicketForm* form = apptest::openTicketFormFromMenu(run.ctx, run.forms, nullptr);
  if (!form) return nullptr;
  form->activateWindow();
  settle();
  altKey(form, Qt::Key_A);
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
  return form->pcondflag() == framework::kAdding ? form : nullptr;
}

framework::lookupbox* customerBox(tickets::TicketForm* form) {
  auto* box = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
  return box ? box->text() : nullptr;
}

// Clicks into the customer box and types `code`, then leaves it by Tab.
void typeCustomer(tickets::TicketForm* form, const char* code) {
  framework::lookupbox* box = customerBox(form);
  ASSERT_NE(box, nullptr);
  apptest::click(box);
  settle();
  apptest::typeKeys(box, QString::fromLatin1(code));
  apptest::pressKey(box, Qt::Key_Tab);
}

// A message text as the message service records it: its letter, then the
// text without its outer blanks.
std::string line(const char* message) {
  std::string rest(message + 1);
  rest.erase(0, rest.find_first_not_of(' '));
  return std::string(1, message[0]) + rest;
}

bool shown(const std::vector<std::string>& lines, const char* message) {
  return std::find(lines.begin(), lines.end(), line(message)) != lines.end();
}

struct CustomerCase {
  const char* name;
  const char* typed;
  const char* refusal;  // null: the save stores the ticket
};

class CustomerAtSave : public ::testing::TestWithParam<CustomerCase> {};

TEST_P(CustomerAtSave, TheSaveChecksTheCustomerAgain) {
  const CustomerCase& c = GetParam();
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run(std::string("customer_at_save_") + c.name);
  run.ctx._xDtgmark = 1;
  run.ctx._xDtglist = "G1";
  run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"dtgno", Value::text("G1")}});
  run.append("QZCTM", {{"ctmno", Value::text("C002")}, {"dtgno", Value::text("G2")}});
  tickets::TicketForm* form = newTicketFromMenu(run);
  ASSERT_NE(form, nullptr);
  typeCustomer(form, c.typed);
  if (c.refusal) EXPECT_TRUE(shown(run.messages.lines(), c.refusal)) << "the box tells it on leaving";

  run.messages.clear();
  if (!c.refusal) run.messages.answer(shell::kNo);  // not another ticket
  altKey(form, Qt::Key_S);
  if (c.refusal) {
    EXPECT_TRUE(shown(run.messages.lines(), c.refusal)) << "the save refuses it";
    EXPECT_FALSE(shown(run.messages.lines(), tickets::kSavedContinue));
    EXPECT_TRUE(apptest::storedRows(run.table("QZCRM"), {"tradeno", "ctmno"}).empty());
    EXPECT_EQ(form->pcondflag(), framework::kAdding) << "the entry stays for correction";
  } else {
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{tickets::kSavedContinue});
    EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "ctmno"}), (Rows{{"A00001", c.typed}}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Customers, CustomerAtSave,
    ::testing::Values(CustomerCase{"unknown", "C999", "W此資料不在檔內"},
                      CustomerCase{"other_group", "C002", tickets::kOtherGroup},
                      CustomerCase{"own_group", "C001", nullptr}),
    [](const ::testing::TestParamInfo<CustomerCase>& i) { return std::string(i.param.name); });

TEST(TicketFormChecks, AManualTicketWhoseDateBoxWasNeverEnteredIsStoredWithTheWorkingDate) {
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run("manual_without_date");
  run.ctx.setmark(244, "1");  // numbers typed by hand
  tickets::TicketForm* form = newTicketFromMenu(run);
  ASSERT_NE(form, nullptr);
  auto* number = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"));
  ASSERT_NE(number, nullptr);
  ASSERT_TRUE(number->text()->hasFocus()) << "the number box takes the focus in the manual mode";
  apptest::typeKeys(number->text(), QStringLiteral("T0001"));
  // Straight on to the problem text, past the date box.
  auto* problem = form->findChild<QWidget*>(QStringLiteral("Textget1"));
  ASSERT_NE(problem, nullptr);
  apptest::click(problem);
  settle();
  apptest::typeKeys(problem, QStringLiteral("noise"));
  run.messages.answer(shell::kNo);
  altKey(form, Qt::Key_S);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{tickets::kSavedContinue});
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "tradedate"}),
            (Rows{{"T0001", Value::date(*Date::fromYmd(2026, 12, 27)).toString()}}));
}

// Overwrites `bytes` bytes of a file from `offset` with 0xFF.
void spoil(const std::string& path, std::streamoff offset, size_t bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  f.seekp(offset);
  const std::string junk(bytes, '\xff');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST(TicketFormChecks, ASaveThatCannotReadTheTicketFileSaysWhyAndStoresNothing) {
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run("save_fault");
  run.ctx.setmark(244, "1");
  tickets::TicketForm* form = newTicketFromMenu(run);
  ASSERT_NE(form, nullptr);
  auto* number = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"));
  ASSERT_NE(number, nullptr);
  apptest::typeKeys(number->text(), QStringLiteral("T0001"));
  apptest::click(form->findChild<QWidget*>(QStringLiteral("Textget1")));
  settle();
  // The ticket file's index is spoilt while the ticket is typed (another
  // program's crash, a disk fault): the save reads it for the handling time.
  spoil(run.start() + "/data/QZCRM.CDX", 0, 1024);
  run.messages.clear();
  altKey(form, Qt::Key_S);
  const std::vector<std::string> lines = run.messages.lines();
  ASSERT_FALSE(lines.empty()) << "a failed save says so";
  EXPECT_EQ(lines.back().rfind(std::string(tickets::kSaveFault) + "\n", 0), 0u) << lines.back();
  EXPECT_GT(lines.back().size(), std::string(tickets::kSaveFault).size() + 1) << "with the reason";
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
}

// Answers the next message box of the program's own message service with
// `button` (by its key, as the keyboard does).
void answerNextBox(QMessageBox::StandardButton button, std::string* text) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    *text = box->text().toStdString();
    box->button(button)->click();
  });
  timer->start(5);
}

struct BoxCase {
  const char* name;
  const char* customer;  // typed and left: the refusal's box
  bool save;             // Alt+S: the question whether to go on
  const char* box;
};

class FocusAfterBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FocusAfterBox, TheFormIsActiveAgainAndItsAccessKeysWork) {
  const BoxCase& c = GetParam();
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run(std::string("focus_after_box_") + c.name);
  QWidget main;
  main.resize(800, 600);
  main.show();
  settle();
  shell::QtMessageService boxes(&main);
  run.ctx.messages = &boxes;
  run.forms.setParent(&main);
  tickets::TicketForm* form = newTicketFromMenu(run);
  ASSERT_NE(form, nullptr);
  std::string said;
  if (c.customer) {
    answerNextBox(QMessageBox::Ok, &said);
    typeCustomer(form, c.customer);
  }
  if (c.save) {
    answerNextBox(QMessageBox::No, &said);
    altKey(form, Qt::Key_S);
    ASSERT_EQ(form->pcondflag(), framework::kBrowsing);
  }
  settle();
  EXPECT_EQ(said, c.box);
  EXPECT_EQ(QApplication::activeWindow(), form);
  // The form's access keys reach it again: 還原 (Alt+U) while adding, 新增
  // (Alt+A) after the save.
  if (c.save) {
    altKey(form, Qt::Key_A);
    EXPECT_EQ(form->pcondflag(), framework::kAdding);
  } else {
    altKey(form, Qt::Key_U);
    EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  }
  run.forms.releaseAll();
  run.ctx.messages = &run.messages;
}

INSTANTIATE_TEST_SUITE_P(Boxes, FocusAfterBox,
                         ::testing::Values(BoxCase{"not_in_file", "C999", false, "此資料不在檔內"},
                                           BoxCase{"go_on", nullptr, true, "存檔完成,是否繼續"}),
                         [](const ::testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.name); });

TEST(TicketFormChecks, AConversionWaitingForAHeldOrderTableCanBeGivenUp) {
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run("conversion_give_up");
  run.ctx.setmark(277, "0");
  run.ctx.setmark(278, "S");
  run.append("QZCTM", {{"ctmno", Value::text("C001")}});
  apptest::appendRow(run.inventoryTable("GOODS"), {{"goodno", Value::text("G1")}, {"listprice", num("100")}});
  run.append("QZCRM", {{"tradeno", Value::text("A00001")},
                       {"tradedate", Value::date(*Date::fromYmd(2026, 12, 27))},
                       {"ctmno", Value::text("C001")},
                       {"tamount", num("200")}});
  run.append("QZCITEM", {{"tradeno", Value::text("A00001")},
                         {"line_no", num("1")},
                         {"goodno", Value::text("G1")},
                         {"tradeqty", num("2")},
                         {"saleprice", num("100")}});
  tickets::TicketForm* form = apptest::openTicketFormFromMenu(run.ctx, run.forms, nullptr);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->pcondflag(), framework::kBrowsing);
  auto* convert = form->findChild<QPushButton*>(QStringLiteral("Scmdbtn14"));
  ASSERT_NE(convert, nullptr);

  // Another workstation holds the order headers.
  auto held = Table::open(run.inventoryTable("SALC"), Table::Mode::kShared);
  ASSERT_TRUE(held.ok()) << held.status().message();
  ASSERT_TRUE((*held)->lockFile(LockWait::noWait()).ok());
  run.messages.answer(shell::kRetry);   // wait on once
  run.messages.answer(shell::kCancel);  // then give up
  QTest::mouseClick(convert, Qt::LeftButton);
  settle();
  EXPECT_EQ(run.messages.lines(), (std::vector<std::string>{line(tickets::kLockedGiveUp), line(tickets::kLockedGiveUp)}));
  EXPECT_EQ(run.messages.pendingAnswers(), 0u);
  EXPECT_TRUE(apptest::storedRows(run.inventoryTable("SALC"), {"salcno"}).empty());
  EXPECT_TRUE(apptest::storedRows(run.inventoryTable("SITEM"), {"salcno"}).empty());
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "salcno"}), (Rows{{"A00001", ""}}));
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);

  // Once the table is free the ticket converts as usual (the number the
  // given-up try took is not given back, as after any failed conversion).
  ASSERT_TRUE((*held)->unlockFile().ok());
  held.value().reset();
  run.messages.clear();
  QTest::mouseClick(convert, Qt::LeftButton);
  settle();
  EXPECT_TRUE(shown(run.messages.lines(), tickets::kOrderAdded));
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno", "salcno"}), (Rows{{"A00001", "S00002"}}));
  EXPECT_EQ(apptest::storedRows(run.inventoryTable("SALC"), {"salcno", "ctmno"}), (Rows{{"S00002", "C001"}}));
}


TEST(TicketFormChecks, ACustomerRowThatCannotBeReadIsToldAndCopiesNothing) {
  apptest::app("app_ticket_form_checks_test");
  apptest::FreshRun run("customer_unreadable");
  run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"csno", Value::text("S1")}});
  tickets::TicketForm* form = newTicketFromMenu(run);
  ASSERT_NE(form, nullptr);
  // The customer file loses its rows behind the index's back (a copy cut
  // short): the index still finds C001, its row cannot be read.
  {
    std::ifstream in(run.table("QZCTM"), std::ios::binary);
    unsigned char h[10] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    ASSERT_TRUE(in.good());
    std::filesystem::resize_file(run.table("QZCTM"), h[8] | (h[9] << 8));  // the header's length
  }
  run.messages.clear();
  typeCustomer(form, "C001");
  const std::vector<std::string> lines = run.messages.lines();
  ASSERT_FALSE(lines.empty()) << "the failed read is told";
  EXPECT_EQ(lines.back()[0], 'W') << lines.back();
  kv::Cursor* h = form->controller()->header();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(text::trim(textOf(h->get("csno"))), "") << "nothing of the customer is copied";
}

}  // namespace
}  // namespace kv
