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

// The option groups of the settings form: position, control, options.
struct OptionPos {
  int pos;
  int SettingsForm::*member;
  int options;
};
constexpr OptionPos kOptions[] = {
    {31, &SettingsForm::dateOrder, 4},         {40, &SettingsForm::passwordCheck, 2},
    {104, &SettingsForm::log, 2},              {244, &SettingsForm::ticketMode, 4},
    {246, &SettingsForm::link, 2},             {277, &SettingsForm::orderMode, 4},
    {279, &SettingsForm::profitWithReturns, 2}, {280, &SettingsForm::statsWithTax, 2},
    {281, &SettingsForm::customerMode, 4},     {286, &SettingsForm::hideAddCustomer, 2},
    {287, &SettingsForm::costStandard, 2},     {288, &SettingsForm::costColumn, 2},
    {289, &SettingsForm::warnBelowCost, 2},    {295, &SettingsForm::quickChecks, 2},
    {296, &SettingsForm::costEditable, 2},
};
// The text boxes: position, control, length; the head characters.
struct TextPos {
  int pos;
  std::string SettingsForm::*member;
  int len;
};
constexpr TextPos kTexts[] = {{247, &SettingsForm::linkFolder, 30},
                              {283, &SettingsForm::appointmentDays, 3},
                              {290, &SettingsForm::minMargin, 5}};
constexpr TextPos kHeads[] = {{245, &SettingsForm::ticketHead, 1},
                              {278, &SettingsForm::orderHead, 1},
                              {282, &SettingsForm::customerHead, 1}};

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
  for (const OptionPos& o : kOptions) f.*o.member = getOption(ctx, o.pos, o.options);
  for (const TextPos& t : kTexts) f.*t.member = kv::text::rtrim(ctx.getmark(t.pos, t.len));
  for (const TextPos& t : kHeads) f.*t.member = kv::text::trim(ctx.getmark(t.pos, t.len));
  f.formrgb = ctx._xFormrgb != 0 ? ctx._xFormrgb : shell::kDefaultFormrgb;
  f.temppath = ctx._xTemppath;
  f.qtyDecimals = shell::decimalsAt(ctx, shell::mark::kQtyDecimals);
  f.priceDecimals = shell::decimalsAt(ctx, shell::mark::kPriceDecimals);
  f.amountDecimals = shell::decimalsAt(ctx, shell::mark::kAmountDecimals);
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
  for (const OptionPos& o : kOptions) putOption(ctx, o.pos, f.*o.member);
  for (const TextPos& t : kTexts) putText(ctx, t.pos, t.len, f.*t.member);
  for (const TextPos& t : kHeads) putHead(ctx, t.pos, f.*t.member);
  ctx.setmark(241, std::to_string(clampDecimals(f.qtyDecimals)));
  ctx.setmark(242, std::to_string(clampDecimals(f.priceDecimals)));
  ctx.setmark(243, std::to_string(clampDecimals(f.amountDecimals)));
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
