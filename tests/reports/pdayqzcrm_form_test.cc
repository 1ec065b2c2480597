// The period list's form: its controls and defaults, and the print bar's
// buttons running the print routine on the criteria as the controls hold
// them at the click.
#include "reports/pdayqzcrm_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "reportkit/preview.h"

#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/reports_util.h"

namespace kv::reports {
namespace {

using testing::PeriodFixture;

class PdayqzcrmFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    f_ = std::make_unique<PeriodFixture>();
    f_->add("qzctm", {{"ctmno", "C001"}, {"ctmname", "王小明"}});
    f_->add("sales", {{"salesno", "S01"}, {"salesname", "張處理"}});
    f_->add("sales", {{"salesno", "S02"}, {"salesname", "林處理"}});
    f_->add("qzcrm", {{"tradeno", "T02"}, {"tradedate", "20240305"}, {"salesno", "S02"}, {"ctmno", "C001"}, {"closemk", "2"}});
    f_->add("qzcrm", {{"tradeno", "T01"}, {"tradedate", "20240301"}, {"salesno", "S01"}, {"ctmno", "C001"}, {"closemk", "1"}});
    f_->add("qzcrm", {{"tradeno", "T03"}, {"tradedate", "20240309"}, {"salesno", "S01"}, {"ctmno", "X"}, {"closemk", "1"}});
    output_ = std::make_unique<kv::shell::ReportOutput>(f_->ctx);
    output_->hooks.preview = [this](const kv::report::Document& doc, const QString& title) {
      pages_.push_back(doc.pageCount);
      titles_.push_back(title);
    };
    PdayqzcrmTableNames n;
    const std::string d = f_->data() + "/";
    n = {d + "qzcrm", d + "qzctm", d + "sktype", d + "supkind", d + "sales", d + "ctmsource"};
    form_ = std::make_unique<PdayqzcrmForm>(f_->ctx, nullptr, *output_, n);
    form_->create({"5", "2"});
  }

  template <class T>
  T* child(const char* name) {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  void press(const char* button) {
    form_->printBar()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  }

  std::unique_ptr<PeriodFixture> f_;
  std::unique_ptr<kv::shell::ReportOutput> output_;
  std::unique_ptr<PdayqzcrmForm> form_;
  std::vector<int> pages_;
  std::vector<QString> titles_;
};

TEST_F(PdayqzcrmFormTest, ControlsAndDefaults) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("期間服務記錄明細表"));
  EXPECT_EQ(form_->pcondflag(), 3);
  ASSERT_TRUE(form_->lastStatus().ok()) << form_->lastStatus().message();
  for (const char* n : {"Pchoice_x1", "Fgetkey2", "Getkey3", "Combo1", "Combo6", "Combo5", "Opkey1", "Stextbox1",
                        "Stextbox2", "Stextbox3", "Prtseter2"})
    EXPECT_NE(child<QWidget>(n), nullptr) << n;
  // The date range starts at the earliest and latest service dates.
  PdayqzcrmCriteria c = form_->readCriteria();
  EXPECT_EQ(c.fromDate.dtos(), "20240301");
  EXPECT_EQ(c.toDate.dtos(), "20240309");
  EXPECT_EQ(c.closeState, 3);
  EXPECT_TRUE(c.customerNo.empty() && c.customerNameFragment.empty() && c.handlerCode.empty());
  // The handler list: a blank entry, then the handlers; the name is echoed.
  auto* sales = child<kv::framework::combo>("Combo1");
  ASSERT_EQ(sales->count(), 3);
  sales->setCurrentIndex(2);
  EXPECT_EQ(child<kv::framework::stextbox>("Stextbox1")->text(), QStringLiteral("林處理"));
  EXPECT_EQ(form_->readCriteria().handlerCode, "S02");
  sales->setCurrentIndex(0);  // cleared again: no restriction
  EXPECT_EQ(form_->readCriteria().handlerCode, "");
}

TEST_F(PdayqzcrmFormTest, ButtonsRunTheRoutineWithTheCriteriaOfTheClick) {
  press("prvbtn");
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0], 1);
  // The preview window is called by the report's heading, not its layout file.
  EXPECT_EQ(titles_, std::vector<QString>{QStringLiteral("期間服務記錄明細表")});
  EXPECT_TRUE(f_->messages.lines().empty());
  EXPECT_TRUE(f_->tempFiles().empty());
  // A fragment no customer has: the empty-result message, also for the export.
  child<kv::framework::getkey>("Getkey3")->text()->setText(QStringLiteral("無此人"));
  press("prvbtn");
  press("exportbtn");
  EXPECT_EQ(f_->messages.lines(), (std::vector<std::string>{"S查無資料", "S查無資料"}));
  EXPECT_EQ(pages_.size(), 1u);
  EXPECT_TRUE(f_->tempFiles().empty());
}

// The preview as the program shows it lays out the page it stands on; the
// pages it shows as the clerk moves by keys and buttons are the pages of
// the whole run, page total included.
TEST_F(PdayqzcrmFormTest, PreviewShowsTheWholeRunsPagesAsItMoves) {
  for (int i = 0; i < 300; ++i) {
    const std::string day = "202404" + std::string(i / 30 + 1 < 10 ? "0" : "") + std::to_string(i / 30 + 1);
    f_->add("qzcrm", {{"tradeno", "N" + std::to_string(1000 + i)},
                      {"tradedate", day},
                      {"tradetime", std::to_string(10 + i % 9) + ":00"},
                      {"salesno", i % 2 ? "S01" : "S02"},
                      {"ctmno", i % 5 ? "C001" : "X"},
                      {"closemk", i % 3 ? "1" : "2"}});
  }
  auto* range = child<kv::framework::pchoice_x>("Pchoice_x1");
  ASSERT_TRUE(range);
  range->setValue(1, kv::Value::date(kv::Date::fromDtos("20240401")));
  range->setValue(2, kv::Value::date(kv::Date::fromDtos("20240430")));
  kv::report::Document whole;
  output_->hooks.preview = [&](const kv::report::Document& doc, const QString&) { whole = doc; };
  press("prvbtn");
  ASSERT_GE(whole.pageCount, 10);
  ASSERT_EQ(int(whole.pages.size()), whole.pageCount);

  output_->hooks.preview = nullptr;
  std::vector<int> shown;
  int count = 0;
  QString title;
  output_->hooks.previewPages = [&](kv::report::PageSource& pages, const QString& t) {
    kv::report::PreviewDialog dlg(pages, nullptr, t);
    dlg.show();
    title = t;
    count = pages.frame().pageCount;
    auto key = [&](int k) {
      QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
      QCoreApplication::sendEvent(&dlg, &e);
    };
    auto check = [&] {
      shown.push_back(dlg.currentPage());
      const kv::report::Page* page = dlg.shownPage();
      const kv::report::Page* same = whole.page(dlg.currentPage());
      ASSERT_TRUE(page && same);
      EXPECT_EQ(pages.frame().texts(*page), whole.texts(*same)) << "page " << dlg.currentPage();
    };
    check();
    key(Qt::Key_End);
    check();
    key(Qt::Key_PageUp);
    check();
    dlg.findChild<QToolButton*>(QStringLiteral("firstPage"))->click();
    key(Qt::Key_PageDown);
    check();
    dlg.findChild<QToolButton*>(QStringLiteral("lastPage"))->click();
    check();
  };
  press("prvbtn");
  EXPECT_EQ(count, whole.pageCount);
  EXPECT_EQ(title, QStringLiteral("期間服務記錄明細表"));
  EXPECT_EQ(shown, (std::vector<int>{1, whole.pageCount, whole.pageCount - 1, 2, whole.pageCount}));
  // The last page holds the month's count; every page names the total.
  EXPECT_TRUE(whole.texts(whole.pages.back()).contains(QStringLiteral("合計筆數: 300")));
  EXPECT_TRUE(whole.texts(whole.pages.back())
                  .filter(QStringLiteral("共 %1 頁").arg(whole.pageCount))
                  .size() >= 1);
  EXPECT_TRUE(f_->tempFiles().empty());
}

}  // namespace
}  // namespace kv::reports
