/*
 * Builds rights rows from the shipped function list, brings them back in step when that list
 * changes, and converts ticks to and from rights strings. The list read from the table is the base
 * for both a new user's rows and a rebuild, and a rebuild happens only when the comparison by
 * number and name finds a difference. The check of a single right does not use these rows: it
 * reads the texts held in the runtime context.
 */
#include "admin/user_rights.h"

#include <cctype>

#include "admin/table_rows.h"
#include "engine/text.h"
#include "framework/rights.h"
#include "shell/settings_positions.h"
#include "shell/single_password.h"
#include "shell/table_access.h"

namespace kv::admin {

std::string packRights(const Ticks& ok) {
  std::string s(kRights, '0');
  for (int i = 0; i < kRights; ++i) s[i] = ok[i] ? '1' : '0';
  return s;
}

Ticks unpackRights(std::string_view usright) {
  Ticks t{};
  // A short string leaves the remaining ticks clear: "101" sets ticks 0 and 2.
  for (int i = 0; i < kRights && i < static_cast<int>(usright.size()); ++i) t[i] = usright[i] == '1';
  return t;
}

std::optional<std::pair<int, int>> funnoPosition(std::string_view funno) {
  auto digit = [&](size_t i) { return i < funno.size() && std::isdigit(static_cast<unsigned char>(funno[i])); };
  // The third byte may be anything: "03-12" and "03/12" both give pad 3, bar 12.
  if (!digit(0) || !digit(1) || funno.size() < 3 || !digit(3) || !digit(4)) return std::nullopt;
  // Only blanks may follow. The digit test above proves five bytes are there, without which
  // substr(5) could throw.
  if (!kv::text::trim(funno.substr(5)).empty()) return std::nullopt;
  int pad = (funno[0] - '0') * 10 + (funno[1] - '0');
  int bar = (funno[3] - '0') * 10 + (funno[4] - '0');
  if (pad < 1 || pad > shell::RuntimeContext::kRightsPads || bar < 1 || bar > shell::RuntimeContext::kRightsBars)
    return std::nullopt;
  return std::make_pair(pad, bar);
}

kv::Result<std::vector<RightsRow>> readMenuitem(const shell::RuntimeContext& ctx) {
  auto opened = shell::openfile(ctx, "menuitem");
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  std::vector<RightsRow> rows;
  // Record 0 stands for both the start of the walk and its end.
  for (uint32_t rec = 0;;) {
    auto next = t.nextLive(rec);
    if (!next.ok()) return next.status();
    if ((rec = next.value()) == 0) break;
    auto raw = t.readRecord(rec);
    if (!raw.ok()) return raw.status();
    RightsRow row;
    auto funno = textField(t, raw.value(), "funno");
    auto funname = textField(t, raw.value(), "funname");
    auto rem = textField(t, raw.value(), "rem");
    auto col = numberField(t, raw.value(), "menucol");
    auto bar = numberField(t, raw.value(), "menurow");
    // The five reads are checked together, before any value is taken out.
    for (const kv::Status* st : {&funno.status(), &funname.status(), &rem.status(), &col.status(), &bar.status()})
      if (!st->ok()) return *st;
    row.funno = funno.value();
    row.funname = funname.value();
    row.rem = rem.value();
    row.menucol = static_cast<int>(col.value());
    row.menurow = static_cast<int>(bar.value());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<RightsRow> newUserRows(const std::vector<RightsRow>& menu) {
  std::vector<RightsRow> rows = menu;
  for (RightsRow& r : rows) r.ok.fill(true);
  return rows;
}

bool rowsOutOfDate(const std::vector<RightsRow>& rows, const std::vector<RightsRow>& menu) {
  for (const RightsRow& m : menu) {
    const RightsRow* found = nullptr;
    for (const RightsRow& r : rows)
      if (kv::text::equal(r.funno, m.funno)) {
        found = &r;
        break;
      }
    if (!found || kv::text::rtrim(found->funname) != kv::text::rtrim(m.funname)) return true;
  }
  return false;
}

std::vector<RightsRow> rebuildRows(const std::vector<RightsRow>& saved, const std::vector<RightsRow>& menu,
                                   bool clearUnmatched) {
  std::vector<RightsRow> rows = menu;
  for (RightsRow& r : rows) {
    // The default goes in first and a match overwrites it. Matching by name lets a function that
    // was renumbered keep its ticks.
    r.ok.fill(!clearUnmatched);
    for (const RightsRow& s : saved)
      if (kv::text::rtrim(s.funname) == kv::text::rtrim(r.funname)) {
        r.ok = s.ok;
        break;
      }
  }
  return rows;
}

Resync resyncRows(const std::vector<RightsRow>& rows, const std::vector<RightsRow>& saved,
                  const std::vector<RightsRow>& menu, bool clearUnmatched) {
  Resync out;
  out.outOfDate = rowsOutOfDate(rows, menu);
  // When the rows are up to date, rebuilt stays empty, so it must not be taken as the user's rows.
  if (out.outOfDate) out.rebuilt = rebuildRows(saved, menu, clearUnmatched);
  return out;
}

void setUseTick(RightsRow& row, bool on) {
  if (!on) {
    row.ok.fill(false);
    return;
  }
  bool othersClear = true;
  // Tick 0 is left out of the test because the caller may have set it already. With only tick 1
  // set, the others stay as they are.
  for (int i = 1; i < kRights; ++i) othersClear = othersClear && !row.ok[i];
  if (othersClear) row.ok.fill(true);
  row.ok[0] = true;
}

bool mayDo(const shell::RuntimeContext& ctx, int pad, int bar, int n) {
  if (!shell::rightsInForce(ctx)) return true;
  const shell::RightsCell& cell = ctx.ur(pad, bar);
  // A missing text and an empty one count alike, and the text is read only past this point.
  if (!cell || cell->empty()) return shell::singlePasswordMode(ctx);
  return framework::rightAllows(*cell, n);
}

}  // namespace kv::admin
