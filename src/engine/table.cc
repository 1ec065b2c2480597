/*
 * Creates, opens, reads, changes and erases DBF tables, along with their memo file and structural
 * index, for use by one or several workstations. get and set translate between values and a
 * fixed-length record buffer, which append, writeRecord and setDeleted carry to storage. Reads
 * pass through recordView, which serves rows from a read-ahead cache or from pending_, the rows
 * appended in exclusive mode and not yet written. count_ covers both kinds of row and fileCount_
 * only those on disk. Shared writers work inside withWriteLock and write a record before the
 * header count that announces it. After close, the file accessors must not be used.
 */
#include "engine/table.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "engine/dbf_format.h"
#include "engine/memo_file.h"
#include "engine/temp_names.h"
#include "engine/text.h"

namespace kv {

namespace {

using lock_layout::kFileLockLength;
using lock_layout::kFileLockStart;
using lock_layout::kInUseMarker;
using lock_layout::kWriteLock;

// Sets how much a sequential read fetches at once, and also the size at which pack writes out its
// collected rows.
constexpr size_t kReadAheadBytes = 64 * 1024;
// Size in bytes, not rows, at which append writes pending_ to disk. Only exclusive mode fills that
// buffer.
constexpr size_t kPendingLimit = 1 << 20;

// The size test has to come first: with a shorter `s` the unsigned subtraction would wrap and the
// pointer would land outside the text.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// "data/qzcrm.dbf" or "data/qzcrm" -> "data/qzcrm".
std::string stemOf(const std::string& path) {
  if (endsWithNoCase(baseName(path), ".dbf")) return path.substr(0, path.size() - 4);
  return path;
}

// Changes a to z only and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The existing file `stem` + `ext` in any letter case, or "".
std::string findSibling(const std::string& stem, std::string_view ext) {
  return resolveExisting(stem + std::string(ext));
}

// The two messages differ because the refusals do: a shared marker is refused only by an exclusive
// holder, while an exclusive one is refused by a user of either kind.
Status inUse(const std::string& path, bool exclusiveWanted) {
  return Status(Code::kInUse, exclusiveWanted
                                  ? "資料表正由其他使用者使用中,無法獨占開啟:" + path
                                  : "資料表已被其他使用者獨占開啟:" + path);
}

// Takes the in-use marker of `f` as `kind`; kInUse when refused.
Status takeMarker(File& f, LockKind kind, const LockWait& wait) {
  Status st = f.lock(kInUseMarker, 1, kind, wait);
  // Only a refused lock becomes kInUse. Other failures, such as an I/O error, pass through
  // unchanged so callers can tell them apart.
  if (st.code() == Code::kLocked) return inUse(f.path(), kind == LockKind::kExclusive);
  return st;
}

// Opens `dbfPath` and takes its marker exclusively: the exclusive use that
// replacing or removing the table needs.
Result<std::unique_ptr<File>> exclusiveUse(const std::string& dbfPath, const LockWait& wait) {
  auto f = File::open(dbfPath, File::Access::kReadWrite);
  if (!f.ok()) return f.status();
  KV_RETURN_IF_ERROR(takeMarker(**f, LockKind::kExclusive, wait));
  return std::move(*f);
}

// Turns the caller's specs into field descriptions, appended to `out` in order. Types with a fixed
// width ignore the width asked for, so a 'D' field given width 20 still gets 8. `out` has to be
// empty on entry, since the final count checks look at its whole size.
Status checkFieldSpecs(std::vector<FieldSpec> fields, std::vector<FieldInfo>& out) {
  std::set<std::string> names;
  for (const FieldSpec& s : fields) {
    FieldInfo f;
    // Upper-casing comes before the duplicate test, so "Name" and "NAME" count as the same field.
    f.name = upperAscii(s.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(s.type)));
    if (f.name.empty() || f.name.size() > 10) {
      return Status(Code::kInvalid, "欄位名稱須為 1 到 10 個字元:'" + s.name + "'");
    }
    if (!names.insert(f.name).second) return Status(Code::kInvalid, "欄位名稱重複:" + f.name);
    int width = s.width;
    int decimals = s.decimals;
    switch (f.type) {
      case 'C':
        if (width < 1 || width > 254) return Status(Code::kInvalid, "字元欄位寬度須為 1 到 254:" + f.name);
        decimals = 0;
        break;
      case 'N': case 'F':
        if (width < 1 || width > 20) return Status(Code::kInvalid, "數值欄位寬度須為 1 到 20:" + f.name);
        // Decimals need two more columns, for the point and one digit before it. Width 8 therefore
        // allows at most 6 decimals, as in "0.123456", and width 2 allows none.
        if (decimals < 0 || (decimals > 0 && decimals > width - 2)) {
          return Status(Code::kInvalid, "數值欄位的小數位數超出其寬度:" + f.name);
        }
        break;
      case 'D': case 'T': width = 8; decimals = 0; break;
      case 'L': width = 1; decimals = 0; break;
      case 'M': case 'I': width = 4; decimals = 0; break;
      case 'Y': width = 8; decimals = 4; break;
      case 'B':
        width = 8;
        if (decimals < 0 || decimals > 18) return Status(Code::kInvalid, "B 欄位的小數位數須為 0 到 18:" + f.name);
        break;
      default:
        return Status(Code::kUnsupported, std::string("無法建立型態 '") + f.type + "' 的欄位:" + f.name);
    }
    f.length = static_cast<uint8_t>(width);
    f.decimals = static_cast<uint8_t>(decimals);
    out.push_back(std::move(f));
  }
  if (out.empty()) return Status(Code::kInvalid, "資料表至少要有一個欄位");
  if (out.size() > 255) return Status(Code::kInvalid, "資料表最多 255 個欄位");
  return Status::Ok();
}

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'W'; }

// Block number of a memo field (4 bytes binary, or 10 ASCII digits).
uint32_t memoBlock(const FieldInfo& f, std::string_view rec) {
  const char* p = rec.data() + f.offset;
  if (f.length == 4) return dbf::le32(p);
  // Characters other than digits are skipped, so the padding does not matter: "        12" gives
  // 12 and an all-blank cell gives 0, which callers treat as no memo.
  uint64_t v = 0;
  for (size_t i = 0; i < f.length; ++i) {
    if (p[i] >= '0' && p[i] <= '9') v = v * 10 + static_cast<uint64_t>(p[i] - '0');
  }
  return static_cast<uint32_t>(v);
}

void putMemoBlock(const FieldInfo& f, std::string& rec, uint32_t block) {
  char* p = rec.data() + f.offset;
  if (f.length == 4) {
    dbf::putLe32(p, block);
    return;
  }
  // Block 0 is written as blanks rather than as a digit. Other numbers are right-aligned: 37 in a
  // 10-byte cell becomes eight spaces and "37", which memoBlock reads back as 37.
  std::string digits = block == 0 ? std::string() : std::to_string(block);
  std::string cell = std::string(f.length - std::min<size_t>(f.length, digits.size()), ' ') + digits;
  std::memcpy(p, cell.data(), f.length);
}

// Today's date for the header, looked up at most once a minute (the lookup
// reads the time zone, too slow for every append).
void todayParts(int& y, int& m, int& d) {
  // The cached date is shared by all tables in the process, so the mutex covers both the test and
  // the copy out. A thread can then never see a year from one lookup with a day from another.
  static std::mutex mutex;
  static time_t lookedUp = 0;
  static int cached[3] = {0, 0, 0};
  std::lock_guard<std::mutex> guard(mutex);
  const time_t now = std::time(nullptr);
  // The second test handles a clock that was set back; without it the old date would stay until
  // the clock caught up again. Just after midnight the previous date can still be returned for up
  // to a minute.
  if (now - lookedUp >= 60 || now < lookedUp) {
    Date t = Date::today();
    cached[0] = t.year();
    cached[1] = t.month();
    cached[2] = t.day();
    lookedUp = now;
  }
  y = cached[0];
  m = cached[1];
  d = cached[2];
}

// The numeric field as this engine and most writers store it: blanks, an
// optional '-', digits, an optional point and decimals, at most 18 digits.
// Read here without building a text; anything else is left to
// Decimal::parse (nullopt), which knows every form.
std::optional<Decimal> plainNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t m = 0;
  // `scale` is -1 until a point is seen and then counts the digits after it. "  -12.50" ends with
  // m = 1250, scale = 2 and negative set, giving -12.50. A second point stops the loop early, and
  // the text is left to Decimal::parse.
  int digits = 0, scale = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + (c - '0');
      ++digits;
      if (scale >= 0) ++scale;
    } else if (c == '.' && scale < 0) {
      scale = 0;
    } else {
      break;
    }
  }
  if (i != s.size() || digits == 0 || digits > 18) return std::nullopt;
  return Decimal::fromParts(negative ? -m : m, scale < 0 ? 0 : scale);
}

// Gives the bytes an unset field starts with: zero bytes for binary fields, "F" for logical ones,
// and a formatted zero for numbers, such as "0.00" right-aligned in its width. If zero cannot be
// formatted to exactly the field's width, blanks are used, as for the remaining types.
std::string blankField(const FieldInfo& f) {
  if (dbf::binaryField(f.type, f.length)) return std::string(f.length, '\0');
  if (f.type == 'L') return "F";
  if (f.type == 'N' || f.type == 'F') {
    Result<std::string> zero = Decimal().format(f.length, f.decimals);
    if (zero.ok() && zero->size() == f.length) return *zero;
  }
  return std::string(f.length, ' ');
}

}  // namespace

Table::Table() = default;

Table::~Table() {
  // A destructor cannot report a failed flush, so callers who need to know whether the last rows
  // were written must call close() themselves.
  if (!closed_) (void)close();
}

Status Table::close() {
  if (closed_) return Status::Ok();
  // The flush must precede the resets, since it writes through dbf_ and memo_. Its error is kept
  // and returned, but the files are released and the table counts as closed even when it fails.
  Status st = flush();
  index_.reset();
  memo_.reset();
  dbf_.reset();
  closed_ = true;
  return st;
}

const std::string& Table::path() const { return dbf_->path(); }
const std::string& Table::memoPath() const { return memoPath_; }
File* Table::memoFile() { return memo_ ? &memo_->file() : nullptr; }

// Covers the table file and the memo file if one is open; the index is not given the observer
// here.
void Table::setWriteObserver(WriteObserver* observer) {
  dbf_->setWriteObserver(observer);
  if (memo_) memo_->file().setWriteObserver(observer);
}

std::string Table::structureListing() const {
  std::string out;
  char line[64];
  for (const FieldInfo& f : layout_.fields) {
    std::snprintf(line, sizeof line, "%-10s  %c  %3u  %2u\n", f.name.c_str(), f.type, f.length, f.decimals);
    out += line;
  }
  return out;
}

// --- Create, open, erase ---------------------------------------------------

Result<std::unique_ptr<Table>> Table::create(const std::string& path, const std::vector<FieldSpec>& specs,
                                             const CreateOptions& options) {
  // The new table is built completely under a temporary name while any table it replaces is held
  // exclusively, and is then renamed into place. Specs and folder are checked first, so a bad
  // request leaves existing files untouched.
  std::vector<FieldInfo> fields;
  KV_RETURN_IF_ERROR(checkFieldSpecs(specs, fields));
  std::string dir = dirName(stemOf(path));
  if (!dir.empty()) {
    std::string found = resolveExisting(dir);
    if (found.empty()) return Status(Code::kNotFound, "找不到資料夾:" + dir);
    dir = found;
  }
  // `stem` keeps the caller's letter case for finding what is already there, while the new files
  // get upper-case names: "data/qzcrm" is created as QZCRM.DBF, with QZCRM.FPT if it has memo
  // fields.
  const std::string stem = joinPath(dir, baseName(stemOf(path)));
  const std::string name = upperAscii(baseName(stem));
  const std::string upperStem = joinPath(dir, name);

  // Exclusive use of the table being replaced, held until the new one stands.
  std::unique_ptr<File> old;
  if (std::string existing = findSibling(stem, ".DBF"); !existing.empty()) {
    auto f = exclusiveUse(existing, options.wait);
    if (!f.ok()) return f.status();
    old = std::move(*f);
  }

  dbf::Header h;
  h.type = dbf::kTypeVisual;
  todayParts(h.year, h.month, h.day);
  h.layout.fields = fields;
  h.backlink = options.database;
  const bool hasMemo = std::any_of(fields.begin(), fields.end(), [](const FieldInfo& f) { return f.type == 'M'; });
  if (hasMemo) h.flags |= dbf::kFlagMemo;
  std::string header = dbf::encode(h);
  // This test has to follow encode, because nothing earlier in this method gives h.recordLength a
  // value.
  if (h.recordLength > 65535) return Status(Code::kInvalid, "記錄長度超過 65535 位元組:" + name);

  // The new table file is built under a temporary name and locked before it
  // takes its name, so that nobody opens it half made.
  std::unique_ptr<File> fresh;
  // kInvalid from the exclusive create draws another temporary name, up to 20 tries. Any other
  // error ends the attempt at once, since a new name would not help.
  for (int attempt = 0; !fresh && attempt < 20; ++attempt) {
    auto f = File::create(joinPath(dir, newTempName() + ".NEW"), /*exclusive=*/true);
    if (f.ok()) fresh = std::move(*f);
    else if (f.status().code() != Code::kInvalid) return f.status();
  }
  if (!fresh) return Status(Code::kIoError, "無法在資料夾中建立新的資料表檔:" + dir);
  Status st = takeMarker(*fresh, LockKind::kExclusive, LockWait::noWait());
  // A header followed by the end-of-file byte is already a complete table with no rows.
  if (st.ok()) st = fresh->write(0, header + std::string(1, dbf::kEndOfFile));
  if (st.ok()) {
    // The old files go only after the new header has been written, so a failure up to that point
    // leaves the replaced table in place.
    for (const std::string& f : filesOfName(stem)) {
      st = removeFile(f);
      if (!st.ok()) break;
    }
  }
  std::unique_ptr<MemoFile> memo;
  const std::string fptPath = upperStem + ".FPT";
  if (st.ok() && hasMemo) {
    auto m = MemoFile::create(fptPath);
    if (m.ok()) memo = std::move(*m);
    else st = m.status();
  }
  if (st.ok()) st = fresh->renameTo(upperStem + ".DBF");
  if (!st.ok()) {
    (void)removeFile(fresh->path());
    return st;
  }
  old.reset();
  // The exclusive marker taken during the build would keep other users out, so shared mode
  // replaces it with a shared one. In exclusive mode it simply stays.
  if (options.mode == Mode::kShared) {
    KV_RETURN_IF_ERROR(takeMarker(*fresh, LockKind::kShared, LockWait::noWait()));
  }

  std::unique_ptr<Table> t(new Table());
  t->dbf_ = std::move(fresh);
  t->memo_ = std::move(memo);
  if (t->memo_) t->memoPath_ = fptPath;
  t->mode_ = options.mode;
  // The members are filled by reading back the header just written, so a created table and an
  // opened one get their layout and counts in the same way. The size check is skipped because the
  // file was built here.
  KV_RETURN_IF_ERROR(t->loadHeader(false));
  // Only an exclusive user may rely on a cached memo header, since in shared mode another
  // workstation can change it between two calls.
  if (t->memo_) t->memo_->setCachedHeader(t->mode_ == Mode::kExclusive);
  return t;
}

Result<std::unique_ptr<Table>> Table::open(const std::string& path, Mode mode, const LockWait& wait) {
  const std::string stem = stemOf(path);
  // Each pass looks the name up again, because the file can be removed or replaced between finding
  // it and getting its marker. Ten passes bound the loop when others keep replacing the table.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string dbfPath = findSibling(stem, ".DBF");
    if (dbfPath.empty()) return Status(Code::kNotFound, "找不到資料表:" + stem + ".DBF");
    auto f = File::open(dbfPath, File::Access::kReadWrite);
    if (!f.ok() && f.status().code() == Code::kIoError && mode == Mode::kShared) {
      // A file we may not write (a shipped list on a read-only share) still
      // opens for reading; writes then fail with a clear error.
      f = File::open(dbfPath, File::Access::kReadOnly);
    }
    if (!f.ok()) {
      if (f.status().code() == Code::kNotFound) continue;  // removed meanwhile: look again
      return f.status();
    }
    KV_RETURN_IF_ERROR(
        takeMarker(**f, mode == Mode::kExclusive ? LockKind::kExclusive : LockKind::kShared, wait));
    // The table may have been replaced while we waited for the marker.
    if (!(*f)->samePath()) continue;

    std::unique_ptr<Table> t(new Table());
    t->dbf_ = std::move(*f);
    t->mode_ = mode;
    KV_RETURN_IF_ERROR(t->loadHeader(true));
    KV_RETURN_IF_ERROR(t->openMemo(true));
    // The header flag decides whether an index is opened, not the presence of a .CDX file. If the
    // flag is set and no such file is found, the expected upper-case name is passed on, and
    // openStructuralIndex determines the result.
    if (t->flags_ & dbf::kFlagIndex) {
      std::string cdx = findSibling(stem, ".CDX");
      if (cdx.empty()) cdx = joinPath(dirName(dbfPath), upperAscii(baseName(stem)) + ".CDX");
      auto idx = openStructuralIndex(cdx, t->layout_);
      if (!idx.ok()) return idx.status();
      t->index_ = std::move(*idx);
    }
    return t;
  }
  return Status(Code::kInUse, "資料表持續被其他使用者更換中:" + stem);
}

Status Table::erase(const std::string& path, const LockWait& wait) {
  const std::string stem = stemOf(path);
  // `held` keeps the table file open with its exclusive marker until the method returns, so the
  // marker covers the removal of all the files.
  std::unique_ptr<File> held;
  if (std::string dbfPath = findSibling(stem, ".DBF"); !dbfPath.empty()) {
    auto f = exclusiveUse(dbfPath, wait);
    // A table that vanished between the search and the open is no error here: removing it was the
    // aim, and the loop below still clears any other files of that name.
    if (!f.ok() && f.status().code() != Code::kNotFound) return f.status();
    if (f.ok()) held = std::move(*f);
  }
  for (const std::string& f : filesOfName(stem)) KV_RETURN_IF_ERROR(removeFile(f));
  return Status::Ok();
}

Status Table::openMemo(bool mustExist) {
  const bool hasMemoField = std::any_of(layout_.fields.begin(), layout_.fields.end(),
                                        [](const FieldInfo& f) { return isMemoType(f.type); });
  // Tables without memo fields, or of a type that does not use .FPT, succeed with memo_ left null.
  // The methods that need a memo file test for that themselves.
  if (!hasMemoField || !dbf::usesFpt(typeByte_)) return Status::Ok();
  const std::string stem = stemOf(dbf_->path());
  std::string fpt = findSibling(stem, ".FPT");
  if (fpt.empty()) {
    if (!mustExist) return Status::Ok();
    return Status(Code::kCorrupt, "找不到備註檔:" + stem + ".FPT");
  }
  // The memo file follows the access of the table file, so a table that fell back to read-only
  // does not ask for write access to its memos.
  auto m = MemoFile::open(fpt, dbf_->writable() ? File::Access::kReadWrite : File::Access::kReadOnly);
  if (!m.ok()) return m.status();
  memo_ = std::move(*m);
  memoPath_ = fpt;
  memo_->setCachedHeader(mode_ == Mode::kExclusive);
  return Status::Ok();
}

Status Table::loadHeader(bool checkSize) {
  // A shared opener checks the header against the file size under the write
  // lock taken shared, so that it never sees the record of an append before
  // its count.  When somebody is writing (or holds the file lock) it does not
  // wait: it then only refuses a count larger than the file holds, since an
  // append writes its record before the count.
  bool lockIt = false;
  bool strict = true;
  if (checkSize && mode_ == Mode::kShared) {
    Result<bool> got = dbf_->tryLock(kWriteLock, 1, LockKind::kShared);
    if (!got.ok()) return got.status();
    lockIt = *got;
    strict = *got;
  }
  // The work sits in a lambda so that its many early returns all lead to the unlock below. The
  // members are assigned at its very end, so a header that fails a check leaves them unchanged.
  Status st = [&]() -> Status {
    char first[dbf::kPrefixSize];
    Result<size_t> got = dbf_->read(0, first, sizeof first);
    if (!got.ok()) return got.status();
    auto h = dbf::decodePrefix(std::string_view(first, *got), dbf_->path());
    if (!h.ok()) return h.status();
    std::string whole(h->headerLength, '\0');
    Result<size_t> n = dbf_->read(0, whole.data(), whole.size());
    if (!n.ok()) return n.status();
    // Fewer bytes than the header claims may have been read. Cutting the buffer to the real size
    // lets decodeFields see that instead of a tail of zeros.
    whole.resize(*n);
    KV_RETURN_IF_ERROR(dbf::decodeFields(whole, *h, dbf_->path()));
    if (checkSize) {
      Result<uint64_t> size = dbf_->size();
      if (!size.ok()) return size.status();
      if (*size < h->headerLength) {
        return Status(Code::kCorrupt, "資料表檔比其表頭長度 " +
                                          std::to_string(h->headerLength) + " 還短:" + dbf_->path());
      }
      // Integer division drops the end-of-file byte and any partial record. With a header of 296
      // bytes, records of 50 and a file of 447, (447 - 296) / 50 gives 3, which must match a count
      // of 3 in the strict case.
      const uint64_t whole = (*size - h->headerLength) / h->recordLength;
      if (whole < h->count || (strict && whole > h->count)) {
        return Status(Code::kCorrupt, "表頭的記錄筆數 " + std::to_string(h->count) +
                                          " 與檔案大小不符(" +
                                          std::to_string(whole) + " 筆完整記錄):" + dbf_->path());
      }
    }
    typeByte_ = h->type;
    flags_ = h->flags;
    codePage_ = h->codePage;
    headerLength_ = h->headerLength;
    count_ = fileCount_ = h->count;
    backlink_ = h->backlink;
    layout_ = std::move(h->layout);
    return Status::Ok();
  }();
  if (lockIt) (void)dbf_->unlock(kWriteLock, 1);
  return st;
}

// --- Reading -----------------------------------------------------------------

Status Table::refresh() {
  dropCache();
  // An exclusive user has no other writers to catch up with, and count_ may include pending rows
  // that the header does not know yet. Taking the header's count would lose them.
  if (mode_ == Mode::kExclusive) return Status::Ok();
  char b[4];
  KV_RETURN_IF_ERROR(dbf_->readExact(4, b, 4));
  count_ = fileCount_ = dbf::le32(b);
  return Status::Ok();
}

void Table::dropCache() {
  // With both at zero, recordView's range test fails for every record number, so the next read of
  // a row on disk fills the cache again.
  cacheCount_ = 0;
  cacheFirst_ = 0;
}

// Loads the cache from `recno`, which must lie between 1 and fileCount_. With read-ahead and
// records of 100 bytes it asks for 65536 / 100 = 655 rows, but for no more than remain on disk; a
// record longer than the limit still gets one.
Status Table::fillCache(uint32_t recno, bool readAhead) {
  const uint32_t len = layout_.recordLength;
  uint32_t n = 1;
  if (readAhead) {
    n = static_cast<uint32_t>(std::max<size_t>(1, kReadAheadBytes / len));
  }
  n = std::min(n, fileCount_ - recno + 1);
  cache_.resize(static_cast<size_t>(n) * len);
  Result<size_t> got = dbf_->read(headerLength_ + static_cast<uint64_t>(recno - 1) * len, cache_.data(),
                                  cache_.size());
  if (!got.ok()) return got.status();
  // Only whole records count as cached. A trailing fragment is ignored, and if not even one record
  // came back, the header promised a row the file does not hold.
  const uint32_t whole = static_cast<uint32_t>(*got / len);
  if (whole == 0) {
    return Status(Code::kCorrupt, "第 " + std::to_string(recno) + " 筆超出檔案結尾:" + dbf_->path());
  }
  cacheFirst_ = recno;
  cacheCount_ = whole;
  return Status::Ok();
}

// The common way to a row's bytes for reading. The view points into cache_ or pending_, so it
// holds only until the next call that refills the cache or changes the pending rows; callers that
// keep the data longer use readRecord, which copies.
Result<std::string_view> Table::recordView(uint32_t recno) {
  if (recno > count_ && recno != 0 && mode_ != Mode::kExclusive) {
    // Another workstation appended since this table last read its header:
    // an index entry or a view's row can name a record our count has not
    // seen yet.  Read the count again before refusing.
    KV_RETURN_IF_ERROR(refresh());
  }
  if (recno == 0 || recno > count_) {
    return Status(Code::kNotFound, "第 " + std::to_string(recno) + " 筆超出範圍(共 " +
                                       std::to_string(count_) + " 筆):" + dbf_->path());
  }
  const uint32_t len = layout_.recordLength;
  // Rows past fileCount_ exist only in memory. With 100 rows on disk, record 103 is the third
  // pending one and starts at (103 - 100 - 1) * len = 2 * len.
  if (recno > fileCount_) {
    return std::string_view(pending_).substr(static_cast<size_t>(recno - fileCount_ - 1) * len, len);
  }
  // Reading ahead pays only when rows are read in order, so it needs the successor of the last row
  // read, or row 1 as the likely start of a scan. Other reads fetch a single record.
  const bool scanning = recno == lastRead_ + 1 || recno == 1;
  lastRead_ = recno;
  if (recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_) KV_RETURN_IF_ERROR(fillCache(recno, scanning));
  return std::string_view(cache_).substr(static_cast<size_t>(recno - cacheFirst_) * len, len);
}

Result<std::string> Table::readRecord(uint32_t recno) {
  auto v = recordView(recno);
  if (!v.ok()) return v.status();
  return std::string(*v);
}

Result<bool> Table::isDeleted(uint32_t recno) {
  auto v = recordView(recno);
  if (!v.ok()) return v.status();
  return isDeleted(*v);
}

Result<uint32_t> Table::nextLive(uint32_t after) {
  // Testing r against 0 covers `after` being the largest 32-bit number, where adding 1 wraps.
  // Since valid records start at 1, 0 can also serve as the answer when no live row follows. The
  // scan ends at count_ as known here and does not look for newer appends by others.
  for (uint32_t r = after + 1; r != 0 && r <= count_; ++r) {
    auto v = recordView(r);
    if (!v.ok()) return v.status();
    if (!isDeleted(*v)) return r;
  }
  return uint32_t{0};
}

std::string Table::blankRecord() const {
  // Byte 0 belongs to no field and stays a space, which marks the row as live; setDeleted uses '*'
  // there for a deleted one.
  std::string rec(layout_.recordLength, ' ');
  for (const FieldInfo& f : layout_.fields) {
    std::string b = blankField(f);
    std::memcpy(rec.data() + f.offset, b.data(), f.length);
  }
  return rec;
}

// Turns the stored bytes of one field into a value. `bytes` must be a slice of a complete record,
// because the memo case steps back from it to the start of that record. Types without a case of
// their own come back as raw text.
Result<Value> Table::decode(const FieldInfo& f, std::string_view bytes) {
  switch (f.type) {
    case 'C':
      return Value::text(bytes);
    case 'N':
    case 'F': {
      // The quick reader handles the usual form; the general parser sees only what it declines.
      // Only when both fail is the field reported as corrupt.
      std::optional<Decimal> d = plainNumber(bytes);
      if (!d) d = Decimal::parse(bytes);
      if (!d) {
        return Status(Code::kCorrupt, "數值欄位 " + f.name + " 存有 '" + std::string(bytes) +
                                          "': " + dbf_->path());
      }
      return Value::decimal(*d);
    }
    case 'D':
      return Value::date(Date::fromDtos(bytes));
    case 'T': {
      const uint32_t day = dbf::le32(bytes.data());
      const uint32_t ms = dbf::le32(bytes.data() + 4);
      // A date-time cell may be empty in two ways: zero bytes, or four spaces, which read as
      // 0x20202020 in binary. Both become an empty value rather than a far-off date.
      if (day == 0 || day == 0x20202020u) return Value::dateTime(DateTime());
      return Value::dateTime(DateTime::fromParts(Date::fromJulian(static_cast<int32_t>(day)),
                                                 static_cast<int32_t>(ms)));
    }
    case 'L':
      return Value::boolean(bytes[0] == 'T' || bytes[0] == 't' || bytes[0] == 'Y' || bytes[0] == 'y');
    case 'I':
      return Value::integer(static_cast<int32_t>(dbf::le32(bytes.data())));
    case 'Y': {
      // Stored as a 64-bit whole number of ten-thousandths, low half first. A stored 125000 with
      // scale 4 reads as 12.5000.
      int64_t m = static_cast<int64_t>(static_cast<uint64_t>(dbf::le32(bytes.data())) |
                                       (static_cast<uint64_t>(dbf::le32(bytes.data() + 4)) << 32));
      return Value::decimal(Decimal::fromParts(m, 4));
    }
    case 'B': {
      double v;
      std::memcpy(&v, bytes.data(), 8);
      return Value::decimal(Decimal::fromDouble(v, std::max<int>(f.decimals, 6)));
    }
    case 'M': {
      if (!dbf::usesFpt(typeByte_)) {
        return Status(Code::kUnsupported, "無法讀取 .DBT 格式的備註檔:" + dbf_->path());
      }
      if (!memo_) return Status(Code::kCorrupt, "找不到備註檔:" + dbf_->path());
      // memoBlock adds f.offset to the start of a record, so the view is moved back by that amount
      // to cancel it out.
      const uint32_t block = memoBlock(f, std::string_view(bytes.data() - f.offset, f.offset + f.length));
      auto text = memo_->read(block);
      if (!text.ok()) return text.status();
      return Value::text(*text);
    }
    default:
      return Value::text(bytes);
  }
}

Result<Value> Table::get(std::string_view record, int field) {
  if (field < 0 || static_cast<size_t>(field) >= layout_.fields.size()) {
    return Status(Code::kNotFound, "沒有第 " + std::to_string(field) + " 個欄位:" + dbf_->path());
  }
  // The exact length is required because field offsets are applied without further checks.
  if (record.size() != layout_.recordLength) {
    return Status(Code::kInvalid, "記錄長度 " + std::to_string(record.size()) + " 位元組與資料表不符:" + dbf_->path());
  }
  const FieldInfo& f = layout_.fields[static_cast<size_t>(field)];
  return decode(f, record.substr(f.offset, f.length));
}

Result<Value> Table::get(uint32_t recno, int field) {
  auto v = recordView(recno);
  if (!v.ok()) return v.status();
  return get(*v, field);
}

Result<Value> Table::get(uint32_t recno, std::string_view fieldName) {
  const int i = layout_.find(fieldName);
  if (i < 0) return Status(Code::kNotFound, "沒有欄位 " + std::string(fieldName) + ":" + dbf_->path());
  return get(recno, i);
}

// --- Writing -------------------------------------------------------------------

Status Table::set(std::string& record, std::string_view fieldName, const Value& v) {
  const int i = layout_.find(fieldName);
  if (i < 0) return Status(Code::kNotFound, "沒有欄位 " + std::string(fieldName) + ":" + dbf_->path());
  return set(record, i, v);
}

// Encodes a value into the caller's buffer only; the row reaches the table through append or
// writeRecord. Memo text is the exception, as it is written to the memo file at once. A failed
// call leaves the buffer as it was.
Status Table::set(std::string& record, int field, const Value& v) {
  if (field < 0 || static_cast<size_t>(field) >= layout_.fields.size()) {
    return Status(Code::kNotFound, "沒有第 " + std::to_string(field) + " 個欄位:" + dbf_->path());
  }
  if (record.size() != layout_.recordLength) {
    return Status(Code::kInvalid, "記錄長度 " + std::to_string(record.size()) + " 位元組與資料表不符:" + dbf_->path());
  }
  const FieldInfo& f = layout_.fields[static_cast<size_t>(field)];
  char* cell = record.data() + f.offset;
  auto wrongKind = [&]() {
    return Status(Code::kInvalid, "數值 " + v.toString() + " 不適用欄位 " + f.name + "(" +
                                      std::string(1, f.type) + ")");
  };
  // Whole numbers and decimals are the only kinds accepted for numeric fields. Text is refused
  // even if it looks like a number.
  auto toDecimal = [&](Decimal& out) {
    if (v.kind() == Value::Kind::kDecimal) out = v.asDecimal();
    else if (v.kind() == Value::Kind::kInt) out = Decimal::fromInt(v.asInt());
    else return false;
    return true;
  };
  switch (f.type) {
    case 'C': {
      if (v.kind() != Value::Kind::kText) return wrongKind();
      std::string s = text::pad(v.asText(), f.length);
      std::memcpy(cell, s.data(), f.length);
      return Status::Ok();
    }
    case 'N':
    case 'F': {
      Decimal d;
      if (!toDecimal(d)) return wrongKind();
      Result<std::string> s = d.format(f.length, f.decimals);
      if (!s.ok()) {
        return Status(s.status().code(), "數值 " + d.toString() + " 超出欄位 " + f.name + " 的寬度(" +
                                             std::to_string(f.length) + "," + std::to_string(f.decimals) + ")");
      }
      std::memcpy(cell, s->data(), f.length);
      return Status::Ok();
    }
    case 'D': {
      if (v.kind() != Value::Kind::kDate) return wrongKind();
      std::string s = v.asDate().dtos();
      std::memcpy(cell, s.data(), 8);
      return Status::Ok();
    }
    case 'T': {
      if (v.kind() == Value::Kind::kDate) {
        // A plain date is accepted as midnight of that day, hence the zero milliseconds.
        dbf::putLe32(cell, static_cast<uint32_t>(v.asDate().julian()));
        dbf::putLe32(cell + 4, 0);
        return Status::Ok();
      }
      if (v.kind() != Value::Kind::kDateTime) return wrongKind();
      const DateTime& t = v.asDateTime();
      dbf::putLe32(cell, t.isEmpty() ? 0 : static_cast<uint32_t>(t.date().julian()));
      dbf::putLe32(cell + 4, t.isEmpty() ? 0 : static_cast<uint32_t>(t.msecOfDay()));
      return Status::Ok();
    }
    case 'L':
      if (v.kind() != Value::Kind::kBool) return wrongKind();
      *cell = v.asBool() ? 'T' : 'F';
      return Status::Ok();
    case 'I': {
      int64_t i;
      if (v.kind() == Value::Kind::kInt) {
        i = v.asInt();
      } else if (v.kind() == Value::Kind::kDecimal) {
        // A decimal must already be whole: 7.00 is stored as 7, while 7.5 is refused rather than
        // rounded.
        if (v.asDecimal().round(0) != v.asDecimal()) {
          return Status(Code::kOverflow, "數值 " + v.toString() + " 不是整數,無法存入欄位 " + f.name);
        }
        i = v.asDecimal().toInt64();
        if (i < INT32_MIN || i > INT32_MAX) {
          return Status(Code::kOverflow, "數值 " + v.toString() + " 超出欄位 " + f.name + " 的範圍");
        }
      } else {
        return wrongKind();
      }
      dbf::putLe32(cell, static_cast<uint32_t>(static_cast<int32_t>(i)));
      return Status::Ok();
    }
    case 'Y': {
      Decimal d;
      if (!toDecimal(d)) return wrongKind();
      Decimal r = d.round(4);
      // The mantissa is brought to exactly 4 decimals: 12.5 has mantissa 125 and scale 1, so three
      // multiplications by 10 give 125000. The 128-bit type leaves room to test the result against
      // the 64-bit range before it is narrowed.
      __int128 m = r.mantissa();
      for (int s = r.scale(); s < 4; ++s) m *= 10;
      if (m > INT64_MAX || m < INT64_MIN) {
        return Status(Code::kOverflow, "數值 " + d.toString() + " 超出欄位 " + f.name + " 的範圍");
      }
      const uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(m));
      dbf::putLe32(cell, static_cast<uint32_t>(u));
      dbf::putLe32(cell + 4, static_cast<uint32_t>(u >> 32));
      return Status::Ok();
    }
    case 'B': {
      Decimal d;
      if (!toDecimal(d)) return wrongKind();
      const double x = d.toDouble();
      std::memcpy(cell, &x, 8);
      return Status::Ok();
    }
    case 'M': {
      if (v.kind() != Value::Kind::kText) return wrongKind();
      if (!memo_) return Status(Code::kUnsupported, "資料表沒有可寫入的備註檔:" + dbf_->path());
      const uint32_t old = memoBlock(f, record);
      // Holds a value only so that the lambda has something to assign to. It is read after
      // withWriteLock succeeds, by which time the memo write has set it.
      Result<uint32_t> block = Status(Code::kIoError, "");
      KV_RETURN_IF_ERROR(withWriteLock([&]() -> Status {
        block = memo_->write(old, v.asText());
        return block.ok() ? Status::Ok() : block.status();
      }));
      // The returned block number may differ from the old one, so the caller must still write this
      // record, or the row on disk keeps the earlier number.
      putMemoBlock(f, record, *block);
      return Status::Ok();
    }
    default:
      return Status(Code::kUnsupported, std::string("無法寫入型態 '") + f.type + "' 的欄位:" + f.name);
  }
}

Result<std::string> Table::readMemo(uint32_t block) {
  if (!memo_) {
    // Block 0 means an empty memo, so it can be answered without a memo file. Any other number
    // points to text that cannot be reached.
    if (block == 0) return std::string();
    return Status(Code::kCorrupt, "找不到備註檔:" + dbf_->path());
  }
  return memo_->read(block);
}

Result<uint32_t> Table::writeMemo(uint32_t oldBlock, std::string_view textBytes) {
  if (!memo_) return Status(Code::kUnsupported, "資料表沒有備註檔:" + dbf_->path());
  Result<uint32_t> block = Status(Code::kIoError, "");
  KV_RETURN_IF_ERROR(withWriteLock([&]() -> Status {
    block = memo_->write(oldBlock, textBytes);
    return block.ok() ? Status::Ok() : block.status();
  }));
  return block;
}

// Runs `body` under the table's write lock. Exclusive use and a held file lock already keep other
// writers out, and inWriteLock_ lets a body call methods that use this one again without a second
// lock or an early unlock.
Status Table::withWriteLock(const std::function<Status()>& body) {
  if (mode_ == Mode::kExclusive || fileLocked_ || inWriteLock_) return body();
  KV_RETURN_IF_ERROR(dbf_->lock(kWriteLock, 1, LockKind::kExclusive, writeWait_));
  inWriteLock_ = true;
  Status st = body();
  inWriteLock_ = false;
  Status un = dbf_->unlock(kWriteLock, 1);
  // An error from the body takes precedence over one from the unlock, since it says what actually
  // went wrong.
  return st.ok() ? un : st;
}

Status Table::writeHeaderCount() {
  int y, m, d;
  todayParts(y, m, d);
  // Date and count are neighbours in the header and go out in one write from byte 1, with the
  // count landing at byte 4, where refresh reads it. fileCount_ is used rather than count_, so
  // pending rows are not announced before they are on disk.
  return dbf_->write(1, dbf::encodeDateAndCount(y, m, d, fileCount_));
}

Status Table::flushPending() {
  if (pending_.empty()) return Status::Ok();
  const uint32_t len = layout_.recordLength;
  const uint32_t n = static_cast<uint32_t>(pending_.size() / len);
  // The end-of-file byte is added just for the write, so that rows and terminator go out together.
  // It is removed again before the status is checked, leaving pending_ as whole records that can
  // be flushed again after a failure.
  pending_.push_back(dbf::kEndOfFile);
  Status st = dbf_->write(headerLength_ + static_cast<uint64_t>(fileCount_) * len, pending_);
  pending_.pop_back();
  KV_RETURN_IF_ERROR(st);
  // The written rows now count as being on disk, so this sum must be updated together with
  // clearing the buffer; recordView relies on the two to decide where a row is found.
  fileCount_ += n;
  pending_.clear();
  return writeHeaderCount();
}

Status Table::flush() {
  KV_RETURN_IF_ERROR(flushPending());
  if (memo_) KV_RETURN_IF_ERROR(memo_->flush());
  return Status::Ok();
}

Status Table::sync() {
  // Buffered rows and memo data must reach the files first, as the sync calls below act on the
  // files alone.
  KV_RETURN_IF_ERROR(flush());
  KV_RETURN_IF_ERROR(dbf_->sync());
  if (memo_) KV_RETURN_IF_ERROR(memo_->file().sync());
  return Status::Ok();
}

// Adds a row and returns its number. Exclusive mode collects rows in pending_; shared mode writes
// each one immediately, under the write lock, so that two workstations cannot take the same
// number.
Result<uint32_t> Table::append(std::string_view record) {
  const uint32_t len = layout_.recordLength;
  if (record.size() != len) {
    return Status(Code::kInvalid, "記錄長度 " + std::to_string(record.size()) + " 位元組與資料表不符:" + dbf_->path());
  }
  uint32_t recno = 0;
  KV_RETURN_IF_ERROR(withWriteLock([&]() -> Status {
    if (mode_ == Mode::kShared) {
      // Others may have appended since we last looked.
      char b[4];
      KV_RETURN_IF_ERROR(dbf_->readExact(4, b, 4));
      count_ = fileCount_ = dbf::le32(b);
    }
    if (count_ == UINT32_MAX) return Status(Code::kInvalid, "資料表已滿:" + dbf_->path());
    // The uniqueness check precedes any change, so a duplicate key leaves table and count
    // untouched. The 0 stands where an update passes its own record number, as the new row has
    // none yet.
    if (index_) KV_RETURN_IF_ERROR(index_->checkUnique(record, 0));
    recno = count_ + 1;
    if (mode_ == Mode::kExclusive) {
      pending_.append(record);
      ++count_;
      if (pending_.size() >= kPendingLimit) KV_RETURN_IF_ERROR(flushPending());
    } else {
      std::string out(record);
      out.push_back(dbf::kEndOfFile);
      // The write starts where the old end-of-file byte stood and supplies a new one behind the
      // record. The count follows only afterwards, so a reader never finds a number whose record
      // is missing.
      KV_RETURN_IF_ERROR(dbf_->write(headerLength_ + static_cast<uint64_t>(fileCount_) * len, out));
      fileCount_ = count_ = recno;
      KV_RETURN_IF_ERROR(writeHeaderCount());
    }
    if (index_) KV_RETURN_IF_ERROR(index_->onAppend(recno, record));
    return Status::Ok();
  }));
  return recno;
}

// Replaces a whole row, including the delete mark in its first byte. The record must lie within
// the count known here; unlike recordView, this does not read the header again for rows others
// have added.
Status Table::writeRecord(uint32_t recno, std::string_view record) {
  const uint32_t len = layout_.recordLength;
  if (record.size() != len) {
    return Status(Code::kInvalid, "記錄長度 " + std::to_string(record.size()) + " 位元組與資料表不符:" + dbf_->path());
  }
  if (recno == 0 || recno > count_) {
    return Status(Code::kNotFound, "第 " + std::to_string(recno) + " 筆超出範圍:" + dbf_->path());
  }
  return withWriteLock([&]() -> Status {
    std::string before;
    if (recno > fileCount_) {
      char* p = pending_.data() + static_cast<size_t>(recno - fileCount_ - 1) * len;
      before.assign(p, len);
      if (index_) KV_RETURN_IF_ERROR(index_->checkUnique(record, recno));
      std::memcpy(p, record.data(), len);
    } else {
      const uint64_t at = headerLength_ + static_cast<uint64_t>(recno - 1) * len;
      if (index_) {
        // onUpdate needs the previous contents along with the new ones. They are read from disk
        // rather than from the cache, which may be older than another workstation's last change.
        before.resize(len);
        KV_RETURN_IF_ERROR(dbf_->readExact(at, before.data(), len));
        KV_RETURN_IF_ERROR(index_->checkUnique(record, recno));
      }
      KV_RETURN_IF_ERROR(dbf_->write(at, record));
      // The cached copy is updated in place, so the next read sees the new row without dropping
      // the rest of the read-ahead.
      if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_) {
        std::memcpy(cache_.data() + static_cast<size_t>(recno - cacheFirst_) * len, record.data(), len);
      }
    }
    if (index_) KV_RETURN_IF_ERROR(index_->onUpdate(recno, before, record));
    return Status::Ok();
  });
}

Status Table::setDeleted(uint32_t recno, bool deleted) {
  if (recno == 0 || recno > count_) {
    return Status(Code::kNotFound, "第 " + std::to_string(recno) + " 筆超出範圍:" + dbf_->path());
  }
  const uint32_t len = layout_.recordLength;
  return withWriteLock([&]() -> Status {
    std::string rec;
    if (recno > fileCount_) {
      rec = pending_.substr(static_cast<size_t>(recno - fileCount_ - 1) * len, len);
    } else {
      rec.resize(len);
      KV_RETURN_IF_ERROR(dbf_->readExact(headerLength_ + static_cast<uint64_t>(recno - 1) * len, rec.data(), len));
    }
    // Setting the mark a row already has does nothing, so the index hears of real changes only.
    if (isDeleted(rec) == deleted) return Status::Ok();
    rec[0] = deleted ? '*' : ' ';
    // Recalling a row brings its key back into use, and another row may have taken it meanwhile.
    // Marking a row deleted cannot create such a clash and is not checked.
    if (index_ && !deleted) KV_RETURN_IF_ERROR(index_->checkUnique(rec, recno));
    if (recno > fileCount_) {
      pending_[static_cast<size_t>(recno - fileCount_ - 1) * len] = rec[0];
    } else {
      // Just the mark byte is written, so the other fields on disk are not touched.
      KV_RETURN_IF_ERROR(dbf_->write(headerLength_ + static_cast<uint64_t>(recno - 1) * len, rec.data(), 1));
      if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_) {
        cache_[static_cast<size_t>(recno - cacheFirst_) * len] = rec[0];
      }
    }
    if (index_) KV_RETURN_IF_ERROR(index_->onDeleteMark(recno, rec, deleted));
    return Status::Ok();
  });
}

// --- Maintenance ---------------------------------------------------------------

Status Table::requireExclusive(std::string_view what) const {
  // Names the refused operation in the message through `what`. Callers ask before changing
  // anything, because these operations move or drop rows that other users could be reading.
  if (mode_ != Mode::kExclusive) {
    return Status(Code::kInUse, std::string(what) + " 須以獨占方式開啟資料表:" + dbf_->path());
  }
  return Status::Ok();
}

Status Table::rebuildIndex() {
  if (!index_) return Status::Ok();
  struct Ctx {
    Table* t;
  } ctx{this};
  // The lambda captures nothing, so that it can be passed as a plain function; the table travels
  // through the context pointer instead. An empty string tells rebuild that the row could not be
  // read.
  auto reader = [](void* c, uint32_t recno) -> std::string {
    auto r = static_cast<Ctx*>(c)->t->readRecord(recno);
    return r.ok() ? *r : std::string();
  };
  return index_->rebuild(count_, reader, &ctx);
}

Status Table::reindex() {
  KV_RETURN_IF_ERROR(requireExclusive("重建索引"));
  // After the flush all rows are on disk, and dropping the cache makes the rebuild read them from
  // there.
  KV_RETURN_IF_ERROR(flush());
  dropCache();
  return rebuildIndex();
}

// Removes deleted rows for good and closes the gaps they leave in the table and memo files. Memos
// move first, because the rows written afterwards must carry the new block numbers. Record numbers
// change, so the index is rebuilt at the end.
Status Table::pack() {
  KV_RETURN_IF_ERROR(requireExclusive("壓縮資料表"));
  KV_RETURN_IF_ERROR(flush());
  dropCache();
  const uint32_t len = layout_.recordLength;
  std::vector<const FieldInfo*> memoFields;
  for (const FieldInfo& f : layout_.fields) {
    if (isMemoType(f.type)) memoFields.push_back(&f);
  }

  // 1. Compact the memo file: the memos of live rows, in block order, each
  //    moved down to the next free block.  Moving down in block order never
  //    overwrites a memo not yet moved.
  std::map<uint32_t, uint32_t> moved;  // old block -> new block
  if (memo_ && !memoFields.empty()) {
    for (uint32_t r = 1; r <= count_; ++r) {
      auto rec = recordView(r);
      if (!rec.ok()) return rec.status();
      if (isDeleted(*rec)) continue;
      for (const FieldInfo* f : memoFields) {
        // Only live rows add their blocks, so memos of deleted rows are left out. Using the block
        // as the key keeps one entry if two rows share a memo, and orders the moves from low to
        // high.
        if (uint32_t b = memoBlock(*f, *rec); b != 0) moved.emplace(b, 0);
      }
    }
    uint32_t next = memo_->firstBlock();
    for (auto it = moved.begin(); it != moved.end(); ++it) {
      auto text = memo_->read(it->first);
      if (!text.ok()) return text.status();
      auto following = std::next(it);
      // A memo reaching into the next one would spoil the downward move. A memo at block 10 taking
      // 6 blocks ends before 16, so a following memo at 15 is refused.
      if (following != moved.end() && it->first + memo_->blocksFor(text->size()) > following->first) {
        return Status(Code::kCorrupt, "區塊 " + std::to_string(it->first) + " 與 " +
                                          std::to_string(following->first) + " 的備註重疊:" + memoPath_);
      }
      // With `next` at 8 and memos of 2 blocks at 10 and 1 block at 15, the first goes to 8 and
      // the second to 10. A memo already in its place keeps its number.
      it->second = next;
      auto after = memo_->writeAt(next, *text);
      if (!after.ok()) return after.status();
      next = *after;
    }
    KV_RETURN_IF_ERROR(memo_->truncateTo(next));
  }

  // 2. Move the live rows down over the deleted ones.
  std::string out;
  uint32_t kept = 0;
  uint64_t outAt = headerLength_;
  for (uint32_t r = 1; r <= count_; ++r) {
    auto view = recordView(r);
    if (!view.ok()) return view.status();
    if (isDeleted(*view)) continue;
    std::string rec(*view);
    for (const FieldInfo* f : memoFields) {
      // Every block of a live row was entered in the map by the first step, so the lookup finds
      // its new number. Without a memo file the stored numbers are left alone.
      if (uint32_t b = memoBlock(*f, rec); b != 0 && memo_) putMemoBlock(*f, rec, moved[b]);
    }
    ++kept;
    // All three tests are needed: no row was dropped before this one, no collected rows wait to be
    // written ahead of it, and its memo numbers did not change. Otherwise it joins `out`, which
    // keeps the written rows contiguous from outAt. As `kept` never exceeds r, the writes do not
    // reach rows still to be read.
    if (kept == r && out.empty() && rec == *view) {
      outAt += len;  // nothing moved yet: the row stays where it is
      continue;
    }
    out += rec;
    if (out.size() >= kReadAheadBytes) {
      KV_RETURN_IF_ERROR(dbf_->write(outAt, out));
      outAt += out.size();
      out.clear();
    }
  }
  out.push_back(dbf::kEndOfFile);
  KV_RETURN_IF_ERROR(dbf_->write(outAt, out));
  count_ = fileCount_ = kept;
  KV_RETURN_IF_ERROR(writeHeaderCount());
  // The count is lowered before the file is cut, so the header never claims more rows than the
  // file holds. The extra byte is the end-of-file mark: 4 kept rows of 50 bytes leave the header
  // plus 201 bytes.
  KV_RETURN_IF_ERROR(dbf_->truncate(headerLength_ + static_cast<uint64_t>(kept) * len + 1));
  dropCache();
  return rebuildIndex();
}

Status Table::zap() {
  KV_RETURN_IF_ERROR(requireExclusive("清空資料表"));
  // Rows not yet written are simply discarded, as writing them first would serve no purpose when
  // the table is emptied.
  pending_.clear();
  dropCache();
  count_ = fileCount_ = 0;
  // As in pack, the count goes to disk before the rows are cut off, so that it is never larger
  // than what the file contains.
  KV_RETURN_IF_ERROR(writeHeaderCount());
  KV_RETURN_IF_ERROR(dbf_->write(headerLength_, std::string(1, dbf::kEndOfFile)));
  KV_RETURN_IF_ERROR(dbf_->truncate(headerLength_ + 1));
  if (memo_) KV_RETURN_IF_ERROR(memo_->truncateTo(0));
  return rebuildIndex();
}

// Gives the table a structural index and fills it from the existing rows; passing null detaches
// the current one. Pending rows are flushed first, so the rebuild finds all of them on disk.
Status Table::attachStructuralIndex(std::unique_ptr<StructuralIndex> index) {
  KV_RETURN_IF_ERROR(flush());
  return withWriteLock([&]() -> Status {
    index_ = std::move(index);
    const uint8_t flags = index_ ? (flags_ | dbf::kFlagIndex) : (flags_ & ~dbf::kFlagIndex);
    if (flags != flags_) {
      const char b = static_cast<char>(flags);
      // Writes only the header's flag byte, and only if it changes. This flag is what open looks
      // at to decide whether the table has an index.
      KV_RETURN_IF_ERROR(dbf_->write(28, &b, 1));
      flags_ = flags;
    }
    dropCache();
    return rebuildIndex();
  });
}

// --- Locks -----------------------------------------------------------------------

bool Table::recordLocked(uint32_t recno) const {
  // A file lock covers every record. Otherwise the list is searched, which works only because
  // lockRecord keeps it sorted.
  return fileLocked_ || std::binary_search(recordLocks_.begin(), recordLocks_.end(), recno);
}

Status Table::lockFile(const LockWait& wait) {
  if (fileLocked_) return Status::Ok();
  // Own rows must be written before the refresh at the end. That refresh in turn picks up rows
  // others added before the lock was granted, so later work starts from the current count.
  KV_RETURN_IF_ERROR(flush());
  KV_RETURN_IF_ERROR(dbf_->lock(kFileLockStart, kFileLockLength, LockKind::kExclusive, wait));
  fileLocked_ = true;
  return refresh();
}

Status Table::lockRecord(uint32_t recno, const LockWait& wait) {
  if (recno == 0) return Status(Code::kInvalid, "第 0 筆無法鎖定");
  if (std::binary_search(recordLocks_.begin(), recordLocks_.end(), recno)) return Status::Ok();
  // Under a file lock the record is only noted in the list. Thanks to that note, unlockFile leaves
  // its byte locked, and the record lock outlives the file lock.
  if (!fileLocked_) {
    Status st = dbf_->lock(lock_layout::recordLockOffset(recno), 1, LockKind::kExclusive, wait);
    if (st.code() == Code::kLocked) {
      return Status(Code::kLocked, "第 " + std::to_string(recno) + " 筆資料已被其他使用者鎖定:" +
                                       dbf_->path());
    }
    KV_RETURN_IF_ERROR(st);
  }
  recordLocks_.insert(std::upper_bound(recordLocks_.begin(), recordLocks_.end(), recno), recno);
  // The cached copy may date from before the lock. Dropping it makes the next read fetch the row
  // as the last holder left it.
  dropCache();
  return Status::Ok();
}

Status Table::unlockRecord(uint32_t recno) {
  auto it = std::lower_bound(recordLocks_.begin(), recordLocks_.end(), recno);
  if (it == recordLocks_.end() || *it != recno) return Status::Ok();
  recordLocks_.erase(it);
  if (fileLocked_) return Status::Ok();  // the byte stays covered by the file lock
  return dbf_->unlock(lock_layout::recordLockOffset(recno), 1);
}

Status Table::unlockFile() {
  if (!fileLocked_) return Status::Ok();
  KV_RETURN_IF_ERROR(flush());
  // Release the file range around the record locks still held.
  uint64_t from = kFileLockStart;
  // Frees the gaps between the record bytes still held. With one record at offset 5 of the range,
  // bytes 0 to 4 are released here and the rest from 6 onward after the loop. This needs the
  // record offsets to rise in the order of the sorted list.
  for (uint32_t r : recordLocks_) {
    const uint64_t at = lock_layout::recordLockOffset(r);
    if (at > from) KV_RETURN_IF_ERROR(dbf_->unlock(from, at - from));
    from = at + 1;
  }
  const uint64_t end = kFileLockStart + kFileLockLength;
  if (end > from) KV_RETURN_IF_ERROR(dbf_->unlock(from, end - from));
  // Cleared only after every part was released; after a failure the table still counts as locked
  // and the call can be repeated.
  fileLocked_ = false;
  return Status::Ok();
}

Status Table::unlockAll() {
  KV_RETURN_IF_ERROR(flush());
  // The file range includes the record lock bytes, so one call releases file and record locks
  // together, and both notes are cleared to match. The flush comes first, while the locks still
  // protect the write.
  KV_RETURN_IF_ERROR(dbf_->unlock(kFileLockStart, kFileLockLength));
  fileLocked_ = false;
  recordLocks_.clear();
  return Status::Ok();
}

}  // namespace kv
