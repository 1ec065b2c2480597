// The redo log of a folder: after-images of committed writes, one record per
// commit, `<folder>/KVREDO.LOG` (bytes in docs/file-formats.md).
//
// A record names each file a commit changed, its size afterwards and the
// extents written; appending it and syncing it is a commit's durable step.
// The extents are then written in place, unsynced, and an applied mark (the
// sequence of the last record written in place) is set in the header,
// unsynced too.  The data files are synced later, in batches, at a
// checkpoint, which then starts a new generation of the log: a new salt, no
// records.  Replaying a record writes its after-images again, so replaying
// the records of a generation in order, any number of times, leaves every
// file as the last of them left it.
//
// An append too large to hold in memory goes to its file beyond the file's
// old end before the record exists; a spill notice (the file and its size
// before) is logged and synced first, so that a replay that finds no record
// after the notice cuts the file back.
//
// The log lies in a shared folder and is outside input: names are checked
// (only existing table, memo and index files of the folder) before anything
// is written, extents must lie inside the size their record gives, and a
// log damaged before its last record is refused and kept in place.  A last
// record that is torn (it runs past the file's end, or its checksum, which
// covers the generation's salt, fails) is a commit that never happened.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/status.h"

namespace kv {

inline constexpr const char* kRedoLogName = "KVREDO.LOG";

// One step of a commit or a recovery for the crash-point hook
// (Journal::setCrashPoint), counted with the journal's own steps.
void journalCrashStep();
// Whether `name`, as a journal or redo log spells it, is a file recovery may
// write: a plain name of an existing table, memo or index file of `folder`
// beside its table file (and of the tables `tables` lists, when given).
bool trustedDataFileName(const std::string& folder, const std::string& name, const std::set<std::string>* tables);

struct RedoChange {
  std::string name;          // a plain file name of the log's folder
  bool cut = false;          // the file was cut to cutSize before the writes
  uint64_t cutSize = 0;
  uint64_t size = 0;         // the file's size after the commit
  std::map<uint64_t, std::string> extents;
};

struct RedoRecord {
  uint64_t seq = 0;
  std::vector<RedoChange> files;
};

// What a reading of a log found.
struct RedoState {
  bool headerOk = false;
  uint64_t salt = 0;
  uint64_t baseSeq = 0;  // the sequence before this generation's first record
  uint64_t applied = 0;  // the applied mark
  uint64_t lastSeq = 0;  // of the last whole record (baseSeq when none)
  uint64_t end = 0;      // the end of the last whole entry
  uint64_t size = 0;     // of the file
  bool torn = false;     // bytes after `end` that are a torn last entry
  std::set<std::string> names;                 // the files the records name
  std::map<std::string, uint64_t> openSpills;  // spill notices no record followed: name -> size before
  uint64_t spillFrom = 0;                      // where the first of them lies
};

class RedoLog {
 public:
  static std::string pathOf(const std::string& folder);
  static bool exists(const std::string& folder);

  // Opens the log of `folder`, made with an empty generation (synced, with
  // its folder) when missing or without a whole header.  The caller holds
  // the folder's commit lock for as long as it uses the log.
  static Result<std::unique_ptr<RedoLog>> open(const std::string& folder, Durability durability);
  ~RedoLog();
  RedoLog(const RedoLog&) = delete;
  RedoLog& operator=(const RedoLog&) = delete;

  const std::string& folder() const { return folder_; }
  void setDurability(Durability d) { durability_ = d; }
  // True when the file at the log's path is still the one this object has
  // open (not set aside or replaced).
  bool samePath() const;
  // Takes in what other processes appended since the last look (the whole
  // log again when its generation changed).  kCorrupt when it is damaged.
  Status refresh();
  const RedoState& state() const { return state_; }
  // True when records lie after the applied mark (their committer died
  // before it had written them all in place).
  bool behind() const { return state_.applied < state_.lastSeq; }

  // Logs that `name` held `sizeBefore` bytes and that appends beyond it go
  // in place before the next record; synced.
  Status noteSpill(const std::string& name, uint64_t sizeBefore);
  // Appends `rec` as the next record (its seq is set) and syncs it.
  Status append(RedoRecord& rec);
  // Cuts the log back to where it stood before a failed append (synced).
  Status dropFrom(uint64_t end);
  // Sets the applied mark in place (unsynced).
  Status markApplied(uint64_t seq);
  // Writes in place the records after the applied mark (all of them with
  // `all`), cuts back open spills, and sets the mark.  Syncs the files when
  // `sync`.  Names are checked first (`tables` as for the journal).
  Status replay(bool all, bool sync, const std::set<std::string>* tables = nullptr);
  // Syncs every file the generation names and starts a new, empty one.
  Status checkpoint();

 private:
  RedoLog() = default;
  Status scan(uint64_t from, const std::function<Status(const RedoRecord&)>* each);
  Status writeHeader(uint64_t salt, uint64_t baseSeq);
  Status cutTornTail();

  std::string folder_;
  std::string path_;
  Durability durability_ = Durability::kFull;
  int fd_ = -1;
  RedoState state_;
};

// Encodes a log header or entry (shared with the tests).
std::string encodeRedoHeader(uint64_t salt, uint64_t baseSeq, uint64_t applied);
std::string encodeRedoRecord(uint64_t salt, const RedoRecord& rec);
std::string encodeRedoSpill(uint64_t salt, uint64_t seq, const std::string& name, uint64_t sizeBefore);
inline constexpr uint64_t kRedoHeaderSize = 40;

// True when `st` is the refusal of a damaged redo log.
bool isRefusedRedoLog(const Status& st);

}  // namespace kv

namespace kv {

// ---- The logs of the process ----------------------------------------------
//
// Every process keeps the log of each folder it commits in open (refreshed
// on each use) under one lock of the process, redoMutex(), which a caller
// holds while it uses processRedoLog().
std::recursive_mutex& redoMutex();
Result<RedoLog*> processRedoLog(const std::string& folder, Durability durability);

// The byte of `<folder>/KVTRANS.LCK` that every process with a table of the
// folder open holds shared: whoever can take it exclusively knows that no
// process has the folder open (all closed, died, or the machine lost power).
inline constexpr uint64_t kFolderInUseByte = uint64_t{1} << 30;
// Counts a table (`owner`) of `folder` opened or closed by this process; the
// first takes the byte shared, the last lets it go, after a checkpoint when
// no other process has the folder open.  Releasing an owner that holds
// nothing does nothing.
void holdFolderOpen(const void* owner, const std::string& folder);
void releaseFolderOpen(const void* owner);

// True when the log of `folder` holds work for recovery: records not yet
// all in place (their committer died), appends spilled without a record,
// or records of a generation that no process has open (a power loss may
// have dropped what was not synced).  Cheap: a stat when there is no log.
bool redoNeedsRecovery(const std::string& folder);
// Recovery of the log of `folder` for a caller that holds its commit lock:
// when no process has the folder open, every record of the generation is
// written in place again and synced, and the log checkpointed; otherwise
// the records after the applied mark are written in place.
Status recoverRedoLocked(const std::string& folder, const std::set<std::string>* tables = nullptr);
// A checkpoint of the log of `folder` (when it has one) for a caller that
// holds its commit lock: before writes that do not go through the log.
Status checkpointRedoLocked(const std::string& folder);

}  // namespace kv
