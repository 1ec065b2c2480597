// The rows of a browse window of this subsystem read from the browsed table
// itself, a window at a time, apart from the widgets: the columns and sort
// entries of a BrowseSpec over a table (the goods master, the knowledge
// base, or a list a caller wrote), so opening the browse and stepping
// through it cost the same at a hundred thousand rows as at a hundred.
//
// A sort entry over a field with a tag of its own is read through that tag
// (OrderedRows).  Any other is ordered once, when chosen, from the sort
// field's value and the record number of every row alone (never whole
// rows), and the grid's window is read from that order.  In both, rows of
// one key stand in the order of the opening entry's field (the pick key),
// then of their record numbers: the order of a list gathered in key order
// and sorted stably.  Rows marked deleted are never shown.
//
// A column whose field the table does not hold is a name column: the row's
// code looked up in a name table (the supplier's name of a goods item); a
// list that already carries the name reads it as a field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/browse_list.h"
#include "catalog/stored_rows.h"
#include "engine/status.h"
#include "engine/table.h"
#include "framework/ordered_grid.h"
#include "framework/ordered_rows.h"
#include "shell/runtime_context.h"

namespace kv::catalog {

class BrowseRows {
 public:
  // `names`: the name columns, each by its `column` (a column field of the
  // spec the table lacks).  The table must outlive the rows.
  BrowseRows(const shell::RuntimeContext& ctx, const BrowseSpec& spec, kv::Table& table,
             std::vector<NameColumn> names = {});
  const BrowseSpec& spec() const { return spec_; }
  int columnOf(std::string_view field) const;

  // Chooses the sort entry `entry` (UTF-8) and marks its column; a text
  // that is no entry keeps the order, marks no column and gives false.
  kv::Result<bool> sortBy(std::string_view entry);
  int markedColumn() const { return marked_; }
  int orderColumn() const { return orderColumn_; }
  // Whether the present order is read through a tag.
  bool indexed() const { return indexed_ != nullptr; }
  // Rows (record numbers) of the present order, as the grid asks for them.
  kv::Result<std::vector<uint32_t>> fetch(framework::Fetch where, uint32_t anchor, size_t n);
  // Quick find: up to n rows from the first whose sort key is not less
  // than the trimmed text (compared as if filled with blanks); the first
  // rows for a blank text; none when every key is smaller.
  kv::Result<std::vector<uint32_t>> quickFind(std::string_view text, size_t n);

  // The cells of a row as the grid shows them (stored bytes).
  kv::Result<std::vector<std::string>> cells(uint32_t row);
  // The pick key of a row; keyWidth blanks for 0 (no row).
  kv::Result<std::string> key(uint32_t row);

 private:
  // The text of a field of a row as a cell shows it.
  kv::Result<std::string> cellOf(uint32_t row, const BrowseColumn& c);
  kv::Result<std::string> nameOf(const NameColumn& n, const std::string& code);
  kv::Status orderWhole(const std::string& field);

  const shell::RuntimeContext& ctx_;
  const BrowseSpec& spec_;
  kv::Table& table_;
  std::vector<NameColumn> names_;
  // Names read whole, by name table, when it has no tag over its code.
  std::unordered_map<const kv::Table*, std::unordered_map<std::string, std::string>> heldNames_;
  std::unique_ptr<framework::OrderedRows> indexed_;
  framework::KeyedRows held_;  // the order when no tag gives it
  int marked_ = 0;
  int orderColumn_ = 0;
};

}  // namespace kv::catalog
