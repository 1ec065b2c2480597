#include "reports/pdayqzcrm.h"

#include <algorithm>
#include <unordered_map>

#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/list_gather.h"

namespace kv::reports {

namespace {

std::string key(const kv::Value& v) {
  if (v.kind() != kv::Value::Kind::kText) return {};
  return kv::text::trim(v.asText());
}

// Calls fn(get, recno) for every row of `c` in its order, where get(i) reads
// its field i.  A table cursor without pending changes is read straight from its
// table, record by record, decoding only the fields asked for; any other
// cursor (a view, buffered rows) through the cursor's moves.  The cursor is
// left on its first row.
template <typename Fn>
kv::Status scanRows(kv::Cursor& c, Fn&& fn) {
  if (!c.isView() && !c.hasChanges() && c.order().empty() && c.handle().table) {
    kv::Table& t = *c.handle().table;
    KV_RETURN_IF_ERROR(t.refresh());
    std::vector<int> map;
    for (const kv::CursorField& f : c.fields()) map.push_back(t.fieldIndex(f.name));
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      KV_RETURN_IF_ERROR(workGoesOn(r, t.recordCount()));
      kv::Result<std::string_view> rec = t.recordView(r);
      if (!rec.ok()) return rec.status();
      if (t.isDeleted(rec.value())) continue;
      // The view is valid until the next call on the table: copy the record
      // when a memo (another read) is asked for.
      std::string copy;
      std::string_view view = rec.value();
      auto get = [&](int i) -> kv::Result<kv::Value> {
        if (map[i] < 0) return kv::Value::null();
        if (c.fields()[i].type == 'M' && copy.empty()) {
          copy.assign(view);
          view = copy;
        }
        return t.get(view, map[i]);
      };
      KV_RETURN_IF_ERROR(fn(get, r));
    }
    return c.goTop();
  }
  KV_RETURN_IF_ERROR(c.goTop());
  for (uint64_t seen = 0; !c.eof(); ++seen) {
    KV_RETURN_IF_ERROR(workGoesOn(seen, 0));
    auto get = [&](int i) { return c.get(i); };
    KV_RETURN_IF_ERROR(fn(get, c.recno()));
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  return c.goTop();
}

// A side table of the joins: code -> the values of the fields wanted.  A
// small list is read whole; a large table with an index tag on its code
// (`seekTag`) is searched for each code the tickets name, once per code,
// until the codes searched reach a 32nd of its rows: a search costs about
// what reading 32 rows in a row costs, so from there on the table is read
// once in record order for the record number of each code (a long period
// names most customers), and a code's row is read by its number.
struct Lookup {
  std::vector<kv::CursorField> fields;  // the fields handed to the result
  std::unordered_map<std::string, std::vector<kv::Value>> rows;
  // Searched lookups.
  kv::Cursor* cursor = nullptr;
  std::vector<int> idx;
  std::string oldOrder;
  std::unordered_map<std::string, bool> searched;  // code -> found
  uint64_t searches = 0, searchLimit = 0;
  // The searched table's own field numbers of the key and of `idx`.
  int tableKey = -1;
  std::vector<int> tableIdx;
  // Once located: the table, each code's first record, the row last read.
  kv::Table* located = nullptr;
  std::unordered_map<std::string, uint32_t> recnos;
  std::vector<kv::Value> current;

  // The codes a searched lookup remembers: past that many it forgets them
  // and searches again (a search is a walk over cached index pages), so a
  // long period does not keep every customer it met in memory.
  static constexpr size_t kRemembered = 4096;

  // The joined row of `code` (trimmed), or null when the join finds none;
  // valid until the next call.
  kv::Result<const std::vector<kv::Value>*> find(const std::string& code) {
    if (located) {
      auto it = recnos.find(code);
      if (it == recnos.end()) return nullptr;
      kv::Result<std::string> rec = located->readRecord(it->second);
      if (!rec.ok()) return rec.status();
      KV_RETURN_IF_ERROR(fieldsOf(rec.value(), current));
      return &current;
    }
    if (cursor && searched.size() >= kRemembered && !searched.count(code)) {
      searched.clear();
      rows.clear();
    }
    if (cursor && !searched.count(code) && ++searches > searchLimit) {
      // Read in record order, straight from the table (the first row of a
      // code is the same in every order); then the order it had.
      kv::Cursor* c = cursor;
      cursor = nullptr;
      searched.clear();
      rows.clear();
      KV_RETURN_IF_ERROR(c->setOrder(""));
      recnos.reserve(c->handle().table->recordCount());
      kv::Status read = scanRows(*c, [&](auto& get, uint32_t recno) -> kv::Status {
        kv::Result<kv::Value> k = get(keyField);
        if (!k.ok()) return k.status();
        recnos.emplace(key(k.value()), recno);  // the first row of a code wins
        return kv::Status::Ok();
      });
      KV_RETURN_IF_ERROR(c->setOrder(oldOrder));
      KV_RETURN_IF_ERROR(c->goTop());
      KV_RETURN_IF_ERROR(read);
      located = c->handle().table.get();
      return find(code);
    }
    if (cursor && !searched.count(code)) {
      bool found = false;
      if (!code.empty()) {
        kv::Result<bool> r = cursor->seek({kv::Value::text(code)});
        if (!r.ok()) return r.status();
        // The tag compares over the code's length: check the whole code.
        // The fields are read from the record itself: the cursor would
        // decode every field of the wide row, memos included.
        if (r.value()) {
          kv::Table& tb = *cursor->handle().table;
          kv::Result<std::string> rec = tb.readRecord(cursor->recno());
          if (!rec.ok()) return rec.status();
          kv::Result<kv::Value> k = tb.get(rec.value(), tableKey);
          if (!k.ok()) return k.status();
          found = key(k.value()) == code;
          if (found) {
            std::vector<kv::Value> vals;
            KV_RETURN_IF_ERROR(fieldsOf(rec.value(), vals));
            rows.emplace(code, std::move(vals));
          }
        }
      }
      searched.emplace(code, found);
    }
    auto it = rows.find(code);
    return it == rows.end() ? nullptr : &it->second;
  }
  int keyField = -1;

  // The fields wanted of a record of the searched table.
  kv::Status fieldsOf(const std::string& record, std::vector<kv::Value>& out) {
    kv::Table& tb = located ? *located : *cursor->handle().table;
    out.clear();
    for (int i : tableIdx) {
      kv::Result<kv::Value> v = tb.get(record, i);
      if (!v.ok()) return v.status();
      out.push_back(std::move(v.value()));
    }
    return kv::Status::Ok();
  }

  // Reads every row of `c` into `rows`: the first row of a code wins, as a
  // join in the table's order finds it.
  kv::Status readWhole(kv::Cursor& c) {
    return scanRows(c, [&](auto& get, uint32_t) -> kv::Status {
      kv::Result<kv::Value> code = get(keyField);
      if (!code.ok()) return code.status();
      std::vector<kv::Value> vals;
      vals.reserve(idx.size());
      for (int i : idx) {
        kv::Result<kv::Value> v = get(i);
        if (!v.ok()) return v.status();
        vals.push_back(std::move(v.value()));
      }
      rows.emplace(key(code.value()), std::move(vals));
      return kv::Status::Ok();
    });
  }

  // Puts the searched cursor back in the order it had.
  kv::Status restore() {
    if (!cursor) return kv::Status::Ok();
    KV_RETURN_IF_ERROR(cursor->setOrder(oldOrder));
    return cursor->goTop();
  }
};

kv::Result<Lookup> loadLookup(kv::Cursor* c, std::string_view keyField, std::initializer_list<std::string_view> wanted,
                              std::string_view table, std::string_view seekTag = {}) {
  Lookup out;
  if (!c) return kv::Status(kv::Code::kInvalid, std::string(table) + " is not open");
  const int k = c->fieldIndex(keyField);
  if (k < 0) return kv::Status(kv::Code::kNotFound, std::string(table) + " has no field " + std::string(keyField));
  std::vector<int> idx;
  for (std::string_view w : wanted) {
    const int i = c->fieldIndex(w);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string(table) + " has no field " + std::string(w));
    idx.push_back(i);
    out.fields.push_back(c->fields()[i]);
  }
  out.idx = idx;
  out.keyField = k;
  if (!seekTag.empty() && !c->isView() && !c->hasChanges() && c->handle().table) {
    const std::string old = c->order();
    if (c->setOrder(seekTag).ok()) {
      const kv::Table& tb = *c->handle().table;
      out.cursor = c;
      out.oldOrder = old;
      out.searchLimit = tb.recordCount() / 32;
      out.tableKey = tb.fieldIndex(c->fields()[k].name);
      for (int i : idx) out.tableIdx.push_back(tb.fieldIndex(c->fields()[i].name));
      return out;
    }
  }
  KV_RETURN_IF_ERROR(out.readWhole(*c));
  return out;
}

struct Ticket {
  // qzcrm's fields, then the joined ones.  When `raw` holds the ticket's
  // stored record, only the fields the gathering reads and the memos are
  // decoded here; the others are copied from the record as stored.  Once
  // the ticket is gathered, `raw` holds its result record and `values` is
  // emptied.
  std::vector<kv::Value> values;
  std::string raw;
  int32_t date = 0;
  std::string time, salesno;
  uint64_t seq = 0;
};

}  // namespace

kv::Result<uint64_t> gatherPdayqzcrm(const kv::shell::RuntimeContext& ctx, const PdayqzcrmTables& t,
                                     const PdayqzcrmCriteria& cr, const std::string& resultPath) {
  if (!t.qzcrm) return kv::Status(kv::Code::kInvalid, "qzcrm is not open");
  kv::Result<Lookup> ctm = loadLookup(t.qzctm, "ctmno", {"dtgno", "ctmname", "motel"}, "qzctm", "qzctmn");
  if (!ctm.ok()) return ctm.status();
  kv::Result<Lookup> sales = loadLookup(t.sales, "salesno", {"salesname"}, "sales");
  if (!sales.ok()) return sales.status();
  kv::Result<Lookup> source = loadLookup(t.ctmsource, "csno", {"csname"}, "ctmsource");
  if (!source.ok()) return source.status();
  kv::Result<Lookup> skin = loadLookup(t.sktype, "skno", {"skname"}, "sktype");
  if (!skin.ok()) return skin.status();
  kv::Result<Lookup> supkind = loadLookup(t.supkind, "supkindno", {"skindname"}, "supkind");
  if (!supkind.ok()) return supkind.status();

  kv::Cursor& q = *t.qzcrm;
  const int nq = static_cast<int>(q.fields().size());
  auto idx = [&](std::string_view name) { return q.fieldIndex(name); };
  const int fDate = idx("tradedate"), fTime = idx("tradetime"), fSales = idx("salesno"), fCtm = idx("ctmno"),
            fCs = idx("csno"), fSk = idx("skno"), fSup = idx("supkindno"), fClose = idx("closemk");
  if (fDate < 0 || fTime < 0 || fSales < 0 || fCtm < 0 || fCs < 0 || fSk < 0 || fSup < 0 || fClose < 0)
    return kv::Status(kv::Code::kNotFound, "qzcrm lacks a field of the period list");

  // The result table: qzcrm's fields, then the joined ones.  It is made
  // before the scan so that tickets go into it as soon as their order is
  // known, and only those of one day are held in memory at a time.
  std::vector<kv::FieldSpec> specs;
  auto addSpec = [&](const kv::CursorField& f) { specs.push_back({f.name, f.type, f.width, f.decimals}); };
  for (const kv::CursorField& f : q.fields()) addSpec(f);
  for (const Lookup* l : {&ctm.value(), &sales.value(), &source.value(), &skin.value(), &supkind.value()})
    for (const kv::CursorField& f : l->fields) addSpec(f);
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(resultPath, specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  // A stored ticket record is copied into the result record as it stands
  // when qzcrm's fields lie at the same places in both (they do: the result
  // table begins with them); memos are written anew into the result's memo
  // file, and the joined fields are set one by one.
  size_t rawEnd = 0;
  bool rawFits = false;
  if (const kv::Table* src = q.isView() ? nullptr : q.handle().table.get()) {
    const auto& a = src->layout().fields;
    const auto& b = table.layout().fields;
    rawFits = a.size() >= static_cast<size_t>(nq) && b.size() >= static_cast<size_t>(nq);
    for (int f = 0; rawFits && f < nq; ++f) {
      rawFits = a[f].offset == b[f].offset && a[f].length == b[f].length && a[f].type == b[f].type;
      rawEnd = std::max<size_t>(rawEnd, a[f].offset + a[f].length);
    }
  }
  const std::string blank = table.blankRecord();
  uint64_t written = 0;
  // A gathered ticket's result record, made as soon as the ticket passes
  // (its memos go into the result's memo file then); only the record and the
  // sort keys wait for the day to be complete.
  auto build = [&](Ticket& tk) -> kv::Status {
    std::string rec = blank;
    const bool copy = !tk.raw.empty() && rawFits && tk.raw.size() >= rawEnd;
    if (copy) {
      rec.replace(1, rawEnd - 1, tk.raw, 1, rawEnd - 1);
      for (int f = 0; f < nq; ++f) {
        if (q.fields()[f].type != 'M') continue;
        const auto& fi = table.layout().fields[f];
        rec.replace(fi.offset, fi.length, blank, fi.offset, fi.length);  // no block of the source's memo file
        KV_RETURN_IF_ERROR(kv::setValue(table, rec, f, tk.values[f]));
      }
    }
    for (size_t f = copy ? nq : 0; f < tk.values.size(); ++f)
      KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), tk.values[f]));
    tk.values = {};
    tk.raw = std::move(rec);
    return kv::Status::Ok();
  };
  auto write = [&](const Ticket& tk) -> kv::Status {
    kv::Result<uint32_t> r = table.append(tk.raw);
    if (!r.ok()) return r.status();
    ++written;
    return kv::Status::Ok();
  };
  // The tickets gathered and not yet written; `flush` puts them in the
  // report's order and writes them.
  std::vector<Ticket> tickets;
  auto flush = [&]() -> kv::Status {
    std::sort(tickets.begin(), tickets.end(), [](const Ticket& a, const Ticket& b) {
      if (a.date != b.date) return a.date < b.date;
      if (int c = a.time.compare(b.time); c != 0) return c < 0;
      if (int c = a.salesno.compare(b.salesno); c != 0) return c < 0;
      return a.seq < b.seq;
    });
    for (const Ticket& tk : tickets) KV_RETURN_IF_ERROR(write(tk));
    tickets.clear();
    return kv::Status::Ok();
  };

  // The tickets of the date range, with the post-filters that need only the
  // ticket applied as each row is read (the outcome is the same as filtering
  // the gathered rows).
  const int32_t from = cr.fromDate.julian(), to = cr.toDate.julian();
  std::vector<bool> decodeAlways(nq, false);
  for (int f : {fDate, fTime, fSales, fCtm, fCs, fSk, fSup, fClose}) decodeAlways[f] = true;
  for (int f = 0; f < nq; ++f)
    if (q.fields()[f].type == 'M') decodeAlways[f] = true;
  auto perRow = [&](auto& get, uint32_t recno, const std::string* raw) -> kv::Status {
    kv::Result<kv::Value> d = get(fDate);
    if (!d.ok()) return d.status();
    const int32_t jd = d.value().asDate().julian();
    if (jd < from || jd > to) return kv::Status::Ok();
    Ticket tk;
    tk.values.reserve(nq + 7);
    for (int f = 0; f < nq; ++f) {
      if (raw && !decodeAlways[f]) {
        tk.values.emplace_back();
        continue;
      }
      kv::Result<kv::Value> v = get(f);
      if (!v.ok()) return v.status();
      tk.values.push_back(std::move(v.value()));
    }
    if (raw) tk.raw = *raw;
    const kv::Value& ctmno = tk.values[fCtm];
    if (!codeMatches(ctmno, cr.customerNo) || !codeMatches(tk.values[fSales], cr.handlerCode) ||
        !codeMatches(tk.values[fSk], cr.skinTypeCode) ||
        !codeMatches(tk.values[fSup], cr.supplierCategory) ||
        !closeStateMatches(tk.values[fClose], cr.closeState))
      return kv::Status::Ok();
    kv::Status joined;
    auto join = [&](Lookup& l, const kv::Value& code) {
      kv::Result<const std::vector<kv::Value>*> row = l.find(key(code));
      if (!row.ok()) joined = row.status();
      const std::vector<kv::Value>* r = row.ok() ? row.value() : nullptr;
      for (size_t i = 0; i < l.fields.size(); ++i) tk.values.push_back(r ? (*r)[i] : kv::Value::null());
    };
    join(ctm.value(), ctmno);
    if (!joined.ok()) return joined;
    // The customer's name fragment and data group.
    if (!nameContains(tk.values[nq + 1], cr.customerNameFragment)) return kv::Status::Ok();
    if (!dataGroupPasses(ctx, tk.values[nq])) return kv::Status::Ok();
    join(sales.value(), tk.values[fSales]);
    join(source.value(), tk.values[fCs]);
    join(skin.value(), tk.values[fSk]);
    join(supkind.value(), tk.values[fSup]);
    if (!joined.ok()) return joined;
    tk.date = jd;
    tk.time = tk.values[fTime].asText();
    tk.salesno = tk.values[fSales].asText();
    tk.seq = recno;
    KV_RETURN_IF_ERROR(build(tk));
    tickets.push_back(std::move(tk));
    return kv::Status::Ok();
  };
  // A range of dates goes through the date tag, day by day, reading only the
  // tickets of the range; an open or very long range reads the whole table.
  bool byTag = false;
  kv::Status scanned;
  if (from > 0 && to >= from && to - from < 20000 && !q.isView() && !q.hasChanges() && q.handle().table) {
    const std::string oldOrder = q.order();
    if (q.setOrder("qzcrmd").ok()) {
      byTag = true;
      kv::Table& tb = *q.handle().table;
      scanned = tb.refresh();
      std::vector<int> map;
      for (const kv::CursorField& f : q.fields()) map.push_back(tb.fieldIndex(f.name));
      for (int32_t day = from; scanned.ok() && day <= to; ++day) {
        scanned = workGoesOn(static_cast<uint64_t>(day - from), static_cast<uint64_t>(to - from + 1));
        if (!scanned.ok()) break;
        kv::Result<bool> found = q.seek({kv::Value::date(kv::Date::fromJulian(day))}, true);
        if (!found.ok()) {
          scanned = found.status();
          break;
        }
        if (!found.value()) continue;
        while (scanned.ok() && !q.eof()) {
          const uint32_t recno = q.recno();
          kv::Result<std::string> rec = tb.readRecord(recno);
          if (!rec.ok()) {
            scanned = rec.status();
            break;
          }
          auto get = [&](int i) -> kv::Result<kv::Value> {
            if (map[i] < 0) return kv::Value::null();
            return tb.get(rec.value(), map[i]);
          };
          kv::Result<kv::Value> d = get(fDate);
          if (!d.ok()) {
            scanned = d.status();
            break;
          }
          if (d.value().asDate().julian() != day) break;
          scanned = perRow(get, recno, &rec.value());
          if (scanned.ok()) scanned = q.skip(1);
        }
        // Every ticket of the day is in: the tag gives the days in order.
        if (scanned.ok()) scanned = flush();
      }
      kv::Status back = q.setOrder(oldOrder);
      if (scanned.ok()) scanned = back;
      if (scanned.ok()) scanned = q.goTop();
    }
  }
  if (!byTag) scanned = scanRows(q, [&](auto& get, uint32_t recno) { return perRow(get, recno, nullptr); });
  kv::Status restored = ctm.value().restore();
  if (!scanned.ok()) return scanned;
  if (!restored.ok()) return restored;
  KV_RETURN_IF_ERROR(flush());
  KV_RETURN_IF_ERROR(table.close());
  return written;
}

kv::report::Variables pdayqzcrmVariables(const PdayqzcrmCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.fromDate);
  setDateVariable(v, "lcEdayno", cr.toDate);
  setTextVariable(v, "lcCtmno", cr.customerNo);
  setTextVariable(v, "lcCtmname", cr.customerNameFragment);
  setTextVariable(v, "lcSalesno", cr.handlerCode);
  setTextVariable(v, "lcSkno", cr.skinTypeCode);
  setTextVariable(v, "lcSupkindno", cr.supplierCategory);
  v.set(QStringLiteral("lcClosemk"), cr.closeState);
  return v;
}

kv::Result<PrintOutcome> printPdayqzcrm(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const PdayqzcrmTables& tables,
                                        const PdayqzcrmCriteria& criteria, const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPdayqzcrmLayout, pdayqzcrmVariables(criteria), outputRequest,
                   [&](const std::string& path) { return gatherPdayqzcrm(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
