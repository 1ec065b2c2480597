// What a user types into the boxes of the forms, offscreen, on a fresh
// installation, each form opened as its menu item opens it and each box
// clicked into and typed into key by key:
//   - the company-title form shows its values without their padding, takes
//     typing up to each field's width in Big5 bytes (a Chinese character that
//     would pass it is refused whole) and stores the values padded;
//   - a ticket's service date, a goods line's delivery date and the period
//     list's date range take a date typed as its digits alone in each of the
//     installation's date orders; a text that is no date is refused in the
//     box with its message and nothing is stored;
//   - the customer windows the ticket form opens (its new-customer dialog and
//     its customer search) read a birthday the same way;
//   - a character Big5 cannot hold is refused in the box that it was typed
//     into, with a message naming it, and never stored as "?".
#include <QAbstractItemModel>
#include <QApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "admin/admin_forms.h"
#include "admin/settings_forms.h"
#include "customers/customer_windows.h"
#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "framework/xbrowse.h"
#include "reportkit/page_model.h"
#include "reports/pdayqzcrm_form.h"
#include "reports/reports.h"
#include "shell/report_output.h"
#include "tickets/ticket_form.h"
#include "tickets/ticket_query_windows.h"
#include "tickets/tickets.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::settle;
using apptest::typeText;
using framework::BarButton;
using Rows = std::vector<std::vector<std::string>>;

// A click into a box or on a button.
void clickOn(QWidget* w) {
  apptest::click(w);
  settle();
}

// Everything in the box replaced by what is typed.
void retype(QWidget* box, const QString& text) {
  clickOn(box);
  apptest::keyPress(box, Qt::Key_A, Qt::ControlModifier);
  typeText(box, text);
  settle();
}

// A character that an input method commits (how characters outside the
// keyboard reach a box).
void commitText(QWidget* box, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QCoreApplication::sendEvent(box, &e);
  settle();
}

// Shows `form` as the active window, so that clicks move the focus.
void activate(QWidget* form) {
  form->show();
  form->activateWindow();
  for (int i = 0; i < 100 && !form->isActiveWindow(); ++i) settle();
  EXPECT_TRUE(form->isActiveWindow());
}

// The date orders of settings position 31 with Christmas 2026 as its digits
// alone and as the order shows it.
struct Order {
  const char* pos31;
  const char* digits;
  const char* shown;
};
const Order kOrders[] = {{"0", "20261225", "2026.12.25"},
                         {"1", "12252026", "12/25/2026"},
                         {"2", "20261225", "2026/12/25"},
                         {"3", "25122026", "25/12/2026"}};

std::string unreadable(const char* typed, const char* pos31) {
  return framework::unreadableDateMessage(QString::fromUtf8(typed), shell::dateOrderOf(pos31));
}

// Characters outside Big5: simplified Chinese, an emoji, a Latin letter with
// an accent.
constexpr char32_t kNotBig5[] = {U'简', U'😀', U'é'};

std::vector<std::string> notBig5Messages() {
  std::vector<std::string> out;
  for (char32_t c : kNotBig5) out.push_back(framework::notBig5Message(c));
  return out;
}

// Types the characters outside Big5 into `box` between "前" and "後": the
// first two as keys, the emoji as an input method commits it.
void typeAround(QWidget* box) {
  typeText(box, QStringLiteral("前"));
  typeText(box, QString::fromUcs4(&kNotBig5[0], 1));
  commitText(box, QString::fromUcs4(&kNotBig5[1], 1));
  typeText(box, QString::fromUcs4(&kNotBig5[2], 1));
  typeText(box, QStringLiteral("後"));
  settle();
}

// ---- The company title ----------------------------------------------------------

TEST(TypedEntry, CompanyTitleBoxesTakeTypingToTheirWidthInBig5Bytes) {
  apptest::app("app_typed_entry_test");
  FreshRun run("title");
  admin::registerAdminForms(run.forms);
  // 29 Chinese characters and a letter: 59 of the name's 60 bytes.
  const QString nearlyFull = QString(29, QChar(u'澄')) + QStringLiteral("A");
  bool done = false;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<admin::settitle*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr) << "the company-title form did not open";
    activate(w);
    auto box = [&](const char* name) { return w->findChild<framework::getkey*>(QString::fromLatin1(name))->text(); };
    // A fresh installation's blank title shows as an empty box.
    EXPECT_EQ(box("Getkey1")->text(), QString());

    clickOn(box("Getkey1"));
    EXPECT_TRUE(box("Getkey1")->hasFocus());
    typeText(box("Getkey1"), nearlyFull);
    EXPECT_EQ(box("Getkey1")->text(), nearlyFull);
    // One byte left: a Chinese character is refused whole, with the beep
    // and no message; a letter still fits.
    typeText(box("Getkey1"), QStringLiteral("中"));
    settle();
    EXPECT_EQ(box("Getkey1")->text(), nearlyFull);
    typeText(box("Getkey1"), QStringLiteral("B"));
    EXPECT_EQ(box("Getkey1")->text(), nearlyFull + QStringLiteral("B"));
    typeText(box("Getkey1"), QStringLiteral("C"));
    EXPECT_EQ(box("Getkey1")->text(), nearlyFull + QStringLiteral("B"));

    // The telephone box takes 30 characters, not more.
    retype(box("Getkey6"), QString(31, QChar(u'7')));
    EXPECT_EQ(box("Getkey6")->text(), QString(30, QChar(u'7')));
    // Characters outside Big5 are refused in the address box with their
    // messages, the rest goes in.
    clickOn(box("Getkey2"));
    typeAround(box("Getkey2"));
    EXPECT_EQ(box("Getkey2")->text(), QStringLiteral("前後"));
    EXPECT_EQ(run.messages.lines(), notBig5Messages());
    run.messages.clear();
    clickOn(w->findChild<QPushButton*>(QStringLiteral("Command1")));
    done = true;
  });
  ASSERT_TRUE(run.forms.open("settitle", run.ctx, {"8", "5"}));
  ASSERT_TRUE(done);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{std::string(admin::kTitleSavedMessage)});

  // Stored padded to the widths; the form opened again shows them trimmed.
  const shell::SavedSettings stored = run.storedSettings();
  EXPECT_EQ(stored._xTitle, big5::fromUtf8((nearlyFull + QStringLiteral("B")).toStdString()));
  EXPECT_EQ(stored._xTel, std::string(30, '7'));
  EXPECT_EQ(stored._xAddress, text::pad(big5::fromUtf8("前後"), 70));
  EXPECT_EQ(stored._xFax, std::string(30, ' '));
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<admin::settitle*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text()->text(), QStringLiteral("前後"));
    EXPECT_EQ(w->findChild<framework::getkey*>(QStringLiteral("Getkey7"))->text()->text(), QString());
    w->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
  });
  ASSERT_TRUE(run.forms.open("settitle", run.ctx, {"8", "5"}));
}

// ---- The ticket form ----------------------------------------------------------------

struct TicketRun {
  TicketRun() : run("ticket") {
    tickets::registerTicketForms(run.forms);
    EXPECT_TRUE(run.forms.open("qzcrm", run.ctx, {"1", "2"}));
    form = dynamic_cast<tickets::TicketForm*>(run.forms.reference("qzcrm"));
    if (!form) return;
    activate(form);
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{}) << "the form opens without a message";
  }
  framework::stextbox* box(const char* getkey) const {
    return form->findChild<framework::getkey*>(QString::fromLatin1(getkey))->text();
  }
  QPushButton* button(BarButton b) const { return form->bar()->button(b); }
  void pressNew() {
    clickOn(button(BarButton::kNew));
    settle();
    ASSERT_EQ(form->pcondflag(), framework::kAdding);
  }
  // The save button clicked, No to going on.
  void save() {
    run.messages.answer(shell::kNo);
    clickOn(button(BarButton::kSave));
    settle();
  }
  // The form's button of that caption, on a new ticket.
  QPushButton* buttonOnNew(const char* caption) {
    pressNew();
    for (QPushButton* b : form->findChildren<QPushButton*>())
      if (b->text().remove(QLatin1Char('&')) == QString::fromUtf8(caption)) return b;
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
  }
  Rows tickets() const { return apptest::storedRows(run.table("qzcrm"), {"tradeno", "tradedate", "remark", "askmemo"}); }

  FreshRun run;
  tickets::TicketForm* form = nullptr;
};

TEST(TypedEntry, ServiceDateTakesItsDigitsAloneInEachDateOrder) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  Rows want;
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.pos31);
    t.run.ctx.setmark(31, o.pos31);
    t.pressNew();
    retype(t.box("Getkey1"), QString::fromLatin1(o.digits));
    t.save();
    EXPECT_EQ(t.form->pcondflag(), framework::kBrowsing);
    EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{tickets::kSavedContinue});
    t.run.messages.clear();
    want.push_back({"A0000" + std::to_string(want.size() + 1), "20261225", "", ""});
    EXPECT_EQ(t.tickets(), want);
    EXPECT_EQ(t.box("Getkey1")->text(), QString::fromLatin1(o.shown));
  }
}

// With the manual numbers a fresh installation stores: a click into a new
// ticket's date box (which then shows the working date) and the digits typed
// at once, without first selecting what the box shows, give the typed date.
TEST(TypedEntry, ServiceDateTakesDigitsTypedRightAfterAClick) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  t.run.ctx.setmark(244, "1");
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.pos31);
    t.run.ctx.setmark(31, o.pos31);
    t.pressNew();
    framework::stextbox* date = t.box("Getkey1");
    retype(t.form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text(),
           QStringLiteral("M") + QString::fromLatin1(o.pos31));
    clickOn(date);
    typeText(date, QString::fromLatin1(o.digits));
    apptest::keyPress(date, Qt::Key_Tab);
    settle();
    EXPECT_EQ(date->text(), QString::fromLatin1(o.shown));
    t.save();
    EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{tickets::kSavedContinue});
    t.run.messages.clear();
  }
  // A box showing the empty date (its separators between blanks), the
  // cursor put at its start by a second click: the digits start it afresh.
  t.run.ctx.setmark(31, "0");
  t.pressNew();
  retype(t.form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text(), QStringLiteral("M4"));
  framework::stextbox* date = t.box("Getkey1");
  clickOn(date);
  date->setText(QString::fromStdString(shell::dateText(Date(), shell::DateOrder::kYmdDot)));
  date->setCursorPosition(0);
  typeText(date, QStringLiteral("20261224"));
  EXPECT_EQ(date->text(), QStringLiteral("20261224"));
  t.save();
  EXPECT_EQ(t.tickets(), (Rows{{"M0", "20261225", "", ""}, {"M1", "20261225", "", ""}, {"M2", "20261225", "", ""},
                               {"M3", "20261225", "", ""}, {"M4", "20261224", "", ""}}));
}

TEST(TypedEntry, ServiceDateRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  t.run.ctx.setmark(31, "0");
  t.pressNew();
  framework::stextbox* date = t.box("Getkey1");
  for (const char* typed : {"abc", "20261332", "2026.12", "12252026"}) {
    SCOPED_TRACE(typed);
    retype(date, QString::fromUtf8(typed));
    // The save clicked: the box refuses to be left and keeps the focus; the
    // click does not save.
    clickOn(t.button(BarButton::kSave));
    settle();
    EXPECT_TRUE(date->hasFocus());
    // The save's shortcut, with the focus still in the box.
    t.button(BarButton::kSave)->click();
    settle();
    // Tab does not leave the box either.
    apptest::keyPress(date, Qt::Key_Tab);
    settle();
    EXPECT_TRUE(date->hasFocus());
    EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>(3, unreadable(typed, "0")));
    t.run.messages.clear();
    EXPECT_EQ(date->text(), QString::fromUtf8(typed));
    EXPECT_EQ(t.form->pcondflag(), framework::kAdding);
    EXPECT_EQ(t.tickets(), Rows{});
  }
  // Undo may be pressed at once: no check, nothing stored.
  clickOn(t.button(BarButton::kAbort));
  settle();
  EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{});
  EXPECT_NE(t.form->pcondflag(), framework::kAdding);
  EXPECT_EQ(t.tickets(), Rows{});
}

// The ticket search window's date range, opened by the form's "查詢".
TEST(TypedEntry, TicketSearchDateRangeRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  t.run.ctx.setmark(31, "2");
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* query = qobject_cast<tickets::qzcrmsfmt*>(QApplication::activeModalWidget());
    ASSERT_NE(query, nullptr) << "the search window did not open";
    activate(query);
    retype(query->fromBox(), QStringLiteral("2026121"));
    clickOn(query->findChild<QPushButton*>(QStringLiteral("Okbtn")));
    EXPECT_TRUE(query->isVisible());
    EXPECT_TRUE(query->fromBox()->hasFocus());
    EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{unreadable("2026121", "2")});
    retype(query->fromBox(), QStringLiteral("20261201"));
    retype(query->toBox(), QStringLiteral("20261231"));
    EXPECT_EQ(query->fromBox()->text(), QStringLiteral("2026/12/01"));
    EXPECT_EQ(query->criteria().from, *Date::fromYmd(2026, 12, 1));
    EXPECT_EQ(query->criteria().to, *Date::fromYmd(2026, 12, 31));
    clickOn(query->findChild<QPushButton*>(QStringLiteral("Quitbtn")));
    seen = true;
  });
  clickOn(t.button(BarButton::kSearch));
  EXPECT_TRUE(seen);
}

TEST(TypedEntry, TicketBoxesRefuseCharactersBig5CannotHold) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  t.pressNew();
  // A text box bound to a character field and a memo box.
  framework::stextbox* remark = t.box("Getkey5");
  clickOn(remark);
  typeAround(remark);
  EXPECT_EQ(remark->text(), QStringLiteral("前後"));
  auto* memo = t.form->findChild<framework::textget*>(QStringLiteral("Textget1"));
  ASSERT_NE(memo, nullptr);
  clickOn(memo);
  typeAround(memo);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("前後"));
  std::vector<std::string> want = notBig5Messages();
  for (const std::string& m : notBig5Messages()) want.push_back(m);
  EXPECT_EQ(t.run.messages.lines(), want);
  t.run.messages.clear();
  t.save();
  const std::string stored = big5::fromUtf8("前後");
  EXPECT_EQ(t.tickets(), (Rows{{"A00001", "20261227", stored, stored}}));
}

TEST(TypedEntry, GoodsLineDeliveryDateTakesDigitsAndRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  t.run.append("goods", {{"goodno", Value::text("G1")}, {"goodname", Value::text(big5::fromUtf8("面膜"))}});
  t.run.ctx.setmark(31, "3");
  framework::xbrowse* grid = nullptr;
  framework::bgetkey* code = apptest::newTicketGoodsCell(t.form, &grid);
  ASSERT_NE(code, nullptr);
  typeText(code, QStringLiteral("G1"));
  apptest::keyPress(code, Qt::Key_Return);
  settle();
  QAbstractItemModel* model = grid->model();
  const QModelIndex delivery = model->index(0, 3);
  auto editDelivery = [&]() -> framework::stextbox* {
    grid->grid()->setCurrentIndex(delivery);
    grid->grid()->edit(delivery);
    settle();
    auto* editor = grid->grid()->findChild<framework::stextbox*>();
    EXPECT_NE(editor, nullptr) << "no editor on the delivery date";
    return editor;
  };
  framework::stextbox* editor = editDelivery();
  ASSERT_NE(editor, nullptr);
  typeText(editor, QStringLiteral("25122026"));
  apptest::keyPress(editor, Qt::Key_Return);
  settle();
  EXPECT_EQ(model->data(delivery, Qt::DisplayRole).toString(), QStringLiteral("25/12/2026"));
  EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{});

  // Text that is no date: refused with its message, the editor stays open on
  // it and the cell keeps its date; Escape gives the cell back.
  editor = editDelivery();
  ASSERT_NE(editor, nullptr);
  apptest::keyPress(editor, Qt::Key_A, Qt::ControlModifier);
  typeText(editor, QStringLiteral("2512"));
  apptest::keyPress(editor, Qt::Key_Return);
  settle();
  EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{unreadable("2512", "3")});
  EXPECT_EQ(grid->grid()->findChild<framework::stextbox*>(), editor) << "the editor stays open";
  EXPECT_EQ(editor->text(), QStringLiteral("2512"));
  EXPECT_EQ(model->data(delivery, Qt::DisplayRole).toString(), QStringLiteral("25/12/2026"));
  apptest::keyPress(editor, Qt::Key_Escape);
  settle();
  // A quantity, so that the line is kept.
  const QModelIndex qty = model->index(0, 4);
  grid->grid()->setCurrentIndex(qty);
  grid->grid()->edit(qty);
  settle();
  QWidget* qtyEditor = QApplication::focusWidget();
  ASSERT_TRUE(qtyEditor && grid->grid()->isAncestorOf(qtyEditor));
  typeText(qtyEditor, QStringLiteral("1"));
  apptest::keyPress(qtyEditor, Qt::Key_Return);
  settle();
  t.run.messages.clear();
  t.save();
  EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{tickets::kSavedContinue});
  EXPECT_EQ(apptest::storedRows(t.run.table("qzcitem"), {"goodno", "tradeqty", "shipdate"}),
            (Rows{{"G1", "1", "20261225"}}));
}

// ---- The period ticket list -----------------------------------------------------------

TEST(TypedEntry, PeriodListDateRangeTakesDigitsAndRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  FreshRun run("period");
  std::filesystem::create_directories(run.start() + "/rpt");
  std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/rpdayqzcrm.rpt", run.start() + "/rpt/rpdayqzcrm.rpt");
  shell::ReportOutput output(run.ctx);
  std::vector<QStringList> previewed;
  apptest::recordPreviews(output, previewed);
  reports::registerReportForms(run.forms, output);
  ASSERT_TRUE(run.forms.open("pdayqzcrm", run.ctx, {"5", "2"}));
  auto* form = dynamic_cast<reports::PdayqzcrmForm*>(run.forms.reference("pdayqzcrm"));
  ASSERT_NE(form, nullptr);
  activate(form);
  auto* range = form->findChild<framework::pchoice_x*>(QStringLiteral("Pchoice_x1"));
  ASSERT_NE(range, nullptr);
  QPushButton* preview = form->printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"));

  // No tickets yet: the boxes start empty and still take dates.
  run.ctx.setmark(31, "1");
  retype(range->xbeginno(), QStringLiteral("12012026"));
  retype(range->xendno(), QStringLiteral("12312026"));
  EXPECT_EQ(range->xbeginno()->text(), QStringLiteral("12/01/2026"));
  EXPECT_EQ(form->readCriteria().fromDate, *Date::fromYmd(2026, 12, 1));
  EXPECT_EQ(form->readCriteria().toDate, *Date::fromYmd(2026, 12, 31));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});

  // A ticket in the range is listed by the preview.
  run.append("qzcrm", {{"tradeno", Value::text("A000000001")}, {"tradedate", Value::date(*Date::fromYmd(2026, 12, 20))}});
  clickOn(preview);
  settle();
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_TRUE(previewed[0].contains(QStringLiteral("A000000001"))) << previewed[0].join('|').toStdString();

  // Text that is no date: the preview clicked (or its shortcut) is refused
  // in the box with the message, the box shows its last date again, and
  // nothing runs.
  retype(range->xendno(), QStringLiteral("1231"));
  clickOn(preview);
  settle();
  EXPECT_TRUE(range->xendno()->hasFocus());
  EXPECT_EQ(range->xendno()->text(), QStringLiteral("12/31/2026"));
  retype(range->xendno(), QStringLiteral("1231"));
  preview->click();
  settle();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>(2, unreadable("1231", "1")));
  EXPECT_EQ(range->xendno()->text(), QStringLiteral("12/31/2026"));
  EXPECT_EQ(previewed.size(), 1u);
}

// ---- The customer windows of the ticket form -------------------------------------------

TEST(TypedEntry, NewCustomerBirthdayTakesItsDigitsAloneAndRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  QPushButton* add = t.buttonOnNew("新增客戶資料");
  ASSERT_NE(add, nullptr);
  // A handler to choose: a new customer needs one (and a number, a name
  // and a telephone).
  apptest::appendRow(t.run.inventoryTable("SALES"),
                     {{"salesno", Value::text("S1")}, {"salesname", Value::text(big5::fromUtf8("業務一"))}});
  Rows want;
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.pos31);
    t.run.ctx.setmark(31, o.pos31);
    const QString name = QStringLiteral("客戶%1").arg(want.size() + 1);
    bool seen = false;
    apptest::onNextModal<customers::newctm>([&](customers::newctm* w) {
      activate(w);
      framework::stextbox* birthday = w->box("birthdate");
      ASSERT_NE(birthday, nullptr);
      ASSERT_NE(w->box("ctmno"), nullptr) << "a fresh installation numbers customers by hand";
      retype(w->box("ctmno"), QStringLiteral("C%1").arg(want.size() + 1));
      retype(w->box("ctmname"), name);
      retype(w->box("tel1"), QStringLiteral("0223450%1").arg(want.size()));
      framework::combo* handler = w->list("salesno");
      ASSERT_NE(handler, nullptr);
      handler->setCurrentIndex(handler->findText(QStringLiteral("業務一"), Qt::MatchContains));
      QPushButton* ok = w->findChild<QPushButton*>(QStringLiteral("Okbtn"));
      // Text that is no date (the digits of another order among them) is
      // refused in the box: the click does not save, Tab does not leave.
      for (const char* typed : {"abc", "2512", "20261332"}) {
        SCOPED_TRACE(typed);
        retype(birthday, QString::fromUtf8(typed));
        clickOn(ok);
        apptest::keyPress(birthday, Qt::Key_Tab);
        settle();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(birthday->hasFocus());
        EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>(2, unreadable(typed, o.pos31)));
        t.run.messages.clear();
      }
      retype(birthday, QString::fromLatin1(o.digits));
      apptest::keyPress(birthday, Qt::Key_Tab);
      settle();
      EXPECT_EQ(birthday->text(), QString::fromLatin1(o.shown));
      clickOn(ok);
      std::string said;
      for (const std::string& l : t.run.messages.lines()) said += l + "\n";
      EXPECT_FALSE(w->isVisible()) << "the customer is not saved: " << said;
      seen = true;
    });
    clickOn(add);
    ASSERT_TRUE(seen);
    t.run.messages.clear();
    want.push_back({big5::fromUtf8(name.toStdString()), "20261225"});
    EXPECT_EQ(apptest::storedRows(t.run.table("qzctm"), {"ctmname", "birthdate"}), want);
  }
}

TEST(TypedEntry, CustomerSearchBirthdayTakesItsDigitsAloneAndRefusesTextThatIsNoDate) {
  apptest::app("app_typed_entry_test");
  TicketRun t;
  ASSERT_NE(t.form, nullptr);
  QPushButton* find = t.buttonOnNew("查客戶基本資料");
  ASSERT_NE(find, nullptr);
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.pos31);
    t.run.ctx.setmark(31, o.pos31);
    bool seen = false;
    apptest::onNextModal<customers::CustomerQueryWindow>([&](customers::CustomerQueryWindow* w) {
      activate(w);
      // The second criterion: "客戶生日".
      QLineEdit* birthday = w->box(1);
      ASSERT_NE(birthday, nullptr);
      QPushButton* ok = w->findChild<QPushButton*>(QStringLiteral("Okbtn"));
      retype(birthday, QStringLiteral("1225"));
      clickOn(ok);
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(birthday->hasFocus());
      EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{unreadable("1225", o.pos31)});
      t.run.messages.clear();
      retype(birthday, QString::fromLatin1(o.digits));
      apptest::keyPress(birthday, Qt::Key_Tab);
      settle();
      EXPECT_EQ(birthday->text(), QString::fromLatin1(o.shown));
      EXPECT_EQ(w->entries().values[1].date, *Date::fromYmd(2026, 12, 25));
      clickOn(w->findChild<QPushButton*>(QStringLiteral("Quitbtn")));
      seen = true;
    });
    clickOn(find);
    ASSERT_TRUE(seen);
    EXPECT_EQ(t.run.messages.lines(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kv
