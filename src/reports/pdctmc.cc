#include "reports/pdctmc.h"

#include <QString>
#include <algorithm>
#include <map>

#include "engine/text.h"
#include "reports/list_gather.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPdctmc(const kv::shell::RuntimeContext& ctx, const PdctmcTables& t,
                                  const PdctmcCriteria& cr, const std::string& resultPath) {
  kv::Result<SourceRows> tickets =
      readRows(t.qzcrm, "qzcrm",
               {"tradedate", "bkindno", "mkindno", "skindno", "gradeno", "csno", "wkname", "supkindno", "askmemo",
                "ansmemo", "remark", "tamount", "tradeno", "ctmno"},
               dateFilter("tradedate", cr.lcBdayno.julian(), cr.lcEdayno.julian()));
  if (!tickets.ok()) return tickets.status();
  kv::Result<SourceRows> lines = readRows(t.qzcitem, "qzcitem", {"goodno", "tradeqty", "saleprice", "line_no", "tradeno"});
  if (!lines.ok()) return lines.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"ctmname", "birthdate", "dtgno"});
  if (!ctm.ok()) return ctm.status();
  enum { kDate, kB, kM, kS, kGrade, kCs, kWk, kSup, kAsk, kAns, kRemark, kTamount, kTradeno, kCtmno };
  enum { kGood, kQty, kPrice, kLine, kLineTradeno };

  // The lines of each ticket, in line order.
  std::map<std::string, std::vector<const std::vector<kv::Value>*>> byTicket;
  for (const std::vector<kv::Value>& l : lines.value().rows) byTicket[codeKey(l[kLineTradeno])].push_back(&l);
  for (auto& [no, ls] : byTicket)
    std::stable_sort(ls.begin(), ls.end(), [](auto* a, auto* b) { return numberOf((*a)[kLine]) < numberOf((*b)[kLine]); });

  const std::string goodno = kv::text::trim(cr.lcGoodno);
  const int32_t from = cr.lcBdayno.julian(), to = cr.lcEdayno.julian();
  struct Row {
    int32_t day;
    std::string tradeno;
    double line;
    std::vector<kv::Value> values;
  };
  std::vector<Row> rows;
  for (const std::vector<kv::Value>& tk : tickets.value().rows) {
    // Step 1: the tickets of the ranges.
    const int32_t day = dayOf(tk[kDate]);
    if (day < from || day > to) continue;
    if (!textInRange(textOf(tk[kCtmno]), cr.lcBctmno, cr.lcEctmno) ||
        !textInRange(textOf(tk[kB]), cr.lcBbkindno, cr.lcEbkindno) ||
        !textInRange(textOf(tk[kM]), cr.lcBmkindno, cr.lcEmkindno) ||
        !textInRange(textOf(tk[kS]), cr.lcBskindno, cr.lcEskindno))
      continue;
    // Step 2: the post-filters on the ticket's own codes.
    if (!codeMatches(tk[kSup], cr.lcSupkindno) || !codeMatches(tk[kCs], cr.lcCsno) ||
        !codeMatches(tk[kGrade], cr.lcGradeno) || !codeMatches(tk[kWk], cr.lcWkname))
      continue;
    std::vector<kv::Value> head(tk.begin(), tk.begin() + kTradeno);
    ctm.value().join(head, tk[kCtmno]);
    // Step 3: the data groups, on the customer's dtgno.
    if (!dataGroupPasses(ctx, head.back())) continue;
    auto add = [&](const std::vector<kv::Value>* line) {
      Row r{day, textOf(tk[kTradeno]), line ? numberOf((*line)[kLine]) : 0, head};
      for (int f : {kGood, kQty, kPrice}) r.values.push_back(line ? (*line)[f] : kv::Value::null());
      r.values.push_back(tk[kTradeno]);
      r.values.push_back(tk[kCtmno]);
      r.values.push_back(line ? (*line)[kLine] : kv::Value::null());
      rows.push_back(std::move(r));
    };
    auto it = byTicket.find(codeKey(tk[kTradeno]));
    if (it == byTicket.end() || it->second.empty()) {
      if (goodno.empty()) add(nullptr);
      continue;
    }
    for (const std::vector<kv::Value>* line : it->second)
      if (goodno.empty() || textInRange(textOf((*line)[kGood]), goodno, goodno)) add(line);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.day != b.day) return a.day < b.day;
    if (int c = a.tradeno.compare(b.tradeno); c != 0) return c < 0;
    return a.line < b.line;
  });

  ResultFields fields;
  const SourceRows& q = tickets.value();
  for (int f = kDate; f < kTradeno; ++f) fields.add(q.fields[f]);
  fields.add(ctm.value().fields());
  for (int f : {kGood, kQty, kPrice}) fields.add(lines.value().fields[f]);
  fields.add(q.fields[kTradeno]);
  fields.add(q.fields[kCtmno]);
  fields.add(lines.value().fields[kLine]);
  std::vector<std::vector<kv::Value>> out;
  out.reserve(rows.size());
  for (Row& r : rows) out.push_back(std::move(r.values));
  return writeResult(resultPath, fields, out);
}

kv::report::Variables pdctmcVariables(const kv::shell::RuntimeContext& ctx, const PdctmcCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.lcBdayno);
  setDateVariable(v, "lcEdayno", cr.lcEdayno);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBctmno", &cr.lcBctmno},     {"lcEctmno", &cr.lcEctmno},     {"lcBbkindno", &cr.lcBbkindno},
      {"lcEbkindno", &cr.lcEbkindno}, {"lcBmkindno", &cr.lcBmkindno}, {"lcEmkindno", &cr.lcEmkindno},
      {"lcBskindno", &cr.lcBskindno}, {"lcEskindno", &cr.lcEskindno}, {"lcCsno", &cr.lcCsno},
      {"lcSupkindno", &cr.lcSupkindno}, {"lcGradeno", &cr.lcGradeno}, {"lcWkname", &cr.lcWkname},
      {"lcGoodno", &cr.lcGoodno},     {"cQtydec", &ctx.cQtydec},      {"cPridec", &ctx.cPridec},
      {"cAmodec", &ctx.cAmodec}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  return v;
}

kv::Result<PrintOutcome> printPdctmc(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmcTables& tables, const PdctmcCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest) {
  ctx.setDecimalGlobals();
  return printList(ctx, output, ws, kPdctmcLayout, pdctmcVariables(ctx, criteria), outputRequest, [&](const std::string& path) { return gatherPdctmc(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
