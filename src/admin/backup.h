// Backup and restore of the data folder and the settings file, without
// their windows (`pbackup` "資料庫備份" (8,6), `preduce` "資料庫還原" (8,7)).
//
// Each copies every file of one folder into another so that the target
// becomes a copy of the source; the backup also puts the settings file
// sysinit.ovl into the backup folder, the restore puts the backup's one back
// into the start folder.  Safety, beyond what the forms were first written
// to do:
//  - the tables of both folders are taken for exclusive use first, and the
//    run is refused with "W本系統目前有使用使用中,請使用者離線後,再執行"
//    while anybody holds one;
//  - the same or a nested folder in both boxes, a source without files and
//    a target that is the start folder itself are refused;
//  - the copy is made complete in a staging folder beside the target, and
//    only then are the target's files swapped for it; a failure puts the
//    target's files back;
//  - a restore moves the current files (and the settings file) aside into a
//    dated folder beside the target, which stays, and puts them back on a
//    failure;
//  - after a restore the program ends, so that no later save of the
//    settings overwrites the restored file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv {
class Environment;
}
namespace kv::shell {
struct RuntimeContext;
}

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
