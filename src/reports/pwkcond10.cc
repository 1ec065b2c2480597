/*
 * Turns ticket rows into one row per customer and hands them to the list printer. printPwkcond10
 * gives printList the layout, the variables and a callback that runs gatherPwkcond10 with the path
 * for its result. The gathering reads both tables, filters, joins and sorts the tickets in memory,
 * then folds them. The folding relies on the sort: a customer's tickets must stand together,
 * newest first.
 */
#include "reports/pwkcond10.h"

#include <algorithm>

#include "reports/list_gather.h"

namespace kv::reports {

kv::Result<uint64_t> gatherPwkcond10(const kv::shell::RuntimeContext& ctx, const Pwkcond10Tables& t,
                                     const Pwkcond10Criteria& cr, const std::string& resultPath) {
  kv::Result<SourceRows> tickets = readRows(t.qzcrm, "qzcrm", {"tradedate", "ctmno", "supkindno", "salesno", "wkname"});
  if (!tickets.ok()) return tickets.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"ctmname", "dtgno"});
  if (!ctm.ok()) return ctm.status();
  // Positions in a joined row: the first five follow the field list given to readRows, the last
  // two the list given to CodeLookup::load. A change to either list must be made here too.
  enum { kDate, kCtmno, kSup, kSales, kWk, kCtmname, kDtgno };

  // The tickets of the ranges that pass the data groups.
  const int32_t from = cr.fromDate.julian(), to = cr.toDate.julian();
  std::vector<std::vector<kv::Value>> chosen;
  for (const std::vector<kv::Value>& tk : tickets.value().rows) {
    const int32_t day = dayOf(tk[kDate]);
    // Compared as day numbers with both ends kept; a from date later than the to date leaves no
    // ticket.
    if (day < from || day > to) continue;
    if (!textInRange(textOf(tk[kCtmno]), cr.firstCustomerNo, cr.lastCustomerNo) ||
        !textInRange(textOf(tk[kSales]), cr.firstHandlerCode, cr.lastHandlerCode) ||
        !textInRange(textOf(tk[kSup]), cr.firstSupplierCategory, cr.lastSupplierCategory))
      continue;
    // The data group belongs to the customer, so it can be tested only after the join has added
    // ctmname and dtgno to the copy.
    std::vector<kv::Value> row = tk;
    ctm.value().join(row, tk[kCtmno]);
    if (!dataGroupPasses(ctx, row[kDtgno])) continue;
    chosen.push_back(std::move(row));
  }
  // Stable, so tickets of one customer on the same day keep the order in which they were read.
  std::stable_sort(chosen.begin(), chosen.end(), [&](const auto& a, const auto& b) {
    if (const std::string ka = codeKey(a[kCtmno]), kb = codeKey(b[kCtmno]); ka != kb) return ka < kb;
    return dayOf(a[kDate]) > dayOf(b[kDate]);
  });

  // The result table's fields, as the layout reads them.
  ResultFields fields;
  fields.add(kv::FieldSpec{"tradedate", 'D', 8, 0});
  fields.add(kv::FieldSpec{"ctmno", 'C', 10, 0});
  fields.add(kv::FieldSpec{"supkindno", 'C', 10, 0});
  fields.add(kv::FieldSpec{"salesno", 'C', 10, 0});
  fields.add(kv::FieldSpec{"wkname", 'C', 40, 0});
  fields.add(kv::FieldSpec{"ctmname", 'C', 50, 0});
  fields.add(kv::FieldSpec{"dtgno", 'C', 10, 0});
  fields.add(kv::FieldSpec{"line_no", 'N', 5, 0});
  fields.add(kv::FieldSpec{"Rno", 'N', 5, 0});
  // These land at positions 9 to 18, right behind the nine fields above.
  for (int i = 1; i <= kLatestStates; ++i) fields.add(kv::FieldSpec{"wkname" + std::to_string(i), 'C', 40, 0});

  // Numbered per customer: one row per customer whose wkname1 ... wkname10
  // hold the states of its newest tickets.
  std::vector<std::vector<kv::Value>> rows;
  std::string current;
  int number = 0;
  for (const std::vector<kv::Value>& tk : chosen) {
    const std::string key = codeKey(tk[kCtmno]);
    // The test for no rows is needed because `current` starts empty: a first ticket with an empty
    // key would otherwise open no row and rows.back() would have nothing to return.
    if (rows.empty() || key != current) {
      current = key;
      number = 0;
      std::vector<kv::Value> row;
      for (const kv::FieldSpec& f : fields.specs()) row.push_back(kv::Value::blankOf(f.type));
      row[1] = tk[kCtmno];
      // A customer name that is not text, as when the join found none, leaves the blank in place.
      if (tk[kCtmname].kind() == kv::Value::Kind::kText) row[5] = tk[kCtmname];
      rows.push_back(std::move(row));
    }
    // The count rises for every ticket, so a state that is not text still uses up its column. The
    // first ticket goes to 8 + 1 = 9 (wkname1), the tenth to 18 (wkname10), and the eleventh is
    // dropped.
    if (++number <= kLatestStates && tk[kWk].kind() == kv::Value::Kind::kText) rows.back()[8 + number] = tk[kWk];
  }
  return writeResult(resultPath, fields, rows);
}

kv::report::Variables pwkcond10Variables(const Pwkcond10Criteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "ldBdayno", cr.fromDate);
  setDateVariable(v, "ldEdayno", cr.toDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBctmno", &cr.firstCustomerNo},           {"lcEctmno", &cr.lastCustomerNo},
      {"lcBsalesno", &cr.firstHandlerCode},        {"lcEsalesno", &cr.lastHandlerCode},
      {"lcBsupkindno", &cr.firstSupplierCategory}, {"lcEsupkindno", &cr.lastSupplierCategory}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  return v;
}

kv::Result<PrintOutcome> printPwkcond10(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const Pwkcond10Tables& tables,
                                        const Pwkcond10Criteria& criteria, const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPwkcond10Layout, pwkcond10Variables(criteria), outputRequest,
                   [&](const std::string& path) { return gatherPwkcond10(ctx, tables, criteria, path); });
}

}  // namespace kv::reports
