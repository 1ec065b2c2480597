// Transactions: a batch of row writes over any number of tables, in any
// number of folders (both databases), stored all or nothing.
//
// Commit protocol:
//   1. take the commit lock of every folder, roll back any hot journal left
//      there by a dead process, then take the write lock of every target
//      table (in path order) and the record locks of the rows about to be
//      rewritten that the workspace does not hold; when one is refused,
//      release what this step took and retry until the lock wait ends.  The
//      record locks the cursors hold (pessimistic buffering) stay held, but
//      no commit needs another's unless it rewrites that very row, so two
//      commits never deadlock;
//   2. re-read the tables' headers;
//   3. validate every operation against the rows as stored now: the row is
//      still there with its key unchanged, an unforced change finds the
//      compared fields as they were read, the primary key takes the new keys;
//      any refusal ends the commit here, with nothing written;
//   4. in one folder (engine/redo_log.h): write the operations into an
//      overlay of each file (nothing in place; the process reads its own
//      writes back), append one record of the extents written to the
//      folder's redo log and sync it (the commit point), write the extents
//      in place and set the log's applied mark, release the locks;
//   5. over several folders: checkpoint each folder's redo log, create the
//      journals, record the files' sizes and the records about to change,
//      sync; every further write of the table, memo and index files is
//      journalled through their write observers before it happens; write
//      the operations, flush, sync the files; remove the super-journal (the
//      commit point) and empty the journals, release the locks.
// A failure before the commit point (a full disk, a lost share, a duplicate
// key between two rows of the batch, a record that cannot be synced) leaves
// every file as it was before the commit returns the error: in one folder the
// overlay is dropped and appends spilled past the files' old ends are cut
// off; over several folders every file is rolled back from the journal, and
// when even that fails the journal stays and the next open rolls back.  A
// commit that returns Ok is never undone by a later open.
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
  explicit Transaction(TransactionOptions options = {}) : options_(std::move(options)) {}
  ~Transaction();  // an open transaction that is destroyed rolls back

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

  const TransactionOptions& options() const { return options_; }
  void setOptions(TransactionOptions o) { options_ = std::move(o); }

  // Test hook: a Status returned by this before write number n (0-based) of
  // the write phase fails that commit there (a lost share, a full disk).
  static void setWriteFault(std::function<Status(size_t opIndex)> fault);

 private:
  using RecordHold = std::pair<TableHandle*, uint32_t>;
  Status lockAll(std::vector<TableHandle*>& targets, const std::vector<std::string>& folders,
                 std::unique_ptr<CommitLock>& commitLock, std::vector<RecordHold>& taken);
  Status writePhase(std::vector<TableHandle*>& targets, const std::vector<std::string>& folders);
  TransactionOptions options_;
  std::vector<WriteOp> ops_;
};

}  // namespace kv
