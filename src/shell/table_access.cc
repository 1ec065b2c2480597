/*
 * Turns the table names that forms use into file paths, and opens, locks, extends and creates the
 * tables behind them. Opening goes through tablePath, which passes a "db!table" name on to
 * databaseFolder and other names to the path rules or the search path. The workspace forms of
 * openfile and openonly meet in useIn and differ there by the exclusive flag, while the file and
 * record locks meet in waitForLock. Nothing is stored between calls: the start folder, the
 * temporary folder and the length of a lock try come from the RuntimeContext, so these must be set
 * before a table is opened.
 */
#include "shell/table_access.h"

#include <cctype>

#include "engine/os_file.h"
#include "engine/text.h"
#include "shell/search_path.h"
#include "shell/settings_positions.h"
#include "shell/temp_files.h"

namespace kv::shell {

std::string databaseFolder(const RuntimeContext& ctx, std::string_view name) {
  const std::string upper = kv::text::upper(kv::text::trim(name));
  const std::string data = kv::joinPath(ctx.startFolder, "data");
  if (upper == "QZ") return data;
  if (upper != "YQ") return {};
  if (linked(ctx)) {
    const std::string folder = linkFolder(ctx);
    // The stored folder may be in the "\" form, so it goes through nativePath. A linked
    // installation whose folder text is empty falls through to its own data folder.
    if (!folder.empty()) return nativePath(ctx.startFolder, folder);
  }
  return data;
}

kv::Status openRunDatabase(const RuntimeContext& ctx, kv::Environment& env, std::string_view name) {
  // A database that is open already counts as success, so forms can call this repeatedly without
  // opening it twice.
  if (env.database(name)) return kv::Status::Ok();
  const std::string folder = databaseFolder(ctx, name);
  if (folder.empty()) return kv::Status(kv::Code::kNotFound, "本系統沒有資料庫" + std::string(name));
  const std::string upper = kv::text::upper(name) + ".DBC";
  std::string path = kv::resolveExisting(kv::joinPath(folder, upper));
  if (path.empty()) path = kv::joinPath(folder, upper);  // the open says what is missing
  // The current database stays what it was (bare table names of the forms
  // already open keep resolving as before); the first one opened becomes it.
  const kv::Database* before = env.current();
  // The name is copied before the open, so that setCurrent below does not depend on the pointer
  // still being good afterwards.
  const std::string previous = before ? before->name() : std::string();
  auto db = env.openDatabase(path);
  if (!db.ok()) return db.status();
  if (!previous.empty()) return env.setCurrent(previous);
  return kv::Status::Ok();
}

namespace {

// Either slash marks a path, because stored texts may use "\". The open functions and tablePath
// rely on this to tell a path from a bare or "db!table" name.
bool hasFolder(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

// The alias a bare name or a "db!table" name opens under: the table's name.
std::string aliasOf(const std::string& name) {
  // "qz!usermark" has its "!" at 2, so the part from 3 on, "usermark", is the alias; a name
  // without "!" is returned whole.
  size_t bang = name.find('!');
  return bang == std::string::npos ? name : name.substr(bang + 1);
}

std::string upperAscii(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of Chinese text can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Waits for a lock in tries of ctx.lockTryMs, showing `message` after each
// try that ends without it.
kv::Status waitForLock(const RuntimeContext& ctx, const char* message, const std::function<kv::Status(const kv::LockWait&)>& take) {
  // The callback answers true after each message, so nothing on this side ends the wait; take
  // comes back with the lock or with another fault.
  kv::LockWait wait{ctx.lockTryMs, [&ctx, message] {
                      ctx.msgbox(message);
                      return true;
                    }};
  return take(wait);
}

}  // namespace

std::string tablePath(const RuntimeContext& ctx, std::string_view ctablename) {
  std::string name = kv::text::trim(ctablename);
  if (name.empty()) return {};
  std::string withExt = name;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The size test comes first because size() - 4 would wrap on a shorter name. The lower-case copy
  // serves the comparison alone: "A.DBF" is left as it is and "usermark" becomes "usermark.dbf",
  // with the caller's letter case kept.
  if (lower.size() < 4 || lower.substr(lower.size() - 4) != ".dbf") withExt += ".dbf";
  // A "!" after a folder belongs to a file name, so "tmp/a!b" is treated as a path. The position
  // found in name also holds for withExt, which differs only at its end: "qz!usermark" gives the
  // folder of "qz" and the table "usermark.dbf".
  if (size_t bang = name.find('!'); bang != std::string::npos && !hasFolder(name.substr(0, bang))) {
    const std::string folder = databaseFolder(ctx, name.substr(0, bang));
    const std::string table = withExt.substr(bang + 1);
    // A table part with a slash is refused, so that the result lies directly in the database's
    // folder.
    if (folder.empty() || table.empty() || hasFolder(table)) return {};
    return kv::resolveExisting(kv::joinPath(folder, table));
  }
  if (hasFolder(name)) return kv::resolveExisting(nativePath(ctx.startFolder, withExt));
  std::string found = findOnPath(ctx, withExt);
  // The temporary folder comes last, so a table of the same name on the search path wins over a
  // temporary one.
  if (found.empty() && !ctx.tempFolder.empty()) found = kv::resolveExisting(kv::joinPath(ctx.tempFolder, withExt));
  return found;
}

kv::Result<std::unique_ptr<kv::Table>> openfile(const RuntimeContext& ctx, std::string_view ctablename) {
  std::string path = tablePath(ctx, ctablename);
  if (path.empty()) return kv::Status(kv::Code::kNotFound, "找不到資料表 " + kv::text::trim(ctablename));
  return kv::Table::open(path, kv::Table::Mode::kShared);
}

kv::Result<std::unique_ptr<kv::Table>> openonly(const RuntimeContext& ctx, std::string_view ctablename,
                                                const std::function<bool(const std::string&)>& aliasOpen) {
  std::string name = kv::text::trim(ctablename);
  // The test comes before the path is looked up and is skipped for paths. The callback gets the
  // alias in upper case ("qz!usermark" asks for "USERMARK"), so it has to compare in upper case;
  // the message shows the letters as given.
  if (!hasFolder(name) && aliasOpen && aliasOpen(upperAscii(aliasOf(name)))) {
    ctx.msgbox("W檔案使用中(" + aliasOf(name) + ")");
    return kv::Status(kv::Code::kInUse, "資料表 " + name + " 已在本工作區開啟");
  }
  std::string path = tablePath(ctx, name);
  if (path.empty()) return kv::Status(kv::Code::kNotFound, "找不到資料表 " + name);
  return kv::Table::open(path, kv::Table::Mode::kExclusive);
}

namespace {

kv::Result<kv::Cursor*> useIn(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view ctablename, bool exclusive) {
  std::string name = kv::text::trim(ctablename);
  std::string path = tablePath(ctx, name);
  if (path.empty()) return kv::Status(kv::Code::kNotFound, "找不到資料表 " + name);
  kv::OpenOptions options;
  // The alias comes from the file found, not from the name given, so a bare name, "db!table" and a
  // path to one file all give the same alias.
  options.alias = kv::baseName(path);
  if (options.alias.size() > 4) options.alias.resize(options.alias.size() - 4);  // without ".dbf"
  options.exclusive = exclusive;
  auto c = ws.useTable(path, options);
  if (!c.ok()) return c.status();
  KV_RETURN_IF_ERROR(ws.select(options.alias));
  return c.value();
}

}  // namespace

kv::Result<kv::Cursor*> openfile(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view ctablename) {
  return useIn(ctx, ws, ctablename, false);
}

kv::Result<kv::Cursor*> openonly(const RuntimeContext& ctx, kv::Workspace& ws, std::string_view ctablename) {
  std::string name = kv::text::trim(ctablename);
  // This must come before useIn, which would otherwise ask the workspace to open a table it
  // already holds.
  if (!hasFolder(name) && ws.cursor(aliasOf(name)) != nullptr) {
    ctx.msgbox("W檔案使用中(" + aliasOf(name) + ")");
    return kv::Status(kv::Code::kInUse, "資料表 " + name + " 已在本工作區開啟");
  }
  return useIn(ctx, ws, name, true);
}

kv::Status lockfdb(const RuntimeContext& ctx, kv::Table& table) {
  return waitForLock(ctx, "S目前檔案被鎖定,請重試", [&](const kv::LockWait& w) { return table.lockFile(w); });
}

kv::Status lockrdb(const RuntimeContext& ctx, kv::Table& table, uint32_t recno) {
  return waitForLock(ctx, "S目前記錄被鎖定,請重試", [&](const kv::LockWait& w) { return table.lockRecord(recno, w); });
}

kv::Status unlockdb(kv::Table& table) { return table.unlockAll(); }

kv::Result<uint32_t> appenddb(const RuntimeContext& ctx, kv::Table& table) {
  auto n = table.appendBlank();
  if (!n.ok()) return n.status();
  // The row can be locked only after the append, since its record number is not known before.
  KV_RETURN_IF_ERROR(lockrdb(ctx, table, n.value()));
  return n.value();
}

// Splits the clause at its first blank and drops the blanks from the remainder. "amount N(12, 2)"
// gives the name "amount" and the rest "N(12,2)", then type N, width 12 and decimals 2.
kv::Result<kv::FieldSpec> parseFieldClause(std::string_view clause) {
  std::string c = kv::text::trim(clause);
  auto bad = [&] { return kv::Status(kv::Code::kInvalid, "無法解讀欄位定義 \"" + c + "\""); };
  size_t sp = c.find(' ');
  if (sp == std::string::npos || sp == 0) return bad();
  kv::FieldSpec f;
  f.name = c.substr(0, sp);
  std::string rest;
  for (char ch : c.substr(sp + 1))
    if (ch != ' ') rest += ch;
  if (rest.empty()) return bad();
  f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  std::string size = rest.substr(1);
  if (!size.empty()) {
    // A lone "(" fails the second test, so at least two characters are left and size() - 2 cannot
    // wrap. "()" passes here but is refused below for want of a width.
    if (size.front() != '(' || size.back() != ')') return bad();
    size = size.substr(1, size.size() - 2);
    size_t comma = size.find(',');
    std::string w = size.substr(0, comma), d = comma == std::string::npos ? "" : size.substr(comma + 1);
    auto digits = [](const std::string& s) {
      // At most three digits, and nothing else, keeps std::stoi from throwing: a number here is 0
      // to 999.
      return !s.empty() && s.size() <= 3 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(w) || (comma != std::string::npos && !digits(d))) return bad();
    f.width = std::stoi(w);
    f.decimals = d.empty() ? 0 : std::stoi(d);
  }
  if (std::string("CNFDTLMIYB").find(f.type) == std::string::npos) return bad();
  // These types need a width, so "C(0)" is refused; the other types may come without one, as in
  // "datadate D".
  if ((f.type == 'C' || f.type == 'N' || f.type == 'F') && f.width == 0) return bad();
  return f;
}

kv::Status createdbf(const RuntimeContext& ctx, std::string_view path, const std::vector<std::string>& cFld) {
  std::vector<kv::FieldSpec> fields;
  // All clauses are read before the table is created, so a bad one leaves no file behind.
  for (const std::string& clause : cFld) {
    auto f = parseFieldClause(clause);
    if (!f.ok()) return f.status();
    fields.push_back(f.value());
  }
  std::string p = kv::text::trim(path);
  std::string target = hasFolder(p) ? nativePath(ctx.startFolder, p) : kv::joinPath(ctx.startFolder, p);
  auto t = kv::Table::create(target, fields);
  if (!t.ok()) return t.status();
  // The result of the close is passed on, so that a fault at this last step still reaches the
  // caller.
  return t.value()->close();
}

bool appendkey(int keyCode, int state) { return keyCode == 13 && (state == 1 || state == 3); }

}  // namespace kv::shell
