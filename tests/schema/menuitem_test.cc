// The shipped list of menu functions: one row per form item of the menu
// bar, each at its menu position, storable in its table and in the rights
// rows made from it.
#include "schema/menuitem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/big5.h"

namespace kv::schema {
namespace {

TEST(MenuitemTest, OneRowPerFormItemAtItsPosition) {
  auto rows = menuitemRows();
  // Items per pad as the menu bar shows them; pad 8 skips bar 8.
  const std::vector<std::vector<int>> bars = {
      {1, 2},
      {1, 2, 3, 4},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {1, 2, 3, 4, 5, 6},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {1, 2},
      {1, 2, 3, 4, 5, 6, 7, 9, 10, 11},
  };
  std::vector<std::pair<int, int>> expected;
  for (size_t pad = 0; pad < bars.size(); ++pad)
    for (int bar : bars[pad]) expected.emplace_back(static_cast<int>(pad) + 1, bar);
  ASSERT_EQ(rows.size(), expected.size());
  ASSERT_EQ(rows.size(), 51u);

  std::set<std::string> names, numbers, forms;
  for (size_t i = 0; i < rows.size(); ++i) {
    const MenuItemRow& r = rows[i];
    SCOPED_TRACE(std::string(r.funno));
    EXPECT_EQ(std::make_pair(r.menucol, r.menurow), expected[i]);
    EXPECT_EQ(r.funno, menuFunno(r.menucol, r.menurow));
    EXPECT_TRUE(names.insert(std::string(r.funname)).second) << "name twice";
    EXPECT_TRUE(numbers.insert(std::string(r.funno)).second) << "number twice";
    EXPECT_TRUE(forms.insert(std::string(r.form)).second) << "form twice";
    EXPECT_TRUE(r.rem.empty());
  }
  EXPECT_EQ(rows[1].funname, "客服記錄管理系統");
  EXPECT_EQ(rows[1].form, "qzcrm");
  EXPECT_EQ(rows[41].funno, "08-01");
  EXPECT_EQ(menuFunno(8, 11), "08-11");
}

// The list's fields are taken over by name into `useritem`, so each has the
// type and width of its namesake there; every name fits as Big5.
TEST(MenuitemTest, RowsFitTheTableAndTheRightsRows) {
  const TableDef& list = menuitemTable();
  const TableDef* rights = findTable(qzCatalog(), "useritem");
  ASSERT_NE(rights, nullptr);
  std::vector<std::string> names;
  for (const FieldDef& f : list.fields) {
    names.emplace_back(f.name);
    const FieldDef* same = findField(*rights, f.name);
    ASSERT_NE(same, nullptr) << f.name;
    EXPECT_EQ(f.type, same->type) << f.name;
    EXPECT_EQ(f.width, same->width) << f.name;
    EXPECT_EQ(f.decimals, same->decimals) << f.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"funno", "funname", "rem", "menucol", "menurow"}));
  EXPECT_TRUE(list.tags.empty());

  const FieldDef* funno = findField(list, "funno");
  const FieldDef* funname = findField(list, "funname");
  for (const MenuItemRow& r : menuitemRows()) {
    SCOPED_TRACE(std::string(r.funno));
    EXPECT_EQ(r.funno.size(), funno->width);
    std::string stored = big5::fromUtf8(r.funname);
    EXPECT_EQ(stored.find('?'), std::string::npos) << "not Big5";
    EXPECT_LE(stored.size(), funname->width);
    EXPECT_EQ(big5::toUtf8(stored), r.funname);
    EXPECT_LE(r.menucol, 99);
    EXPECT_LE(r.menurow, 99);
  }
}

}  // namespace
}  // namespace kv::schema
