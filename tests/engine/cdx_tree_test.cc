// The compound index file's trees: random inserts and removals against a
// model, checked through a fresh reader of the file after each batch (so the
// bytes on disk, not the cache, are what is checked); bulk rewrites; the tag
// directory; cursors that outlive another writer's changes.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/key_encoding.h"

namespace kv {
namespace {

using testutil::ScratchDir;
using Model = std::set<std::pair<std::string, uint32_t>>;
using Pairs = std::vector<std::pair<std::string, uint32_t>>;

// Flattens the entries in the order they are stored and does not sort them, so comparing the
// result with a vector filled from a Model (a sorted set) checks their order as well as their
// content.
std::vector<std::pair<std::string, uint32_t>> entriesOf(const CdxEntries& e) {
  std::vector<std::pair<std::string, uint32_t>> v;
  for (size_t i = 0; i < e.size(); ++i) v.emplace_back(std::string(e.key(i)), e.recnos[i]);
  return v;
}

// Call it only after endWrite. The pad is set by hand because open gets nothing but the path. A
// failed ASSERT here leaves this helper alone; the calling test goes on.
void expectSame(const std::string& path, int tagCountExpected, const std::string& tag, const Model& m) {
  auto f = CdxFile::open(path);
  ASSERT_TRUE(f.ok()) << f.status().message();
  ASSERT_EQ(static_cast<int>((*f)->tags().size()), tagCountExpected);
  int t = (*f)->findTag(tag);
  ASSERT_GE(t, 0);
  (*f)->setPad(t, ' ');
  auto d = (*f)->dump(t);
  ASSERT_TRUE(d.ok()) << d.status().message();
  EXPECT_EQ(entriesOf(*d), Pairs(m.begin(), m.end()));
  // Backward walk agrees.
  CdxFile::Cursor c;
  auto r = (*f)->last(t, c);
  auto it = m.rbegin();
  // The loop stops on an error as well as at the front of the tree, so r.ok() is checked after it.
  // An entry too many trips the check against rend inside the loop, an entry too few the one after
  // it.
  for (; r.ok() && *r; r = (*f)->prev(t, c), ++it) {
    ASSERT_NE(it, m.rend());
    EXPECT_EQ(c.key, it->first);
    EXPECT_EQ(c.recno, it->second);
  }
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(it, m.rend());
}

// The length kl must be above 3, or the remainder below divides by zero. With kl 10, up to 3
// prefix bytes and up to 6 digits make at most 9, so every key ends in at least one blank.
std::string keyOf(std::mt19937& rng, uint16_t kl) {
  // Few distinct prefixes and trailing blanks, so that both compressions work.
  static const char* prefixes[] = {"A", "AB", "ABC", "Q", "\xA4\x40", "\xB5\xA6\xA4"};
  std::string k = prefixes[rng() % 6];
  int extra = static_cast<int>(rng() % (kl - 3));
  for (int i = 0; i < extra; ++i) k.push_back(static_cast<char>('0' + rng() % 10));
  k.resize(kl, ' ');
  return k;
}

TEST(CdxTree, RandomInsertsAndRemovalsMatchAModelOnDisk) {
  ScratchDir dir;
  const std::string path = dir.file("T.CDX");
  for (uint16_t kl : {10, 30, 100}) {
    auto f = CdxFile::create(path, {{"KEYS", "tradeno", kl, ' ', 0}, {"OTHER", "goodno", 10, ' ', 0}});
    ASSERT_TRUE(f.ok()) << f.status().message();
    CdxFile& cdx = **f;
    // The tag was created as KEYS; finding it as "keys" also checks that the lookup ignores case.
    const int t = cdx.findTag("keys");
    ASSERT_GE(t, 0);
    // A fixed seed for each key length makes a failing run repeatable.
    std::mt19937 rng(kl);
    Model m;
    uint32_t nextRec = 1;
    for (int batch = 0; batch < 6; ++batch) {
      ASSERT_TRUE(cdx.beginWrite().ok());
      for (int i = 0; i < 1500; ++i) {
        // About two steps in three insert, so a batch of 1500 adds some 500 entries net while
        // removals keep hitting all parts of the tree.
        if (m.empty() || rng() % 3 != 0) {
          std::string k = keyOf(rng, kl);
          // One record number in four is drawn from 1 to 5000000, the rest count up from 1, so
          // small and large numbers are mixed within the nodes.
          uint32_t rec = (rng() % 4 == 0) ? static_cast<uint32_t>(rng() % 5000000) + 1 : nextRec++;
          ASSERT_TRUE(cdx.insert(t, k, rec).ok());
          m.emplace(k, rec);
        } else {
          auto it = m.begin();
          std::advance(it, static_cast<long>(rng() % m.size()));
          Status st = cdx.remove(t, it->first, it->second);
          ASSERT_TRUE(st.ok()) << st.message();
          // Erased only after the tree's removal, which reads its key and record number through
          // this iterator.
          m.erase(it);
        }
      }
      ASSERT_TRUE(cdx.endWrite().ok());
      expectSame(path, 2, "KEYS", m);
    }
    // Remove everything: the tree ends as one empty exterior node.
    ASSERT_TRUE(cdx.beginWrite().ok());
    for (auto& [k, r] : m) ASSERT_TRUE(cdx.remove(t, k, r).ok());
    ASSERT_TRUE(cdx.endWrite().ok());
    m.clear();
    expectSame(path, 2, "KEYS", m);
    // A missing entry is reported, not ignored.
    ASSERT_TRUE(cdx.beginWrite().ok());
    // The tree is empty by now, so no entry can match. The failed removal must still let the write
    // end normally.
    EXPECT_EQ(cdx.remove(t, std::string(kl, 'Z'), 1).code(), Code::kCorrupt);
    ASSERT_TRUE(cdx.endWrite().ok());
  }
}

TEST(CdxTree, RewriteBuildsFullTreesThatTakeFurtherChanges) {
  ScratchDir dir;
  const std::string path = dir.file("T.CDX");
  std::vector<CdxFile::TagSpec> specs;
  for (int i = 0; i < 60; ++i) specs.push_back({"TAG" + std::to_string(i), "tradeno", 10, ' ', 0});
  auto f = CdxFile::create(path, specs);
  ASSERT_TRUE(f.ok()) << f.status().message();
  CdxFile& cdx = **f;
  EXPECT_EQ(cdx.tags().size(), 60u);  // more tags than one directory node holds

  // Entries pair with specs by position. Only the first tag gets rows; the other 59 are rewritten
  // empty, but still with their key length set.
  std::vector<CdxEntries> entries(specs.size());
  Model m;
  for (auto& e : entries) e.keyLength = 10;
  for (uint32_t r = 1; r <= 20000; ++r) {
    char k[16];
    // 100003 is prime, so the 20000 keys are all different, and they come out of order: row 1
    // gives 0000007919, row 13 gives 102947 - 100003, that is 0000002944.
    snprintf(k, sizeof k, "%010u", (r * 7919u) % 100003u);
    entries[0].add(k, r);
    m.emplace(k, r);
  }
  // The rows were added in record order, so they are put in key order before the rewrite; false
  // keeps rows with equal keys.
  entries[0].sort(false);
  ASSERT_TRUE(cdx.beginWrite().ok());
  ASSERT_TRUE(cdx.rewrite(specs, entries).ok());
  ASSERT_TRUE(cdx.endWrite().ok());
  expectSame(path, 60, "TAG0", m);
  expectSame(path, 60, "TAG59", {});
  int t = cdx.findTag("TAG0");
  ASSERT_TRUE(cdx.beginWrite().ok());
  for (uint32_t r = 20001; r <= 21000; ++r) {
    // "X20001" and the like sort after every digit key and arrive in ascending order, so all 1000
    // inserts land at the right end of the tree that the rewrite built.
    std::string k = "X" + std::to_string(r);
    k.resize(10, ' ');
    ASSERT_TRUE(cdx.insert(t, k, r).ok());
    m.emplace(k, r);
  }
  ASSERT_TRUE(cdx.endWrite().ok());
  expectSame(path, 60, "TAG0", m);
}

TEST(CdxTree, UniqueSortKeepsTheFirstRowOfEachKey) {
  CdxEntries e;
  e.keyLength = 2;
  e.add("BB", 3);
  e.add("AA", 5);
  e.add("BB", 1);
  e.add("AA", 2);
  e.add("CC", 4);
  e.sort(true);
  // First means the lowest record number, not the row added first: BB was added with 3 and then 1,
  // and 1 stays.
  EXPECT_EQ(entriesOf(e), (Pairs{{"AA", 2}, {"BB", 1}, {"CC", 4}}));
}

TEST(CdxTree, ACursorFindsItsPlaceAgainAfterAnotherWriterChangedTheFile) {
  ScratchDir dir;
  const std::string path = dir.file("T.CDX");
  auto w = CdxFile::create(path, {{"K", "n", 8, '\0', 0}});
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->beginWrite().ok());
  // Even numbers only, each with its value plus one as record number: key 1000 is record 1001.
  // This leaves a gap on both sides of every key for the writer to fill later.
  for (int i = 0; i < 3000; i += 2) ASSERT_TRUE((*w)->insert(0, keyenc::encodeDouble(i), 1 + i).ok());
  ASSERT_TRUE((*w)->endWrite().ok());

  auto r = CdxFile::open(path);  // another opener: its own cache and locks
  ASSERT_TRUE(r.ok());
  (*r)->setPad(0, '\0');
  CdxFile::Cursor c;
  auto found = (*r)->seek(0, keyenc::encodeDouble(1000), 0, c);
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ(c.recno, 1001u);

  // The writer adds the odd numbers around the reader's position and removes 1002.
  ASSERT_TRUE((*w)->beginWrite().ok());
  for (int i = 1; i < 3000; i += 2) ASSERT_TRUE((*w)->insert(0, keyenc::encodeDouble(i), 1 + i).ok());
  ASSERT_TRUE((*w)->remove(0, keyenc::encodeDouble(1002), 1003).ok());
  ASSERT_TRUE((*w)->endWrite().ok());

  std::vector<uint32_t> seen;
  for (int i = 0; i < 3; ++i) {
    auto n = (*r)->next(0, c);
    ASSERT_TRUE(n.ok() && *n);
    seen.push_back(c.recno);
  }
  // From key 1000 the next keys are now 1001 (record 1002), 1003 (1004) and 1004 (1005). Record
  // 1003 is passed over because its key 1002 was removed; a stale cached page would give 1003
  // first.
  EXPECT_EQ(seen, (std::vector<uint32_t>{1002, 1004, 1005}));
  auto p = (*r)->prev(0, c);
  ASSERT_TRUE(p.ok() && *p);
  EXPECT_EQ(c.recno, 1004u);
}

TEST(CdxTree, DamagedFilesAreReportedAsCorrupt) {
  ScratchDir dir;
  const std::string path = dir.file("T.CDX");
  {
    auto f = CdxFile::create(path, {{"K", "tradeno", 10, ' ', 0}});
    ASSERT_TRUE(f.ok());
  }
  // Read once the block above has closed the file; each kind of damage starts again from this
  // intact copy.
  std::string bytes = testutil::readFile(path);
  // The directory's key length.
  std::string bad = bytes;
  bad[12] = 7;
  testutil::writeFile(path, bad);
  auto f = CdxFile::open(path);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.status().code(), Code::kCorrupt);
  // A tag root pointing nowhere sensible.
  bad = bytes;
  bad[1024 + 512] = 3;  // the tag's header follows the directory header and its one node
  testutil::writeFile(path, bad);
  f = CdxFile::open(path);
  // Opening does not notice the bad root. The error comes only when the cursor first walks into
  // the tag.
  ASSERT_TRUE(f.ok()) << f.status().message();
  CdxFile::Cursor c;
  auto r = (*f)->first(0, c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), Code::kCorrupt);
  // Too short to hold a header.
  testutil::writeFile(path, bytes.substr(0, 100));
  EXPECT_FALSE(CdxFile::open(path).ok());
}

}  // namespace
}  // namespace kv
