// The engine's small operating-system layer: every read, write, truncate,
// sync and byte-range lock on a table, memo or index file goes through
// kv::File.  Only the Linux implementation exists; the interface keeps to
// what a Windows implementation (ReadFile/WriteFile at an offset,
// LockFileEx/UnlockFileEx on 64-bit ranges) can also give.
//
// Locks are open-file-description locks (F_OFD_SETLK): they belong to one
// File object, not to the process, so closing some other descriptor of the
// same file never drops them, and two File objects of one process on one file
// exclude each other as two workstations do.  Every lock of a File ends when
// the File is destroyed or its process dies.
//
// ---------------------------------------------------------------------------
// LOCK LAYOUT of a table file (<NAME>.DBF).  Every lock lies far beyond any
// real data (kLockBase = 2^40), so a mandatory-locking system never blocks a
// read or write of the records.  The memo (.FPT) and index (.CDX) files of a
// table carry no locks: the table file's locks govern all three.
//
//   kLockBase + 0   IN-USE MARKER, 1 byte.  Every opener of the table holds
//                   it shared for as long as the table is open.  Exclusive use
//                   (open exclusive, create/replace, erase, pack, zap) holds it
//                   exclusively, so it is refused while anyone else has the
//                   table open, and nobody opens the table while it is held.
//   kLockBase + 1   WRITE LOCK, 1 byte, exclusive, held briefly around every
//                   change of the table: an append (re-read the header count,
//                   write the record and the end-of-file byte, rewrite the
//                   header), a record rewrite or delete mark, a memo block
//                   allocation, and the structural-index hooks that go with
//                   them.  Taken shared by an opener while it checks the header
//                   against the file size, so it never sees half an append.
//   kLockBase + 16 + n   RECORD LOCK of record n (1-based), 1 byte, exclusive.
//   FILE LOCK       exclusive on [kLockBase + 1, kLockBase + 16 + 2^32): the
//                   write-lock byte and every record byte.  It is refused while
//                   another opener holds any record lock or is in the middle of
//                   a write, and while it is held nobody else can lock a record
//                   or change the table.  The numbering procedures hold the file
//                   lock of their counter table while they read and advance it.
//
// These locks coordinate the processes of this program.  A program that
// writes the same files without taking them is not coordinated.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace kv {

// A byte-range lock of the open file description on `fd` (an OFD lock: it
// ends with the description), `type` F_RDLCK, F_WRLCK or F_UNLCK, retried
// through EINTR; `wait` blocks until it is granted.  Returns 0, EAGAIN when
// another description holds a conflicting lock, or the error.
int setOfdLock(int fd, short type, uint64_t start, uint64_t len, bool wait);
// The first byte of [start, start+len) that another description holds
// exclusively, or none; none with `err` set on an error.
std::optional<uint64_t> firstOfdLockHeld(int fd, uint64_t start, uint64_t len, int& err);

namespace lock_layout {
inline constexpr uint64_t kLockBase = uint64_t{1} << 40;
inline constexpr uint64_t kInUseMarker = kLockBase + 0;
inline constexpr uint64_t kWriteLock = kLockBase + 1;
inline constexpr uint64_t kRecordBase = kLockBase + 16;
inline constexpr uint64_t kRecordSpan = uint64_t{1} << 32;
inline constexpr uint64_t kFileLockStart = kWriteLock;
inline constexpr uint64_t kFileLockLength = kRecordBase + kRecordSpan - kFileLockStart;
inline constexpr uint64_t recordLockOffset(uint32_t recno) { return kRecordBase + recno; }
}  // namespace lock_layout

// How long a lock attempt waits.  A "try" polls for the lock until
// `timeoutMs` has passed (0: a single attempt; kUnlimited: until it is
// granted).  When a try ends without the lock and `onRetry` is set, it is
// called; returning true starts another try, false gives up with
// Code::kLocked.  With kUnlimited a try never ends, so `onRetry` is never
// called.  The shell waits without limit and shows its message between tries:
// a try of a few seconds with a callback that shows "S目前檔案被鎖定,請重試"
// and returns true.  Tests pass short limits.
//
// `block` with kUnlimited: the wait sleeps in the kernel until the lock is
// free (F_OFD_SETLKW) instead of polling, so the waiter gets the lock as soon
// as the holder lets go (or dies).  Without kUnlimited it is ignored.
struct LockWait {
  static constexpr int64_t kUnlimited = -1;
  int64_t timeoutMs = 0;
  std::function<bool()> onRetry;
  bool block = false;

  static LockWait noWait() { return LockWait{0, {}}; }
  static LockWait forMs(int64_t ms) { return LockWait{ms, {}}; }
  static LockWait unlimited() { return LockWait{kUnlimited, {}}; }
  static LockWait blocking() { return LockWait{kUnlimited, {}, true}; }
};

enum class LockKind { kShared, kExclusive };

class File;

// Sees every change of a File before it is made, so that a transaction journal
// can save the bytes about to be overwritten.  A non-ok Status refuses the
// change, which then fails with that Status.  The observer is not owned.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  virtual Status beforeWrite(File& file, uint64_t offset, size_t len) = 0;
  virtual Status beforeTruncate(File& file, uint64_t newSize) = 0;
};

// Test hook: when set, called before every write, truncate and sync of every
// File of the process; a non-ok Status makes that operation fail with it
// without touching the file.  `op` is "write", "truncate", "sync" or (a
// super-journal's removal, the commit point of a commit over several folders)
// "remove".
using FaultHook = std::function<Status(const std::string& path, std::string_view op,
                                       uint64_t offset, size_t len)>;
void setFaultHook(FaultHook hook);  // an empty hook removes it
// The same hook for code that makes its own system calls on a file or a
// folder (the journal's syncs of many files at once, the folder syncs of
// engine/durable.h): call it before the operation and fail with what it
// returns.  A folder sync is op "sync" with the folder's path.
Status faultPoint(const std::string& path, std::string_view op, uint64_t offset = 0, size_t len = 0);

class File {
 public:
  enum class Access { kReadWrite, kReadOnly };

  // Opens an existing file (O_CLOEXEC).  kNotFound when it does not exist.
  static Result<std::unique_ptr<File>> open(const std::string& path,
                                            Access access = Access::kReadWrite);
  // Creates a new file.  With `exclusive` the call fails with kInvalid when the
  // file already exists (O_EXCL); otherwise an existing file is truncated.
  static Result<std::unique_ptr<File>> create(const std::string& path, bool exclusive);

  ~File();  // closes the descriptor, which releases every lock of this File
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

  // Reads up to `len` bytes at `offset`; returns how many were read (fewer
  // only at the end of the file).
  Result<size_t> read(uint64_t offset, void* buf, size_t len);
  // Reads exactly `len` bytes or fails (kCorrupt when the file is shorter).
  Status readExact(uint64_t offset, void* buf, size_t len);
  Status write(uint64_t offset, const void* buf, size_t len);
  Status write(uint64_t offset, std::string_view bytes) {
    return write(offset, bytes.data(), bytes.size());
  }
  Result<uint64_t> size();
  Status truncate(uint64_t newSize);
  Status sync();  // fdatasync

  // Byte-range locks (see the layout above).  Locking a range this File
  // already holds converts it (shared <-> exclusive); unlocking a part of a
  // held range releases that part only.
  Status lock(uint64_t start, uint64_t len, LockKind kind, const LockWait& wait);
  // One attempt: true when granted, false when another holder conflicts.
  Result<bool> tryLock(uint64_t start, uint64_t len, LockKind kind);
  Status unlock(uint64_t start, uint64_t len);

  void setWriteObserver(WriteObserver* observer) { observer_ = observer; }
  WriteObserver* writeObserver() const { return observer_; }

  // True when `path` names the same file as this File (it was not replaced
  // or removed since it was opened).
  bool samePath() const;
  int fd() const { return fd_; }

  // Renames the file to `newPath` (replacing a file of that name) and keeps
  // the descriptor and its locks.
  Status renameTo(const std::string& newPath);

 private:
  File(int fd, std::string path, bool writable) : fd_(fd), path_(std::move(path)), writable_(writable) {}
  int fd_;
  std::string path_;
  bool writable_;
  WriteObserver* observer_ = nullptr;
};

// Case-insensitive resolution of existing files: an installation holds
// QZCRM.DBF where the code says qzcrm.  Returns the existing path that equals
// `path` with every component in any letter case (the exact spelling first),
// or an empty string.
std::string resolveExisting(const std::string& path);

// Every existing file of the folder of `base` whose name, in any letter case,
// is the last component of `base` followed by '.' and any extension, or that
// component alone.  `base` has no extension ("data/qzcrm").
std::vector<std::string> filesOfName(const std::string& base);

// The names of the regular files of `folder` (sub-folders left out), sorted;
// empty when the folder cannot be read.  A symbolic link is no regular file,
// whatever it points to (the entries are taken as lstat sees them).
std::vector<std::string> regularFiles(const std::string& folder);
// The names of the entries of `folder` that are neither regular files nor
// folders as lstat sees them (symbolic links, devices, pipes), sorted.
std::vector<std::string> otherEntries(const std::string& folder);

// Removes a file; a file that does not exist is no error.
Status removeFile(const std::string& path);

// The folder part of a path ("" for a bare name) and the last component.
std::string dirName(const std::string& path);
std::string baseName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

// The error of a damaged file (kCorrupt): "<kind>損壞(<file name>): <damage>",
// e.g. kind "索引檔" for a structural index.
Status damagedFile(std::string_view kind, const std::string& path, std::string_view damage);

}  // namespace kv
