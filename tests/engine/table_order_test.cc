// Ordered access over a table through its structural index: orders, go top
// and bottom, skip, seek exact / by leading part / near, deleted rows
// skipped, the primary key's uniqueness, maintenance on every kind of write,
// and the temporary unique order of the ticket reorganisation.
#include <gtest/gtest.h>

#include <functional>

#include "engine/big5.h"
#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/index_check_util.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace kv {
namespace {

using testutil::ScratchDir;
using testutil::expectIndexMatchesRows;

struct Fixture {
  ScratchDir dir;
  std::unique_ptr<Table> table;

  // qzcrm-like: tradeno C10 (primary key qzcrmn), tradedate D (qzcrmd), ctmno C10, line_no N5.1.
  explicit Fixture(bool primary = true) {
    auto t = Table::create(dir.file("qzcrm"), {{"tradeno", 'C', 10, 0}, {"tradedate", 'D', 0, 0},
                                               {"ctmno", 'C', 10, 0}, {"line_no", 'N', 5, 1}},
                           Table::CreateOptions{"", Table::Mode::kShared, LockWait::noWait()});
    EXPECT_TRUE(t.ok()) << t.status().message();
    table = std::move(*t);
    auto idx = createStructuralIndex(dir.file("QZCRM.CDX"), table->layout(),
                                     {{"qzcrmd", "tradedate", false},
                                      {"qzcrmn", "tradeno", primary},
                                      {"qzcrmc", "ctmno + STR(line_no, 5, 0)", false}});
    EXPECT_TRUE(idx.ok()) << idx.status().message();
    EXPECT_TRUE(table->attachStructuralIndex(std::move(*idx)).ok());
  }

  std::string row(std::string_view tradeno, int ymd = 0, std::string_view ctmno = "", int line = 0) {
    std::string r = table->blankRecord();
    EXPECT_TRUE(table->set(r, "tradeno", Value::text(tradeno)).ok());
    if (ymd) EXPECT_TRUE(table->set(r, "tradedate", Value::date(*Date::fromYmd(ymd / 10000, ymd / 100 % 100, ymd % 100))).ok());
    EXPECT_TRUE(table->set(r, "ctmno", Value::text(ctmno)).ok());
    EXPECT_TRUE(table->set(r, "line_no", Value::decimal(Decimal::fromInt(line))).ok());
    return r;
  }
  uint32_t add(std::string_view tradeno, int ymd = 0, std::string_view ctmno = "", int line = 0) {
    auto r = table->append(row(tradeno, ymd, ctmno, line));
    EXPECT_TRUE(r.ok()) << r.status().message();
    return r.ok() ? *r : 0;
  }
};

// Record numbers in the order's direction from the current position to the end.
std::vector<uint32_t> walk(TableOrder& o, bool forward = true) {
  std::vector<uint32_t> v;
  EXPECT_TRUE((forward ? o.goTop() : o.goBottom()).ok());
  while (!o.eof() && !(o.bof() && !forward && !v.empty())) {
    v.push_back(o.recno());
    EXPECT_TRUE(o.skip(forward ? 1 : -1).ok());
    if (!forward && o.bof()) break;
  }
  return v;
}

TEST(TableOrder, OrdersWalkBothWaysAndSkipDeletedRows) {
  Fixture f;
  f.add("T003", 20260103, "C2", 2);  // 1
  f.add("T001", 20260101, "C1", 10); // 2
  f.add("T004", 20251231, "C1", 9);  // 3
  f.add("T002", 0, "C2", 1);         // 4 (empty date sorts first)
  f.add("T000", 20260102, "C1", 9);  // 5
  TableOrder o(*f.table);
  ASSERT_TRUE(o.setOrder("QZCRMN").ok());
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{5, 2, 4, 1, 3}));
  EXPECT_EQ(walk(o, false), (std::vector<uint32_t>{3, 1, 4, 2, 5}));
  ASSERT_TRUE(o.setOrder("qzcrmd").ok());
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{4, 3, 2, 5, 1}));
  ASSERT_TRUE(o.setOrder("qzcrmc").ok());  // "C1" + "    9" < "C1" + "   10" as bytes
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{3, 5, 2, 4, 1}));
  ASSERT_TRUE(o.setOrder("").ok());
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

  ASSERT_TRUE(f.table->setDeleted(5, true).ok());
  ASSERT_TRUE(f.table->setDeleted(2, true).ok());
  ASSERT_TRUE(o.setOrder("qzcrmn").ok());
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{4, 1, 3}));
  EXPECT_EQ(walk(o, false), (std::vector<uint32_t>{3, 1, 4}));
  ASSERT_TRUE(o.setOrder("").ok());
  EXPECT_EQ(walk(o), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(walk(o, false), (std::vector<uint32_t>{4, 3, 1}));

  // Skipping by more than one, past either end.
  for (const char* tag : {"qzcrmn", ""}) {
    ASSERT_TRUE(o.setOrder(tag).ok());
    ASSERT_TRUE(o.goTop().ok());
    ASSERT_TRUE(o.skip(2).ok());
    EXPECT_EQ(o.recno(), std::string(tag).empty() ? 4u : 3u) << tag;
    ASSERT_TRUE(o.skip(5).ok());
    EXPECT_TRUE(o.eof()) << tag;
    EXPECT_EQ(o.recno(), 6u) << tag;  // recordCount + 1
    ASSERT_TRUE(o.skip(-1).ok());
    EXPECT_FALSE(o.eof()) << tag;
    EXPECT_EQ(o.recno(), std::string(tag).empty() ? 4u : 3u) << tag;
    ASSERT_TRUE(o.skip(-10).ok());
    EXPECT_TRUE(o.bof()) << tag;
    EXPECT_EQ(o.recno(), std::string(tag).empty() ? 1u : 4u) << tag;  // stays on the first row
  }
  EXPECT_EQ(o.setOrder("nosuch").code(), Code::kNotFound);
}

TEST(TableOrder, EmptyOrAllDeletedTableIsBothEndsAtOnce) {
  Fixture f;
  TableOrder o(*f.table);
  ASSERT_TRUE(o.setOrder("qzcrmn").ok());
  ASSERT_TRUE(o.goTop().ok());
  EXPECT_TRUE(o.eof());
  EXPECT_TRUE(o.bof());
  f.add("T1");
  ASSERT_TRUE(f.table->setDeleted(1, true).ok());
  for (const char* tag : {"qzcrmn", ""}) {
    ASSERT_TRUE(o.setOrder(tag).ok());
    ASSERT_TRUE(o.goBottom().ok());
    EXPECT_TRUE(o.eof() && o.bof()) << tag;
    ASSERT_TRUE(o.goTop().ok());
    EXPECT_TRUE(o.eof() && o.bof()) << tag;
  }
}

TEST(TableOrder, SeekExactLeadingAndNear) {
  Fixture f;
  f.add("A10");   // 1
  f.add("A1");    // 2
  f.add("B");     // 3
  f.add("A2");    // 4
  f.add("A20");   // 5
  TableOrder o(*f.table);
  ASSERT_TRUE(o.setOrder("qzcrmn").ok());
  using M = TableOrder::SeekMode;
  struct Case {
    const char* value;
    M mode;
    bool found;
    uint32_t recno;  // 0: eof
  } cases[] = {
      {"A1", M::kExact, true, 2},   {"A1", M::kLeading, true, 2}, {"A10", M::kExact, true, 1},
      {"A", M::kExact, false, 0},   {"A", M::kLeading, true, 2},  {"A3", M::kLeading, false, 0},
      {"A3", M::kNear, false, 3},   {"C", M::kNear, false, 0},    {"B         ", M::kExact, true, 3},
      {"A1 ", M::kLeading, true, 2}, {"", M::kLeading, true, 2},  {"A2", M::kNear, true, 4},
  };
  for (const Case& c : cases) {
    auto r = o.seek(Value::text(c.value), c.mode);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(*r, c.found) << c.value;
    if (c.recno == 0) {
      EXPECT_TRUE(o.eof()) << c.value;
      EXPECT_EQ(o.recno(), 6u) << c.value;
    } else {
      EXPECT_FALSE(o.eof()) << c.value;
      EXPECT_EQ(o.recno(), c.recno) << c.value;
    }
  }
  // The only row of A1 deleted: a miss at the end, and A10 is not taken for it.
  ASSERT_TRUE(f.table->setDeleted(2, true).ok());
  auto r = o.seek(Value::text("A1"), M::kExact);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(o.eof());
  // Leading part finds the next live row that begins with it.
  r = o.seek(Value::text("A1"), M::kLeading);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(o.recno(), 1u);
  // After a seek, skip continues in key order.
  ASSERT_TRUE(o.skip().ok());
  EXPECT_EQ(o.recno(), 4u);
  // Seeks by the key's type: a date tag takes a date.
  ASSERT_TRUE(o.setOrder("qzcrmd").ok());
  EXPECT_EQ(o.seek(Value::text("x")).status().code(), Code::kInvalid);
  ASSERT_TRUE(o.setOrder("").ok());
  EXPECT_EQ(o.seek(Value::text("A1")).status().code(), Code::kInvalid);
}

TEST(TableOrder, SeekNumbersAndDates) {
  Fixture f;
  f.add("T1", 20260105, "C", 3);
  f.add("T2", 20260101, "C", -2);
  f.add("T3", 20260103, "C", 3);
  TableOrder o(*f.table);
  ASSERT_TRUE(o.setOrder("qzcrmd").ok());
  auto r = o.seek(Value::date(*Date::fromYmd(2026, 1, 3)), TableOrder::SeekMode::kExact);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(o.recno(), 3u);
  r = o.seek(Value::date(*Date::fromYmd(2026, 1, 4)), TableOrder::SeekMode::kNear);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(o.recno(), 1u);
  ASSERT_TRUE(o.setOrder("qzcrmc").ok());
  r = o.seek(Value::text("C             3"), TableOrder::SeekMode::kExact);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ(o.recno(), 1u);
  ASSERT_TRUE(o.skip().ok());
  EXPECT_EQ(o.recno(), 3u);
}

TEST(TableOrder, PrimaryKeyRefusesASecondLiveRowAndIgnoresDeletedOnes) {
  Fixture f;
  f.add("T001");
  f.add("T002");
  // A second live row with the same number is refused, also with other letter-for-letter bytes equal.
  auto dup = f.table->append(f.row("T001"));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.status().code(), Code::kDuplicateKey);
  EXPECT_EQ(f.table->recordCount(), 2u);
  // Messages are UTF-8 text: the refused key shows as the text it stands for.
  {
    Fixture h;
    const std::string chinese = big5::fromUtf8("甲01");
    h.add(chinese);
    auto refused = h.table->append(h.row(chinese));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.status().message().find("\"甲01\""), std::string::npos) << refused.status().message();
  }
  // A key update onto an existing number is refused; the row stays as it was.
  Status st = f.table->writeRecord(2, f.row("T001"));
  EXPECT_EQ(st.code(), Code::kDuplicateKey);
  auto v = f.table->get(2, "tradeno");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->asText(), "T002      ");
  // Rewriting a row with its own key is no conflict.
  EXPECT_TRUE(f.table->writeRecord(1, f.row("T001", 20260101)).ok());
  // After a delete, the number can be saved again (the numbering hands it out again).
  ASSERT_TRUE(f.table->setDeleted(1, true).ok());
  EXPECT_EQ(f.add("T001"), 3u);
  // Recalling the deleted row would make two live rows: refused.
  EXPECT_EQ(f.table->setDeleted(1, false).code(), Code::kDuplicateKey);
  auto del = f.table->isDeleted(1);
  ASSERT_TRUE(del.ok());
  EXPECT_TRUE(*del);
  // Ordinary tags accept repeated values.
  Fixture g(false);
  g.add("X");
  EXPECT_EQ(g.add("X"), 2u);
  // The primary designation is in the file: another opener enforces it too.
  ASSERT_TRUE(f.table->close().ok());
  auto t2 = Table::open(f.dir.file("qzcrm"), Table::Mode::kShared);
  ASSERT_TRUE(t2.ok()) << t2.status().message();
  std::string r = (*t2)->blankRecord();
  ASSERT_TRUE((*t2)->set(r, "tradeno", Value::text("T002")).ok());
  EXPECT_EQ((*t2)->append(r).status().code(), Code::kDuplicateKey);
}

TEST(TableOrder, EveryWriteKeepsEveryTagEqualToAFreshBuild) {
  Fixture f;
  for (int i = 0; i < 2000; ++i) f.add("N" + std::to_string(i * 7919 % 2003), 20200101 + i % 28, "C" + std::to_string(i % 13), i % 7);
  expectIndexMatchesRows(*f.table);
  for (uint32_t r = 1; r <= 2000; r += 3) {
    ASSERT_TRUE(f.table->writeRecord(r, f.row("M" + std::to_string(r), 20210101 + r % 28, "D" + std::to_string(r % 5), static_cast<int>(r % 11))).ok());
  }
  for (uint32_t r = 2; r <= 2000; r += 5) ASSERT_TRUE(f.table->setDeleted(r, true).ok());
  for (uint32_t r = 2; r <= 2000; r += 10) ASSERT_TRUE(f.table->setDeleted(r, false).ok());
  expectIndexMatchesRows(*f.table);
  // Pack drops the deleted rows and renumbers; the index follows.
  ASSERT_TRUE(f.table->close().ok());
  auto t = Table::open(f.dir.file("qzcrm"), Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << static_cast<int>(t.status().code()) << " " << t.status().message();
  Status packed = (*t)->pack();
  ASSERT_TRUE(packed.ok()) << packed.message();
  expectIndexMatchesRows(**t);
  TableOrder o(**t);
  ASSERT_TRUE(o.setOrder("qzcrmn").ok());
  auto r = o.seek(Value::text("M1"), TableOrder::SeekMode::kExact);
  ASSERT_TRUE(r.ok() && *r);
  ASSERT_TRUE((*t)->zap().ok());
  expectIndexMatchesRows(**t);
  ASSERT_TRUE(o.goTop().ok());
  EXPECT_TRUE(o.eof());
}

TEST(TableOrder, UniqueOrderKeepsTheFirstLiveRowOfEachKey) {
  Fixture f(false);
  f.add("T2");  // 1
  f.add("T1");  // 2 deleted
  f.add("T1");  // 3 <- kept
  f.add("T1");  // 4
  f.add("T2");  // 5
  f.add("T0");  // 6 deleted, no live row of T0
  ASSERT_TRUE(f.table->setDeleted(2, true).ok());
  ASSERT_TRUE(f.table->setDeleted(6, true).ok());
  auto order = uniqueKeyOrder(*f.table, "tradeno");
  ASSERT_TRUE(order.ok()) << order.status().message();
  EXPECT_EQ(*order, (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(uniqueKeyOrder(*f.table, "UPPER(tradeno)").status().code(), Code::kUnsupported);
}

TEST(TableOrder, PrimaryKeyIgnoresDeletedRowsAnExclusiveOpenerHoldsBack) {
  Fixture f;
  ASSERT_TRUE(f.table->close().ok());
  auto t = Table::open(f.dir.file("qzcrm"), Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << t.status().message();
  std::string r = (*t)->blankRecord();
  ASSERT_TRUE((*t)->set(r, "tradeno", Value::text("T1")).ok());
  ASSERT_TRUE((*t)->append(r).ok());  // held in memory, not yet in the file
  EXPECT_EQ((*t)->append(r).status().code(), Code::kDuplicateKey);
  ASSERT_TRUE((*t)->setDeleted(1, true).ok());
  auto again = (*t)->append(r);
  EXPECT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ((*t)->append(r).status().code(), Code::kDuplicateKey);
  ASSERT_TRUE((*t)->flush().ok());
  expectIndexMatchesRows(**t);
}

TEST(TableOrder, AUniqueTagOfAnotherProgramKeepsTheFirstRowOfEachKey) {
  Fixture f(false);
  f.add("T2");  // 1
  f.add("T1");  // 2
  f.add("T1");  // 3
  ASSERT_TRUE(f.table->close().ok());
  // Another program's index: the same tags, the number tag made unique.
  {
    auto cdx = CdxFile::create(f.dir.file("QZCRM.CDX"), {{"QZCRMN", "tradeno", 10, ' ', cdx_options::kUnique},
                                                         {"QZCRMD", "tradedate", 8, '\0', 0}});
    ASSERT_TRUE(cdx.ok()) << cdx.status().message();
  }
  auto t = Table::open(f.dir.file("qzcrm"), Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE((*t)->reindex().ok());
  expectIndexMatchesRows(**t);  // T1 once, from row 2
  std::string r = (*t)->blankRecord();
  ASSERT_TRUE((*t)->set(r, "tradeno", Value::text("T1")).ok());
  EXPECT_EQ((*t)->append(r).value(), 4u);  // accepted: a unique tag is no constraint
  ASSERT_TRUE((*t)->set(r, "tradeno", Value::text("T0")).ok());
  ASSERT_TRUE((*t)->writeRecord(1, r).ok());
  TableOrder o(**t);
  ASSERT_TRUE(o.setOrder("qzcrmn").ok());
  std::vector<uint32_t> seen;
  for (Status st = o.goTop(); st.ok() && !o.eof(); st = o.skip()) seen.push_back(o.recno());
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));  // T0 (row 1), T1 (row 2 only)
}

TEST(TableOrder, TagsOnDiskAreCheckedAtOpen) {
  Fixture f;
  f.add("T1");
  ASSERT_TRUE(f.table->close().ok());
  const std::string good = testutil::readFile(f.dir.file("QZCRM.CDX"));
  const size_t expr = good.find("tradedate");
  ASSERT_NE(expr, std::string::npos);
  const size_t header = expr - 512;  // the expression sits at +512 of its tag's header
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"an expression we cannot compute", [&](std::string& b) { b.replace(expr, 9, "LEFT(x,1)"); }},
      {"a FOR condition", [&](std::string& b) { b[header + 14] = static_cast<char>(b[header + 14] | 0x08); }},
      {"a descending order", [&](std::string& b) { b[header + 502] = 1; }},
      {"a key length the expression does not give", [&](std::string& b) { b[header + 12] = 9; }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    testutil::writeFile(f.dir.file("QZCRM.CDX"), bytes);
    auto t = Table::open(f.dir.file("qzcrm"), Table::Mode::kShared);
    ASSERT_FALSE(t.ok()) << c.what;
    EXPECT_EQ(t.status().code(), Code::kUnsupported) << c.what;
    EXPECT_NE(t.status().message().find("QZCRMD"), std::string::npos) << t.status().message();
  }
  testutil::writeFile(f.dir.file("QZCRM.CDX"), good);
  EXPECT_TRUE(Table::open(f.dir.file("qzcrm"), Table::Mode::kShared).ok());
}

}  // namespace
}  // namespace kv
