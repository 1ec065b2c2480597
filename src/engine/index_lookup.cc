/*
 * Matches a field name against the key expressions of an index's tags, then seeks the chosen tag
 * for a value. firstRowWithValue depends on tagOver for the tag and reads the row behind the entry
 * before it gives a record number.
 */
#include "engine/index_lookup.h"

#include "engine/cdx.h"
#include "engine/table_order.h"
#include "engine/text.h"

namespace kv {

std::string tagOver(Table& table, std::string_view field, bool characterOnly) {
  auto* cdx = dynamic_cast<CdxIndex*>(table.structuralIndex());
  if (!cdx) return {};
  const std::string wanted = text::lower(text::trim(field));
  for (const CdxIndex::TagInfo& t : cdx->tags()) {
    // A unique tag keeps one row of each key only; its first row need not
    // be the first live one.
    if (t.unique()) continue;
    if ((t.expr.isCharacter() || !characterOnly) && text::lower(text::trim(t.expr.text())) == wanted) return t.name;
  }
  return {};
}

Result<std::optional<uint32_t>> firstRowWithValue(Table& table, std::string_view field, std::string_view value) {
  const int fi = table.fieldIndex(field);
  if (fi < 0) return Status(Code::kNotFound, "no field " + std::string(field));
  const std::string wanted = text::rtrim(value);
  const std::string tag = tagOver(table, field);
  if (tag.empty() || wanted.empty()) return std::optional<uint32_t>();
  // The length is that of the trimmed value: "AB  " is still sought in a field 2 wide, while "ABC"
  // gives 0 without a seek.
  if (wanted.size() > static_cast<size_t>(table.layout().fields[static_cast<size_t>(fi)].length))
    return std::optional<uint32_t>(0u);
  KV_RETURN_IF_ERROR(table.refresh());
  TableOrder order(table);
  KV_RETURN_IF_ERROR(order.setOrder(tag));
  Result<bool> found = order.seek(Value::text(wanted), TableOrder::SeekMode::kExact);
  if (!found.ok()) return found.status();
  if (!*found || order.eof()) return std::optional<uint32_t>(0u);
  Result<Value> held = table.get(order.recno(), fi);
  if (!held.ok()) return held.status();
  // An entry that disagrees with its row proves nothing about the other rows, so the answer is
  // nullopt and not 0.
  if (held->kind() != Value::Kind::kText || !text::equal(held->asText(), wanted)) return std::optional<uint32_t>();
  return std::optional<uint32_t>(order.recno());
}

}  // namespace kv
