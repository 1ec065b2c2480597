// The message service: every letter code's box, the scripted answers of the
// test service, and the program's QMessageBox service answered by clicking.
#include <QApplication>
#include <QLabel>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/msgbox.h"
#include "shell/msgbox_qt.h"
#include "shell/runtime_context.h"

using namespace kv::shell;

namespace {

// Checks kind, icon, title and buttons for one text at a time. A small letter counts as its
// capital ("y" gives the same box as "Y"), while an unknown letter, an empty text and a text that
// starts with a multi-byte character all give kNone with no title and no buttons.
TEST(ParseMessage, EveryLetterPicksItsBox) {
  struct Case {
    const char* text;
    BoxKind kind;
    BoxIcon icon;
    const char* title;
    // Compared as a vector, so the order counts as well as the set; the first button is the one
    // the services treat as default.
    std::vector<Button> buttons;
  } cases[] = {
      {"S更新完成", BoxKind::kInfo, BoxIcon::kInformation, "訊息視窗", {kOk}},
      {"W檔案使用中", BoxKind::kStop, BoxIcon::kStop, "警示視窗", {kOk}},
      {"X服務日期未輸入", BoxKind::kOkCancel, BoxIcon::kStop, "警示視窗", {kOk, kCancel}},
      {"Y存檔完成,是否繼續", BoxKind::kYesNo, BoxIcon::kQuestion, "選擇視窗", {kYes, kNo}},
      {"Z三選一", BoxKind::kYesNoCancel, BoxIcon::kQuestion, "選擇視窗", {kYes, kNo, kCancel}},
      {"R重試", BoxKind::kRetryCancel, BoxIcon::kQuestion, "訊息視窗", {kRetry, kCancel}},
      {"I中止重試略過", BoxKind::kAbortRetryIgnore, BoxIcon::kQuestion, "訊息視窗", {kAbort, kRetry, kIgnore}},
      {"D請按任一鍵", BoxKind::kWait, BoxIcon::kNone, "", {}},
      {"C資料庫重整中,請稍後!......1/4", BoxKind::kTransient, BoxIcon::kNone, "", {}},
      {"y小寫也算", BoxKind::kYesNo, BoxIcon::kQuestion, "選擇視窗", {kYes, kNo}},
      {"Q不在表中", BoxKind::kNone, BoxIcon::kNone, "", {}},
      {"", BoxKind::kNone, BoxIcon::kNone, "", {}},
      {"訊息", BoxKind::kNone, BoxIcon::kNone, "", {}},  // a first character outside the table
  };
  for (const Case& c : cases) {
    MessageSpec m = parseMessage(c.text);
    EXPECT_EQ(m.kind, c.kind) << c.text;
    EXPECT_EQ(m.icon, c.icon) << c.text;
    EXPECT_EQ(m.title, c.title) << c.text;
    EXPECT_EQ(m.buttons, c.buttons) << c.text;
  }
}

TEST(ParseMessage, TheRestTrimmedIsTheMessage) {
  // The blank between letter and message is dropped, as are trailing blanks in the cases below.
  EXPECT_EQ(parseMessage("S 使用權限不足,不可使用此功能").text, "使用權限不足,不可使用此功能");
  EXPECT_EQ(parseMessage("s 新增或修改狀態下才可使用此功能  ").kind, BoxKind::kInfo);
  EXPECT_EQ(parseMessage("s 新增或修改狀態下才可使用此功能  ").text, "新增或修改狀態下才可使用此功能");
  EXPECT_EQ(parseMessage("W").text, "");  // the letter alone: a box with an empty message
  EXPECT_EQ(parseMessage("W").kind, BoxKind::kStop);
}

TEST(ScriptedMessages, ReturnsQueuedAnswersAndRecordsTexts) {
  // Answers are used in queue order by the first four boxes: kYes gives 6, kNo 7, kCancel 2 and
  // kIgnore 5. The queue is then empty for everything that follows.
  ScriptedMessages msgs({kYes, kNo, kCancel, kIgnore});
  RuntimeContext ctx;
  ctx.messages = &msgs;
  EXPECT_EQ(ctx.msgbox("Y存檔完成,是否繼續"), 6);
  EXPECT_EQ(ctx.msgbox("Y存檔完成,是否繼續"), 7);
  EXPECT_EQ(ctx.msgbox("X服務日期未輸入"), 2);
  EXPECT_EQ(ctx.msgbox("I略過"), 5);
  // Wait windows and unknown letters return 0 and use no answer.
  EXPECT_EQ(ctx.msgbox("C資料庫重整中,請稍後!......1/4"), 0);
  EXPECT_EQ(ctx.msgbox("D請按任一鍵"), 0);
  EXPECT_EQ(ctx.msgbox("Q什麼都不顯示"), 0);
  EXPECT_EQ(ctx.msgbox(""), 0);
  // No queued answer: the default (first) button, counted.
  EXPECT_EQ(ctx.msgbox("Z三選一"), 6);
  EXPECT_EQ(ctx.msgbox("S完成"), 1);
  // Only the Z and S boxes found the queue empty; the wait windows and the texts without a box are
  // not counted.
  EXPECT_EQ(msgs.unanswered(), 2);
  // Texts are recorded with their letter. Wait windows appear in the list although they use no
  // answer, but "Q..." and the empty text do not, since nothing would be shown for them.
  EXPECT_EQ(msgs.lines(), (std::vector<std::string>{"Y存檔完成,是否繼續", "Y存檔完成,是否繼續", "X服務日期未輸入",
                                                   "I略過", "C資料庫重整中,請稍後!......1/4", "D請按任一鍵",
                                                   "Z三選一", "S完成"}));
}

TEST(ScriptedMessages, AnAnswerTheBoxDoesNotOfferIsAScriptFault) {
  // The queued kYes does not fit an S box, which offers kOk alone, so the call throws and the test
  // script's error shows at once.
  ScriptedMessages msgs({kYes});
  EXPECT_THROW(msgs.msgbox("S只有確定"), std::logic_error);
}

TEST(ScriptedMessages, NoServiceShowsNothing) {
  // The messages pointer is left unset; msgbox then returns 0, a value that none of the buttons
  // checked above has.
  RuntimeContext ctx;
  EXPECT_EQ(ctx.msgbox("Y沒有服務"), 0);
}

// The program's service under the offscreen platform: a click on the box's
// button is what msgbox returns, and the first button is the default.
class QtMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "msgbox_test";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object per process, so an existing one is reused.
    if (!qApp) new QApplication(argc, argv);
  }
};

// Clicks `which` on the next modal message box, recording its looks.
struct Clicker {
  explicit Clicker(QMessageBox::StandardButton w) : which(w) {}
  QMessageBox::StandardButton which;
  QString title, text;
  int width = 0, titleWidth = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QAbstractButton* defaultButton = nullptr;
  QMessageBox::StandardButton defaultWhich = QMessageBox::NoButton;
  // Call before msgbox, which blocks in the box's own event loop. The zero timer fires inside that
  // loop, when the box is the active modal widget. The lambda holds this object's address, so the
  // Clicker must outlive the msgbox call.
  void arm() {
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      width = box->width();
      // Measured with the box's own font, to be compared with the width of the same box.
      titleWidth = QFontMetrics(box->font()).horizontalAdvance(title);
      icon = box->icon();
      // Everything is read before the click, because the click ends the box.
      defaultWhich = box->standardButton(box->defaultButton());
      box->button(which)->click();
    });
  }
};

TEST_F(QtMessages, ClickedButtonIsTheResult) {
  QtMessageService svc;
  struct Case { const char* text; QMessageBox::StandardButton click; int want; QMessageBox::StandardButton def; } cases[] = {
      {"Y存檔完成,是否繼續", QMessageBox::No, kNo, QMessageBox::Yes},
      {"Y存檔完成,是否繼續", QMessageBox::Yes, kYes, QMessageBox::Yes},
      {"X服務日期未輸入", QMessageBox::Cancel, kCancel, QMessageBox::Ok},
      {"Z三選一", QMessageBox::Cancel, kCancel, QMessageBox::Yes},
      {"R重試", QMessageBox::Retry, kRetry, QMessageBox::Retry},
      {"I中止", QMessageBox::Abort, kAbort, QMessageBox::Abort},
      {"W停止", QMessageBox::Ok, kOk, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    // A new Clicker for each case, so no value recorded from an earlier box can satisfy the
    // checks.
    Clicker k(c.click);
    k.arm();
    EXPECT_EQ(svc.msgbox(c.text), c.want) << c.text;
    EXPECT_EQ(k.defaultWhich, c.def) << c.text;
  }
  Clicker k(QMessageBox::Ok);
  k.arm();
  EXPECT_EQ(svc.msgbox("S 更新完成 "), kOk);
  EXPECT_EQ(k.title, QStringLiteral("訊息視窗"));
  EXPECT_EQ(k.text, QStringLiteral("更新完成"));
  EXPECT_EQ(k.icon, QMessageBox::Information);
}

// A box of one short word is still wide enough for its frame to show the
// whole title (frames cut a narrow box's title to "訊…窗" or "...").
TEST_F(QtMessages, AShortMessageLeavesRoomForTheWholeTitle) {
  QtMessageService svc;
  for (const char* text : {"S好", "W停", "Y是否?", "S 存檔完畢!"}) {
    SCOPED_TRACE(text);
    // Of the texts in this list only the Y box has a Yes button; the others are answered with Ok.
    Clicker k(QMessageBox::StandardButton(text[0] == 'Y' ? QMessageBox::Yes : QMessageBox::Ok));
    k.arm();
    svc.msgbox(text);
    // Zero would mean that no title was recorded, and the width checks below would prove little.
    ASSERT_GT(k.titleWidth, 0);
    EXPECT_GE(k.width, messageBoxWidthForTitle(k.title, QApplication::font()));
    // A fixed lower bound beside the helper's own figure: a title 60 pixels wide needs a box of at
    // least 240.
    EXPECT_GE(k.width, 2 * k.titleWidth + 120);
  }
}

TEST_F(QtMessages, TransientWaitWindowReturnsAtOnceAndIsReplaced) {
  QWidget main;
  main.resize(800, 523);
  main.show();
  QtMessageService svc(&main);
  EXPECT_EQ(svc.msgbox("C資料庫重整中,請稍後!......1/4"), 0);
  // Collects the texts of all visible top-level widgets named "waitWindow". Comparing the whole
  // list shows that a second message replaces the first window and does not open another beside
  // it.
  auto shownWaitLabels = [] {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("waitWindow") && w->isVisible())
        texts << static_cast<QLabel*>(w)->text();
    return texts;
  };
  EXPECT_EQ(shownWaitLabels(), QStringList{QStringLiteral("資料庫重整中,請稍後!......1/4")});
  EXPECT_EQ(svc.msgbox("C資料庫重整中,請稍後!......2/4"), 0);
  EXPECT_EQ(shownWaitLabels(), QStringList{QStringLiteral("資料庫重整中,請稍後!......2/4")});
  svc.clearWaitWindow();
  EXPECT_TRUE(shownWaitLabels().isEmpty());
}

}  // namespace
