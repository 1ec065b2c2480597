// Every table of the service database, current and earlier layout, can be
// created by the table engine as the catalogue defines it, and every tag
// compiles with the engine's key-expression evaluator against the created
// table's record layout, with the key type and length its expression means.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/keyexpr.h"
#include "engine/table.h"
#include "schema/catalog.h"

namespace kv::schema {
namespace {

namespace fs = std::filesystem;

class CatalogKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("KV_TEST_TMP");
    dir_ = fs::path(root ? root : fs::temp_directory_path().string()) /
           ("schema_catalog_keys_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates `t` in its own folder and returns it open.
  std::unique_ptr<Table> create(const std::string& folder, const TableDef& t) {
    std::vector<FieldSpec> specs;
    for (const FieldDef& f : t.fields)
      specs.push_back({std::string(f.name), f.type, f.width, f.decimals});
    fs::create_directories(dir_ / folder);
    auto table = Table::create((dir_ / folder / std::string(t.name)).string(), specs);
    if (!table.ok()) {
      ADD_FAILURE() << t.name << ": " << table.status().message();
      return nullptr;
    }
    return std::move(table.value());
  }

  fs::path dir_;
};

TEST_F(CatalogKeysTest, EveryTableCreatesAndEveryTagCompiles) {
  struct Expected {
    const char* table;
    const char* tag;
    char type;
    int length;
  } expected[] = {
      {"qzcrm", "qzcrmd", 'D', 8},      {"qzcrm", "qzcrmn", 'C', 10},
      {"qzcitem", "qzcitemn", 'C', 30}, {"qzcitem", "qzcitemng", 'C', 15},
      {"supkind", "supkindn", 'N', 8},  {"qzctm", "qzctmad", 'C', 60},
      {"dtg", "dtgn", 'C', 20},
  };
  int checked = 0;
  for (const auto& [folder, db] : {std::pair{"current", &qzCatalog()},
                                   std::pair{"earlier", &qzEarlierCatalog()}}) {
    for (const TableDef& t : db->tables) {
      SCOPED_TRACE(std::string(folder) + " " + std::string(t.name));
      std::unique_ptr<Table> table = create(folder, t);
      ASSERT_NE(table, nullptr);
      ASSERT_EQ(table->layout().fields.size(), t.fields.size());
      for (const TagDef& tag : t.tags) {
        SCOPED_TRACE(std::string(tag.name));
        auto key = KeyExpr::compile(tag.expression, table->layout());
        ASSERT_TRUE(key.ok()) << key.status().message();
        EXPECT_LE(key->length(), 240);
        for (const Expected& e : expected) {
          if (t.name != e.table || tag.name != e.tag) continue;
          EXPECT_EQ(key->type(), e.type);
          EXPECT_EQ(key->length(), e.length);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 2 * 7 - 1);  // the earlier layout has no `dtg`
}

}  // namespace
}  // namespace kv::schema
