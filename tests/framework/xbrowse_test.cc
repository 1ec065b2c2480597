// The detail grid: insert, delete and copy of rows with the renumbering of
// their line numbers, the column mask and the entry step, over a
// table-buffered cursor whose stored rows the command bar's undo brings back.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <filesystem>

#include "engine/text.h"
#include "framework/grid_logic.h"
#include "lookup_util.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Calls the grid's row functions straight on a cursor, with no widget. Each test gets its cursor
// from lines(), puts the pointer on a row, runs one operation, reads current() and then rows().
// That order matters, because rows() walks the cursor to its end and so loses the position the
// operation left.
class GridLogicTest : public FrameworkTest {
 protected:
  // ln1 with `n` rows (line_no 1..n, goodno G1..Gn), table-buffered.
  kv::Cursor* lines(int n) {
    std::vector<std::vector<std::pair<std::string, kv::Value>>> rows;
    for (int i = 1; i <= n; ++i)
      rows.push_back({{"tradeno", T("T1")}, {"line_no", N(i)}, {"goodno", T("G" + std::to_string(i))}});
    // Rows are added to whatever the stored table holds already, so a second call in the same test
    // opens a cursor over the rows of both calls.
    addRows(table("LN1"), rows);
    kv::Workspace& ws = newWorkspace();
    kv::OpenOptions o;
    // Table buffering keeps edits of many rows in the cursor until they are sent or reverted; the
    // undo and save tests depend on this.
    o.buffering = kv::Buffering::kOptimisticTable;
    auto c = ws.useTable("qz!ln1", o);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns a pointer.
    EXPECT_TRUE(c.ok()) << c.status().message();
    return c.ok() ? c.value() : nullptr;
  }
  // "line:goodno" of every row in the cursor's order.
  static std::vector<std::string> rows(kv::Cursor* c) {
    std::vector<std::string> out;
    // Moves the row pointer: the cursor stands at end of file afterwards, so a test has to
    // position it again before the next row operation.
    EXPECT_TRUE(c->goTop().ok());
    while (!c->eof()) {
      out.push_back(txt(c, "line_no") + ":" + txt(c, "goodno"));
      EXPECT_TRUE(c->skip(1).ok());
    }
    return out;
  }
  static std::string current(kv::Cursor* c) { return txt(c, "line_no") + ":" + txt(c, "goodno"); }
};

TEST_F(GridLogicTest, InsertAfterTheCurrentRowRenumbersAndStandsOnTheNewRow) {
  kv::Cursor* c = lines(5);
  // On row 2 of 5 the new row takes number 3, and G3, G4 and G5 move from 3, 4, 5 to 4, 5, 6. The
  // new row's goodno is blank, hence "3:".
  ASSERT_TRUE(gotoRowNumber(*c, 2).ok());
  ASSERT_TRUE(insertGridRow(*c).ok());
  EXPECT_EQ(current(c), "3:");
  EXPECT_EQ(rows(c), (std::vector<std::string>{"1:G1", "2:G2", "3:", "4:G3", "5:G4", "6:G5"}));
  // On the last row: a blank row at the end, current.
  ASSERT_TRUE(gotoRowNumber(*c, 6).ok());
  ASSERT_TRUE(insertGridRow(*c).ok());
  EXPECT_EQ(current(c), "7:");
  EXPECT_EQ(rows(c).size(), 7u);
}

TEST_F(GridLogicTest, InsertIntoAnEmptyCursorAndPastTheEnd) {
  kv::Cursor* c = lines(0);
  // With no row to stand after, the new row gets number 1.
  ASSERT_TRUE(insertGridRow(*c).ok());
  EXPECT_EQ(rows(c), (std::vector<std::string>{"1:"}));
  kv::Cursor* d = lines(2);  // the same table: two more stored rows
  ASSERT_TRUE(d->goBottom().ok());
  // One step beyond the last row puts the cursor at end of file, where there is no current row to
  // insert after.
  ASSERT_TRUE(d->skip(1).ok());
  ASSERT_TRUE(d->eof());
  ASSERT_TRUE(insertGridRow(*d).ok());  // p = the row count: appended at the end
  EXPECT_EQ(rows(d), (std::vector<std::string>{"1:G1", "2:G2", "3:"}));
}

TEST_F(GridLogicTest, DeleteRenumbersOnlyWithPosition26Zero) {
  // Row 3 of 5 is deleted in both cases. With renumbering G4 and G5 close the gap as 3 and 4;
  // without it they keep 4 and 5 and number 3 stays unused.
  struct Case {
    bool renumber;
    std::vector<std::string> after;
  } cases[] = {{true, {"1:G1", "2:G2", "3:G4", "4:G5"}}, {false, {"1:G1", "2:G2", "4:G4", "5:G5"}}};
  for (const Case& cs : cases) {
    kv::Cursor* c = lines(5);
    ASSERT_TRUE(gotoRowNumber(*c, 3).ok());
    ASSERT_TRUE(deleteGridRow(*c, cs.renumber).ok());
    EXPECT_EQ(current(c), "2:G2") << "the row before the deleted one";
    EXPECT_EQ(rows(c), cs.after);
    // Puts the cursor and the table back for the next case: the buffered delete is dropped, the
    // table closed, and its file replaced by an empty one. Otherwise the next lines(5) would add
    // its rows to the five already stored.
    ASSERT_TRUE(c->revert(kv::Scope::kAllRows).ok());
    ASSERT_TRUE(c->workspace().close("ln1").ok());
    std::filesystem::remove(table("LN1.DBF"));
    kvtest::makeTable(table("LN1"), {{"tradeno", 'C', 10}, {"line_no", 'N', 5}, {"goodno", 'C', 10}}, {});
  }
}

TEST_F(GridLogicTest, DeleteOfTheFirstRowsStandsOnTheFirst) {
  kv::Cursor* c = lines(3);
  ASSERT_TRUE(c->goTop().ok());
  // There is no row before the first, so the pointer goes to the row that becomes first: G2,
  // renumbered from 2 to 1. Two more deletes empty the cursor, and a fourth must still succeed.
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  EXPECT_EQ(current(c), "1:G2");
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  EXPECT_TRUE(rows(c).empty());
  EXPECT_TRUE(deleteGridRow(*c, true).ok()) << "an empty cursor is left alone";
}

TEST_F(GridLogicTest, CopyAppendsTheRowLastAndRenumbers) {
  kv::Cursor* c = lines(3);
  ASSERT_TRUE(gotoRowNumber(*c, 2).ok());
  // Unlike an insert, the copy does not go behind its source: row 2 of 3 is repeated as row 4,
  // which becomes current.
  ASSERT_TRUE(copyGridRow(*c).ok());
  EXPECT_EQ(current(c), "4:G2");
  EXPECT_EQ(rows(c), (std::vector<std::string>{"1:G1", "2:G2", "3:G3", "4:G2"}));
}

TEST_F(GridLogicTest, UndoBringsTheStoredRowsBack) {
  kv::Cursor* c = lines(3);
  ASSERT_TRUE(gotoRowNumber(*c, 1).ok());
  // The buffer after each step: the insert gives G1, blank, G2, G3; the copy repeats the blank
  // current row as row 5; row 3 is then G2, and it is deleted. The cursor has four rows while the
  // table still stores its three.
  ASSERT_TRUE(insertGridRow(*c).ok());
  ASSERT_TRUE(copyGridRow(*c).ok());
  ASSERT_TRUE(gotoRowNumber(*c, 3).ok());
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  EXPECT_EQ(dump(table("LN1")).size(), 3u) << "nothing is written by the grid";
  ASSERT_TRUE(c->revert(kv::Scope::kAllRows).ok());
  EXPECT_EQ(rows(c), (std::vector<std::string>{"1:G1", "2:G2", "3:G3"}));
}

// The grid's order is stored in the line numbers; each stored row keeps its
// record (the rows after the new one get their new numbers in place), the
// new row is the one record added, and nothing is deleted.
TEST_F(GridLogicTest, SavedInsertStoresTheGridsOrderInTheRowsOwnRecords) {
  kv::Cursor* c = lines(3);
  ASSERT_TRUE(gotoRowNumber(*c, 1).ok());
  ASSERT_TRUE(insertGridRow(*c).ok());
  // The insert left the new row current, so this fills row 2. Its tradeno was not set and is
  // stored blank, as the last expected line shows.
  ASSERT_TRUE(c->set("goodno", T("NEW")).ok());
  ASSERT_TRUE(c->send(kv::Scope::kAllRows, true).ok());
  EXPECT_EQ(dump(table("LN1")),
            (std::vector<std::string>{"T1|1|G1", "T1|3|G2", "T1|4|G3", "|2|NEW"}));
  // The record count is checked as well as the rows, since a deleted DBF record keeps its place in
  // the file: an order saved by deleting and adding rows again would give more than four records.
  EXPECT_EQ(kv::Table::open(table("LN1.DBF"), kv::Table::Mode::kShared).value()->recordCount(), 4u);
}

TEST_F(GridLogicTest, CursorWithoutLineNumberKeepsItsFields) {
  addRows(table("CTM"), {{{"ctmno", T("A")}}, {{"ctmno", T("B")}}});
  kv::Workspace& ws = newWorkspace();
  kv::OpenOptions o;
  o.buffering = kv::Buffering::kOptimisticTable;
  kv::Cursor* c = ws.useTable("qz!ctm", o).value();
  // -1 means the cursor has no line_no field, so the row operations have nothing to renumber.
  EXPECT_EQ(lineNumberField(*c), -1);
  ASSERT_TRUE(c->goTop().ok());
  // Copying A adds a second A at the end and stands on it; the insert then puts its blank row
  // after that copy, which gives A, B, A and a blank.
  ASSERT_TRUE(copyGridRow(*c).ok());
  ASSERT_TRUE(insertGridRow(*c).ok());
  std::vector<std::string> keys;
  ASSERT_TRUE(c->goTop().ok());
  while (!c->eof()) {
    keys.push_back(txt(c, "ctmno"));
    ASSERT_TRUE(c->skip(1).ok());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "A", ""}));
}

TEST(GridMaskTest, ZeroMakesAColumnReadOnly) {
  // Columns count from 1 and each has its own character in the mask. A '0' locks the column, as in
  // position 3 here, while another character such as 'x' leaves it editable.
  EXPECT_TRUE(columnEditable("110110101", 1));
  EXPECT_FALSE(columnEditable("110110101", 3));
  EXPECT_TRUE(columnEditable("110", 4)) << "a short mask leaves the extra columns editable";
  EXPECT_TRUE(columnEditable("1x0", 2));
}

TEST_F(GridLogicTest, EntryStepGivesAnEmptyCursorOneRow) {
  kv::Cursor* c = lines(0);
  // The value tells whether a row was added: true for the empty cursor, false the second time,
  // when the row from the first call is there. The count stays at 1.
  EXPECT_TRUE(prepareGridEntry(*c).value());
  EXPECT_FALSE(prepareGridEntry(*c).value());
  EXPECT_EQ(c->count().value(), 1);
}

}  // namespace
}  // namespace kvfw

// ---- The grid on a list editor, offscreen ------------------------------------

#include <QApplication>
#include <QVBoxLayout>

#include "framework/cmdmenu2.h"
#include "framework/fgetkey.h"
#include "framework/stdforms.h"
#include "framework/xbrowse.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// A small list form with a grid above a command bar, both working on the cursor "ctm_v". The two
// pointers stay null until createControls() has run, so tests may use them only after create().
class ListForm : public stdforms {
 public:
  ListForm(kv::shell::RuntimeContext& c, kv::Workspace& ws) : stdforms(c, QStringLiteral("ctmlist")) { setWorkspace(&ws); }
  cmdmenu2* bar = nullptr;
  xbrowse* grid = nullptr;

 protected:
  void createControls() override {
    auto* lay = new QVBoxLayout(this);
    grid = new xbrowse(this, QStringLiteral("Xbrowse1"));
    // ctmno is column 1 and ctmname column 2 for the mask and setCodeEditor(), but columns 0 and 1
    // for the model's indexes.
    grid->setSource("ctm_v", {{QStringLiteral("代號"), "ctmno"}, {QStringLiteral("名稱"), "ctmname"}});
    // While editing, the code column is open and the name column locked; tests that edit names set
    // "11" first.
    grid->pbrowmark = "10";
    bar = new cmdmenu2(this, QStringLiteral("Cmdmenu1"));
    bar->config().ptablename = "ctm_v";
    // Names the rows to drop on saving: those whose ctmno is blank, such as a row appended in the
    // grid and left unfilled.
    bar->config().pdelkey = fieldBlank("ctmno");
    lay->addWidget(grid);
    lay->addWidget(bar);
  }
};

// Shows ListForm over two stored customers, A/Ann and B/Bob, and works it through mouse, keys and
// focus. The rows are stored before the view is opened, and the view is opened before the form
// that shows it is created.
class ListFormTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ensureApp();
    addRows(table("CTM"), {{{"ctmno", T("A")}, {"ctmname", T("Ann")}}, {{"ctmno", T("B")}, {"ctmname", T("Bob")}}});
    kv::Workspace& ws = newWorkspace();
    kv::OpenOptions o;
    o.buffering = kv::Buffering::kOptimisticTable;
    ASSERT_TRUE(ws.useView(ctmListView(), o).ok());
    form = std::make_unique<ListForm>(ctx, ws);
    form->create({});
    // The window must be active, because Qt gives keyboard focus to a widget only in an active
    // window, and the tests rely on focus moving.
    ASSERT_TRUE(showActive(form.get()));
  }
  void TearDown() override {
    // The form goes first: it was built on the fixture's context and workspace, which the base
    // class may clear away.
    form.reset();
    FrameworkTest::TearDown();
  }
  void enterGrid() {
    // Focus goes to the bar first so that the grid really receives it afterwards; setFocus() on a
    // widget that already has the focus sends no focus event, and the grid's entry step would not
    // run.
    form->bar->setFocus();
    QApplication::processEvents();
    form->grid->grid()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
  // The name column edited as a code of ctm (the lookup properties'
  // defaults) while editing, its editor open on the first row.
  QModelIndex openNameCodeCell() {
    // The code check looks codes up in ctm, so that table is opened beside the view, in the order
    // the lookup properties name.
    kv::OpenOptions o;
    o.order = "ctmn";
    EXPECT_TRUE(form->workspace()->useTable("qz!ctm", o).ok());
    form->grid->setCodeEditor(2, LookupProps{});
    form->grid->pbrowmark = "11";
    mouseClick(form->bar->button(GridBarButton::kEdit));
    enterGrid();
    const QModelIndex cell = form->grid->model()->index(0, 1);
    form->grid->grid()->setCurrentIndex(cell);
    // Opens the editor as the view itself would; once the events have run it has the keyboard
    // focus, which the lookup test relies on.
    form->grid->grid()->edit(cell);
    QApplication::processEvents();
    return cell;
  }
  std::unique_ptr<ListForm> form;
};

TEST_F(ListFormTest, BrowsingGridIsReadOnlyAndRowButtonsRefuse) {
  enterGrid();
  EXPECT_FALSE(form->grid->model()->flags(form->grid->model()->index(0, 1)) & Qt::ItemIsEditable);
  // Button 1 inserts a row while editing, as the next test shows; here the row count must stay at
  // two.
  mouseClick(form->grid->button(1));
  EXPECT_EQ(form->grid->model()->rowCount(), 2) << "no insert while browsing";
  EXPECT_EQ(form->bar->button(GridBarButton::kSave)->isEnabled(), false);
}

TEST_F(ListFormTest, EditInsertTypeAndSave) {
  mouseClick(form->bar->button(GridBarButton::kEdit));
  EXPECT_EQ(form->pcondflag(), kEditing);
  EXPECT_FALSE(form->bar->button(GridBarButton::kClose)->isEnabled());
  enterGrid();
  auto* m = form->grid->model();
  EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable) << "mask \"10\"";
  form->grid->grid()->setCurrentIndex(m->index(0, 0));
  mouseClick(form->grid->button(1));  // a blank row after A
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(form->grid->grid()->currentIndex().row(), 1);
  // The insert after A made the blank row number 1, counted from 0, so the list now reads A, AB,
  // B. A fourth, blank row follows below and is gone again after the save.
  ASSERT_TRUE(m->setData(m->index(1, 0), QStringLiteral("AB"), Qt::EditRole));
  // Down on the last row appends a blank row, which the save drops.
  form->grid->grid()->setCurrentIndex(m->index(2, 0));
  keyClick(form->grid->grid(), Qt::Key_Down);
  EXPECT_EQ(m->rowCount(), 4);
  mouseClick(form->bar->button(GridBarButton::kSave));
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S存檔完畢!"}));
  // Each stored row stays in its own record; the new row is the one added.
  EXPECT_EQ(dump(table("CTM")), (std::vector<std::string>{"A|Ann|", "B|Bob|", "AB||"}));
  EXPECT_EQ(form->pcondflag(), kBrowsing);
  EXPECT_EQ(form->bar->saveOutcome(), "COMMIT");
  EXPECT_EQ(m->rowCount(), 3);
}

TEST_F(ListFormTest, TypingIntoACellThroughItsEditor) {
  mouseClick(form->bar->button(GridBarButton::kEdit));
  enterGrid();
  QTableView* g = form->grid->grid();
  const QModelIndex cell = form->grid->model()->index(1, 0);
  g->setCurrentIndex(cell);
  g->edit(cell);
  QApplication::processEvents();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, g) << "an editor is open";
  // Selects the old text so that the typed "BB" replaces the "B" in the cell instead of being
  // added to it.
  keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  keyClicks(editor, "BB");
  keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form->grid->model()->data(cell, Qt::DisplayRole).toString(), "BB");
  EXPECT_EQ(g->currentIndex().row(), 1) << "coming back from the editor is no new entry";
  mouseClick(form->bar->button(GridBarButton::kSave));
  EXPECT_EQ(dump(table("CTM")), (std::vector<std::string>{"A|Ann|", "BB|Bob|"}));
}

TEST_F(ListFormTest, EmptyGridEnteredWhileEditingGetsOneRow) {
  mouseClick(form->bar->button(GridBarButton::kEdit));
  kv::Cursor* c = form->workspace()->cursor("ctm_v");
  // The rows are deleted through the cursor and before the grid is entered, so that the entry step
  // meets an empty list and adds its one row.
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  ASSERT_TRUE(deleteGridRow(*c, true).ok());
  enterGrid();
  EXPECT_EQ(form->grid->model()->rowCount(), 1);
  mouseClick(form->bar->button(GridBarButton::kAbort));
  EXPECT_EQ(form->grid->model()->rowCount(), 2) << "undo shows the stored list";
}

TEST_F(ListFormTest, CodeColumnTakesOnlyCodesItsCheckAccepts) {
  kv::OpenOptions o;
  o.order = "ctmn";
  ASSERT_TRUE(form->workspace()->useTable("qz!ctm", o).ok());
  LookupProps p;  // ctm, ctmn, ctmno
  form->grid->setCodeEditor(2, p);
  mouseClick(form->bar->button(GridBarButton::kEdit));
  enterGrid();
  auto* m = form->grid->model();
  form->grid->pbrowmark = "11";
  enterGrid();
  const QModelIndex cell = m->index(0, 1);
  auto* delegate = form->grid->grid()->itemDelegateForColumn(1);
  ASSERT_NE(delegate, nullptr);
  // The delegate is driven by hand in the order a view uses: create the editor, load it from the
  // cell, write it back. This tests the check apart from focus and key handling.
  QWidget* editor = delegate->createEditor(form->grid->grid()->viewport(), QStyleOptionViewItem(), cell);
  auto* box = qobject_cast<bgetkey*>(editor);
  ASSERT_NE(box, nullptr);
  delegate->setEditorData(editor, cell);
  EXPECT_EQ(box->text(), "Ann");
  box->setText("ZZ");
  delegate->setModelData(editor, m, cell);
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"W此資料不在檔內"}));
  EXPECT_EQ(m->data(cell, Qt::DisplayRole).toString(), "Ann") << "a refused code stays out of the cell";
  box->setText("B");
  messages.clear();
  // "B" is a ctmno in ctm and passes, while "ZZ" is not. The cell takes the code itself, so the
  // name column now reads "B" and not "Bob".
  delegate->setModelData(editor, m, cell);
  EXPECT_TRUE(messages.lines().empty());
  EXPECT_EQ(m->data(cell, Qt::DisplayRole).toString(), "B");
  // The test created this editor itself, so the view will not close it.
  delete editor;
}


// The save pressed by its access key with a code cell's editor open: a code
// the check refuses stops the save (the editor stays open with it, nothing
// is stored); an accepted one goes into the cell and is stored.
TEST_F(ListFormTest, AnAccessKeySaveTakesTheOpenCellAndStopsAtARefusedCode) {
  const QModelIndex cell = openNameCodeCell();
  QTableView* g = form->grid->grid();
  struct Case {
    const char* typed;
    std::vector<std::string> shown, stored;
    bool saved;
  };
  // The order of the cases matters: the refused "ZZ" must leave the editor open, since the second
  // case types into that same editor.
  const Case cases[] = {
      {"ZZ", {"W此資料不在檔內"}, {"A|Ann|", "B|Bob|"}, false},
      {"B", {"S存檔完畢!"}, {"A|B|", "B|Bob|"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QWidget* editor = g->indexWidget(cell);
    ASSERT_NE(editor, nullptr) << "the cell's editor is open";
    editor->setFocus();
    keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    keyClicks(editor, c.typed);
    // Cleared after the typing, so that just the messages of the save are compared.
    messages.clear();
    // The key is sent to the editor itself, so the save starts while the editor still has the
    // focus; a mouse click on the button could move it away first.
    keyClick(editor, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(messages.lines(), c.shown);
    EXPECT_EQ(dump(table("CTM")), c.stored);
    EXPECT_EQ(form->pcondflag(), c.saved ? kBrowsing : kEditing);
    EXPECT_EQ(g->indexWidget(cell) == nullptr, c.saved) << "the editor closes only when its value went in";
  }
}

// F2 in a code cell's editor opens a modal lookup window, which takes the
// focus from the editor: the editor must outlive the window and take its pick.
TEST_F(ListFormTest, LookupWindowOpenedFromACodeCellHandsItsPickToTheCell) {
  const QModelIndex cell = openNameCodeCell();
  QTableView* g = form->grid->grid();
  auto* box = qobject_cast<bgetkey*>(QApplication::focusWidget());
  ASSERT_NE(box, nullptr) << "the code cell's editor has the focus";
  box->opener = [](const std::string&, const std::string&, int, int) {
    QDialog window;
    auto* other = new QLineEdit(&window);
    // The timer fires inside the event loop of exec(), which would otherwise wait for a user. It
    // moves the focus within the window, lets the focus events run, and then closes the window.
    QTimer::singleShot(0, &window, [&window, other] {
      other->setFocus();
      QApplication::processEvents();
      window.accept();
    });
    window.exec();
    return std::string("B");
  };
  // A QPointer turns null when its widget is destroyed, so the test can tell a closed editor
  // before it touches `box` again.
  QPointer<bgetkey> alive(box);
  keyClick(box, Qt::Key_F2);
  QApplication::processEvents();
  ASSERT_FALSE(alive.isNull()) << "the editor was closed while its lookup window was open";
  EXPECT_EQ(box->text(), "B");
  // The pick has so far reached only the editor's text; Return commits it to the cell.
  keyClick(box, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form->grid->model()->data(cell, Qt::DisplayRole).toString(), "B");
}

// Date cells follow the date order of the settings (position 31).
TEST_F(ListFormTest, DateCellsInTheSettingsDateOrder) {
  // Day and month differ and are both valid as either, so a swapped order shows in the text.
  const kv::Date day = *kv::Date::fromYmd(2024, 3, 5);
  // The second column names no field and gets its value from a function, which gives the grid a
  // date cell although the test's rows have no date.
  form->grid->setSource("ctm_v", {{QStringLiteral("代號"), "ctmno"},
                                  {QStringLiteral("日期"), "", [day](kv::Cursor&) { return kv::Value::date(day); }}});
  struct Case {
    const char* mark;
  } cases[] = {{"0"}, {"1"}, {"3"}};
  for (const Case& c : cases) {
    ctx.setmark(31, c.mark);
    // The setting is changed while the grid is on screen, so the grid is refreshed before the cell
    // is read.
    form->grid->refreshGrid();
    const QString shown = form->grid->model()->data(form->grid->model()->index(0, 1), Qt::DisplayRole).toString();
    EXPECT_EQ(shown.toStdString(), kv::shell::dateText(day, kv::shell::dateOrderOf(c.mark))) << c.mark;
  }
  ctx.setmark(31, "1");
  form->grid->refreshGrid();
  // The loop takes its expected text from dateText(), so one fixed text is checked too: mark "1"
  // puts the month first, and 5 March 2024 reads 03/05/2024.
  EXPECT_EQ(form->grid->model()->data(form->grid->model()->index(0, 1), Qt::DisplayRole).toString(),
            QStringLiteral("03/05/2024"));
}

}  // namespace
}  // namespace kvfw
