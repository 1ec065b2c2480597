/*
 * Hands out names for a run's temporary files, removes those files again, and turns stored path
 * texts into native paths. tempfile records the latest name in ctx._xAlias and the reservations in
 * ctx.tempAtRunEnd; erasetemp clears one name early and eraseRunTemps clears what is left.
 * withTempTable and ScratchCursor tie a temporary table or alias to one call or one object.
 * ctx.tempFolder has to be set first, by way of resolveTempFolder and ensureFolder, because
 * without it tempfile returns a bare name and reserves nothing.
 */
#include "shell/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/os_file.h"
#include "engine/temp_names.h"
#include "engine/text.h"

namespace fs = std::filesystem;

namespace kv::shell {

std::string tempfile(RuntimeContext& ctx, std::string_view kind) {
  bool file = !kind.empty() && (kind[0] == 'F' || kind[0] == 'f');
  std::string name;
  if (file && !ctx.tempFolder.empty()) {
    auto reserved = kv::reserveTempName(ctx.tempFolder);
    // A folder that refuses the reservation (missing, read-only) still gets a
    // fresh name; the caller's create then reports the folder's fault.
    name = reserved.ok() ? reserved.value() : kv::newTempName();
  } else {
    name = kv::newTempName();
  }
  // Each call overwrites this, so a caller that needs the alias must copy it before the next
  // tempfile.
  ctx._xAlias = name;
  if (!file) return name;
  if (ctx.tempFolder.empty()) return name;
  const std::string path = kv::joinPath(ctx.tempFolder, name);
  // Most callers erase the name themselves: the list keeps only what is left.
  if (ctx.tempAtRunEnd.size() >= 256)
    std::erase_if(ctx.tempAtRunEnd, [](const std::string& f) {
      std::error_code ec;
      return !fs::exists(f, ec);
    });
  // Just the ".TMP" file is listed. Tables that the caller makes under the returned path have
  // other extensions and need erasetemp.
  ctx.tempAtRunEnd.push_back(path + ".TMP");
  return path;
}

void eraseWhenRunEnds(RuntimeContext& ctx, const std::string& path) {
  // A path handed on twice is listed once. It is stored with its extension, since eraseRunTemps
  // removes exactly the file named.
  if (std::find(ctx.tempAtRunEnd.begin(), ctx.tempAtRunEnd.end(), path) == ctx.tempAtRunEnd.end())
    ctx.tempAtRunEnd.push_back(path);
}

// Must run before the context is reset, because the list and the folder are kept there. A file
// that cannot be removed does not stop the others and is not tried again, as the list is emptied;
// a second call finds nothing to do.
void eraseRunTemps(RuntimeContext& ctx) {
  if (!ctx._xTfile.empty()) (void)erasetemp(ctx, ctx._xTfile);
  for (const std::string& path : ctx.tempAtRunEnd) (void)kv::removeFile(path);
  ctx.tempAtRunEnd.clear();
}

kv::Status erasetemp(const RuntimeContext& ctx, std::string_view nameOrPath,
                     const std::function<void(const std::string&)>& closeAlias) {
  std::string given = kv::text::trim(nameOrPath);
  // Without this test a blank name would be joined to the temporary folder and stand for the
  // folder itself.
  if (given.empty()) return kv::Status::Ok();
  std::string path = given.find_first_of("/\\") == std::string::npos
                         ? (ctx.tempFolder.empty() ? given : kv::joinPath(ctx.tempFolder, given))
                         : nativePath(ctx.startFolder, given);
  std::string alias = kv::baseName(path);
  // A name given with an extension ("_X.DBF") names the same files.
  if (size_t dot = alias.rfind('.'); dot != std::string::npos && dot > 0) {
    alias.resize(dot);
    path = kv::joinPath(kv::dirName(path), alias);
  }
  // The table is closed before its files are removed, so the workspace does not keep a cursor on
  // erased files.
  if (closeAlias) closeAlias(alias);
  kv::Status first = kv::Status::Ok();
  for (const std::string& f : kv::filesOfName(path)) {
    kv::Status st = kv::removeFile(f);
    // The first fault is kept for the caller, and the remaining files are still tried.
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

kv::Status erasetemp(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view nameOrPath) {
  return erasetemp(ctx, nameOrPath, [&ws](const std::string& alias) {
    if (ws.cursor(alias)) (void)ws.close(alias);
  });
}

std::string nativePath(const std::string& startFolder, std::string_view stored) {
  std::string s = kv::text::trim(stored);
  if (s.empty()) return {};
  for (char& c : s)
    if (c == '\\') c = '/';
#ifndef _WIN32
  // Drive letters mean nothing here: "C:\data\qz\" becomes "/data/qz/" and in the end "/data/qz".
  // "C:" alone leaves an empty text, which the next step makes the root.
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') s.erase(0, 2);
#endif
  if (s.empty()) s = "/";
  fs::path p(s);
  if (p.is_relative()) p = fs::path(startFolder) / p;
  // Normalising works on the text alone, so the path need not exist. The loop after it drops
  // trailing slashes but keeps a lone "/".
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string picturePath(const std::string& startFolder, std::string_view stored) {
  const std::string path = nativePath(startFolder, stored);
  if (path.empty()) return {};
  if (std::string found = kv::resolveExisting(path); !found.empty() && fs::is_regular_file(found)) return found;
  std::string bare = kv::text::trim(stored);
  // The jpg folder is tried for bare names alone; a text with a slash or a drive colon has had its
  // one chance above.
  if (bare.find_first_of("\\/:") != std::string::npos) return {};
  std::string found = kv::resolveExisting(kv::joinPath(kv::joinPath(startFolder, "jpg"), bare));
  return !found.empty() && fs::is_regular_file(found) ? found : std::string();
}

std::string resolveTempFolder(const std::string& startFolder, std::string_view temppath) {
  std::string t = kv::text::trim(temppath);
  // A text of slashes alone counts as not set, or temporary files would go to the root.
  // Program::init makes the same test to decide whether the folder is private, so the two must
  // change together.
  bool rootOnly = !t.empty() && t.find_first_not_of("\\/") == std::string::npos;
  if (!t.empty() && !rootOnly) return nativePath(startFolder, t);
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // The user number keeps users apart in the shared folder: user 1000 gets "qzcrm-1000".
  return (base / ("qzcrm-" + std::to_string(::getuid()))).string();
}

kv::Status ensureFolder(const std::string& folder, bool privateToUser) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    // Another process may make the folder between the test and the create, so a folder that exists
    // now counts as success.
    if (ec && !fs::is_directory(folder))
      return kv::Status(kv::Code::kIoError, "無法建立資料夾 " + folder + ":" + ec.message());
    // Only a folder just made gets its rights set; one that was there before is left alone and has
    // to pass the check below.
    if (privateToUser) ::chmod(folder.c_str(), 0700);
  }
  if (privateToUser) {
    // A private folder that someone else made (under a shared /tmp) is not ours.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the directory test. The mask 077
    // covers the rights of group and others: 0700 passes, while 0750 leaves 050 and is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
      return kv::Status(kv::Code::kInvalid, "暫存目錄 " + folder +
                                                " 不是本使用者專用的目錄,請刪除它或另設暫存目錄");
  }
  return kv::Status::Ok();
}

kv::Result<std::string> withTempTable(RuntimeContext& ctx, kv::Workspace& ws,
                                      const std::function<kv::Status(const std::string& path)>& write,
                                      const std::function<std::string(kv::Cursor& table)>& use) {
  kv::Cursor* caller = ws.selected();
  const std::string callerAlias = caller ? caller->alias() : std::string();
  const std::string path = tempfile(ctx, "F");
  kv::OpenOptions o;
  // Taken before write runs, which may itself call tempfile and so change ctx._xAlias.
  o.alias = ctx._xAlias;
  o.exclusive = true;
  std::string got;
  kv::Status st = write(path);
  if (st.ok()) {
    kv::Result<kv::Cursor*> c = ws.useTable(path, o);
    if (c.ok()) {
      (void)ws.select(o.alias);
      st = (*c)->goTop();
      // The text is returned by value, so it outlives the table, which is closed and erased next.
      if (st.ok()) got = use(**c);
    } else {
      st = c.status();
    }
  }
  // Runs after a failure too, so a half-written table does not stay behind. The caller's table is
  // selected again afterwards, and a fault of the work itself is reported ahead of one from
  // erasing.
  kv::Status erased = erasetemp(ctx, ws, path);
  if (!callerAlias.empty()) (void)ws.select(callerAlias);
  if (!st.ok()) return st;
  if (!erased.ok()) return erased;
  return got;
}

// Kind "C" yields a fresh alias and no file, so the table can be opened beside a cursor that
// already has it under its own name. After a failed open cursor_ stays unset and status_ holds the
// reason.
ScratchCursor::ScratchCursor(RuntimeContext& ctx, kv::Workspace& ws, std::string_view table)
    : ws_(ws), alias_(tempfile(ctx, "C")) {
  kv::OpenOptions o;
  o.alias = alias_;
  kv::Result<kv::Cursor*> opened = ws.useTable(table, o);
  if (opened.ok()) cursor_ = opened.value();
  else status_ = opened.status();
}

ScratchCursor::~ScratchCursor() {
  // Closes nothing if the open failed. The workspace must outlive this object, since the close
  // goes through it.
  if (cursor_) (void)ws_.close(alias_);
}

}  // namespace kv::shell
