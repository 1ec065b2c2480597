/*
 * Turns customer records into a printed list in two stages, with a tick column qty between them.
 * gatherPqzctm reads the customers into memory, adds the names behind their codes, filters the
 * rows and writes a result table with qty 1. printPqzctm opens that table with buffering and lets
 * the confirm callback change it (toggleTicks sets the whole column); makePrintTable then copies
 * the ticked rows for the output. The result cursor has to stay open until runPrintRoutine
 * returns.
 */
#include "reports/pqzctm.h"

#include <algorithm>

#include "engine/table_copy.h"
#include "engine/text.h"
#include "shell/temp_files.h"

namespace kv::reports {

namespace {

kv::Value number(int64_t n) { return kv::Value::decimal(kv::Decimal::fromInt(n)); }

}  // namespace

const char* pqzctmLayout(int printMode) {
  switch (printMode) {
    case 2: return "rpmeb1";
    case 3: return "rpmeb3";
    default: return "rpmeb";
  }
}

kv::Result<uint64_t> gatherPqzctm(const kv::shell::RuntimeContext& ctx, const PqzctmTables& t,
                                  const PqzctmCriteria& cr, const std::string& path) {
  if (!t.qzctm) return kv::Status(kv::Code::kInvalid, "qzctm 未開啟");
  kv::Result<CustomerRows> read =
      readCustomers(*t.qzctm, cr.firstCustomerNo, cr.lastCustomerNo, cr.addressFragment);
  if (!read.ok()) return read.status();
  CustomerRows& rows = read.value();
  struct Join {
    kv::Cursor* list;
    const char* code;
    const char* name;
    const char* customerField;
    int width;
  };
  // For each list: the code to look up by, the name to fetch, the customer field holding the code,
  // and the column width used when the list is not open or lacks the name field.
  const Join joins[] = {{t.supkind, "supkindno", "skindname", "supkindno", 30},
                        {t.sktype, "skno", "skname", "skno", 30},
                        {t.ctmsource, "csno", "csname", "csno", 30},
                        {t.ctmgrade, "gradeno", "gradename", "gradeno", 30},
                        {t.sales, "salesno", "salesname", "salesno", 30}};
  for (const Join& j : joins) {
    kv::Result<std::unordered_map<std::string, kv::Value>> names = listNames(j.list, j.code, j.name);
    if (!names.ok()) return names.status();
    const int f = rows.index(j.customerField);
    if (f < 0) return kv::Status(kv::Code::kNotFound, std::string("qzctm 缺少欄位 ") + j.customerField);
    int width = j.width;
    if (j.list)
      if (int n = j.list->fieldIndex(j.name); n >= 0) width = j.list->fields()[n].width;
    rows.addField({j.name, 'C', width, 0}, kv::Value::text(""));
    // addField has just put the blank column last, so the last spec's index is also the index of
    // the value to fill in.
    const size_t at = rows.specs.size() - 1;
    for (auto& r : rows.rows) r[at] = nameOf(names.value(), r[f]);
  }
  rows.addField({"qty", 'N', 2, 0}, number(1));  // every row starts ticked

  const int fBirth = rows.index("birthdate"), fSup = rows.index("supkindno"), fSk = rows.index("skno"),
            fSales = rows.index("salesno"), fGrade = rows.index("gradeno"), fCs = rows.index("csno"),
            fArea = rows.index("areano"), fDeath = rows.index("deathmk"), fCout = rows.index("cout"),
            fDtg = rows.index("dtgno");
  // The other five indexes need no test: the join loop has already returned if one of those code
  // fields was missing.
  if (fBirth < 0 || fArea < 0 || fDeath < 0 || fCout < 0 || fDtg < 0)
    return kv::Status(kv::Code::kNotFound, "qzctm 缺少列印篩選所需欄位");
  const std::string month = kv::text::trim(cr.birthMonth);
  if (!month.empty()) {
    const int wanted = std::atoi(month.c_str());
    // The kind is tested before asDate, so a null birth date is dropped without being read as a
    // date. With "3" chosen, wanted is 3 and a birth in March of whatever year stays.
    rows.keepIf([&](const std::vector<kv::Value>& r) {
      return r[fBirth].kind() == kv::Value::Kind::kDate && !r[fBirth].asDate().isEmpty() &&
             r[fBirth].asDate().month() == wanted;
    });
  }
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    return codeMatches(r[fSup], cr.supplierCategory) && codeMatches(r[fSk], cr.skinTypeCode) &&
           codeMatches(r[fSales], cr.handlerCode) && codeMatches(r[fGrade], cr.gradeCode) &&
           codeMatches(r[fCs], cr.sourceCode) && codeMatches(r[fArea], cr.postalAreaCode);
  });
  // A mark drops a customer when its value is 1 and its box is ticked; the data-group test applies
  // whatever the boxes say.
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    if (cr.excludeInvalid && wholeOf(r[fDeath]) == 1) return false;
    if (cr.excludeCallOut && wholeOf(r[fCout]) == 1) return false;
    return dataGroupPasses(ctx, r[fDtg]);
  });
  return writeCustomerRows(path, rows);
}

kv::Status toggleTicks(kv::Cursor& c) {
  const int fQty = c.fieldIndex("qty");
  if (fQty < 0) return kv::Status(kv::Code::kNotFound, "結果資料缺少欄位 qty");
  KV_RETURN_IF_ERROR(c.goTop());
  if (c.eof()) return kv::Status::Ok();
  kv::Result<kv::Value> first = c.get(fQty);
  if (!first.ok()) return first.status();
  // Worked out once, before the loop overwrites the first row. Ticks 1, 0, 1 become 0, 0, 0, and
  // 0, 1, 1 become 1, 1, 1.
  const kv::Value tick = number(wholeOf(first.value()) == 1 ? 0 : 1);
  while (!c.eof()) {
    KV_RETURN_IF_ERROR(c.set(fQty, tick));
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  return c.goTop();
}

kv::Result<uint64_t> makePrintTable(kv::Cursor& c, const std::string& path) {
  const int fQty = c.fieldIndex("qty"), fCtm = c.fieldIndex("ctmno");
  if (fQty < 0 || fCtm < 0) return kv::Status(kv::Code::kNotFound, "結果資料缺少欄位 qty 或 ctmno");
  CustomerRows rows;
  for (const kv::CursorField& f : c.fields()) rows.specs.push_back({f.name, f.type, f.width, f.decimals});
  KV_RETURN_IF_ERROR(c.goTop());
  while (!c.eof()) {
    kv::Result<kv::Value> qty = c.get(fQty);
    if (!qty.ok()) return qty.status();
    if (wholeOf(qty.value()) == 1) {
      std::vector<kv::Value> r;
      for (size_t f = 0; f < c.fields().size(); ++f) {
        kv::Result<kv::Value> v = c.get(static_cast<int>(f));
        if (!v.ok()) return v.status();
        r.push_back(std::move(v.value()));
      }
      rows.rows.push_back(std::move(r));
    }
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  // Rows with equal customer numbers keep the order in which the cursor gave them.
  std::stable_sort(rows.rows.begin(), rows.rows.end(), [fCtm](const auto& a, const auto& b) {
    return kv::text::compare(textOf(a[fCtm]), textOf(b[fCtm])) < 0;
  });
  return writeCustomerRows(path, rows);
}

// The codes go in as chosen, not the names found for them, and the two exclusion ticks are not
// passed on.
kv::report::Variables pqzctmVariables(const PqzctmCriteria& cr) {
  kv::report::Variables v;
  v.set(QStringLiteral("cBctmno"), textVariable(cr.firstCustomerNo));
  v.set(QStringLiteral("cEctmno"), textVariable(cr.lastCustomerNo));
  v.set(QStringLiteral("cAddrno"), textVariable(cr.addressFragment));
  v.set(QStringLiteral("lnOpkey"), cr.printMode);
  v.set(QStringLiteral("lcAreano"), textVariable(cr.postalAreaCode));
  v.set(QStringLiteral("lcMon"), textVariable(cr.birthMonth));
  v.set(QStringLiteral("lcSupkindno"), textVariable(cr.supplierCategory));
  v.set(QStringLiteral("lcSkno"), textVariable(cr.skinTypeCode));
  v.set(QStringLiteral("lcCsno"), textVariable(cr.sourceCode));
  v.set(QStringLiteral("lcGradeno"), textVariable(cr.gradeCode));
  v.set(QStringLiteral("lcSalesno"), textVariable(cr.handlerCode));
  return v;
}

kv::Result<PqzctmOutcome> printPqzctm(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const PqzctmTables& tables, const PqzctmCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest,
                                      const ResultConfirmFn& confirm) {
  PqzctmOutcome outcome;
  outcome.layout = pqzctmLayout(cr.printMode);
  const std::string selected = ws.selected() ? ws.selected()->alias() : std::string();
  const std::string resultPath = kv::shell::tempfile(ctx, "F");
  const std::string resultAlias = ctx._xAlias;
  // Called on each way out from here on. Its own errors are dropped, so that they do not replace
  // the result of the run.
  auto finish = [&] {
    (void)kv::shell::erasetemp(ctx, ws, resultPath);
    if (!selected.empty()) (void)ws.select(selected);
  };
  kv::Result<uint64_t> rows = gatherPqzctm(ctx, tables, cr, resultPath);
  if (!rows.ok()) {
    finish();
    ctx.msgbox("W" + rows.status().message());
    return rows.status();
  }
  outcome.gathered = rows.value();
  kv::OpenOptions open;
  open.alias = resultAlias;
  // Ticks changed in the confirm step may still be in the buffer, which is why the print table is
  // later made from this cursor and not from the file.
  open.buffering = kv::Buffering::kOptimisticTable;
  kv::Result<kv::Cursor*> result = ws.useTable(resultPath, open);
  if (!result.ok()) {
    finish();
    ctx.msgbox("W" + result.status().message());
    return result.status();
  }
  (void)ws.select(resultAlias);
  (void)result.value()->goTop();
  // Preset, so that without a callback the gathered rows are printed as they are. Any mark other
  // than "1", not just "2", ends the run with an ok outcome that has gathered set and print
  // untouched.
  outcome.confirmation = "1";
  if (confirm) confirm(*result.value(), outcome.confirmation);
  if (outcome.confirmation != "1") {
    finish();
    return outcome;
  }
  PrintRequest req =
      listRequest(outputRequest, outcome.layout.c_str(), pqzctmVariables(cr));
  req.stopWhenEmpty = false;  // an empty print table is handed over too
  kv::Result<PrintOutcome> run = runPrintRoutine(
      ctx, output, ws, req, [&](const std::string& path) { return makePrintTable(*result.value(), path); });
  // Comes after the print routine, whose gathering reads the result table, and before the status
  // test, so that a failed print is cleaned up as well.
  finish();
  if (!run.ok()) return run.status();
  outcome.print = run.value();
  return outcome;
}

}  // namespace kv::reports
