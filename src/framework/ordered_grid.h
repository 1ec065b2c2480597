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
#include <unordered_map>
#include <vector>

#include "engine/status.h"
#include "framework/ordered_rows.h"

class QKeyEvent;
class QTableWidget;

namespace kv::framework {

enum class Fetch { kFirst, kLast, kAfter, kBefore };

// An order held in memory: the rows (record numbers) in order.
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
  std::unordered_map<uint32_t, size_t> at_;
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
