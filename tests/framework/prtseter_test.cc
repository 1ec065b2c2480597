// The print bar and the page-range chooser: rights and position 108, what
// each button hands to runbtn, the chooser's answers (its close box
// cancels) and the reading of a typed range (backwards is turned round).
#include "framework/prtseter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTimer>
#include <tuple>

#include "framework/controls.h"
#include "framework/getppage.h"
#include "framework/stdforms.h"

namespace kv::framework {
namespace {

// One application serves all the tests in the program and is left alive. Its arguments are static
// because QApplication refers to them for as long as it exists.
void app() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "prtseter_test";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// A form with nothing on it but the print bar. The bar is null until create() has built the
// controls. The name given here comes back in the export script, "ex_pdayqzcrm".
class ReportForm : public stdforms {
 public:
  explicit ReportForm(shell::RuntimeContext& ctx) : stdforms(ctx, QStringLiteral("pdayqzcrm")) {}
  prtseter* bar = nullptr;

 protected:
  void createControls() override { bar = new prtseter(this, QStringLiteral("Prtseter2")); }
};

// sendEvent delivers at once and leaves ownership with the caller, so the events can live on the
// stack and the effect is there on return.
void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// A line edit inserts the event's text and not its key code, so any character other than a digit
// or a minus can share one key code.
void typeText(QWidget* w, const QString& text) {
  for (QChar c : text) key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : c == QLatin1Char('-') ? Qt::Key_Minus : Qt::Key_X, QString(c));
}

using Call = std::tuple<int, int, int, std::string>;

class PrtseterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ctx.normaliseMarks();
  }
  // The arguments 5 and 2 are the pair under which the rights test stores its string. runbtn can
  // be replaced only after create(), because the bar does not exist before.
  std::unique_ptr<ReportForm> form(const std::vector<std::string>& args = {"5", "2"}) {
    auto f = std::make_unique<ReportForm>(ctx);
    f->create(args);
    // The plain pointer stays valid when the unique_ptr is handed to the caller, since the form
    // itself does not move. The busy picture is noted during the call, as it is hidden again
    // afterwards. isVisibleTo is used because the form is not shown, which would make isVisible()
    // false.
    f->bar->runbtn = [this, fp = f.get()](const shell::OutputRequest& r) {
      calls.emplace_back(r.mode, r.firstPage, r.lastPage, r.exportScript);
      busy.push_back(fp->bar->runboy()->isVisibleTo(fp));
    };
    return f;
  }
  shell::RuntimeContext ctx;
  std::vector<Call> calls;
  std::vector<bool> busy;
};

const char* kSeven[] = {"prvbtn", "trsbtn", "prtbtn", "exitbtn", "prtsetbtn", "prgsetbtn", "exportbtn"};

// Gives one digit for each button in the order of kSeven. A button that is missing, hidden or
// disabled counts as 0.
std::string visibleButtons(ReportForm& f) {
  std::string out;
  for (const char* n : kSeven) {
    auto* b = f.bar->findChild<QPushButton*>(QString::fromLatin1(n));
    out += b && b->isVisibleTo(&f) && b->isEnabled() ? '1' : '0';
  }
  return out;
}

// Position 40 puts the rights string in force, and position 108 set to "!" hides export in either
// case. For example, "1011111111" has a 0 in second place, which gives "1101111", where the third
// digit is prtbtn.
TEST_F(PrtseterTest, RightsAndPosition108) {
  struct Case {
    const char* pos40;
    const char* rights;  // nullptr: no rights string for (5, 2)
    const char* pos108;
    const char* visible;  // prv trs prt exit prtset prgset export
  };
  const Case cases[] = {
      {"0", "1000000000", " ", "1111111"},  // rights not in force: all seven
      {"0", "1111111111", "!", "1111110"},  // 108 "!" hides export anyway
      {"1", "1111101111", " ", "1111110"},  // sixth character: export only
      {"1", "1011111111", " ", "1101111"},  // second: the printer button only
      {"1", "1111", " ", "1111111"},        // a short string leaves the rest
      {"1", nullptr, " ", "1111111"},       // no string: full rights
      {"1", "1111111111", "!", "1111110"},
  };
  for (const Case& c : cases) {
    ctx.setmark(40, c.pos40);
    ctx.setmark(108, c.pos108);
    // Without this the case with no rights string would still find the one from the row before.
    ctx.clearUr();
    if (c.rights) ctx.setUr(5, 2, std::string(c.rights));
    auto f = form();
    f->rightsActivation();
    EXPECT_EQ(visibleButtons(*f), c.visible) << c.pos40 << " " << (c.rights ? c.rights : "-") << " " << c.pos108;
  }
}

TEST_F(PrtseterTest, OutputButtonsCallRunbtnWithTheBusyPicture) {
  auto f = form();
  // The bar holds a hidden button that is also named runbtn, separate from the callback replaced
  // in form().
  EXPECT_FALSE(f->bar->findChild<QPushButton*>(QStringLiteral("runbtn"))->isVisibleTo(f.get()));
  for (const char* n : {"prtbtn", "prvbtn", "trsbtn", "exportbtn"})
    f->bar->findChild<QPushButton*>(QString::fromLatin1(n))->click();
  // Pages 0 and 0 ask for the whole report, and only the export passes on a script name.
  EXPECT_EQ(calls, (std::vector<Call>{{1, 0, 0, ""}, {2, 0, 0, ""}, {3, 0, 0, ""}, {6, 0, 0, "ex_pdayqzcrm"}}));
  EXPECT_EQ(busy, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(f->bar->runboy()->isVisibleTo(f.get()));
}

// A range with 0 at either end is handed on as it is and not turned round, so "5-" stays 5 and 0.
// NOPRT makes no call at all.
TEST_F(PrtseterTest, PageRangeAnswersAndTheirPrints) {
  const std::pair<const char*, std::vector<Call>> cases[] = {
      {"3-7", {{1, 3, 7, ""}}},
      {"5-", {{1, 5, 0, ""}}},    // 0 at one end: every page
      {"7-3", {{1, 3, 7, ""}}},   // typed backwards: turned round
      {"  -  ", {{1, 0, 0, ""}}}, // no digits: every page
      {"ALL", {{1, 0, 0, ""}}},
      {"NOPRT", {}},
  };
  auto f = form();
  for (const auto& [scope, expected] : cases) {
    calls.clear();
    busy.clear();
    // The value is copied under a new name because a structured binding cannot be captured
    // directly in C++17.
    f->bar->askPageScope = [s = scope] { return QString::fromLatin1(s); };
    f->bar->printPageRange();
    EXPECT_EQ(calls, expected) << scope;
    for (bool b : busy) EXPECT_FALSE(b) << "no busy picture on this path";
  }
}

TEST_F(PrtseterTest, ChooserAnswers) {
  // Each case drives the window while it runs modally.
  struct Case {
    const char* what;
    std::function<void(GetppageWindow&)> drive;
    QString expected;
  };
  auto option = [](GetppageWindow& w, const char* name) {
    w.chooser()->findChild<QRadioButton*>(QString::fromLatin1(name))->click();
  };
  auto press = [](GetppageWindow& w, const char* name) {
    w.chooser()->findChild<QPushButton*>(QString::fromLatin1(name))->click();
  };
  const std::vector<Case> cases = {
      {"confirm on all pages", [&](GetppageWindow& w) { press(w, "Command1"); }, QStringLiteral("ALL")},
      {"pages, offered range",
       [&](GetppageWindow& w) {
         option(w, "Option2");
         auto* t = w.chooser()->findChild<QLineEdit*>(QStringLiteral("Text1"));
         EXPECT_TRUE(t->isEnabled());
         // The field pads its text on the left, while pageScope() returns it without the blanks.
         EXPECT_EQ(t->text(), QStringLiteral("    1-100"));
         press(w, "Command1");
       },
       QStringLiteral("1-100")},
      {"pages typed",
       [&](GetppageWindow& w) {
         option(w, "Option2");
         auto* t = w.chooser()->findChild<QLineEdit*>(QStringLiteral("Text1"));
         t->selectAll();
         t->setFocus();
         // The field drops the x. The chooser returns "9-4" as typed; turning it round is left to
         // printPageRange.
         typeText(t, QStringLiteral("9-4x"));
         key(t, Qt::Key_Return);  // the default button
       },
       QStringLiteral("9-4")},
      {"back to all", [&](GetppageWindow& w) { option(w, "Option2"); option(w, "Option1"); press(w, "Command1"); },
       QStringLiteral("ALL")},
      {"cancel button", [&](GetppageWindow& w) { press(w, "Command2"); }, QStringLiteral("NOPRT")},
      {"escape", [&](GetppageWindow& w) { key(&w, Qt::Key_Escape); }, QStringLiteral("NOPRT")},
      {"close box", [&](GetppageWindow& w) { w.close(); }, QStringLiteral("NOPRT")},
  };
  for (const Case& c : cases) {
    GetppageWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("列印頁數選擇視窗"));
    EXPECT_FALSE(w.chooser()->findChild<QLineEdit*>(QStringLiteral("Text1"))->isEnabled());
    // exec() blocks until the window ends, so the case is queued first and runs inside the
    // window's own event loop. The captured references hold because exec() returns within the same
    // pass.
    QTimer::singleShot(0, &w, [&] { c.drive(w); });
    // Tying the timer to the window discards it together with the window, so it cannot strike a
    // later case.
    QTimer::singleShot(3000, &w, [&] { w.done(99); });  // a case that does not end the window fails
    const int r = w.exec();
    EXPECT_NE(r, 99) << c.what;
    EXPECT_EQ(w.pageScope(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kv::framework
