// The commit lock between real processes: committers served in the order
// they came, waits that give up, holders and waiters that die, commits over
// two folders, and a program that takes only the commit byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/commit_lock.h"
#include "engine/engine_test_util.h"

namespace kv {
namespace {

using testutil::forkChild;
using testutil::readFile;
using testutil::ScratchDir;
using testutil::Signal;
using testutil::waitChild;
using Clock = std::chrono::steady_clock;

// Exit codes of the children.
constexpr int kTimedOut = 3;      // gave up within its limit and a second
constexpr int kWrongTime = 4;     // gave up too early or too late
constexpr int kOtherError = 5;
constexpr int kOverlap = 7;       // found another holder inside the lock

// Tickets drawn so far in `folder` (the lock file's first eight bytes).
uint64_t ticketsDrawn(const std::string& folder) {
  const std::string s = readFile(folder + "/KVTRANS.LCK");
  uint64_t v = 0;
  for (size_t i = std::min<size_t>(s.size(), 8); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[i]);
  return v;
}

// Waits until `n` tickets have been drawn: the last waiter started is queued.
bool queuedUpTo(const std::string& folder, uint64_t n) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (ticketsDrawn(folder) < n) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void appendMark(const std::string& path, char mark) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  if (::write(fd, &mark, 1) != 1) {
  }
  ::close(fd);
}

// A waiter: takes the lock of `folders` within `waitMs`, writes `mark` to
// `order` while holding it for a moment, lets it go.  A waiter that gives up
// checks that it waited its limit (and not a second longer).
pid_t waiter(const std::vector<std::string>& folders, int waitMs, const std::string& order, char mark) {
  return forkChild([=] {
    const auto begin = Clock::now();
    auto lock = CommitLock::acquire(folders, waitMs);
    if (!lock.ok()) {
      if (lock.status().code() != Code::kLocked) return kOtherError;
      const auto waited = Clock::now() - begin;
      return waited >= std::chrono::milliseconds(waitMs) && waited < std::chrono::milliseconds(waitMs + 1000)
                 ? kTimedOut
                 : kWrongTime;
    }
    appendMark(order, mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return 0;
  });
}

// Starts a waiter for each of `limits` in `folder`, each queued before the
// next starts; `expected` gets the marks ('a', 'b', ..) of those not in
// `leaving`, the order they are to be served in.
std::vector<pid_t> queueWaiters(const std::string& folder, const std::vector<int>& limits, const std::string& order,
                                const std::vector<size_t>& leaving, std::string& expected) {
  const uint64_t first = ticketsDrawn(folder);
  std::vector<pid_t> kids;
  for (size_t i = 0; i < limits.size(); ++i) {
    const char mark = static_cast<char>('a' + i);
    kids.push_back(waiter({folder}, limits[i], order, mark));
    if (std::find(leaving.begin(), leaving.end(), i) == leaving.end()) expected += mark;
    if (!queuedUpTo(folder, first + i + 1)) ADD_FAILURE() << "waiter " << i << " did not queue";
  }
  return kids;
}

// A process that takes the lock of `folder`, tells `holding`, and lets go
// when told `release` (exit 0) or when killed.
pid_t holderOf(const std::string& folder, Signal& holding, Signal& release) {
  return forkChild([&] {
    auto lock = CommitLock::acquire({folder}, 1000);
    if (!lock.ok()) return 1;
    holding.notify();
    release.wait(30000);
    return 0;
  });
}

TEST(CommitLock, WaitersAreServedInTheOrderTheyCame) {
  // Each row: the wait limit of each waiter in the order they queue (-1
  // waits without limit, in the kernel; a limit waits on a thread).
  const std::vector<std::vector<int>> rows = {
      {-1, -1, -1, -1, -1, -1},
      {20000, 20000, 20000, 20000, 20000, 20000},
      {-1, 20000, -1, 20000, 20000, -1},
  };
  for (const auto& limits : rows) {
    ScratchDir dir;
    const std::string order = dir.file("order");
    auto held = CommitLock::acquire({dir.path()}, 1000);
    ASSERT_TRUE(held.ok()) << held.status().message();
    std::string expected;
    const std::vector<pid_t> kids = queueWaiters(dir.path(), limits, order, {}, expected);
    // Nobody goes while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(order), "");
    held = Result<std::unique_ptr<CommitLock>>(Status(Code::kInvalid, "released"));
    for (pid_t k : kids) EXPECT_EQ(waitChild(k), 0);
    EXPECT_EQ(readFile(order), expected) << "limits of row " << &limits - rows.data();
  }
}

TEST(CommitLock, AWaiterThatGivesUpLeavesTheQueueAndTheNextProceeds) {
  // Where the waiter that gives up stands among three.
  for (size_t quitter = 0; quitter < 3; ++quitter) {
    ScratchDir dir;
    const std::string order = dir.file("order");
    auto held = CommitLock::acquire({dir.path()}, 1000);
    ASSERT_TRUE(held.ok()) << held.status().message();
    std::vector<int> limits = {-1, -1, -1};
    limits[quitter] = 300;
    std::string expected;
    const std::vector<pid_t> kids = queueWaiters(dir.path(), limits, order, {quitter}, expected);
    EXPECT_EQ(waitChild(kids[quitter]), kTimedOut) << "quitter " << quitter;
    // This process gives up as well, within its limit.
    const auto begin = Clock::now();
    auto mine = CommitLock::acquire({dir.path()}, 200);
    const auto waited = Clock::now() - begin;
    EXPECT_EQ(mine.status().code(), Code::kLocked);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::milliseconds(1200));
    EXPECT_EQ(readFile(order), "");

    held = Result<std::unique_ptr<CommitLock>>(Status(Code::kInvalid, "released"));
    for (size_t i = 0; i < 3; ++i) {
      if (i != quitter) {
        EXPECT_EQ(waitChild(kids[i]), 0) << "quitter " << quitter << ", waiter " << i;
      }
    }
    EXPECT_EQ(readFile(order), expected) << "quitter " << quitter;
    // The queue is empty again: a single try gets the lock.
    EXPECT_TRUE(CommitLock::acquire({dir.path()}, 0).ok());
  }
}

TEST(CommitLock, ManyWaitsGivingUpInOneProcessLeaveNothingBehind) {
  // Each wait that gives up leaves its thread blocked until the holder goes;
  // past a few of those the waits poll instead.  Every one keeps its limit,
  // and once the holder has gone the lock is free to a single try.
  ScratchDir dir;
  Signal holding, release;
  const pid_t holder = holderOf(dir.path(), holding, release);
  ASSERT_TRUE(holding.wait());
  for (int i = 0; i < 12; ++i) {
    const auto begin = Clock::now();
    EXPECT_EQ(CommitLock::acquire({dir.path()}, 30).status().code(), Code::kLocked) << "wait " << i;
    const auto waited = Clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(30)) << "wait " << i;
    EXPECT_LT(waited, std::chrono::milliseconds(1030)) << "wait " << i;
  }
  release.notify();
  EXPECT_EQ(waitChild(holder), 0);
  EXPECT_TRUE(CommitLock::acquire({dir.path()}, 5000).ok());
  EXPECT_TRUE(CommitLock::acquire({dir.path()}, 0).ok());
}

TEST(CommitLock, AKilledHolderOrWaiterFreesItsPlace) {
  struct Row {
    const char* what;
    bool killHolder;
    std::vector<size_t> killWaiters;  // of the three waiters
  };
  const Row rows[] = {
      {"holder", true, {}},
      {"first waiter", false, {0}},
      {"holder and middle waiter", true, {1}},
      {"two waiters", false, {0, 1}},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    const std::string order = dir.file("order");
    Signal holding, release;
    const pid_t holder = holderOf(dir.path(), holding, release);
    ASSERT_TRUE(holding.wait());
    // Unlimited and limited waits in turn.
    std::string expected;
    const std::vector<pid_t> kids = queueWaiters(dir.path(), {-1, 20000, -1}, order, row.killWaiters, expected);
    for (size_t w : row.killWaiters) {
      ::kill(kids[w], SIGKILL);
      EXPECT_EQ(waitChild(kids[w]), 128 + SIGKILL);
    }
    if (row.killHolder) {
      ::kill(holder, SIGKILL);
      EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(readFile(order), "") << row.what;
      release.notify();
      EXPECT_EQ(waitChild(holder), 0);
    }
    for (size_t i = 0; i < 3; ++i) {
      if (std::find(row.killWaiters.begin(), row.killWaiters.end(), i) == row.killWaiters.end()) {
        EXPECT_EQ(waitChild(kids[i], 15000), 0) << row.what << ", waiter " << i;
      }
    }
    EXPECT_EQ(readFile(order), expected) << row.what;
  }
}

TEST(CommitLock, CommitsOverTwoFoldersNeitherDeadlockNorOverlap) {
  ScratchDir root;
  const std::string a = root.file("a"), b = root.file("b");
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  // Each holder marks the folders it holds; a mark already there is another
  // holder inside the same lock.
  auto run = [&](std::vector<std::string> folders, int waitMs) {
    return forkChild([=] {
      for (int i = 0; i < 150; ++i) {
        auto lock = CommitLock::acquire(folders, waitMs);
        if (!lock.ok()) return kOtherError;
        std::vector<std::string> marks;
        for (const auto& f : folders) {
          marks.push_back(f + "/held");
          const int fd = ::open(marks.back().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
          if (fd < 0) return kOverlap;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (const auto& m : marks) ::unlink(m.c_str());
      }
      return 0;
    });
  };
  std::vector<pid_t> kids = {run({a, b}, -1), run({b, a}, 20000), run({b, a}, -1),
                             run({a}, 20000),  run({b}, -1),       run({a, b}, 20000)};
  for (pid_t k : kids) EXPECT_EQ(waitChild(k, 60000), 0);
}

TEST(CommitLock, AProgramTakingOnlyTheCommitByteIsKeptOut) {
  ScratchDir dir;
  const std::string order = dir.file("order");
  // A free lock is granted to a single try.
  EXPECT_TRUE(CommitLock::acquire({dir.path()}, 0).ok());
  Signal holding, release;
  const pid_t other = forkChild([&] {
    const int fd = ::open((dir.path() + "/KVTRANS.LCK").c_str(), O_RDWR);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return 1;
    holding.notify();
    release.wait(30000);
    return 0;
  });
  ASSERT_TRUE(holding.wait());
  EXPECT_EQ(CommitLock::acquire({dir.path()}, 0).status().code(), Code::kLocked);
  EXPECT_EQ(CommitLock::acquire({dir.path()}, 100).status().code(), Code::kLocked);
  // Queued behind a waiter that wants the commit byte: both go once it is free.
  const uint64_t drawn = ticketsDrawn(dir.path());
  const pid_t first = waiter({dir.path()}, -1, order, 'a');
  ASSERT_TRUE(queuedUpTo(dir.path(), drawn + 1));
  const pid_t second = waiter({dir.path()}, 20000, order, 'b');
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(readFile(order), "");
  release.notify();
  EXPECT_EQ(waitChild(other), 0);
  EXPECT_EQ(waitChild(first), 0);
  EXPECT_EQ(waitChild(second), 0);
  EXPECT_EQ(readFile(order), "ab");
}

}  // namespace
}  // namespace kv
