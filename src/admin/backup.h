// Backup and restore of the data folder and the settings file, without
// their windows (`pbackup` "資料庫備份" (8,6), `preduce` "資料庫還原" (8,7)).
//
// Each copies the regular files of one folder into another (a symbolic link
// is never followed or copied; the closing message lists what was skipped);
// the backup also puts the settings file sysinit.ovl into the backup folder,
// the restore puts the backup's one back into the start folder.
//
// A backup writes a list of its files (KVBACKUP.LST) into the backup
// folder.  The next backup replaces only the files that list names and
// those of the same names as its own, and keeps them in a dated folder beside
// the target; any other file of the backup folder (the user's own) stays.  A
// restore from a folder with a list takes the listed files only; the restore
// replaces the data folder whole and keeps what it replaced.
//
// Nothing is copied while anybody holds a table of either folder (the
// refusal of maintenance.h), nor between the same or nested folders, from a
// folder without files or onto the start folder itself.  The copy is made
// whole in a staging folder beside the target before the target's files are
// swapped for it, and a failure swaps them back.  Both keep the files they
// replaced (a restore with the settings file) in a dated folder beside the
// target.  After a restore the program ends, so that no later save of the
// settings overwrites the restored file.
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
// `movedAside` receives the dated folder beside the target that keeps the
// files of the earlier backup this one replaced ("" when it replaced none).
CopyEnd runBackup(shell::RuntimeContext& ctx, std::string_view sourceText, std::string_view targetText,
                  kv::Environment* env = nullptr, const CopyHooks& hooks = {}, std::string* movedAside = nullptr);
// `movedAside` receives the dated folder that now holds the replaced files
// (the settings file there as sysinit_start.ovl).
CopyEnd runRestore(shell::RuntimeContext& ctx, std::string_view backupText, std::string_view restoreText,
                   kv::Environment* env = nullptr, std::string* movedAside = nullptr, const CopyHooks& hooks = {});

}  // namespace kv::admin
