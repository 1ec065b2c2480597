/*
 * Turns open tables into rows of values, joins side tables to them by code and writes the outcome
 * to a result table. readRows and readAllRows collect rows through the cursor, while scanRows and
 * CodeLookup::load share a scan that reads the table directly when it can. These walks look up
 * their fields by name once and read by position from then on. A failure, be it from workGoesOn, a
 * filter or a visitor, ends the walk and comes back as a Status.
 */
#include "reports/list_gather.h"

#include <QDate>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"

namespace kv::reports {

std::string codeKey(const kv::Value& v) {
  if (v.kind() != kv::Value::Kind::kText) return {};
  return kv::text::trim(v.asText());
}

int32_t dayOf(const kv::Value& v) { return v.kind() == kv::Value::Kind::kDate ? v.asDate().julian() : 0; }

int64_t wholeOf(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kInt) return v.asInt();
  if (v.kind() == kv::Value::Kind::kDecimal) return v.asDecimal().toInt64();
  return 0;
}

double numberOf(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kDecimal) return v.asDecimal().toDouble();
  return static_cast<double>(wholeOf(v));
}

std::string textOf(const kv::Value& v) { return v.kind() == kv::Value::Kind::kText ? v.asText() : std::string(); }

int SourceRows::at(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (kv::text::lower(fields[i].name) == kv::text::lower(name)) return static_cast<int>(i);
  return -1;
}

namespace {

// Walks the cursor from its first row to the end and returns it to the first row on success; a
// failure part way leaves it where the walk stopped. One row buffer serves all visits, so a
// visitor that keeps the values must copy them, as readFields does.
kv::Status visitFields(kv::Cursor* c, const std::vector<int>& idx, const RowFilter& keep, const RowVisitor& visit) {
  KV_RETURN_IF_ERROR(c->goTop());
  std::vector<kv::Value> row;
  // The total is 0 when the cursor has no table behind it. `seen` also advances on rows the filter
  // drops.
  const uint64_t total = c->handle().table ? c->handle().table->recordCount() : 0;
  for (uint64_t seen = 0; !c->eof(); ++seen) {
    KV_RETURN_IF_ERROR(workGoesOn(seen, total));
    if (keep) {
      kv::Result<bool> kept = keep(*c);
      if (!kept.ok()) return kept.status();
      if (!kept.value()) {
        // Without this skip before the continue, the loop would stay on the refused row for ever.
        KV_RETURN_IF_ERROR(c->skip(1));
        continue;
      }
    }
    row.clear();
    row.reserve(idx.size());
    for (int i : idx) {
      kv::Result<kv::Value> v = c->get(i);
      if (!v.ok()) return v.status();
      row.push_back(std::move(v.value()));
    }
    KV_RETURN_IF_ERROR(visit(row));
    KV_RETURN_IF_ERROR(c->skip(1));
  }
  return c->goTop();
}

kv::Result<SourceRows> readFields(kv::Cursor* c, const std::vector<int>& idx, const RowFilter& keep = {}) {
  SourceRows out;
  for (int i : idx) out.fields.push_back(c->fields()[i]);
  KV_RETURN_IF_ERROR(visitFields(c, idx, keep, [&](const std::vector<kv::Value>& row) {
    out.rows.push_back(row);
    return kv::Status::Ok();
  }));
  return out;
}

// Tests the cursor before its first use, so callers may dereference it once this succeeds.
// Positions come back in the order of `fields`, and the first absent name fails the whole lookup.
kv::Result<std::vector<int>> fieldPositions(kv::Cursor* c, std::string_view table,
                                            const std::vector<std::string_view>& fields) {
  if (!c) return kv::Status(kv::Code::kInvalid, std::string(table) + " 未開啟");
  std::vector<int> idx;
  for (std::string_view f : fields) {
    const int i = c->fieldIndex(f);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string(table) + " 沒有欄位 " + std::string(f));
    idx.push_back(i);
  }
  return idx;
}

}  // namespace

kv::Result<SourceRows> readRows(kv::Cursor* c, std::string_view table, std::initializer_list<std::string_view> fields,
                                const RowFilter& keep) {
  kv::Result<std::vector<int>> idx = fieldPositions(c, table, fields);
  if (!idx.ok()) return idx.status();
  return readFields(c, idx.value(), keep);
}

namespace {

kv::Status scanNamed(kv::Cursor* c, std::string_view table, const std::vector<std::string_view>& fields,
                     const RowVisitor& row, const RowFilter& keep) {
  kv::Result<std::vector<int>> positions = fieldPositions(c, table, fields);
  if (!positions.ok()) return positions.status();
  const std::vector<int>& idx = positions.value();
  // The cursor walk is taken for a filter, which needs a cursor standing on the row, and for a
  // view or buffered changes, where the table alone would not give the cursor's rows.
  if (keep || c->isView() || c->hasChanges() || !c->handle().table) return visitFields(c, idx, keep, row);
  // Straight from the table: the committed rows, without their deleted ones.
  kv::Table& t = *c->handle().table;
  // The table is asked for its own positions, since those found above index the cursor's fields.
  std::vector<int> at;
  for (std::string_view f : fields) {
    const int i = t.fieldIndex(f);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string(table) + " 沒有欄位 " + std::string(f));
    at.push_back(i);
  }
  // Must come before recordCount(), so that the loop's limit is read from the refreshed table.
  KV_RETURN_IF_ERROR(t.refresh());
  std::vector<kv::Value> values(at.size());
  const uint32_t count = t.recordCount();
  for (uint32_t r = 1; r <= count; ++r) {
    KV_RETURN_IF_ERROR(workGoesOn(r, count));
    kv::Result<std::string_view> rec = t.recordView(r);
    if (!rec.ok()) return rec.status();
    if (t.isDeleted(rec.value())) continue;
    for (size_t k = 0; k < at.size(); ++k) {
      kv::Result<kv::Value> v = t.get(rec.value(), at[k]);
      if (!v.ok()) return v.status();
      values[k] = std::move(v.value());
    }
    KV_RETURN_IF_ERROR(row(values));
  }
  return kv::Status::Ok();
}

}  // namespace

kv::Status scanRows(kv::Cursor* c, std::string_view table, std::initializer_list<std::string_view> fields,
                    const RowVisitor& row, const RowFilter& keep) {
  return scanNamed(c, table, std::vector<std::string_view>(fields), row, keep);
}

kv::Result<SourceRows> readAllRows(kv::Cursor* c, std::string_view table, const RowFilter& keep) {
  if (!c) return kv::Status(kv::Code::kInvalid, std::string(table) + " 未開啟");
  std::vector<int> idx;
  for (size_t i = 0; i < c->fields().size(); ++i) idx.push_back(static_cast<int>(i));
  return readFields(c, idx, keep);
}

// A blank or non-date value counts as day 0, so a range starting at 1 drops it and one starting at
// 0 keeps it. `field` is captured as a pointer and must outlive the filter, as a string literal
// does.
RowFilter dateFilter(const char* field, int32_t from, int32_t to) {
  return [field, from, to](kv::Cursor& c) -> kv::Result<bool> {
    kv::Result<kv::Value> v = c.get(std::string_view(field));
    if (!v.ok()) return v.status();
    const int32_t day = dayOf(v.value());
    return day >= from && day <= to;
  };
}

kv::Result<CodeLookup> CodeLookup::load(kv::Cursor* c, std::string_view table, std::string_view keyField,
                                        std::initializer_list<std::string_view> fields) {
  kv::Result<std::vector<int>> idx = fieldPositions(c, table, fields);
  if (!idx.ok()) return idx.status();
  CodeLookup out;
  for (int i : idx.value()) out.fields_.push_back(c->fields()[i]);
  // The key goes first, so r[0] is the code and the values from r[1] on line up with fields_.
  std::vector<std::string_view> names = {keyField};
  names.insert(names.end(), fields.begin(), fields.end());
  KV_RETURN_IF_ERROR(scanNamed(c, table, names, [&](const std::vector<kv::Value>& r) {
    std::string code = codeKey(r[0]);
    // The count() test makes the first row win. Blank codes are left out, which is why find()
    // answers null for one.
    if (!code.empty() && !out.rows_.count(code)) out.rows_.emplace(std::move(code), std::vector<kv::Value>(r.begin() + 1, r.end()));
    return kv::Status::Ok();
  }, {}));
  return out;
}

const std::vector<kv::Value>* CodeLookup::find(const kv::Value& code) const {
  auto it = rows_.find(codeKey(code));
  return it == rows_.end() ? nullptr : &it->second;
}

// Appends one value per joined field whether or not a row matched, so that later columns keep
// their positions: with three fields, an unknown code adds three nulls.
void CodeLookup::join(std::vector<kv::Value>& row, const kv::Value& code) const {
  const std::vector<kv::Value>* r = find(code);
  for (size_t i = 0; i < fields_.size(); ++i) row.push_back(r ? (*r)[i] : kv::Value::null());
}

kv::Result<uint64_t> writeResult(const std::string& path, const ResultFields& fields,
                                 const std::vector<std::vector<kv::Value>>& rows) {
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(path, fields.specs());
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  const std::string blank = table.blankRecord();
  for (const std::vector<kv::Value>& row : rows) {
    std::string rec = blank;
    // Stops at the shorter of row and specs; fields without a value stay as they are in the blank
    // record.
    for (size_t f = 0; f < row.size() && f < fields.specs().size(); ++f)
      KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), row[f]));
    kv::Result<uint32_t> r = table.append(rec);
    if (!r.ok()) return r.status();
  }
  KV_RETURN_IF_ERROR(table.close());
  return static_cast<uint64_t>(rows.size());
}

QVariant dateVariable(const kv::Date& d) {
  return d.isEmpty() ? QVariant(QDate()) : QVariant(QDate(d.year(), d.month(), d.day()));
}

// The trim works on the stored bytes, before the Big5 text becomes UTF-8.
QVariant textVariable(std::string_view stored) {
  return QString::fromStdString(kv::big5::toUtf8(kv::text::trim(stored)));
}

void setDateVariable(kv::report::Variables& v, const char* name, const kv::Date& d) {
  v.set(QString::fromLatin1(name), dateVariable(d));
}

void setTextVariable(kv::report::Variables& v, const char* name, const std::string& stored) {
  v.set(QString::fromLatin1(name), textVariable(stored));
}

// Packs the arguments into a request and hands back whatever runPrintRoutine answers, failures
// included.
kv::Result<PrintOutcome> printList(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output, kv::Workspace& ws,
                                   const char* layout, kv::report::Variables vars, const kv::shell::OutputRequest& outputRequest, const GatherFn& gather) {
  PrintRequest req;
  req.target = outputRequest;
  req.layout = layout;
  req.vars = std::move(vars);
  return runPrintRoutine(ctx, output, ws, req, gather);
}

}  // namespace kv::reports
