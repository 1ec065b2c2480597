// A commit's writes held in memory: every File of the process open on the
// file reads them back while the disk keeps the state before the commit;
// writes, truncates and appends read as a plain file would hold them.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine_test_util.h"
#include "engine/os_file.h"
#include "engine/write_overlay.h"

using namespace kv;
using kv::testutil::ScratchDir;
using kv::testutil::readFile;
using kv::testutil::writeFile;

namespace {

std::string readAll(File& f) {
  auto n = f.size();
  EXPECT_TRUE(n.ok());
  std::string out(static_cast<size_t>(n.value()), '\0');
  auto got = f.read(0, out.data(), out.size());
  EXPECT_TRUE(got.ok());
  out.resize(got.value());
  return out;
}

// The same steps on a plain string, as a file without overlay holds them.
struct Model {
  std::string bytes;
  void write(uint64_t at, const std::string& s) {
    if (bytes.size() < at + s.size()) bytes.resize(static_cast<size_t>(at + s.size()), '\0');
    bytes.replace(static_cast<size_t>(at), s.size(), s);
  }
  void truncate(uint64_t n) { bytes.resize(static_cast<size_t>(n), '\0'); }
};

}  // namespace

// Each sequence of writes and truncates reads back through the overlay as
// the plain file reads after the same steps, and the disk is untouched; the
// extents, put in place, make the plain file's bytes.
TEST(WriteOverlay, ReadsBackEveryWriteAndTruncateAsThePlainFileWould) {
  struct Step {
    char op;  // 'w' write, 't' truncate
    uint64_t at;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"overwrite inside", {{'w', 3, "XY"}}},
      {"overlapping writes merge", {{'w', 2, "aaaa"}, {'w', 4, "bbbb"}, {'w', 1, "c"}}},
      {"adjoining writes", {{'w', 0, "12"}, {'w', 2, "34"}, {'w', 4, "56"}}},
      {"a write covering several", {{'w', 1, "a"}, {'w', 4, "b"}, {'w', 7, "c"}, {'w', 0, "ZZZZZZZZZZ"}}},
      {"append past the end", {{'w', 10, "tail"}, {'w', 20, "gap"}}},
      {"cut then extend reads zeros", {{'t', 4, ""}, {'w', 8, "x"}}},
      {"write then cut inside it", {{'w', 5, "abcdefgh"}, {'t', 7, ""}}},
      {"cut to nothing and rewrite", {{'t', 0, ""}, {'w', 0, "new"}}},
      {"grow by truncate", {{'t', 16, ""}, {'w', 12, "q"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("A.DBF");
    const std::string base = "0123456789";
    writeFile(path, base);
    auto f = File::open(path).value();
    auto other = File::open(path, File::Access::kReadOnly).value();
    auto ov = beginOverlay(*f).value();
    Model m{base};
    for (const Step& s : c.steps) {
      if (s.op == 'w') {
        ASSERT_TRUE(f->write(s.at, s.bytes).ok());
        m.write(s.at, s.bytes);
      } else {
        ASSERT_TRUE(f->truncate(s.at).ok());
        m.truncate(s.at);
      }
    }
    EXPECT_EQ(readAll(*f), m.bytes);
    EXPECT_EQ(readAll(*other), m.bytes) << "another File of the process reads the commit's writes";
    EXPECT_EQ(readFile(path), base) << "nothing reached the disk";
    // Reads of a part, across extents.
    if (m.bytes.size() > 3) {
      std::string part(m.bytes.size() - 2, '?');
      ASSERT_EQ(f->read(1, part.data(), part.size()).value(), part.size());
      EXPECT_EQ(part, m.bytes.substr(1, m.bytes.size() - 2));
    }
    // No two extents overlap or adjoin.
    auto ext = ov->extents();
    for (auto it = ext.begin(); it != ext.end() && std::next(it) != ext.end(); ++it)
      EXPECT_LT(it->first + it->second.size(), std::next(it)->first);
    // Put in place as a commit does: the cut, the extents, the size.
    endOverlay(*f);
    if (ov->cut() < ov->baseSize()) ASSERT_TRUE(truncateInPlace(*f, ov->cut()).ok());
    for (auto& [at, bytes] : ext) ASSERT_TRUE(writeInPlace(*f, at, bytes).ok());
    ASSERT_TRUE(truncateInPlace(*f, ov->size()).ok());
    EXPECT_EQ(readFile(path), m.bytes);
  }
}

// Random writes and truncates against the model, many rounds.
TEST(WriteOverlay, RandomWritesAndTruncatesMatchThePlainFile) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 40; ++round) {
    ScratchDir dir;
    const std::string path = dir.file("B.CDX");
    std::string base(static_cast<size_t>(rng() % 3000), 'b');
    writeFile(path, base);
    auto f = File::open(path).value();
    auto ov = beginOverlay(*f, 0).value();
    Model m{base};
    for (int i = 0; i < 60; ++i) {
      const uint64_t at = rng() % 4000;
      if (rng() % 8 == 0) {
        ASSERT_TRUE(f->truncate(at).ok());
        m.truncate(at);
      } else {
        std::string s(1 + rng() % 700, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(f->write(at, s).ok());
        m.write(at, s);
      }
    }
    ASSERT_EQ(readAll(*f), m.bytes) << "round " << round;
    ASSERT_EQ(f->size().value(), m.bytes.size());
    endOverlay(*f);
    EXPECT_EQ(readAll(*f), base) << "a dropped overlay leaves the file as it was";
  }
}

// Appends beyond what an overlay holds go to the file past its old end and
// read back from there; writes inside the old size stay in memory.
TEST(WriteOverlay, LargeAppendsGoToTheFileBeyondItsOldEnd) {
  ScratchDir dir;
  const std::string path = dir.file("C.FPT");
  const std::string base(512, 'h');
  writeFile(path, base);
  auto f = File::open(path).value();
  auto ov = beginOverlay(*f, 4096).value();
  ASSERT_TRUE(f->write(0, "HEAD").ok());
  Model m{base};
  m.write(0, "HEAD");
  for (int i = 0; i < 20; ++i) {
    std::string block(1000, static_cast<char>('A' + i));
    ASSERT_TRUE(f->write(512 + 1000 * i, block).ok());
    m.write(512 + 1000 * i, block);
  }
  EXPECT_TRUE(overlaySpilled(*f));
  EXPECT_LE(ov->heldBytes(), 4096u + 1000u) << "the appends did not stay in memory";
  EXPECT_EQ(readAll(*f), m.bytes);
  const std::string disk = readFile(path);
  EXPECT_EQ(disk.substr(0, 512), base) << "the old part of the file is untouched";
  EXPECT_GT(disk.size(), 512u);
  endOverlay(*f);
  // Undone by cutting back to the old size.
  ASSERT_TRUE(truncateInPlace(*f, ov->baseSize()).ok());
  EXPECT_EQ(readFile(path), base);
}
