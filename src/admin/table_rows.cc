/*
 * Finds a field by name in a raw record and passes the value or the fault to the engine's readers,
 * which give text, a whole number or a logical.
 */
#include "admin/table_rows.h"

#include "engine/field_values.h"

namespace kv::admin {
namespace {

kv::Result<kv::Value> fieldValue(kv::Table& t, std::string_view record, std::string_view field) {
  int i = t.fieldIndex(field);
  // A negative index means an unknown name, which must not reach get.
  if (i < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + t.path() + " 沒有欄位 " + std::string(field));
  return t.get(record, i);
}

}  // namespace

kv::Result<std::string> textField(kv::Table& t, std::string_view record, std::string_view field) {
  return kv::readText(fieldValue(t, record, field));
}

kv::Result<int64_t> numberField(kv::Table& t, std::string_view record, std::string_view field) {
  return kv::readWhole(fieldValue(t, record, field));
}

kv::Result<bool> boolField(kv::Table& t, std::string_view record, std::string_view field) {
  return kv::readBool(fieldValue(t, record, field));
}

}  // namespace kv::admin
