/*
 * Keeps a table widget filled with a sliding window over an ordered list of record numbers. A
 * fetcher answers four requests (first, last, after or before an anchor row), from an index or
 * from an order held in memory. The window asks again when the current row comes near an end of
 * the run, or the scroll bar reaches one, and more rows may follow there. The shown record numbers
 * and the widget's rows must match index for index, so both change together while growing_ makes
 * the handlers ignore the signals this raises.
 */
#include "framework/ordered_grid.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <memory>

#include "engine/text.h"

namespace kv::framework {

// Sorting the (row, place) pairs lets fetch() find an anchor's place by binary search. Rows {7, 3,
// 9} give at_ = {(3,1), (7,0), (9,2)}.
HeldRows::HeldRows(std::vector<uint32_t> rows) : rows_(std::move(rows)) {
  at_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) at_.emplace_back(rows_[i], static_cast<uint32_t>(i));
  std::sort(at_.begin(), at_.end());
}

std::vector<uint32_t> HeldRows::fromPosition(size_t at, size_t n) const {
  const size_t from = std::min(at, rows_.size()), to = std::min(from + n, rows_.size());
  return std::vector<uint32_t>(rows_.begin() + static_cast<std::ptrdiff_t>(from),
                               rows_.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<uint32_t> HeldRows::fetch(Fetch where, uint32_t anchor, size_t n) const {
  // Place 0 is the smallest second half a pair can have, so the search lands on the anchor's first
  // pair if it has one.
  auto it = std::lower_bound(at_.begin(), at_.end(), std::make_pair(anchor, uint32_t{0}));
  const bool held = it != at_.end() && it->first == anchor;
  switch (where) {
    case Fetch::kFirst: return fromPosition(0, n);
    case Fetch::kLast: return fromPosition(rows_.size() - std::min(n, rows_.size()), n);
    case Fetch::kAfter: return held ? fromPosition(it->second + 1, n) : std::vector<uint32_t>();
    case Fetch::kBefore: {
      if (!held) return {};
      // Clamped so the unsigned subtraction cannot wrap: with the anchor at place 3 and n = 5,
      // from is 0 and three rows come back.
      const size_t at = it->second, from = at - std::min(n, at);
      return fromPosition(from, at - from);
    }
  }
  return {};
}

kv::Result<HeldRows> rowsInRecordOrder(kv::Table& table) {
  KV_RETURN_IF_ERROR(table.refresh());
  std::vector<uint32_t> rows;
  for (uint32_t r = 0;;) {
    kv::Result<uint32_t> next = table.nextLive(r);
    if (!next.ok()) return next.status();
    // Record number 0 serves both as the start of the walk and as the sign that no live row is
    // left.
    if ((r = *next) == 0) break;
    rows.push_back(r);
  }
  return HeldRows(std::move(rows));
}

OrderedGrid* resultGrid(QTableWidget* grid, kv::Table* result, std::function<void(int gridRow, uint32_t row)> fill,
                        std::function<void(const kv::Status&)> failed) {
  // Shared because the fetcher lambda goes on using the order after this function returns. After a
  // failed read it stays empty, and showFirst() below then shows an empty list.
  auto held = std::make_shared<HeldRows>();
  if (result) {
    kv::Result<HeldRows> rows = rowsInRecordOrder(*result);
    if (rows.ok()) *held = std::move(*rows);
    else failed(rows.status());
  }
  auto* window = new OrderedGrid(
      grid,
      [held](Fetch where, uint32_t anchor, size_t n) -> kv::Result<std::vector<uint32_t>> {
        return held->fetch(where, anchor, n);
      },
      std::move(fill), std::move(failed));
  window->showFirst(0);
  return window;
}

void KeyedRows::add(std::string_view key, uint32_t row, std::string_view tie) {
  auto cut = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  key = cut(key);
  tie = cut(tie);
  // Entries keep offsets into keys_ rather than views, since appending may move the string's
  // storage. The offset is taken before the append, and the tie text follows its key directly: "AB
  // " with tie "x" added first gives at 0, size 2, tieSize 1 and keys_ "ABx".
  entries_.push_back({static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.size()),
                      static_cast<uint32_t>(tie.size()), row});
  keys_.append(key);
  keys_.append(tie);
}

void KeyedRows::sort() {
  // The stable sort is what keeps rows with equal key and equal tie in the order they were added.
  std::stable_sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    if (const int c = kv::text::compare(keyOf(a), keyOf(b)); c != 0) return c < 0;
    return kv::text::compare(tieOf(a), tieOf(b)) < 0;
  });
  std::vector<uint32_t> rows;
  rows.reserve(entries_.size());
  for (const Entry& e : entries_) rows.push_back(e.row);
  held_ = HeldRows(std::move(rows));
}

// Call sort() first: the search relies on sorted entries, and the place returned matches held()
// only while both have the same order. With the keys "S9", "T10" and "T2", wanted "T1" and
// overLength, "T10" is cut to "T1" and place 1 is returned.
size_t KeyedRows::lowerBound(std::string_view wanted, bool overLength) const {
  auto before = [&](const Entry& e, std::string_view w) {
    std::string_view key = keyOf(e);
    if (overLength) key = key.substr(0, std::min(key.size(), w.size()));
    return kv::text::compare(key, w) < 0;
  };
  return static_cast<size_t>(std::lower_bound(entries_.begin(), entries_.end(), wanted, before) - entries_.begin());
}

kv::Result<std::vector<uint32_t>> fetchRows(OrderedRows* indexed, const HeldRows& held, Fetch where, uint32_t anchor,
                                            size_t n) {
  if (!indexed) return held.fetch(where, anchor, n);
  switch (where) {
    case Fetch::kFirst: return indexed->first(n);
    case Fetch::kLast: return indexed->last(n);
    case Fetch::kAfter: return indexed->after(anchor, n);
    case Fetch::kBefore: return indexed->before(anchor, n);
  }
  return std::vector<uint32_t>();
}

OrderedGrid::OrderedGrid(QTableWidget* grid, Fetcher fetch, RowFiller fill, Failed failed)
    : QObject(grid), grid_(grid), fetch_(std::move(fetch)), fill_(std::move(fill)), failed_(std::move(failed)) {
  // Both connections use this object as context and the grid is its parent, so they end with it
  // and it is deleted along with the grid.
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) { growAround(r); });
  // The scroll bar at an end reads on past it.
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    QScrollBar* bar = grid_->verticalScrollBar();
    if (v == bar->maximum() && !atBottom_) growAround(static_cast<int>(shown_.size()) - 1);
    else if (v == bar->minimum() && !atTop_) growAround(0);
  });
}

uint32_t OrderedGrid::rowAt(int gridRow) const {
  return gridRow >= 0 && static_cast<size_t>(gridRow) < shown_.size() ? shown_[static_cast<size_t>(gridRow)] : 0;
}

// Replaces the whole run. growing_ is set first because resizing the grid and moving the current
// cell raise currentCellChanged, which would otherwise start a fetch in the middle of the rebuild.
void OrderedGrid::show(std::vector<uint32_t> rows, bool atTop, bool atBottom, int current, int column) {
  growing_ = true;
  shown_ = std::move(rows);
  atTop_ = atTop;
  atBottom_ = atBottom;
  grid_->clearContents();
  grid_->setRowCount(static_cast<int>(shown_.size()));
  for (int i = 0; i < static_cast<int>(shown_.size()); ++i) fill_(i, shown_[static_cast<size_t>(i)]);
  grid_->setCurrentCell(current, column);
  growing_ = false;
}

void OrderedGrid::showFirst(int column) {
  kv::Result<std::vector<uint32_t>> got = fetch_(Fetch::kFirst, 0, kStep);
  if (!got.ok()) return failed_(got.status());
  // Fewer rows than asked for means the far end was reached. Exactly 200 rows leave it open, and a
  // later fetch returning none settles it.
  const bool all = got->size() < kStep;
  show(std::move(*got), true, all, 0, column);
}

void OrderedGrid::showLast(int column) {
  kv::Result<std::vector<uint32_t>> got = fetch_(Fetch::kLast, 0, kStep);
  if (!got.ok()) return failed_(got.status());
  const bool all = got->size() < kStep;
  const int last = static_cast<int>(got->size()) - 1;
  show(std::move(*got), all, true, last, column);
}

void OrderedGrid::showFound(const std::vector<uint32_t>& found, int column) {
  if (found.empty()) {
    showLast(column);
    // A row of -1 clears the current cell, and growAround() ignores the signal because the row is
    // negative.
    grid_->setCurrentCell(-1, column);
    return;
  }
  kv::Result<std::vector<uint32_t>> rows = fetch_(Fetch::kBefore, found.front(), kBeforeFound);
  if (!rows.ok()) return failed_(rows.status());
  // The found row comes right after the rows fetched before it, so their number is its grid row:
  // 50 normally, or 30 when only 30 rows precede it, which also shows that the top was reached.
  const int current = static_cast<int>(rows->size());
  const bool fromTop = rows->size() < kBeforeFound;
  rows->insert(rows->end(), found.begin(), found.end());
  // The end test compares with kStep, so the caller must have asked for at least kStep rows; a
  // smaller request would look like the end of the order.
  show(std::move(*rows), fromTop, found.size() < kStep, current, column);
  // The row found is brought into view, wherever the list stood (the same
  // row current again does not scroll by itself).
  if (QTableWidgetItem* item = grid_->item(current, column)) grid_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

bool OrderedGrid::handleKey(QKeyEvent* k) {
  if (!(k->modifiers() & Qt::ControlModifier) || (k->key() != Qt::Key_Home && k->key() != Qt::Key_End)) return false;
  const int column = std::max(grid_->currentColumn(), 0);
  if (k->key() == Qt::Key_Home) showFirst(column);
  else showLast(column);
  return true;
}

// Extends the run when `row` lies within ten rows of an open end. With 200 rows shown, row 190
// triggers a read below and row 9 one above. In a run so short that both apply, the bottom is
// served first. A failed read leaves the end flags alone, so the next move tries again.
void OrderedGrid::growAround(int row) {
  if (growing_ || row < 0 || shown_.empty()) return;
  growing_ = true;
  const int column = std::max(grid_->currentColumn(), 0);
  const int edge = 10;
  if (row >= static_cast<int>(shown_.size()) - edge && !atBottom_) {
    kv::Result<std::vector<uint32_t>> more = fetch_(Fetch::kAfter, shown_.back(), kStep);
    if (!more.ok()) failed_(more.status());
    else {
      atBottom_ = more->size() < kStep;
      for (uint32_t r : *more) {
        const int at = static_cast<int>(shown_.size());
        shown_.push_back(r);
        grid_->insertRow(at);
        fill_(at, r);
      }
      // Rows far above let go.
      if (shown_.size() > kMostShown) {
        const size_t extra = shown_.size() - kMostShown;
        shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(extra));
        for (size_t i = 0; i < extra; ++i) grid_->removeRow(0);
        atTop_ = false;
        // Removing rows at the top shifts the rest up, so the current row moves by the same
        // amount: 1000 rows plus 200 new ones drop 200, and row 990 becomes 790.
        grid_->setCurrentCell(row - static_cast<int>(extra), column);
      }
    }
  } else if (row < edge && !atTop_) {
    kv::Result<std::vector<uint32_t>> more = fetch_(Fetch::kBefore, shown_.front(), kStep);
    if (!more.ok()) failed_(more.status());
    else {
      atTop_ = more->size() < kStep;
      shown_.insert(shown_.begin(), more->begin(), more->end());
      // The blank grid rows go in before any are filled, so that grid row i already stands for
      // shown_[i] when the filler is called.
      for (size_t i = 0; i < more->size(); ++i) grid_->insertRow(0);
      for (int i = 0; i < static_cast<int>(more->size()); ++i) fill_(i, shown_[static_cast<size_t>(i)]);
      // Rows far below let go.
      if (shown_.size() > kMostShown) {
        shown_.resize(kMostShown);
        grid_->setRowCount(static_cast<int>(kMostShown));
        atBottom_ = false;
      }
      // The current row keeps pointing at the same record. It was below 10 and at most 200 rows
      // were added, so it stays inside the 1000 rows kept.
      grid_->setCurrentCell(row + static_cast<int>(more->size()), column);
    }
  }
  growing_ = false;
}

}  // namespace kv::framework
