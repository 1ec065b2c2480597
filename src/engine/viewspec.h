// Declarative definition of a view: one base table, its chosen fields, a row
// filter, an order and the update properties.  The data-model catalogue
// (src/schema) holds one ViewSpec per view as constant data; the engine's view
// fills its rows from the base table by this definition.
#pragma once

#include <string_view>
#include <vector>

namespace kv {

// One output field.  `typeOverride` is empty or the table field's own
// DataType text ("C(5)"); the view never changes a field's type or width.
struct ViewFieldSpec {
  std::string_view name;              // base-table field, lower case
  std::string_view typeOverride = {};
  bool updatable = true;
};

// Where the right-hand side of a filter term comes from when the view is
// filled or re-queried.
enum class OperandKind {
  kLiteral,      // `text`, compared as stored text; numbers as their value
  kParameter,    // the opening form's property named by `text` (`pkeyvalue`)
  kCursorField,  // `text` is "alias.field" of a cursor in the same workspace
};

enum class CompareOp { kEq, kGe, kLe, kGt, kLt, kNe };

// filter term: <field> <op> <operand>.  A filter is the conjunction of its
// terms; no terms select every row (rows marked deleted are never selected).
struct FilterTerm {
  std::string_view field;
  CompareOp op = CompareOp::kEq;
  OperandKind kind = OperandKind::kLiteral;
  std::string_view text;
};

// The view properties every view carries, with the values the data model
// gives all views.  The engine honours `whereType` and `compareMemo` in the
// conflict test of unforced sends and `sendUpdates` (below); the others
// govern fetching from a remote data source and are kept as data.
struct ViewProperties {
  int updateType = 1;     // `UpdateType`: 1 updates the base row in place
  int whereType = 3;      // `WhereType`: 1 key fields, 2 key and updatable fields,
                          // 3 key and modified fields, 4 key and timestamp (taken as 3)
  bool fetchMemo = true;  // `FetchMemo`
  int useMemoSize = 255;  // `UseMemoSize`
  int fetchSize = 100;    // `FetchSize`
  int maxRecords = -1;    // `MaxRecords`: no limit
  bool prepared = false;  // `Prepared`
  bool compareMemo = true;  // `CompareMemo`: memos take part in the conflict test
  bool fetchAsNeeded = false;  // `FetchAsNeeded`
  std::string_view comment = {};  // `Comment`
  int batchUpdateCount = 1;       // `BatchUpdateCount`
  bool shareConnection = false;   // `ShareConnection`
  bool allowSimultaneousFetch = false;  // `AllowSimultaneousFetch`
};

struct ViewSpec {
  std::string_view name;         // `qzcrm_v`
  std::string_view database;     // "qz" or "yq"
  std::string_view table;        // base table, lower case
  std::string_view tables;       // the `Tables` property: "qz!qzcrm", or empty
  std::vector<ViewFieldSpec> fields;  // empty means all fields in table order
  // For a view of all fields: whether each field is marked updatable, and the
  // fields that are marked the other way (`qzctm_sv`: none but `dtgno`).
  bool allFieldsUpdatable = true;
  std::vector<std::string_view> updatableExceptions;
  std::vector<FilterTerm> filter;
  std::vector<std::string_view> order;      // one to three fields
  std::vector<std::string_view> keyFields;  // empty for read-only views
  bool sendUpdates = false;
  ViewProperties properties = {};  // the rest of the view properties
};

}  // namespace kv
