/*
 * Reads a table's live rows from the table itself, not through a cursor, and copies a chosen set
 * of them into a new table. forEachStoredRow does the walk; storedRowsInOrder runs it with a
 * filter and returns record numbers only, which writeStoredRows then reads again and copies. The
 * first error ends the work and comes back to the caller. positionOnKey stands apart: it moves a
 * cursor to a key.
 */
#include "catalog/stored_rows.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/cursor.h"
#include "engine/text.h"

namespace kv::catalog {

kv::Status forEachStoredRow(kv::Table& t, const std::function<kv::Status(uint32_t, const std::string&)>& visit) {
  KV_RETURN_IF_ERROR(t.refresh());
  // nextLive gives the next live row after r, and 0 when there is none, so the walk starts from 0:
  // with row 2 of three deleted, r becomes 1, 3 and then 0.
  for (uint32_t r = 0;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) return kv::Status();
    kv::Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    KV_RETURN_IF_ERROR(visit(r, *rec));
  }
}

kv::Result<std::string> storedText(kv::Table& t, const std::string& record, int field) {
  kv::Result<kv::Value> v = t.get(record, field);
  if (!v.ok()) return v.status();
  return v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
}

kv::Result<std::vector<uint32_t>> storedRowsInOrder(kv::Table& t, std::string_view orderField,
                                                    const std::function<kv::Result<bool>(const std::string&)>& keep) {
  const int fOrder = t.fieldIndex(orderField);
  if (fOrder < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + t.path() + " 沒有欄位 " + std::string(orderField));
  std::vector<std::pair<std::string, uint32_t>> hits;
  kv::Status st = forEachStoredRow(t, [&](uint32_t r, const std::string& rec) -> kv::Status {
    // A failing filter ends the whole walk, while a false answer only skips the row.
    if (keep) {
      kv::Result<bool> ok = keep(rec);
      if (!ok.ok()) return ok.status();
      if (!*ok) return kv::Status();
    }
    kv::Result<std::string> key = storedText(t, rec, fOrder);
    if (!key.ok()) return key.status();
    hits.emplace_back(*key, r);
    return kv::Status();
  });
  if (!st.ok()) return st;
  // The hits were gathered in record order, so a stable sort is needed to keep rows with equal
  // keys in that order.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return kv::text::compare(a.first, b.first) < 0; });
  std::vector<uint32_t> rows;
  rows.reserve(hits.size());
  for (const auto& h : hits) rows.push_back(h.second);
  return rows;
}

kv::Status writeStoredRows(kv::Table& t, const std::vector<uint32_t>& rows, const std::string& path,
                           const NameColumn* name) {
  std::vector<kv::FieldSpec> specs;
  // Entry i holds the source field of new field i. With a system field at source position 2 it
  // runs 0, 1, 3, so the field numbers of the two tables differ from there on.
  std::vector<int> from;
  for (size_t i = 0; i < t.layout().fields.size(); ++i) {
    const kv::FieldInfo& f = t.layout().fields[i];
    if (f.flags & 0x01) continue;  // system fields (null flags) are not copied
    specs.push_back({f.name, f.type, f.length, f.decimals});
    from.push_back(static_cast<int>(i));
  }
  std::map<std::string, std::string> names;
  int fCode = -1;
  if (name) {
    int width = name->width;
    if (name->names) {
      const int fKey = name->names->fieldIndex(name->keyField), fName = name->names->fieldIndex(name->nameField);
      if (fKey < 0 || fName < 0) return kv::Status(kv::Code::kNotFound, "名稱清單缺少代號或名稱欄位");
      width = name->names->layout().fields[static_cast<size_t>(fName)].length;
      KV_RETURN_IF_ERROR(forEachStoredRow(*name->names, [&](uint32_t, const std::string& rec) -> kv::Status {
        kv::Result<std::string> key = storedText(*name->names, rec, fKey), text = storedText(*name->names, rec, fName);
        if (!key.ok()) return key.status();
        if (!text.ok()) return text.status();
        // emplace leaves an existing entry alone, which is what makes the first row of a code win.
        names.emplace(kv::text::rtrim(*key), *text);
        return kv::Status();
      }));
    }
    fCode = t.fieldIndex(name->codeField);
    if (fCode < 0) return kv::Status(kv::Code::kNotFound, "資料表 " + t.path() + " 沒有欄位 " + std::string(name->codeField));
    // Added last, so the column's index in the new table is from.size(), which the row loop relies
    // on.
    specs.push_back({name->column, 'C', width, 0});
  }
  kv::Result<std::unique_ptr<kv::Table>> made = kv::Table::create(path, specs);
  if (!made.ok()) return made.status();
  kv::Table& dst = **made;
  for (uint32_t r : rows) {
    kv::Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string out = dst.blankRecord();
    for (size_t i = 0; i < from.size(); ++i) {
      kv::Result<kv::Value> v = t.get(*rec, from[i]);
      if (!v.ok()) return v.status();
      KV_RETURN_IF_ERROR(dst.set(out, static_cast<int>(i), *v));
    }
    if (fCode >= 0) {
      kv::Result<std::string> code = storedText(t, *rec, fCode);
      if (!code.ok()) return code.status();
      const std::string key = kv::text::rtrim(*code);
      // The column starts blank, so an unmatched code needs no write. An empty key is excluded
      // because a names row with a blank code would otherwise match it.
      if (auto it = names.find(key); !key.empty() && it != names.end())
        KV_RETURN_IF_ERROR(dst.set(out, static_cast<int>(from.size()), kv::Value::text(it->second)));
    }
    kv::Result<uint32_t> appended = dst.append(out);
    if (!appended.ok()) return appended.status();
  }
  return dst.close();
}

kv::Status positionOnKey(kv::Cursor& c, std::string_view key, int width) {
  if (!kv::text::trim(key).empty()) {
    // A short key is filled with blanks before the seek: "12" at width 10 is sought with eight
    // blanks behind it.
    kv::Result<bool> found = c.seek({kv::Value::text(kv::text::pad(key, static_cast<size_t>(width)))}, true);
    if (!found.ok()) return found.status();
    if (*found) return kv::Status();
  }
  return c.goTop();
}

}  // namespace kv::catalog
