// A real installation folder for the list-editor tests: laid out as the
// program lays out an empty start folder, an environment with nothing open
// (the forms and editors open the run's databases), a run context with the
// settings the installation holds and scripted messages, and readers and
// writers of the list tables that go to the stored files directly (as
// another user or program would).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/dbc.h"
#include "engine/workspace.h"
#include "catalog/list_editors.h"
#include "framework/cmdmenu2_logic.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_file.h"

namespace kv::catalog::testing {

// The offscreen application of a test program (made once).
void ensureQtApp(const char* name);

// UTF-8 literal as stored Big5 bytes, and back.
std::string b5(const std::string& utf8);
std::string utf8(const std::string& stored);

class Installation {
 public:
  // A fresh folder under KV_TEST_TMP named after the running test.
  Installation();
  // Opens the installation already laid out in `folder` (a second process).
  explicit Installation(const std::string& folder);
  ~Installation();

  const std::string& folder() const { return start_; }
  std::string dataFolder() const { return start_ + "/data"; }
  std::string tablePath(const std::string& table) const;  // data/<NAME>.DBF
  kv::Environment& env() { return env_; }
  shell::RuntimeContext& ctx() { return ctx_; }
  shell::ScriptedMessages& messages() { return messages_; }
  // Opens database "qz" or "yq" of the run in env(), as a form that uses it
  // does when it opens (for tests of a form's logic without its window).
  void openAsForm(const char* database);

  // Appends a row to a list table directly: (field, UTF-8 text or a number
  // written as digits for numeric fields).
  void addRow(const std::string& table, const std::vector<std::pair<std::string, std::string>>& values);
  // The live rows' fields in stored order, trimmed, UTF-8 (numbers as their
  // integer digits).
  std::vector<std::vector<std::string>> rows(const std::string& table, const std::vector<std::string>& fields);

 private:
  void prepareRun();
  std::string start_;
  std::unique_ptr<shell::SettingsFile> settings_;
  kv::Environment env_;
  shell::RuntimeContext ctx_;
  shell::ScriptedMessages messages_;
};

// A command-bar host that records what the bar asked of the window.
struct RecordingHost : framework::GridBarHost {
  int refreshes = 0;
  framework::GridBarEnables buttons{};
  void refreshForm() override { ++refreshes; }
  void setButtons(const framework::GridBarEnables& e) override { buttons = e; }
};

// One list editor open over an installation in a workspace of its own
// (a window's private workspace, or what stands for the main workspace).
struct OpenEditor {
  OpenEditor(Installation& inst, const ListMember& m);
  ~OpenEditor() { editor.close(); }
  kv::Cursor& c() { return *editor.list(); }
  // Typing into the current row.
  void type(const std::string& field, const std::string& utf8);
  void typeNumber(const std::string& field, int n);
  // Standing on row n (1-based) of the grid.
  void row(int n);
  // Moving below the last row: a new blank row.
  void appendRow();

  kv::Workspace ws;
  framework::FormState state;
  RecordingHost host;
  framework::GridBarLogic bar;
  ListEditor editor;
};

// The cursor's rows in its present order: each row's fields trimmed, UTF-8,
// numbers as integer digits.  Leaves the cursor on its first row.
std::vector<std::vector<std::string>> cursorRows(kv::Cursor& c, const std::vector<std::string>& fields);

}  // namespace kv::catalog::testing
