// Declarative definition of a view: one base table, its chosen fields, a row
// filter, an order and the update properties.  The data-model catalogue
// (src/schema) holds one ViewSpec per view as constant data; the engine's view
// fills its rows from the base table by this definition.
#pragma once

#include <string_view>
#include <vector>

namespace kv {

// One output field.  `typeOverride` is empty to keep the table field's type
// and width, or a DataType text such as "C(2)" to change it.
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
};

}  // namespace kv
