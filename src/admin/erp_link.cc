/*
 * Moves the local inventory files out of the data folder so that a linked folder's database can
 * take their place. linkInventory first checks the typed folder and the local files and asks the
 * user; up to that point nothing is changed. It then closes the run's own tables, locks the files
 * that carry data, and renames the whole set into a new dated folder. The locks stay in force
 * through the renames because their handles live until the function returns.
 */
#include "admin/erp_link.h"

#include <filesystem>
#include <memory>

#include "admin/folder_ops.h"
#include "admin/maintenance.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_positions.h"

namespace kv::admin {
namespace fs = std::filesystem;

// Missing container files are passed over, so an empty result means that no local inventory file
// is left.
std::vector<std::string> localInventoryFiles(const std::string& dataFolder) {
  std::vector<std::string> out;
  for (const char* ext : {".dbc", ".dct", ".dcx"}) {
    std::string f = kv::resolveExisting(kv::joinPath(dataFolder, std::string("yq") + ext));
    if (!f.empty()) out.push_back(f);
  }
  for (std::string_view t : yqMaintenanceTables())
    for (std::string& f : kv::filesOfName(kv::joinPath(dataFolder, std::string(t)))) out.push_back(std::move(f));
  return out;
}

LinkEnd linkInventory(shell::RuntimeContext& ctx, kv::Environment* env, std::string* movedTo) {
  const std::string data = kv::joinPath(ctx.startFolder, "data");
  const std::string bak = kv::joinPath(ctx.startFolder, "bak");
  // The setting is held in Big5, while paths and messages here are UTF-8.
  const std::string typed = kv::big5::toUtf8(shell::linkFolder(ctx));
  if (typed.empty()) {
    ctx.msgbox("W請先於系統參數設定的[07]進銷存系統路徑輸入進銷存系統的目錄");
    return LinkEnd::kNothing;
  }
  const std::string linked = folderFromText(typed, ctx.startFolder);
  // A link to the data folder would point at the very files about to be moved away.
  if (sameOrNested(linked, data) || sameOrNested(linked, bak)) {
    ctx.msgbox("W進銷存系統路徑不可為本系統的資料目錄或備份目錄:" + typed);
    return LinkEnd::kNothing;
  }
  // Checked before the move, since giving up the local copy would otherwise leave no inventory
  // database to use.
  if (kv::resolveExisting(kv::joinPath(linked, "yq.dbc")).empty()) {
    ctx.msgbox("W進銷存系統路徑中找不到進銷存資料庫:" + typed);
    return LinkEnd::kNothing;
  }
  const std::vector<std::string> files = localInventoryFiles(data);
  if (files.empty()) {
    ctx.msgbox("S本系統的進銷存資料已不在資料目錄中,不需再連結");
    return LinkEnd::kNothing;
  }
  if (ctx.msgbox("Y本系統的進銷存資料將移至備份目錄,改用 " + typed + " 的進銷存資料庫,是否繼續?") != shell::kYes)
    return LinkEnd::kNothing;
  ctx.msgbox("C資料整理中,請稍後!");
  // Closed first so that this run's own open tables do not stand in the way of the exclusive locks
  // below.
  if (env) env->closeAll();
  // Nobody may hold the container or a table while their files move.
  std::vector<std::unique_ptr<kv::File>> held;
  for (const std::string& f : files) {
    const std::string low = kv::text::lower(f);
    // The size test keeps size() - 4 from wrapping below zero; the lowered name lets "X.DBF" count
    // as a table.
    const bool table = low.size() > 4 && low.compare(low.size() - 4, 4, ".dbf") == 0;
    const bool container = low.size() > 4 && low.compare(low.size() - 4, 4, ".dbc") == 0;
    if (!table && !container) continue;
    auto h = kv::File::open(f);
    // Without waiting, one file in use ends the run at once; returning destroys `held` and so
    // gives back the locks already taken, with no file moved yet.
    kv::Status st = h.ok() ? h.value()->lock(kv::lock_layout::kInUseMarker, 1, kv::LockKind::kExclusive, kv::LockWait::noWait())
                           : h.status();
    if (!st.ok()) {
      ctx.msgbox(kInUseMessage);
      return LinkEnd::kNothing;
    }
    held.push_back(std::move(h.value()));
  }
  std::error_code ec;
  const std::string aside = datedFolder(bak, "yq_");
  fs::create_directories(aside, ec);
  // Original and new path of each file, added only after its rename succeeded, so that the undo
  // handles just the files that did move.
  std::vector<std::pair<std::string, std::string>> moved;
  for (const std::string& f : files) {
    const std::string to = kv::joinPath(aside, kv::baseName(f));
    // A rename cannot cross file systems; if bak lies on another one, this fails and the undo
    // branch runs.
    fs::rename(f, to, ec);
    if (ec) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ec);
      ctx.msgbox("W進銷存資料無法移出,未做任何變更:" + f);
      return LinkEnd::kNothing;
    }
    moved.emplace_back(f, to);
  }
  if (movedTo) *movedTo = aside;
  ctx.msgbox("Y資料連結完成");
  return LinkEnd::kLinked;
}

}  // namespace kv::admin
