// The search path for files named without a folder (report layouts,
// pictures, lists, tables opened by a bare name), and the one folder where
// adjustment and export scripts are looked up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/runtime_context.h"

namespace kv::shell {

// _xSyspath when the settings hold none, and the list that replaces a
// setting of 11 characters or fewer (trimmed).
inline constexpr std::string_view kEmptySyspath = "rpt,prg,udf;jpg;scx;lib";
inline constexpr std::string_view kShortSyspath = "data;jpg;prg;rpt;scx;upt;lib";

// Sets ctx._xSyspath to kShortSyspath when, trimmed, it has 11 characters or
// fewer, then returns the search path in its order: the toolkit folders of
// the program's own shipped resources under `toolkitFolder` (dll, jpg, prg,
// tools, lib, kit), the folders of _xSyspath (split at ";" and ","; relative
// names are folders of ctx.startFolder; empty entries give no folder) and,
// when position 246 is "1", the linked product's folder of positions
// 247..276 when it is not blank.  Native paths.
std::vector<std::string> searchPathFor(RuntimeContext& ctx, const std::string& toolkitFolder);

// The existing file `name` (a bare name, any letter case) in ctx.startFolder,
// then in each folder of ctx.searchPath in order; empty when none holds it.
// A name with a folder part is taken as given (converted, case-resolved).
std::string findOnPath(const RuntimeContext& ctx, std::string_view name);

// The adjustment or export script `name` in the installation's own prg
// folder only, never along the settings-controlled search path; empty when
// it is not there.  A name with a folder part is refused (empty).
std::string findScript(const RuntimeContext& ctx, std::string_view name);

}  // namespace kv::shell
