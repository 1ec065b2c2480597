// A temporary table for one window's use: the result table of a customer
// query, the level table of an address pick.
#pragma once

#include <functional>
#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "shell/runtime_context.h"

namespace kv::customers {

// Draws a temporary name ("F"), lets `write` create the table at that path,
// opens it exclusively in `ws` under its bare name as the current cursor on
// its first row and runs `use` on it; then closes and erases every file of
// the name and selects the caller's cursor again, whatever happened.
// Returns what `use` returned, or the failure of writing or opening.
kv::Result<std::string> withTempTable(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                      const std::function<kv::Status(const std::string& path)>& write,
                                      const std::function<std::string(kv::Cursor& table)>& use);

}  // namespace kv::customers
