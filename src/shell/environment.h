// The environment rules that start-up sets for the run and that every form
// with a private workspace applies again as it loads (Init with 2), as a
// value computed from the runtime context.  The engine's workspace and the
// form base apply an EnvironmentRules; this file only decides what it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/format_helpers.h"
#include "shell/runtime_context.h"

namespace kv::shell {

struct EnvironmentRules {
  bool deletedHidden = false;      // rows marked deleted hidden from every command
  bool sharedOpen = false;         // tables open shared unless exclusive use is asked for
  bool exactCompare = false;       // texts in code equal only as whole values (trailing blanks aside)
  bool multiLocks = false;         // several record locks held at once
  int64_t lockRetryMs = 0;         // -1: lock attempts repeated without limit
  bool confirmOverwrite = true;    // ask before overwriting a file
  int decimals = 2;                // at least this many decimals in calculations
  bool century = false;            // four-digit years
  DateOrder dateOrder = DateOrder::kMdy;
  bool statusBar = true;
  bool notifications = true;       // system notifications and command echo
  std::string helpTable;           // help source to attach (path); empty: keep the one in force
  std::optional<bool> nullBlank;   // null values display blank; nullopt: leave as in force

  bool operator==(const EnvironmentRules&) const = default;
};

// Init's modes.
inline constexpr int kInitShutdown = 0;
inline constexpr int kInitStartup = 1;
inline constexpr int kInitWorkspace = 2;

// The environment for `loadtype`:
//   1: the run's rules (see below), the status bar by position 38, the date
//      order by position 31 and the null display by position 62;
//   2: the same rules for a form's private workspace, the null display
//      excepted (left as start-up set it);
//   0 (or anything else): the table engine's defaults, which shut-down puts back.
// The run's rules: deleted rows hidden, shared opening, whole-value text
// comparison, several locks, lock attempts without limit, overwrite without
// asking, six decimals, four-digit years, no notifications; the help table
// helpkv.dbf of the start folder when it exists.
EnvironmentRules Init(const RuntimeContext& ctx, int loadtype);

}  // namespace kv::shell
