#include "engine/transaction.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "engine/cdx.h"
#include "engine/durable.h"
#include "engine/redo_log.h"
#include "engine/text.h"
#include "engine/write_overlay.h"

namespace kv {

namespace {

using RecordHold = std::pair<TableHandle*, uint32_t>;

std::function<Status(size_t)> gWriteFault;

bool sameValue(const Value& stored, const Value& expected) {
  if (stored.kind() == Value::Kind::kText && expected.kind() == Value::Kind::kText)
    return text::equal(stored.asText(), expected.asText());
  return stored == expected;
}

void setObservers(std::vector<TableHandle*>& targets, WriteObserver* obs) {
  for (auto* h : targets) {
    h->table->setWriteObserver(obs);
    if (auto* idx = h->table->structuralIndex())
      if (File* f = idx->indexFile()) f->setWriteObserver(obs);
  }
}

// The tables `ops` write, each once, in path order (the order their write
// locks are taken in).
std::vector<TableHandle*> targetsOf(const std::vector<WriteOp>& ops) {
  std::vector<TableHandle*> targets;
  for (auto& op : ops)
    if (std::find(targets.begin(), targets.end(), op.target) == targets.end()) targets.push_back(op.target);
  std::sort(targets.begin(), targets.end(), [](TableHandle* a, TableHandle* b) { return a->path < b->path; });
  return targets;
}

// The folders of `targets`, each once, sorted (the order their commit locks
// are taken in).
std::vector<std::string> foldersOf(const std::vector<TableHandle*>& targets) {
  std::vector<std::string> folders;
  for (auto* h : targets)
    if (std::find(folders.begin(), folders.end(), h->folder) == folders.end()) folders.push_back(h->folder);
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Lets go of the record locks a commit took, then of the write locks of the
// first `writeLocked` targets.
void releaseLocks(std::vector<RecordHold>& taken, std::vector<TableHandle*>& targets, size_t writeLocked) {
  for (auto& [h, recno] : taken) (void)h->table->unlockRecord(recno);
  taken.clear();
  for (size_t i = 0; i < writeLocked; ++i) (void)targets[i]->table->unlockWrite();
}

// After a commit that did not happen: every table forgets what it had
// written or cached and reads its header again from the files, which hold
// the state before the commit.
void reloadTables(std::vector<TableHandle*>& targets) {
  for (auto* h : targets) {
    h->table->discardPending();
    h->table->dropCache();
    (void)h->table->refresh();
  }
}

// Tells each operation of a stored batch its record; the batch is done.
void reportCommitted(std::vector<WriteOp>& ops, const std::vector<uint32_t>& newRecnos) {
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].committed) ops[i].committed(newRecnos[i]);
  ops.clear();
}

void reportFailed(std::vector<WriteOp>& ops) {
  for (auto& op : ops)
    if (op.failed) op.failed();
}

// Records in `j` the sizes of the table's files and the images of the bytes
// any write of rows changes whatever the rows: the table's header and
// end-of-file mark, the memo file's next-free pointer and last block (a new
// memo may start inside it); the index is journalled lazily.  Returns the
// table's header length.
Result<uint64_t> declareTarget(Journal& j, Table& t) {
  KV_RETURN_IF_ERROR(j.declare(t.tableFile().path()));
  if (t.memoFile()) KV_RETURN_IF_ERROR(j.declare(t.memoFile()->path()));
  if (t.structuralIndex() && t.structuralIndex()->indexFile())
    KV_RETURN_IF_ERROR(j.declareIndex(t.structuralIndex()->indexFile()->path(), t.tableFile().path()));
  if (t.memoFile()) {
    KV_RETURN_IF_ERROR(j.save(t.memoFile()->path(), 0, 8));
    auto ms = t.memoFile()->size();
    if (!ms.ok()) return ms.status();
    uint64_t tail = std::min<uint64_t>(ms.value(), 512);
    KV_RETURN_IF_ERROR(j.save(t.memoFile()->path(), ms.value() - tail, tail));
  }
  unsigned char hdr[12];
  KV_RETURN_IF_ERROR(t.tableFile().readExact(0, hdr, sizeof hdr));
  const uint64_t headerLength = hdr[8] | (hdr[9] << 8);
  KV_RETURN_IF_ERROR(j.save(t.tableFile().path(), 0, 32));
  // The end-of-file mark, which the first append overwrites.
  auto fsz = t.tableFile().size();
  if (!fsz.ok()) return fsz.status();
  if (fsz.value() > 0) KV_RETURN_IF_ERROR(j.save(t.tableFile().path(), fsz.value() - 1, 1));
  return headerLength;
}

// Writes one operation (the journal watching); `recno` becomes the record
// it wrote.
Status applyOp(const WriteOp& op, uint32_t& recno) {
  Table& t = *op.target->table;
  switch (op.kind) {
    case WriteOp::Kind::kDelete: {
      recno = op.recno;
      auto del = t.isDeleted(op.recno);
      if (!del.ok()) return del.status();
      if (!del.value()) return t.setDeleted(op.recno, true);
      return Status::Ok();
    }
    case WriteOp::Kind::kUpdate: {
      recno = op.recno;
      auto rec = t.readRecord(op.recno);
      if (!rec.ok()) return rec.status();
      std::string r = rec.value();
      for (auto& [field, v] : op.values) KV_RETURN_IF_ERROR(t.set(r, field, v));
      return t.writeRecord(op.recno, r);
    }
    case WriteOp::Kind::kInsert: {
      std::string r = op.target->blankRecord();
      for (auto& [field, v] : op.values) {
        // A new row's memo is empty already: an empty text writes nothing.
        if (t.layout().fields[static_cast<size_t>(field)].type == 'M' && v.kind() == Value::Kind::kText &&
            v.asText().empty())
          continue;
        KV_RETURN_IF_ERROR(t.set(r, field, v));
      }
      auto rn = t.append(r);
      if (!rn.ok()) return rn.status();
      recno = rn.value();
      return Status::Ok();
    }
  }
  return Status::Ok();
}

}  // namespace

// ---- TableHandle ------------------------------------------------------------

Status TableHandle::holdRecord(uint32_t recno, const LockWait& wait) {
  auto it = heldRecords.find(recno);
  if (it != heldRecords.end()) {
    ++it->second;
    return Status::Ok();
  }
  KV_RETURN_IF_ERROR(table->lockRecord(recno, wait));
  heldRecords[recno] = 1;
  return Status::Ok();
}

void TableHandle::releaseRecord(uint32_t recno) {
  auto it = heldRecords.find(recno);
  if (it == heldRecords.end()) return;
  if (--it->second > 0) return;
  heldRecords.erase(it);
  (void)table->unlockRecord(recno);
}


// ---- The steps of a commit --------------------------------------------------
//
// Every commit runs the same steps under the commit lock and the tables'
// write locks (Transaction::lockAll): the operations are validated against
// the rows as stored now, declared (a commit over several folders journals
// the sizes and before-images of what it will overwrite), written, and then
// the commit point is passed: the synced redo record in one folder, the
// removal of the super-journal over several.  Each step below knows on which
// side of that point it runs: every failure before it puts every file back
// and is the commit's failure; nothing after it (the extents written in
// place, the journals emptied, the locks released) undoes the commit, whose
// result is then Ok.

namespace {

// Writes out the tables' records and headers (unless `st` failed already),
// then ends every index's batch, which writes each page it changed once.
// The records and their count go out before the index pages: a reader that
// finds a key must find its record (the index never runs ahead of the table,
// as with a single append).  Returns `st` or the first failure.
Status endBatches(Status st, std::vector<TableHandle*>& targets, const std::vector<StructuralIndex*>& batched) {
  for (auto* h : targets) {
    if (!st.ok()) break;
    st = h->table->flush();
  }
  for (StructuralIndex* idx : batched) {
    Status e = idx->endBatch();
    if (st.ok()) st = e;
  }
  return st;
}

// The write step shared by every kind of commit: the operations in their
// order, then the records, then the index pages.  `newRecnos[i]` becomes the
// record operation i wrote.
Status writeOps(std::vector<WriteOp>& ops, std::vector<TableHandle*>& targets, std::vector<uint32_t>& newRecnos) {
  Status st;
  // Each index holds its lock over the whole batch and writes each page it
  // changed once, at the batch's end (into the commit's overlay, or watched by
  // the journal).
  std::vector<StructuralIndex*> batched;
  for (auto* h : targets) {
    StructuralIndex* idx = h->table->structuralIndex();
    if (!idx || !st.ok()) continue;
    st = idx->beginBatch();
    if (st.ok()) batched.push_back(idx);
  }
  for (size_t i = 0; i < ops.size() && st.ok(); ++i) {
    WriteOp& op = ops[i];
    if (gWriteFault) {
      st = gWriteFault(i);
      if (!st.ok()) break;
    }
    st = applyOp(op, newRecnos[i]);
  }
  return endBatches(st, targets, batched);
}

// The undo journals of a commit that writes in place (one over several
// folders, and every streaming one): one journal per folder, and over several
// folders the super-journal whose removal is the commit point.
struct UndoJournals {
  explicit UndoJournals(Durability d) : durability(d) {}

  Durability durability;
  std::string super;  // absolute path; empty in one folder
  std::vector<std::unique_ptr<Journal>> journals;
  std::map<std::string, Journal*> byFolder;       // absolute folder -> its journal
  std::map<TableHandle*, uint64_t> headerLength;  // of each declared table

  // Makes the super-journal (over several folders) and each folder's
  // journal.  What was made before a failure stays, for abandon() or
  // rollBack().
  Status create(const std::vector<std::string>& folders) {
    if (folders.size() > 1) {
      auto sp = createSuperJournal(folders, durability);
      if (!sp.ok()) return sp.status();
      super = sp.value();
    }
    for (auto& f : folders) {
      auto j = Journal::create(f, super, durability);
      if (!j.ok()) return j.status();
      byFolder[j.value()->folder()] = j.value().get();
      journals.push_back(std::move(j.value()));
    }
    return Status::Ok();
  }

  // Records the sizes of `h`'s files and the images that every write of
  // rows changes (declareTarget) in the journal of its folder.  Not synced.
  Status declare(TableHandle* h) {
    auto it = byFolder.find(h->folder);
    if (it == byFolder.end()) return Status(Code::kInvalid, "沒有交易記錄檔:" + h->folder);
    auto length = declareTarget(*it->second, *h->table);
    if (!length.ok()) return length.status();
    headerLength[h] = *length;
    return Status::Ok();
  }

  // Saves the before-image of the stored record `op` rewrites.  Not synced.
  Status saveRecord(const WriteOp& op) {
    Table& t = *op.target->table;
    const uint64_t recLen = t.layout().recordLength;
    return byFolder.at(op.target->folder)
        ->save(t.tableFile().path(), headerLength[op.target] + (op.recno - 1) * recLen, recLen);
  }

  // Makes every saved image durable.
  Status sync() {
    for (auto& j : journals) KV_RETURN_IF_ERROR(j->sync());
    return Status::Ok();
  }

  // Syncs the data files the journals protect (before the commit point).
  Status syncData() {
    for (auto& j : journals) KV_RETURN_IF_ERROR(j->syncData());
    return Status::Ok();
  }

  // Passes the commit point; Ok exactly when it has passed.  In one folder
  // it is the emptying of the journal: until the journal is empty the next
  // open would undo the commit, so a journal that cannot be emptied fails
  // the commit and the caller rolls back from it.  Over several folders it
  // is the removal of the super-journal.
  Status passCommitPoint() {
    if (super.empty()) return journals.front()->finish();
    return removeSuperJournal(super, durability);
  }

  // After the commit point: empties the journals of a commit over several
  // folders.  One that cannot be emptied belongs to a committed transaction
  // (recovery finds no super-journal and empties it without applying it).
  void emptyAfterCommit() {
    if (super.empty()) return;  // emptied by passCommitPoint()
    for (auto& j : journals) (void)j->finish();
  }

  // Before the commit point, after writes: puts every file back from the
  // journals.  A journal that cannot be applied now (the share is gone)
  // stays for the next open; the super-journal keeps the transaction
  // undecided until every journal is rolled back, since removing it earlier
  // would make the rest look committed.  Returns the first failure.
  Status rollBack() {
    bool restored = true;
    Status first;
    for (auto& j : journals) {
      Status e = j->rollback();
      if (!e.ok()) {
        restored = false;
        if (first.ok()) first = e;
      }
    }
    if (!super.empty() && restored) (void)removeSuperJournal(super, durability);
    return first;
  }

  // Before anything was written: the journals protect nothing.
  void abandon() {
    for (auto& j : journals) (void)j->rollback();
    if (!super.empty()) (void)removeSuperJournal(super, durability);
  }
};

// A commit over several folders: the undo journals and their super-journal
// decide it, and the files are written in place under them.
Status commitOverFolders(std::vector<WriteOp>& ops, const TransactionOptions& options,
                         std::vector<TableHandle*>& targets, const std::vector<std::string>& folders) {
  // Whatever the folders' redo logs hold is made durable first, so no replay
  // of it can ever put an older image over these writes.
  for (auto& f : folders) KV_RETURN_IF_ERROR(checkpointRedoLocked(f));

  // Declare: the sizes of every file a target may write and the images of
  // the records and headers known to change, in one sync.
  UndoJournals undo(options.durability);
  auto declareAll = [&]() -> Status {
    KV_RETURN_IF_ERROR(undo.create(folders));
    for (auto* h : targets) {
      KV_RETURN_IF_ERROR(undo.declare(h));
      for (auto& op : ops)
        if (op.target == h && op.recno > 0) KV_RETURN_IF_ERROR(undo.saveRecord(op));
    }
    return undo.sync();
  };
  if (Status st = declareAll(); !st.ok()) {
    undo.abandon();
    return st;
  }

  // Write, watched by the journals, sync the data, and pass the commit point.
  JournalObserver observer(undo.byFolder);
  setObservers(targets, &observer);
  std::vector<uint32_t> newRecnos(ops.size(), 0);
  Status st = writeOps(ops, targets, newRecnos);
  if (st.ok()) st = undo.syncData();
  if (st.ok()) st = undo.passCommitPoint();
  const bool committed = st.ok();
  if (committed) undo.emptyAfterCommit();
  setObservers(targets, nullptr);
  if (!committed) {
    // Before the commit point: every file is put back as it was.
    (void)undo.rollBack();
    reloadTables(targets);
    return st;
  }
  reportCommitted(ops, newRecnos);
  return Status::Ok();
}

// The files a commit of `targets` may write, each once, in the order their
// changes are put in place: a table's memo blocks before the records that
// point to them, the records before the index entries that find them.
std::vector<File*> commitFiles(std::vector<TableHandle*>& targets, std::set<File*>& indexFiles) {
  std::vector<File*> files;
  for (auto* h : targets) {
    if (File* m = h->table->memoFile()) files.push_back(m);
    files.push_back(&h->table->tableFile());
    if (auto* idx = h->table->structuralIndex())
      if (File* f = idx->indexFile()) {
        files.push_back(f);
        indexFiles.insert(f);
      }
  }
  return files;
}

// A commit of one folder through its redo log.  Nothing is written in place
// until the commit's record is in the log: the writes go to an overlay of
// each file (read back by every File of this process), then one record of
// their extents is appended and synced (the commit point), then the extents
// are written in place before the locks go, so every reader sees the commit
// at once.
class RedoCommit {
 public:
  RedoCommit(std::vector<WriteOp>& ops, const TransactionOptions& options, std::vector<TableHandle*>& targets,
             const std::string& folder)
      : ops_(ops), durability_(options.durability), targets_(targets), folder_(folder) {}

  Status run() {
    std::lock_guard<std::recursive_mutex> guard(redoMutex());
    auto got = processRedoLog(folder_, durability_);
    if (!got.ok()) return got.status();
    log_ = got.value();
    logEnd_ = log_->state().end;
    files_ = commitFiles(targets_, indexFiles_);
    newRecnos_.assign(ops_.size(), 0);

    Status st = beginOverlays();
    if (st.ok()) st = writeOps(ops_, targets_, newRecnos_);
    if (st.ok()) st = collectRecord();
    if (st.ok()) st = passCommitPoint();
    if (committed_) applyInPlace();
    for (File* f : files_) endOverlay(*f);
    if (!committed_) {
      dropUncommitted();
      return st;
    }
    reportCommitted(ops_, newRecnos_);
    checkpointWhenDue();
    return Status::Ok();
  }

 private:
  // Every file's writes go to an overlay from here on; one too large to hold
  // spills its appends to the file, after a synced spill notice in the log.
  Status beginOverlays() {
    for (File* f : files_) {
      const std::string name = baseName(f->path());
      RedoLog* log = log_;
      auto ov = beginOverlay(*f, uint64_t{8} << 20, [log, f, name]() -> Status {
        auto o = overlayOf(*f);
        return log->noteSpill(name, o ? o->baseSize() : 0);
      });
      if (!ov.ok()) return ov.status();
      overlays_.push_back(ov.value());
    }
    return Status::Ok();
  }

  // The record of what the overlays hold, one change per file written.
  // Appends spilled to the files reach the disk before the record that
  // makes them part of the tables.
  Status collectRecord() {
    for (size_t i = 0; i < overlays_.size(); ++i) {
      const WriteOverlay& ov = *overlays_[i];
      auto extents = ov.extents();
      if (extents.empty() && ov.size() == ov.baseSize() && ov.cut() == ov.baseSize() && !overlaySpilled(*files_[i]))
        continue;
      RedoChange c;
      c.name = baseName(files_[i]->path());
      c.cut = ov.cut() < ov.baseSize();
      c.cutSize = ov.cut();
      c.size = ov.size();
      c.extents = std::move(extents);
      rec_.files.push_back(std::move(c));
    }
    if (durability_ != Durability::kFull) return Status::Ok();
    for (File* f : files_)
      if (overlaySpilled(*f)) KV_RETURN_IF_ERROR(durable::syncFile(f->path()));
    return Status::Ok();
  }

  // The commit point: the record appended to the log and synced.  Sets
  // committed_ and returns Ok once it has passed (a commit that changes no
  // byte passes it with nothing to store).
  Status passCommitPoint() {
    if (rec_.files.empty()) {
      committed_ = true;
      return Status::Ok();
    }
    Status st = log_->append(rec_);
    if (st.ok()) {
      committed_ = recordInLog_ = true;
      return Status::Ok();
    }
    // Not committed: the record must not be found later.
    if (log_->dropFrom(logEnd_).ok()) return st;
    // The record could not be taken back and may stand: it is put in place
    // as any committed one, and the commit has happened.  Whether the log
    // still holds it is not known (the cut may have been made before its
    // sync failed).
    committed_ = true;
    return Status::Ok();
  }

  // After the commit point: the record's extents in place, in its order, and
  // the log's applied mark.  A failure here leaves the record behind the
  // applied mark, and the next commit or open of the folder writes it in
  // place again; it never undoes the commit.  The mark is set only for a
  // record the log is known to hold: one that may be gone must not lend its
  // sequence, which the next record takes, to the mark (that record would
  // count as in place before it is); one that stands is written in place
  // again, harmlessly, by the next commit or open.
  void applyInPlace() {
    if (rec_.files.empty()) return;
    Status applied;
    for (size_t i = 0, r = 0; i < files_.size() && applied.ok(); ++i) {
      if (r >= rec_.files.size() || rec_.files[r].name != baseName(files_[i]->path())) continue;
      const RedoChange& c = rec_.files[r++];
      // Other workstations read without the commit lock: an index's pages
      // change under its write lock, which its readers wait for, so that no
      // reader walks a half-written tree; a table's extents go last first,
      // so its header (the record count) changes after the records it
      // counts.
      const bool index = indexFiles_.count(files_[i]) > 0;
      if (index) applied = files_[i]->lock(CdxFile::kLockByte, 1, LockKind::kExclusive, LockWait::forMs(30000));
      if (applied.ok() && c.cut) applied = truncateInPlace(*files_[i], c.cutSize);
      for (auto e = c.extents.rbegin(); e != c.extents.rend() && applied.ok(); ++e)
        applied = writeInPlace(*files_[i], e->first, e->second);
      if (applied.ok()) {
        endOverlay(*files_[i]);
        auto size = files_[i]->size();
        applied = size.ok() ? Status::Ok() : size.status();
        if (applied.ok() && size.value() != c.size) applied = truncateInPlace(*files_[i], c.size);
      }
      if (index) (void)files_[i]->unlock(CdxFile::kLockByte, 1);
      journalCrashStep();
    }
    if (applied.ok() && recordInLog_) (void)log_->markApplied(rec_.seq);
  }

  // After the commit point: the data files are synced in batches behind the
  // log.  A record that cuts a file is the last of its generation: a replay
  // of it must never cut off what a later commit appended in place ahead of
  // its record.
  void checkpointWhenDue() {
    const bool cuts = std::any_of(rec_.files.begin(), rec_.files.end(), [](const RedoChange& c) { return c.cut; });
    if (cuts || log_->state().end > (uint64_t{4} << 20)) (void)log_->checkpoint();
  }

  // Before the commit point: nothing of the commit is in place; appends
  // spilled beyond the files' old ends are cut off.
  void dropUncommitted() {
    for (size_t i = 0; i < overlays_.size(); ++i) {
      auto disk = files_[i]->size();
      if (disk.ok() && disk.value() > overlays_[i]->baseSize()) (void)truncateInPlace(*files_[i], overlays_[i]->baseSize());
    }
    reloadTables(targets_);
  }

  std::vector<WriteOp>& ops_;
  const Durability durability_;
  std::vector<TableHandle*>& targets_;
  const std::string& folder_;
  RedoLog* log_ = nullptr;
  uint64_t logEnd_ = 0;  // where the log ended before this commit
  std::set<File*> indexFiles_;
  std::vector<File*> files_;
  std::vector<std::shared_ptr<WriteOverlay>> overlays_;
  std::vector<uint32_t> newRecnos_;
  RedoRecord rec_;
  bool committed_ = false;    // the commit point has passed
  bool recordInLog_ = false;  // the record's append and sync succeeded
};

// One attempt at every lock a commit needs: the folders' commit locks, a
// recovery of any hot journal or redo work left there, each table's write
// lock and the record locks of the rows `ops` rewrite that this workspace
// does not hold already.  When any is refused, everything taken here is
// released.
Status lockOnce(const std::vector<WriteOp>& ops, std::vector<TableHandle*>& targets,
                const std::vector<std::string>& folders, std::unique_ptr<CommitLock>& commitLock,
                std::vector<RecordHold>& taken) {
  auto cl = CommitLock::acquire(folders, 50);
  if (!cl.ok()) return cl.status();
  Status last;
  for (auto& f : folders) {
    // Only a hot journal needs the recovery (super-journals left over
    // are cleared when the database is opened).
    if (Journal::isHot(f)) last = recoverFolderLocked(f);
    if (last.ok() && redoNeedsRecovery(f)) last = recoverRedoLocked(f);
    if (!last.ok()) break;
  }
  size_t writeLocked = 0;
  if (last.ok()) {
    for (; writeLocked < targets.size(); ++writeLocked) {
      last = targets[writeLocked]->table->lockWrite(LockWait::forMs(20));
      if (!last.ok()) break;
    }
  }
  for (auto& op : ops) {
    if (!last.ok()) break;
    Table& t = *op.target->table;
    if (op.recno == 0 || t.recordLocked(op.recno)) continue;
    last = t.lockRecord(op.recno, LockWait::noWait());
    if (last.ok()) taken.emplace_back(op.target, op.recno);
  }
  if (!last.ok()) {
    releaseLocks(taken, targets, writeLocked);
    return last;
  }
  commitLock = std::move(cl.value());
  return Status::Ok();
}

}  // namespace

// ---- Transaction ------------------------------------------------------------

void Transaction::setWriteFault(std::function<Status(size_t)> fault) { gWriteFault = std::move(fault); }

Transaction::Transaction(TransactionOptions options) : options_(std::move(options)) {}

Transaction::~Transaction() {
  if (!ops_.empty() || stream_) rollback();
}

void Transaction::rollback() {
  // Best effort: a journal that cannot be applied now stays for the next open.
  if (stream_) (void)rollbackStream();
  streamFailure_ = Status::Ok();
  auto ops = std::move(ops_);
  ops_.clear();
  reportFailed(ops);
}

Status Transaction::validate(const WriteOp& op) {
  Table& t = *op.target->table;
  if (!t.indexDamage().empty()) return Status(Code::kCorrupt, t.indexDamage());
  if (op.kind == WriteOp::Kind::kUpdate || op.kind == WriteOp::Kind::kDelete) {
    if (op.recno == 0 || op.recno > t.recordCount())
      return Status(Code::kConflict, "資料表 " + op.target->name + " 的這筆資料已不存在");
    auto rec = t.readRecord(op.recno);
    if (!rec.ok()) return rec.status();
    bool gone = t.isDeleted(rec.value());
    if (gone) {
      // A row that another user deleted meanwhile: deleting it again changes
      // nothing; an update has no row to go to.
      if (op.kind == WriteOp::Kind::kDelete) return Status::Ok();
      return Status(Code::kConflict, "資料表 " + op.target->name + " 的這筆資料已被其他使用者刪除");
    }
    for (const auto& c : op.checks) {
      auto v = t.get(rec.value(), c.field);
      if (!v.ok()) return v.status();
      if (!sameValue(v.value(), c.expected)) {
        if (c.isKey) return Status(Code::kConflict, "資料表 " + op.target->name + " 的這筆資料的鍵值已被其他使用者變更");
        return Status(Code::kConflict, "資料表 " + op.target->name + " 的這筆資料已被其他使用者變更(" +
                                           t.layout().fields[static_cast<size_t>(c.field)].name + ")");
      }
    }
  }
  if (op.kind == WriteOp::Kind::kDelete) return Status::Ok();
  StructuralIndex* idx = t.structuralIndex();
  if (!idx) return Status::Ok();
  // The row as it would be stored, without its memos (no key reads a memo,
  // and setting a memo writes the memo file).
  std::string cand;
  if (op.kind == WriteOp::Kind::kInsert) {
    cand = op.target->blankRecord();
  } else {
    auto rec = t.readRecord(op.recno);
    if (!rec.ok()) return rec.status();
    cand = rec.value();
  }
  for (const auto& [field, v] : op.values) {
    if (t.layout().fields[static_cast<size_t>(field)].type == 'M') continue;
    KV_RETURN_IF_ERROR(t.set(cand, field, v));
  }
  return idx->checkUnique(cand, op.kind == WriteOp::Kind::kInsert ? 0 : op.recno);
}

Status Transaction::lockAll(const std::vector<WriteOp>& ops, std::vector<TableHandle*>& targets,
                            const std::vector<std::string>& folders, std::unique_ptr<CommitLock>& commitLock,
                            std::vector<RecordHold>& taken) {
  // A commit keeps the record locks its cursors hold (pessimistic
  // buffering) and needs nobody else's but those of the rows it writes;
  // when any lock is refused, everything taken is released before waiting
  // (lockOnce), so a commit never waits while it holds a lock another
  // workstation's commit needs.
  using clock = std::chrono::steady_clock;
  const int64_t limit = options_.lockWait.timeoutMs;
  auto deadline = clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
  // A random start spreads the retries of workstations that collided.
  std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(clock::now().time_since_epoch().count()));
  int sleepMs = 1;
  for (;;) {
    Status last = lockOnce(ops, targets, folders, commitLock, taken);
    if (last.ok()) return last;
    if (last.code() != Code::kLocked) return last;
    if (limit >= 0 && clock::now() >= deadline) {
      if (options_.lockWait.onRetry && options_.lockWait.onRetry()) {
        deadline = clock::now() + std::chrono::milliseconds(limit);
        continue;
      }
      return last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % sleepMs));
    sleepMs = std::min(sleepMs * 2, 50);
  }
}

Status Transaction::commit() {
  if (stream_ || !streamFailure_.ok()) return commitStream();
  auto ops = std::move(ops_);
  ops_.clear();
  if (ops.empty()) return Status::Ok();
  return commitBatch(ops);
}

namespace {

// The headers as other workstations left them, then each operation against
// the rows as stored now; any refusal ends the commit with nothing written.
Status validateLocked(const std::vector<WriteOp>& ops, std::vector<TableHandle*>& targets) {
  for (auto* h : targets) KV_RETURN_IF_ERROR(h->table->refresh());
  for (auto& op : ops) KV_RETURN_IF_ERROR(Transaction::validate(op));
  return Status::Ok();
}

}  // namespace

Status Transaction::commitBatch(std::vector<WriteOp>& ops) {
  std::vector<TableHandle*> targets = targetsOf(ops);
  const std::vector<std::string> folders = foldersOf(targets);
  std::unique_ptr<CommitLock> commitLock;  // let go last, after the batch is reported
  std::vector<RecordHold> taken;
  Status st = lockAll(ops, targets, folders, commitLock, taken);
  if (st.ok()) {
    st = validateLocked(ops, targets);
    // The write step decides the commit: Ok once its commit point has
    // passed, its failure (every file put back) before that.
    if (st.ok())
      st = folders.size() == 1 ? RedoCommit(ops, options_, targets, folders.front()).run()
                               : commitOverFolders(ops, options_, targets, folders);
    releaseLocks(taken, targets, targets.size());
  }
  // A failed commit stored nothing; a committed batch has told its
  // operations already.
  if (!st.ok()) reportFailed(ops);
  return st;
}

// ---- Streaming transactions ------------------------------------------------

namespace {

// A streaming transaction writes out its appended records and the index
// pages it changed after this many operations and drops the index's page
// cache, so that neither waits in memory for the commit (index pages
// rewritten again later are imaged once).
constexpr size_t kStreamFlushOps = 2048;
// Rewrites of stored rows held back at most (see Stream::queued).
constexpr size_t kStreamQueuedRewrites = 256;

}  // namespace

// The state of a streaming transaction from beginStream() to its commit or
// rollback: the locks it holds, its undo journals, and the writes it holds
// back.
struct Transaction::Stream {
  explicit Stream(Durability d) : undo(d) {}

  std::vector<TableHandle*> targets;  // in path order
  std::vector<std::string> folders;
  std::unique_ptr<CommitLock> commitLock;
  std::vector<RecordHold> taken;           // record locks this transaction took
  std::map<TableHandle*, uint32_t> start;  // each table's record count at the start
  UndoJournals undo;
  std::unique_ptr<JournalObserver> observer;
  std::vector<StructuralIndex*> batched;
  // Rewrites of rows stored before the stream, held back so that the images
  // of a group of them reach the journal with one sync.
  std::vector<WriteOp> queued;
  size_t written = 0;     // operations written
  size_t sinceFlush = 0;  // operations since the pages were last written out

  // A row stored before the stream began (its record is imaged before it is
  // rewritten).
  bool storedBefore(const WriteOp& op) {
    return op.kind != WriteOp::Kind::kInsert && op.recno > 0 && op.recno <= start[op.target];
  }

  // After the locks: the folders' redo logs checkpointed, the headers read,
  // the journals created with every table declared and synced, the writes
  // watched and each index's batch open.
  Status prepare() {
    // The run writes in place under undo journals: whatever the folders'
    // redo logs hold is made durable first, so no replay can put an older
    // image over its rows (and no write of the run stops to checkpoint).
    for (auto& f : folders) KV_RETURN_IF_ERROR(checkpointRedoLocked(f));
    for (auto* h : targets) {
      KV_RETURN_IF_ERROR(h->table->refresh());
      if (!h->table->indexDamage().empty()) return Status(Code::kCorrupt, h->table->indexDamage());
      start[h] = h->table->recordCount();
    }
    KV_RETURN_IF_ERROR(undo.create(folders));
    for (auto* h : targets) KV_RETURN_IF_ERROR(undo.declare(h));
    KV_RETURN_IF_ERROR(undo.sync());
    observer = std::make_unique<JournalObserver>(undo.byFolder);
    setObservers(targets, observer.get());
    for (auto* h : targets) {
      StructuralIndex* idx = h->table->structuralIndex();
      if (!idx) continue;
      KV_RETURN_IF_ERROR(idx->beginBatch());
      batched.push_back(idx);
    }
    return Status::Ok();
  }

  // Writes the rewrites held back: their records' images in the journal with
  // one sync, then the rewrites in their order.
  Status writeQueued() {
    if (queued.empty()) return Status::Ok();
    std::vector<WriteOp> group = std::move(queued);
    queued.clear();
    Status st;
    for (const WriteOp& op : group) {
      st = undo.saveRecord(op);
      if (!st.ok()) break;
    }
    if (st.ok()) st = undo.sync();
    for (WriteOp& op : group) {
      uint32_t recno = 0;
      if (st.ok()) st = applyOp(op, recno);
      if (!st.ok()) {
        if (op.failed) op.failed();
        continue;
      }
      if (op.committed) op.committed(recno);
    }
    return st;
  }

  // Every kStreamFlushOps operations: what is held back and the records,
  // then the index pages (as at a commit), whose cache is dropped.
  Status writeOutPages() {
    KV_RETURN_IF_ERROR(writeQueued());
    for (auto* h : targets) KV_RETURN_IF_ERROR(h->table->flush());
    for (StructuralIndex* idx : batched) {
      Status e = idx->endBatch();
      idx->dropCache();
      if (e.ok()) e = idx->beginBatch();
      if (!e.ok()) {
        batched.erase(std::find(batched.begin(), batched.end(), idx));
        return e;
      }
    }
    return Status::Ok();
  }

  // At the commit, before its commit point: everything written out and the
  // data files synced.
  Status writeOutAll() {
    Status st = endBatches(writeQueued(), targets, batched);
    batched.clear();
    if (st.ok()) st = undo.syncData();
    return st;
  }

  // After the commit point: the journals emptied (over several folders), the
  // writes no longer watched, the locks released.
  void finishCommitted() {
    undo.emptyAfterCommit();
    setObservers(targets, nullptr);
    releaseLocks(taken, targets, targets.size());
  }

  // Before the commit point: every file put back from the journals, then the
  // locks released.  Returns the first failure of the journals' rollback.
  Status rollBack() {
    reportFailed(queued);
    queued.clear();
    // The index pages still waiting go out watched, so the journal holds
    // their images too; then every file is put back.
    for (StructuralIndex* idx : batched) (void)idx->endBatch();
    batched.clear();
    setObservers(targets, nullptr);
    Status st = undo.rollBack();
    reloadTables(targets);
    releaseLocks(taken, targets, targets.size());
    return st;
  }
};

Status Transaction::beginStream(std::vector<TableHandle*> targets) {
  if (stream_ || !ops_.empty()) return Status(Code::kInvalid, "本交易已有待存的資料");
  streamFailure_ = Status::Ok();
  auto s = std::make_unique<Stream>(options_.durability);
  std::sort(targets.begin(), targets.end(), [](TableHandle* a, TableHandle* b) { return a->path < b->path; });
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  s->folders = foldersOf(targets);
  s->targets = targets;
  KV_RETURN_IF_ERROR(lockAll({}, s->targets, s->folders, s->commitLock, s->taken));
  // From here on rollbackStream() releases what is held.
  stream_ = std::move(s);
  if (Status e = stream_->prepare(); !e.ok()) {
    (void)rollbackStream();
    return e;
  }
  return Status::Ok();
}

Result<uint32_t> Transaction::write(WriteOp op) {
  if (!stream_) return Status(Code::kInvalid, "沒有進行中的交易");
  Stream& s = *stream_;
  // Any failure rolls the whole run back at once.
  auto failed = [&](Status e) -> Result<uint32_t> {
    if (op.failed) op.failed();
    (void)rollbackStream();
    streamFailure_ = e;
    return e;
  };
  if (std::find(s.targets.begin(), s.targets.end(), op.target) == s.targets.end())
    return failed(Status(Code::kInvalid, "資料表 " + (op.target ? op.target->name : std::string()) + " 不在本交易中"));
  if (gWriteFault)
    if (Status e = gWriteFault(s.written); !e.ok()) return failed(e);
  Table& t = *op.target->table;
  const bool stored = s.storedBefore(op);
  if (stored && !t.recordLocked(op.recno)) {
    if (Status e = t.lockRecord(op.recno, options_.lockWait); !e.ok()) return failed(e);
    s.taken.emplace_back(op.target, op.recno);
  }
  // An append checks its keys itself.
  if (op.kind != WriteOp::Kind::kInsert)
    if (Status e = validate(op); !e.ok()) return failed(e);
  ++s.written;
  uint32_t recno = op.recno;
  if (stored) {
    // A stored row: its record is imaged with the group's (one sync).
    s.queued.push_back(std::move(op));
    if (s.queued.size() >= kStreamQueuedRewrites)
      if (Status e = s.writeQueued(); !e.ok()) return failed(e);
    return recno;
  }
  if (Status e = applyOp(op, recno); !e.ok()) return failed(e);
  if (++s.sinceFlush >= kStreamFlushOps) {
    s.sinceFlush = 0;
    if (Status e = s.writeOutPages(); !e.ok()) return failed(e);
  }
  if (op.committed) op.committed(recno);
  return recno;
}

Status Transaction::commitStream() {
  // Operations queued meanwhile (a cursor's changes sent at the commit).
  auto ops = std::move(ops_);
  ops_.clear();
  for (size_t i = 0; i < ops.size() && stream_; ++i) {
    auto w = write(std::move(ops[i]));
    if (!w.ok()) {
      for (size_t k = i + 1; k < ops.size(); ++k)
        if (ops[k].failed) ops[k].failed();
    }
  }
  if (!stream_) {
    Status e = streamFailure_.ok() ? Status(Code::kInvalid, "沒有進行中的交易") : streamFailure_;
    streamFailure_ = Status::Ok();
    return e;
  }
  Stream& s = *stream_;
  Status st = s.writeOutAll();
  // The commit point, as for a batch (UndoJournals::passCommitPoint).
  if (st.ok()) st = s.undo.passCommitPoint();
  if (!st.ok()) {
    (void)rollbackStream();
    return st;
  }
  s.finishCommitted();
  stream_.reset();  // releases the commit lock
  return Status::Ok();
}

Status Transaction::rollbackStream() {
  if (!stream_) return Status::Ok();
  std::unique_ptr<Stream> held = std::move(stream_);
  return held->rollBack();
}

}  // namespace kv
