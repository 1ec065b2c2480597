// Two processes append, update and delete in the same table at once while a
// third walks a tag: afterwards every tag equals a fresh build from the rows,
// the primary key holds each contested number once, and the walker never saw
// the tag out of order.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/index_check_util.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace kv {
namespace {

using testutil::ScratchDir;

constexpr int kRows = 1500;

int writer(const std::string& path, char who, testutil::Signal& go) {
  auto t = Table::open(path, Table::Mode::kShared, LockWait::forMs(10000));
  if (!t.ok()) return 10;
  if (!go.wait()) return 11;
  Table& table = **t;
  uint32_t mine = 0;
  for (int i = 0; i < kRows; ++i) {
    std::string r = table.blankRecord();
    std::string no = std::string(1, who) + std::to_string(i);
    if (!table.set(r, "tradeno", Value::text(no)).ok()) return 12;
    if (!table.set(r, "ctmno", Value::text("C" + std::to_string(i % 17))).ok()) return 13;
    if (!table.set(r, "line_no", Value::decimal(Decimal::fromInt(i % 9))).ok()) return 14;
    if (!table.set(r, "tradedate", Value::date(*Date::fromYmd(2026, 1 + i % 12, 1 + i % 28))).ok()) return 15;
    auto a = table.append(r);
    if (!a.ok()) return 16;
    mine = *a;
    // A number both writers want: only one live row may get it.
    if (!table.set(r, "tradeno", Value::text("S" + std::to_string(i))).ok()) return 17;
    auto s = table.append(r);
    if (!s.ok() && s.status().code() != Code::kDuplicateKey) return 18;
    // Change some row of either writer: its customer, or its number to a fresh one.
    if (!table.refresh().ok()) return 19;
    uint32_t target = 1 + static_cast<uint32_t>((i * 7919) % table.recordCount());
    auto old = table.readRecord(target);
    if (!old.ok()) return 20;
    std::string upd = *old;
    if (i % 3 == 0) {
      if (!table.set(upd, "tradeno", Value::text(std::string("U") + who + std::to_string(i))).ok()) return 21;
    } else {
      if (!table.set(upd, "ctmno", Value::text(std::string("X") + who + std::to_string(i % 5))).ok()) return 22;
    }
    Status w = table.writeRecord(target, upd);
    if (!w.ok() && w.code() != Code::kDuplicateKey) return 23;
    if (i % 10 == 0 && !table.setDeleted(mine, true).ok()) return 24;
  }
  return table.close().ok() ? 0 : 25;
}

int walker(const std::string& path, testutil::Signal& go) {
  auto t = Table::open(path, Table::Mode::kShared, LockWait::forMs(10000));
  if (!t.ok()) return 30;
  if (!go.wait()) return 31;
  TableOrder o(**t);
  if (!o.setOrder("qzcrmc").ok()) return 32;
  for (int pass = 0; pass < 30; ++pass) {
    std::string last;
    for (Status st = o.goTop(); !o.eof(); st = o.skip()) {
      if (!st.ok()) {
        // The parent sees only the exit code: say why the walk stopped.
        std::fprintf(stderr, "walker: skip failed: %s\n", st.message().c_str());
        return 33;
      }
      std::string k = o.currentKey();
      if (k < last) return 34;  // out of order: the walker saw a half-made change
      last = k;
    }
  }
  return 0;
}

TEST(IndexConcurrency, TwoWritersEndWithEveryTagEqualToAFreshBuild) {
  ScratchDir dir;
  const std::string path = dir.file("qzcrm");
  {
    auto t = Table::create(path, {{"tradeno", 'C', 10, 0}, {"tradedate", 'D', 0, 0},
                                  {"ctmno", 'C', 10, 0}, {"line_no", 'N', 5, 1}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    auto idx = createStructuralIndex(dir.file("QZCRM.CDX"), (*t)->layout(),
                                     {{"qzcrmd", "tradedate", false},
                                      {"qzcrmn", "tradeno", true},
                                      {"qzcrmc", "ctmno + STR(line_no, 5, 0)", false}});
    ASSERT_TRUE(idx.ok()) << idx.status().message();
    ASSERT_TRUE((*t)->attachStructuralIndex(std::move(*idx)).ok());
    ASSERT_TRUE((*t)->close().ok());
  }
  testutil::Signal goA, goB, goW;
  pid_t a = testutil::forkChild([&] { return writer(path, 'A', goA); });
  pid_t b = testutil::forkChild([&] { return writer(path, 'B', goB); });
  pid_t w = testutil::forkChild([&] { return walker(path, goW); });
  goA.notify();
  goB.notify();
  goW.notify();
  EXPECT_EQ(testutil::waitChild(a, 60000), 0);
  EXPECT_EQ(testutil::waitChild(b, 60000), 0);
  EXPECT_EQ(testutil::waitChild(w, 60000), 0);

  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_GE((*t)->recordCount(), static_cast<uint32_t>(2 * kRows + kRows));
  testutil::expectIndexMatchesRows(**t);
  // No two live rows share a number.
  std::map<std::string, int> live;
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
    auto rec = (*t)->readRecord(r);
    ASSERT_TRUE(rec.ok());
    if ((*t)->isDeleted(*rec)) continue;
    ++live[rec->substr(1, 10)];
  }
  for (auto& [no, n] : live) EXPECT_EQ(n, 1) << no;
}

}  // namespace
}  // namespace kv
