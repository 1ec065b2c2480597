/*
 * Lists tickets together with their goods lines, one row per line, and writes them to a result
 * table. printPdctmc starts the run: it prepares the variables and gives printList a callback that
 * calls gatherPdctmc with the result path. The gathering reads tickets, lines and customers into
 * memory, filters the tickets, joins the rest, sorts the rows and writes them at the end. Cells
 * are addressed by position throughout, so column lists, enums and result fields must change
 * together.
 */
#include "reports/pdctmc.h"

#include <QString>
#include <algorithm>
#include <map>

#include "engine/text.h"
#include "reports/list_gather.h"

namespace kv::reports {

// Answers the status of the first read that fails, before any result is written.
kv::Result<uint64_t> gatherPdctmc(const kv::shell::RuntimeContext& ctx, const PdctmcTables& t,
                                  const PdctmcCriteria& cr, const std::string& resultPath) {
  kv::Result<SourceRows> tickets =
      readRows(t.qzcrm, "qzcrm",
               {"tradedate", "bkindno", "mkindno", "skindno", "gradeno", "csno", "wkname",
                "supkindno", "askmemo", "ansmemo", "remark", "tamount", "tradeno", "ctmno"},
               dateFilter("tradedate", cr.fromDate.julian(), cr.toDate.julian()));
  if (!tickets.ok()) return tickets.status();
  kv::Result<SourceRows> lines = readRows(t.qzcitem, "qzcitem", {"goodno", "tradeqty", "saleprice", "line_no", "tradeno"});
  if (!lines.ok()) return lines.status();
  // dtgno has to stay the last joined field, because the data-group test takes it from the end of
  // the joined row.
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"ctmname", "birthdate", "dtgno"});
  if (!ctm.ok()) return ctm.status();
  // These positions mirror the column lists of the two reads above. kTradeno also marks the end of
  // the twelve cells, 0 to 11, that open each result row.
  enum { kDate, kB, kM, kS, kGrade, kCs, kWk, kSup, kAsk, kAns, kRemark, kTamount, kTradeno, kCtmno };
  enum { kGood, kQty, kPrice, kLine, kLineTradeno };

  // The lines of each ticket, in line order.
  std::map<std::string, std::vector<const std::vector<kv::Value>*>> byTicket;
  // The map keeps pointers into `lines`, so those rows must stay unchanged until the result rows
  // are built. Both sides of the match go through codeKey.
  for (const std::vector<kv::Value>& l : lines.value().rows) byTicket[codeKey(l[kLineTradeno])].push_back(&l);
  for (auto& [no, ls] : byTicket)
    std::stable_sort(ls.begin(), ls.end(), [](auto* a, auto* b) { return numberOf((*a)[kLine]) < numberOf((*b)[kLine]); });

  const std::string goodno = kv::text::trim(cr.goodsCode);
  const int32_t from = cr.fromDate.julian(), to = cr.toDate.julian();
  struct Row {
    int32_t day;
    std::string tradeno;
    double line;
    std::vector<kv::Value> values;
  };
  std::vector<Row> rows;
  for (const std::vector<kv::Value>& tk : tickets.value().rows) {
    // The tickets of the date, member and category ranges.
    const int32_t day = dayOf(tk[kDate]);
    // Both ends count, so equal dates select a single day, and a start after the end selects
    // nothing.
    if (day < from || day > to) continue;
    if (!textInRange(textOf(tk[kCtmno]), cr.firstCustomerNo, cr.lastCustomerNo) ||
        !textInRange(textOf(tk[kB]), cr.firstMajorCategory, cr.lastMajorCategory) ||
        !textInRange(textOf(tk[kM]), cr.firstMiddleCategory, cr.lastMiddleCategory) ||
        !textInRange(textOf(tk[kS]), cr.firstMinorCategory, cr.lastMinorCategory))
      continue;
    // The post-filters on the ticket's own codes.
    if (!codeMatches(tk[kSup], cr.supplierCategory) || !codeMatches(tk[kCs], cr.sourceCode) ||
        !codeMatches(tk[kGrade], cr.gradeCode) || !codeMatches(tk[kWk], cr.handlingState))
      continue;
    // Copies tradedate to tamount and leaves out tradeno and ctmno, which `add` places near the
    // end of the row. The customer's fields are appended next.
    std::vector<kv::Value> head(tk.begin(), tk.begin() + kTradeno);
    ctm.value().join(head, tk[kCtmno]);
    // The data groups, on the customer's dtgno.
    if (!dataGroupPasses(ctx, head.back())) continue;
    // Completes one row from the shared head. Without a line, the goods cells and the line number
    // become null and the sort key is 0. The order of the pushes must equal the order of the
    // fields added below.
    auto add = [&](const std::vector<kv::Value>* line) {
      Row r{day, textOf(tk[kTradeno]), line ? numberOf((*line)[kLine]) : 0, head};
      for (int f : {kGood, kQty, kPrice}) r.values.push_back(line ? (*line)[f] : kv::Value::null());
      r.values.push_back(tk[kTradeno]);
      r.values.push_back(tk[kCtmno]);
      r.values.push_back(line ? (*line)[kLine] : kv::Value::null());
      rows.push_back(std::move(r));
    };
    auto it = byTicket.find(codeKey(tk[kTradeno]));
    // A ticket without lines still gets one row, unless a goods code is asked for, which it cannot
    // match.
    if (it == byTicket.end() || it->second.empty()) {
      if (goodno.empty()) add(nullptr);
      continue;
    }
    // Using the code as both bounds narrows the range to that one code. A ticket with three lines
    // gives three rows without a goods code, one if a single line matches, and none if no line
    // does.
    for (const std::vector<kv::Value>* line : it->second)
      if (goodno.empty() || textInRange(textOf((*line)[kGood]), goodno, goodno)) add(line);
  }
  // Ticket numbers compare as text, so "10" comes before "9", while line numbers compare as
  // numbers, so 2 comes before 10. Full ties keep the order in which they were added.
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
  // Moving the cells empties the rows, so this has to follow the sort.
  for (Row& r : rows) out.push_back(std::move(r.values));
  return writeResult(resultPath, fields, out);
}

kv::report::Variables pdctmcVariables(const kv::shell::RuntimeContext& ctx, const PdctmcCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.fromDate);
  setDateVariable(v, "lcEdayno", cr.toDate);
  // Holds pointers into `cr` and `ctx` rather than copies, which is enough because the loop below
  // uses them up at once.
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBctmno", &cr.firstCustomerNo}, {"lcEctmno", &cr.lastCustomerNo},
      {"lcCsno", &cr.sourceCode},        {"lcSupkindno", &cr.supplierCategory},
      {"lcGradeno", &cr.gradeCode},      {"lcWkname", &cr.handlingState},
      {"lcGoodno", &cr.goodsCode},       {"cQtydec", &ctx.cQtydec},
      {"cPridec", &ctx.cPridec},         {"cAmodec", &ctx.cAmodec}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  setCategoryVariables(v, cr);
  return v;
}

kv::Result<PrintOutcome> printPdctmc(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmcTables& tables, const PdctmcCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest) {
  // Comes before pdctmcVariables, which reads the decimal settings from `ctx`.
  ctx.setDecimalGlobals();
  return printList(ctx, output, ws, kPdctmcLayout, pdctmcVariables(ctx, criteria), outputRequest, [&](const std::string& path) { return gatherPdctmc(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
