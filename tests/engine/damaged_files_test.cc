// Every damaged copy of tests/damaged/ (a ticket-shaped table T with its memo
// file and index, mutated as bad-outcomes.tsv lists) walked as a user meets
// it: open, scans in every order, seeks, memo reads and writes.  Each gives a
// clear error naming the file, or works; never a crash, a hang, an
// allocation of gigabytes, or a memo file that grows past what was written.
// The process runs under a memory and a file-size limit, so that a reader
// that asks for gigabytes or a writer that seeks far past the end fails here.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/damage_walk_util.h"
#include "engine/cdx.h"
#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/table.h"
#include "memory_limits.h"

namespace kv {
namespace {

using testutil::readFile;
using testutil::ScratchDir;
using testutil::writeFile;

const std::string kFixtures = std::string(KV_SOURCE_DIR) + "/tests/damaged";

struct Limits : ::testing::Environment {
  void SetUp() override {
    ASSERT_TRUE(testutil::limitAddressSpace(uint64_t{1} << 30));  // 1 GB
    // A write past 16 MB fails (EFBIG) instead of filling the disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit fs{16u << 20, 16u << 20};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fs), 0);
  }
};
const auto* const kLimits = ::testing::AddGlobalTestEnvironment(new Limits);

// One row of bad-outcomes.tsv.
struct Case {
  std::string id;      // campaign/case
  std::string file;    // DBF FPT CDX
  std::string damage;  // blocksize nextfree memolen memoptr flip recordflip headerlen fieldwidth tagroot rightsib
  std::string value;   // "V" or "AT=V"
  uint64_t at = 0, v = 0;
};

std::vector<Case> loadCases() {
  std::ifstream in(kFixtures + "/bad-outcomes.tsv");
  std::vector<Case> out;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string campaign, number;
    Case c;
    std::getline(cols, campaign, '\t');
    std::getline(cols, number, '\t');
    std::getline(cols, c.file, '\t');
    std::getline(cols, c.damage, '\t');
    std::getline(cols, c.value, '\t');
    c.id = campaign + "/" + number;
    const size_t eq = c.value.find('=');
    if (eq == std::string::npos) {
      c.v = std::stoull(c.value);
    } else {
      c.at = std::stoull(c.value.substr(0, eq));
      c.v = std::stoull(c.value.substr(eq + 1));
    }
    out.push_back(c);
  }
  return out;
}

void putBe(std::string& s, uint64_t at, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0 && at + i < s.size(); --i, v >>= 8) s[at + i] = static_cast<char>(v & 0xFF);
}
void putLe(std::string& s, uint64_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes && at + i < s.size(); ++i, v >>= 8) s[at + i] = static_cast<char>(v & 0xFF);
}

// `count` bytes from `from` on changed at random (the same ones for the same case).
void flip(std::string& s, size_t from, uint64_t count, const std::string& seed) {
  std::seed_seq seq(seed.begin(), seed.end());
  std::mt19937 rng(seq);
  for (uint64_t i = 0; i < count && s.size() > from; ++i) {
    const size_t at = from + rng() % (s.size() - from);
    s[at] = static_cast<char>(s[at] ^ (1 + rng() % 255));
  }
}

// Applies the damage of `c` to the seed files, as the value column says: an
// FPT memo length and a DBF memo pointer are given as block=value and
// record=value, a tag root as tag-header=root, a sibling as node=right.
void harm(const Case& c, std::string& dbf, std::string& fpt, std::string& cdx) {
  const uint16_t headerLength = dbf::le16(dbf.data() + 8);
  const uint16_t recordLength = dbf::le16(dbf.data() + 10);
  const uint32_t memoField = 42;  // ASKMEMO's offset in the record
  if (c.damage == "blocksize") putBe(fpt, 6, c.v, 2);
  else if (c.damage == "nextfree") putBe(fpt, 0, c.v, 4);
  else if (c.damage == "memolen") putBe(fpt, c.at * 64 + 4, c.v, 4);
  else if (c.damage == "flip") flip(fpt, 512, c.v, c.id);
  else if (c.damage == "memoptr") putLe(dbf, headerLength + (std::max<uint64_t>(c.at, 1) - 1) * recordLength + memoField, c.v, 4);
  else if (c.damage == "recordflip") flip(dbf, headerLength, c.v, c.id);
  else if (c.damage == "headerlen") putLe(dbf, 8, c.v, 2);
  else if (c.damage == "fieldwidth") dbf[32 + c.at * 32 + 16] = static_cast<char>(c.v);
  else if (c.damage == "tagroot") putLe(cdx, c.at, c.v, 4);
  else if (c.damage == "rightsib") putLe(cdx, c.at + 8, c.v, 4);
  else ADD_FAILURE() << c.id << ": unknown damage " << c.damage;
}

bool anyHas(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& m : messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& messages) {
  std::string s;
  for (const std::string& m : messages) s += "\n  " + m;
  return s;
}

// What each kind of damage must give besides "no crash, no hang, no growth":
// the part of a message that must be among the errors ("" when the damage
// may be harmless, as random flips can be).
std::string mustSee(const Case& c) {
  if (c.damage == "headerlen" || c.damage == "fieldwidth") return "資料表檔損壞(T.DBF)";
  if (c.damage == "tagroot" || c.damage == "rightsib") return "索引檔損壞(T.CDX)";
  if (c.damage == "nextfree" && c.v > 1760) return "備註檔損壞(T.FPT): 檔頭的下一個空區塊";
  if (c.damage == "memolen" || c.damage == "blocksize") return "T.FPT";
  return "";
}

TEST(DamagedFiles, EveryDamagedCopyGivesAClearErrorOrWorks) {
  const std::string seedDbf = readFile(kFixtures + "/seed/T.DBF");
  const std::string seedFpt = readFile(kFixtures + "/seed/T.FPT");
  const std::string seedCdx = readFile(kFixtures + "/seed/T.CDX");
  ASSERT_FALSE(seedDbf.empty());
  const std::vector<Case> cases = loadCases();
  ASSERT_GT(cases.size(), 200u);
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.file + " " + c.damage + " " + c.value);
    std::string dbf = seedDbf, fpt = seedFpt, cdx = seedCdx;
    harm(c, dbf, fpt, cdx);
    writeFile(dir.file("T.DBF"), dbf);
    writeFile(dir.file("T.FPT"), fpt);
    writeFile(dir.file("T.CDX"), cdx);
    const testutil::DamageWalk w = testutil::walkDamagedTable(dir.file("T"));
    EXPECT_FALSE(w.endless);
    EXPECT_LE(w.memoGrowth, w.memoWritten);
    for (const std::string& m : w.errors) EXPECT_TRUE(testutil::namesTableFile(m, "T")) << m;
    const std::string part = mustSee(c);
    if (!part.empty()) {
      EXPECT_TRUE(anyHas(w.errors, part)) << "expected \"" << part << "\" among:" << joined(w.errors);
    }
  }
}

TEST(DamagedFiles, TheSeedItselfWalksCleanly) {
  ScratchDir dir;
  for (const char* f : {"T.DBF", "T.FPT", "T.CDX"}) writeFile(dir.file(f), readFile(kFixtures + "/seed/" + f));
  const testutil::DamageWalk w = testutil::walkDamagedTable(dir.file("T"));
  EXPECT_TRUE(w.opened);
  EXPECT_TRUE(w.errors.empty()) << joined(w.errors);
  EXPECT_GT(w.memoGrowth, 0u);
  EXPECT_LE(w.memoGrowth, w.memoWritten);
}

// A next-free block inside the file (a writer stopped before it updated the
// header, or damage) is never written over: the memo goes to the end and
// the memos already there keep their text.
TEST(DamagedFiles, AMemoWriteNeverOverwritesBlocksPastAShortNextFree) {
  ScratchDir dir;
  writeFile(dir.file("T.DBF"), readFile(kFixtures + "/seed/T.DBF"));
  writeFile(dir.file("T.CDX"), readFile(kFixtures + "/seed/T.CDX"));
  std::string fpt = readFile(kFixtures + "/seed/T.FPT");
  putBe(fpt, 0, 8, 4);  // the first memo's block
  writeFile(dir.file("T.FPT"), fpt);
  auto t = Table::open(dir.file("T"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  const int askmemo = (*t)->fieldIndex("ASKMEMO");
  std::vector<std::string> before;
  for (uint32_t r = 1; r <= 20; ++r) before.push_back((*t)->get(r, askmemo)->asText());
  auto block = (*t)->writeMemo(0, std::string(100, 'x'));
  ASSERT_TRUE(block.ok()) << block.status().message();
  EXPECT_EQ(*block, fpt.size() / 64);
  EXPECT_EQ((*t)->readMemo(*block).value(), std::string(100, 'x'));
  for (uint32_t r = 1; r <= 20; ++r) EXPECT_EQ((*t)->get(r, askmemo)->asText(), before[r - 1]) << r;
  EXPECT_EQ(readFile(dir.file("T.FPT")).size(), fpt.size() + 2 * 64);
}

// A loop through several exterior nodes (the last one's right sibling is the
// first, or the first one's left is the last) ends a walk with an error in
// either direction: each node is entered once per walk.
TEST(DamagedFiles, ALoopThroughSeveralSiblingsEndsTheWalk) {
  ScratchDir dir;
  const std::string path = dir.file("T.CDX");
  const std::string seed = readFile(kFixtures + "/seed/T.CDX");
  writeFile(path, seed);
  std::vector<uint32_t> leaves;
  {
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f.ok()) << f.status().message();
    const int tag = (*f)->findTag("TRADENO");
    CdxFile::Cursor c;
    for (auto r = (*f)->first(tag, c); r.ok() && *r; r = (*f)->next(tag, c))
      if (leaves.empty() || leaves.back() != c.leaf) leaves.push_back(c.leaf);
  }
  ASSERT_GE(leaves.size(), 3u);
  struct Loop {
    const char* what;
    uint32_t node, at;  // the node whose pointer at +at is damaged
    uint32_t to;
  };
  const Loop loops[] = {{"last right to the first", leaves.back(), 8, leaves.front()},
                        {"first left to the last", leaves.front(), 4, leaves.back()},
                        {"third right to the second", leaves[2], 8, leaves[1]}};
  for (const Loop& l : loops) {
    SCOPED_TRACE(l.what);
    std::string bad = seed;
    putLe(bad, l.node + l.at, l.to, 4);
    writeFile(path, bad);
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f.ok()) << f.status().message();
    const int tag = (*f)->findTag("TRADENO");
    for (bool forward : {true, false}) {
      CdxFile::Cursor c;
      auto r = forward ? (*f)->first(tag, c) : (*f)->last(tag, c);
      size_t steps = 0;
      for (; r.ok() && *r && steps < 10000; ++steps) r = forward ? (*f)->next(tag, c) : (*f)->prev(tag, c);
      EXPECT_LT(steps, 10000u);
      // Only the direction that follows the damaged pointer meets the loop.
      if ((l.at == 8) == forward) {
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.status().message().find("索引檔損壞(T.CDX)"), std::string::npos) << r.status().message();
        EXPECT_NE(r.status().message().find("形成迴圈"), std::string::npos) << r.status().message();
      }
    }
  }
}

}  // namespace
}  // namespace kv
