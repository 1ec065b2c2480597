/*
 * Turns a load type and the settings held in the runtime context into an EnvironmentRules value,
 * and applies nothing itself.
 */
#include "shell/environment.h"

#include "engine/os_file.h"
#include "shell/settings_positions.h"

namespace kv::shell {

EnvironmentRules Init(const RuntimeContext& ctx, int loadtype) {
  EnvironmentRules e;
  if (loadtype != kInitStartup && loadtype != kInitWorkspace) return e;
  e.deletedHidden = true;
  e.sharedOpen = true;
  e.exactCompare = true;
  e.multiLocks = true;
  e.lockRetryMs = -1;
  e.confirmOverwrite = false;
  e.decimals = 6;
  e.century = true;
  e.dateOrder = dateOrderOf(read(ctx, mark::kDateOrder));
  e.statusBar = is(ctx, mark::kStatusBar, "1");
  e.notifications = false;
  e.helpTable = kv::resolveExisting(kv::joinPath(ctx.startFolder, "helpkv.dbf"));
  // Workspace loads leave this at nullopt, which differs from false: false would switch the blank
  // display off.
  if (loadtype == kInitStartup) e.nullBlank = is(ctx, mark::kNullBlank, "0");
  return e;
}

}  // namespace kv::shell
