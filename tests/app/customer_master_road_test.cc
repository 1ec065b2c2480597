// The customer master on a fresh installation, offscreen, opened as its menu
// item (2, 1) opens it: a customer typed in with a photo and an address from
// the composer, numbered by the serial mode and saved; found again in the
// customer browse by a typed beginning; then deleted.  A save that another
// workstation's change makes fail keeps the entries; typed numbers meet the
// key check; every "..." address button opens the composer; the date mode
// numbers by the creation date typed.
#include <QAbstractButton>
#include <QComboBox>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "customers/customers.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "shell/menus.h"

namespace kv {
namespace {

using apptest::FreshRun;
using apptest::settle;
using apptest::typeText;
using framework::BarButton;

// The entry box of a field (the number box is the key field's).
QLineEdit* fieldBox(QWidget* f, const char* field) {
  if (std::string_view(field) == "ctmno") return f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
  QLineEdit* box = f->findChild<QLineEdit*>(QString::fromLatin1(field));
  EXPECT_NE(box, nullptr) << field;
  return box;
}

TEST(CustomerMaster, ACustomerTypedWithAPhotoIsNumberedSavedBrowsedAndDeleted) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm");
  customers::registerCustomerForms(run.forms, &run.env);
  run.ctx.setmark(281, "0");  // serial customer numbers, head C
  run.ctx.setmark(282, "C");
  run.append("qzctm", {{"ctmno", Value::text("A0001")}, {"ctmname", Value::text(big5::fromUtf8("王先生"))}});
  const std::string photo = run.start() + "/face.jpg";
  QImage picture(16, 12, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(photo), "JPG"));

  bool done = false;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    EXPECT_EQ(f->windowTitle(), QStringLiteral("客戶基本資料建立"));
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("A0001")) << "opens on the first customer";

    // The address button outside adding and editing only tells so.
    run.messages.clear();
    f->composeAddress("addressc");
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S新增或修改狀態下才可使用此功能"});
    run.messages.clear();

    apptest::click(f->bar()->button(BarButton::kNew));
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C00001")) << "the serial preview";
    EXPECT_FALSE(fieldBox(f, "ctmno")->isEnabled());
    EXPECT_EQ(fieldBox(f, "datadate")->text().remove(QRegularExpression(QStringLiteral("\\D"))),
              QStringLiteral("20261227"));
    typeText(fieldBox(f, "ctmname"), QStringLiteral("林大同"));
    typeText(fieldBox(f, "tel1"), QStringLiteral("02-23456789"));
    // The composer's text with its postal code in front.
    f->addressPicker = [] { return big5::fromUtf8("100臺北市中正區"); };
    typeText(fieldBox(f, "addressc"), QStringLiteral("住"));
    f->composeAddress("addressc");
    EXPECT_EQ(fieldBox(f, "addressc")->text(), QStringLiteral("住100臺北市中正區"));
    // The first photo, chosen in its file dialog, and its description.
    auto* frame = f->findChild<framework::getimage*>(QStringLiteral("Getimage1"));
    ASSERT_NE(frame, nullptr);
    frame->chooseFile = [&] { return QString::fromStdString(photo); };
    apptest::click(frame->pickButton());
    settle();
    EXPECT_FALSE(frame->image()->pixmap().isNull()) << "the picture is shown at once";
    typeText(fieldBox(f, "desc1"), QStringLiteral("正面照"));
    run.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續": no
    apptest::click(f->bar()->button(BarButton::kSave));
    settle();
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C00001"));

    // The browse: a quick find of "C" in number order picks the new customer.
    apptest::onNextModal<customers::lookqzctmbrs>([&](customers::lookqzctmbrs* w) {
      EXPECT_EQ(w->grid()->rowCount(), 2);
      EXPECT_TRUE(w->columnHighlighted(0));
      w->sortBy(QStringLiteral("拜訪週期"));
      w->sortBy(QStringLiteral("客戶名稱"));
      EXPECT_TRUE(w->columnHighlighted(1));
      EXPECT_FALSE(w->columnHighlighted(9));
      w->sortBy(QStringLiteral("客戶代號"));
      typeText(w->quickBox(), QStringLiteral("C"));
      w->quickFindLeft();
      EXPECT_EQ(w->grid()->currentRow(), 1);
      EXPECT_EQ(w->grid()->item(1, 1)->text(), QStringLiteral("林大同"));
      w->pickCurrent();
    });
    f->navigator()->press(framework::NavButton::kTop);
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("A0001"));
    f->navigator()->press(framework::NavButton::kBrow);
    settle();
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C00001"));
    EXPECT_EQ(fieldBox(f, "ctmname")->text(), QStringLiteral("林大同"));

    // Stored as typed.
    const auto rows = apptest::storedRows(run.table("QZCTM"), {"ctmno", "ctmname", "areano", "cphoto", "desc1", "sex"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "C00001");
    EXPECT_EQ(big5::toUtf8(rows[1][1]), "林大同");
    EXPECT_EQ(rows[1][2], "100");
    EXPECT_EQ(rows[1][3], photo);
    EXPECT_EQ(big5::toUtf8(rows[1][4]), "正面照");
    EXPECT_EQ(rows[1][5], "1");

    // Print: the customer print by name; without it registered, a message.
    run.messages.clear();
    apptest::click(f->bar()->button(BarButton::kPrint));
    settle();
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S客戶資料列印程式 pqzctm 尚未安裝"});
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);

    // Delete: the question, then the row is gone.
    run.messages.clear();
    run.messages.answer(shell::kYes);
    apptest::click(f->bar()->button(BarButton::kDelete));
    settle();
    EXPECT_EQ(apptest::storedRows(run.table("QZCTM"), {"ctmno"}).size(), 1u);
    apptest::click(f->bar()->button(BarButton::kClose));
    done = true;
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(done);
}

TEST(CustomerMaster, AFailedSaveKeepsTheEntriesAndTypedNumbersAreChecked) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm_conflict");
  customers::registerCustomerForms(run.forms, &run.env);
  run.ctx.setmark(281, "1");  // numbers typed by hand
  run.append("qzctm", {{"ctmno", Value::text("A0001")}, {"ctmname", Value::text("OLD")}});
  bool done = false;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    apptest::click(f->bar()->button(BarButton::kEdit));
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kEditing);
    QLineEdit* name = fieldBox(f, "ctmname");
    name->selectAll();
    typeText(name, QStringLiteral("MINE"));
    {
      // Another workstation stores a change of the same customer meanwhile.
      auto t = Table::open(run.table("QZCTM"), Table::Mode::kShared);
      ASSERT_TRUE(t.ok()) << t.status().message();
      std::string rec((*t)->recordView(1).value());
      ASSERT_TRUE((*t)->set(rec, "ctmname", Value::text("THEIRS")).ok());
      ASSERT_TRUE((*t)->writeRecord(1, rec).ok());
      ASSERT_TRUE((*t)->close().ok());
    }
    run.messages.clear();
    apptest::click(f->bar()->button(BarButton::kSave));
    settle();
    ASSERT_EQ(run.messages.lines().size(), 1u);
    EXPECT_EQ(run.messages.lines()[0].rfind("S存檔不成功", 0), 0u) << run.messages.lines()[0];
    EXPECT_EQ(f->pcondflag(), framework::kEditing) << "the entry goes on";
    EXPECT_EQ(name->text(), QStringLiteral("MINE"));
    apptest::click(f->bar()->button(BarButton::kAbort));
    settle();

    // Manual numbers: a stored number is refused by the key check, a new
    // or a blank one is accepted.
    apptest::click(f->bar()->button(BarButton::kNew));
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    auto* number = f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
    EXPECT_TRUE(number->isEnabled());
    const struct {
      const char* typed;
      bool accepted;
    } numbers[] = {{"A0001", false}, {"B0001", true}, {"", true}};
    for (const auto& n : numbers) {
      run.messages.clear();
      number->setValue(n.typed);
      EXPECT_EQ(number->checkOnLeave(), n.accepted) << n.typed;
      EXPECT_EQ(run.messages.lines().empty(), n.accepted) << n.typed;
    }
    apptest::click(f->bar()->button(BarButton::kAbort));
    settle();
    apptest::click(f->bar()->button(BarButton::kClose));
    done = true;
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(done);
  const auto rows = apptest::storedRows(run.table("QZCTM"), {"ctmname"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "THEIRS") << "the later save fails instead of overwriting";
}

// Presses the "..." button `button` of the window W that `open` opens and
// quits both the address composer that it must open and then the window.
template <class W>
void composerOpensFrom(const char* button, const std::function<void()>& open) {
  bool composed = false;
  apptest::onNextModal<W>([&](W* w) {
    auto* dots = w->template findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_NE(dots, nullptr);
    apptest::onNextModal<customers::getaddr>([&](customers::getaddr* g) {
      composed = true;
      g->findChild<QAbstractButton*>(QStringLiteral("Quitbtn"))->click();
    });
    dots->click();
    w->template findChild<QAbstractButton*>(QStringLiteral("Quitbtn"))->click();
  });
  open();
  EXPECT_TRUE(composed) << "the address composer opened";
}

TEST(CustomerMaster, AddressButtonsOfTheCustomerWindowsAndTheDateModesNumber) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm_date");
  customers::registerCustomerForms(run.forms, &run.env);
  run.ctx.setmark(281, "2");  // date-mode customer numbers, common year
  run.ctx.setmark(31, "1");
  run.ctx.set2mark(1, "1");  // data groups on
  bool done = false;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    // The query window and the quick dialog, opened as the ticket forms
    // open them (with no composer of their own): "..." opens the composer.
    composerOpensFrom<customers::CustomerQueryWindow>("Scmdbtn1", [&] {
      (void)customers::openCustomerQuery(run.ctx, *f->workspace(), *f->customers(),
                                         customers::QueryWindow::kOutpcsfmt, {}, f);
    });
    composerOpensFrom<customers::newctm>("Scmdbtn1", [&] {
      customers::NewCustomerSave how;
      how.numbering = customers::masterNumbering(run.ctx, *f->workspace());
      how.today = run.ctx._xToday;
      (void)customers::openNewCustomer(run.ctx, *f->workspace(), *f->customers(), how, {}, f);
    });
    (void)f->workspace()->select("qzctm");

    // Date mode: the number follows the creation date when its box is left.
    apptest::click(f->bar()->button(BarButton::kNew));
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    QLineEdit* date = fieldBox(f, "datadate");
    apptest::leave(date);
    settle();
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("2026122701"));
    date->selectAll();
    typeText(date, QStringLiteral("12252026"));  // month first: position 31 is "1"
    apptest::leave(date);
    settle();
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("2026122501"));
    typeText(fieldBox(f, "ctmname"), QStringLiteral("張三"));
    // The group box (data groups on): a code that `dtg` lacks is refused.
    auto* group = f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
    ASSERT_TRUE(group->isVisibleTo(f));
    run.messages.clear();
    group->text()->setValue("ZZ");
    EXPECT_FALSE(group->text()->checkOnLeave());
    ASSERT_EQ(run.messages.lines().size(), 1u);
    EXPECT_NE(run.messages.lines()[0].find("此資料不在檔內"), std::string::npos) << run.messages.lines()[0];
    group->text()->setValue("");
    EXPECT_TRUE(group->text()->checkOnLeave());
    // F5 in the mailing address copies the registered address.
    typeText(fieldBox(f, "addressc2"), QStringLiteral("臺中市西區"));
    apptest::keyPress(fieldBox(f, "addressc"), Qt::Key_F5);
    EXPECT_EQ(fieldBox(f, "addressc")->text(), QStringLiteral("臺中市西區"));
    run.messages.answer(shell::kNo);
    apptest::click(f->bar()->button(BarButton::kSave));
    settle();
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
    apptest::click(f->bar()->button(BarButton::kClose));
    done = true;
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(done);
  const auto rows = apptest::storedRows(run.table("QZCTM"), {"ctmno", "datadate", "addressc"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2026122501");
  EXPECT_EQ(rows[0][1], "20261225");
  EXPECT_EQ(big5::toUtf8(rows[0][2]), "臺中市西區");
}

// Runs `steps` on the customer master opened as its menu item (2, 1) opens
// it, then closes the form by its bar.
void onCustomerMaster(FreshRun& run, const std::function<void(customers::qzctmform*)>& steps) {
  bool done = false;
  apptest::onNextModal<customers::qzctmform>([&](customers::qzctmform* f) {
    steps(f);
    apptest::click(f->bar()->button(BarButton::kClose));
    done = true;
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(2, 1)));
  EXPECT_TRUE(done) << "the form's steps ran to their end";
}

// The browse of many customers: closed by ✘ and by Escape it ends on the
// first customer and the form goes on; a quick find brings the row found
// into view.
TEST(CustomerMaster, TheBrowseClosesByQuitAndEscapeAndQuickFindShowsTheRow) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm_browse");
  customers::registerCustomerForms(run.forms, &run.env);
  {
    auto t = Table::open(run.table("QZCTM"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (int i = 1; i <= 400; ++i) {
      std::string rec = (*t)->blankRecord();
      char no[8];
      std::snprintf(no, sizeof no, "C%04d", i);
      ASSERT_TRUE((*t)->set(rec, "ctmno", Value::text(no)).ok());
      ASSERT_TRUE((*t)->append(rec).ok());
    }
    ASSERT_TRUE((*t)->close().ok());
  }
  onCustomerMaster(run, [&](customers::qzctmform* f) {
    const struct {
      const char* how;
      std::function<void(customers::lookqzctmbrs*)> close;
    } closings[] = {
        {"quit button", [](customers::lookqzctmbrs* w) { apptest::click(w->findChild<QAbstractButton*>(QStringLiteral("Quitbtn"))); }},
        {"Escape", [](customers::lookqzctmbrs* w) { apptest::pressKey(w->grid(), Qt::Key_Escape); }},
    };
    for (const auto& c : closings) {
      f->navigator()->press(framework::NavButton::kEnd);
      EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C0400"));
      bool shown = false;
      apptest::onNextModal<customers::lookqzctmbrs>([&](customers::lookqzctmbrs* w) {
        shown = true;
        c.close(w);
        settle();
        EXPECT_FALSE(w->isVisible()) << c.how;
      });
      f->navigator()->press(framework::NavButton::kBrow);
      settle();
      EXPECT_TRUE(shown) << c.how;
      EXPECT_TRUE(f->isVisible()) << "the form goes on after the browse's " << c.how;
      EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C0001")) << "no pick: the first customer, " << c.how;
    }

    apptest::onNextModal<customers::lookqzctmbrs>([&](customers::lookqzctmbrs* w) {
      QTableWidget* grid = w->grid();
      // Found far down; then found again, the current row itself, after the
      // list was scrolled away from it (to the top, to the middle): the
      // find scrolls even when the current row does not change.
      const struct {
        const char* typed;
        int scrolledTo;  // the scroll bar's position before the find
      } finds[] = {{"C0350", 0}, {"C0350", 0}, {"C0350", -1}};
      for (const auto& k : finds) {
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(k.scrolledTo < 0 ? bar->maximum() / 2 : k.scrolledTo);
        settle();
        apptest::click(w->quickBox());
        w->quickBox()->clear();
        typeText(w->quickBox(), QString::fromLatin1(k.typed));
        apptest::pressKey(w->quickBox(), Qt::Key_Return);
        // The grid holds a window of the order around the row found.
        ASSERT_GE(grid->currentRow(), 0) << k.typed;
        ASSERT_EQ(grid->item(grid->currentRow(), 0)->text().trimmed(), QString::fromLatin1(k.typed));
        const QRect shownRow = grid->visualItemRect(grid->item(grid->currentRow(), 0));
        EXPECT_TRUE(grid->viewport()->rect().contains(shownRow)) << k.typed << ": the row found is in view";
      }
      apptest::pressKey(grid, Qt::Key_Return);  // the pick
    });
    f->navigator()->press(framework::NavButton::kBrow);
    settle();
    EXPECT_EQ(fieldBox(f, "ctmno")->text(), QStringLiteral("C0350"));
  });
}

// The composer reached by the form's "..." button, county, district and road
// picked in their lists: the road's postal code shows in 郵遞區號 and is
// stored with the customer.
TEST(CustomerMaster, TheComposersPostalCodeShowsInThePostalCodeList) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm_postal");
  customers::registerCustomerForms(run.forms, &run.env);
  run.ctx.setmark(281, "1");  // numbers typed by hand
  const struct {
    const char* serno;
    const char* father;
    const char* name;
    const char* areano;
  } nodes[] = {{"00001", "", "臺北市", ""}, {"00002", "00001", "中正區", ""}, {"00003", "00002", "重慶南路", "100"}};
  for (const auto& n : nodes)
    run.append("addr", {{"serno", Value::text(n.serno)},
                        {"fatherno", Value::text(n.father)},
                        {"name", Value::text(big5::fromUtf8(n.name))},
                        {"areano", Value::text(n.areano)}});
  onCustomerMaster(run, [&](customers::qzctmform* f) {
    apptest::click(f->bar()->button(BarButton::kNew));
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kAdding);
    typeText(fieldBox(f, "ctmno"), QStringLiteral("P001"));
    apptest::leave(fieldBox(f, "ctmno"));
    bool composed = false;
    apptest::onNextModal<customers::getaddr>([&](customers::getaddr* g) {
      composed = true;
      for (const char* level : {"Scmdbtn1", "Scmdbtn2", "Scmdbtn3"}) {
        apptest::LookupSeen seen;
        apptest::readNextLookup(seen, true);
        g->findChild<QAbstractButton*>(QString::fromLatin1(level))->click();
        settle();
        EXPECT_TRUE(seen.opened) << level;
      }
      g->findChild<QAbstractButton*>(QStringLiteral("Okbtn"))->click();
    });
    apptest::click(f->findChild<QAbstractButton*>(QStringLiteral("Addrbtn1")));
    settle();
    ASSERT_TRUE(composed);
    EXPECT_EQ(fieldBox(f, "addressc")->text(), QStringLiteral("100臺北市中正區重慶南路"));
    auto* area = f->findChild<QComboBox*>(QStringLiteral("Combo9"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->currentText().trimmed(), QStringLiteral("100"));
    run.messages.answer(shell::kNo);
    apptest::click(f->bar()->button(BarButton::kSave));
    settle();
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
    EXPECT_EQ(area->currentText().trimmed(), QStringLiteral("100")) << "shown again after the save";
  });
  const auto rows = apptest::storedRows(run.table("QZCTM"), {"ctmno", "areano"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "100");
}

// A user of group G1: a query for a number that does not exist, for a
// customer of another group, and a browse left without a pick never land
// on the other group's customer, who stands first by number.
TEST(CustomerMaster, DataGroupsKeepQueriesAndBrowsesOnTheUsersCustomers) {
  apptest::app("app_customer_master_road_test");
  FreshRun run("qzctm_groups");
  customers::registerCustomerForms(run.forms, &run.env);
  run.ctx.set2mark(1, "1");
  run.ctx._xDtgmark = 1;
  run.ctx._xDtglist = "G1";
  run.append("qzctm", {{"ctmno", Value::text("A001")}, {"dtgno", Value::text("G2")}});
  run.append("qzctm", {{"ctmno", Value::text("A100")}, {"dtgno", Value::text("G1")}});
  onCustomerMaster(run, [&](customers::qzctmform* f) {
    EXPECT_EQ(fieldBox(f, "ctmno")->text().trimmed(), QString()) << "opens on an empty record";
    // The query window refuses both numbers when they are typed; the form
    // meets them as the query's result all the same (a number typed and
    // taken before its check, a customer moved to another group meanwhile).
    for (const char* asked : {"A261", "A001"}) {
      f->customerQuery = [asked] { return std::string(asked); };
      apptest::click(f->bar()->button(BarButton::kSearch));
      settle();
      EXPECT_NE(fieldBox(f, "ctmno")->text().trimmed(), QStringLiteral("A001")) << "asked for " << asked;
    }
    f->customerQuery = nullptr;
    apptest::onNextModal<customers::lookqzctmbrs>([&](customers::lookqzctmbrs* w) {
      EXPECT_EQ(w->grid()->rowCount(), 1);
      apptest::pressKey(w->grid(), Qt::Key_Escape);
    });
    f->navigator()->press(framework::NavButton::kBrow);
    settle();
    EXPECT_EQ(fieldBox(f, "ctmno")->text().trimmed(), QStringLiteral("A100")) << "the first customer of the user's group";
  });
}

}  // namespace
}  // namespace kv
