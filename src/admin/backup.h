// Backup and restore of the data folder and the settings file, without
// their windows (`pbackup` "資料庫備份" (8,6), `preduce` "資料庫還原" (8,7)).
//
// Each copies every file of one folder into another so that the target
// becomes a copy of the source; the backup also puts the settings file
// sysinit.ovl into the backup folder, the restore puts the backup's one back
// into the start folder.
//
// Nothing is copied while anybody holds a table of either folder (the
// refusal of maintenance.h), nor between the same or nested folders, from a
// folder without files or onto the start folder itself.  The copy is made
// whole in a staging folder beside the target before the target's files are
// swapped for it, and a failure swaps them back.  A restore keeps the files
// it replaced (and the settings file) in a dated folder beside the target,
// and then the program ends, so that no later save of the settings
// overwrites the restored file.
#pragma once

#include "admin/maintenance.h"  // the refusal, the run's context and environment

#include <functional>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv::admin {

struct FolderPair {
  std::string first, second;  // as shown in the two boxes
};
// The presets of the boxes: start folder + "\DATA\" and + "\BAK\" (backup),
// the other way round (restore), spelt as the folders exist (data, bak).
// UTF-8 texts, folders with "/".
FolderPair backupPresets(const shell::RuntimeContext& ctx);
FolderPair restorePresets(const shell::RuntimeContext& ctx);

enum class CopyEnd {
  kNothing,   // refused or answered No: nothing changed
  kDone,      // copied; after a restore the program must end
  kFailed,    // a failure part way: the target is as it was
};

// Test hook: called with each file's name before it is copied; a failure
// fails the copy there.
struct CopyHooks {
  std::function<kv::Status(const std::string& name)> beforeCopy;
};

// The OK buttons.  `env`: the run's databases, closed before the copy.
CopyEnd runBackup(shell::RuntimeContext& ctx, std::string_view sourceText, std::string_view targetText,
                  kv::Environment* env = nullptr, const CopyHooks& hooks = {});
// `movedAside` receives the dated folder that now holds the replaced files
// (the settings file there as sysinit_start.ovl).
CopyEnd runRestore(shell::RuntimeContext& ctx, std::string_view backupText, std::string_view restoreText,
                   kv::Environment* env = nullptr, std::string* movedAside = nullptr, const CopyHooks& hooks = {});

}  // namespace kv::admin
