// A view compiled from its catalogue definition (kv::ViewSpec) against the
// layout of its base table, and the filling of its rows.
//
// Output fields have the base field's type, width and decimals, the actual
// table's (a linked product's own table included); a definition that names
// another width is refused, since a narrower field would cut what it reads
// and write the cut value back.
//
// Rows are selected by the filter, with every parameter resolved at the
// moment of the fill, and ordered by one to three output fields (ties in
// record order).  Rows marked deleted are never selected.  Two ways of
// holding the result, with the same observable rows:
//   * materialized: the rows' values are read at the fill (small results,
//     filtered views, orders no tag gives);
//   * by tag: when no filter term but range bounds on the order field and the
//     order is that of a tag over exactly that field, the view walks the tag
//     and reads each row as it is reached, so opening and stepping through a
//     view over a million tickets costs what it costs over a thousand.  Rows
//     appended to the table after the fill stay out of it (the view holds the
//     rows present at the fill); a row is read when the view first stands on
//     it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/predicate.h"
#include "engine/status.h"
#include "engine/table.h"
#include "engine/viewspec.h"

namespace kv {

// One field of a cursor (table or view): name, type, width, decimals.
struct CursorField {
  std::string name;      // lower case
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int baseIndex = -1;    // field of the base table
  bool key = false;      // `KeyField`
  bool updatable = true; // `Updatable`
  std::string updateName;  // `UpdateName`: "qz!qzcrm.tradeno"
};

// Parses a DataType text: "C(10)", "N(6,1)", "N(1)", "D", "T", "L", "M", "I".
Result<CursorField> parseDataType(std::string_view text);

// The value a field shows in a row that has none (past the last row, a new
// row): blanks to the width, zero, false, empty date.
Value blankValue(const CursorField& f);
// A value made to fit the field: text cut and padded to the width.
Value fitValue(const CursorField& f, const Value& v);

struct CompiledView {
  ViewSpec spec;                    // a copy (its texts point into the catalogue's constant data)
  std::string database;             // lower case
  std::vector<CursorField> fields;  // output fields
  std::vector<int> order;           // output field indices
  std::vector<int> keyFields;       // output field indices
  bool sendUpdates = false;

  static Result<CompiledView> compile(const ViewSpec& spec, const RecordLayout& base);
  int fieldIndex(std::string_view name) const;
};

}  // namespace kv
