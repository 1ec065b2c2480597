// The commit lock of a data folder: an OFD lock on `<folder>/KVTRANS.LCK`
// that every commit writing files of the folder holds from before its journal
// is created until after the journal is emptied (see engine/journal.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/status.h"

namespace kv {

// The commit lock of one or more folders, taken in a fixed (path) order so
// that two commits over the same folders cannot deadlock.  Released on
// destruction.  `waitMs` < 0 waits without limit.
class CommitLock {
 public:
  static Result<std::unique_ptr<CommitLock>> acquire(std::vector<std::string> folders, int waitMs);
  ~CommitLock();
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

 private:
  CommitLock() = default;
  std::vector<int> fds_;
};

}  // namespace kv
