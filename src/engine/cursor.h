// Cursors: the rows a workspace reads and edits under an alias, over a table
// (in record order or the order of an index tag) or over a view.
//
// Position: a cursor stands on one row, or past its last row (eof()), or
// before its first (bof()).  Reading a field while past the last row (or
// before the first) gives the field's blank value.  Rows appended in the
// cursor follow the stored rows until they are sent; rows deleted in the
// cursor are skipped by every move.
//
// Buffering (setBuffering, switchable while nothing is pending):
//   kNone            every change is written at once (inside a transaction:
//                    at its commit)
//   kOptimisticRow   changes of the current row wait for send(); no locks
//   kPessimisticRow  the same, with the row's record lock taken at its first
//                    change and held until the send or revert
//   kOptimisticTable changes of any number of rows wait for send()
//   kPessimisticTable the same, with record locks as for kPessimisticRow
// A row-buffered cursor with a pending change does NOT send it implicitly
// when it moves: every move (top, bottom, skip, seek, locate, goto, requery)
// is refused with kInvalid until the row is sent or reverted.  This keeps a
// save's failure visible to the code that made the change.
//
// Sends: send(kCurrentRow | kAllRows, force) writes the buffered rows of the
// cursor's table (a view: of its base table, only when the view sends
// updates, only the fields marked updatable).  Each row is matched to the
// stored record it was read from; its key fields (a view's `KeyField`s) must
// still hold the values read, or the send fails (the row is gone).  An
// unforced send also fails when another user changed a compared field since
// the row was read (the key fields and the fields changed here, memos
// included); a forced send writes the changed fields only, so another user's
// edits to other fields survive.  Inside an open transaction of the
// workspace, a send is checked at once and written at the commit; otherwise
// it is committed at once as a transaction of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/buffer.h"
#include "engine/predicate.h"
#include "engine/status.h"
#include "engine/transaction.h"
#include "engine/view.h"

namespace kv {

class Workspace;

enum class Buffering { kNone, kOptimisticRow, kPessimisticRow, kOptimisticTable, kPessimisticTable };
enum class Scope { kCurrentRow, kAllRows };

// The stored rows of a cursor in its order.  Implementations live in
// cursor.cc; the cursor adds its appended rows and skips its deleted ones.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual Result<bool> first() = 0;
  virtual Result<bool> last() = 0;
  virtual Result<bool> next() = 0;
  virtual Result<bool> prev() = 0;
  virtual Result<bool> gotoRecno(uint32_t recno) = 0;
  // Positions on the first row whose order key is at or after `key` (its
  // leading part); true when that row's key starts with / equals `key`.
  virtual Result<bool> seek(const std::vector<Value>& key, bool exact) = 0;
  virtual uint32_t recno() const = 0;  // 0 when not on a row
  virtual Result<std::vector<Value>> values() = 0;
  // Number of stored rows when cheaply known, else -1.
  virtual int64_t size() const { return -1; }
  // Number of stored rows from the table's header count and its known
  // deleted rows (Table::deletedUpTo), where every record up to a bound is
  // a row of the source; -1 where only a walk of the rows tells.
  virtual Result<int64_t> liveCount() { return int64_t{-1}; }
  // A row this cursor stored (an appended row just sent) or changed:
  // `values` as sent.  The row belongs to the cursor from now on although it
  // was not there at the fill.
  virtual void adopt(uint32_t recno, const std::vector<Value>& values) {}
  // A row this cursor deleted: it is gone from the rows.
  virtual void forget(uint32_t recno) {}
};

class Cursor {
 public:
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  const std::string& alias() const { return alias_; }
  bool isView() const { return view_ != nullptr; }
  const CompiledView* view() const { return view_.get(); }
  TableHandle& handle() { return *handle_; }
  Workspace& workspace() { return *ws_; }
  const std::vector<CursorField>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;  // any case; -1 when absent

  // ---- Position -----------------------------------------------------------
  Status goTop();
  Status goBottom();
  Status skip(int64_t n = 1);
  // Goes to the row read from record `recno` (false and eof when absent).
  Result<bool> gotoRecord(uint32_t recno);
  bool eof() const { return pos_ == Pos::kEof; }
  bool bof() const { return pos_ == Pos::kBof; }
  // The record of the current row; 0 past the end or on an appended row.
  uint32_t recno() const;
  // Searches the cursor's order (a table cursor: its tag; a view: its order
  // fields) for the first row at or after `key`; true when found (its
  // leading key equals `key`: texts compared over the key's length unless
  // `exact`).  Not found: eof.
  Result<bool> seek(const std::vector<Value>& key, bool exact = false);
  // The first row (from the top, or from the row after the current one)
  // for which `p` holds; eof when none.
  Result<bool> locate(const Predicate& p);
  Result<bool> continueLocate(const Predicate& p);
  // Number of rows (stored, not deleted, plus appended), counted if needed.
  Result<int64_t> count();

  // ---- Fields ---------------------------------------------------------------
  Result<Value> get(int field);
  Result<Value> get(std::string_view name);
  // Changes a field of the current row (kInvalid past the end, kLocked when
  // a pessimistic lock is refused, kInvalid for a read-only view field).
  Status set(int field, const Value& v);
  Status set(std::string_view name, const Value& v);
  // Appends a blank row and stands on it.
  Status append();
  // Deletes the current row (it is skipped from now on).
  Status deleteRow();
  // Moves the current row after the last row and stands on it there.  A
  // stored row keeps its record: a send writes to that record only the
  // fields changed since it was read (nothing when none changed), and a
  // revert puts it back where it stood.  Refused like a move.
  Status moveToEnd();
  // True when the current row is marked deleted in the buffer.
  bool rowDeleted() const;

  // ---- Buffering ----------------------------------------------------------
  Buffering buffering() const { return buffering_; }
  Status setBuffering(Buffering b);
  bool hasChanges() const { return buffer_.hasChanges(); }
  bool rowChanged() const;
  // The value the current row's field had when read (blank for appended rows).
  Result<Value> oldValue(int field);
  Status send(Scope scope, bool force);
  Status revert(Scope scope);

  // ---- Views --------------------------------------------------------------
  // Sets a parameter the view's filter reads (`pkeyvalue`).
  void setParameter(std::string_view name, Value v);
  // Fills the view anew from its table with the parameters as they are now,
  // and stands on the first row.  Refused while changes are pending.
  Status requery();
  // A table cursor: re-reads the table (rows appended by others) and stands
  // on the first row; a view: requery().
  Status refresh();

  // ---- Table cursors ------------------------------------------------------
  // The order tag ("" for record order).
  const std::string& order() const { return order_; }
  Status setOrder(std::string_view tag);

 private:
  friend class Workspace;
  enum class Pos { kBof, kStored, kAppended, kEof };

  Cursor() = default;
  Status makeSource();
  Status checkMove() const;
  Result<bool> settleForward();
  Result<bool> settleBackward();
  Result<bool> firstRow();
  Result<bool> lastRow();
  Result<bool> nextRow();
  Result<bool> prevRow();
  int64_t currentId() const;
  Result<const std::vector<Value>*> storedValues();
  Result<BufferedRow*> touchCurrent();
  Status sendRow(int64_t id, bool force, Transaction& txn);
  Status autoSend(int64_t id);
  void releaseLock(BufferedRow& row);
  // Forgets the stored row `recno` that was moved to the end (its stand-in
  // is gone or sent), so that it stands where it was stored again.
  void dropMoved(uint32_t recno);
  Status valuesToOp(const BufferedRow& row, bool force, WriteOp& op);
  Result<Value> readField(int field);

  Workspace* ws_ = nullptr;
  std::string alias_;
  std::shared_ptr<TableHandle> handle_;
  std::unique_ptr<CompiledView> view_;
  std::vector<CursorField> fields_;
  std::string order_;
  std::unique_ptr<RowSource> source_;
  Pos pos_ = Pos::kEof;
  size_t appendedPos_ = 0;  // index into buffer_.appendedIds() when kAppended
  Buffering buffering_ = Buffering::kNone;
  RowBuffer buffer_;
  std::map<std::string, Value> parameters_;
  bool filled_ = false;
  // Cached values of the current stored row.
  uint32_t cachedRecno_ = 0;
  std::vector<Value> cached_;
};

}  // namespace kv
