// The logs, in-use counts and in-place guard of one process (redo_log.h).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "engine/os_file.h"
#include "engine/redo_log.h"
#include "engine/write_overlay.h"

namespace kv {

namespace {

struct FolderOpen {
  int count = 0;
  int fd = -1;  // of KVTRANS.LCK, holding kFolderInUseByte shared
};

struct ProcessState {
  pid_t owner = 0;
  std::map<std::string, std::unique_ptr<RedoLog>> logs;
  std::map<std::string, FolderOpen> open;
  std::map<const void*, std::string> owners;  // table -> the folder it holds open
};

// Never destroyed (tables may close during static teardown).  A child made
// by fork() starts afresh: its parent's logs and counts are not its own.
ProcessState& processState() {
  static ProcessState* state = new ProcessState();
  if (state->owner != ::getpid()) {
    for (auto& [f, log] : state->logs) (void)log.release();
    state->logs.clear();
    state->open.clear();
    state->owners.clear();
    state->owner = ::getpid();
  }
  return *state;
}

std::string lockPathOf(const std::string& folder) { return folder + "/KVTRANS.LCK"; }

int setByte(int fd, short type) { return setOfdLock(fd, type, kFolderInUseByte, 1, false); }

// True when no process (this one included) has `folder` open.
bool nobodyHasItOpen(const std::string& folder) {
  ProcessState& ps = processState();
  auto it = ps.open.find(folder);
  if (it != ps.open.end() && it->second.count > 0) return false;
  int fd = ::open(lockPathOf(folder).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // no commit was ever made there
  const bool free = setByte(fd, F_WRLCK) == 0;
  ::close(fd);
  return free;
}

bool isDataFile(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  return strcasecmp(ext, "DBF") == 0 || strcasecmp(ext, "FPT") == 0 || strcasecmp(ext, "CDX") == 0;
}

// The in-place guard: a file the current generation names is checkpointed
// before it is written outside the log.
Status guardWrite(const std::string& path) {
  if (!isDataFile(path)) return Status::Ok();
  const std::string abs = absolutePath(path);
  const std::string folder = dirName(abs);
  if (!RedoLog::exists(folder)) return Status::Ok();
  {
    std::lock_guard<std::recursive_mutex> g(redoMutex());
    auto log = processRedoLog(folder, Durability::kFull);
    if (!log.ok()) return log.status();
    if (!log.value()->state().names.count(baseName(abs))) return Status::Ok();
  }
  auto lock = CommitLock::acquire({folder}, 10000);
  if (!lock.ok()) return lock.status();
  return checkpointRedoLocked(folder);
}

}  // namespace

std::recursive_mutex& redoMutex() {
  static std::recursive_mutex* mu = new std::recursive_mutex();
  return *mu;
}

Result<RedoLog*> processRedoLog(const std::string& folder, Durability durability) {
  ProcessState& ps = processState();
  const std::string abs = absolutePath(folder);
  auto it = ps.logs.find(abs);
  if (it != ps.logs.end() && !it->second->samePath()) {
    ps.logs.erase(it);
    it = ps.logs.end();
  }
  if (it == ps.logs.end()) {
    auto log = RedoLog::open(abs, durability);
    if (!log.ok()) return log.status();
    it = ps.logs.emplace(abs, std::move(log.value())).first;
  } else {
    KV_RETURN_IF_ERROR(it->second->refresh());
  }
  it->second->setDurability(durability);
  return it->second.get();
}

void holdFolderOpen(const void* owner, const std::string& folder) {
  static const bool guarded = [] {
    setInPlaceGuard(guardWrite);
    return true;
  }();
  (void)guarded;
  std::lock_guard<std::recursive_mutex> g(redoMutex());
  if (!processState().owners.emplace(owner, absolutePath(folder)).second) return;
  FolderOpen& fo = processState().open[absolutePath(folder)];
  if (fo.count++ > 0) return;
  // A folder without the lock file has never had a commit, so no log to
  // protect (the file is not made here: tables open in any folder); a
  // read-only share has nobody committing either.
  fo.fd = ::open(lockPathOf(absolutePath(folder)).c_str(), O_RDWR | O_CLOEXEC);
  if (fo.fd < 0) return;
  // A process holding the byte exclusively is recovering or checkpointing:
  // wait for it a while.
  for (int i = 0; i < 2000 && setByte(fo.fd, F_RDLCK) != 0; ++i) ::usleep(5000);
}

void releaseFolderOpen(const void* owner) {
  std::lock_guard<std::recursive_mutex> g(redoMutex());
  ProcessState& ps = processState();
  auto held = ps.owners.find(owner);
  if (held == ps.owners.end()) return;
  const std::string abs = held->second;
  ps.owners.erase(held);
  auto it = ps.open.find(abs);
  if (it == ps.open.end() || it->second.count <= 0) return;
  if (--it->second.count > 0) return;
  const int fd = it->second.fd;
  ps.open.erase(it);
  if (fd < 0) return;
  // The last process to close the folder leaves its files synced and the
  // log empty, so that programs that write the files while nobody runs this
  // one never see an old image put back over their work.
  struct stat st;
  if (setByte(fd, F_WRLCK) == 0 && ::stat(RedoLog::pathOf(abs).c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) > kRedoHeaderSize) {
    if (auto lock = CommitLock::acquire({abs}, 0); lock.ok()) (void)checkpointRedoLocked(abs);
  }
  ::close(fd);
}

bool redoNeedsRecovery(const std::string& folder) {
  const std::string abs = absolutePath(folder);
  if (!RedoLog::exists(abs)) return false;
  std::lock_guard<std::recursive_mutex> g(redoMutex());
  auto log = processRedoLog(abs, Durability::kFull);
  if (!log.ok()) return true;  // recovery reports what is wrong
  const RedoState& s = log.value()->state();
  if (log.value()->behind() || !s.openSpills.empty()) return true;
  return s.lastSeq > s.baseSeq && nobodyHasItOpen(abs);
}

Status recoverRedoLocked(const std::string& folder, const std::set<std::string>* tables) {
  const std::string abs = absolutePath(folder);
  if (!RedoLog::exists(abs)) return Status::Ok();
  std::lock_guard<std::recursive_mutex> g(redoMutex());
  auto got = processRedoLog(abs, Durability::kFull);
  if (!got.ok()) return got.status();
  RedoLog& log = *got.value();
  const RedoState& s = log.state();
  if (s.lastSeq == s.baseSeq && s.openSpills.empty()) return Status::Ok();
  if (nobodyHasItOpen(abs)) {
    // Nobody has the folder open: a power loss may have dropped any write
    // made in place since the last checkpoint.
    KV_RETURN_IF_ERROR(log.replay(true, true, tables));
    return log.checkpoint();
  }
  if (log.behind() || !s.openSpills.empty()) return log.replay(false, false, tables);
  return Status::Ok();
}

Status checkpointRedoLocked(const std::string& folder) {
  const std::string abs = absolutePath(folder);
  if (!RedoLog::exists(abs)) return Status::Ok();
  std::lock_guard<std::recursive_mutex> g(redoMutex());
  auto log = processRedoLog(abs, Durability::kFull);
  if (!log.ok()) return log.status();
  return log.value()->checkpoint();
}

}  // namespace kv
