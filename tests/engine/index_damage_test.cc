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
#include "engine/index_check_util.h"
#include "engine/table.h"
#include "engine/table_order.h"
#include "engine/workspace.h"

namespace kv {
namespace {

using testutil::ScratchDir;

constexpr uint32_t kRows = 728;
const std::vector<IndexTagSpec> kTags = {{"code", "code", true}, {"kind", "kind", false}};

std::string code(uint32_t i) {
  char b[8];
  std::snprintf(b, sizeof b, "R%05u", i);
  return b;
}

// T: code C6 (primary tag CODE), kind C2 (tag KIND); kRows rows, a few
// marked deleted.
std::string makeTable(const ScratchDir& dir) {
  auto t = testutil::createIndexedTable(dir.file("t"), {{"code", 'C', 6, 0}, {"kind", 'C', 2, 0}}, kTags);
  for (uint32_t i = 1; i <= kRows; ++i) {
    std::string r = t->blankRecord();
    EXPECT_TRUE(t->set(r, "code", Value::text(code(i))).ok());
    EXPECT_TRUE(t->set(r, "kind", Value::text(i % 2 ? "A" : "B")).ok());
    EXPECT_TRUE(t->append(r).ok());
  }
  for (uint32_t i = 10; i <= 50; i += 10) EXPECT_TRUE(t->setDeleted(i, true).ok());
  EXPECT_TRUE(t->close().ok());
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

// The damage as another program or a bad sector leaves it: the key count of
// an exterior node lowered by five in the file.  Whichever tag it belongs
// to, a walk of that tag gives the error instead of five rows fewer.
TEST(IndexDamage, ALeafWhoseKeyCountWasLoweredIsFoundByTheWalk) {
  ScratchDir dir;
  const std::string path = makeTable(dir);
  std::string cdx = testutil::readFile(dir.file("T.CDX"));
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(cdx[at]) | static_cast<unsigned char>(cdx[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto pointer = [&](uint32_t v) { return v == 0xFFFFFFFFu || (v % 512 == 0 && v < cdx.size()); };
  size_t leaf = 0;
  for (size_t at = 1024; at + 512 <= cdx.size() && !leaf; at += 512) {
    const uint32_t attr = u16(at), count = u16(at + 2);
    if ((attr == 2 || attr == 3) && count > 5 && count < 200 && pointer(u32(at + 4)) && pointer(u32(at + 8)))
      leaf = at;
  }
  ASSERT_NE(leaf, 0u) << "an exterior node with keys";
  const uint32_t count = u16(leaf + 2) - 5;
  cdx[leaf + 2] = static_cast<char>(count & 0xFF);
  cdx[leaf + 3] = static_cast<char>(count >> 8);
  testutil::writeFile(dir.file("T.CDX"), cdx);
  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  int damaged = 0;
  for (const char* tag : {"code", "kind"}) {
    auto n = walk(**t, tag);
    if (n.ok()) {
      EXPECT_EQ(*n, kLive) << tag << ": a walk that ends gives every row";
    } else {
      expectDamage(n.status(), kDamaged, tag);
      ++damaged;
    }
  }
  EXPECT_EQ(damaged, 1);
  expectDamage((*t)->appendBlank().status(), kDamaged, "append");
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
  auto idx = createStructuralIndex(dir.file("T.CDX"), (*ex)->layout(), kTags);
  ASSERT_TRUE(idx.ok());
  ASSERT_TRUE((*ex)->attachStructuralIndex(std::move(*idx)).ok());
  ASSERT_TRUE((*ex)->set(r, "code", Value::text("R77777")).ok());
  EXPECT_TRUE((*ex)->append(r).ok());
  EXPECT_EQ(walk(**ex, "code").value(), kLive + 1);
}

}  // namespace
}  // namespace kv
