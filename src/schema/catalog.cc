/*
 * Looks up tables, views and fields in the database catalogues, works out the field properties of
 * a view, and supplies the helpers that catalogue definitions are composed with. The lookups
 * ignore case and return pointers into the catalogue, or null when nothing matches. viewFields
 * joins a view to its base table and reads the update flags that editView and readOnlyView set. A
 * mistake in a definition throws from the helpers, while a view that does not fit its table comes
 * back as a status.
 */
#include "schema/catalog.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "schema/catalog_build.h"

namespace kv::schema {
namespace {

// The lengths are compared first because std::equal takes its length from `a` alone and would read
// past a shorter `b`. The casts matter too: tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The pointer leads into `db.tables` and holds only as long as that list is unchanged.
const TableDef* findTable(const DatabaseDef& db, std::string_view name) {
  for (const TableDef& t : db.tables)
    if (sameName(t.name, name)) return &t;
  return nullptr;
}

const kv::ViewSpec* findView(const DatabaseDef& db, std::string_view name) {
  for (const kv::ViewSpec& v : db.views)
    if (sameName(v.name, name)) return &v;
  return nullptr;
}

// QZ is searched first, so its view wins if both catalogues have one of that name. The earlier
// layout of QZ is not searched.
const kv::ViewSpec* findRunView(std::string_view name) {
  if (const kv::ViewSpec* v = findView(qzCatalog(), name)) return v;
  return findView(yqCatalog(), name);
}

const FieldDef* findField(const TableDef& table, std::string_view name) {
  for (const FieldDef& f : table.fields)
    if (sameName(f.name, name)) return &f;
  return nullptr;
}

// Width 8 with 2 decimals gives N(8,2), and without decimals N(8); a C field of width 10 gives
// C(10). Other types are just their letter, whatever width the definition states.
std::string dataTypeText(const FieldDef& field) {
  switch (field.type) {
    case 'C':
      return "C(" + std::to_string(field.width) + ")";
    case 'N':
      if (field.decimals == 0) return "N(" + std::to_string(field.width) + ")";
      return "N(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
    default:
      return std::string(1, field.type);
  }
}

kv::Result<std::vector<ViewFieldDef>> viewFields(const DatabaseDef& db, const kv::ViewSpec& view) {
  const TableDef* table = findTable(db, view.table);
  if (table == nullptr)
    return kv::Status(kv::Code::kNotFound, "檢視表 " + std::string(view.name) +
                                               ":沒有基底資料表 " + std::string(view.table));
  auto isKey = [&](std::string_view name) {
    return std::any_of(view.keyFields.begin(), view.keyFields.end(),
                       [&](std::string_view k) { return sameName(k, name); });
  };
  // The key mark depends only on the view's key list, independently of whether the field is
  // updatable. A type override replaces the text from dataTypeText but not the field definition
  // that `field` points to.
  auto make = [&](const FieldDef& f, bool updatable, std::string_view typeOverride) {
    ViewFieldDef out;
    out.field = &f;
    out.keyField = isKey(f.name);
    out.updatable = updatable;
    // Built from the view's database and the table's own spelling of its name, for example
    // qz!supkind.line_no.
    out.updateName = std::string(view.database) + "!" + std::string(table->name) + "." +
                     std::string(f.name);
    out.dataType = typeOverride.empty() ? dataTypeText(f) : std::string(typeOverride);
    return out;
  };

  std::vector<ViewFieldDef> out;
  if (view.fields.empty()) {
    for (const FieldDef& f : table->fields) {
      bool excepted = std::any_of(view.updatableExceptions.begin(), view.updatableExceptions.end(),
                                  [&](std::string_view e) { return sameName(e, f.name); });
      // The exceptions reverse the general flag. If all fields are updatable, an excepted one is
      // not; if none are, an excepted one is. A field outside the list follows the flag.
      out.push_back(make(f, view.allFieldsUpdatable != excepted, {}));
    }
    return out;
  }
  // With an explicit list, the view's order counts and each entry brings its own flag;
  // allFieldsUpdatable and the exceptions play no part.
  for (const kv::ViewFieldSpec& spec : view.fields) {
    const FieldDef* f = findField(*table, spec.name);
    if (f == nullptr)
      return kv::Status(kv::Code::kNotFound, "檢視表 " + std::string(view.name) + ":資料表 " +
                                                 std::string(table->name) + " 沒有欄位 " +
                                                 std::string(spec.name));
    out.push_back(make(*f, spec.updatable, spec.typeOverride));
  }
  return out;
}

namespace build {

kv::FilterTerm atOrAfterParameter(std::string_view field, std::string_view parameter) {
  return {field, kv::CompareOp::kGe, kv::OperandKind::kParameter, parameter};
}
kv::FilterTerm equalsParameter(std::string_view field, std::string_view parameter) {
  return {field, kv::CompareOp::kEq, kv::OperandKind::kParameter, parameter};
}
// Kept as a separate operand kind from a parameter, although viewSql writes both with a question
// mark.
kv::FilterTerm equalsCursorField(std::string_view field, std::string_view aliasDotField) {
  return {field, kv::CompareOp::kEq, kv::OperandKind::kCursorField, aliasDotField};
}
kv::FilterTerm equalsLiteral(std::string_view field, std::string_view literal) {
  return {field, kv::CompareOp::kEq, kv::OperandKind::kLiteral, literal};
}

namespace {

kv::ViewSpec baseView(std::string_view name, std::string_view tables,
                      std::vector<kv::ViewFieldSpec> fields, std::vector<kv::FilterTerm> filter,
                      std::vector<std::string_view> order) {
  // "qz!supkind" splits at position 2 into database "qz" and table "supkind", while `tables` keeps
  // the whole text. A text without the mark is a mistake in the catalogue and throws.
  size_t bang = tables.find('!');
  if (bang == std::string_view::npos) throw std::logic_error("view tables without database");
  kv::ViewSpec v;
  v.name = name;
  v.database = tables.substr(0, bang);
  v.table = tables.substr(bang + 1);
  v.tables = tables;
  v.fields = std::move(fields);
  v.filter = std::move(filter);
  v.order = std::move(order);
  return v;
}

}  // namespace

kv::ViewSpec editView(std::string_view name, std::string_view tables,
                      std::vector<kv::ViewFieldSpec> fields, std::vector<kv::FilterTerm> filter,
                      std::vector<std::string_view> order, std::vector<std::string_view> keyFields) {
  kv::ViewSpec v = baseView(name, tables, std::move(fields), std::move(filter), std::move(order));
  v.keyFields = std::move(keyFields);
  v.sendUpdates = true;
  return v;
}

kv::ViewSpec readOnlyView(std::string_view name, std::string_view tables,
                          std::vector<kv::ViewFieldSpec> fields, std::vector<kv::FilterTerm> filter,
                          std::vector<std::string_view> order, bool updatable) {
  kv::ViewSpec v = baseView(name, tables, std::move(fields), std::move(filter), std::move(order));
  // The flag is set in both places because viewFields reads the general one when the field list is
  // empty and the individual ones otherwise. Key fields and sendUpdates keep their defaults.
  v.allFieldsUpdatable = updatable;
  for (kv::ViewFieldSpec& f : v.fields) f.updatable = updatable;
  return v;
}

std::vector<kv::ViewFieldSpec> fieldList(std::initializer_list<std::string_view> names,
                                         bool updatable) {
  std::vector<kv::ViewFieldSpec> out;
  // The empty type override lets viewFields derive the type from the table.
  for (std::string_view n : names) out.push_back({n, {}, updatable});
  return out;
}

// Keeps the table's field order. A name in `left_out` that the table lacks has no effect and
// raises no error.
std::vector<kv::ViewFieldSpec> fieldsExcept(const TableDef& table,
                                            std::initializer_list<std::string_view> left_out,
                                            bool updatable) {
  std::vector<kv::ViewFieldSpec> out;
  for (const FieldDef& f : table.fields)
    if (std::none_of(left_out.begin(), left_out.end(),
                     [&](std::string_view n) { return sameName(n, f.name); }))
      out.push_back({f.name, {}, updatable});
  return out;
}

// Works on a copy, so the given table is unchanged. A count of 3 keeps the first three fields; a
// count at or above the number of fields keeps them all. The tags are copied as they are.
TableDef firstFields(const TableDef& table, size_t count) {
  TableDef out = table;
  if (count < out.fields.size()) out.fields.resize(count);
  return out;
}

// Returns a reference into `table`, so a change made through it alters the definition itself.
// Unlike findField it throws when the name is missing, so a mistyped edit cannot pass unnoticed.
FieldDef& fieldNamed(TableDef& table, std::string_view name) {
  for (FieldDef& f : table.fields)
    if (sameName(f.name, name)) return f;
  throw std::logic_error("catalogue edit names a missing field: " + std::string(name));
}

}  // namespace build
}  // namespace kv::schema
