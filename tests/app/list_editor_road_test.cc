// The goods-category list editor on a fresh installation, opened from its
// menu item (2, 4) as the menus open it: two categories stored, "修改",
// "插入一行", a new category typed into the new row with keys, "存檔".  The
// stored file holds the two untouched rows as they were, in their own
// records, and the new one; nothing else is written back.  Linked to the
// inventory product, the table is the product's own.  The customer-source
// editor (4, 1) driven by keys alone keeps what a cell left open holds when
// Alt+S saves.
#include <QApplication>
#include <QTableView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "catalog/catalog.h"
#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu2.h"
#include "framework/form_state.h"
#include "framework/xbrowse.h"
#include "shell/menus.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv {
namespace {

using apptest::settle;
using framework::GridBarButton;

// The stored records of a table file in record order, deleted ones marked
// "*": each row its fields trimmed, UTF-8.
std::vector<std::vector<std::string>> records(const std::string& dbf, const std::vector<const char*>& fields) {
  std::vector<std::vector<std::string>> out;
  auto t = Table::open(dbf, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << dbf;
  if (!t.ok()) return out;
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
    std::vector<std::string> row;
    if ((*t)->isDeleted(r).value()) row.push_back("*");
    for (const char* f : fields) {
      auto v = (*t)->get(r, f);
      row.push_back(v.ok() ? big5::toUtf8(text::trim(v->asText())) : "<error>");
    }
    out.push_back(row);
  }
  return out;
}

void insertRoad(bool linked) {
  apptest::FreshRun run("list_editor_road", linked);
  const std::string kind = run.inventoryTable("KIND");
  apptest::appendRow(kind, {{"kindno", Value::text(big5::fromUtf8("面膜"))}, {"line_no", Value::text("100")}});
  apptest::appendRow(kind, {{"kindno", Value::text(big5::fromUtf8("乳液"))}, {"line_no", Value::text("20")}});
  catalog::registerListEditors(run.forms, {&run.env, &run.mainWorkspace});

  const shell::MenuItem* item = shell::menuItemAt(2, 4);
  ASSERT_NE(item, nullptr);
  bool acted = false;
  std::vector<QString> shown;
  // The editor is modal: the road is walked while it is open.
  apptest::onNextModal<catalog::ListEditorForm>([&](catalog::ListEditorForm* f) {
    acted = true;
    QTableView* grid = f->grid()->grid();
    QAbstractItemModel* m = f->grid()->model();
    ASSERT_EQ(m->rowCount(), 2);
    for (int r = 0; r < 2; ++r) shown.push_back(m->index(r, 0).data().toString() + "|" + m->index(r, 1).data().toString());

    QTest::mouseClick(f->bar()->button(GridBarButton::kEdit), Qt::LeftButton);
    settle();
    ASSERT_EQ(f->pcondflag(), framework::kEditing);
    apptest::focusGrid(grid, Qt::MouseFocusReason);
    ASSERT_EQ(grid->currentIndex().row(), 0);
    QTest::mouseClick(f->grid()->button(1), Qt::LeftButton);  // "插入一行": after the first row
    settle();
    ASSERT_EQ(m->rowCount(), 3);
    ASSERT_EQ(grid->currentIndex().row(), 1) << "the new row is current";
    // The category name cell of the new row, typed into and left with Enter.
    apptest::pressKey(grid, Qt::Key_Tab);
    ASSERT_EQ(grid->currentIndex().column(), 1);
    apptest::typeKeys(grid, QStringLiteral("精華"));
    apptest::pressKey(grid, Qt::Key_Return);
    EXPECT_EQ(m->index(1, 1).data().toString(), QStringLiteral("精華"));
    EXPECT_EQ(m->index(2, 1).data().toString(), QStringLiteral("乳液"));
    QTest::mouseClick(f->bar()->button(GridBarButton::kSave), Qt::LeftButton);
    settle();
    EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
    QTest::mouseClick(f->bar()->button(GridBarButton::kClose), Qt::LeftButton);
  });
  ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
  ASSERT_TRUE(acted);
  // The edit view shows the order as stored ("100" sorts before "20").
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("100|面膜"), QStringLiteral("20|乳液")}));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S存檔完畢!"});
  // The untouched rows are the records they were, unchanged; the new row is
  // the only one added, and no record was deleted.
  EXPECT_EQ(records(kind, {"kindno", "line_no"}),
            (std::vector<std::vector<std::string>>{{"面膜", "100"}, {"乳液", "20"}, {"精華", ""}}));
  if (linked) {
    EXPECT_TRUE(resolveExisting(run.table("KIND")).empty()) << "the installation holds no categories";
  }
}

TEST(GoodsCategoryEditor, InsertingARowWritesBackOnlyTheNewRow) {
  apptest::app("app_list_editor_road_test");
  insertRoad(false);
}

TEST(GoodsCategoryEditor, LinkedTheRoadChangesTheInventoryProductsOwnTable) {
  apptest::app("app_list_editor_road_test");
  insertRoad(true);
}

// The customer-source editor (4, 1) by keys alone: 修改 by its access key
// with the grid focused makes the grid take input at once (Return adds no
// row, F2 and typing open a cell); a cell typed into and saved by Alt+S
// without leaving it is what the table holds afterwards, on a new row as on
// a renamed one.
TEST(CustomerSourceEditor, ACellLeftOpenIsSavedByAltSOnANewRowAndOnARenamedOne) {
  apptest::app("app_list_editor_road_test");
  apptest::FreshRun run("list_editor_alt_s");
  run.append("ctmsource", {{"csno", Value::text("C01")}, {"csname", Value::text(big5::fromUtf8("報紙"))}});
  catalog::registerListEditors(run.forms, {&run.env, &run.mainWorkspace});
  using apptest::pressKey;
  using apptest::typeKeys;

  struct Case {
    const char* what;
    bool insert;       // a new row after the first, else the first renamed
    const char* code;  // typed into the code cell of a new row
    const char* name;  // typed into the name cell, left open
    std::vector<std::vector<std::string>> stored;
  };
  const Case cases[] = {
      {"new row", true, "S01", "電視廣告", {{"C01", "報紙"}, {"S01", "電視廣告"}}},
      {"renamed row", false, "", "網路廣告", {{"C01", "網路廣告"}, {"S01", "電視廣告"}}},
  };
  for (const Case& c : cases) {
    run.messages.clear();
    ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *shell::menuItemAt(4, 1))) << c.what;
    auto* f = qobject_cast<catalog::ListEditorForm*>(run.forms.reference("ctmsource"));
    ASSERT_NE(f, nullptr) << c.what;
    f->show();
    f->activateWindow();
    // The access keys reach the buttons of the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f)) << c.what;
    [&] {
      QTableView* grid = f->grid()->grid();
      QAbstractItemModel* m = f->grid()->model();
      const int rows = m->rowCount();
      apptest::focusGrid(grid, Qt::TabFocusReason);
      ASSERT_GT(rows, 0) << c.what;
      apptest::pressAccessKey(grid, Qt::Key_E);  // 修改E, the focus still in the grid
      ASSERT_EQ(f->pcondflag(), framework::kEditing) << c.what;
      ASSERT_TRUE(grid->hasFocus()) << c.what;
      ASSERT_EQ(grid->currentIndex(), m->index(0, 0)) << c.what;
      ASSERT_TRUE(m->flags(grid->currentIndex()) & Qt::ItemIsEditable) << c.what << ": the grid takes no input";
      pressKey(grid, Qt::Key_Return);
      EXPECT_EQ(m->rowCount(), rows) << c.what << ": Return added a row";
      if (c.insert) {
        QTest::mouseClick(f->grid()->button(1), Qt::LeftButton);  // 插入一行
        settle();
        ASSERT_EQ(m->rowCount(), rows + 1) << c.what;
        ASSERT_EQ(grid->currentIndex(), m->index(1, 0)) << c.what;
        typeKeys(grid, QString::fromUtf8(c.code));
        pressKey(grid, Qt::Key_Tab);
        ASSERT_EQ(grid->currentIndex(), m->index(1, 1)) << c.what;
        typeKeys(grid, QString::fromUtf8(c.name));
      } else {
        pressKey(grid, Qt::Key_Right);
        ASSERT_EQ(grid->currentIndex(), m->index(0, 1)) << c.what;
        pressKey(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && grid->isAncestorOf(editor)) << c.what << ": F2 opened no editor";
        pressKey(editor, Qt::Key_A, Qt::ControlModifier);
        typeKeys(editor, QString::fromUtf8(c.name));
      }
      QWidget* editor = QApplication::focusWidget();
      ASSERT_TRUE(editor && grid->isAncestorOf(editor)) << c.what << ": the cell's editor is open";
      apptest::pressAccessKey(editor, Qt::Key_S);  // 存檔S without leaving the cell
      EXPECT_EQ(f->pcondflag(), framework::kBrowsing) << c.what;
      const int row = c.insert ? 1 : 0;
      EXPECT_EQ(m->index(row, 1).data().toString(), QString::fromUtf8(c.name)) << c.what;
    }();
    QTest::mouseClick(f->bar()->button(GridBarButton::kClose), Qt::LeftButton);
    settle();
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S存檔完畢!"}) << c.what;
    std::vector<std::vector<std::string>> stored = apptest::storedRows(run.table("CTMSOURCE"), {"csno", "csname"});
    for (auto& r : stored)
      for (auto& v : r) v = big5::toUtf8(v);
    EXPECT_EQ(stored, c.stored) << c.what;
  }
}

}  // namespace
}  // namespace kv
