// The help bar: the first calculator on the path started detached each
// time, a clear message without one, the help topic from helpkv, and the
// calendar window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <filesystem>

#include "framework/fhelp.h"
#include "framework/stdforms.h"
#include "framework_util.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Exercises the calculator, help topic and calendar actions of the help bar, with callbacks in
// place of their outside effects. HelpForm hosts the bar, and HelpBarTest points it at a bin
// folder under the test root and records each program start. Problems are read from the message
// lines of the base fixture.
class HelpForm : public stdforms {
 public:
  explicit HelpForm(kv::shell::RuntimeContext& c) : stdforms(c, QStringLiteral("helpform")) {}
  fhelp* bar = nullptr;

 protected:
  void createControls() override {
    auto* lay = new QVBoxLayout(this);
    bar = new fhelp(this);
    lay->addWidget(bar);
  }
};

class HelpBarTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ensureApp();
    ctx.startFolder = root;
    bin = root + "/bin";
    std::filesystem::create_directories(bin);
    form = std::make_unique<HelpForm>(ctx);
    form->create({});
    // Replaces the search path, so calculators installed on the machine cannot change the result.
    form->bar->calculatorPaths = {QString::fromStdString(bin)};
    form->bar->starter = [this](const QString& p, const QStringList& args) {
      started.push_back(p.toStdString());
      EXPECT_TRUE(args.isEmpty());
      return true;
    };
  }
  void TearDown() override {
    form.reset();
    FrameworkTest::TearDown();
  }
  void program(const std::string& name) {
    QFile f(QString::fromStdString(bin + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // A newly written file has no execute permission, which a search for programs needs.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  std::string bin;
  std::vector<std::string> started;
  std::unique_ptr<HelpForm> form;
};

TEST_F(HelpBarTest, CalculatorFirstOfTheListEachClickAnother) {
  form->bar->runCalculator();
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{kMsgNoCalculator}));
  program("xcalc");
  // Created after xcalc yet expected to start, so the bar's own order of names decides, not the
  // order of creation.
  program("galculator");
  mouseClick(form->bar->cacul());
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form->bar->image(1), &up);  // the picture acts as the button
  EXPECT_EQ(started, (std::vector<std::string>{bin + "/galculator", bin + "/galculator"}));
}

TEST_F(HelpBarTest, HelpTopicFromHelpkv) {
  std::vector<HelpTopic> shown;
  form->bar->showTopic = [&](const HelpTopic& t) { shown.push_back(t); };
  form->bar->runHelp();  // a blank topic does nothing
  EXPECT_TRUE(messages.lines().empty());
  form->bar->ptopic = "CH08";
  form->bar->runHelp();
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S說明檔(helpkv)不存在"}));
  messages.clear();
  // The same call failed before this table existed and succeeds afterwards, so the bar must look
  // for the file on each request. CH08 also has to match although its field is ten wide.
  kvtest::makeTable(root + "/HELPKV", {{"topic", 'C', 10}, {"title", 'C', 60}, {"details", 'M', 4}}, {});
  addRows(root + "/HELPKV", {{{"topic", T("CH08")}, {"title", T("Lists")}, {"details", T("How to edit a list")}}});
  form->bar->runHelp();
  // Stops the test here if no topic arrived, before shown[0] is read.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Lists");
  EXPECT_EQ(shown[0].details, "How to edit a list");
  form->bar->ptopic = "CH13";
  form->bar->runHelp();
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S說明主題(CH13)不在說明檔內"}));
}

TEST_F(HelpBarTest, CalendarWindowIsModalAndTheFormIsRefreshed) {
  std::vector<std::string> seen;
  // Inspects the dialog and returns at once instead of blocking. A failed ASSERT leaves only this
  // lambda; seen then stays empty and the comparison after the click fails too.
  form->bar->runModal = [&](QDialog* d) {
    auto* cal = d->findChild<QCalendarWidget*>();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->size(), QSize(300, 192));
    EXPECT_EQ(cal->selectedDate(), QDate::currentDate());
    EXPECT_TRUE(d->isModal());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    seen.push_back(d->windowTitle().toStdString());
  };
  mouseClick(form->bar->cale());
  EXPECT_EQ(seen, (std::vector<std::string>{"萬年曆"}));
  EXPECT_EQ(form->bar->cale()->toolTip(), QString::fromUtf8("萬年曆"));
}

}  // namespace
}  // namespace kvfw
