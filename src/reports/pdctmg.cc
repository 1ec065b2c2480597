#include "reports/pdctmg.h"

#include <algorithm>

#include "engine/decimal.h"
#include "reports/list_gather.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPdctmg(const kv::shell::RuntimeContext& ctx, const PdctmgTables& t,
                                  const PdctmgCriteria& cr, const std::string& resultPath) {
  kv::Result<SourceRows> lines = readRows(t.qzcitem, "qzcitem", {"tradeno", "tradedate", "ctmno", "goodno", "tradeqty"});
  if (!lines.ok()) return lines.status();
  kv::Result<CodeLookup> crm =
      CodeLookup::load(t.qzcrm, "qzcrm", "tradeno", {"salesno", "gradeno", "wkname", "csno", "skno"});
  if (!crm.ok()) return crm.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"ctmname", "tel1", "birthdate", "dtgno"});
  if (!ctm.ok()) return ctm.status();
  kv::Result<CodeLookup> sales = CodeLookup::load(t.sales, "sales", "salesno", {"salesname"});
  if (!sales.ok()) return sales.status();
  kv::Result<CodeLookup> skin = CodeLookup::load(t.sktype, "sktype", "skno", {"skname"});
  if (!skin.ok()) return skin.status();
  // Positions in a gathered row: the line's five fields, the ticket's five,
  // the customer's four, then salesname and skname.
  enum { kTradeno, kDate, kCtmno, kGoodno, kQty, kSales, kGrade, kWk, kCs, kSkno, kCtmname, kTel, kBirth, kDtgno };

  const int32_t from = cr.ldBdate.julian(), to = cr.ldEdate.julian();
  std::vector<std::vector<kv::Value>> rows;
  for (const std::vector<kv::Value>& line : lines.value().rows) {
    // Step 1: the lines of the ranges, with their joins.
    const int32_t day = dayOf(line[kDate]);
    if (day < from || day > to) continue;
    if (!textInRange(textOf(line[kGoodno]), cr.lcBgoodno, cr.lcEgoodno)) continue;
    std::vector<kv::Value> row = line;
    crm.value().join(row, line[kTradeno]);
    // A line whose ticket is gone has a blank grade (before the smallest code).
    const std::string grade = row[kGrade].isNull() ? std::string(" ") : textOf(row[kGrade]);
    if (!textInRange(grade, cr.lcBgradeno, cr.lcEgradeno)) continue;
    // Step 2: the post-filters on the ticket.
    if (!codeMatches(row[kCs], cr.lcCsno) || !codeMatches(row[kSales], cr.lcSalesno) ||
        !codeMatches(row[kWk], cr.lcWkname))
      continue;
    ctm.value().join(row, line[kCtmno]);
    // Step 3: the data groups.
    if (!dataGroupPasses(ctx, row[kDtgno])) continue;
    // Steps 4 and 5: the age in days, within its bounds.
    const int64_t age = static_cast<int64_t>(cr.ldDate.julian()) - day;
    if (age < cr.lnBdayno || age > cr.lnEdayno) continue;
    row[kQty] = kv::Value::decimal(kv::Decimal::fromInt(age));
    sales.value().join(row, row[kSales]);
    skin.value().join(row, row[kSkno]);
    // dtgno goes last in the result.
    kv::Value dtgno = row[kDtgno];
    row.erase(row.begin() + kDtgno);
    row.push_back(std::move(dtgno));
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return dayOf(a[kDate]) < dayOf(b[kDate]); });

  ResultFields fields;
  fields.add(lines.value().fields);
  fields.add(crm.value().fields());
  std::vector<kv::CursorField> customer = ctm.value().fields();
  const kv::CursorField dtgnoField = customer.back();
  customer.pop_back();
  fields.add(customer);
  fields.add(sales.value().fields());
  fields.add(skin.value().fields());
  fields.add(dtgnoField);
  return writeResult(resultPath, fields, rows);
}

kv::report::Variables pdctmgVariables(const PdctmgCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "ldBdate", cr.ldBdate);
  setDateVariable(v, "ldEdate", cr.ldEdate);
  setDateVariable(v, "ldDate", cr.ldDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBgoodno", &cr.lcBgoodno}, {"lcEgoodno", &cr.lcEgoodno}, {"lcBgradeno", &cr.lcBgradeno},
      {"lcEgradeno", &cr.lcEgradeno}, {"lcCsno", &cr.lcCsno},    {"lcSalesno", &cr.lcSalesno},
      {"lcWkname", &cr.lcWkname}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  v.set(QStringLiteral("lnBdayno"), cr.lnBdayno);
  v.set(QStringLiteral("lnEdayno"), cr.lnEdayno);
  return v;
}

kv::Result<PrintOutcome> printPdctmg(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmgTables& tables, const PdctmgCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPdctmgLayout, pdctmgVariables(criteria), outputRequest, [&](const std::string& path) { return gatherPdctmg(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
