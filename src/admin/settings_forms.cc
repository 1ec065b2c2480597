/*
 * Translates between the settings as stored, single characters and fixed-width texts at numbered
 * positions, and the values the settings forms show. Tables pair each position with a member of
 * SettingsForm, and for option groups also with a function that tells which option a stored
 * character puts in force. settingsFormOf reads through these tables, and saveSettingsForm calls
 * it again to find out which values differ before it writes any. The three save functions end in
 * saveAndSay, which saves the file and reports the outcome. The serial counters take another path,
 * directly to the first live row of their tables.
 */
#include "admin/settings_forms.h"

#include "admin/table_rows.h"
#include "engine/text.h"
#include "shell/numbering.h"
#include "shell/settings_positions.h"
#include "shell/table_access.h"

namespace kv::admin {
namespace {

// The caller gets the status of the save itself, and exactly one message is shown, either the
// fault or the given text.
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
void putText(shell::SavedSettings& s, int pos, int len, std::string_view v) {
  // Padding to the full length overwrites the rest of an older, longer text: "7" over "120" is
  // stored as "7" and two blanks, not as "720".
  s.setmark(pos, kv::text::pad(kv::text::trim(v), len));
}
void putHead(shell::SavedSettings& s, int pos, std::string_view v) {
  std::string t = kv::text::trim(v);
  // A cleared head is written as one blank, so that the old character is really replaced.
  s.setmark(pos, t.empty() ? std::string(" ") : t.substr(0, 1));
}
int clampDecimals(int d) { return d < 0 ? 0 : d > 4 ? 4 : d; }

// The option in force for what a position holds, read the way the system's
// readers of the position read it; 0 where the stored value acts as none of
// the options (see optionInForce).
using InForce = int (*)(const shell::SavedSettings&);
std::string at(const shell::SavedSettings& s, int pos) { return s.getmark(pos, 1); }
// Only "1" switches on: option 2; anything else option 1.
template <int Pos>
int onlyOne(const shell::SavedSettings& s) { return at(s, Pos) == "1" ? 2 : 1; }
// Only "0" gives option 1; anything else option 2.
template <int Pos>
int exceptZero(const shell::SavedSettings& s) { return at(s, Pos) == "0" ? 1 : 2; }
// "0" and "1" are the two options; anything else acts as neither.
template <int Pos>
int zeroOrOne(const shell::SavedSettings& s) {
  // A blank is neither "0" nor "1" and so gives 0, which the form shows as no option marked.
  const std::string v = at(s, Pos);
  return v == "0" ? 1 : v == "1" ? 2 : 0;
}
// Stored only, nothing reads it: the digit plus 1.
template <int Pos, int Options>
int digitShown(const shell::SavedSettings& s) { return optionShown(at(s, Pos), Options); }
// "0".."3" are the four date orders; anything else is shown as "0" but takes
// Gregorian years in the date-based numbers, which no option does.
int dateOrderInForce(const shell::SavedSettings& s) {
  const std::string v = at(s, 31);
  // The length is tested first, so v[0] is not read from an empty text. "2" gives option 3, while
  // "7" or a blank gives 0.
  return v.size() == 1 && v[0] >= '0' && v[0] <= '3' ? v[0] - '0' + 1 : 0;
}
// The numbering modes in the order of the options: serial, manual, date, month.
template <shell::DocumentKind Kind>
int numberingInForce(const shell::SavedSettings& s) {
  // The mode comes from numberMode, so the form shows the result of that function and not its own
  // reading of the digit.
  switch (shell::numberMode(s, Kind)) {
    case shell::NumberMode::kSerial: return 1;
    case shell::NumberMode::kManual: return 2;
    case shell::NumberMode::kDate: return 3;
    case shell::NumberMode::kMonth: return 4;
  }
  return 0;
}

// The option groups of the settings form: position, control, options, and
// the option in force for a stored value.
struct OptionPos {
  // The position appears again as the template argument of most readers, because InForce takes
  // only the settings. Both numbers in a row of kOptions must agree, or the form would show one
  // position and write another.
  int pos;
  int SettingsForm::*member;
  // The highest option that may be saved; saveSettingsForm skips a value outside 1 to this number.
  int options;
  InForce inForce;
};
// The count of options in a row must equal the number of texts the form gives that group,
// otherwise the last options could be chosen but would not be saved.
const OptionPos kOptions[] = {
    {31, &SettingsForm::dateOrder, 4, dateOrderInForce},
    {40, &SettingsForm::passwordCheck, 2, onlyOne<40>},
    {104, &SettingsForm::log, 2, zeroOrOne<104>},  // blank: the forms' rows only
    {244, &SettingsForm::ticketMode, 4, numberingInForce<shell::DocumentKind::kTicket>},
    {246, &SettingsForm::link, 2, onlyOne<246>},
    {277, &SettingsForm::orderMode, 4, numberingInForce<shell::DocumentKind::kOrder>},
    {279, &SettingsForm::profitWithReturns, 2, digitShown<279, 2>},
    {280, &SettingsForm::statsWithTax, 2, digitShown<280, 2>},
    {281, &SettingsForm::customerMode, 4, numberingInForce<shell::DocumentKind::kCustomer>},
    {286, &SettingsForm::hideAddCustomer, 2, onlyOne<286>},
    {287, &SettingsForm::costStandard, 2, exceptZero<287>},
    {288, &SettingsForm::costColumn, 2, zeroOrOne<288>},      // blank: the column without its total
    {289, &SettingsForm::warnBelowCost, 2, onlyOne<289>},
    {295, &SettingsForm::quickChecks, 2, onlyOne<295>},
    {296, &SettingsForm::costEditable, 2, zeroOrOne<296>},    // blank: read-only, filled while 0
};
// The text boxes: position, control, length; the head characters.
struct TextPos {
  int pos;
  std::string SettingsForm::*member;
  // The length is used both to read and to pad, and the texts lie close against other settings:
  // 247 with 30 characters ends at 276, just before the order numbering at 277. A longer text
  // would run into its neighbour.
  int len;
};
constexpr TextPos kTexts[] = {{247, &SettingsForm::linkFolder, 30},
                              {283, &SettingsForm::appointmentDays, 3},
                              {290, &SettingsForm::minMargin, 5}};
constexpr TextPos kHeads[] = {{245, &SettingsForm::ticketHead, 1},
                              {278, &SettingsForm::orderHead, 1},
                              {282, &SettingsForm::customerHead, 1}};
struct DecimalPos {
  shell::MarkPos pos;
  int SettingsForm::*member;
};
const DecimalPos kDecimals[] = {{shell::mark::kQtyDecimals, &SettingsForm::qtyDecimals},
                                {shell::mark::kPriceDecimals, &SettingsForm::priceDecimals},
                                {shell::mark::kAmountDecimals, &SettingsForm::amountDecimals}};

}  // namespace

int optionShown(std::string_view stored, int options) {
  // Anything but a single digit falls back to option 1, as does a digit beyond the options: with
  // two options "1" gives 2, and "7" gives 1.
  if (stored.size() != 1 || stored[0] < '0' || stored[0] > '9') return 1;
  int n = stored[0] - '0' + 1;
  return n <= options ? n : 1;
}

// Option 3 is stored as "2"; 0 and negative numbers become "0". The result is one digit only up to
// option 10.
std::string optionStored(int option) { return std::string(1, static_cast<char>('0' + (option < 1 ? 0 : option - 1))); }

int advancedOption(const shell::SavedSettings& s) { return optionShown(s.get2mark(1, 1), 2); }

kv::Status saveAdvancedSettings(shell::RuntimeContext& ctx, int option) {
  // The digit is set without comparing it with the old one, unlike in the settings form.
  ctx.set2mark(1, optionStored(option));
  return saveAndSay(ctx, kAdvancedSavedMessage);
}

namespace {
// The widths go by index with both titleFields lists, so the three orders must stay the same, or a
// field would be cut at another field's width.
constexpr std::array<size_t, 9> kTitleWidths = {60, 70, 70, 70, 70, 30, 30, 70, 70};
// Returns pointers into the given object, which must therefore outlive the array.
std::array<std::string*, 9> titleFields(CompanyTitle& t) {
  return {&t._xTitle, &t._xAddress, &t._xEtitle, &t._xEaddress1, &t._xEaddress2, &t._xTel, &t._xFax, &t._xMail, &t._xIp};
}
std::array<std::string*, 9> titleFields(shell::SavedSettings& s) {
  return {&s._xTitle, &s._xAddress, &s._xEtitle, &s._xEaddress1, &s._xEaddress2, &s._xTel, &s._xFax, &s._xMail, &s._xIp};
}
}  // namespace

CompanyTitle companyTitleOf(const shell::SavedSettings& s) {
  CompanyTitle t;
  // titleFields needs an object it may change, so a constant one is copied first, and the pointers
  // refer to that copy.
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
  // Each field is brought to its width again here, since the title handed in may hold texts of any
  // length.
  for (size_t i = 0; i < kTitleWidths.size(); ++i) *to[i] = kv::text::pad(*from[i], kTitleWidths[i]);
  return saveAndSay(ctx, kTitleSavedMessage);
}

int optionInForce(const shell::SavedSettings& s, int pos) {
  for (const OptionPos& o : kOptions)
    if (o.pos == pos) return o.inForce(s);
  return 0;
}

// Gives both what the form shows and what saveSettingsForm compares with. A change in how a value
// is read or trimmed here also changes what counts as edited.
SettingsForm settingsFormOf(const shell::RuntimeContext& ctx) {
  SettingsForm f;
  for (const OptionPos& o : kOptions) f.*o.member = o.inForce(ctx);
  for (const TextPos& t : kTexts) f.*t.member = kv::text::rtrim(ctx.getmark(t.pos, t.len));
  for (const TextPos& t : kHeads) f.*t.member = kv::text::trim(ctx.getmark(t.pos, t.len));
  // A colour of 0 or below counts as not set and is shown as the default.
  f.formrgb = ctx._xFormrgb > 0 ? ctx._xFormrgb : shell::kDefaultFormrgb;
  f.temppath = ctx._xTemppath;
  // A stored value above 4 is shown as 4 to fit the spinner. Saving without touching it compares 4
  // with 4 and leaves the stored value alone.
  for (const DecimalPos& d : kDecimals) f.*d.member = clampDecimals(shell::decimalsAt(ctx, d.pos));
  return f;
}

std::string temppathToStore(std::string_view typed) {
  std::string t = kv::text::trim(typed);
  // The typed path "D:\tmp" becomes "D:\tmp\", and one that already ends in a backslash gets no
  // second one.
  if (!t.empty() && t.back() != '\\') t += '\\';
  return t;
}

kv::Status saveSettingsForm(shell::RuntimeContext& ctx, const SettingsForm& f) {
  // What the form showed: a control left as it was writes nothing, so what
  // the system does with that setting stays as it was.
  const SettingsForm shown = settingsFormOf(ctx);
  // The comparison uses the text as typed. Deleting just the final backslash counts as a change,
  // but temppathToStore puts it back, so the same folder is stored.
  if (f.temppath != shown.temppath) ctx._xTemppath = temppathToStore(f.temppath);
  if (f.formrgb != shown.formrgb) ctx._xFormrgb = f.formrgb;
  // The range test keeps option 0, no option marked, from reaching optionStored, which would turn
  // it into "0" and so into the first option.
  for (const OptionPos& o : kOptions)
    if (f.*o.member != shown.*o.member && f.*o.member >= 1 && f.*o.member <= o.options)
      putOption(ctx, o.pos, f.*o.member);
  for (const TextPos& t : kTexts)
    if (f.*t.member != shown.*t.member) putText(ctx, t.pos, t.len, f.*t.member);
  for (const TextPos& t : kHeads)
    if (f.*t.member != shown.*t.member) putHead(ctx, t.pos, f.*t.member);
  for (const DecimalPos& d : kDecimals)
    if (clampDecimals(f.*d.member) != shown.*d.member)
      shell::write(ctx, d.pos, std::to_string(clampDecimals(f.*d.member)));
  // The save runs even when no value differed, and the message is shown then too.
  return saveAndSay(ctx, kSettingsSavedMessage);
}

kv::Result<std::string> readCounter(const shell::RuntimeContext& ctx, std::string_view table, std::string_view field) {
  auto opened = shell::openfile(ctx, table);
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  auto first = t.nextLive(0);
  if (!first.ok()) return first.status();
  // Record number 0 means that the table has no live row. This is not an error: the counter is
  // returned as an empty text.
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
  // The lock is taken before the row is looked up and read. If it cannot be had, the function
  // returns with nothing changed and nothing to unlock.
  KV_RETURN_IF_ERROR(shell::lockfdb(ctx, t));
  // The work is wrapped in a lambda so that its early returns, including those inside
  // KV_RETURN_IF_ERROR, end here and still reach the unlock below.
  kv::Status st = [&]() -> kv::Status {
    auto first = t.nextLive(0);
    if (!first.ok()) return first.status();
    uint32_t rec = first.value();
    // An empty table first gets a blank row to hold the counter. This happens under the lock, so
    // two stations that keep to it cannot both add one.
    if (rec == 0) {
      auto added = t.append(t.blankRecord());
      if (!added.ok()) return added.status();
      rec = added.value();
    }
    auto raw = t.readRecord(rec);
    if (!raw.ok()) return raw.status();
    // The whole record is written back with one field changed. Tickets and customers keep their
    // counters in the same row of "qz!seqno1", so the row must be read under the lock, or a new
    // number of the other counter could be overwritten.
    std::string record = raw.value();
    KV_RETURN_IF_ERROR(t.set(record, field, kv::Value::text(value)));
    KV_RETURN_IF_ERROR(t.writeRecord(rec, record));
    // The data is synced before the lock is released, so that the next holder finds the new
    // number.
    return t.sync();
  }();
  kv::Status un = shell::unlockdb(t);
  // An error from the write comes before one from the unlock, which is returned only when the
  // write succeeded.
  return st.ok() ? un : st;
}

}  // namespace kv::admin
