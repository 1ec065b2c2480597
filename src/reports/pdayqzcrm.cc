#include "reports/pdayqzcrm.h"

#include <QDate>
#include <algorithm>
#include <unordered_map>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"

namespace kv::reports {

namespace {

std::string key(const kv::Value& v) {
  if (v.kind() != kv::Value::Kind::kText) return {};
  return kv::text::trim(v.asText());
}

// One side table held in memory: code -> the values of the fields wanted.
struct Lookup {
  std::vector<kv::CursorField> fields;  // the fields handed to the result
  std::unordered_map<std::string, std::vector<kv::Value>> rows;
};

kv::Result<Lookup> loadLookup(kv::Cursor* c, std::string_view keyField, std::initializer_list<std::string_view> wanted,
                              std::string_view table) {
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
  KV_RETURN_IF_ERROR(c->goTop());
  while (!c->eof()) {
    kv::Result<kv::Value> kv = c->get(k);
    if (!kv.ok()) return kv.status();
    std::vector<kv::Value> vals;
    vals.reserve(idx.size());
    for (int i : idx) {
      kv::Result<kv::Value> v = c->get(i);
      if (!v.ok()) return v.status();
      vals.push_back(std::move(v.value()));
    }
    // The first row of a code wins, as a join in the table's order finds it.
    out.rows.emplace(key(kv.value()), std::move(vals));
    KV_RETURN_IF_ERROR(c->skip(1));
  }
  KV_RETURN_IF_ERROR(c->goTop());
  return out;
}

struct Ticket {
  std::vector<kv::Value> values;  // qzcrm's fields, then the joined ones
  int32_t date = 0;
  std::string time, salesno;
  uint64_t seq = 0;
};

}  // namespace

kv::Result<uint64_t> gatherPdayqzcrm(const kv::shell::RuntimeContext& ctx, const PdayqzcrmTables& t,
                                     const PdayqzcrmCriteria& cr, const std::string& resultPath) {
  if (!t.qzcrm) return kv::Status(kv::Code::kInvalid, "qzcrm is not open");
  kv::Result<Lookup> ctm = loadLookup(t.qzctm, "ctmno", {"dtgno", "ctmname", "motel"}, "qzctm");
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

  // Step 1 with the post-filters that need only the ticket applied as each
  // row is read (the outcome is the same as filtering the gathered rows).
  std::vector<Ticket> tickets;
  const int32_t from = cr.lcBdayno.julian(), to = cr.lcEdayno.julian();
  KV_RETURN_IF_ERROR(q.goTop());
  uint64_t seq = 0;
  for (bool firstRow = true; ; firstRow = false) {
    if (!firstRow) KV_RETURN_IF_ERROR(q.skip(1));
    if (q.eof()) break;
    ++seq;
    kv::Result<kv::Value> d = q.get(fDate);
    if (!d.ok()) return d.status();
    const int32_t jd = d.value().asDate().julian();
    if (jd < from || jd > to) continue;
    Ticket tk;
    tk.values.reserve(nq + 7);
    for (int f = 0; f < nq; ++f) {
      kv::Result<kv::Value> v = q.get(f);
      if (!v.ok()) return v.status();
      tk.values.push_back(std::move(v.value()));
    }
    const kv::Value& ctmno = tk.values[fCtm];
    if (!codeMatches(ctmno, cr.lcCtmno) || !codeMatches(tk.values[fSales], cr.lcSalesno) ||
        !codeMatches(tk.values[fSk], cr.lcSkno) || !codeMatches(tk.values[fSup], cr.lcSupkindno) ||
        !closeStateMatches(tk.values[fClose], cr.lcClosemk))
      continue;
    auto join = [&](const Lookup& l, const kv::Value& code) {
      auto it = l.rows.find(key(code));
      for (size_t i = 0; i < l.fields.size(); ++i)
        tk.values.push_back(it == l.rows.end() ? kv::Value::null() : it->second[i]);
    };
    join(ctm.value(), ctmno);
    // The customer's name fragment and data group.
    if (!nameContains(tk.values[nq + 1], cr.lcCtmname)) continue;
    if (!dataGroupPasses(ctx, tk.values[nq])) continue;
    join(sales.value(), tk.values[fSales]);
    join(source.value(), tk.values[fCs]);
    join(skin.value(), tk.values[fSk]);
    join(supkind.value(), tk.values[fSup]);
    tk.date = jd;
    tk.time = tk.values[fTime].asText();
    tk.salesno = tk.values[fSales].asText();
    tk.seq = seq;
    tickets.push_back(std::move(tk));
  }
  KV_RETURN_IF_ERROR(q.goTop());
  std::sort(tickets.begin(), tickets.end(), [](const Ticket& a, const Ticket& b) {
    if (a.date != b.date) return a.date < b.date;
    if (int c = a.time.compare(b.time); c != 0) return c < 0;
    if (int c = a.salesno.compare(b.salesno); c != 0) return c < 0;
    return a.seq < b.seq;
  });

  // The result table: qzcrm's fields, then the joined ones.
  std::vector<kv::FieldSpec> specs;
  auto addSpec = [&](const kv::CursorField& f) { specs.push_back({f.name, f.type, f.width, f.decimals}); };
  for (const kv::CursorField& f : q.fields()) addSpec(f);
  for (const Lookup* l : {&ctm.value(), &sales.value(), &source.value(), &skin.value(), &supkind.value()})
    for (const kv::CursorField& f : l->fields) addSpec(f);
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(resultPath, specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  for (const Ticket& tk : tickets) {
    std::string rec = table.blankRecord();
    for (size_t f = 0; f < tk.values.size(); ++f) KV_RETURN_IF_ERROR(kv::setValue(table, rec, static_cast<int>(f), tk.values[f]));
    kv::Result<uint32_t> r = table.append(rec);
    if (!r.ok()) return r.status();
  }
  KV_RETURN_IF_ERROR(table.close());
  return static_cast<uint64_t>(tickets.size());
}

kv::report::Variables pdayqzcrmVariables(const PdayqzcrmCriteria& cr) {
  kv::report::Variables v;
  auto date = [](const kv::Date& d) { return d.isEmpty() ? QVariant(QDate()) : QVariant(QDate(d.year(), d.month(), d.day())); };
  auto text = [](const std::string& s) { return QString::fromStdString(kv::big5::toUtf8(kv::text::trim(s))); };
  v.set(QStringLiteral("lcBdayno"), date(cr.lcBdayno));
  v.set(QStringLiteral("lcEdayno"), date(cr.lcEdayno));
  v.set(QStringLiteral("lcCtmno"), text(cr.lcCtmno));
  v.set(QStringLiteral("lcCtmname"), text(cr.lcCtmname));
  v.set(QStringLiteral("lcSalesno"), text(cr.lcSalesno));
  v.set(QStringLiteral("lcSkno"), text(cr.lcSkno));
  v.set(QStringLiteral("lcSupkindno"), text(cr.lcSupkindno));
  v.set(QStringLiteral("lcClosemk"), cr.lcClosemk);
  return v;
}

kv::Result<PrintOutcome> printPdayqzcrm(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const PdayqzcrmTables& tables,
                                        const PdayqzcrmCriteria& criteria, int lnPrint, int lnBpageno, int lnEpageno,
                                        const std::string& lcXr2exp_prg) {
  PrintRequest req;
  req.lnPrint = lnPrint;
  req.lnBpageno = lnBpageno;
  req.lnEpageno = lnEpageno;
  req.lcXr2exp_prg = lcXr2exp_prg;
  req.layout = kPdayqzcrmLayout;
  req.vars = pdayqzcrmVariables(criteria);
  return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) {
    return gatherPdayqzcrm(ctx, tables, criteria, path);
  });
}

}  // namespace kv::reports
