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
  for (auto& op : ops)
    if (op.failed) op.failed();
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

Status Transaction::lockAll(std::vector<TableHandle*>& targets, const std::vector<std::string>& folders,
                            std::unique_ptr<CommitLock>& commitLock, std::vector<RecordHold>& taken) {
  // The folders' commit locks, a recovery of any hot journal there, then
  // each table's write lock and the record locks of the rows the batch
  // rewrites that this workspace does not hold already.  A commit keeps the
  // record locks its cursors hold (pessimistic buffering) and needs nobody
  // else's but those of the rows it writes; when any lock is refused,
  // everything taken here is released before waiting, so a commit never
  // waits while it holds a lock another workstation's commit needs.
  using clock = std::chrono::steady_clock;
  const int64_t limit = options_.lockWait.timeoutMs;
  auto deadline = clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
  // A random start spreads the retries of workstations that collided.
  std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(clock::now().time_since_epoch().count()));
  int sleepMs = 1;
  auto releaseTaken = [&](size_t writeLocked) {
    for (auto& [h, recno] : taken) (void)h->table->unlockRecord(recno);
    taken.clear();
    for (size_t i = 0; i < writeLocked; ++i) (void)targets[i]->table->unlockWrite();
  };
  for (;;) {
    Status last;
    auto cl = CommitLock::acquire(folders, 50);
    if (cl.ok()) {
      for (auto& f : folders) {
        // Only a hot journal needs the recovery (super-journals left over
        // are cleared when the database is opened).
        if (Journal::isHot(f)) last = recoverFolderLocked(f);
        if (last.ok() && redoNeedsRecovery(f)) last = recoverRedoLocked(f);
        if (!last.ok()) break;
      }
      size_t got = 0;
      if (last.ok()) {
        for (; got < targets.size(); ++got) {
          last = targets[got]->table->lockWrite(LockWait::forMs(20));
          if (!last.ok()) break;
        }
      }
      for (auto& op : ops_) {
        if (!last.ok()) break;
        Table& t = *op.target->table;
        if (op.recno == 0 || t.recordLocked(op.recno)) continue;
        last = t.lockRecord(op.recno, LockWait::noWait());
        if (last.ok()) taken.emplace_back(op.target, op.recno);
      }
      if (last.ok()) {
        commitLock = std::move(cl.value());
        return Status::Ok();
      }
      releaseTaken(got);
    } else {
      last = cl.status();
    }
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
  auto fail = [&](Status st) {
    for (auto& op : ops)
      if (op.failed) op.failed();
    return st;
  };
  if (ops.empty()) return Status::Ok();

  std::vector<TableHandle*> targets;
  for (auto& op : ops)
    if (std::find(targets.begin(), targets.end(), op.target) == targets.end()) targets.push_back(op.target);
  std::sort(targets.begin(), targets.end(), [](TableHandle* a, TableHandle* b) { return a->path < b->path; });
  std::vector<std::string> folders;
  for (auto* h : targets)
    if (std::find(folders.begin(), folders.end(), h->folder) == folders.end()) folders.push_back(h->folder);
  std::sort(folders.begin(), folders.end());

  std::unique_ptr<CommitLock> commitLock;
  std::vector<RecordHold> taken;
  ops_ = std::move(ops);
  Status st = lockAll(targets, folders, commitLock, taken);
  ops = std::move(ops_);
  ops_.clear();
  if (!st.ok()) return fail(st);
  auto unlockAll = [&] {
    for (auto& [h, recno] : taken) (void)h->table->unlockRecord(recno);
    for (auto* h : targets) (void)h->table->unlockWrite();
  };

  for (auto* h : targets) {
    st = h->table->refresh();
    if (!st.ok()) {
      unlockAll();
      return fail(st);
    }
  }
  for (auto& op : ops) {
    st = validate(op);
    if (!st.ok()) {
      unlockAll();
      return fail(st);
    }
  }

  ops_ = std::move(ops);
  st = writePhase(targets, folders);
  ops = std::move(ops_);
  ops_.clear();
  unlockAll();
  if (!st.ok()) return fail(st);
  return Status::Ok();
}

namespace {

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
  // The records and their count go out before the index pages: a reader
  // that finds a key must find its record (the index never runs ahead of
  // the table, as with a single append).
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

Status redoWritePhase(std::vector<WriteOp>& ops, const TransactionOptions& options, std::vector<TableHandle*>& targets,
                      const std::string& folder);

}  // namespace


Status Transaction::writePhase(std::vector<TableHandle*>& targets, const std::vector<std::string>& folders) {
  if (folders.size() == 1) return redoWritePhase(ops_, options_, targets, folders.front());
  // Over several folders the undo journals and their super-journal decide
  // the commit; the files are written in place, so whatever the folders'
  // redo logs hold is made durable first and no replay of it can ever put
  // an older image over these writes.
  for (auto& f : folders) KV_RETURN_IF_ERROR(checkpointRedoLocked(f));
  const Durability dur = options_.durability;
  std::string super;
  if (folders.size() > 1) {
    auto sp = createSuperJournal(folders, dur);
    if (!sp.ok()) return sp.status();
    super = sp.value();
  }
  std::vector<std::unique_ptr<Journal>> journals;
  std::map<std::string, Journal*> byFolder;
  auto abandon = [&](Status st) {
    // Nothing was written yet: the journals protect nothing.
    for (auto& j : journals) (void)j->rollback();
    if (!super.empty()) (void)removeSuperJournal(super, dur);
    return st;
  };
  for (auto& f : folders) {
    auto j = Journal::create(f, super, dur);
    if (!j.ok()) return abandon(j.status());
    byFolder[j.value()->folder()] = j.value().get();
    journals.push_back(std::move(j.value()));
  }
  auto journalOf = [&](TableHandle* h) -> Journal* {
    auto it = byFolder.find(h->folder);
    return it == byFolder.end() ? nullptr : it->second;
  };

  // Sizes of every file a target may write, and the images of the records
  // and headers known to change, in one sync.
  Status st;
  for (auto* h : targets) {
    Journal* j = journalOf(h);
    if (!j) return abandon(Status(Code::kInvalid, "沒有交易記錄檔:" + h->folder));
    Table& t = *h->table;
    auto headerLength = declareTarget(*j, t);
    if (!headerLength.ok()) return abandon(headerLength.status());
    const uint64_t recLen = t.layout().recordLength;
    for (auto& op : ops_) {
      if (!st.ok()) break;
      if (op.target == h && op.recno > 0)
        st = j->save(t.tableFile().path(), *headerLength + (op.recno - 1) * recLen, recLen);
    }
    if (!st.ok()) return abandon(st);
  }
  for (auto& j : journals) {
    st = j->sync();
    if (!st.ok()) return abandon(st);
  }

  JournalObserver observer(byFolder);
  setObservers(targets, &observer);
  std::vector<uint32_t> newRecnos(ops_.size(), 0);
  if (st.ok()) st = writeOps(ops_, targets, newRecnos);
  if (st.ok()) {
    for (auto& j : journals) {
      st = j->syncData();
      if (!st.ok()) break;
    }
  }
  // The commit point.  In one folder it is the emptying of the journal: until
  // the journal is empty the next open would undo the commit, so a journal
  // that cannot be emptied fails the commit and it is rolled back below.
  // Over several folders it is the removal of the super-journal; a journal
  // left full after that belongs to a committed transaction (recovery finds
  // no super-journal and empties it without applying it).
  if (st.ok() && super.empty()) st = journals.front()->finish();
  if (st.ok() && !super.empty()) {
    st = removeSuperJournal(super, dur);
    if (st.ok())
      for (auto& j : journals) (void)j->finish();
  }
  if (st.ok()) {
    setObservers(targets, nullptr);
    for (size_t i = 0; i < ops_.size(); ++i)
      if (ops_[i].committed) ops_[i].committed(newRecnos[i]);
    ops_.clear();
    return Status::Ok();
  }
  // The write phase failed: put every file back as it was.
  setObservers(targets, nullptr);
  bool restored = true;
  for (auto& j : journals) {
    // When the share is gone the journal stays for the next open.
    if (!j->rollback().ok()) restored = false;
  }
  // The super-journal keeps the transaction undecided until every journal
  // is rolled back: removing it earlier would make the rest look committed.
  if (!super.empty() && restored) (void)removeSuperJournal(super, dur);
  for (auto* h : targets) {
    h->table->discardPending();
    h->table->dropCache();
    (void)h->table->refresh();
  }
  return st;
}

namespace {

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

Status redoWritePhase(std::vector<WriteOp>& ops, const TransactionOptions& options, std::vector<TableHandle*>& targets,
                      const std::string& folder) {
  // Nothing is written in place until the commit's record is in the log:
  // the writes go to an overlay of each file (read back by every File of
  // this process), then one record of their extents is appended and synced
  // (the commit point), then the extents are written in place before the
  // locks go, so every reader sees the commit at once.
  const Durability dur = options.durability;
  std::lock_guard<std::recursive_mutex> guard(redoMutex());
  auto got = processRedoLog(folder, dur);
  if (!got.ok()) return got.status();
  RedoLog& log = *got.value();
  const uint64_t logEnd = log.state().end;
  std::set<File*> indexFiles;
  std::vector<File*> files = commitFiles(targets, indexFiles);
  std::vector<std::shared_ptr<WriteOverlay>> overlays;
  Status st;
  for (File* f : files) {
    const std::string name = baseName(f->path());
    auto ov = beginOverlay(*f, uint64_t{8} << 20, [&log, f, name]() -> Status {
      auto o = overlayOf(*f);
      return log.noteSpill(name, o ? o->baseSize() : 0);
    });
    if (!ov.ok()) {
      st = ov.status();
      break;
    }
    overlays.push_back(ov.value());
  }
  std::vector<uint32_t> newRecnos(ops.size(), 0);
  if (st.ok()) st = writeOps(ops, targets, newRecnos);

  RedoRecord rec;
  if (st.ok()) {
    for (size_t i = 0; i < overlays.size(); ++i) {
      const WriteOverlay& ov = *overlays[i];
      auto extents = ov.extents();
      if (extents.empty() && ov.size() == ov.baseSize() && ov.cut() == ov.baseSize() && !overlaySpilled(*files[i])) continue;
      RedoChange c;
      c.name = baseName(files[i]->path());
      c.cut = ov.cut() < ov.baseSize();
      c.cutSize = ov.cut();
      c.size = ov.size();
      c.extents = std::move(extents);
      rec.files.push_back(std::move(c));
    }
    // Appends spilled to the files reach the disk before the record that
    // makes them part of the tables.
    for (size_t i = 0; i < files.size() && st.ok() && dur == Durability::kFull; ++i)
      if (overlaySpilled(*files[i])) st = durable::syncFile(files[i]->path());
  }
  bool committed = false;
  if (st.ok() && !rec.files.empty()) {
    st = log.append(rec);
    if (!st.ok()) {
      // Not committed: the record must not be found later.
      if (log.dropFrom(logEnd).ok()) {
        // Stays failed.
      } else {
        // The record may stand; it is put in place as any committed one.
        committed = true;
        st = Status::Ok();
      }
    } else {
      committed = true;
    }
  } else if (st.ok()) {
    committed = true;  // nothing to store
  }
  if (committed && !rec.files.empty()) {
    // In place, in the record's order; a failure here leaves the record
    // behind the applied mark, and the next commit or open of the folder
    // writes it in place again.
    Status applied;
    for (size_t i = 0, r = 0; i < files.size() && applied.ok(); ++i) {
      if (r >= rec.files.size() || rec.files[r].name != baseName(files[i]->path())) continue;
      const RedoChange& c = rec.files[r++];
      // Other workstations read without the commit lock: an index's pages
      // change under its write lock, which its readers wait for, so that no
      // reader walks a half-written tree; a table's extents go last first,
      // so its header (the record count) changes after the records it
      // counts.
      const bool index = indexFiles.count(files[i]) > 0;
      if (index) applied = files[i]->lock(CdxFile::kLockByte, 1, LockKind::kExclusive, LockWait::forMs(30000));
      if (applied.ok() && c.cut) applied = truncateInPlace(*files[i], c.cutSize);
      for (auto e = c.extents.rbegin(); e != c.extents.rend() && applied.ok(); ++e)
        applied = writeInPlace(*files[i], e->first, e->second);
      if (applied.ok()) {
        endOverlay(*files[i]);
        auto size = files[i]->size();
        applied = size.ok() ? Status::Ok() : size.status();
        if (applied.ok() && size.value() != c.size) applied = truncateInPlace(*files[i], c.size);
      }
      if (index) (void)files[i]->unlock(CdxFile::kLockByte, 1);
      journalCrashStep();
    }
    if (applied.ok()) (void)log.markApplied(rec.seq);
  }
  for (File* f : files) endOverlay(*f);
  if (committed) {
    for (size_t i = 0; i < ops.size(); ++i)
      if (ops[i].committed) ops[i].committed(newRecnos[i]);
    ops.clear();
    // The data files are synced in batches behind the log.  A record that
    // cuts a file is the last of its generation: a replay of it must never
    // cut off what a later commit appended in place ahead of its record.
    const bool cuts = std::any_of(rec.files.begin(), rec.files.end(), [](const RedoChange& c) { return c.cut; });
    if (cuts || log.state().end > (uint64_t{4} << 20)) (void)log.checkpoint();
    return Status::Ok();
  }
  // Nothing of the commit is in place; appends spilled beyond the files'
  // old ends are cut off.
  for (size_t i = 0; i < overlays.size(); ++i) {
    auto disk = files[i]->size();
    if (disk.ok() && disk.value() > overlays[i]->baseSize()) (void)truncateInPlace(*files[i], overlays[i]->baseSize());
  }
  for (auto* h : targets) {
    h->table->discardPending();
    h->table->dropCache();
    (void)h->table->refresh();
  }
  return st;
}

}  // namespace

// ---- Streaming transactions ------------------------------------------------

struct Transaction::Stream {
  std::vector<TableHandle*> targets;  // in path order
  std::vector<std::string> folders;
  std::unique_ptr<CommitLock> commitLock;
  std::vector<RecordHold> taken;          // record locks this transaction took
  std::map<TableHandle*, uint32_t> start;  // each table's record count at the start
  std::string super;
  std::vector<std::unique_ptr<Journal>> journals;
  std::map<std::string, Journal*> byFolder;
  std::unique_ptr<JournalObserver> observer;
  std::vector<StructuralIndex*> batched;
  std::map<TableHandle*, uint64_t> headerLength;
  // Rewrites of rows stored before the stream, held back so that the images
  // of a group of them reach the journal with one sync.
  std::vector<WriteOp> queued;
  size_t written = 0;     // operations written
  size_t sinceFlush = 0;  // operations since the pages were last written out
};

namespace {

// A streaming transaction writes out its appended records and the index
// pages it changed after this many operations and drops the index's page
// cache, so that neither waits in memory for the commit (index pages
// rewritten again later are imaged once).
constexpr size_t kStreamFlushOps = 2048;
// Rewrites of stored rows held back at most (see Stream::queued).
constexpr size_t kStreamQueuedRewrites = 256;

}  // namespace

Status Transaction::beginStream(std::vector<TableHandle*> targets) {
  if (stream_ || !ops_.empty()) return Status(Code::kInvalid, "本交易已有待存的資料");
  streamFailure_ = Status::Ok();
  auto s = std::make_unique<Stream>();
  std::sort(targets.begin(), targets.end(), [](TableHandle* a, TableHandle* b) { return a->path < b->path; });
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (auto* h : targets)
    if (std::find(s->folders.begin(), s->folders.end(), h->folder) == s->folders.end()) s->folders.push_back(h->folder);
  std::sort(s->folders.begin(), s->folders.end());
  s->targets = targets;
  KV_RETURN_IF_ERROR(lockAll(s->targets, s->folders, s->commitLock, s->taken));
  // From here on rollbackStream() releases what is held.
  stream_ = std::move(s);
  Stream& st = *stream_;
  auto undo = [&](Status e) {
    (void)rollbackStream();
    return e;
  };
  const Durability dur = options_.durability;
  // The run writes in place under undo journals: whatever the folders' redo
  // logs hold is made durable first, so no replay can put an older image
  // over its rows (and no write of the run stops to checkpoint).
  for (auto& f : st.folders)
    if (Status e = checkpointRedoLocked(f); !e.ok()) return undo(e);
  for (auto* h : st.targets) {
    if (Status e = h->table->refresh(); !e.ok()) return undo(e);
    if (!h->table->indexDamage().empty()) return undo(Status(Code::kCorrupt, h->table->indexDamage()));
    st.start[h] = h->table->recordCount();
  }
  if (st.folders.size() > 1) {
    auto sp = createSuperJournal(st.folders, dur);
    if (!sp.ok()) return undo(sp.status());
    st.super = sp.value();
  }
  for (auto& f : st.folders) {
    auto j = Journal::create(f, st.super, dur);
    if (!j.ok()) return undo(j.status());
    st.byFolder[j.value()->folder()] = j.value().get();
    st.journals.push_back(std::move(j.value()));
  }
  for (auto* h : st.targets) {
    auto it = st.byFolder.find(h->folder);
    if (it == st.byFolder.end()) return undo(Status(Code::kInvalid, "沒有交易記錄檔:" + h->folder));
    auto headerLength = declareTarget(*it->second, *h->table);
    if (!headerLength.ok()) return undo(headerLength.status());
    st.headerLength[h] = *headerLength;
  }
  for (auto& j : st.journals)
    if (Status e = j->sync(); !e.ok()) return undo(e);
  st.observer = std::make_unique<JournalObserver>(st.byFolder);
  setObservers(st.targets, st.observer.get());
  for (auto* h : st.targets) {
    StructuralIndex* idx = h->table->structuralIndex();
    if (!idx) continue;
    if (Status e = idx->beginBatch(); !e.ok()) return undo(e);
    st.batched.push_back(idx);
  }
  return Status::Ok();
}

Result<uint32_t> Transaction::write(WriteOp op) {
  if (!stream_) return Status(Code::kInvalid, "沒有進行中的交易");
  Stream& s = *stream_;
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
  if (op.kind != WriteOp::Kind::kInsert && op.recno > 0 && op.recno <= s.start[op.target] &&
      !t.recordLocked(op.recno)) {
    if (Status e = t.lockRecord(op.recno, options_.lockWait); !e.ok()) return failed(e);
    s.taken.emplace_back(op.target, op.recno);
  }
  // An append checks its keys itself.
  if (op.kind != WriteOp::Kind::kInsert)
    if (Status e = validate(op); !e.ok()) return failed(e);
  ++s.written;
  uint32_t recno = op.recno;
  if (op.kind != WriteOp::Kind::kInsert && op.recno > 0 && op.recno <= s.start[op.target]) {
    // A stored row: its record is imaged with the group's (one sync).
    s.queued.push_back(std::move(op));
    if (s.queued.size() >= kStreamQueuedRewrites)
      if (Status e = writeQueued(); !e.ok()) return failed(e);
    return recno;
  }
  if (Status e = applyOp(op, recno); !e.ok()) return failed(e);
  if (++s.sinceFlush >= kStreamFlushOps) {
    s.sinceFlush = 0;
    if (Status e = writeQueued(); !e.ok()) return failed(e);
    // The records before the index pages, as at a commit.
    for (auto* h : s.targets)
      if (Status e = h->table->flush(); !e.ok()) return failed(e);
    for (StructuralIndex* idx : s.batched) {
      Status e = idx->endBatch();
      idx->dropCache();
      if (e.ok()) e = idx->beginBatch();
      if (!e.ok()) {
        s.batched.erase(std::find(s.batched.begin(), s.batched.end(), idx));
        return failed(e);
      }
    }
  }
  if (op.committed) op.committed(recno);
  return recno;
}

Status Transaction::writeQueued() {
  Stream& s = *stream_;
  if (s.queued.empty()) return Status::Ok();
  std::vector<WriteOp> group = std::move(s.queued);
  s.queued.clear();
  Status st;
  for (const WriteOp& op : group) {
    Table& t = *op.target->table;
    const uint64_t recLen = t.layout().recordLength;
    st = s.byFolder.at(op.target->folder)
             ->save(t.tableFile().path(), s.headerLength[op.target] + (op.recno - 1) * recLen, recLen);
    if (!st.ok()) break;
  }
  for (auto& j : s.journals) {
    if (!st.ok()) break;
    st = j->sync();
  }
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
  Status st = writeQueued();
  for (auto* h : s.targets) {
    if (!st.ok()) break;
    st = h->table->flush();
  }
  for (StructuralIndex* idx : s.batched) {
    Status e = idx->endBatch();
    if (st.ok()) st = e;
  }
  s.batched.clear();
  if (st.ok())
    for (auto& j : s.journals) {
      st = j->syncData();
      if (!st.ok()) break;
    }
  // The commit point, as for a batch (see writePhase).
  if (st.ok() && s.super.empty()) st = s.journals.front()->finish();
  if (st.ok() && !s.super.empty()) {
    st = removeSuperJournal(s.super, options_.durability);
    if (st.ok())
      for (auto& j : s.journals) (void)j->finish();
  }
  if (!st.ok()) {
    (void)rollbackStream();
    return st;
  }
  setObservers(s.targets, nullptr);
  for (auto& [h, recno] : s.taken) (void)h->table->unlockRecord(recno);
  for (auto* h : s.targets) (void)h->table->unlockWrite();
  stream_.reset();  // releases the commit lock
  return Status::Ok();
}

Status Transaction::rollbackStream() {
  if (!stream_) return Status::Ok();
  std::unique_ptr<Stream> held = std::move(stream_);
  Stream& s = *held;
  for (WriteOp& op : s.queued)
    if (op.failed) op.failed();
  s.queued.clear();
  // The index pages still waiting go out watched, so the journal holds
  // their images too; then every file is put back.
  for (StructuralIndex* idx : s.batched) (void)idx->endBatch();
  s.batched.clear();
  setObservers(s.targets, nullptr);
  bool restored = true;
  Status st;
  for (auto& j : s.journals) {
    Status e = j->rollback();
    if (!e.ok()) {
      restored = false;
      if (st.ok()) st = e;
    }
  }
  if (!s.super.empty() && restored) (void)removeSuperJournal(s.super, options_.durability);
  for (auto* h : s.targets) {
    h->table->discardPending();
    h->table->dropCache();
    (void)h->table->refresh();
  }
  for (auto& [h, recno] : s.taken) (void)h->table->unlockRecord(recno);
  for (auto* h : s.targets) (void)h->table->unlockWrite();
  return st;
}

}  // namespace kv
