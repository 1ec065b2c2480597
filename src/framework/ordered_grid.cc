#include "framework/ordered_grid.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>

namespace kv::framework {

HeldRows::HeldRows(std::vector<uint32_t> rows) : rows_(std::move(rows)) {
  for (size_t i = 0; i < rows_.size(); ++i) at_.emplace(rows_[i], i);
}

std::vector<uint32_t> HeldRows::fromPosition(size_t at, size_t n) const {
  const size_t from = std::min(at, rows_.size()), to = std::min(from + n, rows_.size());
  return std::vector<uint32_t>(rows_.begin() + static_cast<std::ptrdiff_t>(from),
                               rows_.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<uint32_t> HeldRows::fetch(Fetch where, uint32_t anchor, size_t n) const {
  auto it = at_.find(anchor);
  const bool held = it != at_.end();
  switch (where) {
    case Fetch::kFirst: return fromPosition(0, n);
    case Fetch::kLast: return fromPosition(rows_.size() - std::min(n, rows_.size()), n);
    case Fetch::kAfter: return held ? fromPosition(it->second + 1, n) : std::vector<uint32_t>();
    case Fetch::kBefore: {
      if (!held) return {};
      const size_t from = it->second - std::min(n, it->second);
      return fromPosition(from, it->second - from);
    }
  }
  return {};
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
    grid_->setCurrentCell(-1, column);
    return;
  }
  kv::Result<std::vector<uint32_t>> rows = fetch_(Fetch::kBefore, found.front(), kBeforeFound);
  if (!rows.ok()) return failed_(rows.status());
  const int current = static_cast<int>(rows->size());
  const bool fromTop = rows->size() < kBeforeFound;
  rows->insert(rows->end(), found.begin(), found.end());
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
        grid_->setCurrentCell(row - static_cast<int>(extra), column);
      }
    }
  } else if (row < edge && !atTop_) {
    kv::Result<std::vector<uint32_t>> more = fetch_(Fetch::kBefore, shown_.front(), kStep);
    if (!more.ok()) failed_(more.status());
    else {
      atTop_ = more->size() < kStep;
      shown_.insert(shown_.begin(), more->begin(), more->end());
      for (size_t i = 0; i < more->size(); ++i) grid_->insertRow(0);
      for (int i = 0; i < static_cast<int>(more->size()); ++i) fill_(i, shown_[static_cast<size_t>(i)]);
      // Rows far below let go.
      if (shown_.size() > kMostShown) {
        shown_.resize(kMostShown);
        grid_->setRowCount(static_cast<int>(kMostShown));
        atBottom_ = false;
      }
      grid_->setCurrentCell(row + static_cast<int>(more->size()), column);
    }
  }
  growing_ = false;
}

}  // namespace kv::framework
