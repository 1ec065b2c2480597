/*
 * Carries out reads, writes, truncates and byte-range locks on Linux descriptors, and finds files
 * by name in any letter case. While an overlay is registered for a file's device and inode,
 * read(), size(), write() and truncate() of the File objects open on it work on that overlay. A
 * change through File passes the observer and the fault hook, then goes to the overlay, or past
 * the in-place guard to the disk. writeInPlace() and truncateInPlace() go around the overlay.
 * Hook, guard and overlay table are shared by the process, each under its own mutex, with an
 * atomic that spares the lock when nothing is set.
 */
#include "engine/os_file.h"

#include "engine/write_overlay.h"

#include <algorithm>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace kv {

namespace {

std::mutex g_faultMutex;
FaultHook g_faultHook;
std::atomic<bool> g_hasFaultHook{false};

// The hook runs with g_faultMutex held, so its calls never overlap. It must not call
// setFaultHook() or write, truncate or sync a File itself, as that would lock the same mutex
// again.
Status injected(const std::string& path, std::string_view op, uint64_t offset, size_t len) {
  if (!g_hasFaultHook.load(std::memory_order_relaxed)) return Status::Ok();
  std::lock_guard<std::mutex> guard(g_faultMutex);
  if (!g_faultHook) return Status::Ok();
  return g_faultHook(path, op, offset, len);
}

Status osError(std::string_view what, const std::string& path, int err) {
  return Status(Code::kIoError, std::string(what) + " " + path + ":" + std::strerror(err));
}

// The sizes are compared first because strncasecmp is given one length for both views, which need
// not end in a zero byte.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The overlays of the process, by the identity (device, inode) of their
// file, so that every File open on it reads the commit's writes.
struct OverlayEntry {
  std::shared_ptr<WriteOverlay> overlay;
  // 0 means no limit: write() then never spills.
  uint64_t spillBytes = 0;
  // Set before the first spilled byte is written and kept until endOverlay(); once it is set,
  // later spills skip beforeSpill.
  bool spilled = false;
  std::function<Status()> beforeSpill;
};
std::mutex g_overlayMutex;
std::map<std::pair<uint64_t, uint64_t>, OverlayEntry> g_overlays;
std::atomic<int> g_overlayCount{0};

using Identity = std::pair<uint64_t, uint64_t>;

bool identityOf(int fd, Identity* id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

// The caller must hold g_overlayMutex, and may use the pointer only while it does: endOverlay()
// can erase the entry afterwards.
OverlayEntry* overlayEntry(uint64_t dev, uint64_t ino) {
  auto it = g_overlays.find({dev, ino});
  return it == g_overlays.end() ? nullptr : &it->second;
}

// The overlay of the file open on `fd`; only while some overlay exists does
// this cost a look at the file's identity.
std::shared_ptr<WriteOverlay> findOverlay(int fd, Identity* idOut = nullptr) {
  if (g_overlayCount.load(std::memory_order_acquire) == 0) return nullptr;
  Identity id;
  if (!identityOf(fd, &id)) return nullptr;
  if (idOut) *idOut = id;
  std::lock_guard<std::mutex> guard(g_overlayMutex);
  OverlayEntry* e = overlayEntry(id.first, id.second);
  // The shared pointer keeps the overlay alive for the caller even if endOverlay() removes the
  // entry right after the mutex is released.
  return e ? e->overlay : nullptr;
}

// pread may return less than asked, so the loop goes on until the buffer is full or 0 marks the
// end of the file. A short count is therefore no error, and an interrupted call resumes at the
// same place.
Result<size_t> readDisk(int fd, const std::string& path, uint64_t offset, void* buf, size_t len) {
  size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < len) {
    ssize_t n = ::pread(fd, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("無法讀取", path, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Continues after short writes. When a later pwrite fails, the bytes already written stay in the
// file.
Status writeDisk(int fd, const std::string& path, uint64_t offset, const void* buf, size_t len) {
  size_t done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < len) {
    ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("無法寫入", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

std::mutex g_guardMutex;
InPlaceGuard g_guard;
std::atomic<bool> g_hasGuard{false};

Status guardInPlace(const std::string& path) {
  if (!g_hasGuard.load(std::memory_order_acquire)) return Status::Ok();
  InPlaceGuard guard;
  {
    std::lock_guard<std::mutex> g(g_guardMutex);
    // The guard is copied under the mutex and called without it, so a guard may itself change
    // files or call setInPlaceGuard() without blocking on g_guardMutex.
    guard = g_guard;
  }
  return guard ? guard(path) : Status::Ok();
}

}  // namespace

Status guardReplace(const std::string& path) { return guardInPlace(path); }

void setInPlaceGuard(InPlaceGuard guard) {
  std::lock_guard<std::mutex> g(g_guardMutex);
  g_guard = std::move(guard);
  // The flag is taken from the stored function, so passing an empty guard switches the check off.
  g_hasGuard = static_cast<bool>(g_guard);
}

Status faultPoint(const std::string& path, std::string_view op, uint64_t offset, size_t len) {
  return injected(path, op, offset, len);
}

void setFaultHook(FaultHook hook) {
  std::lock_guard<std::mutex> guard(g_faultMutex);
  g_faultHook = std::move(hook);
  g_hasFaultHook = static_cast<bool>(g_faultHook);
}

Result<std::unique_ptr<File>> File::open(const std::string& path, Access access) {
  const bool rw = access == Access::kReadWrite;
  // O_CLOEXEC matters for the locks too: they last as long as the open file description, which a
  // started program would otherwise keep open with its inherited descriptor.
  int fd = ::open(path.c_str(), (rw ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status(Code::kNotFound, "找不到檔案:" + path);
    return osError("無法開啟", path, errno);
  }
  return std::unique_ptr<File>(new File(fd, path, rw));
}

Result<std::unique_ptr<File>> File::create(const std::string& path, bool exclusive) {
  KV_RETURN_IF_ERROR(guardInPlace(path));  // a file made anew under a name the redo log holds images of
  // Without `exclusive` an existing file is emptied by the open itself, before the caller can lock
  // anything on the new File.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Status(Code::kInvalid, "檔案已存在:" + path);
    return osError("無法建立", path, errno);
  }
  return std::unique_ptr<File>(new File(fd, path, true));
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> File::read(uint64_t offset, void* buf, size_t len) {
  if (auto ov = findOverlay(fd_)) {
    // The callback can return only a count, so a disk error is carried out through err and checked
    // after the overlay's read; otherwise it would look like the end of the file.
    Status err;
    size_t n = ov->read(offset, static_cast<char*>(buf), len, [&](uint64_t at, char* into, size_t want) -> size_t {
      auto got = readDisk(fd_, path_, at, into, want);
      if (!got.ok()) {
        err = got.status();
        return 0;
      }
      return got.value();
    });
    if (!err.ok()) return err;
    return n;
  }
  return readDisk(fd_, path_, offset, buf, len);
}


Status File::readExact(uint64_t offset, void* buf, size_t len) {
  Result<size_t> got = read(offset, buf, len);
  if (!got.ok()) return got.status();
  if (*got != len) {
    return Status(Code::kCorrupt, "檔案 " + path_ + " 在第 " + std::to_string(offset + len) + " 位元組前就結束了");
  }
  return Status::Ok();
}

Status File::write(uint64_t offset, const void* buf, size_t len) {
  if (!writable_) return Status(Code::kInvalid, "檔案以唯讀開啟:" + path_);
  // Runs before the overlay or the disk changes, so the observer can still read the old bytes
  // through this File.
  if (observer_ != nullptr) KV_RETURN_IF_ERROR(observer_->beforeWrite(*this, offset, len));
  KV_RETURN_IF_ERROR(injected(path_, "write", offset, len));
  Identity id;
  if (auto ov = findOverlay(fd_, &id)) {
    const uint64_t dev_ = id.first, ino_ = id.second;
    ov->write(offset, std::string_view(static_cast<const char*>(buf), len));
    uint64_t limit = 0;
    bool first = false;
    // The settings are copied out so that beforeSpill runs without g_overlayMutex: file access
    // inside it goes through findOverlay(), which takes that mutex.
    std::function<Status()> announce;
    {
      std::lock_guard<std::mutex> guard(g_overlayMutex);
      if (OverlayEntry* e = overlayEntry(dev_, ino_)) {
        limit = e->spillBytes;
        first = !e->spilled;
        announce = e->beforeSpill;
      }
    }
    // The new bytes are already in the overlay here and count towards the limit. With spillBytes
    // 1000, holding 1000 bytes stays in memory and 1001 may spill, provided cut() is not below
    // baseSize().
    if (limit > 0 && ov->heldBytes() > limit && ov->cut() >= ov->baseSize()) {
      // Too much to hold: the appends go to the file beyond its old end,
      // announced first.
      if (first && announce) KV_RETURN_IF_ERROR(announce());
      {
        std::lock_guard<std::mutex> guard(g_overlayMutex);
        // Marked before the disk is touched, so overlaySpilled() reports true even when a write
        // below fails halfway. The entry is looked up anew because the mutex was released in
        // between.
        if (OverlayEntry* e = overlayEntry(dev_, ino_)) e->spilled = true;
      }
      for (auto& [at, bytes] : ov->spillAppends())
        KV_RETURN_IF_ERROR(writeDisk(fd_, path_, at, bytes.data(), bytes.size()));
    }
    return Status::Ok();
  }
  // Only changes that go straight to the file ask the guard; those taken by an overlay have
  // returned above.
  KV_RETURN_IF_ERROR(guardInPlace(path_));
  return writeDisk(fd_, path_, offset, buf, len);
}


// Goes to the disk even while an overlay is registered, without asking observer or guard; only the
// fault hook can refuse it. Until endOverlay(), reads through File still come by way of the
// overlay.
Status writeInPlace(File& f, uint64_t offset, std::string_view bytes) {
  if (!f.writable()) return Status(Code::kInvalid, "檔案以唯讀開啟:" + f.path());
  KV_RETURN_IF_ERROR(injected(f.path(), "write", offset, bytes.size()));
  return writeDisk(f.fd(), f.path(), offset, bytes.data(), bytes.size());
}

Status truncateInPlace(File& f, uint64_t newSize) {
  if (!f.writable()) return Status(Code::kInvalid, "檔案以唯讀開啟:" + f.path());
  KV_RETURN_IF_ERROR(injected(f.path(), "truncate", newSize, 0));
  if (::ftruncate(f.fd(), static_cast<off_t>(newSize)) != 0) return osError("無法截短", f.path(), errno);
  return Status::Ok();
}

Result<std::shared_ptr<WriteOverlay>> beginOverlay(File& f, uint64_t spillBytes, std::function<Status()> beforeSpill) {
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return osError("無法讀取檔案資訊", f.path(), errno);
  std::lock_guard<std::mutex> guard(g_overlayMutex);
  const uint64_t dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
  // A second call for the same file gets the existing overlay; its own spillBytes and beforeSpill
  // are ignored.
  if (OverlayEntry* e = overlayEntry(dev, ino)) return e->overlay;
  OverlayEntry e;
  // The base size is the size on disk at this moment.
  e.overlay = std::make_shared<WriteOverlay>(static_cast<uint64_t>(st.st_size));
  e.spillBytes = spillBytes;
  e.beforeSpill = std::move(beforeSpill);
  g_overlays[{dev, ino}] = e;
  // Raised after the entry is in the table, so a thread that sees the count above 0 finds the
  // entry once it has the mutex.
  g_overlayCount.fetch_add(1, std::memory_order_release);
  return e.overlay;
}

// Does not write the held changes to the file: from here on File reads the disk again, so whatever
// is to be kept must be put in place beforehand. A call without a registered overlay does nothing.
void endOverlay(File& f) {
  Identity id;
  if (!identityOf(f.fd(), &id)) return;
  std::lock_guard<std::mutex> guard(g_overlayMutex);
  if (g_overlays.erase(id) > 0) g_overlayCount.fetch_sub(1, std::memory_order_release);
}

std::shared_ptr<WriteOverlay> overlayOf(File& f) { return findOverlay(f.fd()); }

// Must be asked before endOverlay(), which drops the mark with the entry; without an overlay the
// answer is false.
bool overlaySpilled(File& f) {
  Identity id;
  if (!identityOf(f.fd(), &id)) return false;
  std::lock_guard<std::mutex> guard(g_overlayMutex);
  const OverlayEntry* e = overlayEntry(id.first, id.second);
  return e && e->spilled;
}

Result<uint64_t> File::size() {
  // Counts changes still held in the overlay, so the result can differ from the size on disk.
  if (auto ov = findOverlay(fd_)) return ov->size();
  struct stat st;
  if (::fstat(fd_, &st) != 0) return osError("無法讀取檔案資訊", path_, errno);
  return static_cast<uint64_t>(st.st_size);
}

Status File::truncate(uint64_t newSize) {
  if (!writable_) return Status(Code::kInvalid, "檔案以唯讀開啟:" + path_);
  if (observer_ != nullptr) KV_RETURN_IF_ERROR(observer_->beforeTruncate(*this, newSize));
  KV_RETURN_IF_ERROR(injected(path_, "truncate", newSize, 0));
  if (auto ov = findOverlay(fd_)) {
    ov->truncate(newSize);
    return Status::Ok();
  }
  KV_RETURN_IF_ERROR(guardInPlace(path_));
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) return osError("無法截短", path_, errno);
  return Status::Ok();
}

Status File::sync() {
  KV_RETURN_IF_ERROR(injected(path_, "sync", 0, 0));
  if (findOverlay(fd_)) return Status::Ok();  // nothing of the commit is in place yet
  if (::fdatasync(fd_) != 0) return osError("無法寫入磁碟", path_, errno);
  return Status::Ok();
}

namespace {
struct flock lockRequest(uint64_t start, uint64_t len, short type) {
  struct flock fl;
  // The zeros are needed: the kernel refuses an open-file-description lock whose l_pid is not 0. A
  // len of 0 would mean everything from start onwards, however far the file grows.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  return fl;
}
}  // namespace

int setOfdLock(int fd, short type, uint64_t start, uint64_t len, bool wait) {
  struct flock fl = lockRequest(start, len, type);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    // Both codes mean a conflicting lock, so callers need to test for EAGAIN only.
    return errno == EACCES ? EAGAIN : errno;
  }
}

// Probes with a shared request, which conflicts with exclusive locks only, so shared holders go
// unnoticed. No lock is taken. err is written on failure alone, so the caller must set it to 0
// first to tell "none" from an error.
std::optional<uint64_t> firstOfdLockHeld(int fd, uint64_t start, uint64_t len, int& err) {
  struct flock fl = lockRequest(start, len, F_RDLCK);
  for (;;) {
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) break;
    if (errno == EINTR) continue;
    err = errno;
    return std::nullopt;
  }
  if (fl.l_type == F_UNLCK) return std::nullopt;
  // The reported lock may begin before the range: for start 100 and a lock from 90 the answer is
  // 100.
  return std::max(static_cast<uint64_t>(fl.l_start), start);
}

Result<bool> File::tryLock(uint64_t start, uint64_t len, LockKind kind) {
  struct flock fl = lockRequest(start, len, kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    return osError("無法鎖定", path_, errno);
  }
}

// A blocking wait without limit sleeps in the kernel first. Other waits, and those the kernel
// would not let sleep, poll with tryLock(), one inner loop for each try and onRetry between tries.
Status File::lock(uint64_t start, uint64_t len, LockKind kind, const LockWait& wait) {
  using Clock = std::chrono::steady_clock;
  if (wait.block && wait.timeoutMs == LockWait::kUnlimited) {
    struct flock fl = lockRequest(start, len, kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
    for (;;) {
      if (::fcntl(fd_, F_OFD_SETLKW, &fl) == 0) return Status::Ok();
      if (errno == EINTR) continue;
      // A kernel that refuses to sleep here (a deadlock report) leaves the
      // wait to the polling loop below.
      if (errno == EDEADLK || errno == ENOLCK) break;
      return osError("無法鎖定", path_, errno);
    }
  }
  for (;;) {
    const auto begin = Clock::now();
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      Result<bool> got = tryLock(start, len, kind);
      if (!got.ok()) return got.status();
      if (*got) return Status::Ok();
      // Checked after an attempt, so timeoutMs 0 makes exactly one. Since the sleep is not
      // shortened to the time left, a try can outlast its limit by about one pause.
      if (wait.timeoutMs != LockWait::kUnlimited &&
          Clock::now() - begin >= std::chrono::milliseconds(wait.timeoutMs)) {
        break;
      }
      std::this_thread::sleep_for(pause);
      // The pauses double from 0.2 ms up to 12.8 and then 25.6 ms, where they stay: a brief lock
      // is caught quickly and a long wait costs little processor time.
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    // A true result starts a new try with a fresh time limit and the short first pause; without a
    // callback the first expired try ends the wait.
    if (!wait.onRetry || !wait.onRetry()) {
      return Status(Code::kLocked, "檔案已被其他使用者鎖定:" + path_);
    }
  }
}

Status File::unlock(uint64_t start, uint64_t len) {
  struct flock fl = lockRequest(start, len, F_UNLCK);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return osError("無法解除鎖定", path_, errno);
  }
  return Status::Ok();
}

// Compares device and inode, because another file may have been renamed over the path while this
// descriptor still holds the old one. A failed stat, as after a removal, counts as not the same.
bool File::samePath() const {
  struct stat a, b;
  if (::fstat(fd_, &a) != 0 || ::stat(path_.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Status File::renameTo(const std::string& newPath) {
  // Both names are checked before the rename, since it takes the file away from one and may
  // replace a file at the other.
  KV_RETURN_IF_ERROR(guardInPlace(path_));
  KV_RETURN_IF_ERROR(guardInPlace(newPath));
  if (::rename(path_.c_str(), newPath.c_str()) != 0) return osError("無法改名", path_, errno);
  // Changed only after success, so after a failed rename samePath() and error messages still use
  // the name the file has.
  path_ = newPath;
  return Status::Ok();
}

// "a/b/c" gives "a/b", "/c" gives "/" and "c" gives "", which joinPath() turns back into the bare
// name.
std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status damagedFile(std::string_view kind, const std::string& path, std::string_view damage) {
  return Status(Code::kCorrupt, std::string(kind) + "損壞(" + baseName(path) + "): " + std::string(damage));
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

namespace {

// Calls `fn(name)` for every entry of `dir` ("" is the current folder).
template <typename Fn>
void forEachEntry(const std::string& dir, Fn fn) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // A folder that cannot be opened looks like an empty one to the callers.
  if (d == nullptr) return;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    // The view points into the entry readdir returned, which the next readdir may overwrite, so fn
    // must copy a name it keeps.
    fn(name);
  }
  ::closedir(d);
}

}  // namespace

std::string resolveExisting(const std::string& path) {
  struct stat st;
  if (path.empty()) return "";
  if (::stat(path.c_str(), &st) == 0) return path;
  // Resolve the folder first (an installation copied from another system may
  // hold DATA where the code says data), then the last component.
  std::string dir = dirName(path);
  // Each recursion drops the last component and stops at "" or "/", so it ends. For data/a.dbf
  // stored as DATA/A.DBF, "data" first becomes "DATA", and the scan of that folder then finds
  // A.DBF.
  if (!dir.empty() && dir != "/" && ::stat(dir.c_str(), &st) != 0) {
    dir = resolveExisting(dir);
    if (dir.empty()) return "";
  }
  const std::string base = baseName(path);
  std::string found;
  forEachEntry(dir, [&](std::string_view name) {
    // If several names differ only in letter case, the first in directory order wins, and that
    // order is not defined.
    if (found.empty() && equalsNoCase(name, base)) found = joinPath(dir, std::string(name));
  });
  return found;
}

std::vector<std::string> regularFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file() && !e.is_symlink()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> otherEntries(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    // symlink_status() looks at the entry itself, so a link to a regular file is listed here and
    // not taken for its target.
    const auto type = e.symlink_status(ec).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory)
      out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> filesOfName(const std::string& base) {
  std::string dir = dirName(base);
  if (!dir.empty()) {
    std::string found = resolveExisting(dir);
    if (found.empty()) return {};
    dir = found;
  }
  const std::string stem = baseName(base);
  std::vector<std::string> out;
  forEachEntry(dir, [&](std::string_view name) {
    if (name.size() < stem.size() || !equalsNoCase(name.substr(0, stem.size()), stem)) return;
    // The character after the stem decides: for "ab", AB and ab.dbf match, but abc.dbf does not.
    if (name.size() == stem.size() || name[stem.size()] == '.') {
      out.push_back(joinPath(dir, std::string(name)));
    }
  });
  return out;
}

Status removeFile(const std::string& path) {
  // The guard is asked before the unlink, even when no such file exists, and its refusal leaves
  // the file in place.
  KV_RETURN_IF_ERROR(guardInPlace(path));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return osError("無法刪除", path, errno);
  return Status::Ok();
}

}  // namespace kv
