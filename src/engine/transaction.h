// Transactions: a batch of row writes over any number of tables, in any
// number of folders (both databases), stored all or nothing.
//
// Commit protocol (transaction.cc runs it as these steps, in this order):
//   lock (lockAll): take the commit lock of every folder, roll back any hot
//      journal left there by a dead process, then take the write lock of
//      every target table (in path order) and the record locks of the rows
//      about to be rewritten that the workspace does not hold; when one is
//      refused, release what this attempt took and retry until the lock wait
//      ends.  The record locks the cursors hold (pessimistic buffering) stay
//      held, but no commit needs another's unless it rewrites that very row,
//      so two commits never deadlock;
//   validate: re-read the tables' headers and check every operation against
//      the rows as stored now: the row is still there with its key
//      unchanged, an unforced change finds the compared fields as they were
//      read, the primary key takes the new keys; any refusal ends the commit
//      here, with nothing written;
//   in one folder (RedoCommit, engine/redo_log.h): write the operations into
//      an overlay of each file (nothing in place; the process reads its own
//      writes back), append one record of the extents written to the
//      folder's redo log and sync it (the commit point), then, past it,
//      write the extents in place and set the log's applied mark;
//   over several folders (commitOverFolders, UndoJournals): checkpoint each
//      folder's redo log, declare: create the journals, record the files'
//      sizes and the records about to change, sync; every further write of
//      the table, memo and index files is journalled through their write
//      observers before it happens; write the operations, sync the files,
//      remove the super-journal (the commit point), then, past it, empty the
//      journals;
//   release: the record and write locks, then the commit lock.
// A failure before the commit point (a full disk, a lost share, a duplicate
// key between two rows of the batch, a record that cannot be synced) leaves
// every file as it was before the commit returns the error: in one folder the
// overlay is dropped and appends spilled past the files' old ends are cut
// off; over several folders every file is rolled back from the journal, and
// when even that fails the journal stays and the next open rolls back.  A
// commit that returns Ok is never undone by a later open.  A failure past the
// commit point (an extent not written in place, a journal not emptied) never
// undoes the commit, which returns Ok: the next commit or open of the folder
// writes the redo record in place again, and recovery empties a journal whose
// super-journal is gone without applying it.  A redo record whose append
// failed but which cannot be cut off again may stand, so it counts as passed.
// A streaming transaction (beginStream) takes the locks at its start,
// checkpoints the folders' redo logs and creates undo journals as a commit
// over several folders does, then writes each operation as it is given
// (write), validated under the locks already held, so that a long run (an
// import) keeps no row in memory: rows it appends lie past the sizes the
// journal recorded, which a rollback cuts off, and the records, memo blocks
// and index pages it rewrites in place are imaged before their first change.
// commit() writes what is left, syncs the files and passes the commit point
// as a batch over several folders does (in one folder the emptying of its
// journal is the commit point); a failed write, a failed commit, rollback() or
// the destruction of the transaction puts every file back.  Other
// workstations wait for the table's write lock until the run ends, and
// readers may meet rows of the run before its commit point.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/os_file.h"
#include "engine/status.h"
#include "engine/table.h"
#include "engine/value.h"

namespace kv {

// One open table of a workspace, shared by the cursors of that workspace
// that read it (a table cursor and the views over it).  Record locks taken
// for pessimistic buffering are counted here, because the cursors of one
// workspace share the Table and with it each record's lock.
struct TableHandle {
  std::string path;    // the .DBF path, absolute
  std::string folder;  // absolute
  std::string name;    // lower case, without extension
  std::string database;  // "qz", "yq" or "" for a free table
  std::unique_ptr<Table> table;
  std::map<uint32_t, int> heldRecords;  // record -> holders
  std::string blank;                    // the table's blank record, made once

  const std::string& blankRecord() {
    if (blank.empty()) blank = table->blankRecord();
    return blank;
  }

  Status holdRecord(uint32_t recno, const LockWait& wait);
  void releaseRecord(uint32_t recno);
};

// A comparison of a stored field with the value it must still hold.
struct FieldCheck {
  int field = -1;      // base-table field
  Value expected;      // as the cursor read it
  bool isKey = false;  // a failing key check means the row is gone
};

struct WriteOp {
  enum class Kind { kUpdate, kInsert, kDelete };
  Kind kind = Kind::kUpdate;
  TableHandle* target = nullptr;
  uint32_t recno = 0;                         // update and delete
  std::vector<FieldCheck> checks;             // key fields always; compared fields when unforced
  std::vector<std::pair<int, Value>> values;  // update: changed fields; insert: given fields
  // Called after the commit stored the batch (an insert learns its record)
  // or after it failed or was rolled back.
  std::function<void(uint32_t recno)> committed;
  std::function<void()> failed;
};

struct TransactionOptions {
  LockWait lockWait = LockWait::forMs(10000);
  Durability durability = Durability::kFull;
};

class Transaction {
 public:
  explicit Transaction(TransactionOptions options = {});
  ~Transaction();  // an open transaction that is destroyed rolls back

  // In a streaming transaction `op` is written at once (see write()).
  void add(WriteOp op) { ops_.push_back(std::move(op)); }
  size_t size() const { return ops_.size(); }
  bool empty() const { return ops_.empty(); }

  // Checks `op` against the rows as stored now, without locks (a send tells
  // its caller at once when it cannot succeed; commit checks again under the
  // locks).
  static Status validate(const WriteOp& op);

  // Stores every operation, all or nothing.  Calls each op's `committed` on
  // success, `failed` on failure; the transaction is empty afterwards.
  Status commit();
  // Drops every operation (nothing was written); calls their `failed`.
  void rollback();

  // Starts a streaming transaction over `targets` (only those tables may be
  // written): takes the locks, re-reads the headers, creates and syncs the
  // journals and opens each index's batch.  Refused while operations are
  // queued.  On failure nothing is held.
  Status beginStream(std::vector<TableHandle*> targets);
  bool streaming() const { return stream_ != nullptr; }
  // Validates `op` against the rows as stored now and writes it (an update
  // or a delete first locks its row, waiting as the lock wait says, unless
  // the row was appended by this transaction).  Returns the row's record
  // number.  Rewrites of rows stored before the transaction may be held
  // back a little, so that their images reach the journal a group at a time
  // with one sync; they are written in their order, before any further
  // write of the pages (and before the commit).  Any failure rolls the whole transaction back at once; commit()
  // then returns that failure.
  Result<uint32_t> write(WriteOp op);

  const TransactionOptions& options() const { return options_; }
  void setOptions(TransactionOptions o) { options_ = std::move(o); }

  // Test hook: a Status returned by this before write number n (0-based) of
  // the write phase fails that commit there (a lost share, a full disk).
  static void setWriteFault(std::function<Status(size_t opIndex)> fault);

 private:
  using RecordHold = std::pair<TableHandle*, uint32_t>;
  // Takes every lock a commit of `ops` over `targets` needs, retrying as the
  // lock wait says (see the commit protocol above).
  Status lockAll(const std::vector<WriteOp>& ops, std::vector<TableHandle*>& targets,
                 const std::vector<std::string>& folders, std::unique_ptr<CommitLock>& commitLock,
                 std::vector<RecordHold>& taken);
  // The commit of a batch: locks, validation, the write step with its
  // commit point, release; reports each operation's outcome.
  Status commitBatch(std::vector<WriteOp>& ops);
  struct Stream;
  Status commitStream();
  Status rollbackStream();
  TransactionOptions options_;
  std::vector<WriteOp> ops_;
  std::unique_ptr<Stream> stream_;
  Status streamFailure_;  // why a streaming transaction was rolled back part-way
};

}  // namespace kv
