/*
 * Keeps a log of commits beside the tables, from which their writes can be repeated. A header is
 * followed by framed entries: a spill notice ('S') gives a table's size before appends of a commit
 * still open, and a record ('R') completes that commit. refresh() reads what is new into state_,
 * which noteSpill() and append() trust for the write position and the next number. replay()
 * applies records and undoes spills left without one; checkpoint() then starts an empty generation
 * under a new salt.
 */
#include "engine/redo_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/durable.h"
#include "engine/os_file.h"

namespace kv {

namespace {

constexpr char kRedoMagic[8] = {'K', 'V', 'R', 'E', 'D', 'O', '0', '1'};
// Where markApplied() writes: magic 8, salt 8, base sequence 8, checksum 4 and zero 4 come before
// it, which makes 32. It must agree with encodeRedoHeader().
constexpr uint64_t kAppliedAt = 32;
// No entry of a commit is larger: a commit's overlay spills its appends to
// the files long before (os_file.h), so only rewrites inside the files stay.
constexpr uint32_t kMaxEntry = uint32_t{1} << 30;
// isRefusedRedoLog() finds this text in a message to tell a refused log from other corruption, so
// refused() must keep putting it there.
constexpr const char* kRedoNote = ",未套用,已保留待查(";

Status ioError(const std::string& what, const std::string& path) {
  return Status(Code::kIoError, what + " " + path + ":" + std::strerror(errno));
}

Status refused(const std::string& path, const std::string& what) {
  return Status(Code::kCorrupt, std::string("交易重做記錄損壞") + kRedoNote + path + ": " + what +
                                    ")。請系統管理員將此檔移到 bak 目錄保留後,再進入系統");
}

struct Out {
  std::string s;
  void u8(uint8_t v) { s.push_back(static_cast<char>(v)); }
  void uint(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void u16(uint16_t v) { uint(v, 2); }
  void u32(uint32_t v) { uint(v, 4); }
  void u64(uint64_t v) { uint(v, 8); }
};

// A cursor over an entry's body that refuses to run past it.
struct In {
  const std::string& s;
  size_t pos = 0;
  bool ok = true;
  // pos never passes s.size(), so the subtraction cannot wrap. After a failure ok stays false even
  // if later reads succeed, so callers may check once after several reads.
  uint64_t uint(int bytes) {
    if (s.size() - pos < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
    pos += static_cast<size_t>(bytes);
    return v;
  }
  std::string bytes(uint64_t n) {
    if (s.size() - pos < n) {
      ok = false;
      return {};
    }
    std::string out = s.substr(pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return out;
  }
};

uint64_t getU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Frames an entry as type 1, length 4, body, checksum 4, so nine bytes more than the body. The
// salt goes into the checksum but is cut off before writing: an entry left from another generation
// then fails its check in scan().
std::string frameEntry(uint64_t salt, char type, const std::string& body) {
  Out o;
  o.u64(salt);
  o.u8(static_cast<uint8_t>(type));
  o.u32(static_cast<uint32_t>(body.size()));
  o.s += body;
  const uint32_t crc = journalCrc(o.s.data(), o.s.size());
  std::string entry = o.s.substr(8);
  Out tail;
  tail.u32(crc);
  return entry + tail.s;
}

Status preadAll(int fd, char* buf, size_t len, uint64_t at, size_t* got, const std::string& path) {
  *got = 0;
  while (*got < len) {
    ssize_t n = ::pread(fd, buf + *got, len - *got, static_cast<off_t>(at + *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError("無法讀取", path);
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status pwriteAll(int fd, const char* buf, size_t len, uint64_t at, const std::string& path) {
  KV_RETURN_IF_ERROR(faultPoint(path, "write", at, len));
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pwrite(fd, buf + done, len - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError("無法寫入", path);
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status syncFd(int fd, const std::string& path) {
  KV_RETURN_IF_ERROR(faultPoint(path, "sync"));
  if (::fdatasync(fd) != 0) return ioError("無法寫入磁碟", path);
  return Status::Ok();
}

// Parses a record's body; false when it does not hold what it says.
bool parseRecord(const std::string& body, RedoRecord& rec) {
  In in{body};
  rec.seq = in.uint(8);
  const uint64_t count = in.uint(4);
  if (!in.ok || count > body.size()) return false;
  rec.files.clear();
  for (uint64_t i = 0; i < count && in.ok; ++i) {
    RedoChange c;
    c.name = in.bytes(in.uint(2));
    c.cut = in.uint(1) != 0;
    c.cutSize = in.uint(8);
    c.size = in.uint(8);
    const uint64_t extents = in.uint(4);
    if (!in.ok || extents > body.size()) return false;
    for (uint64_t e = 0; e < extents && in.ok; ++e) {
      const uint64_t at = in.uint(8);
      std::string bytes = in.bytes(in.uint(4));
      // An extent must end within the file's size after the commit; the last test catches a sum
      // that wraps past 64 bits and would look small.
      if (!in.ok || at + bytes.size() > c.size || at + bytes.size() < at) return false;
      c.extents.emplace(at, std::move(bytes));
    }
    rec.files.push_back(std::move(c));
  }
  return in.ok && in.pos == body.size();
}

}  // namespace

// The checksum covers the first 24 bytes and leaves out the applied number, so markApplied() can
// overwrite that in place without a new checksum.
std::string encodeRedoHeader(uint64_t salt, uint64_t baseSeq, uint64_t applied) {
  Out o;
  o.s.assign(kRedoMagic, 8);
  o.u64(salt);
  o.u64(baseSeq);
  o.u32(journalCrc(o.s.data(), o.s.size()));
  o.u32(0);
  o.u64(applied);
  return o.s;
}

// Field order and widths must mirror parseRecord(). One file with a name of 5 bytes and one extent
// of 3 gives a body of 12 + 28 + 15 = 55 bytes, and 64 in the log.
std::string encodeRedoRecord(uint64_t salt, const RedoRecord& rec) {
  Out o;
  o.u64(rec.seq);
  o.u32(static_cast<uint32_t>(rec.files.size()));
  for (const auto& c : rec.files) {
    o.u16(static_cast<uint16_t>(c.name.size()));
    o.s += c.name;
    o.u8(c.cut ? 1 : 0);
    o.u64(c.cutSize);
    o.u64(c.size);
    o.u32(static_cast<uint32_t>(c.extents.size()));
    for (const auto& [at, bytes] : c.extents) {
      o.u64(at);
      o.u32(static_cast<uint32_t>(bytes.size()));
      o.s += bytes;
    }
  }
  return frameEntry(salt, 'R', o.s);
}

std::string encodeRedoSpill(uint64_t salt, uint64_t seq, const std::string& name, uint64_t sizeBefore) {
  Out o;
  o.u64(seq);
  o.u64(sizeBefore);
  o.s += name;
  return frameEntry(salt, 'S', o.s);
}

bool isRefusedRedoLog(const Status& st) {
  return st.code() == Code::kCorrupt && st.message().find(kRedoNote) != std::string::npos;
}

std::string RedoLog::pathOf(const std::string& folder) { return absolutePath(folder) + "/" + kRedoLogName; }

bool RedoLog::exists(const std::string& folder) {
  struct stat st;
  return ::stat(pathOf(folder).c_str(), &st) == 0;
}

Result<std::unique_ptr<RedoLog>> RedoLog::open(const std::string& folder, Durability durability) {
  std::unique_ptr<RedoLog> log(new RedoLog());
  log->folder_ = absolutePath(folder);
  log->path_ = log->folder_ + "/" + kRedoLogName;
  log->durability_ = durability;
  const bool made = !exists(folder);
  log->fd_ = ::open(log->path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (log->fd_ < 0 && !made && (errno == EACCES || errno == EROFS)) {
    // A folder on a read-only share is read all the same; only work left
    // in its log would need a write.
    log->fd_ = ::open(log->path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (log->fd_ < 0) return ioError("無法開啟", log->path_);
  KV_RETURN_IF_ERROR(log->refresh());
  if (!log->state_.headerOk) {
    // Nothing whole in it: a new log, or one whose reset was cut short
    // (a reset follows a checkpoint, so it protected nothing).
    std::random_device rd;
    KV_RETURN_IF_ERROR(log->writeHeader((uint64_t{rd()} << 32) | rd(), 0));
    // A new file's directory entry needs its own sync, or a power cut could lose the log with its
    // name.
    if (made && durability == Durability::kFull) KV_RETURN_IF_ERROR(durable::syncFolder(log->folder_));
  }
  return log;
}

// Compares device and inode, so it turns false when the log's path was removed or now leads to
// another file while fd_ still holds the old one.
bool RedoLog::samePath() const {
  struct stat a, b;
  return ::fstat(fd_, &a) == 0 && ::stat(path_.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

RedoLog::~RedoLog() {
  if (fd_ >= 0) ::close(fd_);
}

// Begins a generation and throws away the entries, so records still in the log must already be in
// the tables. applied starts equal to baseSeq because no record waits.
Status RedoLog::writeHeader(uint64_t salt, uint64_t baseSeq) {
  KV_RETURN_IF_ERROR(faultPoint(path_, "truncate", kRedoHeaderSize));
  if (::ftruncate(fd_, static_cast<off_t>(kRedoHeaderSize)) != 0) return ioError("無法截短", path_);
  const std::string h = encodeRedoHeader(salt, baseSeq, baseSeq);
  KV_RETURN_IF_ERROR(pwriteAll(fd_, h.data(), h.size(), 0, path_));
  if (durability_ == Durability::kFull) KV_RETURN_IF_ERROR(syncFd(fd_, path_));
  state_ = RedoState{};
  state_.headerOk = true;
  state_.salt = salt;
  state_.baseSeq = state_.applied = state_.lastSeq = baseSeq;
  state_.end = state_.size = kRedoHeaderSize;
  journalCrashStep();
  return Status::Ok();
}

// Continues from state_.end while salt and base sequence are unchanged, so entries already seen
// are not read again; otherwise it starts over behind the header. A short or damaged header gives
// Ok with headerOk false, which callers must test.
Status RedoLog::refresh() {
  char h[kRedoHeaderSize];
  size_t got = 0;
  KV_RETURN_IF_ERROR(preadAll(fd_, h, sizeof h, 0, &got, path_));
  const bool whole = got == sizeof h && std::memcmp(h, kRedoMagic, 8) == 0 &&
                     journalCrc(h, 24) == static_cast<uint32_t>(getU64(h + 24) & 0xFFFFFFFFu);
  if (!whole) {
    state_ = RedoState{};
    return Status::Ok();
  }
  const uint64_t salt = getU64(h + 8), baseSeq = getU64(h + 16);
  const bool same = state_.headerOk && state_.salt == salt && state_.baseSeq == baseSeq;
  if (!same) {
    state_ = RedoState{};
    state_.headerOk = true;
    state_.salt = salt;
    state_.baseSeq = state_.lastSeq = baseSeq;
    state_.end = kRedoHeaderSize;
  }
  state_.applied = getU64(h + kAppliedAt);
  return scan(state_.end, nullptr);
}

// Walks entries from `from`, an entry boundary that state_ must already describe. At pos 100 a
// length of 20 makes the entry end at 129. state_.end moves past whole entries only, so before a
// torn tail it marks where the next write belongs.
Status RedoLog::scan(uint64_t from, const std::function<Status(const RedoRecord&)>* each) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return ioError("無法讀取檔案資訊", path_);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  state_.size = size;
  state_.torn = false;
  uint64_t pos = from;
  std::string body;
  while (pos < size) {
    char head[5];
    size_t got = 0;
    if (size - pos < 9) {
      state_.torn = true;
      break;
    }
    KV_RETURN_IF_ERROR(preadAll(fd_, head, sizeof head, pos, &got, path_));
    const char type = head[0];
    uint32_t len = 0;
    for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(head[1 + i]);
    if (len > kMaxEntry || size - pos - 9 < len) {
      state_.torn = true;  // it claims more than the file holds: its append was cut short
      break;
    }
    const bool last = pos + 9 + len == size;
    body.resize(len + 4);
    KV_RETURN_IF_ERROR(preadAll(fd_, body.data(), body.size(), pos + 5, &got, path_));
    if (got < body.size()) return Status(Code::kIoError, "交易重做記錄讀取中變短:" + path_);
    Out pre;
    pre.u64(state_.salt);
    pre.s.append(head, sizeof head);
    uint32_t crc = journalCrc(pre.s.data(), pre.s.size());
    crc = journalCrc(body.data(), len, crc);
    uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(body[len + static_cast<size_t>(i)]);
    body.resize(len);
    if (crc != stored || (type != 'R' && type != 'S')) {
      // A bad checksum at the very end can be an unfinished append, so reading just stops there.
      // Further in, other bytes follow it and the log is refused; an unknown type with a good
      // checksum is refused even at the end.
      if (last && crc != stored) {
        state_.torn = true;  // the last append, torn or of another generation
        break;
      }
      return refused(path_, "第 " + std::to_string(pos) + " 位元組的記錄" + (crc != stored ? "檢查碼不符" : "種類不明"));
    }
    if (type == 'S') {
      In in{body};
      const uint64_t seq = in.uint(8);
      const uint64_t before = in.uint(8);
      const std::string name = in.bytes(body.size() - in.pos);
      if (!in.ok || seq != state_.lastSeq + 1) return refused(path_, "第 " + std::to_string(pos) + " 位元組的附加通知不符");
      if (state_.openSpills.empty()) state_.spillFrom = pos;
      state_.openSpills.emplace(name, before);  // the first notice of a file gives its size before
      state_.names.insert(name);
    } else {
      RedoRecord rec;
      if (!parseRecord(body, rec) || rec.seq != state_.lastSeq + 1)
        return refused(path_, "第 " + std::to_string(pos) + " 位元組的記錄內容不符");
      for (const auto& c : rec.files) state_.names.insert(c.name);
      // The record has come, so the announced appends belong to a finished commit and must not be
      // undone.
      state_.openSpills.clear();
      state_.lastSeq = rec.seq;
      if (each) KV_RETURN_IF_ERROR((*each)(rec));
    }
    pos += 9 + uint64_t{len};
    state_.end = pos;
  }
  return Status::Ok();
}

// Must run before a write at state_.end. With end 100 and size 180, a new entry of 30 bytes would
// leave the torn bytes 130 to 179 behind it, and scan() would read them as the next entry.
Status RedoLog::cutTornTail() {
  if (state_.size <= state_.end) return Status::Ok();
  KV_RETURN_IF_ERROR(faultPoint(path_, "truncate", state_.end));
  if (::ftruncate(fd_, static_cast<off_t>(state_.end)) != 0) return ioError("無法截短", path_);
  state_.size = state_.end;
  state_.torn = false;
  return Status::Ok();
}

// Call it before the table grows: replay() needs the old size from the log to cut the append if
// the record never comes. It relies on state_ being current and does not refresh by itself.
Status RedoLog::noteSpill(const std::string& name, uint64_t sizeBefore) {
  KV_RETURN_IF_ERROR(cutTornTail());
  if (state_.openSpills.empty()) state_.spillFrom = state_.end;
  const std::string e = encodeRedoSpill(state_.salt, state_.lastSeq + 1, name, sizeBefore);
  KV_RETURN_IF_ERROR(pwriteAll(fd_, e.data(), e.size(), state_.end, path_));
  if (durability_ == Durability::kFull) KV_RETURN_IF_ERROR(syncFd(fd_, path_));
  state_.end += e.size();
  state_.size = state_.end;
  state_.openSpills.emplace(name, sizeBefore);
  state_.names.insert(name);
  journalCrashStep();
  return Status::Ok();
}

// Sets rec.seq in the caller's record. Under kFull the record is synced before this returns, so
// table writes made afterwards can be redone. state_ advances after the write and sync have
// succeeded.
Status RedoLog::append(RedoRecord& rec) {
  KV_RETURN_IF_ERROR(cutTornTail());
  rec.seq = state_.lastSeq + 1;
  const std::string e = encodeRedoRecord(state_.salt, rec);
  KV_RETURN_IF_ERROR(pwriteAll(fd_, e.data(), e.size(), state_.end, path_));
  journalCrashStep();
  if (durability_ == Durability::kFull) KV_RETURN_IF_ERROR(syncFd(fd_, path_));
  state_.end += e.size();
  state_.size = state_.end;
  state_.lastSeq = rec.seq;
  state_.openSpills.clear();
  for (const auto& c : rec.files) state_.names.insert(c.name);
  journalCrashStep();
  return Status::Ok();
}

// What the dropped entries added to state_ cannot be taken back one by one, so it is reset to the
// start of the same generation and refresh() reads the rest again.
Status RedoLog::dropFrom(uint64_t end) {
  KV_RETURN_IF_ERROR(faultPoint(path_, "truncate", end));
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) return ioError("無法截短", path_);
  if (durability_ == Durability::kFull) KV_RETURN_IF_ERROR(syncFd(fd_, path_));
  const uint64_t salt = state_.salt, baseSeq = state_.baseSeq;
  state_ = RedoState{};
  state_.headerOk = true;
  state_.salt = salt;
  state_.baseSeq = state_.lastSeq = baseSeq;
  state_.end = kRedoHeaderSize;
  return refresh();
}

// Not synced: if the number is lost, replay() repeats some records, which puts the same bytes in
// the same places.
Status RedoLog::markApplied(uint64_t seq) {
  Out o;
  o.u64(seq);
  KV_RETURN_IF_ERROR(pwriteAll(fd_, o.s.data(), o.s.size(), kAppliedAt, path_));
  state_.applied = seq;
  journalCrashStep();
  return Status::Ok();
}

Status RedoLog::replay(bool all, bool sync, const std::set<std::string>* tables) {
  KV_RETURN_IF_ERROR(refresh());
  if (!state_.headerOk) return Status::Ok();
  // Names are checked before a table is opened, so a log refused here leaves the tables untouched.
  for (const auto& name : state_.names)
    if (!trustedDataFileName(folder_, name, tables)) return refused(path_, "指名資料庫以外或不存在的檔案 " + name);
  const uint64_t after = all ? state_.baseSeq : state_.applied;
  std::map<std::string, int> fds;
  auto fdOf = [&](const std::string& name) -> Result<int> {
    auto it = fds.find(name);
    if (it != fds.end()) return it->second;
    const std::string p = folder_ + "/" + name;
    int fd = ::open(p.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ioError("無法開啟以重做", p);
    fds[name] = fd;
    return fd;
  };
  std::function<Status(const RedoRecord&)> apply = [&](const RedoRecord& rec) -> Status {
    if (rec.seq <= after) return Status::Ok();
    for (const auto& c : rec.files) {
      auto fd = fdOf(c.name);
      if (!fd.ok()) return fd.status();
      const std::string p = folder_ + "/" + c.name;
      // The cut comes before the extents, or it would take them away. With cutSize 500, an extent
      // at 600 and size 700, the file is cut to 500, written from 600, then grown to 700 if still
      // shorter; the gap reads as zeros.
      if (c.cut) {
        KV_RETURN_IF_ERROR(faultPoint(p, "truncate", c.cutSize));
        if (::ftruncate(fd.value(), static_cast<off_t>(c.cutSize)) != 0) return ioError("無法截短", p);
      }
      for (const auto& [at, bytes] : c.extents) KV_RETURN_IF_ERROR(pwriteAll(fd.value(), bytes.data(), bytes.size(), at, p));
      // Only grown: a later record's appends, or those spilled before it,
      // may lie beyond this record's size already.
      struct stat st;
      if (::fstat(fd.value(), &st) != 0) return ioError("無法讀取檔案資訊", p);
      if (static_cast<uint64_t>(st.st_size) < c.size) {
        KV_RETURN_IF_ERROR(faultPoint(p, "truncate", c.size));
        if (::ftruncate(fd.value(), static_cast<off_t>(c.size)) != 0) return ioError("無法截短", p);
      }
    }
    journalCrashStep();
    return Status::Ok();
  };
  // A second reading, from the start of the generation, with the records.
  const RedoState known = state_;
  // scan() demands the number after lastSeq, so lastSeq must go back to the base before the first
  // record is read again.
  state_ = RedoState{};
  state_.headerOk = true;
  state_.salt = known.salt;
  state_.baseSeq = state_.lastSeq = known.baseSeq;
  state_.applied = known.applied;
  state_.end = kRedoHeaderSize;
  Status st = scan(kRedoHeaderSize, &apply);
  // Appends spilled by a commit whose record never came are cut off.
  for (const auto& [name, before] : state_.openSpills) {
    if (!st.ok()) break;
    auto fd = fdOf(name);
    if (!fd.ok()) {
      st = fd.status();
      break;
    }
    struct stat fst;
    // A table no longer than `before` needs no cut; one grown from 1000 to 1400 goes back to 1000.
    if (::fstat(fd.value(), &fst) == 0 && static_cast<uint64_t>(fst.st_size) > before) {
      st = faultPoint(folder_ + "/" + name, "truncate", before);
      if (st.ok() && ::ftruncate(fd.value(), static_cast<off_t>(before)) != 0) st = ioError("無法截短", name);
    }
  }
  // After the cuts, not before: if the work stops between them, the notices are still there and
  // the next replay cuts again.
  if (st.ok() && !state_.openSpills.empty()) {
    // The notices go with the appends they announced.
    st = dropFrom(state_.spillFrom);
  }
  for (auto& [name, fd] : fds) {
    if (st.ok() && sync) st = syncFd(fd, folder_ + "/" + name);
    ::close(fd);
  }
  KV_RETURN_IF_ERROR(st);
  // Reached when everything has been written; on an error applied keeps its old value, so the next
  // replay does the work again.
  if (state_.applied != state_.lastSeq) KV_RETURN_IF_ERROR(markApplied(state_.lastSeq));
  return Status::Ok();
}

Status RedoLog::checkpoint() {
  KV_RETURN_IF_ERROR(refresh());
  if (state_.lastSeq == state_.baseSeq && state_.openSpills.empty() && state_.end == state_.size) return Status::Ok();
  // Sync is left out here because the loop below syncs the named tables under kFull.
  if (state_.applied < state_.lastSeq || !state_.openSpills.empty()) KV_RETURN_IF_ERROR(replay(false, false));
  // The tables must reach the disk before writeHeader() discards the records that could repair
  // them.
  if (durability_ == Durability::kFull) {
    for (const auto& name : state_.names) {
      const std::string p = folder_ + "/" + name;
      if (!durable::isRegularFile(p)) continue;
      KV_RETURN_IF_ERROR(durable::syncFile(p));
    }
  }
  journalCrashStep();
  std::random_device rd;
  // Numbering goes on across generations: after records 1 to 5 the new base is 5 and the next
  // record gets 6.
  return writeHeader((uint64_t{rd()} << 32) | rd(), state_.lastSeq);
}

}  // namespace kv
