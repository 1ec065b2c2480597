// A table through a killed process: an append killed before its count is
// taken on (or cut, when partial) by the next open, and a pack, zap or
// reindex killed at any point leaves the table as before or as after once
// the folder's journal is recovered.  Every table here has a memo and a
// structural index, whose every tag is checked against the rows.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/cdx.h"
#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/index_check_util.h"
#include "engine/journal.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using testutil::expectIndexMatchesRows;
using testutil::forkChild;
using testutil::readFile;
using testutil::ScratchDir;
using testutil::waitChild;
using testutil::writeFile;

std::string code(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "R%05d", i);
  return b;
}

// T: code C6 (primary tag CODE), n N6 (tag N), note M; rows 1..rows with
// notes "memo i", every third row marked deleted when `withDeleted`.
std::string makeTable(const ScratchDir& dir, int rows, bool withDeleted = false) {
  auto t = testutil::createIndexedTable(dir.file("t"), {{"code", 'C', 6, 0}, {"n", 'N', 6, 0}, {"note", 'M', 0, 0}},
                                        {{"code", "code", true}, {"n", "n", false}});
  for (int i = 1; i <= rows; ++i) {
    std::string r = t->blankRecord();
    EXPECT_TRUE(t->set(r, "code", Value::text(code(i))).ok());
    EXPECT_TRUE(t->set(r, "n", Value::integer(i)).ok());
    EXPECT_TRUE(t->set(r, "note", Value::text("memo " + std::to_string(i) + std::string(i % 7 * 40, 'x'))).ok());
    EXPECT_TRUE(t->append(r).ok());
  }
  for (int i = 3; withDeleted && i <= rows; i += 3) EXPECT_TRUE(t->setDeleted(static_cast<uint32_t>(i), true).ok());
  EXPECT_TRUE(t->close().ok());
  return dir.file("t");
}

// The codes met walking the whole order of `tag` (the walk checks the
// index's entries against the rows).
Result<std::vector<std::string>> walkCodes(Table& t, const char* tag) {
  TableOrder o(t);
  KV_RETURN_IF_ERROR(o.setOrder(tag));
  KV_RETURN_IF_ERROR(o.goTop());
  std::vector<std::string> out;
  while (!o.eof()) {
    auto v = t.get(o.recno(), "code");
    if (!v.ok()) return v.status();
    out.push_back(v->asText());
    KV_RETURN_IF_ERROR(o.skip(1));
  }
  return out;
}

// Every row as stored: delete mark, code, note.
std::vector<std::string> rowsOf(Table& t) {
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    auto del = t.isDeleted(r);
    auto c = t.get(r, "code");
    auto m = t.get(r, "note");
    out.push_back(std::string(del.ok() && *del ? "*" : " ") + (c.ok() ? c->asText() : "<bad code>") + " " +
                  (m.ok() ? m->asText() : "<bad memo: " + m.status().message() + ">"));
  }
  return out;
}

TEST(TableCrash, WholeRecordsPastTheCountAreTakenOnAndAPartialOneIsCut) {
  ScratchDir dir;
  const std::string path = makeTable(dir, 3);
  const std::string base = readFile(dir.file("T.DBF"));
  const std::string cdx = readFile(dir.file("T.CDX"));
  const uint16_t hl = dbf::le16(base.data() + 8), rl = dbf::le16(base.data() + 10);
  const std::string body = base.substr(0, base.size() - 1);  // without the end mark
  auto rowWith = [&](const std::string& c, char mark = ' ') {
    std::string r = base.substr(hl + 2u * rl, rl);  // row 3, its memo included
    r[0] = mark;
    r.replace(1, 6, c);
    return r;
  };
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t rows;  // after the open
    Table::Mode mode = Table::Mode::kShared;
  };
  std::string lowered = base;
  lowered[4] = 1;
  const std::vector<Case> cases = {
      {"a whole record past the count", body + rowWith("R00004") + "\x1A", 4},
      {"the same, opened exclusively", body + rowWith("R00004") + "\x1A", 4, Table::Mode::kExclusive},
      {"a whole record and a partial one", body + rowWith("R00004") + rowWith("R00005").substr(0, rl / 2), 4},
      {"two whole records (a batch of an exclusive flush)", body + rowWith("R00004") + rowWith("R00005") + "\x1A", 5},
      {"a record marked deleted", body + rowWith("R00004", '*') + "\x1A", 4},
      {"a partial record only", body + rowWith("R00004").substr(0, rl - 3), 3},
      {"a whole record without a delete mark", body + rowWith("R00004", 'X') + "\x1A", 3},
      {"a record repeating a primary key", body + rowWith("R00002") + "\x1A", 3},
      {"a count lowered below the rows", lowered, 3},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("T.DBF"), c.bytes);
    writeFile(dir.file("T.CDX"), cdx);
    auto t = Table::open(path, c.mode);
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.status().message();
    EXPECT_EQ((*t)->recordCount(), c.rows) << c.what;
    const std::string now = readFile(dir.file("T.DBF"));
    EXPECT_EQ(dbf::le32(now.data() + 4), c.rows) << c.what << ": the count is brought up in the file";
    EXPECT_EQ(now.size(), hl + size_t{c.rows} * rl + 1) << c.what;
    EXPECT_EQ(now.back(), '\x1A') << c.what;
    expectIndexMatchesRows(**t);
    auto codes = walkCodes(**t, "code");
    ASSERT_TRUE(codes.ok()) << c.what << ": " << codes.status().message();
    EXPECT_EQ(codes->size(), c.rows - (c.rows == 4 && c.bytes[hl + 3u * rl] == '*' ? 1u : 0u)) << c.what;
    // A second opener finds nothing more to do, and appends go after.
    ASSERT_TRUE((*t)->close().ok());
    auto again = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(again.ok()) << c.what << ": " << again.status().message();
    std::string r = (*again)->blankRecord();
    ASSERT_TRUE((*again)->set(r, "code", Value::text("R00099")).ok());
    auto recno = (*again)->append(r);
    ASSERT_TRUE(recno.ok()) << c.what << ": " << recno.status().message();
    EXPECT_EQ(*recno, c.rows + 1) << c.what;
  }
}

// An appender killed at random points: every later shared open succeeds,
// counts every whole record, and the index agrees with the rows.
TEST(TableCrash, AppendsKilledAtRandomPointsLeaveATableThatOpens) {
  ScratchDir dir;
  const std::string path = makeTable(dir, 2);
  std::mt19937 rng(34);
  int next = 3;
  for (int round = 0; round < 40; ++round) {
    const int from = next;
    pid_t pid = forkChild([&] {
      auto t = Table::open(path, Table::Mode::kShared);
      if (!t.ok()) return 2;
      for (int i = from;; ++i) {
        std::string r = (*t)->blankRecord();
        (void)(*t)->set(r, "code", Value::text(code(i)));
        (void)(*t)->set(r, "n", Value::integer(i));
        (void)(*t)->set(r, "note", Value::text("memo " + std::to_string(i)));
        if (!(*t)->append(r).ok()) return 3;
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 8000));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitChild(pid), 128 + SIGKILL) << "round " << round;
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << "round " << round << ": " << t.status().message();
    const uint32_t n = (*t)->recordCount();
    const std::string bytes = readFile(dir.file("T.DBF"));
    const uint16_t hl = dbf::le16(bytes.data() + 8), rl = dbf::le16(bytes.data() + 10);
    EXPECT_EQ(bytes.size(), hl + size_t{n} * rl + 1) << "round " << round;
    for (uint32_t r = 1; r <= n; ++r) ASSERT_EQ((*t)->get(r, "code")->asText(), code(static_cast<int>(r)));
    auto codes = walkCodes(**t, "code");
    ASSERT_TRUE(codes.ok()) << "round " << round << ": " << codes.status().message();
    EXPECT_EQ(codes->size(), n) << "round " << round;
    next = static_cast<int>(n) + 1;
  }
  EXPECT_GT(next, 40) << "the appenders got rows in";
}

// An indexed append outside a transaction killed 2-22 ms into a run of
// appends, sixty times: the index never ends up differing from a rebuild of
// its rows, and every row is found by a seek of its primary key.  A kill
// between an append's record and its count leaves a whole record past the
// count, which marks its index change as unfinished: the next open rebuilds
// the index and takes the record on, and so does the next append of a
// process that had the table open all along (here every second round,
// before any open).
TEST(TableCrash, IndexedAppendsKilledHalfWayLeaveAnIndexEqualToARebuild) {
  ScratchDir dir;
  const std::string path = makeTable(dir, 2);
  auto keeper = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(keeper.ok()) << keeper.status().message();
  auto appendRow = [](Table& t, int i, const std::string& c) {
    std::string r = t.blankRecord();
    Status st = t.set(r, "code", Value::text(c));
    if (st.ok()) st = t.set(r, "n", Value::integer(i));
    if (st.ok()) st = t.set(r, "note", Value::text("memo " + std::to_string(i)));
    return st.ok() ? t.append(r).status() : st;
  };
  // Every row from `from` on is found at its record by a seek of its own code.
  auto seekAll = [&](Table& t, uint32_t from, const std::string& when) {
    TableOrder o(t);
    ASSERT_TRUE(o.setOrder("code").ok());
    for (uint32_t r = from; r <= t.recordCount(); ++r) {
      const std::string c = t.get(r, "code")->asText();
      auto f = o.seek(Value::text(c), TableOrder::SeekMode::kExact);
      ASSERT_TRUE(f.ok()) << when << ": " << f.status().message();
      ASSERT_TRUE(*f) << when << ": " << c << " not found";
      ASSERT_EQ(o.recno(), r) << when;
    }
  };
  std::mt19937 rng(40);
  uint32_t seen = 1;
  int marked = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string when = "round " + std::to_string(round);
    ASSERT_TRUE((*keeper)->refresh().ok());
    const int from = static_cast<int>((*keeper)->recordCount()) + 1;
    pid_t pid = forkChild([&] {
      auto t = Table::open(path, Table::Mode::kShared);
      if (!t.ok()) return 2;
      for (int i = from;; ++i)
        if (!appendRow(**t, i, code(i)).ok()) return 3;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(waitChild(pid), 128 + SIGKILL) << when;
    {
      const std::string bytes = readFile(dir.file("T.DBF"));
      const uint16_t hl = dbf::le16(bytes.data() + 8), rl = dbf::le16(bytes.data() + 10);
      if (bytes.size() >= hl + size_t{dbf::le32(bytes.data() + 4) + 1} * rl) ++marked;
    }
    if (round % 2 == 1) {
      // The process that had the table open writes on.
      char c[8];
      std::snprintf(c, sizeof c, "K%05d", round);
      Status st = appendRow(**keeper, round, c);
      ASSERT_TRUE(st.ok()) << when << ": " << st.message();
    }
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << when << ": " << t.status().message();
    EXPECT_EQ(readFile(dir.file("T.CDX"))[16], 0) << when << ": the open leaves no change marked";
    expectIndexMatchesRows(**t);
    seekAll(**t, seen, when);
    seen = (*t)->recordCount() + 1;
  }
  EXPECT_GT(seen, 600u) << "the appenders got rows in";
  EXPECT_GT(marked, 5) << "kills fell between an append's record and its count";
  ASSERT_TRUE((*keeper)->refresh().ok());
  seekAll(**keeper, 1, "at the end, by the process open all along");
  // Writes went on after every kill: a last append by the process open all along.
  EXPECT_TRUE(appendRow(**keeper, 99999, "K99999").ok());
  auto last = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(last.ok());
  expectIndexMatchesRows(**last);
}

// Pack, zap and reindex killed at random points of their journal (after
// each saved image, each sync, before and after the end): once the folder
// is recovered (as the next open of the database does) the table is as
// before or as after, memos and index included.
TEST(TableCrash, MaintenanceKilledAtRandomPointsLeavesTheTableBeforeOrAfter) {
  ScratchDir model("model");
  makeTable(model, 60, true);
  auto snapshot = [](const std::string& folder) {
    auto t = Table::open(folder + "/t", Table::Mode::kShared);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return std::vector<std::string>{};
    expectIndexMatchesRows(**t);
    auto codes = walkCodes(**t, "n");
    EXPECT_TRUE(codes.ok()) << codes.status().message();
    return rowsOf(**t);
  };
  struct Op {
    const char* name;
    Status (Table::*run)();
  };
  const Op ops[] = {{"pack", &Table::pack}, {"zap", &Table::zap}, {"reindex", &Table::reindex}};
  std::mt19937 rng(34);
  for (const Op& op : ops) {
    ScratchDir dir(op.name);
    auto reset = [&] {
      for (const char* f : {"T.DBF", "T.FPT", "T.CDX"})
        fs::copy_file(model.file(f), dir.file(f), fs::copy_options::overwrite_existing);
    };
    auto runTo = [&](long point) {
      return waitChild(forkChild([&] {
        auto t = Table::open(dir.file("t"), Table::Mode::kExclusive);
        if (!t.ok()) return 2;
        Journal::setCrashPoint(point);
        Status st = ((**t).*op.run)();
        if (!st.ok()) return 3;
        return (*t)->close().ok() ? static_cast<int>(std::min<long>(Journal::crashCounter(), 80)) : 4;
      }));
    };
    reset();
    const std::vector<std::string> before = snapshot(dir.path());
    const int steps = runTo(0);
    ASSERT_GT(steps, 3) << op.name << " runs under the journal";
    const std::vector<std::string> after = snapshot(dir.path());
    if (std::string(op.name) != "reindex") ASSERT_NE(before, after) << op.name;
    for (int round = 0; round < 8; ++round) {
      reset();
      const long point = 1 + static_cast<long>(rng() % static_cast<unsigned>(steps));
      ASSERT_EQ(runTo(point), 86) << op.name << " killed at step " << point;
      bool rolledBack = false;
      ASSERT_TRUE(recoverFolder(dir.path(), 1000, &rolledBack).ok()) << op.name;
      const std::vector<std::string> now = snapshot(dir.path());
      EXPECT_TRUE(now == before || now == after) << op.name << " killed at step " << point;
    }
  }
}

// A pack killed half-way and then no database open, only a plain open of
// the table (as the activity log, counters and maintenance code do): the
// open recovers the folder's journal first, so a shared reader sees the
// table as before the pack, and packing again (the journal still hot when
// the table is opened exclusively) packs it, with no other opener to blame.
TEST(TableCrash, APlainOpenAfterAKilledPackRecoversTheFolderFirst) {
  ScratchDir model("model");
  makeTable(model, 60, true);
  ScratchDir dir("pack");
  auto reset = [&] {
    for (const char* f : {"T.DBF", "T.FPT", "T.CDX"})
      fs::copy_file(model.file(f), dir.file(f), fs::copy_options::overwrite_existing);
  };
  auto packTo = [&](long point) {
    return waitChild(forkChild([&] {
      auto t = Table::open(dir.file("t"), Table::Mode::kExclusive);
      if (!t.ok()) return 2;
      Journal::setCrashPoint(point);
      if (!(*t)->pack().ok()) return 3;
      return (*t)->close().ok() ? static_cast<int>(std::min<long>(Journal::crashCounter(), 80)) : 4;
    }));
  };
  auto rows = [&]() -> std::vector<std::string> {
    auto t = Table::open(dir.file("t"), Table::Mode::kShared);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return {};
    expectIndexMatchesRows(**t);
    return rowsOf(**t);
  };
  reset();
  const std::vector<std::string> before = rows();
  const int steps = packTo(0);
  ASSERT_GT(steps, 3);
  const std::vector<std::string> after = rows();
  ASSERT_NE(before, after);
  std::mt19937 rng(40);
  int hot = 0;
  for (int round = 0; round < 12; ++round) {
    reset();
    const long point = 2 + static_cast<long>(rng() % static_cast<unsigned>(steps - 2));
    ASSERT_EQ(packTo(point), 86) << "killed at step " << point;
    if (Journal::isHot(dir.path())) ++hot;
    if (round % 2 == 0) {
      // A shared reader: every row and memo as before the pack.
      EXPECT_EQ(rows(), before) << "killed at step " << point;
    } else {
      auto t = Table::open(dir.file("t"), Table::Mode::kExclusive);
      ASSERT_TRUE(t.ok()) << "killed at step " << point << ": " << t.status().message();
      Status st = (*t)->pack();
      ASSERT_TRUE(st.ok()) << "killed at step " << point << ": " << st.message();
      ASSERT_TRUE((*t)->close().ok());
      EXPECT_EQ(rows(), after) << "killed at step " << point;
    }
    EXPECT_FALSE(Journal::isHot(dir.path())) << "killed at step " << point;
  }
  EXPECT_GE(hot, 8) << "most kills left the journal hot";
}

// A pack that fails half-way in this process (a full disk at its n-th
// write) puts the files back before it returns, and the table goes on as
// before.
TEST(TableCrash, APackThatFailsHalfWayPutsTheFilesBack) {
  ScratchDir dir;
  const std::string path = makeTable(dir, 60, true);
  std::vector<std::string> before;
  {
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    before = rowsOf(**t);
  }
  for (int failAt : {1, 3, 8}) {
    auto t = Table::open(path, Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    int writes = 0;
    setFaultHook([&](const std::string& file, std::string_view op, uint64_t, size_t) {
      const bool data = file.find("KVTRANS") == std::string::npos;
      return data && op != "sync" && ++writes == failAt ? Status(Code::kIoError, "disk full (injected)") : Status::Ok();
    });
    Status st = (*t)->pack();
    setFaultHook(nullptr);
    EXPECT_EQ(st.code(), Code::kIoError) << "write " << failAt;
    EXPECT_EQ(rowsOf(**t), before) << "write " << failAt;
    auto codes = walkCodes(**t, "code");
    ASSERT_TRUE(codes.ok()) << codes.status().message();
    EXPECT_EQ(codes->size(), 40u);
    ASSERT_TRUE((*t)->close().ok());
    auto again = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(again.ok()) << again.status().message();
    EXPECT_EQ(rowsOf(**again), before);
    expectIndexMatchesRows(**again);
  }
}

}  // namespace
}  // namespace kv
