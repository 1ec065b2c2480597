// Lookups of a row by one field's value through the tag over that field:
// the same row a read of every row finds first (deleted rows skipped,
// trailing blanks aside, no match for a leading part), the fallback where
// the index cannot answer, and the tag over a field found whatever its key
// type.
#include <gtest/gtest.h>

#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/index_lookup.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv {
namespace {

using testutil::ScratchDir;

struct Fixture {
  ScratchDir dir;
  std::unique_ptr<Table> table;

  Fixture() {
    auto t = Table::create(dir.file("qzcrm"), {{"tradeno", 'C', 10, 0}, {"tradedate", 'D', 0, 0},
                                               {"ctmno", 'C', 10, 0}, {"note", 'C', 10, 0}},
                           Table::CreateOptions{"", Table::Mode::kShared, LockWait::noWait()});
    EXPECT_TRUE(t.ok()) << t.status().message();
    table = std::move(*t);
    auto idx = createStructuralIndex(dir.file("QZCRM.CDX"), table->layout(),
                                     {{"qzcrmd", "tradedate", false},
                                      {"qzcrmn", "tradeno", false},
                                      {"qzcrmc", "ctmno + tradeno", false}});
    EXPECT_TRUE(idx.ok()) << idx.status().message();
    EXPECT_TRUE(table->attachStructuralIndex(std::move(*idx)).ok());
  }
  uint32_t add(std::string_view tradeno, std::string_view ctmno, bool deleted = false) {
    std::string r = table->blankRecord();
    EXPECT_TRUE(table->set(r, "tradeno", Value::text(tradeno)).ok());
    EXPECT_TRUE(table->set(r, "ctmno", Value::text(ctmno)).ok());
    auto a = table->append(r);
    EXPECT_TRUE(a.ok()) << a.status().message();
    if (deleted) {
      EXPECT_TRUE(table->setDeleted(*a, true).ok());
    }
    return a.ok() ? *a : 0;
  }
  // The first live row whose field equals the value, by reading every row.
  uint32_t walked(const char* field, std::string_view value) {
    for (uint32_t r = 1; r <= table->recordCount(); ++r) {
      if (table->isDeleted(r).value()) continue;
      if (text::equal(table->get(r, field)->asText(), value)) return r;
    }
    return 0;
  }
};

TEST(IndexLookup, FindsTheRowAReadOfEveryRowFindsFirst) {
  Fixture f;
  // Stored out of number order; B2 twice (the first deleted), B3 twice live.
  f.add("B5", "C1");
  f.add("B2", "C1", /*deleted=*/true);
  f.add("B3", "C2");
  f.add("B2", "C3");
  f.add("B3", "C4");
  f.add("B10", "C5");
  f.add("乙A", "C6");
  struct Case {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"B2", 4},          // the deleted B2 is passed over
      {"B3", 3},          // two live rows: the lower record number
      {"B3     ", 3},     // trailing blanks aside
      {"B1", 0},          // a leading part of B10 is no match
      {"B10", 6},
      {"B9", 0},          // past every key
      {"A", 0},           // before every key
      {"乙A", 7},          // Big5 bytes as stored
      {"B100000000X", 0}, // longer than the field
  };
  for (const Case& c : cases) {
    auto got = firstRowWithValue(*f.table, "tradeno", c.value);
    ASSERT_TRUE(got.ok()) << got.status().message();
    ASSERT_TRUE(got->has_value()) << c.value;
    EXPECT_EQ(**got, c.expected) << c.value;
    EXPECT_EQ(**got, f.walked("tradeno", c.value)) << c.value;
  }
}

TEST(IndexLookup, LeavesToTheCallerWhatTheIndexCannotAnswer) {
  Fixture f;
  f.add("B1", "c1");
  // ctmno has a tag over ctmno + tradeno only, not over the field alone; a blank
  // value is not looked up.
  for (auto [field, value] : {std::pair{"ctmno", "c1"}, {"note", "x"}, {"tradeno", "   "}}) {
    auto got = firstRowWithValue(*f.table, field, value);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_FALSE(got->has_value()) << field;
  }
  EXPECT_FALSE(firstRowWithValue(*f.table, "nosuch", "x").ok());
  // The tag over a field: a character key by default, a date key on request.
  EXPECT_EQ(text::lower(tagOver(*f.table, "tradeno")), "qzcrmn");
  EXPECT_EQ(tagOver(*f.table, "tradedate"), "");
  EXPECT_EQ(text::lower(tagOver(*f.table, "TRADEDATE", /*characterOnly=*/false)), "qzcrmd");
  EXPECT_EQ(tagOver(*f.table, "ctmno"), "");
}

TEST(IndexLookup, SeesRowsAnotherOpenerAppended) {
  Fixture f;
  f.add("B1", "C1");
  auto other = Table::open(f.dir.file("qzcrm"), Table::Mode::kShared);
  ASSERT_TRUE(other.ok()) << other.status().message();
  std::string r = (*other)->blankRecord();
  ASSERT_TRUE((*other)->set(r, "tradeno", Value::text("B2")).ok());
  ASSERT_TRUE((*other)->append(r).ok());
  auto got = firstRowWithValue(*f.table, "tradeno", "B2");
  ASSERT_TRUE(got.ok()) << got.status().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, 2u);
}

}  // namespace
}  // namespace kv
