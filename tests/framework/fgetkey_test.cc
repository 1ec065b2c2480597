// The lookup fields on a window, driven offscreen: focus per state, F2 and
// the double-click through the lookup window, the check on leaving with its
// refusals, no check through the window or the message box, and undo while
// a refused value stands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/text.h"
#include "framework/fgetkey.h"
#include "framework/stdforms.h"
#include "lookup_util.h"
#include "shell/settings_positions.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Drives two lookup fields on a small form with real focus, key and mouse events. FieldForm
// supplies the fields, a plain line edit and the undo and save buttons; FieldWidgetTest builds it
// anew for each test, sets its state number and types into its boxes. The tests then compare
// focus, box text and the collected message lines. The state is set before the focus moves, and
// messages are cleared between steps because they accumulate. Most lookups answer through an
// opener callback, while the last test runs the modal window itself.
class FieldForm : public stdforms {
 public:
  explicit FieldForm(kv::shell::RuntimeContext& c) : stdforms(c, QStringLiteral("fieldform")) {}
  fgetkey* key = nullptr;
  bgetkey* code = nullptr;
  QLineEdit* other = nullptr;
  QPushButton* undo = nullptr;
  QPushButton* save = nullptr;
  int saves = 0;

 protected:
  void createControls() override {
    auto* lay = new QVBoxLayout(this);
    key = new fgetkey(this, QStringLiteral("Fgetkey1"));
    code = new bgetkey(this, QStringLiteral("Bgetkey1"));
    other = new QLineEdit(this);
    undo = new QPushButton(QStringLiteral("undo"), this);
    // Apart from the click handler, undo and save differ only in their names and captions, yet the
    // tests expect leaving a box for undo to skip the check and leaving for save to run it.
    undo->setObjectName(QStringLiteral("abortbtn"));
    lay->addWidget(key);
    lay->addWidget(code);
    lay->addWidget(other);
    lay->addWidget(undo);
    save = new QPushButton(QStringLiteral("save"), this);
    save->setObjectName(QStringLiteral("savebtn"));
    // Counts delivered clicks, so a test can tell a dropped click from one that reached the
    // button.
    connect(save, &QPushButton::clicked, this, [this] { ++saves; });
    lay->addWidget(save);
  }
};

class FieldWidgetTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    ensureApp();
    form = std::make_unique<FieldForm>(ctx);
    form->setWorkspace(&callerWorkspace());
    form->create({});
    // A widget reports hasFocus() only in the active window, so the focus tests mean nothing
    // unless this succeeds.
    ASSERT_TRUE(showActive(form.get()));
  }
  void TearDown() override {
    // The form was built on ctx and given a workspace pointer, so it is destroyed before the base
    // fixture tears down.
    form.reset();
    LookupTest::TearDown();
  }
  void setState(int s) {
    form->state().pcondflag = s;
    form->refreshForm();
  }
  // Types into the box and leaves it with Tab.
  void typeAndLeave(QLineEdit* box, const QString& text) {
    box->setFocus();
    QApplication::processEvents();
    // A refused value is still in the box on the next call; without clearing, "ZZ" followed by
    // "B2" would be typed as one text.
    box->clear();
    keyClicks(box, text);
    keyClick(box, Qt::Key_Tab);
    QApplication::processEvents();
  }
  std::unique_ptr<FieldForm> form;
};

TEST_F(FieldWidgetTest, FocusFollowsTheStateAndTheKeyMark) {
  form->key->props().pmainkey = true;
  struct Case {
    int state;
    bool keyFocus, codeFocus;
  } cases[] = {{1, true, true}, {2, false, false}, {3, false, true}, {7, false, false}};
  for (const Case& c : cases) {
    setState(c.state);
    // Parking the focus on the plain edit first makes a refusal visible. A box still holding the
    // focus from an earlier step would otherwise look as if it had accepted it.
    form->other->setFocus();
    form->key->text()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form->key->text()->hasFocus(), c.keyFocus) << c.state;
    form->other->setFocus();
    form->code->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form->code->hasFocus(), c.codeFocus) << c.state;
  }
}

TEST_F(FieldWidgetTest, LeavingChecksTheCodeAndKeepsFocusOnRefusal) {
  setState(1);
  lookupbox* box = form->key->text();
  // The mark reverses the check: in state 1 the marked box refuses A1 because it exists and
  // accepts NEW, while the unmarked code box below refuses ZZ because it is missing.
  box->props().pmainkey = true;
  typeAndLeave(box, "A1");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此編號已存在檔內"}));
  EXPECT_TRUE(box->hasFocus()) << "focus stays";
  EXPECT_EQ(box->text(), "A1") << "the value as typed";
  messages.clear();
  typeAndLeave(box, "NEW");
  EXPECT_TRUE(messages.lines().empty());
  EXPECT_FALSE(box->hasFocus()) << "accepted: the focus moves on";
  // A referring box while editing: a missing code is refused, a blank one accepted.
  setState(3);
  typeAndLeave(form->code, "ZZ");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此資料不在檔內"}));
  EXPECT_TRUE(form->code->hasFocus());
  messages.clear();
  typeAndLeave(form->code, " B2");  // leading blanks ignored by the index lookup
  EXPECT_TRUE(messages.lines().empty());
  typeAndLeave(form->code, "");
  EXPECT_TRUE(messages.lines().empty());
}

TEST_F(FieldWidgetTest, UndoCanBeReachedWhileARefusedValueStands) {
  setState(3);
  typeAndLeave(form->code, "ZZ");
  ASSERT_TRUE(form->code->hasFocus());
  messages.clear();
  // The mouse reason imitates a press without sending a click. Messages were cleared just before,
  // so a line found afterwards could only come from this move.
  form->undo->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(form->undo->hasFocus());
  EXPECT_TRUE(messages.lines().empty()) << "no check on the way to undo";
  setState(7);  // the undo
  typeAndLeave(form->code, "ZZ");
  EXPECT_TRUE(messages.lines().empty()) << "after undo any value is accepted";
}

TEST_F(FieldWidgetTest, AClickAwayFromARefusedValueIsDropped) {
  setState(3);
  form->code->setFocus();
  keyClicks(form->code, "ZZ");
  // A press gives the focus first (as the window does), then is delivered.
  auto click = [&] {
    form->save->setFocus(Qt::MouseFocusReason);
    mouseClick(form->save);
  };
  click();
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此資料不在檔內"}));
  EXPECT_EQ(form->saves, 0) << "the save button was never reached";
  EXPECT_TRUE(form->code->hasFocus());
  messages.clear();
  // Replaces the refused ZZ with an existing code, so the same two steps now deliver the click and
  // saves goes from 0 to 1.
  form->code->setText("B2");
  click();
  EXPECT_TRUE(messages.lines().empty());
  EXPECT_EQ(form->saves, 1);
}

TEST_F(FieldWidgetTest, F2AndDoubleClickOpenTheWindowWithTheirArguments) {
  setState(3);
  std::vector<std::string> calls;
  // Padded to ten characters; the box is expected to show just "B2". The opener captures this
  // variable by reference, so assigning it later changes the next answer.
  std::string answer = "B2        ";
  bgetkey* box = form->code;
  box->props().pshowform = "seekctm";
  box->props().pshowrow = 7;
  box->opener = [&](const std::string& name, const std::string& v, int row, int col) {
    calls.push_back(name + "|" + v + "|" + std::to_string(row) + "|" + std::to_string(col));
    // The mark must be set while the opener runs and empty once F2 has been handled, so it can
    // only be observed from in here.
    EXPECT_EQ(form->state().pfuture2, "WINDOWS");
    return answer;
  };
  box->setFocus();
  keyClicks(box, "A ");
  keyClick(box, Qt::Key_F2);
  // Name, typed value, row and column: the trailing blank of "A " is passed on, 7 comes from
  // pshowrow, and 5 is the column used when the test sets none.
  EXPECT_EQ(calls, (std::vector<std::string>{"seekctm|A |7|5"}));
  EXPECT_EQ(box->text(), "B2");
  EXPECT_TRUE(box->hasFocus());
  EXPECT_TRUE(form->state().pfuture2.empty()) << "the mark is consumed";
  // Quit leaves the value; the double-click opens it too.
  answer = "NOSHOW";
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), box->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &dbl);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(box->text(), "B2");
  // The next leave runs the whole check.
  box->setText("QQ");
  keyClick(box, Qt::Key_Tab);
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此資料不在檔內"}));
}

TEST_F(FieldWidgetTest, NoWindowWhileBrowsing) {
  setState(2);
  int opened = 0;
  form->code->opener = [&](const std::string&, const std::string&, int, int) {
    ++opened;
    return std::string("A1");
  };
  // Called directly because the box takes no focus in state 2, so F2 could not show whether
  // openLookup itself declines.
  form->code->openLookup(true);
  EXPECT_EQ(opened, 0);
}

TEST_F(FieldWidgetTest, Position80TypesCapitals) {
  // Written after the form was built, so the box has to pick the setting up later than its
  // construction.
  kv::shell::write(ctx, kv::shell::mark::kUpperCodes, "1");
  setState(3);
  form->code->setFocus();
  keyClicks(form->code, "b2");
  EXPECT_EQ(form->code->text(), "B2");
  keyClick(form->code, Qt::Key_Tab);
  EXPECT_TRUE(messages.lines().empty());
}

TEST_F(FieldWidgetTest, PickedRecordKeyIsRefusedWhenLeftWhileAdding) {
  setState(1);
  lookupbox* box = form->key->text();
  box->props().pmainkey = true;
  box->opener = [](const std::string&, const std::string&, int, int) { return std::string("A1"); };
  box->setFocus();
  keyClick(box, Qt::Key_F2);
  EXPECT_TRUE(messages.lines().empty());
  // A picked value is not exempt: F2 brings in A1 silently, then Tab checks it like typed text and
  // finds it already exists.
  keyClick(box, Qt::Key_Tab);
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此編號已存在檔內"}));
}

}  // namespace
}  // namespace kvfw

// ---- The real lookup window, modal ------------------------------------------

#include <QTimer>

#include "framework/showgrid.h"

namespace kvfw {
namespace {

// Runs `step` on the lookup window once it is the active modal window.
void whenModal(std::function<void(kv::framework::LookupWindow*)> step) {
  // The zero timer fires inside the event loop of the modal window, so this must be called before
  // the key that opens it, which blocks until the window closes. If no lookup window is active
  // yet, the function posts itself again. The step is copied because this call has returned by
  // then.
  QTimer::singleShot(0, [step] {
    auto* w = qobject_cast<kv::framework::LookupWindow*>(QApplication::activeModalWidget());
    if (!w) {
      whenModal(step);
      return;
    }
    step(w);
  });
}

TEST_F(FieldWidgetTest, F2OpensTheWindowEnterPicksAndTheLeaveChecks) {
  setState(3);
  bgetkey* box = form->code;
  box->props().pshowform = "seekqzctm";
  box->props().pshowselect = "qzctm";
  box->props().pshoworder = "qzctmn";
  box->props().pshowkey = "ctmno";
  ASSERT_TRUE(form->workspace()->useTable("qz!qzctm").ok());
  // Selects ctm beforehand, so the later alias check shows that the lookup left the caller's
  // selection as it was.
  ASSERT_TRUE(form->workspace()->select("ctm").ok());
  box->setFocus();
  keyClicks(box, "C002");
  std::string caption;
  whenModal([&](kv::framework::LookupWindow* w) {
    caption = w->windowTitle().toStdString();
    QTableView* g = w->grid()->grid();
    g->setCurrentIndex(g->model()->index(1, 0));  // C003
    // Return has to go to the grid, since there it picks the current row and closes the window.
    g->setFocus();
    keyClick(g, Qt::Key_Return);
  });
  keyClick(box, Qt::Key_F2);
  EXPECT_EQ(caption, "客戶查詢視窗");
  EXPECT_EQ(box->text(), "C003");
  EXPECT_TRUE(messages.lines().empty()) << "no check when the window opened";
  EXPECT_EQ(form->workspace()->selected()->alias(), "ctm");
  // The cursor behind the lookup list must not stay open in the caller's workspace.
  EXPECT_EQ(form->workspace()->cursor("qzctm_sv"), nullptr);
  keyClick(box, Qt::Key_Tab);
  EXPECT_TRUE(messages.lines().empty()) << "the picked code exists";
  // Quit leaves the typed value.
  box->setFocus();
  box->setText("C00");
  whenModal([](kv::framework::LookupWindow* w) { w->grid()->quitButton()->click(); });
  keyClick(box, Qt::Key_F2);
  EXPECT_EQ(box->text(), "C00");
}

}  // namespace
}  // namespace kvfw
