#include "admin/settings_forms.h"

#include "admin/table_rows.h"
#include "engine/text.h"
#include "shell/settings_positions.h"
#include "shell/table_access.h"

namespace kv::admin {
namespace {

kv::Status saveAndSay(shell::RuntimeContext& ctx, std::string_view message) {
  kv::Status st = ctx.saveSettings();
  if (!st.ok()) {
    ctx.msgbox("W" + st.message());
    return st;
  }
  ctx.msgbox(std::string(message));
  return st;
}

void putOption(shell::SavedSettings& s, int pos, int option) { s.setmark(pos, optionStored(option)); }
int getOption(const shell::SavedSettings& s, int pos, int options) { return optionShown(s.getmark(pos, 1), options); }
void putText(shell::SavedSettings& s, int pos, int len, std::string_view v) {
  s.setmark(pos, kv::text::pad(kv::text::trim(v), len));
}
void putHead(shell::SavedSettings& s, int pos, std::string_view v) {
  std::string t = kv::text::trim(v);
  s.setmark(pos, t.empty() ? std::string(" ") : t.substr(0, 1));
}
int clampDecimals(int d) { return d < 0 ? 0 : d > 4 ? 4 : d; }

}  // namespace

int optionShown(std::string_view stored, int options) {
  if (stored.size() != 1 || stored[0] < '0' || stored[0] > '9') return 1;
  int n = stored[0] - '0' + 1;
  return n <= options ? n : 1;
}

std::string optionStored(int option) { return std::string(1, static_cast<char>('0' + (option < 1 ? 0 : option - 1))); }

int advancedOption(const shell::SavedSettings& s) { return optionShown(s.get2mark(1, 1), 2); }

kv::Status saveAdvancedSettings(shell::RuntimeContext& ctx, int option) {
  ctx.set2mark(1, optionStored(option));
  return saveAndSay(ctx, kAdvancedSavedMessage);
}

namespace {
constexpr std::array<size_t, 9> kTitleWidths = {60, 70, 70, 70, 70, 30, 30, 70, 70};
std::array<std::string*, 9> titleFields(CompanyTitle& t) {
  return {&t._xTitle, &t._xAddress, &t._xEtitle, &t._xEaddress1, &t._xEaddress2, &t._xTel, &t._xFax, &t._xMail, &t._xIp};
}
std::array<std::string*, 9> titleFields(shell::SavedSettings& s) {
  return {&s._xTitle, &s._xAddress, &s._xEtitle, &s._xEaddress1, &s._xEaddress2, &s._xTel, &s._xFax, &s._xMail, &s._xIp};
}
}  // namespace

CompanyTitle companyTitleOf(const shell::SavedSettings& s) {
  CompanyTitle t;
  shell::SavedSettings copy = s;
  auto from = titleFields(copy);
  auto to = titleFields(t);
  for (size_t i = 0; i < kTitleWidths.size(); ++i) *to[i] = kv::text::pad(*from[i], kTitleWidths[i]);
  return t;
}

kv::Status saveCompanyTitle(shell::RuntimeContext& ctx, const CompanyTitle& title) {
  CompanyTitle t = title;
  auto from = titleFields(t);
  auto to = titleFields(ctx);
  for (size_t i = 0; i < kTitleWidths.size(); ++i) *to[i] = kv::text::pad(*from[i], kTitleWidths[i]);
  return saveAndSay(ctx, kTitleSavedMessage);
}

SettingsForm settingsFormOf(const shell::RuntimeContext& ctx) {
  SettingsForm f;
  f.dateOrder = getOption(ctx, 31, 4);
  f.passwordCheck = getOption(ctx, 40, 2);
  f.formrgb = ctx._xFormrgb != 0 ? ctx._xFormrgb : shell::kDefaultFormrgb;
  f.temppath = ctx._xTemppath;
  f.qtyDecimals = shell::decimalsAt(ctx, shell::mark::kQtyDecimals);
  f.priceDecimals = shell::decimalsAt(ctx, shell::mark::kPriceDecimals);
  f.amountDecimals = shell::decimalsAt(ctx, shell::mark::kAmountDecimals);
  f.link = getOption(ctx, 246, 2);
  f.linkFolder = kv::text::rtrim(ctx.getmark(247, 30));
  f.profitWithReturns = getOption(ctx, 279, 2);
  f.statsWithTax = getOption(ctx, 280, 2);
  f.appointmentDays = kv::text::rtrim(ctx.getmark(283, 3));
  f.hideAddCustomer = getOption(ctx, 286, 2);
  f.costStandard = getOption(ctx, 287, 2);
  f.costColumn = getOption(ctx, 288, 2);
  f.warnBelowCost = getOption(ctx, 289, 2);
  f.minMargin = kv::text::rtrim(ctx.getmark(290, 5));
  f.quickChecks = getOption(ctx, 295, 2);
  f.costEditable = getOption(ctx, 296, 2);
  f.log = getOption(ctx, 104, 2);
  f.ticketMode = getOption(ctx, 244, 4);
  f.ticketHead = kv::text::trim(ctx.getmark(245, 1));
  f.orderMode = getOption(ctx, 277, 4);
  f.orderHead = kv::text::trim(ctx.getmark(278, 1));
  f.customerMode = getOption(ctx, 281, 4);
  f.customerHead = kv::text::trim(ctx.getmark(282, 1));
  return f;
}

std::string temppathToStore(std::string_view typed) {
  std::string t = kv::text::trim(typed);
  if (!t.empty() && t.back() != '\\') t += '\\';
  return t;
}

kv::Status saveSettingsForm(shell::RuntimeContext& ctx, const SettingsForm& f) {
  ctx._xTemppath = temppathToStore(f.temppath);
  ctx._xFormrgb = f.formrgb;
  putOption(ctx, 31, f.dateOrder);
  putOption(ctx, 40, f.passwordCheck);
  putOption(ctx, 104, f.log);
  ctx.setmark(241, std::to_string(clampDecimals(f.qtyDecimals)));
  ctx.setmark(242, std::to_string(clampDecimals(f.priceDecimals)));
  ctx.setmark(243, std::to_string(clampDecimals(f.amountDecimals)));
  putOption(ctx, 244, f.ticketMode);
  putHead(ctx, 245, f.ticketHead);
  putOption(ctx, 246, f.link);
  putText(ctx, 247, 30, f.linkFolder);
  putOption(ctx, 277, f.orderMode);
  putHead(ctx, 278, f.orderHead);
  putOption(ctx, 279, f.profitWithReturns);
  putOption(ctx, 280, f.statsWithTax);
  putOption(ctx, 281, f.customerMode);
  putHead(ctx, 282, f.customerHead);
  putText(ctx, 283, 3, f.appointmentDays);
  putOption(ctx, 286, f.hideAddCustomer);
  putOption(ctx, 287, f.costStandard);
  putOption(ctx, 288, f.costColumn);
  putOption(ctx, 289, f.warnBelowCost);
  putText(ctx, 290, 5, f.minMargin);
  putOption(ctx, 295, f.quickChecks);
  putOption(ctx, 296, f.costEditable);
  return saveAndSay(ctx, kSettingsSavedMessage);
}

kv::Result<std::string> readCounter(const shell::RuntimeContext& ctx, std::string_view table, std::string_view field) {
  auto opened = shell::openfile(ctx, table);
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  auto first = t.nextLive(0);
  if (!first.ok()) return first.status();
  if (first.value() == 0) return std::string();
  auto raw = t.readRecord(first.value());
  if (!raw.ok()) return raw.status();
  return textField(t, raw.value(), field);
}

kv::Status writeCounter(const shell::RuntimeContext& ctx, std::string_view table, std::string_view field,
                        std::string_view value) {
  auto opened = shell::openfile(ctx, table);
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  KV_RETURN_IF_ERROR(shell::lockfdb(ctx, t));
  kv::Status st = [&]() -> kv::Status {
    auto first = t.nextLive(0);
    if (!first.ok()) return first.status();
    uint32_t rec = first.value();
    if (rec == 0) {
      auto added = t.append(t.blankRecord());
      if (!added.ok()) return added.status();
      rec = added.value();
    }
    auto raw = t.readRecord(rec);
    if (!raw.ok()) return raw.status();
    std::string record = raw.value();
    KV_RETURN_IF_ERROR(t.set(record, field, kv::Value::text(value)));
    KV_RETURN_IF_ERROR(t.writeRecord(rec, record));
    return t.sync();
  }();
  kv::Status un = shell::unlockdb(t);
  return st.ok() ? un : st;
}

}  // namespace kv::admin
