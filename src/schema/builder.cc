/*
 * Builds databases from their catalogue definitions in a scratch folder, then swaps them for the
 * old files by renames. buildDatabases takes the locks, has buildInto and the caller's fill
 * produce the new set, writes the manifest, and ends with moveIntoPlace and endMove. The manifest
 * on disk is what an interrupted process hands to the next one: recoverOne runs the same move
 * again from it, or clears the scratch folder when there is none. Both routes hold the build lock,
 * and the new files must be synced before the manifest is written.
 */
#include "schema/builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "engine/durable.h"
#include "engine/structural_index.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/view.h"

namespace kv::schema {
namespace {

namespace fs = std::filesystem;

using kv::Code;
using kv::File;
using kv::Result;
using kv::Status;

// readManifest compares this with the whole first line, so changing it makes a manifest left by an
// earlier program read as kCorrupt instead of being finished.
constexpr const char* kManifestHead = "KVBUILD 1";

// The files of a build and of its move, named after the database ("QZ").
struct BuildPaths {
  std::string folder;  // absolute
  std::string upper;   // "QZ"
  // The scratch folder lies inside the target folder, so moving a new file into place is a rename
  // within one file system.
  std::string scratch() const { return kv::joinPath(folder, upper + "_BUILD.TMP"); }
  std::string manifest() const { return kv::joinPath(folder, upper + "_MOVE.KV"); }
  std::string manifestTmp() const { return kv::joinPath(folder, upper + "_MOVE.TMP"); }
  std::string lock() const { return kv::joinPath(folder, upper + "_BUILD.LCK"); }
};

// The folder is made absolute once, so a later change of the current folder cannot redirect the
// paths of a running build. If that fails, the folder is used as given. The database name is put
// in capitals, which interruptedBuilds relies on when it looks for leftovers.
BuildPaths pathsOf(const std::string& folder, std::string_view dbName) {
  std::error_code ec;
  fs::path abs = fs::absolute(folder, ec);
  return {(ec ? fs::path(folder) : abs).lexically_normal().string(), kv::text::upper(dbName)};
}

// Looks at the directory entry itself and does not follow links, so a dangling link still counts
// as present and its name as taken.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Status ioError(const std::string& what, const std::error_code& ec) {
  return Status(Code::kIoError, what + ":" + ec.message());
}

// A rename silently replaces a file that already has the target name, so the callers test for the
// target or clear it first.
Status renamePath(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return ioError("無法將 " + from + " 移到 " + to, ec);
  return Status::Ok();
}

// Syncs every file of `folder` and the folder itself.
Status syncFiles(const std::string& folder) {
  // Covers only regular files directly in the folder, not subfolders or links. The folder is
  // synced last because syncing a file does not make its directory entry durable.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    KV_RETURN_IF_ERROR(durable::syncFile(e.path().string()));
  }
  if (ec) return ioError("無法列出資料夾 " + folder + " 的檔案", ec);
  return durable::syncFolder(folder);
}

// The existing files that a build of `db` replaces, as named on disk: the
// container's three files, then each table's table, memo and index file.
std::vector<std::string> replacedFiles(const DatabaseDef& db, const BuildPaths& p) {
  std::vector<std::string> out;
  auto add = [&](const std::string& stem, std::initializer_list<const char*> exts) {
    for (const char* ext : exts) {
      // The stem is built in capitals, but the name recorded is the one resolveExisting found,
      // since the later renames need the real spelling. Files that do not exist are left out, so a
      // first build yields an empty list.
      std::string found = kv::resolveExisting(kv::joinPath(p.folder, stem + ext));
      if (!found.empty()) out.push_back(kv::baseName(found));
    }
  };
  add(p.upper, {".DBC", ".DCT", ".DCX"});
  for (const TableDef& t : db.tables) add(kv::text::upper(t.name), {".DBF", ".FPT", ".CDX"});
  return out;
}

// The exclusive use of the container and of every existing table file of
// `db`, held for as long as the returned files live.
Result<std::vector<std::unique_ptr<File>>> takeExclusiveUse(const DatabaseDef& db, const BuildPaths& p,
                                                            const kv::LockWait& wait) {
  // The container comes first, then the tables in catalogue order, so a conflict names the first
  // busy file in that order. Memo and index files are not locked: the in-use marker is taken on
  // the .DBC and .DBF files alone.
  std::vector<std::string> files = {p.upper + ".DBC"};
  for (const TableDef& t : db.tables) files.push_back(kv::text::upper(t.name) + ".DBF");
  std::vector<std::unique_ptr<File>> held;
  for (const std::string& name : files) {
    std::string path = kv::resolveExisting(kv::joinPath(p.folder, name));
    // A file that does not exist yet has no users to exclude; this is the normal case for a first
    // build.
    if (path.empty()) continue;
    auto f = File::open(path);
    if (!f.ok()) return f.status();
    // An early return destroys `held`, which gives up the files already taken, so a refused build
    // does not keep part of the database locked.
    Status st = f.value()->lock(kv::lock_layout::kInUseMarker, 1, kv::LockKind::kExclusive, wait);
    if (st.code() == Code::kLocked)
      return Status(Code::kInUse, kv::baseName(path) + " 正由其他使用者使用中:資料庫 " + p.upper +
                                      " 的任何檔案開啟時都不能重建");
    KV_RETURN_IF_ERROR(st);
    held.push_back(std::move(f.value()));
  }
  return held;
}

// The lock file that keeps two builds of one database apart.  Removed by
// releaseBuildLock; a taker that finds the file replaced or removed after
// locking it tries again.
Result<std::unique_ptr<File>> takeBuildLock(const BuildPaths& p, const kv::LockWait& wait) {
  // The limit keeps a taker from looping without end when other builders keep creating and
  // removing the file; after 20 rounds it reports kInUse.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto f = File::open(p.lock());
    if (!f.ok() && f.status().code() == Code::kNotFound) {
      f = File::create(p.lock(), true);
      if (!f.ok() && f.status().code() == Code::kInvalid) continue;  // made by another taker meanwhile
    }
    if (!f.ok()) return f.status();
    Status st = f.value()->lock(0, 1, kv::LockKind::kExclusive, wait);
    if (st.code() == Code::kLocked)
      return Status(Code::kInUse, "資料庫 " + p.upper + " 正由其他使用者建立中");
    KV_RETURN_IF_ERROR(st);
    // Between opening and locking, the previous holder may have deleted the file. A lock on a
    // deleted file would not keep out a builder that creates a new one under the same name, so the
    // lock counts only while the path still leads to the locked file.
    if (f.value()->samePath()) return std::move(f.value());
  }
  return Status(Code::kInUse, "資料庫 " + p.upper + " 的建立鎖定檔一再被替換");
}

void releaseBuildLock(const BuildPaths& p, std::unique_ptr<File> lock) {
  // The file is deleted while its lock is still held. In the opposite order another builder could
  // lock the file in between and then lose it to this deletion. A taker that was waiting gets its
  // lock after the reset, fails the samePath test and starts over.
  if (!lock) return;
  (void)kv::removeFile(p.lock());
  lock.reset();
}

// ---- Manifest of a move -------------------------------------------------------

struct Manifest {
  std::string aside;                // the folder that receives the old files
  std::vector<std::string> oldNames;  // in the target folder
  std::vector<std::string> newNames;  // in the scratch folder
};

Status writeManifest(const BuildPaths& p, const Manifest& m) {
  // The aside folder relative to the target folder: other workstations may
  // reach the shared folder under another path when they finish the move.
  std::string aside = fs::path(m.aside).lexically_relative(p.folder).string();
  // lexically_relative gives an empty path when no relative form exists; the path is then written
  // as it stands. With target /srv/data and aside folder /srv/upd/qz_x the line reads "aside
  // ../upd/qz_x".
  if (aside.empty()) aside = m.aside;
  std::string text = std::string(kManifestHead) + "\naside " + aside + "\n";
  for (const auto& n : m.oldNames) text += "old " + n + "\n";
  for (const auto& n : m.newNames) text += "new " + n + "\n";
  text += "end\n";
  {
    // The text is written and synced under a temporary name and renamed afterwards, so the real
    // manifest name never shows a half-written list. The inner block ends the file object's life
    // before the rename.
    auto f = File::create(p.manifestTmp(), false);
    if (!f.ok()) return f.status();
    KV_RETURN_IF_ERROR(f.value()->write(0, text));
    KV_RETURN_IF_ERROR(f.value()->sync());
  }
  KV_RETURN_IF_ERROR(renamePath(p.manifestTmp(), p.manifest()));
  // Without this sync the rename could be lost in a power failure although files had already been
  // moved, and the next start would take the scratch folder for an unfinished build.
  return durable::syncFolder(p.folder);
}

Result<Manifest> readManifest(const BuildPaths& p) {
  auto f = File::open(p.manifest(), File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  auto size = f.value()->size();
  if (!size.ok()) return size.status();
  std::string text(size.value(), '\0');
  KV_RETURN_IF_ERROR(f.value()->readExact(0, text.data(), text.size()));
  Manifest m;
  bool head = false, end = false;
  size_t pos = 0;
  // Only lines closed by a newline are read, so a cut-off last line is dropped. The missing "end"
  // then makes the whole manifest count as incomplete.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!head) {
      head = line == kManifestHead;
      if (!head) break;
    } else if (line.rfind("aside ", 0) == 0) {
      // Joining a relative path resolves it against this workstation's view of the target folder;
      // joining an absolute one yields that path unchanged, so both forms that writeManifest
      // produces are read correctly.
      m.aside = (fs::path(p.folder) / line.substr(6)).lexically_normal().string();
    } else if (line.rfind("old ", 0) == 0) {
      m.oldNames.push_back(line.substr(4));
    } else if (line.rfind("new ", 0) == 0) {
      m.newNames.push_back(line.substr(4));
    } else if (line == "end") {
      end = true;
      break;
    }
  }
  // A manifest without its head, its end or an aside folder is refused before a single rename,
  // because a partial list would leave old and new files mixed.
  if (!head || !end || m.aside.empty())
    return Status(Code::kCorrupt, p.manifest() + " 不是完整的搬移清單,沒有搬移任何檔案");
  return m;
}

// Moves the old files aside and the new ones into place, skipping what an
// earlier, interrupted run of the same move did already: an old file is
// moved only while its namesake is not yet in the aside folder and the new
// file of that name (if any) is still in the scratch folder; a new file only
// while it is still in the scratch folder.  Running it again after any
// interruption gives the same end.
Status moveIntoPlace(const BuildPaths& p, const Manifest& m, const std::function<void(int)>& beforeStep) {
  // The names that exist in both sets. For these, a file in the target folder may be the old or
  // the new one, and the scratch folder decides which.
  std::set<std::string> fresh(m.newNames.begin(), m.newNames.end());
  int step = 0;
  for (const std::string& n : m.oldNames) {
    std::string from = kv::joinPath(p.folder, n), to = kv::joinPath(m.aside, n);
    if (exists(to) || !exists(from)) continue;
    // Take a table file named in both lists. While its new version is in the scratch folder, the
    // file in place is old and has to go aside. Once the scratch copy is gone, the file in place
    // is the new one and stays, even if the copy in the aside folder has been removed since.
    if (fresh.count(n) && !exists(kv::joinPath(p.scratch(), n))) continue;  // already the new file
    if (beforeStep) beforeStep(step);
    // Counts only renames that are really due, on through both loops: two old files and three new
    // ones give steps 0 to 4. A resumed move starts again from 0.
    ++step;
    std::error_code ec;
    // Created at the first old file that needs it, so a build that replaces nothing leaves no
    // empty aside folder. An existing folder is no error here.
    fs::create_directories(m.aside, ec);
    if (ec) return ioError("無法建立 " + m.aside, ec);
    KV_RETURN_IF_ERROR(renamePath(from, to));
  }
  // Runs after every old file has gone aside, since these renames would otherwise overwrite old
  // files that have no other copy.
  for (const std::string& n : m.newNames) {
    std::string from = kv::joinPath(p.scratch(), n), to = kv::joinPath(p.folder, n);
    if (!exists(from)) continue;
    if (beforeStep) beforeStep(step);
    ++step;
    KV_RETURN_IF_ERROR(renamePath(from, to));
  }
  // Both folders are synced before endMove deletes the manifest; otherwise the manifest could be
  // gone for good while some renames were not yet on disk.
  if (exists(m.aside)) KV_RETURN_IF_ERROR(durable::syncFolder(m.aside));
  return durable::syncFolder(p.folder);
}

// Ends a move: the manifest, then the emptied scratch folder.
Status endMove(const BuildPaths& p) {
  // The manifest goes first. If the process dies right after, what remains is a scratch folder
  // without a manifest, which recoverOne simply deletes.
  KV_RETURN_IF_ERROR(kv::removeFile(p.manifest()));
  std::error_code ec;
  fs::remove_all(p.scratch(), ec);
  if (ec) return ioError("無法刪除 " + p.scratch(), ec);
  return durable::syncFolder(p.folder);
}

// Puts the files back after a move that failed part way: the new ones into
// the scratch folder, the old ones from the aside folder.  False when
// something could not be put back (the manifest then stays, and the next
// start finishes the move).
bool undoMove(const BuildPaths& p, const Manifest& m) {
  // The new files leave first, because an old file returns only to a free name. Each rename stands
  // before the && so that it is tried even after an earlier one failed; one failure makes the
  // result false without stopping the rest.
  bool ok = true;
  for (const std::string& n : m.newNames) {
    std::string in = kv::joinPath(p.folder, n), back = kv::joinPath(p.scratch(), n);
    if (!exists(back) && exists(in)) ok = renamePath(in, back).ok() && ok;
  }
  for (const std::string& n : m.oldNames) {
    std::string aside = kv::joinPath(m.aside, n), back = kv::joinPath(p.folder, n);
    if (exists(aside) && !exists(back)) ok = renamePath(aside, back).ok() && ok;
  }
  return ok;
}

// Only picks a name; moveIntoPlace creates the folder. With no folder given, /srv/data leads to
// /srv/upd.
std::string asideFolder(const DatabaseDef& db, const BuildPaths& p, const std::string& updFolder) {
  std::string upd = updFolder;
  if (upd.empty()) upd = kv::joinPath(fs::path(p.folder).parent_path().string(), "upd");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  std::string base = kv::joinPath(upd, kv::text::lower(db.name) + "_" + stamp);
  std::string out = base;
  // A second build within the same second would get the same stamp, so a number is added until the
  // name is free: first _2, then _3.
  for (int i = 2; exists(out); ++i) out = base + "_" + std::to_string(i);
  return out;
}

// Finishes the move that a manifest describes, or removes an unfinished
// scratch build, for the database named `upper`.  Holds the build lock.
Status recoverOne(const BuildPaths& p) {
  // Without a manifest no file has been moved, so dropping the scratch folder loses nothing of the
  // old database. A temporary manifest is dropped as well, since it never took effect.
  if (!exists(p.manifest())) {
    std::error_code ec;
    if (exists(p.scratch())) fs::remove_all(p.scratch(), ec);
    if (ec) return ioError("無法刪除未完成的建立 " + p.scratch(), ec);
    (void)kv::removeFile(p.manifestTmp());
    return Status::Ok();
  }
  auto m = readManifest(p);
  if (!m.ok()) return m.status();
  // The old files still in place must be free before they are moved.
  std::vector<std::unique_ptr<File>> held;
  // The loop repeats the skip tests of moveIntoPlace so that it locks just the files that will
  // still go aside. The two must be changed together, or a move could rename a table that someone
  // has open.
  std::set<std::string> fresh(m->newNames.begin(), m->newNames.end());
  for (const std::string& n : m->oldNames) {
    std::string path = kv::joinPath(p.folder, n);
    if (!exists(path) || exists(kv::joinPath(m->aside, n))) continue;
    if (fresh.count(n) && !exists(kv::joinPath(p.scratch(), n))) continue;
    std::string low = kv::text::lower(n);
    // Only table and container files carry the in-use marker. The length test comes first because
    // the comparison starts four characters before the end.
    if (low.size() < 4 || (low.compare(low.size() - 4, 4, ".dbf") != 0 && low.compare(low.size() - 4, 4, ".dbc") != 0))
      continue;
    auto f = File::open(path);
    if (!f.ok()) return f.status();
    // Does not wait. On a conflict nothing has been moved in this run and the manifest stays, so a
    // later start can try again.
    auto got = f.value()->tryLock(kv::lock_layout::kInUseMarker, 1, kv::LockKind::kExclusive);
    if (!got.ok()) return got.status();
    if (!got.value())
      return Status(Code::kInUse, n + " 正由其他使用者使用中:資料庫 " + p.upper +
                                      " 中斷的重建待它空出後完成");
    held.push_back(std::move(f.value()));
  }
  KV_RETURN_IF_ERROR(moveIntoPlace(p, m.value(), {}));
  held.clear();
  return endMove(p);
}

// The names of the databases whose build files lie in `folder`.
std::set<std::string> interruptedBuilds(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string n = e.path().filename().string();
    std::string up = kv::text::upper(n);
    // QZ_BUILD.TMP ends in the ten characters of _BUILD.TMP and yields "QZ". The name must be in
    // capitals throughout, as pathsOf writes it, and something must precede the suffix. One
    // database may leave several such files; the set returns it once.
    for (const char* suffix : {"_BUILD.TMP", "_BUILD.LCK", "_MOVE.KV", "_MOVE.TMP"}) {
      std::string s(suffix);
      if (up.size() > s.size() && up.compare(up.size() - s.size(), s.size(), s) == 0 && n == up)
        out.insert(up.substr(0, up.size() - s.size()));
    }
  }
  return out;
}

// A quote inside the text is doubled so that it does not end the literal: O'Hara becomes
// 'O''Hara'.
std::string quoteLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

const char* opText(kv::CompareOp op) {
  switch (op) {
    case kv::CompareOp::kEq: return "=";
    case kv::CompareOp::kGe: return ">=";
    case kv::CompareOp::kLe: return "<=";
    case kv::CompareOp::kGt: return ">";
    case kv::CompareOp::kLt: return "<";
    case kv::CompareOp::kNe: return "<>";
  }
  return "=";
}

// Creates a table in `folder` and leaves it open.
Result<std::unique_ptr<kv::Table>> createTable(const TableDef& def, const std::string& folder,
                                               const std::string& database) {
  std::string stem = kv::joinPath(folder, kv::text::upper(def.name));
  // Keeps the status code, on which callers branch, and puts the table name in front of the
  // message.
  auto fail = [&](const Status& st) { return Status(st.code(), "table " + kv::text::upper(def.name) + ": " + st.message()); };
  kv::Table::CreateOptions o;
  o.database = database;
  o.mode = kv::Table::Mode::kExclusive;
  auto t = kv::Table::create(stem, fieldSpecs(def), o);
  if (!t.ok()) return fail(t.status());
  // A table without tags gets no .CDX file at all. Otherwise the index is made from the layout of
  // the table just created, while it is still empty and open.
  if (!def.tags.empty()) {
    std::vector<kv::IndexTagSpec> tags;
    for (const TagDef& tag : def.tags)
      tags.push_back({kv::text::upper(tag.name), std::string(tag.expression), tag.primary});
    auto idx = kv::createStructuralIndex(stem + ".CDX", t.value()->layout(), tags);
    if (!idx.ok()) return fail(idx.status());
    Status st = t.value()->attachStructuralIndex(std::move(idx.value()));
    if (!st.ok()) return fail(st);
  }
  return std::move(t.value());
}

// The whole database in the empty folder `scratch`, synced.
Status buildInto(const DatabaseDef& db, const std::string& scratch, const std::string& upper,
                 const DisplayStatus& show) {
  auto say = [&](const std::string& s) {
    if (show) show(s);
  };
  say("Creating database...");
  // An empty container comes first, so that the tables can be created as belonging to it; the
  // complete one replaces it at the end.
  KV_RETURN_IF_ERROR(kv::Container::create(scratch, upper, {}, {}));
  std::vector<kv::ContainerTable> tables;
  std::map<std::string_view, kv::RecordLayout> layouts;
  for (const TableDef& def : db.tables) {
    say("Creating table " + kv::text::upper(def.name) + "...");
    auto t = createTable(def, scratch, upper + ".DBC");
    if (!t.ok()) return t.status();
    // The layout is kept before the table is closed, because the views are compiled against it
    // later. The keys refer to the names inside `db`, which outlives the map.
    layouts.emplace(def.name, t.value()->layout());
    KV_RETURN_IF_ERROR(t.value()->close());
    kv::ContainerTable ct;
    ct.name = std::string(def.name);
    // The container records the full field names, whereas the table file itself holds the
    // shortened ones from fieldSpecs.
    for (const FieldDef& f : def.fields) ct.fieldNames.emplace_back(f.name);
    for (const TagDef& tag : def.tags) ct.tags.emplace_back(std::string(tag.name), std::string(tag.expression));
    tables.push_back(std::move(ct));
  }
  std::vector<kv::ContainerView> views;
  for (const kv::ViewSpec& v : db.views) {
    std::string name = kv::text::upper(v.name);
    say("Creating view " + name + "...");
    // The field list is not used further; the call makes a view that names a missing field fail
    // here, while the old files are still in place. The compile step below serves the same
    // purpose.
    auto fields = viewFields(db, v);
    if (!fields.ok()) return fields.status();
    // This lookup needs the exact spelling of the table name, unlike findTable, which ignores
    // case.
    auto base = layouts.find(v.table);
    if (base == layouts.end()) return Status(Code::kNotFound, "檢視表 " + name + ":沒有基底資料表 " + std::string(v.table));
    auto compiled = kv::CompiledView::compile(v, base->second);
    if (!compiled.ok()) return Status(compiled.status().code(), "檢視表 " + name + ":" + compiled.status().message());
    views.push_back({std::string(v.name), viewSql(db, v)});
  }
  // The container with every table and view, in one piece.
  KV_RETURN_IF_ERROR(kv::Container::create(scratch, upper, tables, views));
  return syncFiles(scratch);
}

}  // namespace

std::vector<kv::FieldSpec> fieldSpecs(const TableDef& table) {
  std::vector<kv::FieldSpec> out;
  // Two fields of one table must differ within their first ten characters, since only those reach
  // the file.
  for (const FieldDef& f : table.fields)
    out.push_back({std::string(f.name.substr(0, 10)), f.type, f.width, f.decimals});
  return out;
}

kv::Status makeTable(const TableDef& def, const std::string& folder, const std::string& database) {
  auto t = createTable(def, folder, database);
  if (!t.ok()) return t.status();
  // The result of closing is passed on, so a failure at that point is not taken for success.
  return t.value()->close();
}

// These texts must match what buildInto and buildDatabases send. They fit a build of one database;
// with several, the creating lines repeat for each and "Finished." comes once.
std::vector<std::string> buildSteps(const DatabaseDef& db) {
  std::vector<std::string> out = {"Creating database..."};
  for (const TableDef& t : db.tables) out.push_back("Creating table " + kv::text::upper(t.name) + "...");
  for (const kv::ViewSpec& v : db.views) out.push_back("Creating view " + kv::text::upper(v.name) + "...");
  out.push_back("Finished.");
  return out;
}

// A view of qz!supkind with the single field line_no and the literal filter line_no = 1 becomes
// SELECT supkind.line_no FROM qz!supkind WHERE supkind.line_no = 1, given that line_no is numeric.
// Filter terms are joined by AND only.
std::string viewSql(const DatabaseDef& db, const kv::ViewSpec& v) {
  const TableDef* table = findTable(db, v.table);
  std::string t(v.table);
  std::string sql = "SELECT ";
  if (v.fields.empty()) {
    sql += "*";
  } else {
    for (size_t i = 0; i < v.fields.size(); ++i) sql += (i ? ", " : "") + t + "." + std::string(v.fields[i].name);
  }
  sql += " FROM " + std::string(v.database) + "!" + t;
  for (size_t i = 0; i < v.filter.size(); ++i) {
    const kv::FilterTerm& term = v.filter[i];
    sql += (i ? " AND " : " WHERE ") + t + "." + std::string(term.field) + " " + opText(term.op) + " ";
    if (term.kind == kv::OperandKind::kLiteral) {
      const FieldDef* f = table ? findField(*table, term.field) : nullptr;
      bool number = f && (f->type == 'N' || f->type == 'I');
      sql += number ? std::string(term.text) : quoteLiteral(term.text);
    } else {
      // Parameters and cursor fields look alike in the SQL text, a question mark before the name.
      sql += "?" + std::string(term.text);
    }
  }
  for (size_t i = 0; i < v.order.size(); ++i) sql += (i ? ", " : " ORDER BY ") + t + "." + std::string(v.order[i]);
  return sql;
}

kv::Status recoverBuilds(const std::string& folder) {
  for (const std::string& upper : interruptedBuilds(folder)) {
    BuildPaths p = pathsOf(folder, upper);
    auto lock = takeBuildLock(p, kv::LockWait::noWait());
    if (!lock.ok()) {
      // Only a busy build lock is passed over. A kInUse from recoverOne means that a table is open
      // and the move cannot be finished yet, so that one reaches the caller.
      if (lock.status().code() == Code::kInUse) continue;  // a live build of that database
      return lock.status();
    }
    Status st = recoverOne(p);
    // Released before the status is tested, so a failed recovery does not leave the lock behind.
    // This also clears a lock file left alone by a dead process.
    releaseBuildLock(p, std::move(lock.value()));
    KV_RETURN_IF_ERROR(st);
  }
  return Status::Ok();
}

kv::Status buildDatabase(const DatabaseDef& db, const std::string& folder, const BuildOptions& options) {
  return buildDatabases({&db}, folder, options);
}

kv::Status buildDatabases(const std::vector<const DatabaseDef*>& dbs, const std::string& folder,
                          const BuildOptions& options) {
  if (dbs.empty()) return Status(Code::kInvalid, "沒有要建立的資料庫");
  // The first database names the scratch folder and manifest for all. Since every file goes into
  // that one folder, table names must differ across the databases.
  BuildPaths p = pathsOf(folder, dbs.front()->name);
  if (!fs::is_directory(p.folder)) return Status(Code::kNotFound, "找不到資料夾 " + p.folder);
  // Tables open in this environment would count as in use and block the build. They stay closed if
  // the build fails, as reopening happens only at the end.
  if (options.env) options.env->closeAll();
  // Gives back every build lock on each way out, including the early error returns.
  struct Release {
    std::vector<std::pair<BuildPaths, std::unique_ptr<File>>> locks;
    ~Release() {
      for (auto& [paths, lock] : locks) releaseBuildLock(paths, std::move(lock));
    }
  } release;
  for (const DatabaseDef* db : dbs) {
    BuildPaths dp = pathsOf(folder, db->name);
    auto lock = takeBuildLock(dp, options.wait);
    if (!lock.ok()) return lock.status();
    // Stored before recovery runs, so that a failing recovery still releases the lock. Recovery
    // has to precede the exclusive use, since finishing an old move changes which files lie in the
    // folder.
    release.locks.emplace_back(dp, std::move(lock.value()));
    KV_RETURN_IF_ERROR(recoverOne(dp));
  }
  std::vector<std::unique_ptr<File>> held;
  for (const DatabaseDef* db : dbs) {
    auto h = takeExclusiveUse(*db, pathsOf(folder, db->name), options.wait);
    if (!h.ok()) return h.status();
    for (auto& f : h.value()) held.push_back(std::move(f));
  }
  if (options.prepare) KV_RETURN_IF_ERROR(options.prepare());

  std::error_code ec;
  fs::remove_all(p.scratch(), ec);
  fs::create_directory(p.scratch(), ec);
  if (ec) return ioError("無法建立 " + p.scratch(), ec);
  Status built;
  for (const DatabaseDef* db : dbs) {
    built = buildInto(*db, p.scratch(), kv::text::upper(db->name), options.status);
    if (!built.ok()) break;
  }
  if (built.ok() && options.fill) {
    built = options.fill(p.scratch());
    // The fill step writes into files that buildInto had already synced, so they are synced once
    // more before the manifest may call the set complete.
    if (built.ok()) built = syncFiles(p.scratch());
  }
  if (!built.ok()) {
    fs::remove_all(p.scratch(), ec);
    return built;
  }

  Manifest m;
  m.aside = asideFolder(*dbs.front(), p, options.updFolder);
  for (const DatabaseDef* db : dbs) {
    BuildPaths dp = pathsOf(folder, db->name);
    // An old file without a new counterpart, such as a memo file of a table that no longer has
    // one, is listed too and goes aside with the rest.
    for (std::string& n : replacedFiles(*db, dp)) m.oldNames.push_back(std::move(n));
  }
  m.newNames = kv::regularFiles(p.scratch());
  Status st = writeManifest(p, m);
  if (!st.ok()) {
    (void)kv::removeFile(p.manifestTmp());
    fs::remove_all(p.scratch(), ec);
    return st;
  }
  st = moveIntoPlace(p, m, options.beforeMoveStep);
  if (!st.ok()) {
    // After a full undo the manifest is removed before the scratch folder, so the next start sees
    // an abandoned build rather than a pending move. If the undo fails, both stay for recoverOne
    // to carry the move through.
    if (undoMove(p, m)) {
      (void)kv::removeFile(p.manifest());
      fs::remove_all(p.scratch(), ec);
    }
    return st;
  }
  // The exclusive locks must go before the databases are reopened below, which would otherwise
  // meet this build's own locks. The build locks last until the function returns.
  held.clear();
  KV_RETURN_IF_ERROR(endMove(p));
  if (options.status) options.status("Finished.");
  if (options.env) {
    for (const DatabaseDef* db : dbs) {
      auto opened = options.env->openDatabase(kv::joinPath(p.folder, kv::text::upper(db->name) + ".DBC"));
      if (!opened.ok()) return opened.status();
    }
  }
  return Status::Ok();
}

kv::Status _indexqz(const std::string& folder, const BuildOptions& options) {
  return buildDatabase(qzCatalog(), folder, options);
}

kv::Status _indexyq(const std::string& folder, const BuildOptions& options) {
  return buildDatabase(yqCatalog(), folder, options);
}

kv::Status _index(const std::string& folder, const BuildOptions& options) {
  return buildDatabase(qzEarlierCatalog(), folder, options);
}

}  // namespace kv::schema
