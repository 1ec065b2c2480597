/*
 * Gathers the marked tickets of a period into a result table and prints them as a list.
 * printPpmark gives printList the layout variables and a callback; the callback runs gatherPpmark,
 * which filters, joins and sorts the rows in memory and writes them last, so a failed read leaves
 * before the table is written. Rows and field list are built separately and must keep the same
 * order: ticket, customer, handler.
 */
#include "reports/ppmark.h"

#include <algorithm>

#include "reports/list_gather.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPpmark(const kv::shell::RuntimeContext& ctx, const PpmarkTables& t,
                                  const PpmarkCriteria& cr, const std::string& resultPath) {
  kv::Result<SourceRows> tickets = readAllRows(
      t.qzcrm, "qzcrm", dateFilter("tradedate", cr.fromDate.julian(), cr.toDate.julian()));
  if (!tickets.ok()) return tickets.status();
  // dtgno has to stay first in this list, because the data-group test below finds it directly
  // behind the ticket's own fields.
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno", "ctmname", "birthdate"});
  if (!ctm.ok()) return ctm.status();
  kv::Result<CodeLookup> sales = CodeLookup::load(t.sales, "sales", "salesno", {"salesname"});
  if (!sales.ok()) return sales.status();
  const SourceRows& q = tickets.value();
  // These positions hold for the joined rows too, since a join only adds values at the end; the
  // sort below relies on that.
  const int fDate = q.at("tradedate"), fTime = q.at("tradetime"), fSales = q.at("salesno"), fCtm = q.at("ctmno"),
            fB = q.at("bkindno"), fM = q.at("mkindno"), fS = q.at("skindno"), fCs = q.at("csno"),
            fSup = q.at("supkindno"), fWk = q.at("wkname"), fClose = q.at("closemk"), fMark = q.at("pmark");
  // A missing field has a negative position, which would read outside the row, so the gathering
  // ends here instead.
  for (int f : {fDate, fTime, fSales, fCtm, fB, fM, fS, fCs, fSup, fWk, fClose, fMark})
    if (f < 0) return kv::Status(kv::Code::kNotFound, "qzcrm 缺少預約客服處理狀況表的欄位");

  std::vector<std::vector<kv::Value>> rows;
  const int32_t from = cr.fromDate.julian(), to = cr.toDate.julian();
  for (const std::vector<kv::Value>& tk : q.rows) {
    // The marked tickets of the date, handler and category ranges.
    if (wholeOf(tk[fMark]) != 1) continue;
    const int32_t day = dayOf(tk[fDate]);
    // The date filter of the read is checked again on each row, with both end days included.
    if (day < from || day > to) continue;
    if (!textInRange(textOf(tk[fSales]), cr.firstHandlerCode, cr.lastHandlerCode) ||
        !textInRange(textOf(tk[fB]), cr.firstMajorCategory, cr.lastMajorCategory) ||
        !textInRange(textOf(tk[fM]), cr.firstMiddleCategory, cr.lastMiddleCategory) ||
        !textInRange(textOf(tk[fS]), cr.firstMinorCategory, cr.lastMinorCategory))
      continue;
    // The post-filters.
    if (!codeMatches(tk[fCs], cr.sourceCode) || !codeMatches(tk[fSup], cr.supplierCategory) ||
        !codeMatches(tk[fWk], cr.handlingState))
      continue;
    std::vector<kv::Value> row = tk;
    // With 40 ticket fields, at 0 to 39, the join puts dtgno at 40, ctmname at 41 and birthdate at
    // 42.
    ctm.value().join(row, tk[fCtm]);
    // The data groups, on the customer's dtgno (null: no customer row).
    if (!dataGroupPasses(ctx, row[q.fields.size()])) continue;
    // The closing state.
    if (!closeStateMatches(tk[fClose], cr.closeState)) continue;
    // The handler is joined only for rows that passed every filter, and after the customer, as the
    // field list expects.
    sales.value().join(row, tk[fSales]);
    rows.push_back(std::move(row));
  }
  // The sort is stable, so tickets with equal date, time and handler keep the order in which they
  // were read. Times compare as text: "09:30" comes before "10:05".
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    if (dayOf(a[fDate]) != dayOf(b[fDate])) return dayOf(a[fDate]) < dayOf(b[fDate]);
    if (int c = a[fTime].asText().compare(b[fTime].asText()); c != 0) return c < 0;
    return a[fSales].asText() < b[fSales].asText();
  });

  ResultFields fields;
  fields.add(q.fields);
  fields.add(ctm.value().fields());
  fields.add(sales.value().fields());
  return writeResult(resultPath, fields, rows);
}

kv::report::Variables ppmarkVariables(const PpmarkCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.fromDate);
  setDateVariable(v, "lcEdayno", cr.toDate);
  // The pairs point at the strings of cr and copy nothing; they are used only while cr is alive.
  const std::pair<const char*, const std::string*> texts[] = {{"lcBsalesno", &cr.firstHandlerCode},
                                                              {"lcEsalesno", &cr.lastHandlerCode},
                                                              {"lcCsno", &cr.sourceCode},
                                                              {"lcSupkindno", &cr.supplierCategory},
                                                              {"lcWkname", &cr.handlingState}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  setCategoryVariables(v, cr);
  v.set(QStringLiteral("lcClosemk"), cr.closeState);
  return v;
}

kv::Result<PrintOutcome> printPpmark(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PpmarkTables& tables, const PpmarkCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest) {
  // The gathering goes in as a callback because printList supplies the path of the result table.
  return printList(ctx, output, ws, kPpmarkLayout, ppmarkVariables(criteria), outputRequest, [&](const std::string& path) { return gatherPpmark(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
