/*
 * Names, copies and compares whole folders. datedFolder picks a free name, and copyToNewFolder
 * fills a staging folder beside it that takes this name as its last step but one, before the
 * parent is synced. The comparisons go through resolved, so that links and ".." do not hide that
 * two texts mean one folder. folderFromText turns typed text into a path spelled as on disk.
 */
#include "admin/folder_ops.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "engine/durable.h"
#include "engine/os_file.h"
#include "engine/text.h"

namespace kv::admin {
namespace {
namespace fs = std::filesystem;

// weakly_canonical resolves the part of the path that exists and keeps the rest, so a folder not
// yet made can be compared too. On an error the text itself is used, only normalized.
fs::path resolved(const std::string& p) {
  std::error_code ec;
  fs::path w = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return (ec ? fs::path(p) : w).lexically_normal();
}

std::string withoutSlash(fs::path p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The folder as it exists in any letter case (DATA where the text says
// data), with a closing "/".
std::string existingSpelling(std::string folder) {
  // A folder that is not found keeps the spelling it was given.
  const std::string bare = withoutSlash(fs::path(folder));
  const std::string found = kv::resolveExisting(bare);
  std::string out = found.empty() ? bare : found;
  if (out.back() != '/') out += '/';
  return out;
}

}  // namespace

std::string datedFolder(const std::string& parent, std::string_view prefix) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  const std::string base = kv::joinPath(parent, std::string(prefix) + stamp);
  std::string out = base;
  std::error_code ec;
  // The staging name counts as taken as well, because copyToNewFolder deletes whatever stands
  // there. With "x" in use and "x_2.tmp" present, the answer is "x_3".
  for (int i = 2; fs::exists(out, ec) || fs::exists(out + ".tmp", ec); ++i) out = base + "_" + std::to_string(i);
  return out;
}

std::vector<std::string> filesOf(const std::string& folder) { return kv::regularFiles(folder); }

kv::Status copyToNewFolder(const std::string& from, const std::string& to,
                           const std::function<kv::Status(const std::string& name)>& beforeEach,
                           std::vector<std::string>* skipped, const std::function<bool(const std::string&)>& select) {
  std::error_code ec;
  if (fs::exists(to, ec)) return kv::Status(kv::Code::kInvalid, "目錄已存在:" + to);
  // `to` must come without a closing slash: "bak/x/" would give "bak/x/.tmp", a folder inside the
  // target instead of beside it.
  const std::string staging = to + ".tmp";
  // Clears what an interrupted run left, so that its files do not end up in the new copy.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return kv::Status(kv::Code::kIoError, "無法建立 " + staging + ":" + ec.message());
  // Cleans up with an error code of its own and hands back the status it was given, so the first
  // failure is the one reported.
  auto fail = [&](kv::Status st) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return st;
  };
  // Assigned here, replacing what the caller's list held; entries found unfit during the copy are
  // appended later.
  if (skipped) *skipped = kv::otherEntries(from);
  for (const std::string& name : filesOf(from)) {
    if (select && !select(name)) continue;
    const std::string target = kv::joinPath(staging, name);
    if (beforeEach)
      if (kv::Status st = beforeEach(name); !st.ok()) return fail(st);
    kv::Status st = kv::durable::copyFile(kv::joinPath(from, name), target);
    // This code means the entry is no regular file, which skips it; any other failure ends the
    // whole copy.
    if (st.code() == kv::Code::kInvalid) {
      // Replaced by a link or another kind of entry since the folder was read.
      if (skipped) skipped->push_back(name);
      continue;
    }
    if (!st.ok()) return fail(st);
  }
  // The staging folder's entries must be on disk before the rename, or a crash could leave the
  // final name on an incomplete folder.
  if (kv::Status st = kv::durable::syncFolder(staging); !st.ok()) return fail(st);
  fs::rename(staging, to, ec);
  if (ec) return fail(kv::Status(kv::Code::kIoError, "無法將 " + staging + " 改名為 " + to + ":" + ec.message()));
  // The rename is recorded in the parent folder, so that is synced as well. A failure here is
  // returned although `to` already exists.
  return kv::durable::syncFolder(fs::path(to).parent_path().string());
}

std::string skippedNote(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return {};
  std::string out = "\n未複製(不是一般檔案):";
  for (size_t i = 0; i < skipped.size(); ++i) out += (i ? "," : "") + skipped[i];
  return out;
}

bool sameFolder(const std::string& a, const std::string& b) {
  return withoutSlash(resolved(a)) == withoutSlash(resolved(b));
}

bool sameOrNested(const std::string& a, const std::string& b) {
  // The closing slash makes the prefix test work on whole names: "/a/data2/" does not begin with
  // "/a/data/", while "/a/data/old/" does.
  const std::string x = withoutSlash(resolved(a)) + "/", y = withoutSlash(resolved(b)) + "/";
  return x.rfind(y, 0) == 0 || y.rfind(x, 0) == 0;
}

std::vector<std::string> missingTables(const std::string& folder, const std::vector<std::string>& tables) {
  std::vector<std::string> out;
  for (const std::string& t : tables)
    if (kv::resolveExisting(kv::joinPath(folder, t + ".dbf")).empty()) out.push_back(t);
  return out;
}

std::string folderFromText(std::string_view text, const std::string& base) {
  std::string s(kv::text::trim(text));
  std::replace(s.begin(), s.end(), '\\', '/');
  // A blank text means `base` itself; an empty base stays empty rather than becoming the root "/".
  if (s.empty()) return base.empty() || base.back() == '/' ? base : base + "/";
  if (s.back() != '/') s += '/';
  // Tested after the backslashes are turned, so "\erp" counts as absolute and "erp\data" becomes
  // "erp/data/" under `base`.
  if (s.front() == '/') return existingSpelling(s);
  return existingSpelling(kv::joinPath(base, s));
}

}  // namespace kv::admin
