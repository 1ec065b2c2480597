// The program as the application runs it: Qt's message service, the main
// window and its event loop around Program::run().
#pragma once

#include <functional>
#include <string>

#include "shell/startup.h"
#include "shell/window_registry.h"

namespace kv::shell {

// Runs the whole program in `startFolder` (a QApplication must exist).
// `fill`, when given, registers the windows of other subsystems and sets the
// start-up pieces that they supply (activity log, menus, reorganisation,
// database builds) before the run; the main window, the event loop, the
// message service, the ticket reorganisation (ticket_reorganisation.h) and
// the activity log's start-up steps (activity_log.h) are set here.  Returns the process exit code: 0 when the
// run ended as it should (left, login abandoned, console or reorganisation
// done), 1 when it was refused (settings, folders, tickets in use, failures).
int runApplication(const std::string& startFolder,
                   const std::function<void(RuntimeContext&, WindowRegistry&, StartupPieces&)>& fill = {});

// The start-up pieces the shell supplies to every run: the ticket
// reorganisation (ticket_reorganisation.h), the activity log's preparation
// and its entry and failed-login rows (activity_log.h) and the sysop table.
StartupPieces programPieces();

// The exit code of a run's end (see runApplication).
int exitCode(RunEnd end);

// Makes Qt's own texts Traditional Chinese for the run: the locale zh_TW
// becomes the default (dates, the calendar's month and day names, numbers
// in the widgets), and Qt's Traditional Chinese translations (qtbase_zh_TW,
// Debian's qt6-translations-l10n) are installed from Qt's translations
// folder, so its buttons and dialogs (是/否/確定/取消, the file dialog) speak
// Chinese.  A QCoreApplication must exist.  Without the translations the
// program runs on with Qt's English texts; returns whether they were loaded.
bool useTraditionalChinese();

// Before the application object is made: when the environment names no
// locale (LC_ALL, LC_MESSAGES, LC_TIME and LANG unset, empty, "C" or
// "POSIX"), LANG becomes zh_TW.UTF-8, so that what Qt takes from the system
// locale (the file dialog's sizes, dates and folder names) is Traditional
// Chinese too.  A locale the user chose is kept.  Returns whether it set LANG.
bool preferTraditionalChineseLocale();

}  // namespace kv::shell
