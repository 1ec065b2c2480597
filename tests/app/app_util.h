// Helpers of the cross-subsystem tests: the offscreen application, key
// presses as the keyboard sends them, letting queued reactions run, the
// lookup window that opens next, the goods-code cell of a new ticket, and a
// run on a freshly laid-out installation.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbc.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_file.h"

class QWidget;

namespace kv::framework {
class bgetkey;
class xbrowse;
}  // namespace kv::framework

namespace kv::tickets {
class TicketForm;
}

namespace kv::shell {
class ReportOutput;
}  // namespace kv::shell

namespace kv::apptest {

// The offscreen application (made once, named after the test program).
QApplication& app(const char* name);
void keyPress(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// A left click as the application delivers it: the focus to the widget when
// its policy takes the focus by a click (the widget that had it is left
// first), then the press and the release.
void click(QWidget* w);
// Text typed as the keyboard sends it: one key press with its text per
// character (a character outside the basic plane in one press, as a
// keyboard layout or input method delivers it).
void typeText(QWidget* w, const QString& text);
// Leaves `w` as Tab does (its focus-out steps run, e.g. a code check).
void leave(QWidget* w);
void settle();
// Types `text` key by key (QTest clicks) into whichever widget holds the
// focus at each key (`start` when none does), letting queued reactions run
// after each key as they do between a user's keystrokes.
void typeKeys(QWidget* start, const QString& text);
// One key (Tab, Return ...) into the focused widget (else `start`), then the
// queued reactions.
void pressKey(QWidget* start, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
class FreshRun;
// Chooses the menu item (pad, bar) of `run` as the menus do and answers the
// form it opened, made the active window (null, with a test failure, when
// none opened).
QWidget* openMenuForm(FreshRun& run, int pad, int bar);
// Alt+letter, a button's access key, then the button's animated click and
// what it set going.
void pressAccessKey(QWidget* start, Qt::Key letter);

// The live rows of a table file, each field trimmed as text ("<error>" for
// a field that cannot be read; a test failure when the file does not open).
std::vector<std::vector<std::string>> storedRows(const std::string& dbf, const std::vector<const char*>& fields);

// What the lookup window that opens next lists: the first two columns (code
// and name) of each row, trimmed; then OK (`pick`) or quit ends it.
struct LookupSeen {
  bool opened = false;
  QStringList rows;
};
void readNextLookup(LookupSeen& seen, bool pick);

// Gives the focus to a grid's table as a click or a jump button does, for
// `why`; without an active window the platform delivers none, and the table
// is told.
void focusGrid(QWidget* table, Qt::FocusReason why);

// Runs `act` on the modal window of type W once it is open and active (the
// opening call returns only when it has closed).  A window that does not open within
// five seconds fails the test; one that `act` leaves open is closed.
template <class W>
void onNextModal(std::function<void(W*)> act) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  auto seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  QObject::connect(timer, &QTimer::timeout, [=] {
    W* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) return;
    // Shown is not yet active: the platform's activation comes in a later
    // event, and keys typed before it go to the window underneath.
    // A window the platform never activates is taken after a second.
    if (w && !w->isActiveWindow()) {
      if (!*seen) *seen = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - **seen < std::chrono::seconds(1)) return;
    }
    timer->stop();
    timer->deleteLater();
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    act(w);
    if (w->isVisible()) {
      ADD_FAILURE() << "the window was left open";
      w->done(0);
    }
  });
  timer->start(5);
}

// The ticket form as its menu item (1, 2) opens it, its forms registered
// with `env` (the run's environment), shown.  Null (with a test failure)
// when it did not open.
tickets::TicketForm* openTicketFormFromMenu(shell::RuntimeContext& ctx, shell::FormRegistry& forms, Environment* env);

// Presses the ticket form's "新增", enters its goods grid (which gives a new
// ticket its first blank line) and opens the editor of the first line's
// goods-code cell.  Null (with a test failure) when any step fails.
framework::bgetkey* newTicketGoodsCell(tickets::TicketForm* form, framework::xbrowse** grid = nullptr);

// Appends one row to a table file as another program would (its indexes
// kept current); a field that does not take its value throws.
void appendRow(const std::string& dbf, const std::vector<std::pair<const char*, Value>>& fields);

// The run's context on the installation at `start`, as a test run has it:
// the scripted messages, the start folder and its temporary folder (made),
// short lock tries and the working date 2026-12-27.  Settings positions and
// the search path are the caller's.
void useInstallation(shell::RuntimeContext& ctx, shell::ScriptedMessages& messages, const std::string& start);

// Every preview that `output` is asked for is recorded in `previewed` as the
// texts of its pages, one list a preview, instead of being shown.
void recordPreviews(shell::ReportOutput& output, std::vector<QStringList>& previewed);

// A run on an installation laid out the way the program lays out an empty
// start folder, named after `name` under $KV_TEST_TMP: the run's settings
// normalised as a fresh installation holds them, serial ticket numbers,
// scripted messages, the search path the settings give, and an environment
// with nothing open, so that every form opened through `forms` opens the
// run's databases itself.  Linked: the inventory database is the sibling
// product's own in <root>/erp (settings 246 "1", 247 "..\erp"), and the
// installation in <root>/crm has none.  The folders stay for a look when the
// test failed.
class FreshRun {
 public:
  explicit FreshRun(const std::string& name, bool linked = false);
  ~FreshRun();
  FreshRun(const FreshRun&) = delete;
  FreshRun& operator=(const FreshRun&) = delete;

  const std::string& start() const { return start_; }
  // <start>/data/<TABLE>.DBF
  std::string table(const std::string& name) const;
  // <TABLE>.DBF of the inventory database: the sibling's when linked.
  std::string inventoryTable(const std::string& name) const;
  // Appends one row to a table file of the data folder (its indexes kept).
  void append(const char* table, const std::vector<std::pair<const char*, Value>>& fields) const;
  // The settings as the settings file now holds them.
  shell::SavedSettings storedSettings() const;

  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  Environment env;
  Workspace mainWorkspace{&env};
  shell::FormRegistry forms;

 private:
  std::string root_, start_, inventory_;
  std::unique_ptr<shell::SettingsFile> settings_;
};

}  // namespace kv::apptest
