/*
 * Settles which bar buttons the user of a window may press. rightsForOpening() turns the opening
 * arguments into a rights string, rightOfButton() turns a button name into a character number, and
 * rightDenied() brings the two together. No changing state is kept here, so the caller holds the
 * string between those calls.
 */
#include "framework/rights.h"

#include <charconv>

#include "engine/text.h"
#include "shell/settings_positions.h"

namespace kv::framework {

namespace {

// The whole trimmed text has to be a number: "12a" fails although *out already holds 12, so
// callers go by the result.
bool parseInt(std::string_view text, int* out) {
  const std::string s = text::trim(text);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string rightsForOpening(const shell::RuntimeContext& ctx, const std::vector<std::string>& args) {
  const std::string full(10, '1');
  if (args.size() != 2) return full;
  int bar = 0;
  const bool barIsNumber = parseInt(args[1], &bar);
  // Tested after the argument count, so a window opened with one argument gets ones even without
  // rights in force.
  if (!shell::rightsInForce(ctx)) return std::string(10, ' ');
  if (barIsNumber && bar == 0) return full;  // a function code: the code table is empty
  int pad = 0;
  if (!barIsNumber || !parseInt(args[0], &pad)) return full;
  const shell::RightsCell& cell = ctx.ur(pad, bar);
  return cell ? *cell : full;
}

bool rightAllows(std::string_view puserright, int n) {
  // Trimming shifts positions: in "  101" character 2 is the "0". Ten blanks trim to nothing, so
  // every n lies beyond the end and is allowed.
  const std::string s = text::trim(puserright);
  if (n < 1 || static_cast<size_t>(n) > s.size()) return true;
  return s[static_cast<size_t>(n - 1)] != '0';
}

bool rightDenied(const shell::RuntimeContext& ctx, std::string_view puserright, int n) {
  return n >= 1 && shell::rightsInForce(ctx) && !rightAllows(puserright, n);
}

int rightOfButton(std::string_view buttonName) {
  static const std::pair<const char*, int> kRights[] = {
      {"newbtn", 2}, {"seabtn", 3}, {"editbtn", 4}, {"delbtn", 5}, {"prnbtn", 6}, {"showbtn", 7},
      {"prtbtn", 2}, {"prvbtn", 3}, {"trsbtn", 4}, {"prtsetbtn", 5}, {"exportbtn", 6}, {"prgsetbtn", 7},
  };
  const std::string name = text::lower(buttonName);
  for (const auto& [n, r] : kRights)
    if (name == n) return r;
  return 0;
}

const std::vector<ActivationList>& rightsActivationList() {
  static const std::vector<ActivationList> kList = {
      {"Cmdmenu1", {"newbtn", "seabtn", "editbtn", "delbtn", "prnbtn", "showbtn"}},
      {"Prtseter1", {"prtbtn", "prvbtn", "trsbtn", "prtsetbtn", "exportbtn", "prgsetbtn"}},
      {"Prtseter2", {"prtbtn", "prvbtn", "trsbtn", "prtsetbtn", "exportbtn", "prgsetbtn"}},
  };
  return kList;
}

}  // namespace kv::framework
