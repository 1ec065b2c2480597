// A fresh installation folder with a run context over it, and writers of
// users, rights rows and groups, for the administration tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/dbc.h"
#include "engine/table.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_file.h"

namespace kv::admin::testing {

// Low hash work so that tests stay fast.
inline constexpr int kTestIterations = 1000;

struct Installation {
  explicit Installation(const std::string& name);
  std::string folder;
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;

  std::string tablePath(const std::string& name) const;  // data/<NAME>.DBF
  std::unique_ptr<kv::Table> open(const std::string& name) const;
  // Opens the run's database `name` ("qz", "yq") in `env` the way the forms
  // do (from the installation's data folder, not along the search path).
  kv::Status openAsForm(kv::Environment& env, const std::string& name) const;
  // Lays the shipped report layouts and scripts into the installation, as
  // the program does at its start.
  void layShippedFiles() const;

  // A user row; `logid` is stored as given (a hash text or a clear value).
  void addUser(const std::string& logno, const std::string& logid, const std::string& salesno = "",
               const std::string& dtgno = "", int dtgmark = 0, int costmark = -1);  // -1: costmark as a new row has it
  void addRight(const std::string& logno, const std::string& funno, const std::string& usright);
  void addGroup(const std::string& dtgno, const std::string& dtglist);
  // Restores <folder>/sysinit.ovl into ctx and makes it the run's settings
  // file (what start-up set before is replaced by the file's values).
  void useSettingsFile();
  // The settings as the file now holds them.
  shell::SavedSettings rereadSettings() const;
  std::unique_ptr<shell::SettingsFile> settings;

  // Every live row's field, trimmed, in stored order.
  std::vector<std::string> column(const std::string& table, const std::string& field) const;
};

}  // namespace kv::admin::testing
