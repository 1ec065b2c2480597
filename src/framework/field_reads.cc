/*
 * Turns a field read into a plain value, testing the status first and then the kind before it
 * calls that kind's accessor.
 */
#include "framework/field_reads.h"

namespace kv::framework {

kv::Result<std::string> textRead(const kv::Result<kv::Value>& read) {
  if (!read.ok()) return read.status();
  return read->kind() == kv::Value::Kind::kText ? read->asText() : std::string();
}

kv::Result<int64_t> wholeRead(const kv::Result<kv::Value>& read) {
  if (!read.ok()) return read.status();
  switch (read->kind()) {
    case kv::Value::Kind::kInt: return int64_t{read->asInt()};
    // Both number kinds are accepted, so a decimal field also reaches the caller as an int64_t.
    case kv::Value::Kind::kDecimal: return read->asDecimal().toInt64();
    default: return int64_t{0};
  }
}

kv::Result<bool> boolRead(const kv::Result<kv::Value>& read) {
  if (!read.ok()) return read.status();
  return read->kind() == kv::Value::Kind::kBool && read->asBool();
}

}  // namespace kv::framework
