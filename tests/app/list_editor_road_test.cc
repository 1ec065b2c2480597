// The goods-category list editor on a fresh installation, opened from its
// menu item (2, 4) as the menus open it: two categories stored, "修改",
// "插入一行", a new category typed into the new row with keys, "存檔".  The
// stored file holds the two untouched rows as they were, in their own
// records, and the new one; nothing else is written back.  Linked to the
// inventory product, the table is the product's own.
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

}  // namespace
}  // namespace kv
