/*
 * Builds the list of folders to search and looks names up in it. searchPathFor returns the list,
 * and findOnPath reads it from ctx.searchPath, so the caller has to store it there first.
 * findScript does not use the list at all.
 */
#include "shell/search_path.h"

#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::shell {

std::vector<std::string> searchPathFor(RuntimeContext& ctx, const std::string& toolkitFolder) {
  if (kv::text::trim(ctx._xSyspath).size() <= 11) ctx._xSyspath = std::string(kShortSyspath);
  std::vector<std::string> path;
  if (!toolkitFolder.empty())
    for (const char* sub : {"dll", "jpg", "prg", "tools", "lib", "kit"}) path.push_back(kv::joinPath(toolkitFolder, sub));
  std::string entry;
  auto flush = [&] {
    std::string e = kv::text::trim(entry);
    if (!e.empty()) path.push_back(nativePath(ctx.startFolder, e));
    entry.clear();
  };
  const std::string& sp = ctx._xSyspath;
  // Steps by whole characters, so only a one-byte ";" or "," separates. "data; jpg,,prg" gives
  // data, jpg and prg: flush trims each entry and drops the empty one.
  for (size_t i = 0; i < sp.size(); i += kv::text::charSize(sp, i)) {
    size_t n = kv::text::charSize(sp, i);
    if (n == 1 && (sp[i] == ';' || sp[i] == ',')) flush();
    else entry.append(sp, i, n);
  }
  // The last folder has no separator after it and would be lost without this call.
  flush();
  if (linked(ctx)) {
    std::string folder = linkFolder(ctx);
    if (!folder.empty()) path.push_back(nativePath(ctx.startFolder, folder));
  }
  return path;
}

std::string findOnPath(const RuntimeContext& ctx, std::string_view name) {
  std::string n = kv::text::trim(name);
  if (n.empty()) return {};
  if (n.find_first_of("/\\") != std::string::npos) return kv::resolveExisting(nativePath(ctx.startFolder, n));
  // The start folder comes first, so a file there hides one of the same name on the path.
  if (std::string f = kv::resolveExisting(kv::joinPath(ctx.startFolder, n)); !f.empty()) return f;
  for (const std::string& dir : ctx.searchPath)
    if (std::string f = kv::resolveExisting(kv::joinPath(dir, n)); !f.empty()) return f;
  return {};
}

std::string findScript(const RuntimeContext& ctx, std::string_view name) {
  std::string n = kv::text::trim(name);
  // "." and ".." hold no slash, yet would lead to the prg folder itself or its parent.
  if (n.empty() || n.find_first_of("/\\") != std::string::npos || n == "." || n == "..") return {};
  return kv::resolveExisting(kv::joinPath(kv::joinPath(ctx.startFolder, "prg"), n));
}

}  // namespace kv::shell
