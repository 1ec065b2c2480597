// A read-only grid (QTableWidget) showing a run of an order's rows, read a
// window at a time: it starts at the first or the last rows, or at a row 速查
// found, and reads on as the current row nears an edge of the run, letting
// go of rows far from it, so it holds a bounded number of rows whatever the
// table's size.  Ctrl+Home and Ctrl+End reach the ends of the whole order.
// The rows come from the window's fetcher (OrderedRows over an index, or
// HeldRows for an order read whole); the cells from its row filler.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/status.h"
#include "engine/table.h"
#include "framework/ordered_rows.h"

class QKeyEvent;
class QTableWidget;

namespace kv::framework {

enum class Fetch { kFirst, kLast, kAfter, kBefore };

// An order held in memory: the rows (record numbers) in order, and each
// row's place (eight bytes a row).
class HeldRows {
 public:
  HeldRows() = default;
  explicit HeldRows(std::vector<uint32_t> rows);
  const std::vector<uint32_t>& rows() const { return rows_; }
  // Up to n rows from the first, ending with the last, after or before
  // `anchor` (nothing around a row not held).
  std::vector<uint32_t> fetch(Fetch where, uint32_t anchor, size_t n) const;
  // Up to n rows from the position `at`.
  std::vector<uint32_t> fromPosition(size_t at, size_t n) const;

 private:
  std::vector<uint32_t> rows_;
  std::vector<std::pair<uint32_t, uint32_t>> at_;  // (row, place) by row
};

// The live rows of `table` in record order, re-read first: a pick list over
// a result its query wrote in the order it lists.
kv::Result<HeldRows> rowsInRecordOrder(kv::Table& table);

// A pick list's grid over the result table its query wrote: the table's
// live rows in record order (their record numbers held) shown a window at a
// time from the first row; a failure to read them goes to `failed` and
// leaves the list empty.  The grid's own object.
class OrderedGrid;
OrderedGrid* resultGrid(QTableWidget* grid, kv::Table* result, std::function<void(int gridRow, uint32_t row)> fill,
                        std::function<void(const kv::Status&)> failed);

// An order by a key no tag gives, built from every shown row and held
// small: the rows' record numbers and keys (trailing blanks cut, since keys
// compare as if filled with blanks) and nothing else of the rows.  Rows of
// one key stand by their `tie` text, then in the order they were added.
class KeyedRows {
 public:
  void add(std::string_view key, uint32_t row, std::string_view tie = {});
  // Sorts what was added; the order is then held().
  void sort();
  const HeldRows& held() const { return held_; }
  // The place of the first row whose key is not less than `wanted`; with
  // `overLength` a key is compared over the length of `wanted` ("T1"
  // reaches "T1...").  held().rows().size() when every key is smaller.
  size_t lowerBound(std::string_view wanted, bool overLength = false) const;

 private:
  struct Entry {
    uint32_t at, size, tieSize, row;
  };
  std::string_view keyOf(const Entry& e) const { return std::string_view(keys_).substr(e.at, e.size); }
  std::string_view tieOf(const Entry& e) const { return std::string_view(keys_).substr(e.at + e.size, e.tieSize); }
  std::string keys_;
  std::vector<Entry> entries_;
  HeldRows held_;
};

// The rows of a browse's order: from `indexed` when it is set, else from `held`.
kv::Result<std::vector<uint32_t>> fetchRows(OrderedRows* indexed, const HeldRows& held, Fetch where, uint32_t anchor,
                                            size_t n);

class OrderedGrid : public QObject {
 public:
  using Fetcher = std::function<kv::Result<std::vector<uint32_t>>(Fetch where, uint32_t anchor, size_t n)>;
  using RowFiller = std::function<void(int gridRow, uint32_t row)>;
  using Failed = std::function<void(const kv::Status&)>;

  // Rows read at a time, the most held at once, and the rows shown before
  // a row 速查 found (so the user can step back).
  static constexpr size_t kStep = 200;
  static constexpr size_t kMostShown = 1000;
  static constexpr size_t kBeforeFound = 50;

  OrderedGrid(QTableWidget* grid, Fetcher fetch, RowFiller fill, Failed failed);

  void showFirst(int column);
  void showLast(int column);
  // 速查's answer: the rows from the found one on, with the rows before it;
  // none found: the last rows with no row current.
  void showFound(const std::vector<uint32_t>& found, int column);
  // The row shown at grid row `gridRow`; 0 for none.
  uint32_t rowAt(int gridRow) const;
  bool empty() const { return shown_.empty(); }
  // Ctrl+Home and Ctrl+End; true when the key was one of them.
  bool handleKey(QKeyEvent* k);

 private:
  void show(std::vector<uint32_t> rows, bool atTop, bool atBottom, int current, int column);
  void growAround(int row);

  QTableWidget* grid_;
  Fetcher fetch_;
  RowFiller fill_;
  Failed failed_;
  std::vector<uint32_t> shown_;
  bool atTop_ = true, atBottom_ = true, growing_ = false;
};

}  // namespace kv::framework
