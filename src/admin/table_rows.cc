#include "admin/table_rows.h"

namespace kv::admin {
namespace {

kv::Result<kv::Value> fieldValue(kv::Table& t, std::string_view record, std::string_view field) {
  int i = t.fieldIndex(field);
  if (i < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + t.path() + " 沒有欄位 " + std::string(field));
  return t.get(record, i);
}

}  // namespace

kv::Result<std::string> textField(kv::Table& t, std::string_view record, std::string_view field) {
  kv::Result<kv::Value> r = fieldValue(t, record, field);
  if (!r.ok()) return r.status();
  const kv::Value& v = r.value();
  if (v.kind() != kv::Value::Kind::kText) return std::string();
  return v.asText();
}

kv::Result<int64_t> numberField(kv::Table& t, std::string_view record, std::string_view field) {
  kv::Result<kv::Value> r = fieldValue(t, record, field);
  if (!r.ok()) return r.status();
  const kv::Value& v = r.value();
  switch (v.kind()) {
    case kv::Value::Kind::kInt: return int64_t{v.asInt()};
    case kv::Value::Kind::kDecimal: return v.asDecimal().toInt64();
    default: return int64_t{0};
  }
}

kv::Result<bool> boolField(kv::Table& t, std::string_view record, std::string_view field) {
  kv::Result<kv::Value> r = fieldValue(t, record, field);
  if (!r.ok()) return r.status();
  const kv::Value& v = r.value();
  return v.kind() == kv::Value::Kind::kBool && v.asBool();
}

}  // namespace kv::admin
