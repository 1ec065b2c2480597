/*
 * Reads an index order in whole groups of equal keys and cuts the result to the number of rows
 * wanted. Each request positions the order, reads the group there, and lets forward() or
 * backward() add neighbouring groups. All requests share the one order position, so forward()
 * depends on where the previous step left it, while backward() seeks its key again.
 */
#include "framework/ordered_rows.h"

#include <algorithm>

namespace kv::framework {

kv::Result<std::unique_ptr<OrderedRows>> OrderedRows::open(kv::Table& table, std::string_view tag, TieRule tie,
                                                           Filter shows) {
  std::unique_ptr<OrderedRows> o(new OrderedRows(table, std::move(tie), std::move(shows)));
  if (kv::Status st = table.refresh(); !st.ok()) return st;
  if (kv::Status st = o->order_.setOrder(tag); !st.ok()) return st;
  return o;
}

// The index walk collects record numbers first; sorting and filtering come afterwards and do not
// move the order themselves. The stable sort leaves rows the tie rule calls equal in index order.
// An error from the filter gives up the whole group.
kv::Result<std::vector<uint32_t>> OrderedRows::group(const std::string& key) {
  std::vector<uint32_t> rows;
  kv::Result<bool> found = order_.seekKey(key, kv::TableOrder::SeekMode::kExact);
  if (!found.ok()) return found.status();
  while (*found && !order_.eof() && order_.currentKey() == key) {
    rows.push_back(order_.recno());
    if (kv::Status st = order_.skip(1); !st.ok()) return st;
  }
  if (tie_) std::stable_sort(rows.begin(), rows.end(), tie_);
  else std::sort(rows.begin(), rows.end());
  if (!shows_) return rows;
  std::vector<uint32_t> shown;
  for (uint32_t r : rows) {
    kv::Result<bool> ok = shows_(r);
    if (!ok.ok()) return ok.status();
    if (*ok) shown.push_back(r);
  }
  return shown;
}

kv::Status OrderedRows::forward(std::vector<uint32_t>& out, size_t n) {
  // A group whose rows are all filtered out adds nothing but still moves the order on, so the loop
  // continues to the next key.
  while (out.size() < n && !order_.eof()) {
    kv::Result<std::vector<uint32_t>> g = group(order_.currentKey());
    if (!g.ok()) return g.status();
    out.insert(out.end(), g->begin(), g->end());
  }
  // Groups arrive whole and may overshoot: with n = 5, groups of 3 and 4 rows make 7, and the last
  // two are dropped.
  if (out.size() > n) out.resize(n);
  return kv::Status::Ok();
}

kv::Status OrderedRows::backward(std::string key, std::vector<uint32_t>& out, size_t n) {
  while (out.size() < n) {
    // The last entry before the group of `key`.
    kv::Result<bool> found = order_.seekKey(key, kv::TableOrder::SeekMode::kExact);
    if (!found.ok()) return found.status();
    if (!*found) break;
    if (kv::Status st = order_.skip(-1); !st.ok()) return st;
    if (order_.bof() || order_.eof()) break;
    key = order_.currentKey();
    kv::Result<std::vector<uint32_t>> g = group(key);
    if (!g.ok()) return g.status();
    out.insert(out.begin(), g->begin(), g->end());
  }
  // The surplus is cut at the front, which keeps the rows nearest the starting point.
  if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
  return kv::Status::Ok();
}

kv::Result<std::vector<uint32_t>> OrderedRows::first(size_t n) {
  std::vector<uint32_t> out;
  if (kv::Status st = table_.refresh(); !st.ok()) return st;
  if (kv::Status st = order_.goTop(); !st.ok()) return st;
  if (kv::Status st = forward(out, n); !st.ok()) return st;
  return out;
}

kv::Result<std::vector<uint32_t>> OrderedRows::last(size_t n) {
  std::vector<uint32_t> out;
  if (kv::Status st = table_.refresh(); !st.ok()) return st;
  if (kv::Status st = order_.goBottom(); !st.ok()) return st;
  if (order_.eof()) return out;
  const std::string key = order_.currentKey();
  kv::Result<std::vector<uint32_t>> g = group(key);
  if (!g.ok()) return g.status();
  // The last group is read on its own because backward() adds only the groups before the key it is
  // given.
  out = std::move(*g);
  if (kv::Status st = backward(key, out, n); !st.ok()) return st;
  return out;
}

kv::Result<std::vector<uint32_t>> OrderedRows::after(uint32_t row, size_t n) { return around(row, n, true); }

kv::Result<std::vector<uint32_t>> OrderedRows::before(uint32_t row, size_t n) { return around(row, n, false); }

kv::Result<std::vector<uint32_t>> OrderedRows::around(uint32_t row, size_t n, bool forwardOf) {
  if (kv::Status st = order_.go(row); !st.ok()) return st;
  const std::string key = order_.currentKey();
  kv::Result<std::vector<uint32_t>> g = group(key);
  if (!g.ok()) return g.status();
  // The rows of its own group on the wanted side, then the next groups.
  auto at = std::find(g->begin(), g->end(), row);
  if (forwardOf) {
    std::vector<uint32_t> out(at == g->end() ? g->end() : at + 1, g->end());
    // Must follow group() directly, which left the order on the next key.
    if (kv::Status st = forward(out, n); !st.ok()) return st;
    return out;
  }
  std::vector<uint32_t> out(g->begin(), at);
  if (kv::Status st = backward(key, out, n); !st.ok()) return st;
  return out;
}

kv::Result<std::vector<uint32_t>> OrderedRows::from(const kv::Value& value, size_t n) {
  std::vector<uint32_t> out;
  if (kv::Status st = table_.refresh(); !st.ok()) return st;
  kv::Result<bool> found = order_.seek(value, kv::TableOrder::SeekMode::kNear);
  // Only an error matters here: without an exact match the order stands at the next key, or at the
  // end, where forward() adds nothing.
  if (!found.ok()) return found.status();
  if (kv::Status st = forward(out, n); !st.ok()) return st;
  return out;
}

}  // namespace kv::framework
