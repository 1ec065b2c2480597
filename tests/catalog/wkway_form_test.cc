// The knowledge-base form over a real installation, offscreen: its opening
// state, new and save (going on or not), undo, edit, delete at the end, the
// calendar, the category lists, and the search and browse buttons'
// positioning.
#include "catalog/wkway_form.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "catalog/wkway_logic.h"
#include "catalog/wkway_query.h"
#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"

namespace kv::catalog {
namespace {

using framework::BarButton;
using framework::NavButton;
using testing::Installation;
using testing::utf8;

// An installation with three cases, the form open on it.
struct FormFixture {
  FormFixture() {
    testing::ensureQtApp("catalog_wkway_form_test");
    inst.addRow("crmkind", {{"line_no", "1"}, {"mkindno", "油性"}, {"bkindno", "其他"}});
    inst.addRow("crmkind", {{"line_no", "2"}, {"mkindno", "乾性"}, {"bkindno", "保養"}});
    inst.addRow("supkind", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
    inst.addRow("wkway", {{"wayno", "K02"}, {"wkmain", "第二"}, {"supkindno", "S1"}, {"mkindno", "不在清單"}});
    inst.addRow("wkway", {{"wayno", "K01"}, {"wkmain", "第一"}});
    inst.addRow("wkway", {{"wayno", "K03"}, {"wkmain", "第三"}, {"supkindno", "S8"}});
    inst.ctx()._xToday = Date::fromDtos("20261227");
    form = std::make_unique<wkwayform>(inst.ctx(), &inst.env());
    form->create({"3", "4"});
    form->show();
  }
  kv::Cursor& cases() { return *form->workspace()->cursor(kWkwayAlias); }
  std::string current() { return utf8(kv::text::trim(cases().get("wayno")->asText())); }
  framework::lookupbox* number() { return form->findChild<framework::fgetkey*>("Fgetkey1")->text(); }
  bool enabled(BarButton b) { return form->bar()->button(b)->isEnabled(); }
  bool enabled(NavButton b) { return form->findChild<framework::fpointer*>("Fpointer1")->button(b)->isEnabled(); }
  void press(BarButton b) { form->bar()->press(b); }

  Installation inst;
  std::unique_ptr<wkwayform> form;
};

TEST(WkwayForm, OpensBrowsingOnTheFirstCaseWithItsButtonsAndLists) {
  FormFixture fx;
  EXPECT_EQ(fx.form->windowTitle(), QStringLiteral("參考客服資料建立系統"));
  EXPECT_EQ(fx.form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(fx.current(), "K01");
  for (BarButton b : {BarButton::kNew, BarButton::kSearch, BarButton::kEdit, BarButton::kDelete, BarButton::kClose})
    EXPECT_TRUE(fx.enabled(b)) << framework::barButton(b).name;
  EXPECT_FALSE(fx.enabled(BarButton::kSave));
  EXPECT_FALSE(fx.enabled(BarButton::kAbort));
  EXPECT_FALSE(fx.form->bar()->button(BarButton::kPrint)->isVisible());
  // The level-2 list offers every text, whatever its level-1 parent.
  auto* level2 = fx.form->findChild<QComboBox*>("Combo3");
  ASSERT_EQ(level2->count(), 2);
  EXPECT_EQ(level2->itemText(0), QStringLiteral("油性"));
  EXPECT_EQ(level2->itemText(1), QStringLiteral("乾性"));
  // A stored text that stands in no list is shown as it stands; the name box
  // follows the case's supplier code, empty for a code no category has.
  fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kNext)->click();
  EXPECT_EQ(fx.current(), "K02");
  EXPECT_EQ(level2->currentText(), QStringLiteral("不在清單"));
  EXPECT_EQ(fx.form->supplierName(), QStringLiteral("第一廠商"));
  fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kNext)->click();
  EXPECT_EQ(fx.form->supplierName(), QString());
  EXPECT_TRUE(level2->lineEdit()->isReadOnly()) << "no typing while browsing";
}

TEST(WkwayForm, NewCasesSaveGoingOnOrNotAndUndoShowsTheLastCase) {
  FormFixture fx;
  fx.press(BarButton::kNew);
  ASSERT_EQ(fx.form->pcondflag(), framework::kAdding);
  EXPECT_TRUE(fx.enabled(BarButton::kSave));
  EXPECT_FALSE(fx.enabled(BarButton::kNew));
  EXPECT_FALSE(fx.enabled(NavButton::kNext));
  // A new case left with a blank number is saved with a blank number; Yes
  // to going on opens another blank case.
  fx.inst.messages().answer(shell::kYes);
  fx.press(BarButton::kSave);
  EXPECT_EQ(fx.form->pcondflag(), framework::kAdding);
  EXPECT_EQ(fx.current(), "");
  fx.number()->setValue("K09");
  auto* level1 = fx.form->findChild<QComboBox*>("Combo2");
  // A text typed into a category list is stored as typed.
  level1->lineEdit()->setFocus();
  for (QChar c : QStringLiteral("新類")) {
    QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(level1->lineEdit(), &k);
  }
  fx.inst.messages().answer(shell::kNo);
  fx.press(BarButton::kSave);
  EXPECT_EQ(fx.form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(fx.current(), "K09");
  EXPECT_TRUE(fx.enabled(NavButton::kTop));
  // Undo of a new case: state 7 on the last case.
  fx.press(BarButton::kNew);
  fx.number()->setValue("K05");
  fx.press(BarButton::kAbort);
  EXPECT_EQ(fx.form->pcondflag(), framework::kAfterUndo);
  EXPECT_EQ(fx.current(), "K09");
  EXPECT_EQ(fx.inst.rows("wkway", {"wayno", "bkindno"}),
            (std::vector<std::vector<std::string>>{{"K02", ""}, {"K01", ""}, {"K03", ""}, {"", ""}, {"K09", "新類"}}));
}

TEST(WkwayForm, EditingKeepsTheNumberAndDeletingTheLastCaseShowsTheNewLast) {
  FormFixture fx;
  fx.press(BarButton::kEdit);
  ASSERT_EQ(fx.form->pcondflag(), framework::kEditing);
  EXPECT_TRUE(fx.number()->isReadOnly() || fx.number()->focusPolicy() == Qt::NoFocus)
      << "the number takes input only while adding";
  fx.press(BarButton::kAbort);
  fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kEnd)->click();
  ASSERT_EQ(fx.current(), "K03");
  fx.inst.messages().answer(shell::kYes);  // "是否確定刪除?"
  fx.press(BarButton::kDelete);
  EXPECT_EQ(fx.current(), "K02");
  EXPECT_FALSE(fx.enabled(NavButton::kNext));
  EXPECT_FALSE(fx.enabled(NavButton::kEnd));
  EXPECT_TRUE(fx.enabled(NavButton::kTop));
  EXPECT_EQ(fx.inst.rows("wkway", {"wayno"}), (std::vector<std::vector<std::string>>{{"K02"}, {"K01"}}));
}

TEST(WkwayForm, TheCalendarStartsOnTodayForACaseWithoutDateAndOnTheDateOtherwise) {
  FormFixture fx;
  QDate startedOn;
  int opened = 0;
  fx.form->runCalendar = [&](QDialog* w) {
    ++opened;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("萬年曆"));
    auto* cal = w->findChild<QCalendarWidget*>();
    startedOn = cal->selectedDate();
    cal->setSelectedDate(QDate(2025, 2, 28));
  };
  fx.form->openCalendar();  // browsing: nothing
  EXPECT_EQ(opened, 0);
  fx.press(BarButton::kEdit);
  fx.form->openCalendar();
  EXPECT_EQ(startedOn, QDate(2026, 12, 27));
  EXPECT_EQ(fx.cases().get("datadate")->asDate(), Date::fromDtos("20250228"));
  fx.form->openCalendar();
  EXPECT_EQ(startedOn, QDate(2025, 2, 28));
  EXPECT_EQ(opened, 2);
}

TEST(WkwayForm, SearchAndBrowseShowTheCaseHandedBackOrTheFirstOne) {
  FormFixture fx;
  struct Case {
    std::string cWayno;
    const char* shown;
  } cases[] = {{kv::text::pad("K03", 10), "K03"}, {std::string(kNoCase), "K01"}, {"NOSHOW", "K01"}};
  for (const Case& c : cases) {
    fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kNext)->click();
    fx.form->caseQuery = [&] { return c.cWayno; };
    fx.press(BarButton::kSearch);
    EXPECT_EQ(fx.current(), c.shown) << c.cWayno;
    EXPECT_EQ(fx.form->pcondflag(), framework::kBrowsing);
    fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kNext)->click();
    fx.form->caseBrowse = [&] { return c.cWayno; };
    fx.form->findChild<framework::fpointer*>("Fpointer1")->button(NavButton::kBrow)->click();
    EXPECT_EQ(fx.current(), c.shown) << c.cWayno;
  }
}

TEST(WkwayForm, TheQueryWindowChecksTheNumberAndKeepsItsCriteriaApart) {
  FormFixture fx;
  fx.inst.addRow("wkway", {{"wayno", "K04"}, {"supkindno", "S1"}});
  fx.inst.ctx().tempFolder = fx.inst.folder();
  fx.inst.ctx().cWayno = std::string(kNoCase);
  wkwaysfmt w(fx.inst.ctx(), *fx.form->workspace(), fx.form.get());
  std::vector<std::string> picked;
  w.pickList = [&](kv::Cursor& result) {
    for (kv::Status st = result.goTop(); st.ok() && !result.eof(); st = result.skip())
      picked.push_back(kv::text::trim(result.get("wayno")->asText()));
    return std::string("K04");
  };
  w.create();
  w.show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("參考客服資料查詢視窗"));
  // A number disables the category; deleting it enables it again.
  w.numberBox()->setText(QStringLiteral("K7"));
  EXPECT_FALSE(w.categoryList()->isEnabled());
  // A number no case has is refused and the window stays open.
  w.runOk();
  EXPECT_EQ(fx.inst.messages().lines().back(), "W此資料不在檔內");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(fx.inst.ctx().cWayno, std::string(kNoCase));
  w.numberBox()->clear();
  EXPECT_TRUE(w.categoryList()->isEnabled());
  // A category disables the number; S1 has two cases: the pick list opens
  // on them in number order and its answer is cWayno.
  w.categoryList()->setCurrentIndex(w.categoryList()->findData(QByteArray("S1")));
  EXPECT_FALSE(w.numberField()->isEnabled());
  EXPECT_EQ(w.categoryName(), QStringLiteral("第一廠商"));
  w.runOk();
  EXPECT_EQ(picked, (std::vector<std::string>{"K02", "K04"}));
  EXPECT_EQ(fx.inst.ctx().cWayno, "K04");
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace kv::catalog
