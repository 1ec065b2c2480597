// The rules of the settings forms: the advanced settings `advmark` (data
// groups on or off), the settings form `setmark` (everyday settings, the
// numbering and the current serial numbers) and the company title
// `settitle`.
//
// Each form changes the settings in memory and saves the settings file the
// way every writer does (RuntimeContext::saveSettings: re-read, only this
// run's changes applied, written atomically), then says that the changes
// apply at the next start.  The advanced settings' option shows the stored
// digit plus 1 (a blank or any other character shows the first option).  The
// settings form's option groups show the option in force, read the way the
// system reads the position (a blank ticket numbering is typed by the user,
// so it shows "自定"), or no option where what is stored acts as none of
// them (a blank activity log: only the forms write rows).  A chosen option
// is stored as its number minus 1; a control the user left as it was shown
// writes nothing, so a save changes only what was changed on the form.
//
// The serial counters shown on the settings form are written at once when a
// box is left, each under the counter table's file lock (the lock the
// numbering takes), so a number is never issued twice.
//
// Texts are stored Big5 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv::admin {

inline constexpr std::string_view kAdvancedSavedMessage = "S進階參數更新完成,請關閉本系統,重新進入";
inline constexpr std::string_view kSettingsSavedMessage = "S系統參數更新完成,請關閉本系統,重新進入";
inline constexpr std::string_view kTitleSavedMessage = "S更新完成";

// The option shown for a stored digit among `options` options (1-based),
// and the digit stored for a chosen option.
int optionShown(std::string_view stored, int options);
std::string optionStored(int option);

// ---- Advanced settings --------------------------------------------------------

// The option of "[01]啟動群組精靈" (1 "不使用", 2 "啟動").
int advancedOption(const shell::SavedSettings& s);
// OK: string 2 position 1 set, the settings saved, the message shown.  The
// save's fault is returned (and shown with "W") and no message of success.
kv::Status saveAdvancedSettings(shell::RuntimeContext& ctx, int option);

// ---- Company title ------------------------------------------------------------

// The nine fields in the form's order of saved values, at their widths.
struct CompanyTitle {
  std::string _xTitle, _xAddress, _xEtitle, _xEaddress1, _xEaddress2, _xTel, _xFax, _xMail, _xIp;
};
// The widths: 60, 70, 70, 70, 70, 30, 30, 70, 70.
CompanyTitle companyTitleOf(const shell::SavedSettings& s);  // each padded or cut
kv::Status saveCompanyTitle(shell::RuntimeContext& ctx, const CompanyTitle& t);

// ---- Settings form ------------------------------------------------------------

// Every control of the settings form as it holds its value: options 1-based,
// spinners 0..4, texts as typed.
struct SettingsForm {
  int dateOrder = 1;         // 31: 4 options (0: none of them in force)
  int passwordCheck = 1;     // 40
  int64_t formrgb = 0;       // _xFormrgb
  std::string temppath;      // _xTemppath as typed
  int qtyDecimals = 0, priceDecimals = 0, amountDecimals = 0;  // 241..243
  int link = 1;              // 246
  std::string linkFolder;    // 247 (30)
  int profitWithReturns = 1; // 279
  int statsWithTax = 1;      // 280
  std::string appointmentDays;  // 283 (3)
  int hideAddCustomer = 1;   // 286
  int costStandard = 1;      // 287
  int costColumn = 1;        // 288
  int warnBelowCost = 1;     // 289
  std::string minMargin;     // 290 (5)
  int quickChecks = 1;       // 295
  int costEditable = 1;      // 296
  int log = 1;               // 104
  // Numbering: tickets 244/245, orders 277/278, customers 281/282.
  int ticketMode = 1, orderMode = 1, customerMode = 1;  // 4 options
  std::string ticketHead, orderHead, customerHead;      // first character kept
};

// The option of the settings form's group over position `pos` of string 1
// that is in force for what `s` holds there: 1-based, 0 for none of them (or
// a position the form has no option group for).
int optionInForce(const shell::SavedSettings& s, int pos);

// The form's controls as they show the settings (options: 0 for none).
SettingsForm settingsFormOf(const shell::RuntimeContext& ctx);
// OK: every value that differs from what settingsFormOf shows into the
// settings in memory (temporary folder trimmed and ended with "\"; left
// blank it stays blank, the default per-user folder; an option 0 writes
// nothing), the settings saved, the message shown.
kv::Status saveSettingsForm(shell::RuntimeContext& ctx, const SettingsForm& f);
// The temporary folder as it is saved.
std::string temppathToStore(std::string_view typed);

// The current serial number of a counter table's first row ("qz!seqno1"
// `qzcrmno` or `qzctmno`; "yq!seqno" `ordseqno`, the linked product's own
// when linked), and its change, written under the table's file lock.
kv::Result<std::string> readCounter(const shell::RuntimeContext& ctx, std::string_view table, std::string_view field);
kv::Status writeCounter(const shell::RuntimeContext& ctx, std::string_view table, std::string_view field,
                        std::string_view value);

}  // namespace kv::admin
