// The customer windows offscreen: a query with its pick list (the data-group
// refusal keeps the list open) and a quick add that keeps its entries after a
// failed save and closes after a good one.
#include "customers/customer_windows.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "customers/customer_master_form.h"
#include "customers/customers_util.h"
#include "engine/table.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

// QApplication keeps references to argc and argv, so they are static and outlive it. The
// application is created on the first call, shared by the tests in this process and never deleted.
QApplication& app() {
  static int argc = 1;
  static char name[] = "customers";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Typed characters and clicks as events, the way a user's input arrives.
void typeText(QWidget* w, const QString& text) {
  // Focus goes to the box first, so that a later move to another box is a real focus change and
  // runs the checks tied to leaving it.
  w->setFocus();
  for (QChar c : text) {
    // Key code 0 with a text: the box inserts the character from the event's text, so Chinese
    // characters need no input method.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
  QApplication::processEvents();
}

void pressKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::processEvents();
}

// Sends press and release straight to the widget at its centre. A button reports its click on the
// release, and sendEvent is synchronous, so when the click opens a modal list this call returns
// only after that list has closed.
void click(QWidget* w) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

// Searches all descendants by object name and gives null when there is none, which click() would
// dereference.
QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromUtf8(name)); }

// Three customers, two of them named 小明: C001 in group G9, C002 in G1, and C003 with no group and
// another name. Tests rely on this count and on the telephone numbers.
class CustomerWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before any widget is built.
    app();
    inst_ = std::make_unique<Installation>("windows");
    inst_->addCustomer({{"ctmno", "C001"}, {"ctmname", b5("王小明")}, {"tel1", "02-1"}, {"dtgno", "G9"}});
    inst_->addCustomer({{"ctmno", "C002"}, {"ctmname", b5("李小明")}, {"tel1", "02-2"}, {"dtgno", "G1"}});
    inst_->addCustomer({{"ctmno", "C003"}, {"ctmname", b5("張三")}, {"tel1", "02-3"}});
  }
  std::unique_ptr<Installation> inst_;
};

TEST_F(CustomerWindowsTest, QueryByNameAndPickWithinTheUsersGroups) {
  shell::RuntimeContext& ctx = inst_->ctx();
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G1";
  ctx.cCtmno = std::string(10, ' ');
  CustomerQueryWindow w(ctx, inst_->ws(), inst_->customers(), QueryWindow::kOutpcsfmt);
  w.create();
  w.show();
  // OK with nothing typed: the message, the window stays.
  click(button(&w, "Okbtn"));
  // The recorded line has no blank after the S, unlike the message text that runQuery returns.
  EXPECT_EQ(inst_->messages().lines(), (std::vector<std::string>{"S請輸入相關查詢條件!"}));
  EXPECT_TRUE(w.isVisible());

  typeText(w.box(2), QStringLiteral("小明"));
  EXPECT_FALSE(w.box(0)->isEnabled());  // one criterion at a time
  EXPECT_TRUE(w.box(2)->isEnabled());

  std::vector<std::string> listed;
  bool stayedOpen = false;
  // The pick list runs modally inside the click on Okbtn below, so its steps are queued
  // beforehand. The zero timer fires once the list's own event loop runs, and activeModalWidget()
  // then finds the list.
  QTimer::singleShot(0, [&] {
    auto* list = qobject_cast<lookqzctm*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    QTableWidget* g = list->grid();
    for (int r = 0; r < g->rowCount(); ++r) listed.push_back(g->item(r, 0)->text().toStdString());
    // Row 0 is C001 of group G9: refused, the list stays open.
    g->setCurrentCell(0, 0);
    pressKey(g, Qt::Key_Return);
    // Noted here because the double-click that follows closes the list; the check comes after the
    // click has returned.
    stayedOpen = list->isVisible();
    // C002 of G1 is picked by a double-click on its name.
    g->setCurrentCell(1, 1);
    // The grid's signal is emitted directly instead of sending mouse events, so the current cell
    // is set by hand first.
    emit g->cellDoubleClicked(1, 1);
  });
  click(button(&w, "Okbtn"));
  // Ordered by the stored name bytes: 王 (A4FD) before 李 (A7F5).
  EXPECT_EQ(listed, (std::vector<std::string>{"C001", "C002"}));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(inst_->messages().lines().back(), "S非群組無權限,故不可異動");
  // The picked number comes back at the full field width of ten, C002 and six blanks.
  EXPECT_EQ(ctx.cCtmno, "C002      ");
  EXPECT_FALSE(w.isVisible());
}

// The query's pick list over more customers than its grid holds at once:
// the rows the result gives, in its order, walked down by keys; Ctrl+End
// reaches the last, whose number Enter picks.
TEST_F(CustomerWindowsTest, PickListWalksAWindowOfALargeResult) {
  shell::RuntimeContext& ctx = inst_->ctx();
  for (int i = 0; i < 1100; ++i) {
    char no[8];
    // 37 and 1100 have no common factor, so each number from M0000 to M1099 appears exactly once
    // but out of stored order: i = 1 gives M0037, i = 30 gives 1110 % 1100, M0010.
    std::snprintf(no, sizeof no, "M%04d", (i * 37) % 1100);
    // Just two names over 1100 customers make long runs of equal sort keys, so the order within
    // ties is tested as well.
    inst_->addCustomer({{"ctmno", no}, {"ctmname", b5(i % 3 ? "陳小明" : "林小明")}});
  }
  ctx.cCtmno = std::string(10, ' ');
  CustomerQueryWindow w(ctx, inst_->ws(), inst_->customers(), QueryWindow::kOutpcsfmt);
  w.create();
  w.show();
  typeText(w.box(2), QStringLiteral("小明"));
  std::vector<std::string> want, shown;
  int held = 0;
  QTimer::singleShot(0, [&] {
    auto* list = qobject_cast<lookqzctm*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    kv::Cursor* result = inst_->ws().selected();  // the result table, as the list reads it
    ASSERT_NE(result, nullptr);
    // Reads the expected order first and leaves the shared cursor at its end before any key is
    // pressed in the grid.
    for (kv::Status st = result->goTop(); st.ok() && !result->eof(); st = result->skip())
      want.push_back(kv::text::rtrim(result->get("ctmno")->asText()));
    QTableWidget* g = list->grid();
    // The grid holds only part of the result, so at its edge the row index can stay the same while
    // the contents shift. The end is reached only when Down changes neither the index nor the
    // number, which is unique here.
    while (g->currentRow() >= 0) {
      shown.push_back(g->item(g->currentRow(), 0)->text().toStdString());
      held = std::max(held, g->rowCount());
      const int row = g->currentRow();
      pressKey(g, Qt::Key_Down);
      if (g->currentRow() == row && g->item(row, 0)->text().toStdString() == shown.back()) break;
    }
    // Built by hand because pressKey sends no modifiers.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(g, &end);
    pressKey(g, Qt::Key_Return);
  });
  click(button(&w, "Okbtn"));
  // 1100 added customers plus C001 and C002; C003 does not contain the typed name.
  EXPECT_EQ(want.size(), 1102u);  // with C001 and C002 of the fixture
  EXPECT_EQ(shown, want);
  // Fewer rows than the 1102 in the result, which shows that the grid never held all of them.
  EXPECT_LE(held, 1000);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(kv::text::rtrim(ctx.cCtmno), want.back());
}

TEST_F(CustomerWindowsTest, SearchWindowByGradeListAndQuitThePickList) {
  shell::RuntimeContext& ctx = inst_->ctx();
  // AB is stored before A, so a list in grade order can be told from one in stored order.
  inst_->addCustomer({{"ctmno", "C004"}, {"ctmname", "D"}, {"gradeno", "AB"}});
  inst_->addCustomer({{"ctmno", "C005"}, {"ctmname", "E"}, {"gradeno", "A"}});
  {
    // The grades must be stored before create(), since the window's grade list is checked right
    // after it.
    auto grades = inst_->ws().useTable("qz!ctmgrade", {});
    ASSERT_TRUE(grades.ok()) << grades.status().message();
    for (const char* g : {"A", "AB"}) {
      ASSERT_TRUE((*grades)->append().ok());
      ASSERT_TRUE((*grades)->set("gradeno", kv::Value::text(g)).ok());
    }
    ASSERT_TRUE(inst_->ws().select("qzctm").ok());
  }
  ctx.cCtmno = std::string(10, ' ');
  CustomerQueryWindow w(ctx, inst_->ws(), inst_->customers(), QueryWindow::kQzctmsfmt);
  w.create();
  w.show();
  framework::combo* grade = w.list(1);
  ASSERT_NE(grade, nullptr);
  EXPECT_EQ(grade->count(), 3);  // an empty entry, A, AB
  grade->setCurrentIndex(1);
  // A choice in a list counts as a filled criterion too and disables the name box.
  EXPECT_FALSE(w.box(8)->isEnabled());
  std::vector<std::string> listed;
  QTimer::singleShot(0, [&] {
    auto* list = qobject_cast<lookqzctm*>(QApplication::activeModalWidget());
    ASSERT_NE(list, nullptr);
    for (int r = 0; r < list->grid()->rowCount(); ++r) listed.push_back(list->grid()->item(r, 0)->text().toStdString());
    click(button(list, "Quitbtn"));
  });
  click(button(&w, "Okbtn"));
  // "A" also finds grade AB; rows by grade, ties in stored order.
  EXPECT_EQ(listed, (std::vector<std::string>{"C005", "C004"}));
  // Quitting the list leaves an empty number, not the ten blanks set before, and closes the query
  // window as well.
  EXPECT_EQ(ctx.cCtmno, "");
  EXPECT_FALSE(w.isVisible());
}

TEST_F(CustomerWindowsTest, QuickAddKeepsTheEntriesAfterAFailedSave) {
  shell::RuntimeContext& ctx = inst_->ctx();
  ctx.setmark(281, "0");
  ctx.setmark(282, "N");
  ctx._xPuser = "S01";
  {
    kv::OpenOptions o;
    auto sales = inst_->ws().useTable("yq!sales", o);
    ASSERT_TRUE(sales.ok()) << sales.status().message();
    ASSERT_TRUE((*sales)->append().ok());
    ASSERT_TRUE((*sales)->set("salesno", kv::Value::text("S01")).ok());
    ASSERT_TRUE((*sales)->set("salesname", kv::Value::text(b5("阿德"))).ok());
    ASSERT_TRUE(inst_->ws().select("qzctm").ok());
  }
  NewCustomerSave how;
  how.numbering.where.qzFolder = inst_->dataFolder();
  how.today = kv::Date::today();
  bool failCommit = true;
  // The flag is captured by reference, so the same dialog meets a failing commit first and a real
  // one after the flag is cleared.
  how.commit = [&failCommit](kv::Workspace& ws) {
    return failCommit ? kv::Status(kv::Code::kIoError, "disk full") : ws.commit();
  };
  ctx.cCtmno = "";
  newctm d(ctx, inst_->ws(), inst_->customers(), how);
  d.create();
  d.show();
  // The user's own code is preselected as the handler. toStdString() gives UTF-8 like the literal,
  // while stored values are compared through b5().
  EXPECT_EQ(d.list("salesno")->currentText().toStdString(), "S01  阿德");
  typeText(d.box("ctmname"), QStringLiteral("林新客"));
  typeText(d.box("tel1"), QStringLiteral("02-2"));
  // Moving the focus away is what triggers the duplicate check; typing alone does not show the
  // warning.
  d.box("motel2")->setFocus();  // leaving the telephone box: C002 has it
  EXPECT_EQ(inst_->messages().lines().back(), "S有相同之電話,客戶代號為 C002");

  click(button(&d, "Okbtn"));
  EXPECT_EQ(inst_->messages().lines().back(), "S存檔不成功,請重存!");
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.box("ctmname")->text(), QStringLiteral("林新客"));
  EXPECT_EQ(ctx.cCtmno, "");
  // Still the three fixture customers: the row of the failed save must not remain in the table.
  EXPECT_EQ(inst_->storedCount(), 3);

  failCommit = false;
  click(button(&d, "Okbtn"));
  EXPECT_EQ(inst_->messages().lines().back(), "S存檔成功!");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Serial numbers start at 00001, so the 2 shows that the number taken by the failed attempt is
  // not given out again.
  EXPECT_EQ(ctx.cCtmno, "N00002");
  EXPECT_EQ(inst_->stored("N00002", "ctmname"), b5("林新客"));
  EXPECT_EQ(inst_->stored("N00002", "salesno"), "S01");
  // The duplicate telephone is only a warning; the customer is stored with it.
  EXPECT_EQ(inst_->stored("N00002", "tel1"), "02-2");
}

TEST_F(CustomerWindowsTest, QuickAddTakesThePostalCodeFromTheComposedAddressAndTheUsersGroup) {
  shell::RuntimeContext& ctx = inst_->ctx();
  ctx.setmark(281, "0");
  ctx.set2mark(1, "1");  // data groups on
  ctx._xNowdtgno = "G1";
  NewCustomerSave how;
  how.numbering.where.qzFolder = inst_->dataFolder();
  how.today = kv::Date::today();
  newctm d(ctx, inst_->ws(), inst_->customers(), how);
  // Replaces the address dialog with a fixed answer: the postal code in front of the Big5 address
  // text.
  d.composeAddress = [] { return "302" + b5("新竹縣竹北市"); };
  d.create();
  d.show();
  // With data groups on, the dialog opens a cursor under the alias dtg.
  EXPECT_NE(inst_->ws().cursor("dtg"), nullptr);
  // An address box holding only blanks counts as empty: the composed text replaces the blanks and
  // is not appended to them.
  typeText(d.box("addressc"), QStringLiteral("  "));
  click(button(&d, "Scmdbtn1"));
  EXPECT_EQ(d.box("addressc")->text(), QStringLiteral("302新竹縣竹北市"));
  // The first three characters of the composed address select the postal code, and the address
  // itself keeps them.
  EXPECT_EQ(d.list("areano")->currentText(), QStringLiteral("302"));
  // Reads the entries as they stand in the dialog; nothing is saved in this test.
  const NewCustomerEntry e = d.entry();
  EXPECT_EQ(e.areano, "302");
  EXPECT_EQ(kv::text::trim(e.dtgno), "G1");
}

TEST_F(CustomerWindowsTest, ComposerPicksThroughALevelTableAndReturnsTheText) {
  shell::RuntimeContext& ctx = inst_->ctx();
  kv::Workspace& ws = inst_->ws();
  // Each entry is a parent's number followed by a child's name, number and postal code. The empty
  // parent is the top level; 00020 leads from 新竹縣 to 竹北市, which carries 302.
  AddressTree tree({{"", {b5("新竹縣"), "00020", ""}}, {"00020", {b5("竹北市"), "00201", "302"}}});
  // seekcity1 lists the current cursor and returns its last row's value.
  std::vector<std::string> seenAliases;
  auto seekcity1 = [&ws, &seenAliases]() -> std::string {
    kv::Cursor* c = ws.selected();
    seenAliases.push_back(c->alias());
    std::string last = "NOSHOW";
    // Joins name, number and postal code into one text, so the second pick returns 竹北市 followed by
    // 00201 and 302. The dialog has to take these parts apart again.
    for (; !c->eof(); (void)c->skip())
      last = c->get("name").value().asText() + c->get("serno").value().asText() + c->get("areano").value().asText();
    return last;
  };
  getaddr g(ctx, tree, seekcity1OverLevelTable(ctx, ws, seekcity1));
  g.create();
  g.show();
  click(button(&g, "Scmdbtn1"));
  // Lists the children of the first pick, so the order of the two clicks matters.
  click(button(&g, "Scmdbtn2"));
  click(button(&g, "Key13"));  // 號
  // The postal code moves to the front, the place names follow in the order picked, and the level
  // numbers do not appear.
  EXPECT_EQ(g.findChild<QLineEdit*>(QStringLiteral("Stextbox1"))->text(), QStringLiteral("302新竹縣竹北市號"));
  ASSERT_EQ(seenAliases.size(), 2u);
  EXPECT_NE(seenAliases[0], "qzctm");
  EXPECT_EQ(ws.cursor(seenAliases[0]), nullptr);  // closed and erased after the pick
  // The customer cursor must be selected again after each level table is gone, or later work would
  // run on the wrong table.
  EXPECT_EQ(ws.selected(), &inst_->customers());
  click(button(&g, "Okbtn"));
  // This result() is the composed Big5 text, not a dialog code.
  EXPECT_EQ(g.result(), "302" + b5("新竹縣竹北市號"));
}


// The customer browse over the customer cursor reads a window of rows
// through the tag of its order and more as the user moves; it must show the
// rows, in the order, that the rows read whole show, and 速查 and the pick
// must reach the same customer: more customers than one window, equal names
// and numbers, deleted customers, with and without data groups, every sort
// entry (those without a tag read whole).
TEST(CustomerBrowseWindow, ShowsWhatTheWholeReadShows) {
  app();
  Installation inst("qzctm");
  const char* names[] = {"王", "李", "張", "ABC", ""};
  const char* groups[] = {"G1", "G2", "", "G3"};
  for (int i = 0; i < 470; ++i) {
    char no[8];
    // 53 and 460 have no common factor, so the first 460 numbers are all different and the last
    // ten repeat those of i = 0 to 9. Since 460 is a multiple of 5 and 4, each repeat also has the
    // same name and group.
    std::snprintf(no, sizeof no, "K%04d", (i * 53) % 460);  // a few numbers twice
    inst.addCustomer({{"ctmno", no},
                      {"ctmname", b5(names[i % 5])},
                      {"tel1", std::to_string(900 - i % 17)},
                      {"dtgno", groups[i % 4]},
                      {"visitcycle", std::to_string(i % 9)}});
  }
  {
    auto t = kv::Table::open(inst.dataFolder() + "/qzctm", kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    // Marks records 5, 16 and so on up to 467, 43 in all, which leaves 427 customers to show.
    for (uint32_t r = 5; r <= 470; r += 11) ASSERT_TRUE((*t)->setDeleted(r, true).ok());
  }
  // Unlike pressKey, takes modifiers, needed for Ctrl+Home and Ctrl+End.
  auto press = [](QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &down);
  };
  auto numberAt = [](QTableWidget* g, int row) { return g->item(row, 0) ? g->item(row, 0)->text() : QString(); };
  // The numbers and names from the current row on, stepped by `key`.
  auto walk = [&](QTableWidget* g, int key) {
    std::vector<QString> out;
    while (g->currentRow() >= 0) {
      out.push_back(numberAt(g, g->currentRow()) + "|" + g->item(g->currentRow(), 1)->text());
      const QString before = out.back();
      const int row = g->currentRow();
      press(g, key);
      if (g->currentRow() == row && numberAt(g, row) + "|" + g->item(row, 1)->text() == before) break;
    }
    return out;
  };
  struct Find {
    const char* entry;
    const char* typed;  // UTF-8
  };
  const std::vector<Find> finds = {{"客戶代號", "K02"}, {"客戶代號", "K0459"}, {"客戶代號", "Z"},
                                   {"客戶名稱", "張"},  {"客戶名稱", "B"},     {"拜訪週期", "4"}};
  // The empty list turns data groups off. With G1,G3 the customers of G2 drop out, while those
  // with a blank group stay.
  for (const char* list : {"", "G1,G3"}) {
    inst.ctx()._xDtgmark = *list ? 1 : 0;
    inst.ctx()._xDtglist = list;
    // The whole read is the reference for this group setting, with dates formatted by the same
    // mark 31 so that the texts can agree.
    kv::Result<std::vector<CustomerBrowseRow>> rs =
        customerBrowseRows(inst.ctx(), inst.customers(), shell::dateOrderOf(inst.ctx().getmark(31, 1)));
    ASSERT_TRUE(rs.ok()) << rs.status().message();
    // The starting order for each sort; equal keys keep their place in it.
    std::vector<size_t> identity(rs->size());
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = i;
    lookqzctmbrs w(inst.ctx(), inst.ws(), inst.customers());
    w.create();
    w.show();
    QTableWidget* g = w.grid();
    for (const std::string& entry : customerBrowseSortEntries()) {
      w.sortBy(QString::fromStdString(entry));
      std::vector<QString> want;
      for (size_t i : customerBrowseOrder(*rs, entry, identity))
        want.push_back(QString::fromUtf8(big5::toUtf8(kv::text::trim((*rs)[i].cells[0]))) + "|" +
                       QString::fromUtf8(big5::toUtf8(kv::text::trim((*rs)[i].cells[1]))));
      // Starts from the first row whatever row the sort left current.
      press(g, Qt::Key_Home, Qt::ControlModifier);
      EXPECT_EQ(walk(g, Qt::Key_Down), want) << list << " " << entry;
      // Walking up from the end makes the grid fetch earlier rows, a different path from walking
      // down; the reversed list must be the same.
      press(g, Qt::Key_End, Qt::ControlModifier);
      std::vector<QString> back = walk(g, Qt::Key_Up);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want) << list << " " << entry << " walked up";
    }
    for (const Find& f : finds) {
      w.sortBy(QString::fromUtf8(f.entry));
      const std::vector<size_t> order = customerBrowseOrder(*rs, f.entry, identity);
      // The expected place is that of the first row not below the typed text. B, for example,
      // sorts after ABC and before the Chinese names, whose Big5 bytes are higher.
      const size_t at = customerQuickFind(*rs, order, f.entry, b5(f.typed));
      w.quickBox()->setText(QString::fromUtf8(f.typed));
      // Setting the text from code moves no focus, so the search is called directly.
      w.quickFindLeft();
      const std::string how = std::string(list) + " " + f.entry + " " + f.typed;
      // A place past the last row means nothing was found, as for Z after all the K numbers; the
      // grid then has no current row and there is nothing to pick.
      if (at >= order.size()) {
        EXPECT_EQ(g->currentRow(), -1) << how;
        continue;
      }
      ASSERT_GE(g->currentRow(), 0) << how;
      EXPECT_EQ(big5::fromUtf8(numberAt(g, g->currentRow()).toStdString()), kv::text::rtrim((*rs)[order[at]].cells[0])) << how;
      // Cleared so that the number of an earlier pick cannot satisfy the check below.
      inst.ctx().cCtmno.clear();
      w.pickCurrent();
      // Compared untrimmed: the pick must return the number with its padding.
      EXPECT_EQ(inst.ctx().cCtmno, (*rs)[order[at]].cells[0]) << how;
      w.show();
    }
  }
}

}  // namespace
}  // namespace kv::customers
