// The program's run: start-up, the event loop and shut-down, in their order.
//
// Program::run() is the whole run.  The steps that need other subsystems or
// the tables (the activity log, the sysop table, the ticket reorganisation,
// the menus, the main window, the event loop) are injected as
// StartupPieces, and the windows of higher layers (the login "getpass", the
// service console "kvtool") are opened through the WindowRegistry, so the
// sequence itself is tested headless with scripted pieces.
//
// The sequence:
//   Init with 1 (init()):
//     environment rules with the status bar off; globals to their starting
//     values; the settings restored from sysinit.ovl and normalised (a file
//     of ours that is damaged stops the run with its message; a file in
//     another layout is kept aside and the run starts on defaults, saying so
//     once); a clear single password of an older installation hashed and
//     blanked (single_password.h); the rights array emptied; whether login
//     and rights are in force fixed for the run from position 40
//     (rightsAtStart); an empty _xSyspath becomes
//     kEmptySyspath; _xToday from the clock; the service console when
//     sysinit.exe is present (the run then ends); the environment rules with
//     the status bar of position 38, the date order of 31 and the null
//     display of 62; the folders: the temporary folder, upd, bak, jpg, prg;
//     _xTfile; the background colour; _xNowpwd empty.
//   then: a fresh installation's databases built (no ticket table: it is
//     also marked as reorganised, and its blank option positions take what a
//     blank acts as, fillFreshOptions); the one-time ticket reorganisation when
//     9:1 is not "!" (the run then ends); _xVerno and _xnCostmark; the search path; the main window;
//     with logging on (104 "1") the activity log prepared; the sysop table;
//     the run key _xSysidkey and the login values; the login when rights are
//     in force (40 "1"); the entry row "進入系統"; the menus; the event loop
//     when logged in, else the row "密碼錯EXIT"; shut-down (Init with 0).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/date.h"
#include "engine/status.h"
#include "shell/environment.h"
#include "shell/runtime_context.h"
#include "shell/settings_file.h"

namespace kv::shell {

class MessageService;
class WindowRegistry;

inline constexpr std::string_view kVersion = "03.00.0025";

// What the one-time ticket reorganisation came to.
struct ReorganiseOutcome {
  enum Kind { kDone, kInUse, kFailed } kind = kDone;
  std::string message;  // kFailed: what went wrong (UTF-8), shown as a stop box
};

struct StartupPieces {
  // The clock's date (tests fix it).
  std::function<kv::Date()> today = [] { return kv::Date::today(); };
  // The program's shipped resource folder (the toolkit folders of the search
  // path); empty: none.
  std::string toolkitFolder;
  // Applies the environment rules to the main workspace (start-up, shut-down).
  std::function<void(const EnvironmentRules&)> applyEnvironment;
  // Builds the databases of an installation whose data folder holds no
  // ticket table (a fresh installation).  Called before the reorganisation
  // check; a fresh installation has no tickets, so it is then marked as
  // reorganised.  Unset: nothing is built.
  std::function<kv::Status(RuntimeContext&)> buildDatabases;
  // Builds, verifies and puts in place the reorganised ticket table, keeping
  // the original files in upd\.  Called only when 9:1 is not "!" and the ticket
  // table exists; start-up sets and saves the mark after kDone.
  std::function<ReorganiseOutcome(RuntimeContext&)> reorganise;
  std::function<void(RuntimeContext&)> mainWindow;    // caption, picture, maximised
  std::function<void(RuntimeContext&)> prepareLog;    // log table created / archived (104 "1")
  std::function<void(RuntimeContext&)> ensureSysop;   // sysop table created when missing
  // Writes an activity-log row of the run: place (UTF-8) "進入系統" or
  // "密碼錯EXIT", object ctx._xSysidkey, control "QZJEX", store kind "DBF".
  std::function<void(RuntimeContext&, const std::string& place)> insertlog;
  std::function<void(RuntimeContext&)> installMenus;  // menu bar and picture menu
  std::function<void(RuntimeContext&)> eventLoop;     // returns when the user leaves
  std::function<void(RuntimeContext&)> closeData;     // shut-down: close tables and files
};

// How a run ended.
enum class RunEnd {
  kSettingsRefused,   // the settings file is damaged or of a later version
  kFolderRefused,     // a working folder could not be created
  kServiceConsole,    // the console ran (sysinit.exe was present and is erased)
  kConsoleMissing,    // sysinit.exe present but no console in this program
  kReorganised,       // the ticket reorganisation ran; start again
  kTicketsInUse,      // the reorganisation found the ticket table in use
  kReorganiseFailed,  // the reorganisation failed; nothing was changed
  kBuildFailed,       // the databases of a fresh installation could not be built
  kLoginAbandoned,    // the login was abandoned (shut-down ran)
  kLeft,              // the event loop ended (shut-down ran)
};

class Program {
 public:
  // `startFolder` is the installation folder; the message service and the
  // window registry are not owned and must outlive the Program.
  Program(std::string startFolder, StartupPieces pieces, MessageService& messages, WindowRegistry& windows);
  ~Program();

  RuntimeContext& ctx() { return ctx_; }
  SettingsFile& settingsFile() { return *settings_; }

  // Replaces the pieces (before run()).
  void setPieces(StartupPieces pieces) { pieces_ = std::move(pieces); }

  // The whole run.
  RunEnd run();

  // Init with 1; nullopt to go on, else how the run ended.
  std::optional<RunEnd> init();
  // Init with 0 and the release of the run's values.
  void shutdown();

 private:
  std::optional<RunEnd> reorganiseWhenDue();
  bool login();
  void log(const char* place);

  StartupPieces pieces_;
  RuntimeContext ctx_;
  std::unique_ptr<SettingsFile> settings_;
};

// The caption of the main window: "電話行銷管理系統 公司名稱:", the company
// title without any blank, "   軟體版本:_V" and the version (UTF-8).
std::string mainCaption(const RuntimeContext& ctx);

// Marks a new installation, which holds no tickets, as reorganised (9:1 "!")
// and saves the settings.
kv::Status markReorganised(RuntimeContext& ctx, SettingsFile& file);

}  // namespace kv::shell
