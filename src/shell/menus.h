// The functions of the menus: the menu bar's table, the picture menu's
// areas, the rights and open-form rules that enable them, and the exit.
//
// Every function is one form of another subsystem, opened with its menu
// position (pad, bar): pad 1 to 8 is the pad's place on the bar from the
// left, bar the item's number within its pad.  Pads 1 to 7 number their
// items 1, 2, 3 ...; pad 8 numbers its items 1 to 7 and then 9 to 11, so no
// function holds (8, 8) and the stored rights rows keep their numbers.  The
// same pair keys the user's rights string in the rights array _xUr.
//
// The rules here need no window: the menu bar (menu_bar.h) and the picture
// menu (picture_menu.h) are thin widgets over them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/activity_log.h"
#include "shell/form_registry.h"
#include "shell/runtime_context.h"

class QWidget;

namespace kv::shell {

// One form item of the menu bar.  Captions are UTF-8.
struct MenuItem {
  int pad;
  int bar;
  std::string_view caption;
  std::string_view form;  // the form's file name, also its open-form reference
};

// One pad of the menu bar with its items from the top.
struct MenuPad {
  int pad;
  std::string_view caption;
  std::span<const MenuItem> items;
};

// The exit item, below the items of the last pad; it has no position.
inline constexpr std::string_view kExitCaption = "結束系統作業";

// The eight pads from the left.
std::span<const MenuPad> menuPads();
// Every form item, pad by pad, each pad's items from the top.
std::span<const MenuItem> menuItems();
// The item of a position; null when no item holds it (such as (8, 8)).
const MenuItem* menuItemAt(int pad, int bar);

// A form area of the picture menu; it opens the form of the menu item with
// the same position.
struct PictureArea {
  std::string_view name;  // the area's object name, "Container6"
  int pad;
  int bar;
  const MenuItem& item() const { return *menuItemAt(pad, bar); }
};
// The twelve form areas.
std::span<const PictureArea> pictureAreas();
// The exit area's object name.
inline constexpr std::string_view kExitAreaName = "Shape2";

// The refusal of a picture-menu area.
inline constexpr std::string_view kNoRightsMessage = "S 使用權限不足,不可使用此功能";

// Whether a form is open: the part of `path` before its first point (the
// whole text without a point) names an open-form reference; true when that
// reference refers to a form ("registry.form1.name" asks about "registry").
bool isnullobj(const FormRegistry& forms, std::string_view path);

// True when the rights of the logged-in user close the function at (pad,
// bar), so that its menu item is disabled.  Only while rights are in force
// (settings position 40 is "1"):
//   - element [pad, bar] of _xUr holds a text whose first character is "0";
//   - element [pad, bar] holds no text and the login is per user (not the
//     single-password login): a user without a rights row for a function
//     has not been given it.  The single-password login fills no element and
//     leaves every function open.  An empty text counts as no text.
// Any other value of position 40 closes nothing.
bool isgetright(const RuntimeContext& ctx, int pad, int bar);

// True when a picture-menu area of that position refuses: rights in force
// and either the element's text does not begin with "1" (a blank first
// character refuses here, while the menu bar enables it) or, with the
// per-user login, the element holds no text.
bool areaRefused(const RuntimeContext& ctx, int pad, int bar);

// The opening arguments of a position: the pad and the bar as texts.
std::vector<std::string> positionArgs(int pad, int bar);

// The enabling of a menu item, recomputed each time its popup opens: enabled
// when its form is registered, not open, and not closed by the rights.
bool itemEnabled(const RuntimeContext& ctx, const FormRegistry& forms, const MenuItem& item);
// Opens the item's form with its position when the item is enabled; false
// when it is not (nothing is opened).
bool chooseItem(RuntimeContext& ctx, FormRegistry& forms, const MenuItem& item);

// What a click on a form area did.
enum class AreaClick {
  kOpened,    // the form was opened (a second copy when it was open)
  kRefused,   // the refusal message was shown; nothing opened
  kNotBuilt,  // no form of that name is registered; nothing happened
  kFailed,    // the form's factory gave no form
};
// A click on a form area: the rights test of the picture menu (no open-form
// test), the refusal message through msgbox, else the form opened.
AreaClick clickArea(RuntimeContext& ctx, FormRegistry& forms, const PictureArea& area);

// The exit item and the exit area: with logging on (position 104 "1") the
// row "離開系統" with the run key (a row that cannot be written is reported
// with "W" and its fault, and the exit goes on), then `endLoop` ends the
// event loop, after which start-up shuts down.
void mmenu_exit(RuntimeContext& ctx, const std::function<void()>& endLoop,
                const ActivityLogParams& params = {});

// What the menu bar and the picture menu take from the application.
struct MenuOptions {
  // The shipped resource folder; its jpg/harrow.cur is the pointer over the
  // picture menu's areas.  Empty: the system's pointing hand.
  std::string toolkitFolder;
  // Ends the event loop (the program's: leave() of main_window.h; unset
  // there means leave()).
  std::function<void()> endLoop;
  // The activity log's folder, clock and machine for the exit row.
  ActivityLogParams logParams;
  // Runs the adjustment script `scriptName` ("Scr_funiomeb") of the prg
  // folder on the picture menu's form when that file exists, as every form
  // of the form base does; unset: no script.
  std::function<void(QWidget* form, const std::string& scriptName)> adjust;
};

}  // namespace kv::shell
