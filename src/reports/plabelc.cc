/*
 * Prints customer labels in two stages. gatherPlabelc filters the customers into a temporary table
 * with a copy count in credit; the confirm callback may then edit that table; makeLabelTable
 * expands it into a second table with one record per label, which goes to xReport2. printPlabelc
 * drives the stages and erases both temporary tables on every way out once the first is named. The
 * ticket table qzcrm is read only when a handling state is given.
 */
#include "reports/plabelc.h"

#include <unordered_set>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/customer_rows.h"
#include "reports/report_frame.h"
#include "shell/temp_files.h"

namespace kv::reports {

namespace {

// The customers with a ticket of the handling state in the period.
kv::Result<std::unordered_set<std::string>> customersInState(kv::Cursor& qzcrm, const PlabelcCriteria& cr) {
  // Field positions are looked up once; a missing field gives a negative index and stops the run
  // before the cursor moves.
  const int fCtm = qzcrm.fieldIndex("ctmno"), fDate = qzcrm.fieldIndex("tradedate"),
            fWk = qzcrm.fieldIndex("wkname");
  if (fCtm < 0 || fDate < 0 || fWk < 0) return kv::Status(kv::Code::kNotFound, "qzcrm 缺少 ctmno、tradedate 或 wkname 欄位");
  std::unordered_set<std::string> out;
  const uint32_t recno = qzcrm.recno();
  kv::Status st = qzcrm.goTop();
  while (st.ok() && !qzcrm.eof()) {
    kv::Result<kv::Value> no = qzcrm.get(fCtm), day = qzcrm.get(fDate), wk = qzcrm.get(fWk);
    if (!no.ok() || !day.ok() || !wk.ok()) {
      st = !no.ok() ? no.status() : !day.ok() ? day.status() : wk.status();
      break;
    }
    // A value that is not a date becomes a default Date, so asDate is never called on another
    // kind.
    const kv::Date d = day.value().kind() == kv::Value::Kind::kDate ? day.value().asDate() : kv::Date();
    if (textInRange(textOf(no.value()), cr.firstCustomerNo, cr.lastCustomerNo) &&
        dateInRange(d, cr.fromDate, cr.toDate) &&
        kv::text::prefixEqual(textOf(wk.value()), cr.handlingState))
      out.insert(kv::text::trim(textOf(no.value())));
    st = qzcrm.skip(1);
  }
  // Puts the ticket cursor back on its row, also after a failed scan; the result is ignored
  // because the set does not depend on it.
  if (recno > 0) (void)qzcrm.gotoRecord(recno);
  if (!st.ok()) return st;
  return out;
}

}  // namespace

// Entry i holds paper option i + 1, the rule labelPaper indexes by, so the order of the rows
// matters.
const std::array<LabelPaper, 4>& labelPapers() {
  static const std::array<LabelPaper, 4> papers = {{
      {1, "連續標籤紙", "1排(10.10*3.8)cm, 版面配置(10.10*3.8)cm", "lplabelt"},
      {2, "A4 標籤紙", "2排(10*3.8cm,前留1.8cm), 版面配置(A4)", "lplabelc"},
      {3, "自定標籤", "1排(11*7.7)cm, 版面配置(11*7.7)cm", "lplabelm"},
      {4, "制式標籤", "1排(11*7.4)cm, 版面配置(11*7.4)cm", "lplabelm1"},
  }};
  return papers;
}

// An option outside 1 to 4 falls back to the first paper: 0 or 9 gives lplabelt, while 3 gives
// index 2, lplabelm.
const LabelPaper& labelPaper(int paperOption) {
  const auto& papers = labelPapers();
  return (paperOption >= 1 && paperOption <= 4) ? papers[static_cast<size_t>(paperOption - 1)]
                                                : papers[0];
}

// 0 is accepted because it stands for every month: gatherPlabelc then skips the month test.
bool birthMonthAccepted(int birthMonth) { return birthMonth >= 0 && birthMonth <= 12; }

kv::Result<uint64_t> gatherPlabelc(const kv::shell::RuntimeContext& ctx, const PlabelcTables& t,
                                   const PlabelcCriteria& cr, const std::string& path) {
  if (!t.qzctm) return kv::Status(kv::Code::kInvalid, "qzctm 未開啟");
  kv::Result<CustomerRows> read =
      readCustomers(*t.qzctm, cr.firstCustomerNo, cr.lastCustomerNo, cr.addressFragment);
  if (!read.ok()) return read.status();
  CustomerRows& rows = read.value();
  // credit is the number of copies. Each customer starts with 1, and makeLabelTable repeats the
  // label by whatever value the row holds after the confirm step.
  rows.addField({"credit", 'N', 10, 0}, kv::Value::decimal(kv::Decimal::fromInt(1)));
  const int fBirth = rows.index("birthdate"), fSup = rows.index("supkindno"), fDtg = rows.index("dtgno"),
            fSk = rows.index("skno"), fGrade = rows.index("gradeno"), fSales = rows.index("salesno");
  if (fBirth < 0 || fSup < 0 || fDtg < 0 || fSk < 0 || fGrade < 0 || fSales < 0)
    return kv::Status(kv::Code::kNotFound, "qzctm 缺少標籤篩選所需欄位");
  // A blank birth date counts as today's; the calendar age within its bounds.
  for (auto& r : rows.rows) r[fBirth] = kv::Value::date(birthOrToday(r[fBirth], cr.today));
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    const int age = calendarAge(r[fBirth], cr.today);
    // Both ends count: with 20 to 30, the ages 20 and 30 are kept.
    return age >= cr.minAge && age <= cr.maxAge;
  });
  // The code filters, in the order the routine applies them.
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    // A row must pass every test. dataGroupPasses takes its rule from ctx and not from the typed
    // criteria, so it applies whatever the user enters.
    return codeMatches(r[fSup], cr.supplierCategory) && dataGroupPasses(ctx, r[fDtg]) &&
           codeMatches(r[fSk], cr.skinTypeCode) && codeMatches(r[fGrade], cr.gradeCode) &&
           codeMatches(r[fSales], cr.handlerCode) &&
           (cr.birthMonth == 0 || r[fBirth].asDate().month() == cr.birthMonth);
  });
  // With a handling state: only the customers with such a ticket.
  if (!kv::text::trim(cr.handlingState).empty()) {
    if (!t.qzcrm) return kv::Status(kv::Code::kInvalid, "qzcrm 未開啟");
    kv::Result<std::unordered_set<std::string>> inState = customersInState(*t.qzcrm, cr);
    if (!inState.ok()) return inState.status();
    const int fCtm = rows.index("ctmno");
    rows.keepIf([&](const std::vector<kv::Value>& r) {
      return inState.value().count(kv::text::trim(textOf(r[fCtm]))) > 0;
    });
  }
  return writeCustomerRows(path, rows);
}

kv::Result<uint64_t> makeLabelTable(kv::Cursor& g, const std::string& path) {
  std::vector<kv::FieldSpec> specs;
  for (const kv::CursorField& f : g.fields()) specs.push_back({f.name, f.type, f.width, f.decimals});
  // Only these five fields are copied. The label table has the same structure as the gathered one,
  // but its other fields, credit among them, keep their blank values.
  const char* filled[] = {"ctmno", "ctmname", "attention", "addressc", "areano"};
  std::vector<std::pair<int, int>> map;  // cursor field -> label table field
  for (const char* name : filled) {
    const int i = g.fieldIndex(name);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string("標籤資料缺少欄位 ") + name);
    // Both numbers are equal because the specs above were taken from the cursor's fields in order.
    map.emplace_back(i, i);
  }
  const int fCtm = g.fieldIndex("ctmno"), fCredit = g.fieldIndex("credit");
  if (fCredit < 0) return kv::Status(kv::Code::kNotFound, "標籤資料缺少欄位 credit");
  kv::Result<std::unique_ptr<kv::Table>> out = kv::createResultTable(path, specs);
  if (!out.ok()) return out.status();
  kv::Table& table = *out.value();
  const std::string blank = table.blankRecord();
  uint64_t labels = 0;
  KV_RETURN_IF_ERROR(g.goTop());
  while (!g.eof()) {
    kv::Result<kv::Value> no = g.get(fCtm), copies = g.get(fCredit);
    if (!no.ok()) return no.status();
    if (!copies.ok()) return copies.status();
    // A row without a customer number gives no label, whatever its copy count.
    if (!kv::text::trim(textOf(no.value())).empty()) {
      std::string rec = blank;
      for (auto [from, to] : map) {
        kv::Result<kv::Value> v = g.get(from);
        if (!v.ok()) return v.status();
        // A row added in the grid has null fields: the label prints them blank.
        const kv::Value value = v.value().isNull() ? kv::Value::text("") : v.value();
        KV_RETURN_IF_ERROR(kv::setValue(table, rec, to, value));
      }
      // One record per copy: credit 3 appends the same record three times, while 0 or a negative
      // number appends nothing.
      for (int64_t n = wholeOf(copies.value()); n > 0; --n) {
        kv::Result<uint32_t> r = table.append(rec);
        if (!r.ok()) return r.status();
        ++labels;
      }
    }
    KV_RETURN_IF_ERROR(g.skip(1));
  }
  // The table has to be closed here because printPlabelc opens the same path again, for exclusive
  // use.
  KV_RETURN_IF_ERROR(table.close());
  return labels;
}

// Texts and dates go through textVariable and dateVariable; the paper option, month and ages are
// passed as numbers.
kv::report::Variables plabelcVariables(const kv::shell::RuntimeContext& ctx, const PlabelcCriteria& cr) {
  kv::report::Variables v;
  v.set(QStringLiteral("nPaperno"), cr.paperOption);
  v.set(QStringLiteral("cBctmno"), textVariable(cr.firstCustomerNo));
  v.set(QStringLiteral("cEctmno"), textVariable(cr.lastCustomerNo));
  v.set(QStringLiteral("cAddressc"), textVariable(cr.addressFragment));
  v.set(QStringLiteral("cSupkindno"), textVariable(cr.supplierCategory));
  v.set(QStringLiteral("cSkno"), textVariable(cr.skinTypeCode));
  v.set(QStringLiteral("nMonth"), cr.birthMonth);
  v.set(QStringLiteral("nByear"), cr.minAge);
  v.set(QStringLiteral("nEyear"), cr.maxAge);
  v.set(QStringLiteral("cGradeno"), textVariable(cr.gradeCode));
  v.set(QStringLiteral("cBdayno"), dateVariable(cr.fromDate));
  v.set(QStringLiteral("cEdayno"), dateVariable(cr.toDate));
  v.set(QStringLiteral("cWkname"), textVariable(cr.handlingState));
  v.set(QStringLiteral("cSalesno"), textVariable(cr.handlerCode));
  // The sender block, from the company title.
  v.set(QStringLiteral("xTitle"), textVariable(ctx._xTitle));
  v.set(QStringLiteral("xEtitle"), textVariable(ctx._xEtitle));
  v.set(QStringLiteral("xAddress"), textVariable(ctx._xAddress));
  v.set(QStringLiteral("xEaddress1"), textVariable(ctx._xEaddress1));
  v.set(QStringLiteral("xEaddress2"), textVariable(ctx._xEaddress2));
  v.set(QStringLiteral("xTel"), textVariable(ctx._xTel));
  v.set(QStringLiteral("xFax"), textVariable(ctx._xFax));
  v.set(QStringLiteral("xMail"), textVariable(ctx._xMail));
  return v;
}

kv::Result<PlabelcOutcome> printPlabelc(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const PlabelcTables& tables, const PlabelcCriteria& cr,
                                        int mode, const ResultConfirmFn& confirm) {
  PlabelcOutcome outcome;
  // Any other mode returns the default outcome before a temporary table is named, so there is
  // nothing to erase.
  if (mode != 1 && mode != 2) return outcome;
  outcome.layout = labelPaper(cr.paperOption).layout;
  kv::report::Variables vars = plabelcVariables(ctx, cr);

  const std::string gatheredPath = kv::shell::tempfile(ctx, "F");
  // tempfile leaves the alias in ctx._xAlias. It is copied at once because the second tempfile
  // call below brings a new one.
  const std::string gatheredAlias = ctx._xAlias;
  std::string labelPath;
  // Captures by reference, so it sees labelPath once that is set later; until then the path is
  // empty and only the gathered table is erased.
  auto cleanUp = [&] {
    (void)kv::shell::erasetemp(ctx, ws, gatheredPath);
    if (!labelPath.empty()) (void)kv::shell::erasetemp(ctx, ws, labelPath);
  };
  // Erases the tables before the message box opens, so they are gone while the box waits for the
  // user.
  auto fail = [&](const kv::Status& st) -> kv::Result<PlabelcOutcome> {
    cleanUp();
    ctx.msgbox("W" + st.message());
    return st;
  };

  kv::Result<uint64_t> rows = gatherPlabelc(ctx, tables, cr, gatheredPath);
  if (!rows.ok()) return fail(rows.status());
  outcome.gathered = rows.value();
  // No matching customer is a normal outcome and not an error: the user gets the message, and the
  // caller gets gathered 0 with an ok result.
  if (outcome.gathered == 0) {
    cleanUp();
    ctx.msgbox(kNoRowsMessage);
    return outcome;
  }
  // The grid window edits the gathered table through the buffer.
  kv::OpenOptions open;
  open.alias = gatheredAlias;
  open.buffering = kv::Buffering::kOptimisticTable;
  kv::Result<kv::Cursor*> gathered = ws.useTable(gatheredPath, open);
  if (!gathered.ok()) return fail(gathered.status());
  (void)ws.select(gatheredAlias);
  (void)gathered.value()->goTop();
  // Set before the callback, so a run without one goes straight to printing. Any value other than
  // "1" left by the callback cancels the run.
  outcome.confirmation = "1";
  if (confirm) confirm(*gathered.value(), outcome.confirmation);
  if (outcome.confirmation != "1") {  // quit: nothing is printed
    cleanUp();
    return outcome;
  }
  // Confirmed: one label row per copy, printed or previewed.
  labelPath = kv::shell::tempfile(ctx, "F");
  const std::string labelAlias = ctx._xAlias;
  // Reads through the same cursor that the callback was given, not through a fresh opening of the
  // file.
  kv::Result<uint64_t> labels = makeLabelTable(*gathered.value(), labelPath);
  if (!labels.ok()) return fail(labels.status());
  outcome.labels = labels.value();
  // An empty label run prints nothing (not even a blank page) and says nothing.
  if (outcome.labels > 0) {
    kv::OpenOptions lo;
    lo.alias = labelAlias;
    lo.exclusive = true;
    kv::Result<kv::Cursor*> labelCursor = ws.useTable(labelPath, lo);
    if (!labelCursor.ok()) return fail(labelCursor.status());
    (void)ws.select(labelAlias);
    (void)labelCursor.value()->goTop();
    // The label layout itself: the printer without a dialog (all labels,
    // whatever page range was asked) or the engine's preview.
    kv::shell::ReportCall call{labelCursor.value(), &vars};
    kv::Status st = output.xReport2(call, {.mode = mode}, outcome.layout);
    outcome.printed = true;
    if (!st.ok()) {
      // Erases both tables but, unlike fail, shows no message of its own; the status goes to the
      // caller.
      cleanUp();
      return st;
    }
  }
  cleanUp();
  return outcome;
}

}  // namespace kv::reports
