#include "engine/transaction.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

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

Transaction::~Transaction() {
  if (!ops_.empty()) rollback();
}

void Transaction::rollback() {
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
    // The commit lock serves its waiters in the order they came: the wait
    // stays in its queue for the whole limit instead of leaving and coming
    // back at the end.
    const int lockMs =
        limit < 0 ? -1
                  : static_cast<int>(std::clamp<int64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count(), 0,
                        INT32_MAX));
    auto cl = CommitLock::acquire(folders, lockMs);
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
    Table& t = *op.target->table;
    if (gWriteFault) {
      st = gWriteFault(i);
      if (!st.ok()) break;
    }
    switch (op.kind) {
      case WriteOp::Kind::kDelete: {
        auto del = t.isDeleted(op.recno);
        if (!del.ok()) {
          st = del.status();
        } else if (!del.value()) {
          st = t.setDeleted(op.recno, true);
        }
        newRecnos[i] = op.recno;
        break;
      }
      case WriteOp::Kind::kUpdate: {
        auto rec = t.readRecord(op.recno);
        if (!rec.ok()) {
          st = rec.status();
          break;
        }
        std::string r = rec.value();
        for (auto& [field, v] : op.values) {
          st = t.set(r, field, v);
          if (!st.ok()) break;
        }
        if (st.ok()) st = t.writeRecord(op.recno, r);
        newRecnos[i] = op.recno;
        break;
      }
      case WriteOp::Kind::kInsert: {
        std::string r = op.target->blankRecord();
        for (auto& [field, v] : op.values) {
          // A new row's memo is empty already: an empty text writes nothing.
          if (t.layout().fields[static_cast<size_t>(field)].type == 'M' && v.kind() == Value::Kind::kText &&
              v.asText().empty())
            continue;
          st = t.set(r, field, v);
          if (!st.ok()) break;
        }
        if (!st.ok()) break;
        auto rn = t.append(r);
        if (!rn.ok()) {
          st = rn.status();
          break;
        }
        newRecnos[i] = rn.value();
        break;
      }
    }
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
    st = j->declare(t.tableFile().path());
    if (st.ok() && t.memoFile()) st = j->declare(t.memoFile()->path());
    if (st.ok() && t.structuralIndex() && t.structuralIndex()->indexFile())
      st = j->declareIndex(t.structuralIndex()->indexFile()->path(), t.tableFile().path());
    // The memo file's next-free pointer and its last block (a new memo may
    // start inside it).
    if (st.ok() && t.memoFile()) st = j->save(t.memoFile()->path(), 0, 8);
    if (st.ok() && t.memoFile()) {
      auto ms = t.memoFile()->size();
      if (!ms.ok()) return abandon(ms.status());
      uint64_t tail = std::min<uint64_t>(ms.value(), 512);
      st = j->save(t.memoFile()->path(), ms.value() - tail, tail);
    }
    if (!st.ok()) return abandon(st);
    unsigned char hdr[12];
    st = t.tableFile().readExact(0, hdr, sizeof hdr);
    if (!st.ok()) return abandon(st);
    uint64_t headerLength = hdr[8] | (hdr[9] << 8);
    uint64_t recLen = t.layout().recordLength;
    st = j->save(t.tableFile().path(), 0, 32);
    // The end-of-file mark, which the first append overwrites.
    auto fsz = t.tableFile().size();
    if (!fsz.ok()) return abandon(fsz.status());
    if (st.ok() && fsz.value() > 0) st = j->save(t.tableFile().path(), fsz.value() - 1, 1);
    for (auto& op : ops_) {
      if (!st.ok()) break;
      if (op.target == h && op.recno > 0)
        st = j->save(t.tableFile().path(), headerLength + (op.recno - 1) * recLen, recLen);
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

// The files a commit of `targets` may write, each once.
std::vector<File*> commitFiles(std::vector<TableHandle*>& targets) {
  std::vector<File*> files;
  for (auto* h : targets) {
    files.push_back(&h->table->tableFile());
    if (File* m = h->table->memoFile()) files.push_back(m);
    if (auto* idx = h->table->structuralIndex())
      if (File* f = idx->indexFile()) files.push_back(f);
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
  std::vector<File*> files = commitFiles(targets);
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
      if (c.cut) applied = truncateInPlace(*files[i], c.cutSize);
      for (auto& [at, bytes] : c.extents) {
        if (!applied.ok()) break;
        applied = writeInPlace(*files[i], at, bytes);
      }
      if (applied.ok()) {
        endOverlay(*files[i]);
        auto size = files[i]->size();
        applied = size.ok() ? Status::Ok() : size.status();
        if (applied.ok() && size.value() != c.size) applied = truncateInPlace(*files[i], c.size);
      }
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

}  // namespace kv
