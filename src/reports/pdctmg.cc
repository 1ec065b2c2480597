/*
 * Turns goods lines into the rows of the product cycle list and starts its printing. printPdctmg
 * gives printList the layout variables and a callback, which gathers into the path it is handed.
 * The gathering loads its lookups first, then filters and joins line by line, sorts, and writes
 * the rows with a field list built in the same column order.
 */
#include "reports/pdctmg.h"

#include <algorithm>

#include "engine/decimal.h"
#include "reports/list_gather.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPdctmg(const kv::shell::RuntimeContext& ctx, const PdctmgTables& t,
                                  const PdctmgCriteria& cr, const std::string& resultPath) {
  // The order of these names, and of those in the two lookups that follow, fixes the positions in
  // the enum below; a change to one needs the same change to the other.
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

  // Day numbers serve both the inclusive range test and the age subtraction.
  const int32_t from = cr.fromDate.julian(), to = cr.toDate.julian();
  std::vector<std::vector<kv::Value>> rows;
  for (const std::vector<kv::Value>& line : lines.value().rows) {
    // The lines of the date, goods and grade ranges, with their joins.
    const int32_t day = dayOf(line[kDate]);
    if (day < from || day > to) continue;
    if (!textInRange(textOf(line[kGoodno]), cr.firstGoodsCode, cr.lastGoodsCode)) continue;
    std::vector<kv::Value> row = line;
    // Joins append their fields to the row, so the ticket's columns can be read from here on and
    // the customer's only after the second join.
    crm.value().join(row, line[kTradeno]);
    // A line whose ticket is gone has a blank grade (before the smallest code).
    const std::string grade = row[kGrade].isNull() ? std::string(" ") : textOf(row[kGrade]);
    // With a first grade of "A", the blank grade sorts before it and the line drops out; with an
    // open range it stays.
    if (!textInRange(grade, cr.firstGradeCode, cr.lastGradeCode)) continue;
    // The post-filters on the ticket.
    if (!codeMatches(row[kCs], cr.sourceCode) || !codeMatches(row[kSales], cr.handlerCode) ||
        !codeMatches(row[kWk], cr.handlingState))
      continue;
    // The customer comes from the line's own ctmno, not from the ticket, and has to be joined
    // before dtgno is tested.
    ctm.value().join(row, line[kCtmno]);
    // The data groups.
    if (!dataGroupPasses(ctx, row[kDtgno])) continue;
    // The age in days at the calculation date, within its bounds; the
    // result's tradeqty holds it.
    const int64_t age = static_cast<int64_t>(cr.calculationDate.julian()) - day;
    // A line dated 30 days before the calculation date has age 30 and passes 0 to 365; one dated 5
    // days after it has age -5 and fails a least age of 0.
    if (age < cr.minAgeDays || age > cr.maxAgeDays) continue;
    row[kQty] = kv::Value::decimal(kv::Decimal::fromInt(age));
    // These two joins take their keys from the ticket's columns and append salesname and skname,
    // in that order, to the lines that passed the filters.
    sales.value().join(row, row[kSales]);
    skin.value().join(row, row[kSkno]);
    // dtgno goes last in the result.
    kv::Value dtgno = row[kDtgno];
    // Erasing position 13 moves salesname and skname to 13 and 14, so kDtgno no longer points at
    // dtgno; the value is copied beforehand and appended at 15.
    row.erase(row.begin() + kDtgno);
    row.push_back(std::move(dtgno));
    rows.push_back(std::move(row));
  }
  // Stable, so lines of the same date keep the order in which they were read.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return dayOf(a[kDate]) < dayOf(b[kDate]); });

  ResultFields fields;
  fields.add(lines.value().fields);
  fields.add(crm.value().fields());
  std::vector<kv::CursorField> customer = ctm.value().fields();
  // The field list repeats the move made in the rows: dtgno is taken off the customer's fields,
  // where it was loaded last, and added at the very end.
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
  setDateVariable(v, "ldBdate", cr.fromDate);
  setDateVariable(v, "ldEdate", cr.toDate);
  setDateVariable(v, "ldDate", cr.calculationDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBgoodno", &cr.firstGoodsCode},  {"lcEgoodno", &cr.lastGoodsCode},
      {"lcBgradeno", &cr.firstGradeCode}, {"lcEgradeno", &cr.lastGradeCode},
      {"lcCsno", &cr.sourceCode},         {"lcSalesno", &cr.handlerCode},
      {"lcWkname", &cr.handlingState}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  v.set(QStringLiteral("lnBdayno"), cr.minAgeDays);
  v.set(QStringLiteral("lnEdayno"), cr.maxAgeDays);
  return v;
}

kv::Result<PrintOutcome> printPdctmg(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const PdctmgTables& tables, const PdctmgCriteria& criteria,
                                     const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPdctmgLayout, pdctmgVariables(criteria), outputRequest, [&](const std::string& path) { return gatherPdctmg(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
