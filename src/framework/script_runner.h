// The adjustment scripts: JavaScript files run by QJSEngine when a window is
// created, to change the looks of its controls.
//
// The script sees one object, `ooKey`, the window, and through it every
// control by object name (`ooKey.Label1`, and controls inside containers as
// `ooKey.Getkey1.Label1`).  Each of these offers only its looks: Caption,
// Visible, Left, Top, Width, Height, FontName, FontSize, FontBold,
// FontItalic, ForeColor, BackColor (numbers red + 256 green + 65536 blue)
// and ToolTipText.  Nothing else is reachable: the script runs in the
// program's sandbox in its window-looks mode (shell/script_sandbox.h),
// so there is no console, no module import, no file, process, network,
// database or settings access, and no Qt object.  A script that runs longer
// than the time limit is stopped.
#pragma once

#include <string>
#include <vector>

#include "shell/script_sandbox.h"

class QWidget;

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::framework {

// The file of an adjustment script: `<folder>/<name>.js`, the name matched
// in any letter case; empty when there is none.  Only ".js" files count.
std::string findScript(const std::string& folder, const std::string& name);

// The message of a failed adjustment script: "W調整程式" + its path within
// the installation (prg\Scr_x.js) + "有誤,請修正", then on its own line
// what went wrong (the engine's message, the time limit's stop).
std::string adjustmentFailedMessage(const std::string& startFolder, const std::string& path, const std::string& error);

// Runs the script file on the window `form1`.
shell::ScriptOutcome runScriptFile(QWidget* form1, const std::string& path, int timeoutMs);
// Runs script text (for tests and the adjustment windows' check).
shell::ScriptOutcome runScriptText(QWidget* form1, const std::string& source, int timeoutMs,
                            const std::string& fileName = "script");

// One syntax error of a script: its line (1-based) and the engine's message.
struct ScriptSyntaxError {
  int line = 0;
  std::string message;  // UTF-8
  bool operator==(const ScriptSyntaxError&) const = default;
};

// The check the script editor's "compile" makes: the script is parsed in a
// bare engine of its own (no ooKey, no globals of the program) and none of
// its statements runs.  The engine stops at the first syntax error; the
// check then blanks that line and parses again, so that later errors are
// found too (at most `maxErrors`; an error the blanking cannot move past
// ends the search).  Empty when the script parses.
std::vector<ScriptSyntaxError> checkScriptSyntax(const std::string& source, const std::string& fileName = "script",
                                                 int maxErrors = 20);

// The service console's commands: one statement of script text run in the
// sandbox in its table-functions mode, which offers the program's table
// functions and nothing else, through one object `kv`:
//   kv.reccount(table)               rows of a table (deleted ones too)
//   kv.field(table, recno, field)    one field of one row, as text
//   kv.deleted(table, recno)         whether the row is marked deleted
//   kv.print(text)                   a line of the command's output (bounded below)
// A table is named by a plain name (letters, digits, "_") and found as the
// program finds its tables (search path); it is opened shared, read and
// closed.  No file, process, network or settings access; the time limit
// holds.
// A command's output is bounded: all its lines together hold at most
// kConsoleOutputLimit characters; a print (or a value) that would pass it
// stops the command, which then fails with consoleOutputLimitMessage().
inline constexpr int kConsoleOutputLimit = 64 * 1024;
inline std::string consoleOutputLimitMessage() {
  return "輸出超過 " + std::to_string(kConsoleOutputLimit) + " 字元,已停止";
}
struct CommandOutcome : shell::ScriptOutcome {
  std::string output;  // the printed lines and the statement's value (UTF-8)
};
CommandOutcome runConsoleCommand(const shell::RuntimeContext& ctx, const std::string& source, int timeoutMs);

}  // namespace kv::framework
