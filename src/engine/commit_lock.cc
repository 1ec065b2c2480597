#include "engine/commit_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/journal.h"

namespace kv {

namespace {

constexpr const char* kLockName = "KVTRANS.LCK";

Status ioError(const std::string& what, const std::string& path) {
  return Status(Code::kIoError, what + " " + path + ":" + std::strerror(errno));
}

Status lockFd(int fd, const std::string& path, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  int sleepUs = 200;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Status::Ok();
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return ioError("無法鎖定", path);
    if (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline)
      return Status(Code::kLocked, "其他工作站正在存檔中:" + path);
    std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    sleepUs = std::min(sleepUs * 2, 5000);
  }
}

}  // namespace

// ---- CommitLock ------------------------------------------------------------

Result<std::unique_ptr<CommitLock>> CommitLock::acquire(std::vector<std::string> folders, int waitMs) {
  for (auto& f : folders)
    if (f.empty() || f[0] != '/' || f.find("/.") != std::string::npos) f = absolutePath(f);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::unique_ptr<CommitLock> lock(new CommitLock());
  for (auto& f : folders) {
    std::string path = f + "/" + kLockName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return ioError("無法開啟", path);
    lock->fds_.push_back(fd);
    KV_RETURN_IF_ERROR(lockFd(fd, path, waitMs));
  }
  return lock;
}

CommitLock::~CommitLock() {
  for (int fd : fds_) ::close(fd);  // closing the description ends its OFD lock
}

}  // namespace kv
