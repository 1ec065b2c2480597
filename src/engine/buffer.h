// The buffer of one cursor: the rows changed, appended or deleted since the
// cursor was filled or last sent, each with the values it had when read.
//
// Row identities: a stored row is known by its record number in the base
// table (> 0); a row appended in the cursor gets a negative identity (-1, -2,
// ...) until a send stores it.  A row appended and deleted again before a
// send is kAppendedDeleted: it sends nothing and is dropped by the send.
//
// A stored row moved to the end of the cursor (Cursor::moveToEnd) is two
// entries: the stored row, kMoved (skipped where it stood, sending nothing
// itself), and an appended stand-in at the end whose `movedFrom` names it.
// The stand-in sends a change of that record (the fields changed since it
// was read), never an insert; deleting the stand-in deletes the record.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/value.h"

namespace kv {

enum class RowState { kChanged, kAppended, kDeleted, kAppendedDeleted, kMoved };

struct BufferedRow {
  int64_t id = 0;
  uint32_t recno = 0;             // the base record it came from; 0 when appended
  uint32_t movedFrom = 0;         // an appended stand-in: the stored row it moved (else 0)
  RowState state = RowState::kChanged;
  std::vector<Value> original;    // in the cursor's field order, as read
  std::vector<Value> current;
  bool locked = false;            // a pessimistic record lock is held for it
  bool queued = false;            // sent inside an open transaction, not yet committed
};

class RowBuffer {
 public:
  BufferedRow* find(int64_t id);
  const BufferedRow* find(int64_t id) const;
  // The buffered row of stored row `recno`, made from `values` on first use.
  BufferedRow& touch(uint32_t recno, const std::vector<Value>& values);
  // A new appended row holding `blank`; returns it.
  BufferedRow& append(const std::vector<Value>& blank);
  // Marks a row deleted (an appended row becomes kAppendedDeleted; the
  // stored row a stand-in moved becomes kDeleted).
  void markDeleted(BufferedRow& row);
  void erase(int64_t id) { rows_.erase(id); }
  void clear() { rows_.clear(); }

  // True when any row holds something to send (an appended-and-deleted row
  // does not count).
  bool hasChanges() const;
  bool hasChanges(int64_t id) const;
  // Fields whose current value differs from the original.
  static std::vector<int> modifiedFields(const BufferedRow& row);

  // Identities in send order: stored rows by record number, then appended
  // rows in the order they were appended.
  std::vector<int64_t> ids() const;
  // Appended rows (live or not) in append order.
  std::vector<int64_t> appendedIds() const;
  size_t size() const { return rows_.size(); }

 private:
  std::map<int64_t, BufferedRow> rows_;
  int64_t nextAppend_ = -1;
};

}  // namespace kv
