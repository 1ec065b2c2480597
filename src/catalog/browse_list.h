// The rows of a browse window of this subsystem (the goods browse, the
// knowledge-base browse) apart from the window: read-only columns over the
// caller's list, the sort entries of "排序欄位" with the column each one
// marks, and the quick find.  Cells are stored bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
}

namespace kv::catalog {

struct BrowseColumn {
  const char* caption;  // UTF-8
  const char* field;
  // A memo or long text shown by its first `headBytes` bytes after leading
  // and trailing blanks are removed (never half a character); 0 shows it whole.
  int headBytes = 0;
  bool rightAligned = false;  // numbers
};

struct BrowseSortEntry {
  const char* entry;  // UTF-8
  const char* field;  // one of the columns' fields
};

struct BrowseSpec {
  std::vector<BrowseColumn> columns;
  std::vector<BrowseSortEntry> sorts;  // the first is the opening order
  const char* keyField;                // what a pick hands back
  int keyWidth;                        // the blanks a pick of no row hands back
};

// The rows of the browse list with their present order.  It opens in the
// order of the first sort entry with that column marked.
class BrowseList {
 public:
  explicit BrowseList(const BrowseSpec& spec) : spec_(spec) {}
  const BrowseSpec& spec() const { return spec_; }
  // The column of a field; -1 for none.
  int columnOf(std::string_view field) const;

  // Reads every row of `list` from its first row; its cells as the grid
  // shows them.  `ctx` gives the date order of date cells.
  kv::Status load(const shell::RuntimeContext& ctx, kv::Cursor& list);

  int rowCount() const { return static_cast<int>(order_.size()); }
  // The cell at (row, col) in the present order.
  const std::string& cell(int row, int col) const;
  // The key of the row at `row` in the present order; keyWidth blanks for
  // no row (before the first or past the last).
  std::string keyAt(int row) const;

  // Chooses the sort entry `entry` (UTF-8): the rows ordered ascending by
  // its field (equal keys in the list's own order) and its column marked;
  // true.  A text that is no entry keeps the order, marks no column and
  // returns false.
  bool sortBy(std::string_view entry);
  // The marked column; -1 when none is.
  int markedColumn() const { return marked_; }
  // The column of the field the rows are ordered by now.
  int orderColumn() const { return orderColumn_; }

  // Quick find: 0 for a blank (trimmed) text; otherwise the first row, in
  // the present order, whose sort key is not less than the trimmed text
  // (compared as if filled with blanks to the key's width); rowCount() when
  // every key is smaller.
  int quickFind(std::string_view text) const;

 private:
  struct Row {
    std::vector<std::string> cells;
    std::vector<std::string> keys;  // the cells of the sort fields, by entry
  };
  const BrowseSpec& spec_;
  std::vector<Row> rows_;
  std::vector<size_t> order_;
  int orderEntry_ = 0;
  int orderColumn_ = 0;
  int marked_ = 0;
};

}  // namespace kv::catalog
