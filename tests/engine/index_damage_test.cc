// A damaged structural index is an error, never a wrong result: a walk of a
// whole order that meets fewer or more entries than the table has rows, and
// a table whose header says it has an index whose file is gone, give the
// "rebuild the index" error, and no change of the table relies on it until
// it is rebuilt.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/table.h"
#include "engine/table_order.h"
#include "engine/workspace.h"

namespace kv {
namespace {

using testutil::ScratchDir;

constexpr uint32_t kRows = 728;

std::string code(uint32_t i) {
  char b[8];
  std::snprintf(b, sizeof b, "R%05u", i);
  return b;
}

// T: code C6 (primary tag CODE), kind C2 (tag KIND); kRows rows, a few
// marked deleted.
std::string makeTable(const ScratchDir& dir) {
  auto t = Table::create(dir.file("t"), {{"code", 'C', 6, 0}, {"kind", 'C', 2, 0}});
  EXPECT_TRUE(t.ok()) << t.status().message();
  auto idx = createStructuralIndex(dir.file("T.CDX"), (*t)->layout(), {{"code", "code", true}, {"kind", "kind", false}});
  EXPECT_TRUE(idx.ok()) << idx.status().message();
  EXPECT_TRUE((*t)->attachStructuralIndex(std::move(*idx)).ok());
  for (uint32_t i = 1; i <= kRows; ++i) {
    std::string r = (*t)->blankRecord();
    EXPECT_TRUE((*t)->set(r, "code", Value::text(code(i))).ok());
    EXPECT_TRUE((*t)->set(r, "kind", Value::text(i % 2 ? "A" : "B")).ok());
    EXPECT_TRUE((*t)->append(r).ok());
  }
  for (uint32_t i = 10; i <= 50; i += 10) EXPECT_TRUE((*t)->setDeleted(i, true).ok());
  EXPECT_TRUE((*t)->close().ok());
  return dir.file("t");
}

// Rows met walking the whole order, or the walk's error.
Result<uint32_t> walk(Table& t, const char* tag) {
  TableOrder o(t);
  KV_RETURN_IF_ERROR(o.setOrder(tag));
  KV_RETURN_IF_ERROR(o.goTop());
  uint32_t n = 0;
  for (; !o.eof(); ++n) KV_RETURN_IF_ERROR(o.skip(1));
  return n;
}

// The same through a workspace's cursor in that order.
Result<uint32_t> walkCursor(const std::string& path, const char* tag) {
  Workspace ws;
  auto c = ws.useTable(path, {.order = tag});
  if (!c.ok()) return c.status();
  KV_RETURN_IF_ERROR((*c)->goTop());
  uint32_t n = 0;
  for (; !(*c)->eof(); ++n) KV_RETURN_IF_ERROR((*c)->skip(1));
  return n;
}

void expectDamage(const Status& st, const char* message, const char* what) {
  EXPECT_EQ(st.code(), Code::kCorrupt) << what << ": " << st.message();
  EXPECT_NE(st.message().find(message), std::string::npos) << what << ": " << st.message();
}

constexpr char kDamaged[] = "索引檔損壞,請重建索引(T.CDX)";
constexpr uint32_t kLive = kRows - 5;

TEST(IndexDamage, AWalkMeetingFewerOrMoreEntriesThanRowsIsAnErrorUntilTheReindex) {
  struct Case {
    const char* what;
    int lost;   // entries of tag CODE removed (the last of a leaf: its key count lowered)
    int extra;  // entries added for rows that hold other keys
  };
  for (Case c : {Case{"five entries lost", 5, 0}, Case{"an entry more", 0, 1}}) {
    ScratchDir dir;
    const std::string path = makeTable(dir);
    {
      auto t = Table::open(path, Table::Mode::kShared);
      ASSERT_TRUE(t.ok());
      CdxFile& f = dynamic_cast<CdxIndex*>((*t)->structuralIndex())->file();
      ASSERT_TRUE(f.beginWrite().ok());
      for (int i = 0; i < c.lost; ++i) ASSERT_TRUE(f.remove(0, code(300 + i), 300 + i).ok());
      for (int i = 0; i < c.extra; ++i) ASSERT_TRUE(f.insert(0, "R99999", 7).ok());
      ASSERT_TRUE(f.endWrite().ok());
    }
    // The other tag is whole and walks as before.
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(walk(**t, "kind").value(), kLive) << c.what;
    // The damaged one, by the table's order and by a cursor's.
    expectDamage(walk(**t, "code").status(), kDamaged, c.what);
    expectDamage(walkCursor(path, "code").status(), kDamaged, c.what);
    // Known damaged: no change of the table relies on it (the primary key
    // check would miss the lost keys).
    std::string r = (*t)->blankRecord();
    ASSERT_TRUE((*t)->set(r, "code", Value::text(code(301))).ok());
    expectDamage((*t)->append(r).status(), kDamaged, c.what);
    expectDamage((*t)->writeRecord(1, r), kDamaged, c.what);
    expectDamage((*t)->setDeleted(2, true), kDamaged, c.what);
    EXPECT_EQ((*t)->recordCount(), kRows);
    ASSERT_TRUE((*t)->close().ok());

    // The reindex mends it: every row is met again and the key is refused.
    auto ex = Table::open(path, Table::Mode::kExclusive);
    ASSERT_TRUE(ex.ok());
    ASSERT_TRUE((*ex)->reindex().ok());
    EXPECT_EQ(walk(**ex, "code").value(), kLive) << c.what;
    EXPECT_EQ((*ex)->append(r).status().code(), Code::kDuplicateKey) << c.what;
    ASSERT_TRUE((*ex)->close().ok());
    EXPECT_EQ(walkCursor(path, "code").value(), kLive) << c.what;
  }
}

TEST(IndexDamage, AMissingIndexFileRefusesChangesAndOrdersUntilItIsBuiltAgain) {
  ScratchDir dir;
  const std::string path = makeTable(dir);
  std::filesystem::remove(dir.file("T.CDX"));
  constexpr char kMissing[] = "索引檔遺失,請重建索引(T.CDX)";
  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  // The rows still read in record order; nothing is written unindexed.
  EXPECT_EQ((*t)->get(kRows, "code")->asText(), code(kRows));
  std::string r = (*t)->blankRecord();
  expectDamage((*t)->append(r).status(), kMissing, "append");
  expectDamage((*t)->writeRecord(1, r), kMissing, "rewrite");
  EXPECT_EQ((*t)->recordCount(), kRows);
  expectDamage(walk(**t, "code").status(), kMissing, "order");
  expectDamage(walkCursor(path, "code").status(), kMissing, "cursor");
  {
    Workspace ws;
    auto c = ws.useTable(path);
    ASSERT_TRUE(c.ok()) << c.status().message();
    expectDamage((*c)->append(), kMissing, "a row stored through a cursor");
  }
  ASSERT_TRUE((*t)->close().ok());

  // Built again by the builder's way (a new index attached), it takes rows.
  auto ex = Table::open(path, Table::Mode::kExclusive);
  ASSERT_TRUE(ex.ok());
  auto idx = createStructuralIndex(dir.file("T.CDX"), (*ex)->layout(), {{"code", "code", true}, {"kind", "kind", false}});
  ASSERT_TRUE(idx.ok());
  ASSERT_TRUE((*ex)->attachStructuralIndex(std::move(*idx)).ok());
  ASSERT_TRUE((*ex)->set(r, "code", Value::text("R77777")).ok());
  EXPECT_TRUE((*ex)->append(r).ok());
  EXPECT_EQ(walk(**ex, "code").value(), kLive + 1);
}

}  // namespace
}  // namespace kv
