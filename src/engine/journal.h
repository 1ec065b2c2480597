// The undo journal that makes a commit over several folders, and the
// rewrites of pack, zap and reindex, all or nothing.  A commit of one folder
// goes through the folder's redo log instead (engine/redo_log.h); both run
// under the same commit lock, a hot journal is always recovered before the
// redo log, and the redo log is checkpointed before anything writes in place
// behind a journal.
//
// The protected writes are made in place.  Before each byte
// range of such a file is overwritten for the first time in a commit, the
// journal saves the bytes that are there now (the before-image); before the
// first write to a file it records the file's size.  The saved images reach
// the disk (fdatasync) before the write they protect is let through.  When
// every write of the commit is done and synced, the journal file is emptied:
// that is the commit point (the file stays for the next commit).  A journal found later (the process died
// or lost the share in the write phase) is "hot": the next open of the
// database restores every before-image and size from it, which leaves each
// file exactly as it was before the commit began.
//
// A journal with nothing in it is not hot.  One journal per folder:
// `<folder>/KVTRANS.JNL`.  Every commit that writes
// files of a folder holds that folder's commit lock (an OFD lock on
// `<folder>/KVTRANS.LCK`) from before its journal is created until after the
// journal is emptied, so at most one journal of a folder is live, and a
// recovery that gets the lock knows the journal's owner is gone.  Because OFD
// locks end with the process (or with its connection to the share), a dead
// committer never blocks recovery.
//
// A commit that spans folders (a linked inventory database elsewhere) writes
// one journal per folder plus a super-journal `KVTRANS-<id>.SJN` in the first
// folder that names them; each journal names the super-journal.  The commit
// point is the removal of the super-journal: a journal whose super-journal is
// gone belongs to a committed transaction and is emptied without being
// applied; one whose super-journal still exists is rolled back, and the
// super-journal is removed once none of its journals is left.
//
// Index files are journalled lazily: their before-images are kept (and used
// by an in-process rollback) but not synced before each write, and the
// journal names the table of each such index.  Recovery restores the images
// it finds and then rebuilds each named index from its restored table, so
// the index equals a reindex whether or not every image reached the disk.
// This keeps a commit to a few syncs instead of one per index page.
//
// Until the journal is empty the commit has not happened: finish() reports a
// journal it cannot empty, and the caller rolls back from it.  The emptying
// itself is not synced.  Over several folders that is safe: the commit point
// is the removal of the super-journal, with its folder synced, and a journal
// brought back by a power loss finds no super-journal and is emptied without
// being applied.  For the rewrites of one folder (pack, zap, reindex) a power
// loss right after may bring the journal back, and the next open then undoes
// that whole rewrite (never a part of it); no commit of a form takes that
// path any more.
//
// Recovery reads a journal a record at a time and leaves the images in the
// file, so its memory does not grow with the journal's size; a journal with
// bytes after its last whole record that no torn record explains is refused.
//
// Names of files inside a journal are relative to the journal's folder, so a
// share mounted under another path on another workstation recovers the same
// files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/commit_lock.h"
#include "engine/os_file.h"
#include "engine/status.h"

namespace kv {

enum class Durability {
  kFull,     // fdatasync the journal before protected writes and the data files before the commit point
  kProcess,  // ordering only: survives a killed process, not a power loss (tests)
};

// The journal of one folder for one commit.  Create it while holding the
// folder's CommitLock.  Not thread-safe.
class Journal {
 public:
  static std::string journalPath(const std::string& folder);
  // True when `folder` holds a journal with anything in it (a commit in
  // progress, or one that died).
  static bool isHot(const std::string& folder);

  // Creates the journal (replacing a stale one, which the caller has
  // recovered before) and syncs its header.  `superPath` is the absolute
  // path of the super-journal, or empty.
  static Result<std::unique_ptr<Journal>> create(const std::string& folder, const std::string& superPath,
                                                 Durability durability);
  ~Journal();

  // Records `path`'s current size (the first time the file is named) so that
  // rollback can cut off whatever the commit appends.  Does not sync.
  Status declare(const std::string& path);
  // Saves the before-image of [offset, offset+len) of `path` where it lies
  // inside the file as it was at the start of the commit and is not saved
  // yet.  Does not sync: call sync() before the protected write.
  Status save(const std::string& path, uint64_t offset, uint64_t len);
  // declare + save + sync: everything needed before a write of this range.
  Status beforeWrite(const std::string& path, uint64_t offset, uint64_t len);
  // Declares `indexPath` as the index file of `tablePath`, journalled lazily
  // (see above): its images are saved without a sync.
  Status declareIndex(const std::string& indexPath, const std::string& tablePath);
  bool isLazy(const std::string& path) const;
  // Before `path` is cut to `newSize`: saves the bytes that would be lost.
  Status beforeTruncate(const std::string& path, uint64_t newSize);
  // Makes every saved image durable (no-op when nothing is unsynced).
  Status sync();

  // Commit point for a single-folder commit: syncs the files written and
  // empties the journal.  For a multi-folder commit, call syncData() on every
  // journal, remove the super-journal, then finish() each.
  Status syncData();
  Status finish();
  // Restores every saved image and size now and empties the journal (the
  // write phase failed).  The in-process Table objects must reload their
  // headers afterwards.
  Status rollback();

  const std::string& folder() const { return folder_; }
  // Paths (absolute) of the files this journal holds images or sizes of.
  std::vector<std::string> files() const;

  // Test hook: the process calls _exit(86) at the n-th journal step of this
  // process (header written, each record written, each sync, before and
  // after the commit point; the redo log's steps counted with them: each
  // entry written and synced, each file written in place, the applied mark,
  // each record replayed, a checkpoint's syncs and its reset).  0 disables.
  static void setCrashPoint(long n);
  static long crashCounter();

 private:
  struct FileState;
  Journal() = default;
  Result<FileState*> state(const std::string& path);
  Status append(const std::string& bytes);
  Status writePending();
  Status closeFiles();

  std::string folder_;
  std::string path_;
  Durability durability_ = Durability::kFull;
  std::unique_ptr<File> file_;  // the journal file, through the engine's file layer
  uint64_t size_ = 0;
  bool dirty_ = false;         // records not yet synced
  bool newFile_ = false;       // the journal file was made by this commit
  bool strictDirty_ = false;   // unsynced records that protect table or memo writes
  bool dataSynced_ = false;    // syncData() has run (no write may follow it)
  std::string pending_;        // records not yet written to the file
  std::map<std::string, std::string> lazy_;  // index file -> its table (absolute)
  std::map<std::string, std::unique_ptr<FileState>> files_;  // by absolute path
  std::vector<std::string> fileOrder_;
  std::map<std::string, FileState*> byGiven_;  // by the path as the caller spelled it
};

// Routes every write of the watched files to the journal of its folder
// (`byFolder`: absolute folder -> its journal; a file of another folder is
// refused).  Set it on a file with File::setWriteObserver.
class JournalObserver : public WriteObserver {
 public:
  explicit JournalObserver(std::map<std::string, Journal*> byFolder) : byFolder_(std::move(byFolder)) {}
  Status beforeWrite(File& f, uint64_t offset, size_t len) override;
  Status beforeTruncate(File& f, uint64_t newSize) override;

 private:
  Journal* journalFor(const std::string& path);
  std::map<std::string, Journal*> byFolder_;
  std::map<std::string, Journal*> cache_;
};

// Writes the super-journal of a commit over `journalFolders` in the first
// folder and syncs it; returns its absolute path.
Result<std::string> createSuperJournal(const std::vector<std::string>& journalFolders, Durability durability);
// Removes the super-journal (the commit point of a multi-folder commit).
Status removeSuperJournal(const std::string& path, Durability durability);

// Rolls back the hot journal of `folder`, if any, and removes stale
// super-journals.  Takes the folder's commit lock (waiting up to `waitMs`);
// a journal whose owner is still committing is therefore never touched.
// Returns true in *rolledBack when something was restored.
//
// The journal lies in a shared folder, so its names are checked before
// anything is written: only existing table, memo and index files of the
// folder itself (plain names; of the tables `tables` lists, lower case
// without extension, when given) are restored, and no file is created.  A
// journal that names anything else is refused with kCorrupt and left in
// place for inspection.
Status recoverFolder(const std::string& folder, int waitMs, bool* rolledBack = nullptr,
                     const std::set<std::string>* tables = nullptr);
// The same for a caller that already holds the folder's CommitLock.
Status recoverFolderLocked(const std::string& folder, bool* rolledBack = nullptr,
                           const std::set<std::string>* tables = nullptr);

// The verdict recovery would give on the hot journal of `folder`, without
// taking a lock or changing anything: Ok when there is none or it would be
// applied or emptied, recovery's refusal (kCorrupt) when it did not come from
// a commit of this database.
Status inspectJournal(const std::string& folder, const std::set<std::string>* tables = nullptr);
// True when `st` is recovery's refusal of a journal, which stays in place and
// stops every open of its folder until it is set aside.
bool isRefusedJournal(const Status& st);
// Sets the journal of `folder` aside: moves it, under the folder's commit
// lock, into `asideFolder` (made when missing) as KVTRANS_<yyyymmdd_hhmmss>.JNL,
// both folders synced; returns the new path.  Nothing is restored from it.
Result<std::string> setJournalAside(const std::string& folder, const std::string& asideFolder, int waitMs);

// The absolute, normalised form of `path` by which journals, commit locks
// and workspaces name files and folders: relative paths and "." / ".."
// parts are resolved (with the symbolic links on the way); a path that is
// already absolute and plain is kept as it stands.  Locks and journals do
// not depend on it (they lock and read the files themselves); it only keeps
// one workspace from opening one table twice under two spellings.
std::string absolutePath(const std::string& path);

// Journal checksum (CRC-32, IEEE), shared with the tests.
uint32_t journalCrc(const void* data, size_t len, uint32_t crc = 0);

}  // namespace kv
