// The commit lock of a data folder: every commit that writes files of the
// folder holds it from before its journal is created until after the journal
// is emptied (see engine/journal.h), and so does a recovery.
//
// Committers are served in the order they asked.  Workstations on other
// machines reach the folder over a share, so the lock is made of byte-range
// locks on one file, `<folder>/KVTRANS.LCK`, and of nothing else (no shared
// memory): open-file-description locks, which end with their description or
// with its process, so a waiter or holder that dies leaves no trace.
//
// ---------------------------------------------------------------------------
// LAYOUT of KVTRANS.LCK.  Every lock lies below 2^30; the bytes from 2^30 on
// are for other users of the file.
//
//   data bytes 0..7   the next ticket, u64 little-endian (a shorter file: 0).
//   lock byte 0       COMMIT, exclusive, held by the committer.  Programs that
//                     take only this byte still exclude each other and us.
//   lock byte 1       ENTRY, exclusive, held while a ticket is drawn: the next
//                     ticket read and advanced, the ticket's queue byte taken.
//   lock bytes [2^20, 2^20 + 2^28)   QUEUE: ticket t's byte is
//                     2^20 + t mod 2^28, held exclusively by the ticket's owner
//                     from the draw until it lets the commit byte go or gives
//                     up waiting.
//
// A waiter's turn comes when no queue byte of the 2^27 tickets before its own
// is held.  It waits on the nearest one held (a shared lock request on that
// byte, which the kernel grants when the owner lets go or dies, then lets go
// at once), looks again, and when none is left takes the commit byte, which
// is free by then unless a program outside the queue holds it.  The holder
// lets the commit byte go before its queue byte, so the next in line finds it
// free.  A waiter that gives up or dies frees its queue byte, and the one
// behind it then waits on the one before.  The commit byte alone keeps two
// commits apart; the queue only orders them.
//
// A wait with a limit blocks on a thread of its own while the caller waits on
// a condition until the limit; when the limit comes first, the caller leaves
// the queue and the thread ends as soon as its lock request is granted.
// ---------------------------------------------------------------------------
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/status.h"

namespace kv {

// The commit lock of one or more folders, taken in a fixed (path) order so
// that two commits over the same folders cannot deadlock.  Released on
// destruction.  `waitMs` < 0 waits without limit; the limit covers the whole
// acquisition, every folder together.
class CommitLock {
 public:
  static Result<std::unique_ptr<CommitLock>> acquire(std::vector<std::string> folders, int waitMs);
  ~CommitLock();
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

  // How one acquisition went, for measurements: the time from the call to
  // the grant (or to giving up), the part of it spent in sleeps between
  // polls, and the time the lock was held (0 when it was not granted).
  struct Timing {
    double waitedMs = 0;
    double sleptMs = 0;
    double heldMs = 0;
    bool granted = false;
  };
  // Called once per acquisition of the process, when the lock is released
  // or not granted.  Empty: none (the default).  Set it before the locks are
  // used; it is not synchronised with them.
  static void setTimingObserver(std::function<void(const Timing&)> observer);

 private:
  CommitLock() = default;
  std::vector<int> fds_;
  std::chrono::steady_clock::time_point grantedAt_{};
  Timing timing_;
};

}  // namespace kv
