/*
 * Keeps a cursor's pending edits in one ordered map, with stored rows under positive keys and
 * appended rows under negative ones. touch and append create entries whose original and current
 * values start equal; a later difference is what modifiedFields reports and hasChanges builds on.
 * Later appends get smaller keys, so the listing methods reverse that part.
 */
#include "engine/buffer.h"

#include <algorithm>

namespace kv {

BufferedRow* RowBuffer::find(int64_t id) {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

const BufferedRow* RowBuffer::find(int64_t id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

BufferedRow& RowBuffer::touch(uint32_t recno, const std::vector<Value>& values) {
  // An existing entry comes back as it is and `values` is ignored, so `original` keeps the values
  // of the first touch.
  auto [it, inserted] = rows_.try_emplace(static_cast<int64_t>(recno));
  if (inserted) {
    it->second.id = recno;
    it->second.recno = recno;
    it->second.state = RowState::kChanged;
    it->second.original = values;
    it->second.current = values;
  }
  return it->second;
}

BufferedRow& RowBuffer::append(const std::vector<Value>& blank) {
  int64_t id = nextAppend_--;
  BufferedRow& r = rows_[id];
  r.id = id;
  r.recno = 0;
  r.state = RowState::kAppended;
  r.original = blank;
  r.current = blank;
  return r;
}

void RowBuffer::markDeleted(BufferedRow& row) {
  if (BufferedRow* from = row.movedFrom ? find(row.movedFrom) : nullptr) from->state = RowState::kDeleted;
  row.state = row.state == RowState::kAppended || row.state == RowState::kAppendedDeleted
                  ? RowState::kAppendedDeleted
                  : RowState::kDeleted;
}

bool RowBuffer::hasChanges(int64_t id) const {
  const BufferedRow* r = find(id);
  if (!r) return false;
  switch (r->state) {
    case RowState::kAppendedDeleted: case RowState::kMoved: return false;
    case RowState::kChanged: return !modifiedFields(*r).empty();
    case RowState::kAppended: return r->movedFrom == 0 || !modifiedFields(*r).empty();
    default: return true;
  }
}

bool RowBuffer::hasChanges() const {
  for (auto& [id, r] : rows_)
    if (hasChanges(id)) return true;
  return false;
}

std::vector<int> RowBuffer::modifiedFields(const BufferedRow& row) {
  std::vector<int> out;
  for (size_t i = 0; i < row.current.size() && i < row.original.size(); ++i)
    if (!(row.current[i] == row.original[i])) out.push_back(static_cast<int>(i));
  return out;
}

std::vector<int64_t> RowBuffer::ids() const {
  std::vector<int64_t> stored, appended;
  // Keys -2, -1, 4, 7 split into 4, 7 and -2, -1, and the result is 4, 7, -1, -2.
  for (auto& [id, r] : rows_) (id > 0 ? stored : appended).push_back(id);
  std::reverse(appended.begin(), appended.end());  // -1, -2, ... in append order
  stored.insert(stored.end(), appended.begin(), appended.end());
  return stored;
}

std::vector<int64_t> RowBuffer::appendedIds() const {
  std::vector<int64_t> out;
  for (auto& [id, r] : rows_)
    if (id < 0) out.push_back(id);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace kv
