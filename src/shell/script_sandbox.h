// The one sandbox every script of the program runs in: a QJSEngine made
// without its extensions (no console, no module import, no file, process,
// network, database or settings access, no Qt object), evaluated under the
// watchdog's time and memory limits (script_watchdog.h).
//
// Its mode says what a host may put in the script's globals:
//   kWindowLooks     the adjustment scripts: the window as `ooKey`, and
//                    through it the looks of its controls
//                    (framework/script_runner.h)
//   kTableFunctions  the maintenance console's service codes and the service
//                    console's commands: the program's table functions,
//                    `table`, `use` and `kv` (framework/table_script.h,
//                    framework/script_runner.h)
//   kExport          the report output's export scripts: the report rows,
//                    its variables, the spreadsheet list, the chosen file and
//                    the CSV helper, as `rows`, `vars`, `xls`, `file`, `csv`
//                    (report_output.h)
// A global of the other mode is refused, so a script never reaches the
// objects of the other kind of script.
#pragma once

#include <QJSEngine>
#include <QObject>
#include <QString>

#include <string>

namespace kv::shell {

class ScriptWatchdog;

struct ScriptOutcome {
  bool ran = false;   // the file existed and was run
  bool ok = true;     // no error and within the time limit
  std::string error;  // the engine's message (UTF-8), for the log
};

class ScriptSandbox {
 public:
  enum class Mode { kWindowLooks, kTableFunctions, kExport };

  explicit ScriptSandbox(Mode mode) : mode_(mode) {}
  ScriptSandbox(const ScriptSandbox&) = delete;
  ScriptSandbox& operator=(const ScriptSandbox&) = delete;

  Mode mode() const { return mode_; }
  QJSEngine& engine() { return engine_; }
  // The parent of the objects a host exposes: they live as long as the
  // sandbox.
  QObject* owner() { return &owner_; }

  // Whether `name` is a global the mode offers.
  bool offers(const QString& name) const;
  // Puts the host's object in the globals as `name` (the host keeps it:
  // the engine never deletes it).  False, and nothing set, when the mode
  // does not offer the name.
  bool expose(const QString& name, QObject* object);
  bool expose(const QString& name, const QJSValue& value);

  // What one evaluation gave: the value, and whether a limit stopped it.
  struct Run {
    QJSValue value;
    bool timedOut = false;
    bool memoryExceeded = false;
  };
  Run evaluateWithLimits(const std::string& source, const std::string& fileName, int timeoutMs);
  // The watchdog of the evaluation running now (null between them): a host
  // pauses it while the script waits for the user (ScriptWatchdog::Pause).
  ScriptWatchdog* watchdog() const { return watchdog_; }
  // An evaluation as an outcome: not ok with the memory limit's message,
  // the time limit's, or the engine's error text.
  ScriptOutcome evaluate(const std::string& source, const std::string& fileName, int timeoutMs);

  // The message of a script stopped by the time limit `timeoutMs`.
  static std::string timeLimitMessage(int timeoutMs);

 private:
  Mode mode_;
  ScriptWatchdog* watchdog_ = nullptr;
  QJSEngine engine_;
  QObject owner_;
};

}  // namespace kv::shell
