// chksysMark: a snapshot of the ten settings strings and the list of what
// changed since it was taken.
#pragma once

#include <string>
#include <string_view>

#include "shell/runtime_context.h"

namespace kv::shell {

// "INIT": copies each settings string into its snapshot ctx._ysysmark[...]
// and returns "INIT".  "COMP": returns the differences between the snapshots
// (old) and the strings (new), string by string in the order 1 .. 9, 0:
// the label "<參 >" (string 1) or "<參2>" .. "<參9>", "<參0>"; then, when the
// lengths differ, "原長:" old length "新長:" new length ","; then for each
// position where they differ "pppp:o/n," (the position right-aligned in 4,
// "^" for a side too short).  A string without differences adds nothing.
// When position 107 is "!" the result is also shown as an information box,
// and an empty result becomes "參數無異動".  Any other kind changes nothing
// and returns "INIT".  The result is stored bytes (Big5): it carries single
// bytes of the strings.
std::string chksysMark(RuntimeContext& ctx, std::string_view kind);

}  // namespace kv::shell
