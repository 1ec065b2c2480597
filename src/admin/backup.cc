#include "admin/backup.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <vector>

#include "admin/folder_ops.h"
#include "admin/maintenance.h"
#include "engine/dbc.h"
#include "engine/durable.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::admin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsFile = "sysinit.ovl";

std::string noSlash(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

bool isSettings(const std::string& name) { return kv::text::lower(name) == kSettingsFile; }

// The list a backup leaves in its folder of the files it wrote there, so that
// the next backup replaces those and nothing else of the folder, and a
// restore takes those and nothing else.  Its first line is kListHeader,
// then one file name (UTF-8) a line.
constexpr const char* kListFile = "KVBACKUP.LST";
constexpr const char* kListHeader = "KVBACKUP 1";

bool isList(const std::string& name) { return kv::text::upper(name) == kListFile; }

// The names the backup list of `folder` holds, lower case; false when the
// folder has no list (a folder no backup of this program wrote, or one from
// before the list).
bool readList(const std::string& folder, std::set<std::string>& names) {
  names.clear();
  const std::string path = kv::resolveExisting(kv::joinPath(folder, kListFile));
  if (path.empty() || !kv::durable::isRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kListHeader) return false;
  while (std::getline(in, line))
    if (!line.empty()) names.insert(kv::text::lower(line));
  return true;
}

kv::Status writeList(const std::string& folder) {
  std::string text = std::string(kListHeader) + "\n";
  for (const std::string& n : filesOf(folder))
    if (!isList(n) && n.find('\n') == std::string::npos) text += n + "\n";
  return kv::durable::replaceFile(kv::joinPath(folder, kListFile), text);
}

// The exclusive use of every table file in the folders, held while the
// returned files live; false (and nothing held) when somebody holds one.
bool holdTables(const std::vector<std::string>& folders, std::vector<std::unique_ptr<kv::File>>& held) {
  for (const std::string& folder : folders) {
    for (const std::string& name : filesOf(folder)) {
      const std::string low = kv::text::lower(name);
      if (low.size() < 4 || low.compare(low.size() - 4, 4, ".dbf") != 0) continue;
      auto h = kv::Table::holdExclusive(kv::joinPath(folder, name.substr(0, name.size() - 4)));
      if (h.ok()) held.push_back(std::move(h.value()));
      else if (h.status().code() == kv::Code::kInUse) {
        held.clear();
        return false;
      }
    }
  }
  return true;
}

kv::Status renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法將 " + from + " 移到 " + to + ":" + ec.message());
  return kv::Status::Ok();
}

// Swaps the files of `target` for those of `staging`: the target's files
// that `replaced` names into `aside`, then the staged ones in.  On a failure what moved is put
// back.  `extra` (a file outside the target, with its new content staged
// under `extraStaged`) is swapped the same way when given.
kv::Status swapFiles(const std::string& staging, const std::string& target, const std::string& aside,
                     const std::function<bool(const std::string&)>& replaced, const std::string& extra = {},
                     const std::string& extraStaged = {}) {
  std::error_code ec;
  fs::create_directories(aside, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法建立 " + aside + ":" + ec.message());
  std::vector<std::pair<std::string, std::string>> moved;  // (from, to), to undo backwards
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)renameFile(it->second, it->first);
  };
  auto move = [&](const std::string& from, const std::string& to) {
    kv::Status st = renameFile(from, to);
    if (st.ok()) moved.emplace_back(from, to);
    return st;
  };
  for (const std::string& n : filesOf(target)) {
    if (!replaced(n)) continue;
    if (kv::Status st = move(kv::joinPath(target, n), kv::joinPath(aside, n)); !st.ok()) {
      undo();
      return st;
    }
  }
  if (!extra.empty() && fs::exists(extra, ec)) {
    if (kv::Status st = move(extra, kv::joinPath(aside, "sysinit_start.ovl")); !st.ok()) {
      undo();
      return st;
    }
  }
  for (const std::string& n : filesOf(staging)) {
    if (kv::Status st = move(kv::joinPath(staging, n), kv::joinPath(target, n)); !st.ok()) {
      undo();
      return st;
    }
  }
  if (!extra.empty() && !extraStaged.empty()) {
    if (kv::Status st = move(extraStaged, extra); !st.ok()) {
      undo();
      return st;
    }
  }
  // The new names must survive a power loss before the run says it is done.
  for (const std::string& folder : {target, aside, extra.empty() ? std::string() : kv::dirName(extra)}) {
    if (folder.empty()) continue;
    if (kv::Status st = kv::durable::syncFolder(folder); !st.ok()) {
      undo();
      return st;
    }
  }
  fs::remove_all(staging, ec);
  return kv::Status::Ok();
}

struct Folders {
  std::string source, target;  // with a closing "/"
};

// The checks the backup and the restore make before they copy: the others
// have left (a question), both folders are given and exist, neither holds
// the other, the target is not the program's folder.  The folders, or
// false once a check refused with its message.
bool checkFolders(shell::RuntimeContext& ctx, std::string_view a, std::string_view b, const char* sourceMissing,
                  const char* targetMissing, Folders& out) {
  if (ctx.msgbox("Y請確定其他人員已離開系統，以免造成資料的流失") != shell::kYes) return false;
  const std::string s = kv::text::trim(a), t = kv::text::trim(b);
  if (s.empty() || t.empty()) {
    ctx.msgbox("W 目錄不可為空白，請輸入");
    return false;
  }
  out.source = folderFromText(s, ctx.startFolder);
  out.target = folderFromText(t, ctx.startFolder);
  std::error_code ec;
  if (!fs::is_directory(out.source, ec)) {
    ctx.msgbox(sourceMissing);
    return false;
  }
  if (!fs::is_directory(out.target, ec)) {
    ctx.msgbox(targetMissing);
    return false;
  }
  if (sameOrNested(out.source, out.target)) {
    ctx.msgbox("W 兩個目錄不可相同，也不可一個在另一個之內");
    return false;
  }
  if (sameFolder(out.target, ctx.startFolder)) {
    ctx.msgbox("W 目標目錄不可為系統所在的目錄");
    return false;
  }
  bool any = false;
  for (const std::string& n : filesOf(out.source)) any = any || !isSettings(n);
  if (!any) {
    ctx.msgbox("W 來源目錄中沒有任何檔案，不予複製");
    return false;
  }
  return true;
}

// The checks, then the run's databases closed and every table of both
// folders held; false when refused (its message shown).
bool startCopy(shell::RuntimeContext& ctx, std::string_view a, std::string_view b, const char* sourceMissing,
               const char* targetMissing, kv::Environment* env, Folders& f,
               std::vector<std::unique_ptr<kv::File>>& held) {
  if (!checkFolders(ctx, a, b, sourceMissing, targetMissing, f)) return false;
  if (env) env->closeAll();
  if (holdTables({f.source, f.target}, held)) return true;
  ctx.msgbox(kInUseMessage);
  return false;
}

// A dated folder beside `target` ("<target><tag><yyyymmdd_hhmmss>").
std::string besideTarget(const std::string& target, const char* tag) {
  return datedFolder(fs::path(target).parent_path().string(), fs::path(target).filename().string() + tag);
}

}  // namespace

FolderPair backupPresets(const shell::RuntimeContext& ctx) {
  return {folderFromText("DATA", ctx.startFolder), folderFromText("BAK", ctx.startFolder)};
}

FolderPair restorePresets(const shell::RuntimeContext& ctx) {
  const FolderPair b = backupPresets(ctx);
  return {b.second, b.first};
}

namespace {

// Both OK buttons: the checks, the copy into a staging folder beside the
// target, then the swap.  The backup adds the settings file to its copy and
// drops the files it replaced; the restore sends the backup's settings file
// to the start folder and keeps what it replaced.
CopyEnd runCopy(shell::RuntimeContext& ctx, std::string_view sourceText, std::string_view targetText, bool restore,
                kv::Environment* env, std::string* movedAside, const CopyHooks& hooks) {
  Folders f;
  std::vector<std::unique_ptr<kv::File>> held;
  const char* sourceMissing = restore ? "W 資料庫存放目錄不存在，請先建立" : "W 資料庫來源目錄不存在，請先建立";
  const char* targetMissing = restore ? "W 資料庫還原目錄不存在，請先建立" : "W 資料庫存放目錄不存在，請先建立";
  if (!startCopy(ctx, sourceText, targetText, sourceMissing, targetMissing, env, f, held)) return CopyEnd::kNothing;
  const std::string target = noSlash(f.target);
  const std::string staging = besideTarget(target, "_new_");
  // A restore from a folder with a backup list takes the files of that
  // backup only, never other files the user keeps there.
  std::set<std::string> listed;
  const bool sourceListed = restore && readList(f.source, listed);
  auto select = [&](const std::string& name) {
    if (isList(name)) return false;
    return !sourceListed || listed.count(kv::text::lower(name)) > 0;
  };
  std::vector<std::string> skipped;
  kv::Status st = copyToNewFolder(f.source, staging, hooks.beforeCopy, &skipped, select);
  const std::string settings = kv::joinPath(ctx.startFolder, kSettingsFile);
  std::string stagedSettings;
  if (restore) {
    // The backup's settings file goes to the start folder, not into the data.
    for (const std::string& n : filesOf(staging)) {
      if (!isSettings(n)) continue;
      stagedSettings = staging + ".ovl";
      if (st.ok()) st = renameFile(kv::joinPath(staging, n), stagedSettings);
    }
  } else if (st.ok() && !kv::resolveExisting(settings).empty()) {
    kv::Status copied = kv::durable::copyFile(kv::resolveExisting(settings), kv::joinPath(staging, kSettingsFile));
    if (copied.code() == kv::Code::kInvalid) skipped.push_back(kSettingsFile);
    else st = copied;
  }
  if (!restore && st.ok()) st = writeList(staging);
  // What the copy replaces in the target: a restore replaces the data
  // folder whole; a backup only the files an earlier backup wrote there (its
  // list names them) and those of the same names, so the user's own files
  // in the backup folder stay.
  std::set<std::string> earlier, staged;
  readList(f.target, earlier);
  for (const std::string& n : filesOf(staging)) staged.insert(kv::text::lower(n));
  auto replaced = [&](const std::string& name) {
    if (restore) return true;
    const std::string low = kv::text::lower(name);
    return isList(name) || earlier.count(low) > 0 || staged.count(low) > 0;
  };
  const std::string aside = besideTarget(target, restore ? "_" : "_old_");
  if (st.ok())
    st = swapFiles(staging, target, aside, replaced, stagedSettings.empty() ? std::string() : settings, stagedSettings);
  std::error_code ec;
  if (!st.ok()) {
    fs::remove_all(staging, ec);
    if (!stagedSettings.empty()) fs::remove(stagedSettings, ec);
    fs::remove(aside, ec);  // only when empty
    ctx.msgbox((restore ? "W " : "S ") + noSlash(std::string(kv::text::trim(sourceText))) +
               "資料被暫用，請確定其他人都退出系統\n" + st.message());
    return CopyEnd::kFailed;
  }
  if (!restore) {
    // What the new copy replaced is kept beside it, as a restore keeps
    // what it replaces; a first backup into the folder replaced nothing.
    const bool keptAny = !fs::is_empty(aside, ec);
    if (!keptAny) fs::remove(aside, ec);
    if (movedAside) *movedAside = keptAny ? aside : std::string();
    ctx.msgbox("S 資料庫備份完成，請重新進入系統" + (keptAny ? "\n被取代的舊備份保留於:" + aside : std::string()) +
               skippedNote(skipped));
    return CopyEnd::kDone;
  }
  if (movedAside) *movedAside = aside;
  // No save of the settings of this run may overwrite the restored file.
  ctx.settingsFile = nullptr;
  ctx.msgbox("W 資料庫還原成功，請重新進入系統" + skippedNote(skipped));
  return CopyEnd::kDone;
}

}  // namespace

CopyEnd runBackup(shell::RuntimeContext& ctx, std::string_view sourceText, std::string_view targetText,
                  kv::Environment* env, const CopyHooks& hooks, std::string* movedAside) {
  return runCopy(ctx, sourceText, targetText, false, env, movedAside, hooks);
}

CopyEnd runRestore(shell::RuntimeContext& ctx, std::string_view backupText, std::string_view restoreText,
                   kv::Environment* env, std::string* movedAside, const CopyHooks& hooks) {
  return runCopy(ctx, backupText, restoreText, true, env, movedAside, hooks);
}

}  // namespace kv::admin
