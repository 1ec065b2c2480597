// Helpers that the catalogue files use to write their views and to derive
// one layout from another.  Internal to src/schema.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "schema/catalog.h"

namespace kv::schema::build {

// Filter terms in the words of the view definitions.
kv::FilterTerm atOrAfterParameter(std::string_view field, std::string_view parameter);
kv::FilterTerm equalsParameter(std::string_view field, std::string_view parameter);
kv::FilterTerm equalsCursorField(std::string_view field, std::string_view aliasDotField);
kv::FilterTerm equalsLiteral(std::string_view field, std::string_view literal);

// An edit view (`_v`): sends its changes by key.  `tables` is the `Tables`
// text "qz!supkind"; the database and base table are taken from it.  No
// fields listed means every field of the table in table order.
kv::ViewSpec editView(std::string_view name, std::string_view tables,
                      std::vector<kv::ViewFieldSpec> fields, std::vector<kv::FilterTerm> filter,
                      std::vector<std::string_view> order, std::vector<std::string_view> keyFields);

// A read-only view (`_sv`, the day board): no key, sends nothing; every field
// marked updatable or none.
kv::ViewSpec readOnlyView(std::string_view name, std::string_view tables,
                          std::vector<kv::ViewFieldSpec> fields, std::vector<kv::FilterTerm> filter,
                          std::vector<std::string_view> order, bool updatable);

// Output fields by name, all marked the same way.
std::vector<kv::ViewFieldSpec> fieldList(std::initializer_list<std::string_view> names,
                                         bool updatable = true);

// The fields of `table` in table order, without `left_out`.
std::vector<kv::ViewFieldSpec> fieldsExcept(const TableDef& table,
                                            std::initializer_list<std::string_view> left_out,
                                            bool updatable = true);

// Table edits for a layout that is another one with differences.
TableDef firstFields(const TableDef& table, size_t count);
FieldDef& fieldNamed(TableDef& table, std::string_view name);  // the field must exist

}  // namespace kv::schema::build
