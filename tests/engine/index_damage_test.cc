// A damaged structural index is an error, never a wrong result: a walk of a
// whole order that meets fewer or more entries than the table has rows, a
// seek that lands on an entry its row does not agree with, and a table whose
// header says it has an index whose file is gone, give the "rebuild the
// index" error, and no change of the table relies on it until it is rebuilt.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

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

// The exterior nodes of a tag as the file holds them: page offset -> the
// record numbers of its entries.
std::map<uint32_t, std::vector<uint32_t>> leavesOf(Table& t, const char* tag) {
  std::map<uint32_t, std::vector<uint32_t>> out;
  auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
  const int i = idx->findTag(tag);
  CdxFile::Cursor c;
  for (auto r = idx->file().first(i, c); r.ok() && *r; r = idx->file().next(i, c)) out[c.leaf].push_back(c.recno);
  return out;
}

// Where the keys of the exterior node at `page` lie in the file (they fill
// the end of the page, after the entries' packed fields and the free space).
std::pair<size_t, size_t> keyArea(const std::string& cdx, size_t page) {
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(cdx[at]) | static_cast<unsigned char>(cdx[at + 1]) << 8);
  };
  const size_t count = u16(page + 2), free = u16(page + 12), bytes = static_cast<unsigned char>(cdx[page + 23]);
  return {page + 24 + count * bytes + free, page + 512};
}

// Every seek a user's work makes, on a table whose index may be damaged:
// each code (of live rows, of deleted ones, and codes no row holds) by the
// table's order, the codes of the damaged page also by a cursor, each kind,
// and appends of codes the table holds.  Each line is what the seek found,
// or "refused" when it gave the damaged-index error.
std::vector<std::string> seekEverything(const std::string& path, const std::vector<uint32_t>& page, bool& refused) {
  std::vector<std::string> out;
  refused = false;
  auto t = Table::open(path, Table::Mode::kShared);
  if (!t.ok()) {
    refused = true;
    return {"open refused: " + t.status().message()};
  }
  auto note = [&](const std::string& what, Result<bool> found, uint32_t recno) {
    if (!found.ok()) {
      EXPECT_EQ(found.status().code(), Code::kCorrupt) << what << ": " << found.status().message();
      refused = true;
      out.push_back(what + " refused");
    } else {
      out.push_back(what + (*found ? " at " + std::to_string(recno) : " missing"));
    }
  };
  TableOrder o(**t);
  EXPECT_TRUE(o.setOrder("code").ok());
  for (uint32_t i = 0; i <= kRows + 1; ++i) {
    auto f = o.seek(Value::text(code(i)), TableOrder::SeekMode::kExact);
    note("code " + code(i), f, o.recno());
    // A leading part: the first code that begins with it.
    auto g = o.seek(Value::text(code(i).substr(0, 5)), TableOrder::SeekMode::kLeading);
    note("leading " + code(i).substr(0, 5), g, o.recno());
  }
  EXPECT_TRUE(o.setOrder("kind").ok());
  for (const char* k : {"A", "B", "C"}) {
    auto f = o.seek(Value::text(k), TableOrder::SeekMode::kExact);
    note(std::string("kind ") + k, f, o.recno());
  }
  {
    Workspace ws;
    auto c = ws.useTable(path, {.order = "code"});
    if (c.ok()) {
      for (uint32_t recno : page) {
        auto f = (*c)->seek({Value::text(code(recno))}, true);
        note("cursor " + code(recno), f, (*c)->recno());
      }
    }
  }
  // A code the table holds (a live row's) is never taken a second time.
  for (uint32_t recno : page) {
    if (recno % 10 == 0 && recno <= 50) continue;  // deleted: its code is free
    std::string r = (*t)->blankRecord();
    EXPECT_TRUE((*t)->set(r, "code", Value::text(code(recno))).ok());
    auto a = (*t)->append(r);
    EXPECT_FALSE(a.ok()) << code(recno) << " was taken twice";
    if (!a.ok() && a.status().code() != Code::kDuplicateKey) {
      EXPECT_EQ(a.status().code(), Code::kCorrupt) << a.status().message();
      refused = true;
    }
  }
  // Once the damage was seen, no change relies on the index.
  if (refused || !(*t)->indexDamage().empty()) {
    std::string r = (*t)->blankRecord();
    EXPECT_TRUE((*t)->set(r, "code", Value::text("R88888")).ok());
    expectDamage((*t)->append(r).status(), kDamaged, "an append after the damage was seen");
  }
  return out;
}

// Bits flipped in the keys of one exterior node, bytes changed there, and
// whole keys changed (to another row's key, to a neighbour's, to one that
// sorts elsewhere): every seek either finds what it finds in the undamaged
// index or is refused with the damaged-index error, and no second row takes
// a code the table holds.
TEST(IndexDamage, EveryMutationOfAnIndexIsReadAsTheUndamagedOneOrRefused) {
  ScratchDir model("model");
  const std::string modelPath = makeTable(model);
  std::map<uint32_t, std::vector<uint32_t>> leaves;
  {
    auto t = Table::open(modelPath, Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    leaves = leavesOf(**t, "code");
  }
  ASSERT_GE(leaves.size(), 3u) << "the tag spans several exterior nodes";
  const std::string cdx = testutil::readFile(model.file("T.CDX"));

  struct Mutation {
    std::string what;
    uint32_t page;
    std::function<void(const std::string& path)> apply;
  };
  std::vector<Mutation> mutations;
  std::mt19937 rng(40);
  for (const auto& [page, recnos] : leaves) {
    const auto [from, to] = keyArea(cdx, page);
    ASSERT_LT(from, to) << "page " << page;
    for (int n = 0; n < 12; ++n) {
      std::string bytes = cdx;
      const int flips = 1 + static_cast<int>(rng() % 3);
      std::string what = "page " + std::to_string(page) + ":";
      for (int b = 0; b < flips; ++b) {
        const size_t at = from + rng() % (to - from);
        const int bit = static_cast<int>(rng() % 8);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        what += " bit " + std::to_string(bit) + " of byte " + std::to_string(at);
      }
      mutations.push_back({what, page, [bytes](const std::string& dir) { testutil::writeFile(dir + "/T.CDX", bytes); }});
    }
    for (int n = 0; n < 6; ++n) {
      std::string bytes = cdx;
      const size_t at = from + rng() % (to - from);
      const char v = static_cast<char>(rng() % 256);
      bytes[at] = v;
      mutations.push_back({"page " + std::to_string(page) + ": byte " + std::to_string(at) + " set to " +
                               std::to_string(static_cast<unsigned char>(v)),
                           page, [bytes](const std::string& dir) { testutil::writeFile(dir + "/T.CDX", bytes); }});
    }
    // Whole keys: the entry of one row of the page given another key where
    // it stands (the tree written again with that one key changed, as a
    // sector rewritten with another key would leave it).
    const uint32_t victim = recnos[recnos.size() / 2];
    for (const std::string& other : {code(victim - 1), code(victim + 1), code(victim) + "", std::string("R00000"),
                                     std::string("R99999"), std::string("Q12345"), code(victim).substr(0, 5) + "~"}) {
      if (other == code(victim)) continue;
      mutations.push_back({"page " + std::to_string(page) + ": the key of row " + std::to_string(victim) + " made " + other,
                           page, [victim, other](const std::string& dir) {
                             auto t = Table::open(dir + "/t", Table::Mode::kShared);
                             ASSERT_TRUE(t.ok());
                             CdxFile& f = dynamic_cast<CdxIndex*>((*t)->structuralIndex())->file();
                             std::vector<CdxFile::TagSpec> specs;
                             std::vector<CdxEntries> entries;
                             for (size_t i = 0; i < f.tags().size(); ++i) {
                               const CdxFile::Tag& tag = f.tags()[i];
                               specs.push_back({tag.name, tag.expression, tag.keyLength, tag.pad, tag.options});
                               auto e = f.dump(static_cast<int>(i));
                               ASSERT_TRUE(e.ok());
                               entries.push_back(*e);
                             }
                             CdxEntries& codes = entries[static_cast<size_t>(f.findTag("code"))];
                             for (size_t i = 0; i < codes.size(); ++i)
                               if (codes.recnos[i] == victim) codes.keys.replace(i * codes.keyLength, codes.keyLength, other);
                             ASSERT_TRUE(f.beginWrite().ok());
                             ASSERT_TRUE(f.rewrite(specs, entries).ok());
                             ASSERT_TRUE(f.endWrite().ok());
                           }});
    }
  }

  ScratchDir dir("damaged");
  auto reset = [&] {
    for (const char* f : {"T.DBF", "T.CDX"})
      std::filesystem::copy_file(model.file(f), dir.file(f), std::filesystem::copy_options::overwrite_existing);
  };
  int refusedCases = 0;
  for (const Mutation& m : mutations) {
    reset();
    bool refused = false;
    const std::vector<std::string> undamaged = seekEverything(dir.file("t"), leaves[m.page], refused);
    ASSERT_FALSE(refused) << "the undamaged index is read without an error";
    reset();
    m.apply(dir.path());
    const std::vector<std::string> seen = seekEverything(dir.file("t"), leaves[m.page], refused);
    if (refused) ++refusedCases;
    if (seen.size() != undamaged.size()) {
      EXPECT_TRUE(refused) << m.what;
      continue;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
      const bool same = seen[i] == undamaged[i] || seen[i].ends_with(" refused");
      EXPECT_TRUE(same) << m.what << ": " << seen[i] << " where the undamaged index gives " << undamaged[i];
    }
  }
  EXPECT_GT(refusedCases, 0) << "some mutations are found";
}

// The seek checks raise no false alarm where rows change their keys: a row
// appended and given another key before the next append (held back in
// memory by an exclusive opener, and written at once by a shared one), and
// the key it left taken again.
TEST(IndexDamage, KeysThatMoveBetweenAppendsAreNoDamage) {
  for (Table::Mode mode : {Table::Mode::kExclusive, Table::Mode::kShared}) {
    ScratchDir dir;
    const std::string path = makeTable(dir);
    auto t = Table::open(path, mode);
    ASSERT_TRUE(t.ok());
    auto row = [&](const std::string& c) {
      std::string r = (*t)->blankRecord();
      EXPECT_TRUE((*t)->set(r, "code", Value::text(c)).ok());
      return r;
    };
    auto a = (*t)->append(row("S00001"));
    ASSERT_TRUE(a.ok()) << a.status().message();
    ASSERT_TRUE((*t)->writeRecord(*a, row("S00002")).ok());
    auto b = (*t)->append(row("S00003"));
    ASSERT_TRUE(b.ok()) << b.status().message();
    EXPECT_EQ((*t)->append(row("S00002")).status().code(), Code::kDuplicateKey);
    EXPECT_TRUE((*t)->append(row("S00001")).ok()) << "the key the row left is free";
    EXPECT_TRUE((*t)->indexDamage().empty()) << (*t)->indexDamage();
    ASSERT_TRUE((*t)->close().ok());
    auto again = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(again.ok());
    testutil::expectIndexMatchesRows(**again);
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
  auto idx = createStructuralIndex(dir.file("T.CDX"), (*ex)->layout(), kTags);
  ASSERT_TRUE(idx.ok());
  ASSERT_TRUE((*ex)->attachStructuralIndex(std::move(*idx)).ok());
  ASSERT_TRUE((*ex)->set(r, "code", Value::text("R77777")).ok());
  EXPECT_TRUE((*ex)->append(r).ok());
  EXPECT_EQ(walk(**ex, "code").value(), kLive + 1);
}

}  // namespace
}  // namespace kv
