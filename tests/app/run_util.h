// Starts of the program on one installation folder, as the program starts:
// the shell's own start-up pieces, a fresh installation laid out by the call
// the program makes on an empty folder, the login window and the forms of
// the administration subsystem by name, the main window with the real menu
// bar.  The test's steps run in place of the event loop, with the run's
// context and its menu bar; a window a step opens modally is driven by a
// step scheduled for when it shows (admin/gui_util.h, whenShown).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/menu_bar.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_file.h"
#include "shell/startup.h"

namespace kv::apptest {

// While it lives, any login window that shows is a test failure and is
// abandoned at once (a start that must not ask for a password).
class NoLoginExpected {
 public:
  NoLoginExpected();
  ~NoLoginExpected();

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

class ProgramStarts {
 public:
  // An empty installation folder named after the test.
  explicit ProgramStarts(const std::string& name);
  ~ProgramStarts();

  const std::string& folder() const { return folder_; }
  shell::ScriptedMessages messages;

  // One start of the program; `inLoop` runs as its event loop (it is not
  // called when the run ends before the loop, e.g. an abandoned login).
  shell::RunEnd start(const std::function<void(shell::RuntimeContext&, shell::MenuBar&)>& inLoop = {});

  // The settings as the installation's file now holds them, and the file
  // made to hold `s` again (as a settings writer saves).
  shell::SavedSettings saved() const;
  void restoreSettings(const shell::SavedSettings& s) const;
  // The path of a table of the data folder (data/<NAME>.DBF).
  std::string dataTable(const std::string& name) const;

 private:
  std::string folder_;
};

// Chooses the menu item (pad, bar) as a user does: its popup is opened (the
// items are enabled anew) and the item, when enabled, is triggered.  False
// (with a test failure) when the item is greyed.
bool chooseMenuItem(shell::MenuBar& menus, int pad, int item);

}  // namespace kv::apptest
