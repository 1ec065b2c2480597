/*
 * Holds a browse window's rows as text and reorders them without moving them. load fills rows_
 * once in the cursor's order; sortBy then rearranges only order_, the list of row indexes through
 * which cell, keyAt and quickFind look up a displayed row. load must run first, and the spec needs
 * at least one sort entry, with every sort field among its columns.
 */
#include "catalog/browse_list.h"

#include <algorithm>

#include "engine/cursor.h"
#include "engine/text.h"
#include "framework/lookup_windows.h"

namespace kv::catalog {

int BrowseList::columnOf(std::string_view field) const {
  for (size_t i = 0; i < spec_.columns.size(); ++i)
    if (field == spec_.columns[i].field) return static_cast<int>(i);
  return -1;
}

kv::Status BrowseList::load(const shell::RuntimeContext& ctx, kv::Cursor& list) {
  rows_.clear();
  for (kv::Status st = list.goTop(); !list.eof(); st = list.skip()) {
    if (!st.ok()) return st;
    Row row;
    for (const BrowseColumn& c : spec_.columns) {
      kv::Result<kv::Value> v = list.get(c.field);
      if (!v.ok()) return v.status();
      std::string text = framework::cellText(ctx, *v);
      // The second trim removes blanks the cut exposes: with headBytes 5, "  abcd efg" becomes
      // "abcd efg", then "abcd " and finally "abcd".
      if (c.headBytes > 0) text = kv::text::trim(kv::text::cut(kv::text::trim(text), static_cast<size_t>(c.headBytes)));
      row.cells.push_back(std::move(text));
    }
    for (const BrowseSortEntry& e : spec_.sorts) row.keys.push_back(row.cells[static_cast<size_t>(columnOf(e.field))]);
    rows_.push_back(std::move(row));
  }
  order_.resize(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  orderEntry_ = 0;
  // No sorting happens here, so the cursor must already deliver its rows in the order of the first
  // sort entry; quickFind relies on it.
  orderColumn_ = marked_ = columnOf(spec_.sorts.front().field);
  return list.goTop();
}

// With keys B, A, C sorted, order_ is 1, 0, 2, so displayed row 0 reads rows_[1]. Neither index is
// range-checked.
const std::string& BrowseList::cell(int row, int col) const {
  return rows_[order_[static_cast<size_t>(row)]].cells[static_cast<size_t>(col)];
}

std::string BrowseList::keyAt(int row) const {
  if (row < 0 || row >= rowCount()) return std::string(static_cast<size_t>(spec_.keyWidth), ' ');
  return cell(row, columnOf(spec_.keyField));
}

bool BrowseList::sortBy(std::string_view entry) {
  int chosen = -1;
  for (size_t i = 0; i < spec_.sorts.size(); ++i)
    if (entry == spec_.sorts[i].entry) chosen = static_cast<int>(i);
  if (chosen < 0) {
    // Only the mark goes; orderEntry_ stays, so quickFind keeps searching by the key the rows are
    // still ordered by.
    marked_ = -1;
    return false;
  }
  // From the list's own order, so equal keys stay in it.
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  const size_t k = static_cast<size_t>(chosen);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return kv::text::compare(rows_[a].keys[k], rows_[b].keys[k]) < 0; });
  orderEntry_ = chosen;
  orderColumn_ = marked_ = columnOf(spec_.sorts[k].field);
  return true;
}

int BrowseList::quickFind(std::string_view text) const {
  const std::string wanted = kv::text::trim(text);
  if (wanted.empty()) return 0;
  const size_t k = static_cast<size_t>(orderEntry_);
  // The first key not below the text is the right answer only because the rows ascend by this key.
  // With keys A, C, E, "B" gives 1 and "F" gives 3, one past the last row.
  for (size_t i = 0; i < order_.size(); ++i)
    if (kv::text::compare(rows_[order_[i]].keys[k], wanted) >= 0) return static_cast<int>(i);
  return rowCount();
}

}  // namespace kv::catalog
