/*
 * Turns what was typed for a quick new customer into one stored row, or into a message telling the
 * user why not. The starting values, the group box rules and the number preview depend only on the
 * runtime context and the numbering given, while the duplicate warning reads the customer cursor
 * and blocks nothing by itself. The save runs the required-field check first, then settles the
 * number, and only then touches the cursor. From there each failure goes through one cleanup path,
 * and the context's customer number is written last, after the commit.
 */
#include "customers/new_customer.h"

#include "engine/big5.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "shell/settings_positions.h"

namespace kv::customers {

namespace {

std::string t(std::string_view s) { return kv::text::trim(s); }
kv::Value txt(std::string_view s) { return kv::Value::text(kv::text::trim(s)); }
kv::Value num(int n) { return kv::Value::decimal(kv::Decimal::fromInt(n)); }

}  // namespace

NewCustomerEntry newCustomerDefaults(const shell::RuntimeContext& ctx) {
  NewCustomerEntry e;
  e.sex = 2;
  if (!t(ctx._xPuser).empty()) e.salesno = t(ctx._xPuser);
  e.dtgno = groupBoxShown(ctx) ? ctx._xNowdtgno : std::string(10, ' ');
  // The blank fill counts as no entry: the checks and the save trim, so an untouched tel1 of
  // twenty blanks is still refused as missing.
  e.tel1 = e.fax1 = e.motel2 = std::string(20, ' ');
  return e;
}

bool groupBoxShown(const shell::RuntimeContext& ctx) { return shell::dataGroupsOn(ctx); }

bool groupBoxEditable(const shell::RuntimeContext& ctx) {
  // While rights are in force only a _xCgmark of 1 opens the box for input; with rights off,
  // showing it is enough.
  return groupBoxShown(ctx) && (!shell::rightsInForce(ctx) || ctx._xCgmark == 1);
}

bool asksForNumber(const shell::RuntimeContext& ctx) {
  return customerNumberMode(ctx) == shell::NumberMode::kManual;
}

std::string requiredFieldMessage(const shell::RuntimeContext& ctx, const NewCustomerEntry& e) {
  // These three fields are required only when the setting is "1"; otherwise they may be stored
  // empty.
  if (shell::is(ctx, shell::mark::kQuickCustomerChecks, "1")) {
    if (t(e.supkindno).empty()) return "S廠商類別不得為空白,請重新輸入!";
    if (t(e.csno).empty()) return "S客戶來源不得為空白,請重新輸入!";
    if (t(e.gradeno).empty()) return "S客戶等級不得為空白,請重新輸入!";
  }
  if (t(e.ctmname).empty()) return "S客戶名稱不得為空白,請重新輸入!";
  if (t(e.salesno).empty()) return "S處理人員不得為空白,請重新輸入!";
  if (t(e.tel1).empty()) return "S電話不得為空白,請重新輸入!";
  return {};
}

kv::Result<std::string> duplicateWarning(kv::Cursor& customers, DuplicateField f, std::string_view value) {
  const char* field = f == DuplicateField::kName ? "ctmname" : f == DuplicateField::kTel ? "tel1" : "motel2";
  const char* text = f == DuplicateField::kName  ? "S 有相同之客戶名稱,客戶代號為 "
                     : f == DuplicateField::kTel ? "S 有相同之電話,客戶代號為 "
                                                 : "S 有相同之行動電話,客戶代號為 ";
  kv::Result<std::optional<std::string>> d = findDuplicate(customers, field, value);
  // A failed lookup is passed on as an error, while a lookup that finds no match gives the empty
  // text.
  if (!d.ok()) return d.status();
  if (!*d) return std::string();
  return std::string(text) + kv::big5::toUtf8(kv::text::rtrim(**d));
}

kv::Result<std::string> previewNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n, const Date& today) {
  if (asksForNumber(ctx)) return std::string();
  // The save makes its own call with true and stores that result, so the number shown here is not
  // reused.
  return customerNumber(ctx, n, false, today);
}

kv::Result<SaveOutcome> saveNewCustomer(shell::RuntimeContext& ctx, kv::Cursor& customers, const NewCustomerEntry& e,
                                        const NewCustomerSave& how) {
  SaveOutcome out;
  out.message = requiredFieldMessage(ctx, e);
  // Leaving before the numbering means that a missing field uses up no number.
  if (!out.message.empty()) return out;

  // The number: typed and checked in the manual mode, else taken now.
  std::string number;
  if (asksForNumber(ctx)) {
    kv::Result<std::string> refusal = checkManualNumber(customers, e.ctmno);
    if (!refusal.ok()) return refusal.status();
    if (!refusal->empty()) {
      out.message = *refusal;
      return out;
    }
    number = padCtmno(t(e.ctmno));
  } else {
    kv::Result<std::string> taken = customerNumber(ctx, how.numbering, true, how.today);
    if (!taken.ok()) {
      out.message = taken.status().message();
      return out;
    }
    number = *taken;
  }

  kv::Workspace& ws = customers.workspace();
  // Changes the caller has not saved are never sent or dropped here.
  if (customers.hasChanges()) {
    out.message = "S存檔不成功,請重存!";
    return out;
  }
  // The revert comes first, while buffering still holds the appended row; it covers all rows,
  // which is why pending changes of the caller were refused above.
  auto restore = [&customers]() {
    // Best effort: the save's outcome is already decided.
    (void)customers.revert(kv::Scope::kAllRows);
    (void)customers.setBuffering(kv::Buffering::kNone);
    (void)customers.setOrder("qzctmn");
    (void)customers.goTop();
  };
  // The result returned is itself ok, so callers must look at saved. The transaction test lets
  // steps before begin share this path.
  auto fail = [&](const std::string& msg) -> kv::Result<SaveOutcome> {
    if (ws.inTransaction()) (void)ws.rollback();
    restore();
    out.message = msg;
    return out;
  };

  // Table buffering keeps the new row pending until the send, so a field that fails to set can
  // still be undone.
  if (kv::Status st = customers.setBuffering(kv::Buffering::kPessimisticTable); !st.ok()) return fail("S存檔不成功,請重存!");
  if (kv::Status st = customers.setOrder("qzctmn"); !st.ok()) return fail("S存檔不成功,請重存!");
  if (kv::Status st = customers.append(); !st.ok()) return fail("S存檔不成功,請重存!");
  // Any sex other than 1 is stored as 2, so 0 becomes 2. The number goes in untrimmed, unlike the
  // typed texts.
  const std::pair<const char*, kv::Value> values[] = {
      {"ctmno", kv::Value::text(number)},
      {"datadate", kv::Value::date(how.today)},
      {"ctmname", txt(e.ctmname)},
      {"sex", num(e.sex == 1 ? 1 : 2)},
      {"csno", txt(e.csno)},
      {"salesno", txt(e.salesno)},
      {"gradeno", txt(e.gradeno)},
      {"supkindno", txt(e.supkindno)},
      {"birthdate", kv::Value::date(e.birthdate)},
      {"tel1", txt(e.tel1)},
      {"fax1", txt(e.fax1)},
      {"motel2", txt(e.motel2)},
      {"skno", txt(e.skno)},
      {"areano", txt(e.areano)},
      {"addressc", txt(e.addressc)},
      {"email", txt(e.email)},
      {"cout", num(e.cout ? 1 : 0)},
      {"dtgno", txt(e.dtgno)},
  };
  for (const auto& [field, v] : values)
    if (kv::Status st = customers.set(field, v); !st.ok()) return fail("S存檔不成功,請重存!");

  if (kv::Status st = ws.begin(); !st.ok()) return fail("S存檔不成功,請重存!");
  if (kv::Status st = customers.send(kv::Scope::kAllRows, true); !st.ok()) return fail("S存檔不成功,請重存!");
  kv::Status committed = how.commit ? how.commit(ws) : ws.commit();
  if (!committed.ok()) return fail("S存檔不成功,請重存!");
  restore();
  ctx.cCtmno = number;
  out.saved = true;
  out.ctmno = number;
  out.message = "S存檔成功!";
  return out;
}

}  // namespace kv::customers
