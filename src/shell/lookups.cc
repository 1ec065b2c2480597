/*
 * Finds the value that belongs to a key, in two ways. getfldname and get2fldname go through
 * lookUp, which moves the cursor the caller has open and answers a miss with a typed empty value;
 * getbfldname scans a scratch cursor and gathers several rows into one text. Both ways resolve the
 * return fields to indexes before searching, so a wrong field name fails even when no row would
 * match. Each holds a Reselect guard, which also covers the early error returns.
 */
#include "shell/lookups.h"

#include <vector>

#include "engine/cdx.h"
#include "engine/cursor.h"
#include "engine/predicate.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::shell {

namespace {

// Selects `alias` for the life of the guard and then the alias that was
// selected before, when there was one.
class Reselect {
 public:
  explicit Reselect(kv::Workspace& ws) : ws_(ws) {
    if (kv::Cursor* c = ws.selected()) before_ = c->alias();
  }
  ~Reselect() {
    // The alias is kept by name and looked up again because its cursor may have been closed
    // meanwhile. A destructor cannot return the status, so it is dropped.
    if (!before_.empty() && ws_.cursor(before_)) (void)ws_.select(before_);
  }

 private:
  kv::Workspace& ws_;
  std::string before_;
};

std::vector<std::string> splitPlus(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t plus = names.find('+', start);
    // After the last "+" the count is npos, which takes the rest of the text. Empty parts are
    // dropped: "name++addr+" gives name and addr.
    std::string part = kv::text::lower(kv::text::trim(names.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (!part.empty()) out.push_back(part);
    if (plus == std::string_view::npos) return out;
    start = plus + 1;
  }
}

// The fields of a "+"-joined return expression, checked against the cursor.
kv::Result<std::vector<int>> returnFieldsOf(kv::Cursor& c, std::string_view names) {
  std::vector<int> out;
  for (const std::string& n : splitPlus(names)) {
    int f = c.fieldIndex(n);
    if (f < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + c.alias() + " 沒有欄位 " + n);
    out.push_back(f);
  }
  if (out.empty()) return kv::Status(kv::Code::kInvalid, "沒有指定傳回的欄位");
  return out;
}

// The value of the return expression on the current row: the one field's
// value, or the texts of several fields concatenated.
kv::Result<kv::Value> returnValue(kv::Cursor& c, const std::vector<int>& fields) {
  if (fields.size() == 1) return c.get(fields[0]);
  std::string joined;
  for (int f : fields) {
    auto v = c.get(f);
    if (!v.ok()) return v.status();
    // In a joined expression a value that is not text adds nothing; a single field, returned
    // above, keeps its own kind.
    if (v->kind() == kv::Value::Kind::kText) joined += v->asText();
  }
  return kv::Value::text(joined);
}

// Several fields count as 'C' because returnValue joins them into text; a miss then has the same
// kind as a hit.
char typeOf(kv::Cursor& c, const std::vector<int>& fields) {
  return fields.size() == 1 ? c.fields()[static_cast<size_t>(fields[0])].type : 'C';
}

// True when the cursor's order is a tag whose expression is `keyField`
// alone, so that an exact seek finds the first row with that key.
bool orderIsKey(kv::Cursor& c, std::string_view keyField) {
  // Without a table order there is no tag to seek. Each false from here on sends lookUp to locate,
  // which needs no index.
  if (c.isView() || c.order().empty()) return false;
  auto* cdx = dynamic_cast<kv::CdxIndex*>(c.handle().table->structuralIndex());
  if (!cdx) return false;
  int tag = cdx->findTag(c.order());
  if (tag < 0) return false;
  const kv::KeyExpr& e = cdx->tags()[static_cast<size_t>(tag)].expr;
  // The expression is compared as text, ignoring case and outer blanks: a tag on upper(code) does
  // not qualify for the field code, since its keys may differ from the field's values.
  return e.isCharacter() && kv::text::lower(kv::text::trim(e.text())) == kv::text::lower(kv::text::trim(keyField));
}

kv::Result<kv::Value> lookUp(kv::Workspace& ws, std::string_view alias, const kv::Predicate& match,
                             const kv::Value* seekValue, std::string_view seekField,
                             std::string_view returnField) {
  // Must be built before the select below, or it would remember the looked-up alias instead of the
  // caller's.
  Reselect reselect(ws);
  kv::Cursor* c = ws.cursor(alias);
  if (!c) return kv::Status(kv::Code::kNotFound, "資料表 " + std::string(alias) + " 未開啟");
  KV_RETURN_IF_ERROR(ws.select(alias));
  for (const std::string& f : match.fields()) {
    if (c->fieldIndex(f) < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + c->alias() + " 沒有欄位 " + f);
  }
  auto fields = returnFieldsOf(*c, returnField);
  if (!fields.ok()) return fields.status();
  kv::Value result = typedEmpty(typeOf(*c, *fields));

  kv::Result<bool> found = false;
  if (seekValue && seekValue->kind() == kv::Value::Kind::kText && orderIsKey(*c, seekField)) {
    // The exact seek keeps "A1" from stopping at "A10"; the value's trailing blanks are cut first
    // so that padding does not count as part of the key.
    found = c->seek({kv::Value::text(kv::text::rtrim(seekValue->asText()))}, /*exact=*/true);
  } else {
    found = c->locate(match);
  }
  if (!found.ok()) return found.status();
  if (*found) {
    auto v = returnValue(*c, *fields);
    if (!v.ok()) return v.status();
    result = std::move(v).value();
  }
  return result;
}

}  // namespace

kv::Value typedEmpty(char type) {
  switch (type) {
    case 'N':
    case 'F':
    case 'Y':
    case 'B':
      return kv::Value::decimal(kv::Decimal());
    case 'I':
      return kv::Value::integer(0);
    case 'D':
      return kv::Value::date(kv::Date());
    case 'L':
      return kv::Value::boolean(false);
    default:
      return kv::Value::text("");
  }
}

kv::Result<kv::Value> getfldname(kv::Workspace& ws, const kv::Value& value, std::string_view alias,
                                 std::string_view keyField, std::string_view returnField) {
  const std::string key = kv::text::lower(kv::text::trim(keyField));
  return lookUp(ws, alias, kv::Predicate::equals(key, value), &value, key, returnField);
}

kv::Result<kv::Value> get2fldname(kv::Workspace& ws, const kv::Value& value1, const kv::Value& value2,
                                  std::string_view alias, std::string_view keyField1,
                                  std::string_view keyField2, std::string_view returnField) {
  const std::string k1 = kv::text::lower(kv::text::trim(keyField1));
  const std::string k2 = kv::text::lower(kv::text::trim(keyField2));
  // The null seek value makes lookUp use locate, as the seek there can test one key field only.
  return lookUp(ws, alias, kv::Predicate::allOf({kv::Predicate::equals(k1, value1), kv::Predicate::equals(k2, value2)}),
                nullptr, {}, returnField);
}

kv::Result<std::string> getbfldname(kv::Workspace& ws, RuntimeContext& ctx, const kv::Value& value,
                                    std::string_view table, std::string_view keyField,
                                    std::string_view returnFields, std::string_view returnType, int rowLimit) {
  // Declared before the scratch cursor, so destroyed after it: the caller's alias is selected
  // again once the scratch cursor's own clean-up is over.
  Reselect reselect(ws);
  ScratchCursor scratch(ctx, ws, table);
  if (!scratch.status().ok()) return scratch.status();
  kv::Cursor& c = *scratch.cursor();

  const int key = c.fieldIndex(kv::text::lower(kv::text::trim(keyField)));
  if (key < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + std::string(table) + " 沒有欄位 " + std::string(keyField));
  auto fields = returnFieldsOf(c, returnFields);
  if (!fields.ok()) return fields.status();
  const bool asDate = kv::text::upper(kv::text::trim(returnType)) == "D";
  const DateOrder order = dateOrderOf(read(ctx, mark::kDateOrder));

  std::string out;
  int taken = 0;
  KV_RETURN_IF_ERROR(c.goTop());
  // A row limit of 0 or less reads no row and gives an empty text.
  while (!c.eof() && taken < rowLimit) {
    auto k = c.get(key);
    if (!k.ok()) return k.status();
    // Two texts match by common prefix, so the scan goes on past the first hit; other kinds of
    // value are tested for equality.
    const bool match = k->kind() == kv::Value::Kind::kText && value.kind() == kv::Value::Kind::kText
                           ? kv::text::prefixEqual(k->asText(), value.asText())
                           : kv::testValues(*k, kv::CompareOp::kEq, value);
    if (match) {
      ++taken;
      auto v = c.get((*fields)[0]);
      if (asDate) {
        if (!v.ok()) return v.status();
        // In date mode the first return field alone is used, and a value that is not a date adds
        // no text, though the row still counts towards the limit.
        if (v->kind() == kv::Value::Kind::kDate) out += dateText(v->asDate(), order);
      } else {
        v = returnValue(c, *fields);
        if (!v.ok()) return v.status();
        if (v->kind() == kv::Value::Kind::kText) out += v->asText();
      }
      // The comma follows the last value too: with limit 3, rows A and B give "A,B,". A matching
      // row without text still leaves its comma, so later values keep their place.
      if (rowLimit > 1) out += ",";
    }
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  return out;
}

}  // namespace kv::shell
