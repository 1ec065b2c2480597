#include "engine/commit_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/journal.h"
#include "engine/os_file.h"

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "KVTRANS.LCK";
constexpr uint64_t kCommitByte = 0;
constexpr uint64_t kEntryByte = 1;
constexpr uint64_t kQueueBase = uint64_t{1} << 20;
constexpr uint64_t kSlots = uint64_t{1} << 28;
constexpr uint64_t kAhead = kSlots / 2;  // tickets before one's own that count as ahead of it
// A ticket's byte held by someone else (a counter read stale) is passed over
// for the next; this many in a row end the draw.
constexpr int kDrawTries = 64;
// Threads left blocked by waits that gave up; past this many a wait with a
// limit polls instead of starting another.
constexpr int kMaxParked = 8;

std::function<void(const CommitLock::Timing&)> gObserver;
std::atomic<int> gParked{0};

Status ioError(const std::string& what, const std::string& path, int err) {
  return Status(Code::kIoError, what + " " + path + ":" + std::strerror(err));
}

Status busy(const std::string& path) { return Status(Code::kLocked, "其他工作站正在存檔中:" + path); }

// One byte locked (F_RDLCK/F_WRLCK) or let go (F_UNLCK); `wait` blocks until
// granted.  0, EAGAIN when held by another, or the error.
int setByte(int fd, short type, uint64_t at, bool wait) { return setOfdLock(fd, type, at, 1, wait); }

// The limit of one acquisition.
struct Deadline {
  bool unlimited = true;
  Clock::time_point at{};
  bool passed() const { return !unlimited && Clock::now() >= at; }
};

// Sleeps between polls: 0.2 ms doubling to 5 ms, never past the deadline.
struct Pause {
  std::chrono::microseconds next{200};
  double* sleptMs;
  void sleep(const Deadline& d) {
    auto span = next;
    if (!d.unlimited) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(d.at - Clock::now());
      if (left < span) span = std::max(left, std::chrono::microseconds(0));
    }
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    *sleptMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    next = std::min(next * 2, std::chrono::microseconds(5000));
  }
};

// The first byte of [start, start+len) that another description holds
// exclusively, or none; none with `err` set on an error.
std::optional<uint64_t> heldIn(int fd, uint64_t start, uint64_t len, int& err) {
  return firstOfdLockHeld(fd, start, len, err);
}

// The queue byte of a ticket ahead of `ticket` that is still held: the
// nearest (the ticket just before) when it is, else any of the others.
Result<std::optional<uint64_t>> heldAhead(int fd, uint64_t ticket, const std::string& path) {
  const uint64_t slot = ticket % kSlots;
  const uint64_t before = (slot + kSlots - 1) % kSlots;
  int err = 0;
  auto found = heldIn(fd, kQueueBase + before, 1, err);
  if (!found && err == 0) {
    // The other tickets ahead, in one or two runs of the ring.
    if (slot >= kAhead) {
      found = heldIn(fd, kQueueBase + slot - kAhead, kAhead - 1, err);
    } else {
      if (slot > 1) found = heldIn(fd, kQueueBase, slot - 1, err);
      const uint64_t tail = kAhead - slot;  // tickets ahead that wrap to the end of the ring
      if (!found && err == 0) found = heldIn(fd, kQueueBase + kSlots - tail, slot == 0 ? tail - 1 : tail, err);
    }
  }
  if (err != 0) return ioError("無法鎖定", path, err);
  return found;
}

// Waits, blocked in the kernel, until no ticket ahead of `ticket` is held;
// gives up (kLocked) after a grant when `cancelled` has been set.
Status waitTurnBlocking(int fd, uint64_t ticket, const std::string& path, const std::atomic<bool>* cancelled) {
  for (;;) {
    auto ahead = heldAhead(fd, ticket, path);
    if (!ahead.ok()) return ahead.status();
    if (!ahead.value()) return Status::Ok();
    const uint64_t at = *ahead.value();
    int err = setByte(fd, F_RDLCK, at, true);
    if (err == 0) err = setByte(fd, F_UNLCK, at, false);
    if (err != 0) return ioError("無法鎖定", path, err);
    if (cancelled && cancelled->load()) return busy(path);
  }
}

// The same by polling, when no thread can wait for it.
Status waitTurnPolling(int fd, uint64_t ticket, const std::string& path, const Deadline& d, Pause& pause) {
  for (;;) {
    auto ahead = heldAhead(fd, ticket, path);
    if (!ahead.ok()) return ahead.status();
    if (!ahead.value()) return Status::Ok();
    if (d.passed()) return busy(path);
    pause.sleep(d);
  }
}

// A wait for the turn that a thread of its own blocks in.
struct TurnWait {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Status result;
  std::atomic<bool> cancelled{false};
};

Status waitTurnLimited(const std::string& path, uint64_t ticket, const Deadline& d, Pause& pause, int mainFd) {
  int fd = gParked.load() < kMaxParked ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) return waitTurnPolling(mainFd, ticket, path, d, pause);
  auto wait = std::make_shared<TurnWait>();
  try {
    std::thread([wait, fd, ticket, path] {
      Status st = waitTurnBlocking(fd, ticket, path, &wait->cancelled);
      ::close(fd);
      std::lock_guard<std::mutex> g(wait->m);
      wait->done = true;
      wait->result = st;
      if (wait->cancelled.load()) --gParked;
      wait->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return waitTurnPolling(mainFd, ticket, path, d, pause);
  }
  std::unique_lock<std::mutex> lk(wait->m);
  if (wait->cv.wait_until(lk, d.at, [&] { return wait->done; })) return wait->result;
  wait->cancelled = true;
  ++gParked;
  return busy(path);
}

// Draws a ticket: under the entry byte, the next ticket read and advanced and
// the ticket's queue byte taken.  The entry is held for a few calls, so a
// wait for it polls; it is given a millisecond past the limit, so that a
// single try does not fail for another's draw.
Result<uint64_t> drawTicket(int fd, const std::string& path, const Deadline& d, Pause& pause) {
  Deadline entry = d;
  if (!entry.unlimited) entry.at = std::max(entry.at, Clock::now() + std::chrono::milliseconds(1));
  Pause quick{std::chrono::microseconds(20), pause.sleptMs};
  for (;;) {
    int err = setByte(fd, F_WRLCK, kEntryByte, false);
    if (err == 0) break;
    if (err != EAGAIN) return ioError("無法鎖定", path, err);
    if (entry.passed()) return busy(path);
    quick.sleep(entry);
  }
  unsigned char b[8] = {0};
  const ssize_t n = ::pread(fd, b, sizeof b, 0);
  if (n < 0) {
    const int e = errno;
    (void)setByte(fd, F_UNLCK, kEntryByte, false);
    return ioError("無法讀取", path, e);
  }
  uint64_t ticket = 0;
  for (int i = 7; i >= 0; --i) ticket = (ticket << 8) | b[i];
  int err = EAGAIN;
  for (int i = 0; i < kDrawTries && err == EAGAIN; ++i) {
    err = setByte(fd, F_WRLCK, kQueueBase + ticket % kSlots, false);
    if (err == EAGAIN) ++ticket;
  }
  if (err == 0) {
    const uint64_t next = ticket + 1;
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>((next >> (8 * i)) & 0xFF);
    if (::pwrite(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) err = errno ? errno : EIO;
  }
  (void)setByte(fd, F_UNLCK, kEntryByte, false);
  if (err == EAGAIN) return busy(path);
  if (err != 0) return ioError("無法鎖定", path, err);
  return ticket;
}

// The commit lock of one folder on `fd`: a ticket, the turn, the commit byte.
// On failure the caller closes `fd`, which ends the ticket.
Status lockFolder(int fd, const std::string& path, const Deadline& d, Pause& pause) {
  auto ticket = drawTicket(fd, path, d, pause);
  if (!ticket.ok()) return ticket.status();
  Status turn;
  if (d.unlimited)
    turn = waitTurnBlocking(fd, ticket.value(), path, nullptr);
  else if (d.passed())
    turn = waitTurnPolling(fd, ticket.value(), path, d, pause);
  else
    turn = waitTurnLimited(path, ticket.value(), d, pause, fd);
  if (!turn.ok()) return turn;
  // Free unless a program outside the queue holds it.
  for (;;) {
    int err = setByte(fd, F_WRLCK, kCommitByte, d.unlimited);
    if (err == 0) return Status::Ok();
    if (err != EAGAIN) return ioError("無法鎖定", path, err);
    if (d.passed()) return busy(path);
    pause.sleep(d);
  }
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

void CommitLock::setTimingObserver(std::function<void(const Timing&)> observer) { gObserver = std::move(observer); }

Result<std::unique_ptr<CommitLock>> CommitLock::acquire(std::vector<std::string> folders, int waitMs) {
  const auto begin = Clock::now();
  Deadline d;
  d.unlimited = waitMs < 0;
  d.at = begin + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  for (auto& f : folders)
    if (f.empty() || f[0] != '/' || f.find("/.") != std::string::npos) f = absolutePath(f);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::unique_ptr<CommitLock> lock(new CommitLock());
  Pause pause{std::chrono::microseconds(200), &lock->timing_.sleptMs};
  for (auto& f : folders) {
    const std::string path = f + "/" + kLockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return ioError("無法開啟", path, errno);
    lock->fds_.push_back(fd);
    Status st = lockFolder(fd, path, d, pause);
    if (!st.ok()) {
      lock->timing_.waitedMs = msSince(begin);
      return st;  // the destructor lets the folders taken go
    }
  }
  lock->timing_.waitedMs = msSince(begin);
  lock->timing_.granted = true;
  lock->grantedAt_ = Clock::now();
  return lock;
}

CommitLock::~CommitLock() {
  // The commit byte before the queue byte, so that the next in line, woken
  // by the queue byte, finds the commit byte free.  Both are let go before
  // the close: a child process made by fork() shares the description, and
  // its copy would keep them.
  for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) {
    (void)setByte(*it, F_UNLCK, kCommitByte, false);
    (void)setOfdLock(*it, F_UNLCK, kQueueBase, kSlots, false);
    ::close(*it);
  }
  if (gObserver) {
    if (timing_.granted) timing_.heldMs = msSince(grantedAt_);
    gObserver(timing_);
  }
}

}  // namespace kv
