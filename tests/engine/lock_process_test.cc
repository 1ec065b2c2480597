// Locks between real processes: file lock, record locks, exclusive use, and
// appends from several processes at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <set>

#include "engine/engine_test_util.h"
#include "engine/os_file.h"
#include "engine/table.h"

namespace kv {
namespace {

using testutil::forkChild;
using testutil::ScratchDir;
using testutil::Signal;
using testutil::waitChild;

// Leaves a closed table with one blank record, so each process that uses it opens it for itself.
// The path has no extension.
std::string makeCounterTable(const ScratchDir& dir) {
  auto t = Table::create(dir.file("seqno1"), {{"seqno", 'N', 10, 0}, {"who", 'C', 10, 0}});
  EXPECT_TRUE(t.ok()) << t.status().message();
  EXPECT_TRUE((*t)->appendBlank().ok());
  EXPECT_TRUE((*t)->close().ok());
  return dir.file("seqno1");
}

// The child takes the lock and never gives it back; the parent tries each kind of lock against it,
// then kills it.
TEST(LockProcess, AFileLockBlocksAnotherProcessUntilTheHolderDies) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  Signal locked;
  pid_t holder = forkChild([&] {
    auto t = Table::open(path, Table::Mode::kShared);
    if (!t.ok() || !(*t)->lockFile(LockWait::noWait()).ok()) return 1;
    // Sent only once the lock is held, so none of the parent's tries can come too early.
    locked.notify();
    // pause returns after a handled signal; the loop keeps the child, and with it the lock, alive
    // until it is killed.
    for (;;) pause();  // killed by the parent
  });
  ASSERT_TRUE(locked.wait());

  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  const auto begin = std::chrono::steady_clock::now();
  Status st = (*t)->lockFile(LockWait::forMs(100));
  EXPECT_EQ(st.code(), Code::kLocked) << st.message();
  // A refusal must come after the full wait, not at the first failed try.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
  // A record lock and a write are refused as well while the file lock is held.
  EXPECT_EQ((*t)->lockRecord(1, LockWait::noWait()).code(), Code::kLocked);
  (*t)->setWriteWait(LockWait::forMs(50));
  EXPECT_EQ((*t)->appendBlank().status().code(), Code::kLocked);

  // The retry callback is asked after each try; answering no gives up.
  int asked = 0;
  // The first failed try makes asked 1 and the callback says go on; the second makes it 2 and the
  // callback says stop.
  LockWait askTwice{20, [&] { return ++asked < 2; }};
  EXPECT_EQ((*t)->lockFile(askTwice).code(), Code::kLocked);
  EXPECT_EQ(asked, 2);

  // The holder dies: its lock goes with it and the waiting lock is granted.
  ::kill(holder, SIGKILL);
  // A child ended by a signal is reported as 128 plus the signal number, here 137.
  EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
  EXPECT_TRUE((*t)->lockFile(LockWait::forMs(5000)).ok());
  EXPECT_TRUE((*t)->appendBlank().ok());
  EXPECT_TRUE((*t)->unlockAll().ok());
}

TEST(LockProcess, AWaitingLockIsGrantedWhenTheHolderUnlocks) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  Signal locked, release;
  pid_t holder = forkChild([&] {
    auto t = Table::open(path, Table::Mode::kShared);
    if (!t.ok() || !(*t)->lockFile(LockWait::noWait()).ok()) return 1;
    // Change the counter under the lock, as the numbering does.
    std::string r = (*t)->readRecord(1).value();
    // set changes only the buffer r; the table has the new value once writeRecord succeeds.
    if (!(*t)->set(r, "seqno", Value::decimal(Decimal::fromInt(7))).ok()) return 2;
    if (!(*t)->writeRecord(1, r).ok()) return 3;
    locked.notify();
    // The lock is kept until the parent has been refused three times, so the parent is sure to
    // have waited.
    if (!release.wait()) return 4;
    return (*t)->unlockFile().ok() ? 0 : 5;
  });
  ASSERT_TRUE(locked.wait());
  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  int retries = 0;
  // The third refusal tells the holder to unlock. The limit of 500 turns a lock that is never
  // granted into a failure instead of a hang.
  LockWait wait{10, [&] {
                  if (++retries == 3) release.notify();
                  return retries < 500;
                }};
  ASSERT_TRUE((*t)->lockFile(wait).ok());
  EXPECT_GE(retries, 3);
  // The lock re-reads what the holder wrote.
  EXPECT_EQ((*t)->get(1, "seqno")->asDecimal(), Decimal::fromInt(7));
  EXPECT_EQ(waitChild(holder), 0);
}

TEST(LockProcess, RecordLocksAreHeldTogetherAndReleasedOnUnlockOrClose) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  {
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    // With the record from makeCounterTable this makes five, the range that probe walks.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE((*t)->appendBlank().ok());
  }
  auto mine = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(mine.ok());
  Table& a = **mine;
  ASSERT_TRUE(a.lockRecord(2, LockWait::noWait()).ok());
  ASSERT_TRUE(a.lockRecord(4, LockWait::noWait()).ok());

  // Another process sees records 2 and 4 locked, 1/3/5 free, the file lock refused.
  auto probe = [&](std::vector<uint32_t> expectLocked, bool fileFree) {
    // The child opens the table itself: through the inherited one it would share the parent's
    // locks and see no conflict.
    pid_t p = forkChild([&] {
      auto t = Table::open(path, Table::Mode::kShared);
      if (!t.ok()) return 10;
      for (uint32_t r = 1; r <= 5; ++r) {
        const bool lockedByOther =
            std::find(expectLocked.begin(), expectLocked.end(), r) != expectLocked.end();
        Status st = (*t)->lockRecord(r, LockWait::noWait());
        // The exit code tells what went wrong: 1 to 5 is the record whose state differed, 10 a
        // failed open, 20 the file lock.
        if (lockedByOther != (st.code() == Code::kLocked)) return static_cast<int>(r);
      }
      (void)(*t)->unlockAll();
      Status f = (*t)->lockFile(LockWait::noWait());
      return (f.ok() == fileFree) ? 0 : 20;
    });
    return waitChild(p);
  };
  EXPECT_EQ(probe({2, 4}, false), 0);

  // The file lock is taken on top of the record locks; releasing it keeps them.
  ASSERT_TRUE(a.lockFile(LockWait::noWait()).ok());
  // A file lock held elsewhere makes every record refuse, including 1, 3 and 5, which have no lock
  // of their own.
  EXPECT_EQ(probe({1, 2, 3, 4, 5}, false), 0);
  ASSERT_TRUE(a.unlockFile().ok());
  EXPECT_EQ(probe({2, 4}, false), 0);
  ASSERT_TRUE(a.unlockRecord(2).ok());
  EXPECT_EQ(probe({4}, false), 0);
  ASSERT_TRUE(a.unlockAll().ok());
  EXPECT_EQ(probe({}, true), 0);

  ASSERT_TRUE(a.lockRecord(3, LockWait::noWait()).ok());
  ASSERT_TRUE(a.lockFile(LockWait::noWait()).ok());
  // The reference a is dangling from here on; only probe, which goes by path, may follow.
  mine->reset();  // closing releases everything
  EXPECT_EQ(probe({}, true), 0);
}

TEST(LockProcess, ExclusiveUseIsRefusedWhileAnotherProcessHasTheTableOpen) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  Signal opened, done;
  pid_t user = forkChild([&] {
    auto t = Table::open(path, Table::Mode::kShared);
    if (!t.ok()) return 1;
    opened.notify();
    // Keeps the table open until the parent has tried every operation that needs it alone.
    return done.wait() ? 0 : 2;
  });
  ASSERT_TRUE(opened.wait());
  auto ex = Table::open(path, Table::Mode::kExclusive, LockWait::forMs(50));
  EXPECT_EQ(ex.status().code(), Code::kInUse) << ex.status().message();
  // Erasing, and creating over the same name, need exclusive use too, and neither waits for it
  // here.
  EXPECT_EQ(Table::erase(path).code(), Code::kInUse);
  EXPECT_EQ(Table::create(path, {{"x", 'C', 1, 0}}).status().code(), Code::kInUse);
  // The temporary table closes at the end of this statement, so it does not block the exclusive
  // open further down.
  EXPECT_TRUE(Table::open(path, Table::Mode::kShared).ok());
  done.notify();
  // The child must have exited before the exclusive open below, which gives no wait time.
  EXPECT_EQ(waitChild(user), 0);

  // Now it is free; while we hold it exclusively, the other process cannot open it.
  auto mine = Table::open(path, Table::Mode::kExclusive);
  ASSERT_TRUE(mine.ok()) << mine.status().message();
  pid_t late = forkChild([&] {
    auto t = Table::open(path, Table::Mode::kShared, LockWait::forMs(50));
    return t.status().code() == Code::kInUse ? 0 : 1;
  });
  EXPECT_EQ(waitChild(late), 0);
}

TEST(LockProcess, AnOpenerWaitingForAReplacedTableOpensTheNewOne) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  // The waiter is forked before the table is opened here: a forked child
  // would share the open file description, and with it the locks.
  Signal held, started;
  pid_t waiter = forkChild([&] {
    if (!held.wait()) return 3;
    started.notify();
    // This wait starts on the old file and must end on whatever the name stands for once the lock
    // is granted.
    auto t = Table::open(path, Table::Mode::kShared, LockWait::forMs(10000));
    if (!t.ok()) return 1;
    // The replacement has the field "x" only.
    return (*t)->fieldIndex("x") == 0 && (*t)->layout().fields.size() == 1 ? 0 : 2;
  });
  auto mine = Table::open(path, Table::Mode::kExclusive);
  ASSERT_TRUE(mine.ok());
  held.notify();
  ASSERT_TRUE(started.wait());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the waiter opens the old file
  // Put a different table in its place while the old one is held, then let go.
  ASSERT_TRUE(Table::create(dir.file("newt"), {{"x", 'C', 1, 0}}).ok());
  // The rename has to come before the reset: the waiter's open file then no longer belongs to the
  // name. In the other order it could rightly get the old table.
  std::filesystem::rename(dir.file("NEWT.DBF"), dir.file("SEQNO1.DBF"));
  mine->reset();
  EXPECT_EQ(waitChild(waiter), 0);
}

TEST(LockProcess, ProcessesAppendingAtOnceLoseNoRow) {
  ScratchDir dir;
  {
    auto t = Table::create(dir.file("qzcitem"), {{"who", 'N', 3, 0}, {"n", 'N', 6, 0}, {"memo", 'M', 0, 0}});
    ASSERT_TRUE(t.ok());
  }
  const std::string path = dir.file("qzcitem");
  constexpr int kProcs = 4, kRows = 300;
  Signal go;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    kids.push_back(forkChild([&, p] {
      auto t = Table::open(path, Table::Mode::kShared, LockWait::forMs(5000));
      if (!t.ok()) return 1;
      (*t)->setWriteWait(LockWait::forMs(20000));
      // Waiting after the open lets the children start appending together rather than one after
      // another.
      if (!go.wait()) return 2;
      for (int i = 0; i < kRows; ++i) {
        std::string r = (*t)->blankRecord();
        if (!(*t)->set(r, "who", Value::decimal(Decimal::fromInt(p))).ok()) return 3;
        if (!(*t)->set(r, "n", Value::decimal(Decimal::fromInt(i))).ok()) return 4;
        // The memo repeats the row's own numbers, such as p2i17, so a memo attached to the wrong
        // row shows up below.
        if (!(*t)->set(r, "memo", Value::text("p" + std::to_string(p) + "i" + std::to_string(i))).ok()) return 5;
        if (!(*t)->append(r).ok()) return 6;
      }
      return 0;
    }));
  }
  // Each child waits once, so there is one notify for each.
  for (int p = 0; p < kProcs; ++p) go.notify();
  for (pid_t k : kids) EXPECT_EQ(waitChild(k, 60000), 0);

  // Exclusive use also shows that no child left the table open.
  auto t = Table::open(path, Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_EQ((*t)->recordCount(), static_cast<uint32_t>(kProcs * kRows));
  std::set<std::pair<int, int>> seen;
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
    const int who = static_cast<int>((*t)->get(r, "who")->asDecimal().toInt64());
    const int n = static_cast<int>((*t)->get(r, "n")->asDecimal().toInt64());
    EXPECT_EQ((*t)->get(r, "memo")->asText(), "p" + std::to_string(who) + "i" + std::to_string(n));
    // insert reports false for a pair already seen. 1200 records with no repeats mean that no
    // append overwrote another.
    EXPECT_TRUE(seen.insert({who, n}).second);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kRows));
}

TEST(LockProcess, ASharedReaderSeesRowsAppendedByAnotherProcessAfterRefresh) {
  ScratchDir dir;
  const std::string path = makeCounterTable(dir);
  auto reader = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(reader.ok());
  ASSERT_EQ((*reader)->recordCount(), 1u);
  // Reads the record before it changes, so the last check would catch an old copy that refresh
  // failed to drop.
  ASSERT_TRUE((*reader)->readRecord(1).ok());
  pid_t writer = forkChild([&] {
    auto t = Table::open(path, Table::Mode::kShared);
    if (!t.ok()) return 1;
    std::string r = (*t)->readRecord(1).value();
    if (!(*t)->set(r, "who", Value::text("changed")).ok() || !(*t)->writeRecord(1, r).ok()) return 2;
    return (*t)->appendBlank().ok() && (*t)->appendBlank().ok() ? 0 : 3;
  });
  ASSERT_EQ(waitChild(writer), 0);
  // The writer has exited by now, yet the reader's count stays as it was until it asks.
  EXPECT_EQ((*reader)->recordCount(), 1u);
  ASSERT_TRUE((*reader)->refresh().ok());
  EXPECT_EQ((*reader)->recordCount(), 3u);
  // Character fields come back at full width: seven letters and three blanks.
  EXPECT_EQ((*reader)->get(1, "who")->asText(), "changed   ");
}

}  // namespace
}  // namespace kv
