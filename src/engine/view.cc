/*
 * Turns a view's declarative definition into a CompiledView checked against the real layout of its
 * base table, and shapes single values to a field's type and width. Compilation resolves output
 * fields first, then turns order and key names into indices of those fields, so the steps cannot
 * be swapped. The first name or type that does not fit ends it with an error Status, and no partly
 * built view is returned.
 */
#include "engine/view.h"

#include <algorithm>
#include <cctype>

#include "engine/text.h"

namespace kv {

namespace {


}  // namespace

Result<CursorField> parseDataType(std::string_view t) {
  CursorField f;
  if (t.empty()) return Status(Code::kInvalid, "資料型態是空的");
  f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  std::string_view rest = t.substr(1);
  // "N(6,1)" leaves "(6,1)", whose inner text splits at the comma into width 6 and decimals 1.
  // "C(10)" has no comma, so substr takes the whole text and decimals stays 0.
  if (!rest.empty()) {
    if (rest.front() != '(' || rest.back() != ')') return Status(Code::kInvalid, "資料型態錯誤 " + std::string(t));
    std::string inner(rest.substr(1, rest.size() - 2));
    auto comma = inner.find(',');
    try {
      f.width = std::stoi(inner.substr(0, comma));
      if (comma != std::string::npos) f.decimals = std::stoi(inner.substr(comma + 1));
    } catch (...) {
      // std::stoi throws both for text without a leading number, as in "C()", and for a number too
      // large for int; both become an ordinary error Status.
      return Status(Code::kInvalid, "資料型態錯誤 " + std::string(t));
    }
  } else {
    switch (f.type) {
      case 'D': case 'T': case 'Y': case 'B': f.width = 8; break;
      case 'L': f.width = 1; break;
      case 'M': case 'I': f.width = 4; break;
      default: return Status(Code::kInvalid, "資料型態缺少寬度 " + std::string(t));
    }
  }
  return f;
}

Value blankValue(const CursorField& f) {
  // blankOf gives empty text for C, so the padding is made here: width 3 yields three spaces.
  if (f.type == 'C') return Value::text(std::string(static_cast<size_t>(f.width), ' '));
  return Value::blankOf(f.type);
}

Value fitValue(const CursorField& f, const Value& v) {
  if (f.type == 'C' && v.kind() == Value::Kind::kText) return Value::text(text::pad(v.asText(), static_cast<size_t>(f.width)));
  // Values of different kinds never compare equal, so integer 5 has to become a Decimal before it
  // can match what an N or F field holds. Combinations not handled here pass through unchanged.
  if ((f.type == 'N' || f.type == 'F') && v.kind() == Value::Kind::kInt) return Value::decimal(Decimal::fromInt(v.asInt()));
  return v;
}

int CompiledView::fieldIndex(std::string_view name) const {
  // Only the argument needs lowering, because compile stores the field names in lower case.
  std::string n = text::lower(name);
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == n) return static_cast<int>(i);
  return -1;
}

Result<CompiledView> CompiledView::compile(const ViewSpec& spec, const RecordLayout& base) {
  CompiledView v;
  v.spec = spec;
  v.database = text::lower(spec.database);
  std::string tablesPrefix = v.database + "!" + text::lower(spec.table);
  auto keyed = [&](std::string_view n) {
    return std::any_of(spec.keyFields.begin(), spec.keyFields.end(),
                       [&](std::string_view k) { return text::lower(k) == text::lower(n); });
  };
  auto addField = [&](std::string_view name, std::string_view typeOverride, bool updatable) -> Status {
    int bi = base.find(name);
    if (bi < 0) return Status(Code::kNotFound, "檢視 " + std::string(spec.name) + ":沒有欄位 " + std::string(name));
    const FieldInfo& bf = base.fields[static_cast<size_t>(bi)];
    CursorField f;
    f.name = text::lower(name);
    f.type = bf.type;
    f.width = bf.length;
    f.decimals = bf.decimals;
    // The override is only a check: type, width and decimals were already taken from the table,
    // and an override that differs from them is refused.
    if (!typeOverride.empty()) {
      auto o = parseDataType(typeOverride);
      if (!o.ok()) return o.status();
      if (o.value().type != bf.type)
        return Status(Code::kUnsupported, "檢視 " + std::string(spec.name) + ":不能改變欄位 " + f.name + " 的型態");
      // A view field narrower or wider than its table's would cut what it
      // reads and write the cut value back over the stored one.
      if (o.value().width != bf.length || o.value().decimals != bf.decimals)
        return Status(Code::kUnsupported, "檢視 " + std::string(spec.name) + " 的欄位 " + f.name + " 寬度與資料表 " +
                                              std::string(spec.table) + " 不同");
    }
    f.baseIndex = bi;
    f.key = keyed(name);
    f.updatable = updatable;
    f.updateName = tablesPrefix + "." + f.name;
    v.fields.push_back(std::move(f));
    return Status::Ok();
  };
  if (spec.fields.empty()) {
    for (const auto& bf : base.fields) {
      bool upd = spec.allFieldsUpdatable;
      // An exception flips the view-wide setting: with allFieldsUpdatable false, a listed field
      // becomes updatable and the others stay read-only.
      for (auto e : spec.updatableExceptions)
        if (text::lower(e) == text::lower(bf.name)) upd = !upd;
      KV_RETURN_IF_ERROR(addField(bf.name, {}, upd));
    }
  } else {
    for (const auto& vf : spec.fields) KV_RETURN_IF_ERROR(addField(vf.name, vf.typeOverride, vf.updatable));
  }
  // Sort and key fields are looked up among the output fields, so a view must show each field it
  // sorts by or uses as a key.
  for (auto o : spec.order) {
    int i = v.fieldIndex(o);
    if (i < 0) return Status(Code::kNotFound, "檢視 " + std::string(spec.name) + ":沒有排序欄位 " + std::string(o));
    v.order.push_back(i);
  }
  for (auto k : spec.keyFields) {
    int i = v.fieldIndex(k);
    if (i < 0) return Status(Code::kNotFound, "檢視 " + std::string(spec.name) + ":沒有鍵值欄位 " + std::string(k));
    v.keyFields.push_back(i);
  }
  // Filter fields are looked up in the base table instead, so a view may filter on a field it does
  // not show.
  for (const auto& t : spec.filter)
    if (base.find(t.field) < 0)
      return Status(Code::kNotFound, "檢視 " + std::string(spec.name) + ":沒有篩選欄位 " + std::string(t.field));
  v.sendUpdates = spec.sendUpdates;
  return v;
}

}  // namespace kv
