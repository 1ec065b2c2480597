/*
 * Gives 1-based, byte-counted access to the settings strings and bounds-checked access to the
 * rights table. Reads and writes by string number first pick the string through sysmark, then go
 * through slice or put, which hold the position checks. normaliseMarks brings the strings to full
 * length, after which put changes bytes in place without altering that length. Messages and saving
 * are passed on to services the context only points to.
 */
#include "shell/runtime_context.h"

#include <algorithm>

#include "shell/format_helpers.h"
#include "shell/msgbox.h"
#include "shell/settings_file.h"
#include "shell/settings_positions.h"

namespace kv::shell {

namespace {

// The test against size() comes before substr, which would throw for a start beyond the end;
// substr itself shortens a length that runs over.
std::string slice(const std::string& s, int pos, int len) {
  if (pos < 1 || len < 1 || static_cast<size_t>(pos) > s.size()) return {};
  return s.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len));
}

// Four bytes at position 499 store only the first two, so a two-byte character can be cut at the
// end.
void put(std::string& s, int pos, std::string_view value) {
  if (pos < 1 || pos > kMarkLength) return;
  size_t at = static_cast<size_t>(pos - 1);
  size_t n = std::min(value.size(), static_cast<size_t>(kMarkLength) - at);
  if (s.size() < at + n) s.resize(at + n, ' ');
  s.replace(at, n, value.substr(0, n));
}

// Also true for an empty string, which normaliseMarks relies on.
bool allBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

void fit(std::string& s) { s.resize(kMarkLength, ' '); }

}  // namespace

std::string* SavedSettings::sysmark(char n) {
  return const_cast<std::string*>(static_cast<const SavedSettings*>(this)->sysmark(n));
}

const std::string* SavedSettings::sysmark(char n) const {
  switch (n) {
    case '1': return &_xSysmark;
    case '2': return &_xSysmark2;
    case '3': return &_xSysmark3;
    case '4': return &_xSysmark4;
    case '5': return &_xSysmark5;
    case '6': return &_xSysmark6;
    case '7': return &_xSysmark7;
    case '8': return &_xSysmark8;
    case '9': return &_xSysmark9;
    case '0': return &_xSysmark0;
    default: return nullptr;
  }
}

std::string SavedSettings::getmark(int pos, int len) const { return slice(_xSysmark, pos, len); }
std::string SavedSettings::get2mark(int pos, int len) const { return slice(_xSysmark2, pos, len); }

std::string SavedSettings::getNmark(std::string_view n, int pos, int len) const {
  if (n.size() != 1 || n[0] == '1') return {};
  const std::string* s = sysmark(n[0]);
  return s ? slice(*s, pos, len) : std::string();
}

void SavedSettings::setmark(int pos, std::string_view value) { put(_xSysmark, pos, value); }
void SavedSettings::set2mark(int pos, std::string_view value) { put(_xSysmark2, pos, value); }

void SavedSettings::setNmark(std::string_view n, int pos, std::string_view value) {
  if (n.size() != 1) return;
  if (std::string* s = sysmark(n[0])) put(*s, pos, value);
}

// The zero fill must precede fit: a blank string becomes 400 "0" and then gains 100 blanks. The
// unchecked dereference needs a sysmark case for each entry of kMarkNumbers.
void SavedSettings::normaliseMarks() {
  fit(_xSysmark);
  for (char n : kMarkNumbers) {
    if (n == '1') continue;
    std::string& s = *sysmark(n);
    if (allBlank(s)) s.assign(kMarkZeroFill, '0');
    fit(s);
  }
}

// Cells lie pad by pad: (2, 1) is index 30. Without the bar check, (1, 31) would reach that same
// cell. kNone is static so that the returned reference outlives the call.
const RightsCell& RuntimeContext::ur(int pad, int bar) const {
  static const RightsCell kNone;
  if (pad < 1 || pad > kRightsPads || bar < 1 || bar > kRightsBars) return kNone;
  return ur_[static_cast<size_t>((pad - 1) * kRightsBars + (bar - 1))];
}

void RuntimeContext::setUr(int pad, int bar, RightsCell rights) {
  if (pad < 1 || pad > kRightsPads || bar < 1 || bar > kRightsBars) return;
  ur_[static_cast<size_t>((pad - 1) * kRightsBars + (bar - 1))] = std::move(rights);
}

void RuntimeContext::clearUr() { ur_.fill(RightsCell{}); }

int RuntimeContext::msgbox(std::string_view utf8Text) const {
  return messages ? messages->msgbox(utf8Text) : 0;
}

kv::Status RuntimeContext::saveSettings() {
  if (!settingsFile) return kv::Status(kv::Code::kInvalid, "本次執行沒有系統設定檔");
  return settingsFile->save(*this);
}

// The masks are built from the decimals just read, so those come first; a later setmark leaves all
// six unchanged until the next call.
void RuntimeContext::setDecimalGlobals() {
  cQtydec = read(*this, mark::kQtyDecimals);
  cPridec = read(*this, mark::kPriceDecimals);
  cAmodec = read(*this, mark::kAmountDecimals);
  cQtypic = getimk(13, cQtydec);
  cPripic = getimk(14, cPridec);
  cAmopic = getimk(14, cAmodec);
}

}  // namespace kv::shell
