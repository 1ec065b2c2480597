/*
 * Wraps POSIX file calls so that failures come back as a Status with the path and the system's
 * reason. New content follows one order: write, sync, checked close, rename, folder sync. The
 * first failure skips the later steps, but the descriptor is still closed. faultPoint runs ahead
 * of the writes and syncs and can end them before the system call.
 */
#include "engine/durable.h"

#include "engine/write_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/os_file.h"
#include "engine/temp_names.h"

namespace kv::durable {

namespace {

Status osError(std::string_view what, const std::string& path, int err) {
  // Takes the error number as an argument because a close made before the message is built may
  // change errno.
  return Status(Code::kIoError, std::string(what) + " " + path + ":" + std::strerror(err));
}

Status writeAll(int fd, const char* data, size_t len, const std::string& path) {
  uint64_t at = 0;
  while (len > 0) {
    // Asked again on each turn, after a short write or an EINTR too, with the position and length
    // still to go.
    KV_RETURN_IF_ERROR(faultPoint(path, "write", at, len));
    ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("無法寫入", path, errno);
    }
    // pwrite may take less than asked: with 10 bytes given and 4 written, the next turn writes 6
    // at offset 4.
    data += n;
    len -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return Status::Ok();
}

Status syncFd(int fd, const std::string& path) {
  KV_RETURN_IF_ERROR(faultPoint(path, "sync"));
  if (::fdatasync(fd) != 0) return osError("無法寫入磁碟", path, errno);
  return Status::Ok();
}

}  // namespace

Status syncFolder(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  KV_RETURN_IF_ERROR(faultPoint(path, "sync"));
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("無法開啟資料夾", path, errno);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EBADF) {
    const int err = errno;
    ::close(fd);
    return osError("無法寫入資料夾", path, err);
  }
  ::close(fd);
  return Status::Ok();
}

Status syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return osError("無法開啟", path, errno);
  Status st = syncFd(fd, path);
  Status closed = closeChecked(fd, path);
  return st.ok() ? closed : st;
}

Status closeChecked(int fd, const std::string& path) {
  if (fd < 0) return Status::Ok();
  // Linux closes the descriptor even when close fails, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return osError("無法關閉", path, errno);
  return Status::Ok();
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status copyFile(const std::string& from, const std::string& to) {
  KV_RETURN_IF_ERROR(guardReplace(to));
  // O_NONBLOCK keeps the open from waiting for a writer when `from` is a FIFO; the fstat below
  // then refuses it.
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    if (errno == ELOOP) return Status(Code::kInvalid, "不是一般檔案,未複製:" + from);
    if (errno == ENOENT) return Status(Code::kNotFound, "找不到檔案:" + from);
    return osError("無法開啟", from, errno);
  }
  struct stat st;
  // Checked on the open descriptor and before `to` is opened, since O_TRUNC would already have
  // emptied an existing target.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Status(Code::kInvalid, "不是一般檔案,未複製:" + from);
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return osError("無法建立", to, err);
  }
  Status result;
  std::vector<char> buf(1 << 20);
  for (uint64_t at = 0;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      result = osError("無法讀取", from, errno);
      break;
    }
    if (n == 0) break;
    // One fault check covers the whole block of up to 1 MiB; its failure skips the inner loop and
    // ends the copy.
    result = faultPoint(to, "write", at, static_cast<size_t>(n));
    size_t done = 0;
    while (result.ok() && done < static_cast<size_t>(n)) {
      ssize_t w = ::pwrite(out, buf.data() + done, static_cast<size_t>(n) - done, static_cast<off_t>(at + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        result = osError("無法寫入", to, errno);
        break;
      }
      done += static_cast<size_t>(w);
    }
    if (!result.ok()) break;
    at += static_cast<uint64_t>(n);
  }
  ::close(in);
  if (result.ok()) result = syncFd(out, to);
  Status closed = closeChecked(out, to);
  return result.ok() ? closed : result;
}

Status renameSynced(const std::string& from, const std::string& to) {
  KV_RETURN_IF_ERROR(guardReplace(from));
  KV_RETURN_IF_ERROR(guardReplace(to));
  if (::rename(from.c_str(), to.c_str()) != 0) return osError("無法將 " + from + " 改名為", to, errno);
  // The rename has taken effect here, so a sync failure below returns an error with the new name
  // already in place.
  const std::string a = dirName(to), b = dirName(from);
  KV_RETURN_IF_ERROR(syncFolder(a));
  if (b != a) KV_RETURN_IF_ERROR(syncFolder(b));
  return Status::Ok();
}

Status replaceFile(const std::string& path, std::string_view bytes) {
  KV_RETURN_IF_ERROR(guardReplace(path));
  // Beside `path`, so that the rename stays within one file system, where it replaces the name in
  // one step.
  const std::string tmp = path + "." + newTempName() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return osError("無法建立", tmp, errno);
  Status st = writeAll(fd, bytes.data(), bytes.size(), tmp);
  if (st.ok()) st = syncFd(fd, tmp);
  Status closed = closeChecked(fd, tmp);
  if (st.ok()) st = closed;
  if (st.ok()) st = renameSynced(tmp, path);
  // When only the folder sync failed, the temporary name is already gone and this unlink finds
  // nothing.
  if (!st.ok()) (void)::unlink(tmp.c_str());
  return st;
}

}  // namespace kv::durable
