#include "engine/journal.h"

#include "engine/durable.h"
#include "engine/redo_log.h"
#include "engine/table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace kv {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kSuperMagic[8] = {'K', 'V', 'S', 'J', 'R', 'N', '0', '1'};
constexpr const char* kJournalName = "KVTRANS.JNL";
constexpr const char* kSuperPrefix = "KVTRANS-";
constexpr const char* kSuperSuffix = ".SJN";

std::atomic<long> gCrashAt{0};
std::atomic<long> gSteps{0};

void step() { journalCrashStep(); }

Status ioError(const std::string& what, const std::string& path) {
  return Status(Code::kIoError, what + " " + path + ":" + std::strerror(errno));
}

void putU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t getU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
uint64_t getU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

Status writeAll(int fd, const char* data, size_t len, uint64_t offset, const std::string& path) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError("無法寫入", path);
    }
    data += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return Status::Ok();
}

Status readAll(int fd, char* data, size_t len, uint64_t offset, size_t* got, const std::string& path) {
  *got = 0;
  while (len > 0) {
    ssize_t n = ::pread(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError("無法讀取", path);
    }
    if (n == 0) break;
    data += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
    *got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

// The whole of a small file (a super-journal); one larger than `limit` is
// refused as damaged.
Result<std::string> readWhole(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status(Code::kNotFound, "找不到檔案 " + path);
    return ioError("無法開啟", path);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ioError("無法讀取", path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      return Status(Code::kCorrupt, "檔案過大,不是本系統的交易記錄檔:" + path);
    }
  }
  ::close(fd);
  return out;
}

std::string absolute(const std::string& path) { return absolutePath(path); }

std::string relativeTo(const std::string& folder, const std::string& absPath) {
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  if (absPath.compare(0, prefix.size(), prefix) == 0) return absPath.substr(prefix.size());
  return absPath;
}

std::string resolveIn(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder + "/" + name;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string frame(char type, const std::string& body) {
  std::string rec;
  rec.push_back(type);
  putU32(rec, static_cast<uint32_t>(body.size()));
  rec += body;
  putU32(rec, journalCrc(rec.data(), rec.size()));
  return rec;
}

// A parsed journal: its super-journal and the records that made it to disk
// whole.  A torn tail (the process died while appending) ends the list:
// nothing protected by a torn record was written yet.  The images stay in
// the journal file (`at` is where their bytes lie there): a journal is read
// in pieces, so its size never decides how much memory recovery takes.
struct ParsedJournal {
  bool headerOk = false;
  // Bytes follow the last whole record that no torn record explains (a
  // record that fits in the file but fails its checksum, or an unknown
  // one): the journal is larger than its own records claim.
  bool overlong = false;
  uint64_t size = 0;  // of the file
  uint64_t end = 0;   // of the last whole record
  std::string super;
  struct File {
    std::string name;
    uint64_t origSize = 0;
  };
  std::map<uint32_t, File> files;
  struct Image {
    uint32_t file;
    uint64_t offset;
    uint64_t at;   // position of the image's bytes in the journal
    uint64_t len;  // their number
  };
  std::vector<Image> images;
  std::vector<std::string> rebuild;  // tables whose index is rebuilt after the images
};

constexpr size_t kPiece = size_t{1} << 20;      // a journal is read this much at a time
constexpr uint32_t kMaxNameRecord = 12 + 65536;  // a file or table record: ids, a size and one name

// Reads the header (magic, super-journal name, checksum) of the journal open
// on `fd`; false when it is not a whole header of this engine's journal.
bool readHeader(int fd, const std::string& path, ParsedJournal& pj, uint64_t* end) {
  char head[12];
  size_t got = 0;
  if (!readAll(fd, head, sizeof head, 0, &got, path).ok() || got < sizeof head) return false;
  if (std::memcmp(head, kMagic, 8) != 0) return false;
  const uint32_t superLen = getU32(head + 8);
  if (superLen > 65536) return false;
  std::string hdr(head, sizeof head);
  hdr.resize(sizeof head + superLen + 4);
  if (!readAll(fd, hdr.data() + sizeof head, superLen + 4, sizeof head, &got, path).ok() || got < superLen + 4)
    return false;
  const size_t hdrEnd = sizeof head + superLen;
  if (journalCrc(hdr.data(), hdrEnd) != getU32(hdr.data() + hdrEnd)) return false;
  pj.headerOk = true;
  pj.super.assign(hdr.data() + sizeof head, superLen);
  *end = hdrEnd + 4;
  return true;
}

// Reads the journal open on `fd` record by record, never holding more than
// one piece of an image.
Result<ParsedJournal> readJournal(int fd, const std::string& path) {
  ParsedJournal pj;
  struct stat st;
  if (::fstat(fd, &st) != 0) return ioError("無法讀取檔案資訊", path);
  pj.size = static_cast<uint64_t>(st.st_size);
  uint64_t pos = 0;
  if (!readHeader(fd, path, pj, &pos)) return pj;
  pj.end = pos;
  std::string buf;
  while (pos < pj.size) {
    if (pj.size - pos < 9) break;  // a torn record
    char head[5];
    size_t got = 0;
    KV_RETURN_IF_ERROR(readAll(fd, head, sizeof head, pos, &got, path));
    if (got < sizeof head) break;
    const char type = head[0];
    const uint32_t len = getU32(head + 1);
    if (pj.size - pos - 9 < len) break;  // torn: it claims more than the file holds
    const bool named = type == 'F' || type == 'X';
    if ((type != 'F' && type != 'X' && type != 'I') || (named && len > kMaxNameRecord) ||
        ((type == 'F' || type == 'I') && len < 12)) {
      pj.overlong = true;
      break;
    }
    // The checksum covers the type, the length and the body; a named
    // record's body is kept, an image's only its first 12 bytes.
    uint32_t crc = journalCrc(head, sizeof head);
    std::string body;
    for (uint64_t done = 0; done < len;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, len - done));
      buf.resize(n);
      KV_RETURN_IF_ERROR(readAll(fd, buf.data(), n, pos + 5 + done, &got, path));
      if (got < n) return Status(Code::kIoError, "交易記錄檔讀取中變短:" + path);
      crc = journalCrc(buf.data(), n, crc);
      if (named || body.size() < 12) body.append(buf.data(), named ? n : std::min<size_t>(n, 12 - body.size()));
      done += n;
    }
    char tail[4];
    KV_RETURN_IF_ERROR(readAll(fd, tail, sizeof tail, pos + 5 + len, &got, path));
    if (got < sizeof tail) break;
    if (crc != getU32(tail)) {
      pj.overlong = true;
      break;
    }
    if (type == 'F') {
      ParsedJournal::File f;
      f.origSize = getU64(body.data() + 4);
      f.name = body.substr(12);
      pj.files[getU32(body.data())] = std::move(f);
    } else if (type == 'X') {
      pj.rebuild.push_back(body);
    } else {
      pj.images.push_back({getU32(body.data()), getU64(body.data() + 4), pos + 5 + 12, uint64_t{len} - 12});
    }
    pos += 9 + uint64_t{len};
  }
  pj.end = pos;
  return pj;
}

Result<ParsedJournal> readJournal(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status(Code::kNotFound, "找不到檔案 " + path);
    return ioError("無法開啟", path);
  }
  auto pj = readJournal(fd, path);
  ::close(fd);
  return pj;
}

// The super-journal a journal names, or "" (no whole header, or none named).
std::string superOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  ParsedJournal pj;
  uint64_t end = 0;
  readHeader(fd, path, pj, &end);
  ::close(fd);
  return pj.super;
}

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `name`, as a journal spells it, is a file recovery may write: a
// plain name in the journal's folder (no folder part, not absolute), a
// table, memo or index file (`.DBF` only when `tableOnly`) that exists there
// as a regular file together with its table file, and a table of the
// database when its member tables are known.  Anything else means the
// journal was not written by a commit of this database.
bool trustedName(const std::string& folder, const std::string& name, const std::set<std::string>* tables,
                 bool tableOnly) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = upper(name.substr(dot + 1));
  if (ext != "DBF" && (tableOnly || (ext != "FPT" && ext != "CDX"))) return false;
  const std::string stem = name.substr(0, dot);
  if (tables) {
    std::string lower = stem;
    for (auto& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!tables->count(lower)) return false;
  }
  if (!isRegularFile(folder + "/" + name)) return false;  // recovery never makes a file
  if (ext == "DBF") return true;
  for (const char* e : {".DBF", ".dbf"})
    if (isRegularFile(folder + "/" + stem + e)) return true;
  return false;
}

bool listedJournals(const std::string& superPath, std::vector<std::string>& out);

// Whether two paths name one existing file or folder.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The refusal of a journal that did not come from a commit of this
// database: it is kept for inspection, and the message says how to go on.
constexpr const char* kKeptNote = ",未還原,已保留待查(";
constexpr const char* kWhatToDo =
    "。請系統管理員執行「系統維護」的「系統資料索引」,將此交易日誌移到 bak 目錄保留後,再進入系統";

Status refusedJournal(const std::string& folder, const std::string& what,
                      const char* lead = "交易日誌指名資料庫以外或不存在的檔案") {
  return Status(Code::kCorrupt,
                std::string(lead) + kKeptNote + folder + "/" + kJournalName + ": " + what + ")" + kWhatToDo);
}

// Checks every name of a parsed journal before anything is applied; a
// journal naming anything else is refused whole and left where it is.
Status checkJournalNames(const std::string& folder, const ParsedJournal& pj, const std::set<std::string>* tables) {
  auto refuse = [&](const std::string& name) { return refusedJournal(folder, name); };
  for (const auto& [id, f] : pj.files)
    if (!trustedName(folder, f.name, tables, false)) return refuse(f.name);
  for (const auto& t : pj.rebuild)
    if (!trustedName(folder, t, tables, true)) return refuse(t);
  if (!pj.super.empty()) {
    // A super-journal is named as this engine names them and lies in the
    // first folder of its commit: this folder, or another database folder of
    // the same commit, which holds a journal of its own.  When it still
    // exists it must list this journal; anything else did not come from a
    // commit, and recovery would otherwise remove a file it does not own.
    const std::string base = std::filesystem::path(pj.super).filename().string();
    if (base.size() <= std::strlen(kSuperPrefix) + std::strlen(kSuperSuffix) ||
        base.rfind(kSuperPrefix, 0) != 0 ||
        base.compare(base.size() - std::strlen(kSuperSuffix), std::string::npos, kSuperSuffix) != 0 ||
        base.find_first_of(std::string("\\:\0", 3)) != std::string::npos ||
        pj.super.find('\0') != std::string::npos)
      return refuse(pj.super);
    // Folders and journals are compared as files (device and inode), not as
    // spellings: a share may be reached through a symbolic link.
    const std::string superAbs = absolute(resolveIn(folder, pj.super));
    const std::string superFolder = std::filesystem::path(superAbs).parent_path().string();
    if (!sameFile(superFolder, folder) && !isRegularFile(superFolder + "/" + kJournalName)) return refuse(pj.super);
    struct stat st;
    if (::lstat(superAbs.c_str(), &st) == 0) {
      std::vector<std::string> listed;
      const std::string own = folder + "/" + kJournalName;
      if (!listedJournals(superAbs, listed) ||
          std::none_of(listed.begin(), listed.end(), [&](const std::string& j) { return sameFile(j, own); }))
        return refuse(pj.super);
    }
  }
  return Status::Ok();
}

// Restores the files named by a parsed journal: every image, last first (so
// the oldest image of a range wins), then every file's size.  The names have
// passed checkJournalNames; no file is created.
Status applyJournal(const std::string& folder, int jfd, const std::string& jpath, const ParsedJournal& pj,
                    bool sync) {
  std::map<uint32_t, int> fds;
  Status st;
  auto closeAll = [&] {
    for (auto& [id, fd] : fds) ::close(fd);
  };
  for (auto& [id, f] : pj.files) {
    std::string path = resolveIn(folder, f.name);
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      st = ioError("無法開啟以還原", path);
      closeAll();
      return st;
    }
    fds[id] = fd;
  }
  // A commit saves only what lies inside a file as it was (Journal::save
  // cuts each range at the file's first size), so only that part of an
  // image is written back; and a file is given back its first size only as
  // far as it is there now or the images fill it.  A journal that says more
  // (damaged, or not written by a commit) cannot make a file grow without
  // bound.
  std::map<uint32_t, uint64_t> restoredSize;
  for (auto& [id, fd] : fds) {
    struct stat now;
    restoredSize[id] = ::fstat(fd, &now) == 0 ? static_cast<uint64_t>(now.st_size) : 0;
  }
  // An image is written back only where it joins what is there: a commit
  // saves the ranges it overwrites or cuts away, so its images run on from
  // the file's present end without a gap.  One that lies beyond a gap (an
  // offset the journal says, near 2^40 say) would only make a sparse giant.
  std::map<uint32_t, uint64_t> reach = restoredSize;
  {
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> byFile;
    for (const auto& im : pj.images) {
      if (!fds.count(im.file)) continue;
      const uint64_t origSize = pj.files.at(im.file).origSize;
      if (im.offset >= origSize) continue;
      byFile[im.file].emplace_back(im.offset, im.offset + std::min<uint64_t>(im.len, origSize - im.offset));
    }
    for (auto& [id, list] : byFile) {
      std::sort(list.begin(), list.end());
      for (const auto& [from, to] : list)
        if (from <= reach[id]) reach[id] = std::max(reach[id], to);
    }
  }
  for (auto it = pj.images.rbegin(); it != pj.images.rend(); ++it) {
    auto fit = fds.find(it->file);
    if (fit == fds.end()) continue;  // an image always follows its file record
    const uint64_t origSize = pj.files.at(it->file).origSize;
    if (it->offset >= origSize || it->offset > reach[it->file]) continue;
    const uint64_t len = std::min<uint64_t>(it->len, origSize - it->offset);
    // The image goes back a piece at a time, as it is read from the journal.
    std::string piece;
    for (uint64_t done = 0; done < len && st.ok();) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, len - done));
      piece.resize(n);
      size_t got = 0;
      st = readAll(jfd, piece.data(), n, it->at + done, &got, jpath);
      if (st.ok() && got < n) st = Status(Code::kIoError, "交易記錄檔讀取中變短:" + jpath);
      if (st.ok()) st = faultPoint(resolveIn(folder, pj.files.at(it->file).name), "write", it->offset + done, n);
      if (st.ok()) st = writeAll(fit->second, piece.data(), n, it->offset + done, pj.files.at(it->file).name);
      done += n;
    }
    if (!st.ok()) break;
    restoredSize[it->file] = std::max(restoredSize[it->file], it->offset + len);
  }
  if (st.ok()) {
    for (auto& [id, fd] : fds) {
      const uint64_t size = std::min(pj.files.at(id).origSize, restoredSize[id]);
      const std::string path = resolveIn(folder, pj.files.at(id).name);
      if (st = faultPoint(path, "truncate", size); !st.ok()) break;
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        st = ioError("無法還原檔案大小:", pj.files.at(id).name);
        break;
      }
      if (sync) st = faultPoint(path, "sync");
      if (!st.ok()) break;
      if (sync && ::fsync(fd) != 0) {
        st = ioError("無法寫入磁碟", pj.files.at(id).name);
        break;
      }
    }
  }
  closeAll();
  return st;
}

// The journals (absolute paths) a super-journal lists; false when the file
// is not a super-journal (missing, not a regular file, no magic, too large).
bool listedJournals(const std::string& superPath, std::vector<std::string>& out) {
  out.clear();
  if (!isRegularFile(superPath)) return false;
  auto data = readWhole(superPath, size_t{1} << 20);
  if (!data.ok()) return false;
  const std::string& s = data.value();
  if (s.size() < 12 || std::memcmp(s.data(), kSuperMagic, 8) != 0) return false;
  const std::string superFolder = std::filesystem::path(superPath).parent_path().string();
  size_t pos = 8;
  uint32_t count = getU32(s.data() + pos);
  pos += 4;
  for (uint32_t i = 0; i < count && pos + 4 <= s.size(); ++i) {
    uint32_t len = getU32(s.data() + pos);
    pos += 4;
    if (len > s.size() - pos) break;
    out.push_back(absolute(resolveIn(superFolder, s.substr(pos, len))));
    pos += len;
  }
  return true;
}

Status removeSuperIfOrphan(const std::string& superPath) {
  std::vector<std::string> children;
  // Only a file that is a super-journal is ever removed.
  if (!listedJournals(superPath, children)) return Status::Ok();
  for (const std::string& child : children) {
    if (!exists(child)) continue;
    // Only a journal that names this super-journal keeps it alive.
    const std::string super = superOf(child);
    if (!super.empty() &&
        absolute(resolveIn(std::filesystem::path(child).parent_path().string(), super)) == absolute(superPath))
      return Status::Ok();
  }
  if (::unlink(superPath.c_str()) != 0 && errno != ENOENT) return ioError("無法刪除", superPath);
  return Status::Ok();
}

std::string_view readerOf(void* ctx, uint32_t recno) {
  auto r = static_cast<Table*>(ctx)->recordView(recno);
  return r.ok() ? r.value() : std::string_view();
}

// Rebuilds the structural index of `tablePath` from its rows, under the
// table's file lock.
Status rebuildIndexOf(const std::string& tablePath) {
  if (!exists(tablePath)) return Status::Ok();
  auto t = Table::openUnrecovered(tablePath, Table::Mode::kShared, LockWait::forMs(5000));
  if (!t.ok()) return t.status();
  StructuralIndex* idx = t.value()->structuralIndex();
  if (!idx) return Status::Ok();
  KV_RETURN_IF_ERROR(t.value()->lockFile(LockWait::forMs(5000)));
  KV_RETURN_IF_ERROR(t.value()->refresh());
  Status st = idx->rebuild(t.value()->recordCount(), &readerOf, t.value().get());
  (void)t.value()->unlockFile();
  return st;
}

// Recovery of `folder` while its commit lock is held.
Status recoverLocked(const std::string& folder, bool* rolledBack, const std::set<std::string>* tables) {
  if (rolledBack) *rolledBack = false;
  std::string jpath = Journal::journalPath(folder);
  int jfd = ::open(jpath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (jfd < 0 && errno == ELOOP) return refusedJournal(folder, "符號連結", "交易日誌不是一般檔案");
  if (jfd < 0 && errno != ENOENT) return ioError("無法開啟", jpath);
  if (jfd >= 0) {
    auto parsed = readJournal(jfd, jpath);
    if (!parsed.ok()) {
      ::close(jfd);
      return parsed.status();
    }
    const ParsedJournal& pj = parsed.value();
    bool apply = pj.headerOk;
    std::string superAbs;
    if (apply && !pj.super.empty()) {
      superAbs = absolute(resolveIn(folder, pj.super));
      // No super-journal: the transaction reached its commit point.
      if (!exists(superAbs)) apply = false;
    }
    Status st;
    if (pj.headerOk) st = checkJournalNames(folder, pj, tables);
    if (st.ok() && pj.headerOk && pj.overlong)
      st = refusedJournal(folder, std::to_string(pj.size) + " 位元組,記錄只到第 " + std::to_string(pj.end) + " 位元組",
                          "交易日誌比其記錄所述的長");
    if (st.ok() && apply) {
      st = applyJournal(folder, jfd, jpath, pj, true);
      for (const auto& table : pj.rebuild) {
        if (!st.ok()) break;
        st = rebuildIndexOf(resolveIn(folder, table));
      }
      if (st.ok() && rolledBack) *rolledBack = !pj.images.empty() || !pj.files.empty();
    }
    ::close(jfd);
    KV_RETURN_IF_ERROR(st);
    KV_RETURN_IF_ERROR(faultPoint(jpath, "truncate"));
    if (::truncate(jpath.c_str(), 0) != 0 && errno != ENOENT) return ioError("無法清空", jpath);
    if (!superAbs.empty()) KV_RETURN_IF_ERROR(removeSuperIfOrphan(superAbs));
  }
  // Super-journals of this folder whose journals are all gone are stale.
  if (DIR* d = ::opendir(folder.c_str())) {
    std::vector<std::string> supers;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > std::strlen(kSuperPrefix) + std::strlen(kSuperSuffix) && n.rfind(kSuperPrefix, 0) == 0 &&
          n.compare(n.size() - std::strlen(kSuperSuffix), std::string::npos, kSuperSuffix) == 0)
        supers.push_back(folder + "/" + n);
    }
    ::closedir(d);
    for (auto& s : supers) KV_RETURN_IF_ERROR(removeSuperIfOrphan(s));
  }
  // A journal of the landed format first, then the redo log.
  return recoverRedoLocked(folder, tables);
}

// Syncs files on a few threads kept for the life of the process, so that a
// commit does not start threads of its own.
class SyncPool {
 public:
  static SyncPool& get() {
    // Never destroyed: its threads outlive static teardown.  A child made by
    // fork() has none of its parent's threads and makes a pool of its own.
    static SyncPool* pool = nullptr;
    static pid_t owner = 0;
    if (!pool || owner != ::getpid()) {
      pool = new SyncPool();
      owner = ::getpid();
    }
    return *pool;
  }
  void run(const std::vector<std::string>& paths, std::vector<int>& errs) {
    std::unique_lock<std::mutex> lk(m_);
    size_t pending = paths.size();
    for (size_t i = 0; i < paths.size(); ++i) {
      jobs_.push_back([&, i] {
        int err = syncOne(paths[i]);
        std::lock_guard<std::mutex> g(m_);
        errs[i] = err;
        if (--pending == 0) done_.notify_all();
      });
    }
    work_.notify_all();
    done_.wait(lk, [&] { return pending == 0; });
  }
  static int syncOne(const std::string& path) {
    if (!faultPoint(path, "sync").ok()) return EIO;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno ? errno : EIO;
    int err = ::fdatasync(fd) != 0 ? (errno ? errno : EIO) : 0;
    ::close(fd);
    return err;
  }

 private:
  SyncPool() {
    for (int i = 0; i < 8; ++i) std::thread([this] { loop(); }).detach();
  }
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lk(m_);
        work_.wait(lk, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::function<void()>> jobs_;
};

// Syncs every file of `paths` at once (the file system commits them
// together); errs[i] gets the error number of file i, 0 when synced.
void syncAll(const std::vector<std::string>& paths, std::vector<int>& errs) {
  if (paths.size() == 1) {
    errs[0] = SyncPool::syncOne(paths[0]);
    return;
  }
  SyncPool::get().run(paths, errs);
}

}  // namespace

void journalCrashStep() {
  long n = ++gSteps;
  long at = gCrashAt.load();
  if (at > 0 && n == at) _exit(86);
}

bool trustedDataFileName(const std::string& folder, const std::string& name, const std::set<std::string>* tables) {
  return trustedName(folder, name, tables, false);
}

std::string absolutePath(const std::string& path) {
  // A path that is already absolute and plain (no "." or ".." parts, no
  // doubled or trailing slash) is taken as it stands: the engine names every
  // file by the form this function gave its folder once, so the look-ups of
  // the symbolic links on every call are not needed.
  if (!path.empty() && path[0] == '/' && path.find("/.") == std::string::npos &&
      path.find("//") == std::string::npos && path.back() != '/')
    return path;
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return p.string();
}

uint32_t journalCrc(const void* data, size_t len, uint32_t crc) {
  static uint32_t table[256] = {0};
  static bool init = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)init;
  crc = ~crc;
  auto p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- Journal ---------------------------------------------------------------

struct Journal::FileState {
  uint32_t id = 0;
  std::string abs;
  int fd = -1;  // read-only view of the file, for before-images
  uint64_t origSize = 0;
  bool written = false;  // has protected writes that syncData must flush
  bool lazy = false;     // an index file: images saved without a sync
  std::map<uint64_t, uint64_t> saved;  // start -> end of saved ranges
};

std::string Journal::journalPath(const std::string& folder) { return absolute(folder) + "/" + kJournalName; }

bool Journal::isHot(const std::string& folder) {
  struct stat st;
  return ::stat((folder + "/" + kJournalName).c_str(), &st) == 0 && st.st_size > 0;
}

void Journal::setCrashPoint(long n) {
  gCrashAt = n;
  gSteps = 0;
}
long Journal::crashCounter() { return gSteps.load(); }

Result<std::unique_ptr<Journal>> Journal::create(const std::string& folder, const std::string& superPath,
                                                 Durability durability) {
  std::unique_ptr<Journal> j(new Journal());
  j->folder_ = absolute(folder);
  j->path_ = j->folder_ + "/" + kJournalName;
  j->durability_ = durability;
  // The journal file stays from commit to commit (emptied at each commit
  // point), so its folder entry is synced only when it is first made.
  j->newFile_ = !exists(j->path_);
  auto opened = j->newFile_ ? File::create(j->path_, /*exclusive=*/false) : File::open(j->path_);
  if (!opened.ok()) return opened.status();
  j->file_ = std::move(opened.value());
  KV_RETURN_IF_ERROR(j->file_->truncate(0));
  std::string hdr(kMagic, 8);
  std::string rel = superPath.empty() ? std::string() : relativeTo(j->folder_, absolute(superPath));
  if (!superPath.empty() && rel[0] == '/') {
    std::error_code ec;
    auto r = std::filesystem::relative(rel, j->folder_, ec);
    if (!ec && !r.empty()) rel = r.string();
  }
  putU32(hdr, static_cast<uint32_t>(rel.size()));
  hdr += rel;
  putU32(hdr, journalCrc(hdr.data(), hdr.size()));
  // The header reaches the file with the first records, in one write.
  j->pending_ = hdr;
  j->dirty_ = true;
  j->size_ = 0;
  step();
  return j;
}

Journal::~Journal() { (void)closeFiles(); }

Status Journal::closeFiles() {
  for (auto& [p, f] : files_) {
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
  }
  return Status::Ok();
}

std::vector<std::string> Journal::files() const { return fileOrder_; }

Status Journal::append(const std::string& bytes) {
  if (!file_) return Status(Code::kInvalid, "交易記錄檔已關閉");
  pending_ += bytes;
  dirty_ = true;
  step();
  // Images waiting for the next sync go to the file once they pass a few
  // megabytes (a large save would otherwise be held whole in memory); the
  // sync still decides when they count.
  if (pending_.size() >= (4u << 20)) return writePending();
  return Status::Ok();
}

Status Journal::writePending() {
  if (pending_.empty()) return Status::Ok();
  KV_RETURN_IF_ERROR(file_->write(size_, pending_));
  size_ += pending_.size();
  pending_.clear();
  return Status::Ok();
}

Status Journal::declareIndex(const std::string& indexPath, const std::string& tablePath) {
  std::string abs = absolute(indexPath);
  std::string table = absolute(tablePath);
  if (lazy_.count(abs)) return Status::Ok();
  lazy_[abs] = table;
  std::string body = relativeTo(folder_, table);
  std::string rec = frame('X', body);
  KV_RETURN_IF_ERROR(append(rec));
  auto st = state(abs);
  if (!st.ok()) return st.status();
  st.value()->lazy = true;
  return Status::Ok();
}

bool Journal::isLazy(const std::string& path) const {
  auto given = byGiven_.find(path);
  if (given != byGiven_.end()) return given->second->lazy;
  return lazy_.count(absolute(path)) > 0;
}

Result<Journal::FileState*> Journal::state(const std::string& path) {
  auto given = byGiven_.find(path);
  if (given != byGiven_.end()) return given->second;
  std::string abs = absolute(path);
  auto it = files_.find(abs);
  if (it != files_.end()) {
    byGiven_[path] = it->second.get();
    return it->second.get();
  }
  auto fs = std::make_unique<FileState>();
  fs->id = static_cast<uint32_t>(files_.size() + 1);
  fs->abs = abs;
  fs->fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fs->fd < 0) return ioError("無法開啟", abs);
  struct stat st;
  if (::fstat(fs->fd, &st) != 0) return ioError("無法讀取檔案資訊", abs);
  fs->origSize = static_cast<uint64_t>(st.st_size);
  std::string body;
  putU32(body, fs->id);
  putU64(body, fs->origSize);
  body += relativeTo(folder_, abs);
  KV_RETURN_IF_ERROR(append(frame('F', body)));
  strictDirty_ = true;
  FileState* raw = fs.get();
  files_[abs] = std::move(fs);
  fileOrder_.push_back(abs);
  byGiven_[path] = raw;
  return raw;
}

Status Journal::declare(const std::string& path) {
  auto st = state(path);
  return st.ok() ? Status::Ok() : st.status();
}

Status Journal::save(const std::string& path, uint64_t offset, uint64_t len) {
  auto r = state(path);
  if (!r.ok()) return r.status();
  FileState* fs = r.value();
  uint64_t end = std::min(offset + len, fs->origSize);
  if (offset >= end) return Status::Ok();
  // Walk the gaps of [offset, end) not covered by saved ranges.
  std::vector<std::pair<uint64_t, uint64_t>> gaps;
  uint64_t cur = offset;
  auto it = fs->saved.upper_bound(cur);
  if (it != fs->saved.begin()) {
    auto prev = std::prev(it);
    if (prev->second > cur) cur = prev->second;
  }
  while (cur < end) {
    if (it == fs->saved.end() || it->first >= end) {
      gaps.emplace_back(cur, end);
      break;
    }
    if (it->first > cur) gaps.emplace_back(cur, it->first);
    cur = std::max(cur, it->second);
    ++it;
  }
  // Images of at most kImageChunk bytes each, so that saving a large region
  // (the cut of a truncation, a pack's rewrite) holds one chunk in memory
  // at a time; adjoining images are put back in order on recovery.
  constexpr uint64_t kImageChunk = 1 << 20;
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  for (auto [a, b] : gaps)
    for (uint64_t c = a; c < b; c += kImageChunk) chunks.emplace_back(c, std::min(b, c + kImageChunk));
  for (auto [a, b] : chunks) {
    std::string body;
    putU32(body, fs->id);
    putU64(body, a);
    size_t n = static_cast<size_t>(b - a);
    size_t head = body.size();
    body.resize(head + n);
    size_t got = 0;
    KV_RETURN_IF_ERROR(readAll(fs->fd, body.data() + head, n, a, &got, fs->abs));
    body.resize(head + got);  // a file shortened since: nothing beyond its end to keep
    KV_RETURN_IF_ERROR(append(frame('I', body)));
    if (!fs->lazy) strictDirty_ = true;
    // Merge [a, b) into the saved set.
    uint64_t s = a, e = b;
    auto m = fs->saved.lower_bound(s);
    if (m != fs->saved.begin() && std::prev(m)->second >= s) --m;
    while (m != fs->saved.end() && m->first <= e) {
      s = std::min(s, m->first);
      e = std::max(e, m->second);
      m = fs->saved.erase(m);
    }
    fs->saved[s] = e;
  }
  return Status::Ok();
}

Status Journal::sync() {
  if (!dirty_) return Status::Ok();
  KV_RETURN_IF_ERROR(writePending());
  if (durability_ == Durability::kFull) KV_RETURN_IF_ERROR(file_->sync());
  if (newFile_ && durability_ == Durability::kFull) KV_RETURN_IF_ERROR(durable::syncFolder(folder_));
  newFile_ = false;
  strictDirty_ = false;
  dirty_ = false;
  step();
  return Status::Ok();
}

Status Journal::beforeWrite(const std::string& path, uint64_t offset, uint64_t len) {
  KV_RETURN_IF_ERROR(save(path, offset, len));
  if (auto st = state(path); st.ok()) st.value()->written = true;  // syncData must flush it
  // Only images of table and memo files must be on disk before their write;
  // index images may wait (recovery rebuilds the index).
  if (isLazy(path) || !strictDirty_) return Status::Ok();
  return sync();
}

Status Journal::beforeTruncate(const std::string& path, uint64_t newSize) {
  auto r = state(path);
  if (!r.ok()) return r.status();
  if (newSize < r.value()->origSize) KV_RETURN_IF_ERROR(save(path, newSize, r.value()->origSize - newSize));
  r.value()->written = true;
  if (r.value()->lazy || !strictDirty_) return Status::Ok();
  return sync();
}

Status Journal::syncData() {
  if (durability_ != Durability::kFull || dataSynced_) return Status::Ok();
  // The files are synced at once: the file system commits them together,
  // so the wait is about that of one sync.
  std::vector<std::string> paths;
  for (auto& abs : fileOrder_)
    if (files_[abs]->written) paths.push_back(abs);
  std::vector<int> errs(paths.size(), 0);
  syncAll(paths, errs);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (errs[i]) {
      errno = errs[i];
      return ioError("無法寫入磁碟", paths[i]);
    }
  }
  dataSynced_ = true;
  return Status::Ok();
}

Status Journal::finish() {
  KV_RETURN_IF_ERROR(syncData());
  step();
  // The commit point: an empty journal protects nothing.
  // Until the journal is empty the commit has not happened: a failure here
  // is the commit's failure, and the caller rolls back from the journal.
  if (file_) KV_RETURN_IF_ERROR(file_->truncate(0));
  file_.reset();
  step();
  (void)closeFiles();
  return Status::Ok();
}

Status Journal::rollback() {
  if (file_) KV_RETURN_IF_ERROR(writePending());
  int jfd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (jfd < 0) return ioError("無法開啟", path_);
  auto pj = readJournal(jfd, path_);
  Status st = pj.ok() ? applyJournal(folder_, jfd, path_, pj.value(), durability_ == Durability::kFull) : pj.status();
  ::close(jfd);
  KV_RETURN_IF_ERROR(st);
  if (file_) KV_RETURN_IF_ERROR(file_->truncate(0));
  file_.reset();
  (void)closeFiles();
  return Status::Ok();
}

// ---- JournalObserver -------------------------------------------------------

Status JournalObserver::beforeWrite(File& f, uint64_t offset, size_t len) {
  Journal* j = journalFor(f.path());
  if (!j) return Status(Code::kInvalid, "沒有交易記錄檔:" + f.path());
  return j->beforeWrite(f.path(), offset, len);
}

Status JournalObserver::beforeTruncate(File& f, uint64_t newSize) {
  Journal* j = journalFor(f.path());
  if (!j) return Status(Code::kInvalid, "沒有交易記錄檔:" + f.path());
  return j->beforeTruncate(f.path(), newSize);
}

Journal* JournalObserver::journalFor(const std::string& path) {
  auto c = cache_.find(path);
  if (c != cache_.end()) return c->second;
  std::string folder = std::filesystem::path(absolutePath(path)).parent_path().string();
  auto it = byFolder_.find(folder);
  Journal* j = it == byFolder_.end() ? nullptr : it->second;
  cache_[path] = j;
  return j;
}

// ---- super-journal and recovery -------------------------------------------

Result<std::string> createSuperJournal(const std::vector<std::string>& journalFolders, Durability durability) {
  if (journalFolders.empty()) return Status(Code::kInvalid, "沒有資料夾");
  std::string first = absolute(journalFolders.front());
  std::random_device rd;
  char id[32];
  std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(::getpid()), rd());
  std::string path = first + "/" + kSuperPrefix + id + kSuperSuffix;
  std::string s(kSuperMagic, 8);
  putU32(s, static_cast<uint32_t>(journalFolders.size()));
  for (auto& f : journalFolders) {
    std::string rel = relativeTo(first, Journal::journalPath(f));
    if (!rel.empty() && rel[0] == '/') {
      std::error_code ec;
      auto r = std::filesystem::relative(rel, first, ec);
      if (!ec && !r.empty()) rel = r.string();
    }
    putU32(s, static_cast<uint32_t>(rel.size()));
    s += rel;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ioError("無法建立", path);
  Status st = writeAll(fd, s.data(), s.size(), 0, path);
  if (st.ok() && durability == Durability::kFull && ::fdatasync(fd) != 0) st = ioError("無法寫入磁碟", path);
  ::close(fd);
  if (!st.ok()) return st;
  if (durability == Durability::kFull) KV_RETURN_IF_ERROR(durable::syncFolder(first));
  step();
  return path;
}

Status removeSuperJournal(const std::string& path, Durability durability) {
  step();
  KV_RETURN_IF_ERROR(faultPoint(path, "remove"));
  if (::unlink(path.c_str()) != 0) return ioError("無法刪除", path);
  // The removal decides the commit for every workstation at once; a folder
  // that cannot be synced afterwards only means a power loss may bring the
  // super-journal back and undo the whole commit, as with the unsynced
  // emptying of a single journal.
  if (durability == Durability::kFull)
    (void)durable::syncFolder(std::filesystem::path(path).parent_path().string());
  step();
  return Status::Ok();
}

Status recoverFolder(const std::string& folder, int waitMs, bool* rolledBack, const std::set<std::string>* tables) {
  if (rolledBack) *rolledBack = false;
  std::string abs = absolute(folder);
  // Nothing to do and no lock needed when there is no journal and no
  // super-journal (the common case at every open).
  bool any = Journal::isHot(abs) || redoNeedsRecovery(abs);
  if (!any) {
    if (DIR* d = ::opendir(abs.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kSuperPrefix, std::strlen(kSuperPrefix)) == 0) {
          any = true;
          break;
        }
      }
      ::closedir(d);
    }
  }
  if (!any) return Status::Ok();
  auto lock = CommitLock::acquire({abs}, waitMs);
  if (!lock.ok()) return lock.status();
  return recoverLocked(abs, rolledBack, tables);
}

Status recoverFolderLocked(const std::string& folder, bool* rolledBack, const std::set<std::string>* tables) {
  return recoverLocked(absolute(folder), rolledBack, tables);
}

Status inspectJournal(const std::string& folder, const std::set<std::string>* tables) {
  const std::string abs = absolute(folder);
  if (!Journal::isHot(abs)) return Status::Ok();
  const std::string jpath = Journal::journalPath(abs);
  struct stat st;
  if (::lstat(jpath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return refusedJournal(abs, "符號連結", "交易日誌不是一般檔案");
  auto pj = readJournal(jpath);
  if (!pj.ok()) return pj.status().code() == Code::kNotFound ? Status::Ok() : pj.status();
  if (!pj.value().headerOk) return Status::Ok();  // recovery empties it
  KV_RETURN_IF_ERROR(checkJournalNames(abs, pj.value(), tables));
  if (pj.value().overlong)
    return refusedJournal(abs, std::to_string(pj.value().size) + " 位元組,記錄只到第 " + std::to_string(pj.value().end) + " 位元組",
                          "交易日誌比其記錄所述的長");
  return Status::Ok();
}

bool isRefusedJournal(const Status& st) {
  return st.code() == Code::kCorrupt && st.message().find(kKeptNote) != std::string::npos &&
         st.message().find(kJournalName) != std::string::npos;
}

Result<std::string> setJournalAside(const std::string& folder, const std::string& asideFolder, int waitMs) {
  const std::string abs = absolute(folder);
  auto lock = CommitLock::acquire({abs}, waitMs);
  if (!lock.ok()) return lock.status();
  const std::string from = Journal::journalPath(abs);
  if (!Journal::isHot(abs)) return Status(Code::kNotFound, "沒有待處理的交易日誌:" + from);
  std::error_code ec;
  std::filesystem::create_directories(asideFolder, ec);
  if (ec) return Status(Code::kIoError, "無法建立 " + asideFolder + ":" + ec.message());
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  std::string to = asideFolder + "/KVTRANS_" + stamp + ".JNL";
  for (int i = 2; exists(to); ++i) to = asideFolder + "/KVTRANS_" + stamp + "_" + std::to_string(i) + ".JNL";
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (errno != EXDEV) return ioError("無法移動", from);
    // Another file system: a synced copy, then the journal goes.
    KV_RETURN_IF_ERROR(durable::copyFile(from, to));
    KV_RETURN_IF_ERROR(durable::syncFolder(asideFolder));
    if (::unlink(from.c_str()) != 0) return ioError("無法刪除", from);
  }
  KV_RETURN_IF_ERROR(durable::syncFolder(asideFolder));
  KV_RETURN_IF_ERROR(durable::syncFolder(abs));
  return to;
}

}  // namespace kv
