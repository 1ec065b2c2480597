// The lookup window on its grid, driven offscreen: Enter and double-clicks
// by column, OK and quit, the refusal that keeps the window open, and the
// view opened for the window only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "engine/text.h"
#include "framework/showgrid.h"
#include "lookup_util.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Tests here share the caller's workspace made in SetUp: ctm is selected and sales is open, which
// the handler-name column needs.
class ShowgridTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    ensureApp();
    ws = &callerWorkspace(true);
  }
  // The spec is dereferenced at once, so the name must be a known window. A failed start or
  // activation is recorded without ending the test, and the caller owns the window handed back.
  std::unique_ptr<LookupWindow> open(const char* name, const std::string& key) {
    auto w = std::make_unique<LookupWindow>(ctx, *ws, *lookupWindowSpec(name));
    kv::Status st = w->start(key, 5, 20);
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_TRUE(showActive(w.get()));
    return w;
  }
  // A plain click goes first and the double-click event follows, the order in which a real
  // double-click reaches a widget. The point is the cell's centre in viewport coordinates, so the
  // event goes to the viewport and not to the table view.
  void doubleClick(LookupWindow* w, int row, int col) {
    QTableView* g = w->grid()->grid();
    const QPoint at = g->visualRect(g->model()->index(row, col)).center();
    mouseClickAt(g->viewport(), at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, g->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &dbl);
    QApplication::processEvents();
  }
  // The cell is made current before the key is sent, because Enter carries no position of its own.
  void enterAt(LookupWindow* w, int row, int col) {
    QTableView* g = w->grid()->grid();
    g->setCurrentIndex(g->model()->index(row, col));
    g->setFocus();
    keyClick(g, Qt::Key_Return);
  }
  kv::Workspace* ws = nullptr;
};

TEST_F(ShowgridTest, MembersAreNamedAndCaptioned) {
  auto w = open("seekqzctm", "");
  EXPECT_EQ(w->objectName().isEmpty() ? w->formSetName() : w->formSetName(), "stdforms");
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("客戶查詢視窗"));
  EXPECT_NE(w->findChild<QWidget*>("Showgrid1"), nullptr);
  EXPECT_NE(w->findChild<QTableView*>("Grid1"), nullptr);
  EXPECT_NE(w->findChild<QToolButton*>("Command1"), nullptr);
  EXPECT_NE(w->findChild<QToolButton*>("Command2"), nullptr);
  EXPECT_EQ(w->grid()->grid()->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("客戶代號"));
  // Row 1 is C002, whose salesno S2 is turned into "Bob" through the sales table.
  EXPECT_EQ(w->grid()->grid()->model()->data(w->grid()->grid()->model()->index(1, 6)).toString(), "Bob");
}

TEST_F(ShowgridTest, EnterPicksInColumnOneOnly) {
  auto w = open("seekqzctm", "C002");
  // The start key C002 leaves C002, C003 and C004, so row 0 is C002 and row 1 below is C003.
  enterAt(w.get(), 0, 2);
  EXPECT_FALSE(w->released()) << "Enter in another column picks nothing";
  enterAt(w.get(), 1, 0);
  EXPECT_TRUE(w->released());
  EXPECT_EQ(kv::text::rtrim(w->result()), "C003");
  EXPECT_EQ(ws->cursor("qzctm_sv"), nullptr) << "the view is closed with the window";
  EXPECT_EQ(ws->selected()->alias(), "ctm");
}

TEST_F(ShowgridTest, DoubleClicksByColumn) {
  {
    auto w = open("seeksales", "");
    doubleClick(w.get(), 0, 0);
    EXPECT_TRUE(w->released());
    EXPECT_EQ(kv::text::rtrim(w->result()), "S1");
  }
  {
    auto w = open("seekqzctm", "");
    doubleClick(w.get(), 1, 2);
    EXPECT_FALSE(w->released()) << "a third column does nothing";
    // The second column picks as well as the first, and the earlier double-click without effect
    // leaves the window usable.
    doubleClick(w.get(), 1, 1);
    EXPECT_TRUE(w->released());
    EXPECT_EQ(kv::text::rtrim(w->result()), "C002");
  }
}

TEST_F(ShowgridTest, RefusedCustomerKeepsTheWindowButColumnTwoCloses) {
  ctx._xDtgmark = 1;
  // C003's group "G" is a prefix of both entries but equals neither, so the customer is refused.
  ctx._xDtglist = "G1,G10,";
  auto w = open("seekqzctm", "C");
  enterAt(w.get(), 2, 0);  // C003, group "G"
  EXPECT_FALSE(w->released());
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S非群組無權限,故不可異動"}));
  // The first column kept the window open on the same row; the second column releases it although
  // the customer is still refused.
  doubleClick(w.get(), 2, 1);
  EXPECT_TRUE(w->released());
  EXPECT_EQ(w->result(), "C") << "the start key comes back";
}

TEST_F(ShowgridTest, OkOnAnEmptyListAndQuitReturnNoshow) {
  {
    // ZZZ sorts after C004, so the list has no row for OK to pick.
    auto w = open("seekqzctm", "ZZZ");
    mouseClick(w->grid()->okButton());
    EXPECT_TRUE(w->released());
    EXPECT_EQ(w->result(), "NOSHOW");
  }
  {
    auto w = open("seekqzctm", "");
    mouseClick(w->grid()->quitButton());
    EXPECT_EQ(w->result(), "NOSHOW");
  }
  {
    auto w = open("seekqzctm", "");
    // The current cell is in the fifth column, where OK still returns the first column's code.
    w->grid()->grid()->setCurrentIndex(w->grid()->grid()->model()->index(3, 4));
    mouseClick(w->grid()->okButton());
    EXPECT_EQ(kv::text::rtrim(w->result()), "C004") << "OK picks the current row";
  }
}

TEST_F(ShowgridTest, ModalOpenHandsBackTheStartKeyAfterARefusalInColumnTwo) {
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G1,G10,";
  // openLookupWindow does not return until its window is done, so the pick is queued beforehand
  // and runs inside the modal event loop.
  QTimer::singleShot(0, [this] {
    auto* w = qobject_cast<LookupWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    w->grid()->pickCell(0, 1, true);  // C003, first of the list from "C0025"
  });
  EXPECT_EQ(openLookupWindow(ctx, *ws, "seekqzctm", "C0025", 5, 20), "C0025");
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S非群組無權限,故不可異動"}));
}

TEST_F(ShowgridTest, UnknownWindowGivesNoshowWithAMessage) {
  // No timer is needed here: an unknown name returns at once, with no window to answer.
  EXPECT_EQ(openLookupWindow(ctx, *ws, "seeknothing", "", 1, 1), "NOSHOW");
  EXPECT_EQ(messages.lines().size(), 1u);
}

}  // namespace
}  // namespace kvfw
