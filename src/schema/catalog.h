// The data model as constant data: every table of the two databases with its
// fields and index tags, and every view.  The builders make the databases
// from this catalogue and nothing else defines a table's structure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/viewspec.h"

namespace kv::schema {

// A field as the builders create it: type letter C N D T L M I, width and
// decimals as in the table definitions (date 8, datetime 8, logical 1,
// memo 4, integer 4).
struct FieldDef {
  std::string_view name;  // lower case as the code names it
  char type;
  uint8_t width;
  uint8_t decimals = 0;
};

// An index tag: its name and key expression in the index file's syntax
// (field names, `+`, `STR(n,5,0)`, `DTOS(d)`).
struct TagDef {
  std::string_view name;
  std::string_view expression;
  bool primary = false;  // only `qzcrmn` of `qzcrm`
};

struct TableDef {
  std::string_view name;  // lower case; the file is the name in capitals
  std::vector<FieldDef> fields;
  std::vector<TagDef> tags;  // in creation order
};

struct DatabaseDef {
  std::string_view name;               // "qz" or "yq"
  std::vector<TableDef> tables;        // in the builder's order
  std::vector<kv::ViewSpec> views;     // in the builder's order
};

// The current service database, the inventory database and the earlier
// layout of the service database.
const DatabaseDef& qzCatalog();
const DatabaseDef& yqCatalog();
const DatabaseDef& qzEarlierCatalog();

// Look-ups by name, in any letter case; null when the database has none.
const TableDef* findTable(const DatabaseDef& db, std::string_view name);
const kv::ViewSpec* findView(const DatabaseDef& db, std::string_view name);
// A view of the current QZ layout, else of YQ (what the lookup windows read).
const kv::ViewSpec* findRunView(std::string_view name);
const FieldDef* findField(const TableDef& table, std::string_view name);

// The view property `DataType` of a field: "C(10)", "N(6,1)", "N(1)" for a
// numeric without decimals, "D", "T", "L", "M", "I".
std::string dataTypeText(const FieldDef& field);

// One output field of a view with its four field properties, resolved
// against the base table of the view.
struct ViewFieldDef {
  const FieldDef* field = nullptr;  // the base-table field (never null)
  bool keyField = false;            // `KeyField`
  bool updatable = true;            // `Updatable`
  std::string updateName;           // `UpdateName`: "qz!supkind.line_no"
  std::string dataType;             // `DataType`: the override or the field's own
};

// The output fields of `view` in its selection order (all fields of the base
// table in table order when the view lists none).  Fails with kNotFound when
// the base table or a named field does not exist.
kv::Result<std::vector<ViewFieldDef>> viewFields(const DatabaseDef& db, const kv::ViewSpec& view);

}  // namespace kv::schema
