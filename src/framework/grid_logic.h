// The detail grid's row operations without widgets: insert a blank row after
// the current one, delete the current row, copy the current row, and the
// renumbering of the line numbers; the column mask and the grid's entry
// step.
//
// All of them work on the buffer of one cursor (table-buffered, as the
// forms open their detail cursors): nothing is written to a stored table; the
// command bar's save sends the rows, its undo reverts them.  A row keeps its
// record whatever the operations do around it: insert places the blank row
// by moving the rows after it to the end of the cursor (Cursor::moveToEnd),
// so the cursor's order is the grid's order whatever its index order, and a
// save writes back only the rows whose values changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/status.h"

namespace kv {
class Cursor;
}  // namespace kv

namespace kv::framework {

// The line-number field of a cursor: its numeric field `line_no`, else its
// numeric field `no`; -1 when it has neither (a text `line_no` does not count).
int lineNumberField(const kv::Cursor& c);

// Sets the line number of every row, in the cursor's present order, to 1, 2,
// 3 ...; nothing for a cursor without a line number.  Leaves the cursor on
// its first row.
kv::Status renumberLines(kv::Cursor& c);

// The position p of the current row, counted from the first row (1-based);
// the number of rows when the cursor stands past its last row.
kv::Result<int64_t> rowPosition(kv::Cursor& c);

// Stands on row n (1-based) counted from the first; the last row when there
// are fewer, the first when n < 1.
kv::Status gotoRowNumber(kv::Cursor& c, int64_t n);

// "插入一行": a blank row directly after row p (appended to an empty cursor),
// every line number renumbered 1..n, and the new row current.
kv::Status insertGridRow(kv::Cursor& c);

// "刪除一行": the current row removed; the remaining rows renumbered only when
// `renumber` (settings position 26 "0"), else they keep their numbers with a
// gap; the row before the deleted one current (the first when p was 1 or 2).
// An empty cursor is left alone.
kv::Status deleteGridRow(kv::Cursor& c, bool renumber);

// "覆製一行": a new row with the values of every field of the current row
// but memo fields (empty in the copy) appended at the end, then every line
// number renumbered 1..n; the copy current.  Nothing past the last row.
kv::Status copyGridRow(kv::Cursor& c);

// Column n (1-based) of the edit mask `pbrowmark` is editable: its character
// n is not "0" (a missing character leaves the column editable).
bool columnEditable(std::string_view pbrowmark, int n);

// The grid's step before it takes focus while the form is adding or editing:
// an empty cursor gets one blank row.  Returns true when a row was appended.
kv::Result<bool> prepareGridEntry(kv::Cursor& c);

}  // namespace kv::framework
