// A table file <NAME>.DBF with its memo file <NAME>.FPT and structural index
// <NAME>.CDX, in the published layouts, shared between processes through the
// locks of os_file.h.
//
// Records are numbered from 1.  A raw record is the record's bytes as stored:
// byte 0 the delete mark (' ' live, '*' deleted), then the fields at their
// offsets.  Build one with blankRecord() or readRecord(), change it with
// set(), and store it with writeRecord() or append().
//
// Ownership: a Table owns its files and its structural index; destroying it
// closes them and releases every lock it holds.  A Table is used by one thread
// at a time.
//
// Sharing: appends from several processes never lose a row (the write lock is
// taken, the header count re-read, the record and end-of-file byte written,
// then the header); an appender killed between its record and its count
// leaves whole records past the count, which the next open takes on (their
// index keys added, the count brought up under the write lock) and a partial
// record, which it cuts off.  Reads come from a read-ahead cache of this Table (a scan
// reads 64 KB at a time); refresh() re-reads the header count and drops the
// cache, as does taking a lock.  A table opened exclusively keeps its appends in memory and writes
// them in batches (flush(), close, or any other write); nobody else can read it
// meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os_file.h"
#include "engine/record_layout.h"
#include "engine/status.h"
#include "engine/structural_index.h"
#include "engine/value.h"

namespace kv {

class MemoFile;

// One field of a table to create.
struct FieldSpec {
  std::string name;  // any case, stored in capitals, at most 10 characters
  char type = 'C';   // C N F D T L M I Y B
  int width = 0;     // C: 1..254; N/F: 1..20; D T I Y B M: fixed (0 takes it)
  int decimals = 0;
};

class Table {
 public:
  enum class Mode { kShared, kExclusive };

  struct CreateOptions {
    // The database container that holds the table ("QZ.DBC"); written into
    // the 263-byte backlink.  Empty for a free table.
    std::string database;
    // How the new table is left open.
    Mode mode = Mode::kExclusive;
    // Wait for the exclusive use of an existing table of that name.
    LockWait wait = LockWait::noWait();
  };

  // Creates the table `path` ("data/qzcrm", with or without ".dbf"; the files
  // are written in capitals: QZCRM.DBF, QZCRM.FPT when a field is a memo).
  // First takes the exclusive use of an existing table of that name (kInUse
  // when another opener holds it), then removes every file of that name,
  // whatever its extension, and creates the new empty table.
  static Result<std::unique_ptr<Table>> create(const std::string& path,
                                               const std::vector<FieldSpec>& fields,
                                               const CreateOptions& options);
  static Result<std::unique_ptr<Table>> create(const std::string& path,
                                               const std::vector<FieldSpec>& fields) {
    return create(path, fields, CreateOptions{});
  }

  // Opens an existing table; the name is found in any letter case.  `wait`
  // governs the wait for the in-use marker: kInUse when another opener holds
  // the table exclusively (or, for kExclusive, holds it at all).  Damaged
  // headers give kCorrupt with a message naming the fault.
  //
  // When the table's folder holds a hot journal (a commit, pack, zap or
  // reindex that died half-way), the open first rolls it back as a database
  // open does (recoverFolder, waiting up to 10 s for a commit in progress
  // elsewhere), so no opener reads a half-written table.  A journal that is
  // refused (it names files outside the folder) refuses the open.
  static Result<std::unique_ptr<Table>> open(const std::string& path, Mode mode,
                                             const LockWait& wait = LockWait::noWait());
  // As open(), without the recovery: for the recovery itself, which holds
  // the folder's commit lock while it opens the tables it mends.
  static Result<std::unique_ptr<Table>> openUnrecovered(const std::string& path, Mode mode,
                                                        const LockWait& wait = LockWait::noWait());

  // Removes every file of the table `path` ("data/qzcrm" or a temporary
  // path), whatever the extension, after taking its exclusive use (kInUse
  // when another opener, also another Table of this process, holds it).
  static Status erase(const std::string& path, const LockWait& wait = LockWait::noWait());

  // Takes the exclusive use of the table `path` without reading its header:
  // its table file (found in any letter case) opened with the in-use marker
  // held exclusively, for as long as the returned File lives.  kInUse while
  // another opener (also another Table of this process) holds the table,
  // kNotFound when there is no table file.  For work below the engine that
  // must know nobody holds the table: header repairs of a table that no
  // longer opens, and copies of its files.
  static Result<std::unique_ptr<File>> holdExclusive(const std::string& path,
                                                     const LockWait& wait = LockWait::noWait());

  ~Table();  // flushes pending appends (errors are lost: call close() to see them)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Flushes and closes; the Table must not be used afterwards but may be destroyed.
  Status close();

  // --- Structure -----------------------------------------------------------
  const std::string& path() const;        // the .DBF path as found on disk
  const std::string& memoPath() const;    // empty when the table has no memo file
  const RecordLayout& layout() const { return layout_; }
  int fieldIndex(std::string_view name) const { return layout_.find(name); }
  uint8_t typeByte() const { return typeByte_; }
  uint8_t codePageMark() const { return codePage_; }
  const std::string& database() const { return backlink_; }  // "" for a free table
  Mode mode() const { return mode_; }
  // One line per field: "TRADENO     C   10  0" (name, type, width, decimals).
  std::string structureListing() const;

  // --- Records -------------------------------------------------------------
  uint32_t recordCount() const { return count_; }
  // Re-reads the header's record count (rows appended by other processes)
  // and drops cached records.
  Status refresh();
  // Drops cached records so that the next read comes from the file.
  void dropCache();

  Result<std::string> readRecord(uint32_t recno);
  // The record's bytes in this Table's cache; valid until the next call on
  // this Table.
  Result<std::string_view> recordView(uint32_t recno);
  bool isDeleted(std::string_view record) const { return !record.empty() && record[0] == '*'; }
  Result<bool> isDeleted(uint32_t recno);

  // The first record after `after` that is not marked deleted (rows marked
  // deleted are never shown); 0 when there is none.
  Result<uint32_t> nextLive(uint32_t after);

  // How many of records 1..upTo (at most recordCount()) are marked deleted,
  // without reading every record each time: the deleted rows found are kept
  // while the structural index's mark stamp stands (no delete mark changed
  // and no rebuild, by any process), so a later call reads only the records
  // appended since.  A table without an index (or with one that keeps no
  // stamp) reads its records at every call.
  Result<uint32_t> deletedUpTo(uint32_t upTo);

  // A new row: live mark, blanks, zeros, false, empty dates, no memo, and
  // for fields of types this engine does not interpret, zero bytes where the
  // type is binary and blanks otherwise.
  std::string blankRecord() const;

  // Field access on a raw record.  get() of an M field reads the memo file.
  Result<Value> get(std::string_view record, int field);
  Result<Value> get(uint32_t recno, int field);
  Result<Value> get(uint32_t recno, std::string_view fieldName);
  // Stores `v` into the field of `record`: text into C cut at a character
  // boundary and padded; a number formatted to the field (kOverflow when it
  // does not fit, the record unchanged); M writes the text to the memo file
  // now (see writeMemo) and stores its block number.  kInvalid for a value of
  // the wrong kind, kUnsupported for a type this engine does not write.
  Status set(std::string& record, int field, const Value& v);
  Status set(std::string& record, std::string_view fieldName, const Value& v);

  // Rewrites record `recno` (1..recordCount) with `record` (recordLength bytes).
  Status writeRecord(uint32_t recno, std::string_view record);
  // Appends `record`; returns its record number.
  Result<uint32_t> append(std::string_view record);
  Result<uint32_t> appendBlank() { return append(blankRecord()); }
  // Sets or clears the delete mark of `recno`.
  Status setDeleted(uint32_t recno, bool deleted);
  // Writes pending appends and the header.
  Status flush();
  // Drops the appends not yet written (a failed commit, whose journal puts
  // back whatever of it reached the file).
  void discardPending();
  Status sync();  // flush, then fdatasync the table and memo files

  // --- Memo ----------------------------------------------------------------
  // Reads the text of memo block `block` (0: empty).
  Result<std::string> readMemo(uint32_t block);
  // Writes `text` as a memo and returns the block number to store: the same
  // block `oldBlock` when the text fits into the blocks it occupies, else new
  // blocks at the end of the memo file; 0 for an empty text.
  Result<uint32_t> writeMemo(uint32_t oldBlock, std::string_view text);

  // Where the memo of the memo field `field` of `record` lies: its first
  // block and the blocks its stored length claims ({0, 0} for no memo),
  // from the memo's block header, without its text.  For checks of the memo
  // file's layout (two rows on one block, a length over another memo).
  struct MemoExtent {
    uint32_t block = 0;
    uint32_t blocks = 0;
  };
  Result<MemoExtent> memoExtent(std::string_view record, int field);

  // --- Maintenance (exclusive use) -----------------------------------------
  // Each runs under the folder's journal (its commit lock held): a process
  // killed half-way leaves the table as before once the database is opened
  // again; a failure puts the files back before it returns.
  // Removes the rows marked deleted, compacts the memo file to the memos of
  // the remaining rows, and rebuilds the structural index.  `goOn`, when
  // given, is told the rows gone through (of recordCount, once for the
  // memos and once for the rows) every 256 rows; false stops the
  // pack, which then puts the files back as they were and answers kInvalid
  // "已取消".  (The rebuild of the index at its end is not stopped.)
  using PackProgress = std::function<bool(uint64_t done, uint64_t total)>;
  Status pack(const PackProgress& goOn);
  Status pack() { return pack(PackProgress{}); }
  // Removes every row and memo; rebuilds the structural index.
  Status zap();
  // Rebuilds the structural index from the rows.
  Status reindex();

  // --- Locks ---------------------------------------------------------------
  // The file lock (see the layout in os_file.h).  Several record locks and the
  // file lock may be held at once; unlockAll() or closing releases them all.
  Status lockFile(const LockWait& wait);
  Status lockRecord(uint32_t recno, const LockWait& wait);
  Status unlockRecord(uint32_t recno);
  Status unlockFile();
  Status unlockAll();
  bool fileLocked() const { return fileLocked_; }
  // Holds the write lock across several changes (a commit), re-reading the
  // header count.  Refused while another user holds the file lock or is in
  // the middle of a change; other users' record locks do not stand in its
  // way and are left alone.  A no-op for exclusive use or under the file lock.
  Status lockWrite(const LockWait& wait);
  Status unlockWrite();
  // The wait for the short write lock taken around each change of a shared
  // table (it waits while another user holds the file lock).  Default: 10 s.
  void setWriteWait(LockWait wait) { writeWait_ = std::move(wait); }
  bool recordLocked(uint32_t recno) const;

  // --- Structural index ----------------------------------------------------
  StructuralIndex* structuralIndex() { return index_.get(); }
  // Makes `index` this table's structural index: sets the header flag, builds
  // every tag from the rows.  Passing null detaches it and clears the flag.
  Status attachStructuralIndex(std::unique_ptr<StructuralIndex> index);

  // Marks the structural index as known to be damaged (a walk of a whole
  // order met more or fewer keys than the table has rows, or the header
  // says there is an index and its file is missing): every later change of
  // the table is refused with `message` (kCorrupt) until the index is built
  // anew (reindex, attachStructuralIndex), so no save relies on it.
  void setIndexDamaged(std::string message);
  const std::string& indexDamage() const { return indexDamage_; }
  // Runs `body` where the rows and the index are at rest: under the write
  // lock (re-reading the count), so no change of another process lies half
  // done between a row and its index entries.  For a check of the index
  // against the rows that failed once: a failure with the index's damage
  // message (StructuralIndex::damageMessage) marks the index damaged, as does
  // any change that meets one.
  Status steady(const std::function<Status()>& body);

  // --- Files ---------------------------------------------------------------
  // The table and memo files, for a transaction journal that watches them.
  File& tableFile() { return *dbf_; }
  File* memoFile();
  // Sets `observer` on the table and memo files (null removes it).
  void setWriteObserver(WriteObserver* observer);

 private:
  Table();

  Status loadHeader(bool checkSize);
  Status writeHeaderCount();
  Status completeTrailingAppend();
  Status withWriteLock(const std::function<Status()>& body);
  Status flushPending();
  Status fillCache(uint32_t recno, bool readAhead);
  Status requireExclusive(std::string_view what) const;
  Status rebuildIndex();
  // Under the write lock: rebuilds the index when a writer died in the
  // middle of a change of it (StructuralIndex::changeInterrupted).
  Status mendIndex();
  Status journalled(const std::function<Status()>& body);
  Status packFiles(const PackProgress& goOn);
  Status openMemo(bool mustExist);
  Result<Value> decode(const FieldInfo& f, std::string_view bytes);

  std::unique_ptr<File> dbf_;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<StructuralIndex> index_;
  std::string memoPath_;
  RecordLayout layout_;
  Mode mode_ = Mode::kShared;
  uint8_t typeByte_ = 0x30;
  uint8_t flags_ = 0;
  uint8_t codePage_ = 0;
  uint32_t headerLength_ = 0;
  uint32_t count_ = 0;         // records in the file (+ pending appends)
  uint32_t fileCount_ = 0;     // records written to the file
  std::string backlink_;
  bool fileLocked_ = false;
  LockWait writeWait_ = LockWait::forMs(10000);
  bool inWriteLock_ = false;
  bool writeHeld_ = false;     // lockWrite() holds the write lock
  std::string indexDamage_;     // why the structural index is not to be trusted ("" when it is)
  bool trailingAppend_ = false;  // the open found whole records past the header count
  std::vector<uint32_t> recordLocks_;  // sorted
  // Read cache: records [cacheFirst_, cacheFirst_ + cacheCount_); a scan
  // reads ahead.
  std::string cache_;
  uint32_t cacheFirst_ = 0;
  uint32_t cacheCount_ = 0;
  uint32_t lastRead_ = 0;
  std::string pending_;        // appended records not yet written (exclusive use, or under lockWrite)
  // The deleted rows among records 1..marksScanned_, as found while the
  // index's mark stamp was marksStamp_ (see deletedUpTo).
  bool marksKnown_ = false;
  uint32_t marksStamp_ = 0;
  uint32_t marksScanned_ = 0;
  std::vector<uint32_t> deletedRows_;  // ascending
  bool closed_ = false;
};

}  // namespace kv
