// The redo log of a folder: records read back as written, a torn last
// record (cut short, a bad checksum, another generation's salt) is a commit
// that never happened, damage before the last record and names outside the
// database are refused with nothing written, and a replay leaves each file
// as the last record left it, however often it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/engine_test_util.h"
#include "engine/redo_log.h"

using namespace kv;
using kv::testutil::ScratchDir;
using kv::testutil::readFile;
using kv::testutil::writeFile;

namespace {

struct Folder {
  ScratchDir dir{"redo"};
  std::string log() const { return dir.file(kRedoLogName); }
  // A table and its memo, with known bytes.
  void seed() {
    writeFile(dir.file("A.DBF"), "aaaaaaaaaa");
    writeFile(dir.file("A.FPT"), "ffffffffffffffff");
  }
  std::string state() const { return readFile(dir.file("A.DBF")) + "|" + readFile(dir.file("A.FPT")); }
};

RedoRecord record(std::vector<RedoChange> files) {
  RedoRecord r;
  r.files = std::move(files);
  return r;
}

RedoChange change(const std::string& name, uint64_t size, std::map<uint64_t, std::string> extents) {
  RedoChange c;
  c.name = name;
  c.size = size;
  c.extents = std::move(extents);
  return c;
}

// Two commits: the first rewrites and appends, the second rewrites again.
// Returns the log's end after the first record.
uint64_t writeTwoRecords(Folder& f) {
  auto log = RedoLog::open(f.dir.path(), Durability::kProcess).value();
  auto r1 = record({change("A.DBF", 12, {{0, "XX"}, {10, "YY"}}), change("A.FPT", 16, {{4, "mm"}})});
  EXPECT_TRUE(log->append(r1).ok());
  const uint64_t afterFirst = log->state().end;
  auto r2 = record({change("A.DBF", 12, {{1, "Z"}})});
  EXPECT_TRUE(log->append(r2).ok());
  EXPECT_EQ(r2.seq, r1.seq + 1);
  return afterFirst;
}

const char* const kAfterFirst = "XXaaaaaaaaYY|ffffmmffffffffff";
const char* const kAfterSecond = "XZaaaaaaaaYY|ffffmmffffffffff";

Result<std::unique_ptr<RedoLog>> reopen(Folder& f) { return RedoLog::open(f.dir.path(), Durability::kProcess); }

}  // namespace

TEST(RedoLog, ReplayWritesEveryRecordInOrderAndAgainChangesNothing) {
  Folder f;
  f.seed();
  writeTwoRecords(f);
  auto log = reopen(f).value();
  EXPECT_EQ(log->state().lastSeq, log->state().baseSeq + 2);
  EXPECT_EQ(log->state().names, (std::set<std::string>{"A.DBF", "A.FPT"}));
  EXPECT_TRUE(log->behind()) << "nothing was marked as written in place";
  ASSERT_TRUE(log->replay(false, true).ok());
  EXPECT_EQ(f.state(), kAfterSecond);
  EXPECT_FALSE(log->behind());
  // After a power loss every record of the generation goes in again.
  ASSERT_TRUE(log->replay(true, false).ok());
  ASSERT_TRUE(log->replay(true, false).ok());
  EXPECT_EQ(f.state(), kAfterSecond);
  // A checkpoint starts an empty generation that goes on counting.
  const uint64_t last = log->state().lastSeq;
  ASSERT_TRUE(log->checkpoint().ok());
  auto fresh = reopen(f).value();
  EXPECT_EQ(fresh->state().baseSeq, last);
  EXPECT_EQ(fresh->state().lastSeq, last);
  EXPECT_EQ(readFile(f.log()).size(), kRedoHeaderSize);
  ASSERT_TRUE(fresh->replay(true, false).ok());
  EXPECT_EQ(f.state(), kAfterSecond);
}

// The last record, cut at every length, its checksum broken, or written
// under another generation's salt: the log ends at the record before, and
// the next append takes its place.
TEST(RedoLog, ATornLastRecordIsACommitThatNeverHappened) {
  Folder probe;
  probe.seed();
  const uint64_t afterFirst = writeTwoRecords(probe);
  const std::string whole = readFile(probe.log());
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (uint64_t cut = afterFirst + 1; cut < whole.size(); ++cut)
    cases.push_back({"cut to " + std::to_string(cut), whole.substr(0, static_cast<size_t>(cut))});
  // Any byte but the length (a changed length is damage: the record would
  // end before the file does).
  for (uint64_t at = afterFirst; at < whole.size(); at += at == afterFirst ? 5 : 3) {
    std::string flipped = whole;
    flipped[static_cast<size_t>(at)] ^= 0x20;
    cases.push_back({"byte " + std::to_string(at) + " changed", flipped});
  }
  {
    const uint64_t salt = reopen(probe).value()->state().salt;
    RedoRecord r2 = record({change("A.DBF", 12, {{1, "Z"}})});
    r2.seq = reopen(probe).value()->state().lastSeq;
    std::string other = whole.substr(0, static_cast<size_t>(afterFirst)) + encodeRedoRecord(salt ^ 1, r2);
    cases.push_back({"another generation's salt", other});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.seed();
    writeFile(f.log(), c.bytes);
    auto log = reopen(f);
    ASSERT_TRUE(log.ok()) << log.status().message();
    const RedoState& s = log.value()->state();
    // A cut inside the length field may still leave a record that claims
    // less and passes no checksum: either way only the first record counts.
    ASSERT_EQ(s.lastSeq, s.baseSeq + 1);
    EXPECT_EQ(s.end, afterFirst);
    ASSERT_TRUE(log.value()->replay(true, false).ok());
    EXPECT_EQ(f.state(), kAfterFirst);
    // The next commit writes over the torn bytes and reads back whole.
    auto r = record({change("A.DBF", 12, {{2, "Q"}})});
    ASSERT_TRUE(log.value()->append(r).ok());
    auto again = reopen(f).value();
    EXPECT_EQ(again->state().lastSeq, s.baseSeq + 2);
    EXPECT_EQ(again->state().end, readFile(f.log()).size());
  }
}

// Damage before the last record, a record that does not hold what it
// says, a sequence that skips, and names that are no file of the database
// are refused, the log kept, and nothing written.
TEST(RedoLog, DamageBeforeTheLastRecordAndForeignNamesAreRefusedWithNothingWritten) {
  Folder probe;
  probe.seed();
  const uint64_t afterFirst = writeTwoRecords(probe);
  const std::string whole = readFile(probe.log());
  const uint64_t salt = reopen(probe).value()->state().salt;
  const std::string header = whole.substr(0, kRedoHeaderSize);
  auto withRecords = [&](std::vector<RedoRecord> recs) {
    std::string s = header;
    uint64_t seq = 1;
    for (auto& r : recs) {
      if (r.seq == 0) r.seq = seq;
      seq = r.seq + 1;
      s += encodeRedoRecord(salt, r);
    }
    return s;
  };
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (uint64_t at = kRedoHeaderSize; at < afterFirst; at += 5) {
    std::string flipped = whole;
    flipped[static_cast<size_t>(at)] ^= 0x01;
    cases.push_back({"first record's byte " + std::to_string(at) + " changed", flipped});
  }
  {
    RedoRecord skip = record({change("A.DBF", 12, {{1, "Z"}})});
    skip.seq = 5;
    cases.push_back({"a sequence that skips", withRecords({record({change("A.DBF", 12, {{0, "X"}})}), skip,
                                                          record({change("A.DBF", 12, {{0, "W"}})})})});
  }
  cases.push_back({"an extent past its size", withRecords({record({change("A.DBF", 4, {{3, "XYZ"}})})})});
  for (const char* name : {"../A.DBF", "/etc/passwd", "B.DBF", "A.TXT", "A.CDX", ""})
    cases.push_back({std::string("the name '") + name + "'",
                     withRecords({record({change("A.DBF", 12, {{0, "X"}}), change(name, 4, {{0, "evil"}})})})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.seed();
    writeFile(f.log(), c.bytes);
    const std::string before = f.state();
    auto log = reopen(f);
    Status st = log.ok() ? log.value()->replay(true, false) : log.status();
    EXPECT_TRUE(isRefusedRedoLog(st)) << st.message();
    EXPECT_EQ(f.state(), before) << "a refused log wrote something";
    EXPECT_EQ(readFile(f.log()), c.bytes) << "a refused log is kept as it is";
  }
}

// Appends spilled to a file ahead of their record are cut off when the
// record never came; once it came they stay.
TEST(RedoLog, SpilledAppendsWithoutTheirRecordAreCutBack) {
  for (bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "record written" : "record missing");
    Folder f;
    f.seed();
    auto log = reopen(f).value();
    ASSERT_TRUE(log->noteSpill("A.FPT", 16).ok());
    writeFile(f.dir.file("A.FPT"), std::string("ffffffffffffffff") + std::string(4096, 's'));
    if (recorded) {
      auto r = record({change("A.FPT", 16 + 4096, {{0, "HEAD"}})});
      ASSERT_TRUE(log->append(r).ok());
    }
    auto again = reopen(f).value();
    EXPECT_EQ(again->state().openSpills.size(), recorded ? 0u : 1u);
    ASSERT_TRUE(again->replay(true, false).ok());
    const std::string memo = readFile(f.dir.file("A.FPT"));
    if (recorded) {
      EXPECT_EQ(memo, std::string("HEADffffffffffff") + std::string(4096, 's'));
    } else {
      EXPECT_EQ(memo, "ffffffffffffffff");
      EXPECT_TRUE(reopen(f).value()->state().openSpills.empty()) << "the notice stays after its cut";
    }
  }
}
