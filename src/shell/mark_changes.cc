/*
 * Compares the settings strings byte by byte with a snapshot kept in ctx. "INIT" has to run before
 * "COMP" for the result to mean changes since that moment; "COMP" leaves the snapshot alone, so
 * repeated calls measure from the same start.
 */
#include "shell/mark_changes.h"

#include <cstdio>

#include "engine/big5.h"
#include "shell/settings_positions.h"

namespace kv::shell {

std::string chksysMark(RuntimeContext& ctx, std::string_view kind) {
  if (kind == "INIT")
    for (size_t i = 0; i < kMarkNumbers.size(); ++i) ctx._ysysmark[i] = *ctx.sysmark(kMarkNumbers[i]);
  if (kind != "COMP") return "INIT";
  static const std::string kOldLen = kv::big5::lit("原長:");
  static const std::string kNewLen = kv::big5::lit("新長:");
  static const std::string kLabel = kv::big5::lit("參");
  std::string out;
  for (size_t i = 0; i < kMarkNumbers.size(); ++i) {
    const std::string& o = ctx._ysysmark[i];
    const std::string& n = *ctx.sysmark(kMarkNumbers[i]);
    std::string pieces;
    if (o.size() != n.size())
      pieces += kOldLen + std::to_string(o.size()) + kNewLen + std::to_string(n.size()) + ",";
    size_t len = std::max(o.size(), n.size());
    for (size_t p = 0; p < len; ++p) {
      char oc = p < o.size() ? o[p] : '^';
      char nc = p < n.size() ? n[p] : '^';
      // The length tests keep a real "^" opposite a missing byte from passing as equal: old "AB"
      // and new "AC^" give "   2:B/C,   3:^/^,".
      if (p < o.size() && p < n.size() && oc == nc) continue;
      char pos[24];
      std::snprintf(pos, sizeof pos, "%4zu", p + 1);
      pieces += std::string(pos) + ":" + oc + "/" + nc + ",";
    }
    if (pieces.empty()) continue;
    out += "<" + kLabel + (kMarkNumbers[i] == '1' ? std::string(" ") : std::string(1, kMarkNumbers[i])) + ">";
    out += pieces;
  }
  if (is(ctx, mark::kShowMarkChanges, "!")) {
    if (out.empty()) out = kv::big5::lit("參數無異動");
    ctx.msgbox("S" + kv::big5::toUtf8(out));
  }
  return out;
}

}  // namespace kv::shell
