// The rights string of a window and the rights check of its gated buttons.
//
// With rights in force (shell::rightsInForce: position 40 "1" as start-up
// found it) a window opened from a menu
// position takes the user's ten-character rights text for that position from
// the rights array; character n allows right n unless it is "0".  Without
// rights in force the string stays ten blanks and nothing is ever denied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/runtime_context.h"

namespace kv::framework {

// The rights string of a window opened with `args` (texts as the menus pass
// them):
//   (pad, bar), bar not 0: with rights in force "1111111111", replaced by the
//       rights array's text at [pad, bar] when that element holds one; else
//       ten blanks;
//   (code, 0): a function code; "1111111111" with rights in force (nothing
//       fills the function-code table), else ten blanks;
//   any other number of arguments: "1111111111".
std::string rightsForOpening(const shell::RuntimeContext& ctx, const std::vector<std::string>& args);

// Character n (1-based) of the rights string, leading and trailing blanks
// removed, is not "0"; a position beyond the end allows.
bool rightAllows(std::string_view puserright, int n);
// Rights in force and right n not allowed.  n < 1 (a button without a right)
// is never denied.
bool rightDenied(const shell::RuntimeContext& ctx, std::string_view puserright, int n);

// The rights character of a bar button by its member name (any case):
// command bars newbtn 2, seabtn 3, editbtn 4, delbtn 5, prnbtn 6, showbtn 7;
// print bar prtbtn 2, prvbtn 3, trsbtn 4, prtsetbtn 5, exportbtn 6,
// prgsetbtn 7; 0 for every other button (save, undo, close, navigator ...).
int rightOfButton(std::string_view buttonName);

// The buttons the rights activation offers the focus to, bar by bar: the
// command bar named `Cmdmenu1`, then the print bars `Prtseter1` and
// `Prtseter2`.  Bars under other names are left out.
struct ActivationList {
  const char* bar;
  std::vector<const char*> buttons;
};
const std::vector<ActivationList>& rightsActivationList();

}  // namespace kv::framework
