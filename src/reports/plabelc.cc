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

// The customers with a ticket of the handling state in the period (step 6).
kv::Result<std::unordered_set<std::string>> customersInState(kv::Cursor& qzcrm, const PlabelcCriteria& cr) {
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
    const kv::Date d = day.value().kind() == kv::Value::Kind::kDate ? day.value().asDate() : kv::Date();
    if (textInRange(storedText(no.value()), cr.cBctmno, cr.cEctmno) && dateInRange(d, cr.cBdayno, cr.cEdayno) &&
        kv::text::prefixEqual(storedText(wk.value()), cr.cWkname))
      out.insert(kv::text::trim(storedText(no.value())));
    st = qzcrm.skip(1);
  }
  if (recno > 0) (void)qzcrm.gotoRecord(recno);
  if (!st.ok()) return st;
  return out;
}

}  // namespace

const std::array<LabelPaper, 4>& labelPapers() {
  static const std::array<LabelPaper, 4> papers = {{
      {1, "連續標籤紙", "1排(10.10*3.8)cm, 版面配置(10.10*3.8)cm", "lplabelt"},
      {2, "A4 標籤紙", "2排(10*3.8cm,前留1.8cm), 版面配置(A4)", "lplabelc"},
      {3, "自定標籤", "1排(11*7.7)cm, 版面配置(11*7.7)cm", "lplabelm"},
      {4, "制式標籤", "1排(11*7.4)cm, 版面配置(11*7.4)cm", "lplabelm1"},
  }};
  return papers;
}

const LabelPaper& labelPaper(int nPaperno) {
  const auto& papers = labelPapers();
  return (nPaperno >= 1 && nPaperno <= 4) ? papers[static_cast<size_t>(nPaperno - 1)] : papers[0];
}

bool birthMonthAccepted(int nMonth) { return nMonth >= 0 && nMonth <= 12; }

kv::Result<uint64_t> gatherPlabelc(const kv::shell::RuntimeContext& ctx, const PlabelcTables& t,
                                   const PlabelcCriteria& cr, const std::string& path) {
  if (!t.qzctm) return kv::Status(kv::Code::kInvalid, "qzctm 未開啟");
  kv::Result<CustomerRows> read = readCustomers(*t.qzctm, cr.cBctmno, cr.cEctmno, cr.cAddressc);
  if (!read.ok()) return read.status();
  CustomerRows& rows = read.value();
  rows.addField({"credit", 'N', 10, 0}, kv::Value::decimal(kv::Decimal::fromInt(1)));
  const int fBirth = rows.index("birthdate"), fSup = rows.index("supkindno"), fDtg = rows.index("dtgno"),
            fSk = rows.index("skno"), fGrade = rows.index("gradeno"), fSales = rows.index("salesno");
  if (fBirth < 0 || fSup < 0 || fDtg < 0 || fSk < 0 || fGrade < 0 || fSales < 0)
    return kv::Status(kv::Code::kNotFound, "qzctm 缺少標籤篩選所需欄位");
  // Steps 3 and 4.
  for (auto& r : rows.rows) r[fBirth] = kv::Value::date(birthOrToday(r[fBirth], cr.today));
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    const int age = calendarAge(r[fBirth], cr.today);
    return age >= cr.nByear && age <= cr.nEyear;
  });
  // Step 5, in its order.
  rows.keepIf([&](const std::vector<kv::Value>& r) {
    return codeMatches(r[fSup], cr.cSupkindno) && dataGroupPasses(ctx, r[fDtg]) && codeMatches(r[fSk], cr.cSkno) &&
           codeMatches(r[fGrade], cr.cGradeno) && codeMatches(r[fSales], cr.cSalesno) &&
           (cr.nMonth == 0 || r[fBirth].asDate().month() == cr.nMonth);
  });
  // Step 6.
  if (!kv::text::trim(cr.cWkname).empty()) {
    if (!t.qzcrm) return kv::Status(kv::Code::kInvalid, "qzcrm 未開啟");
    kv::Result<std::unordered_set<std::string>> inState = customersInState(*t.qzcrm, cr);
    if (!inState.ok()) return inState.status();
    const int fCtm = rows.index("ctmno");
    rows.keepIf([&](const std::vector<kv::Value>& r) { return inState.value().count(kv::text::trim(storedText(r[fCtm]))) > 0; });
  }
  return writeCustomerRows(path, rows);
}

kv::Result<uint64_t> makeLabelTable(kv::Cursor& g, const std::string& path) {
  std::vector<kv::FieldSpec> specs;
  for (const kv::CursorField& f : g.fields()) specs.push_back({f.name, f.type, f.width, f.decimals});
  const char* filled[] = {"ctmno", "ctmname", "attention", "addressc", "areano"};
  std::vector<std::pair<int, int>> map;  // cursor field -> label table field
  for (const char* name : filled) {
    const int i = g.fieldIndex(name);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string("標籤資料缺少欄位 ") + name);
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
    if (!kv::text::trim(storedText(no.value())).empty()) {
      std::string rec = blank;
      for (auto [from, to] : map) {
        kv::Result<kv::Value> v = g.get(from);
        if (!v.ok()) return v.status();
        // A row added in the grid has null fields: the label prints them blank.
        const kv::Value value = v.value().isNull() ? kv::Value::text("") : v.value();
        KV_RETURN_IF_ERROR(kv::setValue(table, rec, to, value));
      }
      for (int64_t n = wholeNumber(copies.value()); n > 0; --n) {
        kv::Result<uint32_t> r = table.append(rec);
        if (!r.ok()) return r.status();
        ++labels;
      }
    }
    KV_RETURN_IF_ERROR(g.skip(1));
  }
  KV_RETURN_IF_ERROR(table.close());
  return labels;
}

kv::report::Variables plabelcVariables(const kv::shell::RuntimeContext& ctx, const PlabelcCriteria& cr) {
  kv::report::Variables v;
  v.set(QStringLiteral("nPaperno"), cr.nPaperno);
  v.set(QStringLiteral("cBctmno"), textVariable(cr.cBctmno));
  v.set(QStringLiteral("cEctmno"), textVariable(cr.cEctmno));
  v.set(QStringLiteral("cAddressc"), textVariable(cr.cAddressc));
  v.set(QStringLiteral("cSupkindno"), textVariable(cr.cSupkindno));
  v.set(QStringLiteral("cSkno"), textVariable(cr.cSkno));
  v.set(QStringLiteral("nMonth"), cr.nMonth);
  v.set(QStringLiteral("nByear"), cr.nByear);
  v.set(QStringLiteral("nEyear"), cr.nEyear);
  v.set(QStringLiteral("cGradeno"), textVariable(cr.cGradeno));
  v.set(QStringLiteral("cBdayno"), dateVariable(cr.cBdayno));
  v.set(QStringLiteral("cEdayno"), dateVariable(cr.cEdayno));
  v.set(QStringLiteral("cWkname"), textVariable(cr.cWkname));
  v.set(QStringLiteral("cSalesno"), textVariable(cr.cSalesno));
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
  if (mode != 1 && mode != 2) return outcome;
  outcome.layout = labelPaper(cr.nPaperno).layout;
  kv::report::Variables vars = plabelcVariables(ctx, cr);  // step 1

  const std::string gatheredPath = kv::shell::tempfile(ctx, "F");
  const std::string gatheredAlias = ctx._xAlias;
  std::string labelPath;
  auto cleanUp = [&] {
    (void)kv::shell::erasetemp(ctx, ws, gatheredPath);
    if (!labelPath.empty()) (void)kv::shell::erasetemp(ctx, ws, labelPath);
  };
  auto fail = [&](const kv::Status& st) -> kv::Result<PlabelcOutcome> {
    cleanUp();
    ctx.msgbox("W" + st.message());
    return st;
  };

  kv::Result<uint64_t> rows = gatherPlabelc(ctx, tables, cr, gatheredPath);  // steps 2 to 6
  if (!rows.ok()) return fail(rows.status());
  outcome.gathered = rows.value();
  if (outcome.gathered == 0) {  // step 7
    cleanUp();
    ctx.msgbox(kNoRowsMessage);
    return outcome;
  }
  // Step 8: the grid window edits the gathered table through the buffer.
  kv::OpenOptions open;
  open.alias = gatheredAlias;
  open.buffering = kv::Buffering::kOptimisticTable;
  kv::Result<kv::Cursor*> gathered = ws.useTable(gatheredPath, open);
  if (!gathered.ok()) return fail(gathered.status());
  (void)ws.select(gatheredAlias);
  (void)gathered.value()->goTop();
  outcome.cOkmark = "1";
  if (confirm) confirm(*gathered.value(), outcome.cOkmark);
  if (outcome.cOkmark != "1") {  // step 10
    cleanUp();
    return outcome;
  }
  // Step 9.
  labelPath = kv::shell::tempfile(ctx, "F");
  const std::string labelAlias = ctx._xAlias;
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
      cleanUp();
      return st;
    }
  }
  cleanUp();
  return outcome;
}

}  // namespace kv::reports
