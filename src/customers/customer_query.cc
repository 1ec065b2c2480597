/*
 * Answers a customer query from one criterion and ends with one customer number. queryAndPick
 * drives the path: runQuery takes the first filled entry and either returns a padded number at
 * once or has matchingRows scan the customer table, and writeResultTable then copies the rows
 * found into a temporary table for the caller's pick function. Entries and criteria are tied
 * together by position only, so the order of each criteria list is part of the rules. The user's
 * group restricts a typed number here, while scanned rows are not filtered by group; pickRefusal
 * answers that for a single number.
 */
#include "customers/customer_query.h"

#include <algorithm>

#include "customers/customer_record.h"
#include "engine/predicate.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "shell/temp_files.h"

namespace kv::customers {

namespace {

// A list criterion: the stored field, blank-padded to its width as it is,
// and the trimmed value agree over the length of the shorter, so "A" finds
// "AB" but a blank field is never found by a value.  The value starts at a
// character boundary and equal bytes from the start keep the field's
// boundaries in step with it, so no character is split.
bool agreeOverShorter(std::string_view field, std::string_view value) {
  // An empty value gives n = 0 and agrees with every field, so callers pass filled values only, as
  // firstCriterion ensures. Field "A   " against value "AB" compares "A " with "AB" and fails.
  const size_t n = std::min(field.size(), value.size());
  return field.substr(0, n) == value.substr(0, n);
}

}  // namespace

// The position in a list is also the index into QueryEntries::values and the priority in
// firstCriterion. Reordering the second list also breaks the fixed positions 0, 6, 10 and 11 in
// enabledCriteria, and runQuery expects the number at 0.
const std::vector<Criterion>& criteria(QueryWindow w) {
  static const std::vector<Criterion> outp = {
      {"客戶代號", {"ctmno"}, Match::kWhole, "ctmno"},
      {"客戶生日", {"birthdate"}, Match::kDate, "birthdate"},
      {"客戶名稱", {"ctmname"}, Match::kContains, "ctmname"},
      {"電　　話", {"tel1"}, Match::kContains, "tel1"},
      {"行動電話", {"motel2"}, Match::kContains, "motel2"},
      {"客戶地址", {"addressc", "addressc2"}, Match::kContains, "addressc"},
  };
  static const std::vector<Criterion> qzctm = {
      {"客戶代號", {"ctmno"}, Match::kWhole, "ctmno"},
      {"客戶等級", {"gradeno"}, Match::kPrefix, "gradeno"},
      {"職　　別", {"jobname"}, Match::kPrefix, "jobname"},
      {"廠商類別", {"supkindno"}, Match::kPrefix, "supkindno"},
      {"膚　　質", {"skno"}, Match::kPrefix, "skno"},
      {"客戶來源", {"csno"}, Match::kPrefix, "csno"},
      {"電        話", {"tel1"}, Match::kContains, "tel1"},
      {"行動電話", {"motel2"}, Match::kContains, "motel2"},
      {"客戶名稱", {"ctmname"}, Match::kContains, "ctmname"},
      {"公司名稱", {"ctmname2"}, Match::kContains, "ctmname2"},
      {"生　　日", {"birthdate"}, Match::kDate, "birthdate"},
      {"通訊地址", {"addressc"}, Match::kContains, "addressc"},
  };
  return w == QueryWindow::kOutpcsfmt ? outp : qzctm;
}

bool CriterionValue::holdsValue(Match m) const {
  return m == Match::kDate ? !date.isEmpty() : !kv::text::trim(text).empty();
}

// Each filled criterion turns off the unfilled others and never a filled one. In the search window
// a number alone leaves 0, 6, 10 and 11 on; filling 6 as well turns off 10 and 11, since the
// exemption belongs to the number only.
std::vector<bool> enabledCriteria(QueryWindow w, const std::vector<bool>& filled) {
  const size_t n = criteria(w).size();
  std::vector<bool> on(n, true);
  constexpr int kNumber = 0, kQzBirthday = 10;
  for (size_t i = 0; i < n && i < filled.size(); ++i) {
    if (!filled[i]) continue;
    if (w == QueryWindow::kQzctmsfmt && i == kQzBirthday) continue;  // disables nothing
    for (size_t j = 0; j < n; ++j) {
      if (j == i || (j < filled.size() && filled[j])) continue;
      // A number in the search window leaves telephone, birthday and address on.
      if (w == QueryWindow::kQzctmsfmt && i == kNumber && (j == 6 || j == 10 || j == 11)) continue;
      on[j] = false;
    }
  }
  return on;
}

std::optional<int> firstCriterion(QueryWindow w, const QueryEntries& e) {
  const auto& cs = criteria(w);
  for (size_t i = 0; i < cs.size() && i < e.values.size(); ++i)
    if (e.values[i].holdsValue(cs[i].match)) return static_cast<int>(i);
  return std::nullopt;
}

// Reads the table record by record and returns record numbers sorted by the criterion's order
// field. Whole and date matches go into the bound predicate; contains and prefix matches are
// tested on the text inside the loop.
kv::Result<std::vector<uint32_t>> matchingRows(kv::Cursor& customers, QueryWindow w, int index,
                                               const CriterionValue& value, bool excludeInvalid) {
  const auto& cs = criteria(w);
  if (index < 0 || static_cast<size_t>(index) >= cs.size()) return kv::Status(kv::Code::kInvalid, "沒有這個查詢條件");
  const Criterion& c = cs[index];
  kv::Table& t = *customers.handle().table;
  auto resolve = [&t](std::string_view name) { return t.fieldIndex(name); };

  // The typed conditions, bound to the table's fields once.
  std::vector<kv::Predicate> typed;
  // The typed number is padded as stored numbers are, since this is an equality test and not a
  // prefix match.
  if (c.match == Match::kWhole) typed.push_back(kv::Predicate::equals(c.fields[0], kv::Value::text(padCtmno(value.text))));
  if (c.match == Match::kDate) typed.push_back(kv::Predicate::equals(c.fields[0], kv::Value::date(value.date)));
  if (excludeInvalid)
    typed.push_back(kv::Predicate::compare("deathmk", kv::CompareOp::kNe, kv::Value::decimal(kv::Decimal::fromInt(1))));
  kv::Result<kv::Predicate::Bound> bound = kv::Predicate::allOf(typed).bind(resolve);
  if (!bound.ok()) return bound.status();

  std::vector<int> textFields;
  for (const std::string& f : c.fields) {
    const int i = t.fieldIndex(f);
    if (i < 0) return kv::Status(kv::Code::kNotFound, "客戶資料表沒有欄位 " + f);
    textFields.push_back(i);
  }
  const int orderField = t.fieldIndex(c.orderField);
  const std::string needle = kv::text::trim(value.text);

  if (kv::Status st = t.refresh(); !st.ok()) return st;
  std::vector<std::pair<kv::Value, uint32_t>> found;
  // Holds the last record visited, so 0 starts the scan, and 0 coming back from nextLive ends it.
  // Advancing at the top of the loop lets the `continue` lines below skip a record without
  // repeating it.
  uint32_t r = 0;
  for (;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) break;
    kv::Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    kv::Result<bool> ok = bound->eval([&](int f) { return t.get(*rec, f); });
    if (!ok.ok()) return ok.status();
    if (!*ok) continue;
    if (c.match == Match::kContains || c.match == Match::kPrefix) {
      // One matching field is enough: addressc2 is read only when addressc does not contain the
      // needle.
      bool any = false;
      for (int f : textFields) {
        kv::Result<kv::Value> v = t.get(*rec, f);
        if (!v.ok()) return v.status();
        any = c.match == Match::kContains ? kv::text::contains(v->asText(), needle)
                                          : agreeOverShorter(v->asText(), needle);
        if (any) break;
      }
      if (!any) continue;
    }
    kv::Result<kv::Value> key = t.get(*rec, orderField);
    if (!key.ok()) return key.status();
    found.push_back({*key, r});
  }
  // Stable, so customers with equal keys stay in the order the scan met them.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    bool comparable = true;
    return kv::compareValues(a.first, b.first, &comparable) < 0;
  });
  std::vector<uint32_t> rows;
  rows.reserve(found.size());
  for (const auto& f : found) rows.push_back(f.second);
  return rows;
}

kv::Result<QueryOutcome> runQuery(const shell::RuntimeContext& ctx, kv::Cursor& customers, QueryWindow w,
                                  const QueryEntries& e) {
  QueryOutcome out;
  const std::optional<int> first = firstCriterion(w, e);
  if (!first) {
    out.message = w == QueryWindow::kOutpcsfmt ? "S 請輸入相關查詢條件!" : "S 未輸入任何條件式";
    return out;
  }
  // Only the search window takes this shortcut; in the other window a number is scanned for like
  // any criterion, so excludeInvalid applies to it. Existence is not checked: a number with no
  // stored dtgno comes back as typed, padded.
  if (w == QueryWindow::kQzctmsfmt && *first == 0) {
    // The number goes straight back, unless the user's groups exclude it.
    out.kind = QueryOutcome::Kind::kNumber;
    out.number = padCtmno(e.values[0].text);
    if (ctx._xDtgmark == 1) {
      kv::Result<std::optional<kv::Value>> g = storedCustomerField(customers, out.number, "dtgno");
      if (!g.ok()) return g.status();
      if (*g && !dtgAllows(ctx, (*g)->asText())) out.number = std::string(kCtmnoWidth, ' ');
    }
    return out;
  }
  const bool exclude = w == QueryWindow::kOutpcsfmt && e.excludeInvalid;
  kv::Result<std::vector<uint32_t>> rows = matchingRows(customers, w, *first, e.values[*first], exclude);
  if (!rows.ok()) return rows.status();
  out.kind = QueryOutcome::Kind::kRows;
  out.rows = std::move(*rows);
  return out;
}

// Rows are appended in the order given, so the sort order of matchingRows becomes the record order
// of the new table.
kv::Status writeResultTable(kv::Cursor& customers, const std::vector<uint32_t>& rows, const std::string& path) {
  kv::Table& src = *customers.handle().table;
  std::vector<kv::FieldSpec> specs;
  for (const kv::FieldInfo& f : src.layout().fields) {
    if (f.flags & 0x01) continue;  // system fields (null flags) are not copied
    specs.push_back({f.name, f.type, f.length, f.decimals});
  }
  kv::Result<std::unique_ptr<kv::Table>> made = kv::Table::create(path, specs);
  if (!made.ok()) return made.status();
  kv::Table& dst = **made;
  for (uint32_t r : rows) {
    kv::Result<std::string> rec = src.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string out = dst.blankRecord();
    // Copied by name because dropping system fields can shift the field positions between the two
    // tables.
    for (const kv::FieldSpec& s : specs) {
      kv::Result<kv::Value> v = src.get(*rec, src.fieldIndex(s.name));
      if (!v.ok()) return v.status();
      if (kv::Status st = dst.set(out, s.name, *v); !st.ok()) return st;
    }
    kv::Result<uint32_t> a = dst.append(out);
    if (!a.ok()) return a.status();
  }
  return dst.close();
}

// An empty string means the pick is allowed, as it is when no dtgno is found; a failed lookup is
// an error status, not a refusal.
kv::Result<std::string> pickRefusal(const shell::RuntimeContext& ctx, kv::Cursor& customers, std::string_view ctmno) {
  if (ctx._xDtgmark != 1) return std::string();
  kv::Result<std::optional<kv::Value>> g = storedCustomerField(customers, ctmno, "dtgno");
  if (!g.ok()) return g.status();
  if (*g && !dtgAllows(ctx, (*g)->asText())) return std::string("S 非群組無權限,故不可異動");
  return std::string();
}

// No value means nothing was entered and the user has been told. A blank string is a different
// answer: a typed number refused by group comes back as spaces. `pick` is not called for a typed
// number.
kv::Result<std::optional<std::string>> queryAndPick(
    shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QueryWindow w, const QueryEntries& e,
    const std::function<std::string(kv::Cursor& result)>& pick) {
  kv::Result<QueryOutcome> q = runQuery(ctx, customers, w, e);
  if (!q.ok()) return q.status();
  switch (q->kind) {
    case QueryOutcome::Kind::kNoCriterion:
      ctx.msgbox(q->message);
      return std::optional<std::string>();
    case QueryOutcome::Kind::kNumber:
      return std::optional<std::string>(q->number);
    case QueryOutcome::Kind::kRows: break;
  }
  // An empty row list gets no special case here: the table is then written without records.
  kv::Result<std::string> picked = shell::withTempTable(
      ctx, ws, [&](const std::string& path) { return writeResultTable(customers, q->rows, path); }, pick);
  if (!picked.ok()) return picked.status();
  return std::optional<std::string>(*picked);
}

}  // namespace kv::customers

