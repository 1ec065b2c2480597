// The shipped lists' layouts: their own tables beside the two databases,
// with the fields the chart maker, the help button and the address composer
// use.
#include "schema/shipped_lists.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kv::schema {
namespace {

TEST(ShippedLists, NoBuilderMakesGraphxyOrHelpkvAndAddrIsTheInventoryTable) {
  const std::vector<const TableDef*> lists = shippedLists();
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0]->name, "graphxy");
  EXPECT_EQ(lists[1]->name, "helpkv");
  EXPECT_EQ(lists[2]->name, "addr");
  for (const DatabaseDef* db : {&qzCatalog(), &yqCatalog(), &qzEarlierCatalog()}) {
    EXPECT_EQ(findTable(*db, "graphxy"), nullptr) << db->name;
    EXPECT_EQ(findTable(*db, "helpkv"), nullptr) << db->name;
  }
  EXPECT_EQ(&shippedAddr(), findTable(yqCatalog(), "addr"));
}

TEST(ShippedLists, LayoutsCarryTheFieldsTheirUsersNeed) {
  struct Case {
    const TableDef& table;
    const char* field;
    char type;
    int minWidth;  // for character fields: what the stored values need
  };
  const Case cases[] = {
      {shippedGraphxy(), "olegraph", 'M', 0},   // the chart field
      {shippedGraphxy(), "caption", 'C', 10},   // "立體剖面圖" is 10 bytes
      {shippedHelpkv(), "topic", 'C', 4},       // "CH07"
      {shippedHelpkv(), "details", 'M', 0},
      {shippedAddr(), "serno", 'C', 5},
      {shippedAddr(), "fatherno", 'C', 5},
      {shippedAddr(), "name", 'C', 16},
      {shippedAddr(), "areano", 'C', 3},
  };
  for (const Case& c : cases) {
    const FieldDef* f = findField(c.table, c.field);
    ASSERT_NE(f, nullptr) << c.table.name << "." << c.field;
    EXPECT_EQ(f->type, c.type) << c.table.name << "." << c.field;
    EXPECT_GE(f->width, c.minWidth) << c.table.name << "." << c.field;
  }
  EXPECT_EQ(shippedGraphxy().fields.front().name, "olegraph");
  for (const TableDef* t : shippedLists()) {
    std::set<std::string_view> names;
    for (const FieldDef& f : t->fields) {
      EXPECT_LE(f.name.size(), 10u) << t->name << "." << f.name;
      EXPECT_TRUE(names.insert(f.name).second) << t->name << "." << f.name;
    }
    for (const TagDef& tag : t->tags)
      EXPECT_NE(findField(*t, tag.expression), nullptr) << t->name << " " << tag.name;
  }
}

}  // namespace
}  // namespace kv::schema
