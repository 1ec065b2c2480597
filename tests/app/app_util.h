// Helpers of the cross-subsystem tests: the offscreen application, key
// presses as the keyboard sends them, letting queued reactions run, the
// lookup window that opens next, and the goods-code cell of a new ticket.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"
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
}

namespace kv::apptest {

// The offscreen application (made once, named after the test program).
QApplication& app(const char* name);
void keyPress(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// A left click as the application delivers it: the focus to the widget when
// its policy takes the focus by a click (the widget that had it is left
// first), then the press and the release.
void click(QWidget* w);
void settle();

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

// Text typed as the keyboard sends it: one key press with its text per
// character (a character outside the basic plane in one press, as a
// keyboard layout or input method delivers it).
void typeText(QWidget* w, const QString& text);

// Every preview that `output` is asked for is recorded in `previewed` as the
// texts of its pages, one list a preview, instead of being shown.
void recordPreviews(shell::ReportOutput& output, std::vector<QStringList>& previewed);

// A run on a fresh installation: the folder laid out by the call the program
// makes on an empty folder, its settings file in the start folder, the
// search path the program computes, scripted messages, serial ticket
// numbers with the head "A", a fixed working date, and a registry in which
// each form opens the run's databases itself.  The folder stays for a look
// when the test failed.
class FreshRun {
 public:
  explicit FreshRun(const std::string& name);
  ~FreshRun();
  const std::string& start() const { return start_; }
  // <start>/data/<NAME>.DBF
  std::string table(const char* name) const;
  // Appends one row to a table file of the data folder (its indexes kept).
  void append(const char* table, const std::vector<std::pair<const char*, Value>>& fields) const;
  // The settings as the settings file now holds them.
  shell::SavedSettings storedSettings() const;

  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  shell::FormRegistry forms;

 private:
  std::string start_;
  std::unique_ptr<shell::SettingsFile> settings_;
};

// Presses the ticket form's "新增", enters its goods grid (which gives a new
// ticket its first blank line) and opens the editor of the first line's
// goods-code cell.  Null (with a test failure) when any step fails.
framework::bgetkey* newTicketGoodsCell(tickets::TicketForm* form, framework::xbrowse** grid = nullptr);

}  // namespace kv::apptest
