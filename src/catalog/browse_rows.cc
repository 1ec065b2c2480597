/*
 * Orders the record numbers of one table by a chosen sort entry and turns single record numbers
 * into the cell texts of a grid. sortBy comes first: it leaves the order either in indexed_, read
 * through a tag, or in held_, gathered by orderWhole, and fetch and quickFind read whichever is in
 * force. Texts take the path from cells or key through cellOf to a field of the table or, where
 * the table lacks the field, through nameOf to a name table. Failed reads travel back as statuses;
 * no message is shown here.
 */
#include "catalog/browse_rows.h"

#include <algorithm>

#include "engine/index_lookup.h"
#include "engine/text.h"
#include "engine/field_values.h"
#include "framework/lookup_windows.h"

namespace kv::catalog {

BrowseRows::BrowseRows(const shell::RuntimeContext& ctx, const BrowseSpec& spec, kv::Table& table,
                       std::vector<NameColumn> names)
    : ctx_(ctx), spec_(spec), table_(table), names_(std::move(names)) {}

int BrowseRows::columnOf(std::string_view field) const {
  // The position in the spec is also the grid's column number, so -1 equals no column and can
  // stand for "no mark".
  for (size_t i = 0; i < spec_.columns.size(); ++i)
    if (field == spec_.columns[i].field) return static_cast<int>(i);
  return -1;
}

kv::Result<bool> BrowseRows::sortBy(std::string_view entry) {
  const BrowseSortEntry* chosen = nullptr;
  for (const BrowseSortEntry& e : spec_.sorts)
    if (entry == e.entry) chosen = &e;
  if (!chosen) {
    // Only the mark goes. orderColumn_ still names the column of the order in force, which quick
    // find goes on using.
    marked_ = -1;
    return false;
  }
  // Both former orders go before the new one is built: fetch hands indexed_ and held_ on together,
  // so a leftover of one must not stand beside the other.
  indexed_.reset();
  held_ = framework::KeyedRows();
  const std::string field = chosen->field;
  const std::string tag = kv::tagOver(table_, field);
  if (!tag.empty()) {
    // Rows of one key by the pick key, then by record number.
    kv::Table* t = &table_;
    const std::string tieField = spec_.sorts.front().field;
    framework::OrderedRows::TieRule tie;
    // For the opening entry itself the rule stays unset: rows with equal keys there have equal
    // pick keys too, so comparing them would settle nothing.
    if (tieField != field) {
      // A row whose pick key cannot be read keeps its place by record
      // number; the read fails again, and is told, when its cells are read.
      tie = [t, tieField](uint32_t a, uint32_t b) {
        kv::Result<std::string> ka = kv::readText(t->get(a, tieField));
        kv::Result<std::string> kb = kv::readText(t->get(b, tieField));
        const int c = ka.ok() && kb.ok() ? kv::text::compare(*ka, *kb) : 0;
        // Pick keys "A1" and "A2" put the first row ahead whatever the record numbers; with equal
        // pick keys, record 7 stands before record 12.
        return c != 0 ? c < 0 : a < b;
      };
    }
    kv::Result<std::unique_ptr<framework::OrderedRows>> o = framework::OrderedRows::open(table_, tag, tie);
    if (!o.ok()) return o.status();
    indexed_ = std::move(*o);
  } else if (kv::Status st = orderWhole(field); !st.ok()) {
    return st;
  }
  // Reached only once the order stands. The column is -1 when the entry sorts by a field that no
  // column shows.
  orderColumn_ = marked_ = columnOf(field);
  return true;
}

kv::Status BrowseRows::orderWhole(const std::string& field) {
  // The field positions are looked up once, before the pass, so that each row is read by position
  // from the record already at hand.
  const int fKey = table_.fieldIndex(field), fTie = table_.fieldIndex(spec_.sorts.front().field);
  if (fKey < 0 || fTie < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + table_.path() + " 沒有欄位 " + field);
  // The key, the pick key and the record number of each row (in record
  // order): no more.
  KV_RETURN_IF_ERROR(forEachStoredRow(table_, [&](uint32_t r, const std::string& rec) -> kv::Status {
    kv::Result<kv::Value> k = table_.get(rec, fKey);
    if (!k.ok()) return k.status();
    kv::Result<std::string> pick = kv::readText(table_.get(rec, fTie));
    if (!pick.ok()) return pick.status();
    // The key is the text a cell would show, so the order and quickFind's search compare what the
    // user sees.
    held_.add(framework::cellText(ctx_, *k), r, *pick);
    return kv::Status();
  }));
  held_.sort();
  return kv::Status();
}

kv::Result<std::vector<uint32_t>> BrowseRows::fetch(framework::Fetch where, uint32_t anchor, size_t n) {
  // indexed_ is null when no tag gives the order; held_ is then the order to read.
  return framework::fetchRows(indexed_.get(), held_.held(), where, anchor, n);
}

kv::Result<std::vector<uint32_t>> BrowseRows::quickFind(std::string_view text, size_t n) {
  const std::string wanted = kv::text::trim(text);
  if (wanted.empty()) return fetch(framework::Fetch::kFirst, 0, n);
  if (indexed_) return indexed_->from(kv::Value::text(wanted), n);
  // With held keys "A1", "B2" and "C3", the text "B" has its lower bound at position 1, so the
  // rows begin at "B2".
  return held_.held().fromPosition(held_.lowerBound(wanted), n);
}

kv::Result<std::string> BrowseRows::nameOf(const NameColumn& n, const std::string& code) {
  if (!n.names || kv::text::rtrim(code).empty()) return std::string();
  kv::Result<std::optional<uint32_t>> found = kv::firstRowWithValue(*n.names, n.keyField, code);
  if (!found.ok()) return found.status();
  if (found->has_value()) {
    // A record number of 0 means the tag was asked and holds no such code. That differs from an
    // empty optional, after which the whole name table is read below.
    if (**found == 0) return std::string();
    return kv::readText(n.names->get(**found, n.nameField));
  }
  // No tag over the code: the names read once (the first row of a code wins).
  auto held = heldNames_.find(n.names);
  if (held == heldNames_.end()) {
    std::unordered_map<std::string, std::string> all;
    const int fKey = n.names->fieldIndex(n.keyField), fName = n.names->fieldIndex(n.nameField);
    if (fKey < 0 || fName < 0) return kv::Status(kv::Code::kNotFound, "名稱清單缺少代號或名稱欄位");
    KV_RETURN_IF_ERROR(forEachStoredRow(*n.names, [&](uint32_t, const std::string& rec) -> kv::Status {
      kv::Result<std::string> key = kv::readText(n.names->get(rec, fKey));
      if (!key.ok()) return key.status();
      kv::Result<std::string> name = kv::readText(n.names->get(rec, fName));
      if (!name.ok()) return name.status();
      // Keys are trimmed on the right here and again at the lookup, so a code padded to its
      // field's width meets the same code stored shorter.
      all.emplace(kv::text::rtrim(*key), std::move(*name));
      return kv::Status();
    }));
    // Stored only after a complete pass: a failed read leaves no partial map behind, and the next
    // call reads again.
    held = heldNames_.emplace(n.names, std::move(all)).first;
  }
  auto it = held->second.find(kv::text::rtrim(code));
  // An unknown code gives an empty cell, not a failure.
  return it == held->second.end() ? std::string() : it->second;
}

kv::Result<std::string> BrowseRows::cellOf(uint32_t row, const BrowseColumn& c) {
  std::string text;
  if (const int f = table_.fieldIndex(c.field); f >= 0) {
    kv::Result<kv::Value> v = table_.get(row, f);
    if (!v.ok()) return v.status();
    text = framework::cellText(ctx_, *v);
  } else {
    for (const NameColumn& n : names_) {
      if (std::string_view(n.column) != c.field) continue;
      kv::Result<std::string> code = kv::readText(table_.get(row, n.codeField));
      if (!code.ok()) return code.status();
      kv::Result<std::string> name = nameOf(n, *code);
      if (!name.ok()) return name.status();
      text = std::move(*name);
    }
  }
  // Trimmed first so that leading blanks use up none of the bytes, and again because the cut can
  // end on a blank: "  AB CD" with headBytes 3 becomes "AB CD", "AB ", then "AB". With headBytes 0
  // the text keeps its padding.
  if (c.headBytes > 0) text = kv::text::trim(kv::text::cut(kv::text::trim(text), static_cast<size_t>(c.headBytes)));
  return text;
}

kv::Result<std::vector<std::string>> BrowseRows::cells(uint32_t row) {
  std::vector<std::string> out;
  out.reserve(spec_.columns.size());
  for (const BrowseColumn& c : spec_.columns) {
    kv::Result<std::string> cell = cellOf(row, c);
    if (!cell.ok()) return cell.status();
    out.push_back(std::move(*cell));
  }
  return out;
}

kv::Result<std::string> BrowseRows::key(uint32_t row) {
  if (row == 0) return std::string(static_cast<size_t>(spec_.keyWidth), ' ');
  const int column = columnOf(spec_.keyField);
  if (column < 0) return kv::Status(kv::Code::kNotFound, std::string("瀏覽沒有欄位 ") + spec_.keyField);
  // The key goes through cellOf like a shown cell, so a headBytes of the key's column shortens it
  // too.
  return cellOf(row, spec_.columns[static_cast<size_t>(column)]);
}

}  // namespace kv::catalog
