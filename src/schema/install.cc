/*
 * Lays out an installation by testing for each target before making it, so a second run skips what
 * is in place. layOutInstallation makes the folders, then the databases in `data`, and last the
 * shipped lists. Each list passes through writeShippedList, which builds it in a scratch folder,
 * hands the open table to a fill callback such as fillMenuitem, and moves the finished files out.
 * The first error is returned at once, and steps already done are not undone.
 */
#include "schema/install.h"

#include <filesystem>

#include "engine/big5.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "schema/menuitem.h"
#include "schema/shipped_lists.h"

namespace kv::schema {
namespace {

namespace fs = std::filesystem;

using kv::Code;
using kv::Status;

Status makeFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Status(Code::kIoError, "無法建立資料夾 " + folder + ":" + ec.message());
  return Status::Ok();
}

bool hasFile(const std::string& folder, const std::string& name) {
  return !kv::resolveExisting(kv::joinPath(folder, name)).empty();
}

}  // namespace

// One container or table file is enough for false. Memo and index files are not looked at, so one
// of those alone still counts as absent.
bool databaseAbsent(const DatabaseDef& db, const std::string& folder) {
  if (hasFile(folder, kv::text::upper(db.name) + ".DBC")) return false;
  for (const TableDef& t : db.tables)
    if (hasFile(folder, kv::text::upper(t.name) + ".DBF")) return false;
  return true;
}

kv::Status fillMenuitem(kv::Table& table) {
  for (const MenuItemRow& row : menuitemRows()) {
    std::string r = table.blankRecord();
    KV_RETURN_IF_ERROR(table.set(r, "funno", kv::Value::text(row.funno)));
    KV_RETURN_IF_ERROR(table.set(r, "funname", kv::Value::text(kv::big5::fromUtf8(row.funname))));
    KV_RETURN_IF_ERROR(table.set(r, "rem", kv::Value::text(kv::big5::fromUtf8(row.rem))));
    KV_RETURN_IF_ERROR(table.set(r, "menucol", kv::Value::integer(row.menucol)));
    KV_RETURN_IF_ERROR(table.set(r, "menurow", kv::Value::integer(row.menurow)));
    auto n = table.append(r);
    if (!n.ok()) return n.status();
  }
  return Status::Ok();
}

kv::Status writeShippedList(const TableDef& def, const std::string& folder,
                            const std::function<kv::Status(kv::Table&)>& fill) {
  std::string upper = kv::text::upper(def.name);
  std::string scratch = kv::joinPath(folder, upper + "_LIST.TMP");
  std::error_code ec;
  // A scratch folder left by an interrupted run would otherwise bring its old files into this one.
  fs::remove_all(scratch, ec);
  KV_RETURN_IF_ERROR(makeFolder(scratch));
  // Removes the scratch folder on the way out and passes the status through, so a failed removal
  // does not change the result.
  auto cleanup = [&](Status st) {
    fs::remove_all(scratch, ec);
    return st;
  };
  if (Status st = makeTable(def, scratch, ""); !st.ok()) return cleanup(st);
  if (fill) {
    auto t = kv::Table::open(kv::joinPath(scratch, upper), kv::Table::Mode::kExclusive);
    if (!t.ok()) return cleanup(t.status());
    Status st = fill(*t.value());
    // The table is closed even when fill or sync failed, and the earlier fault wins over one from
    // close.
    if (st.ok()) st = t.value()->sync();
    Status closed = t.value()->close();
    if (!st.ok() || !closed.ok()) return cleanup(st.ok() ? closed : st);
  }
  // The memo and index files first, the table file last: a table file in
  // the folder means the list is complete.
  for (const char* ext : {".FPT", ".CDX", ".DBF"}) {
    std::string from = kv::joinPath(scratch, upper + ext);
    if (!fs::exists(from)) continue;
    fs::rename(from, kv::joinPath(folder, upper + ext), ec);
    // The message is built from ec before cleanup runs and overwrites it. Files moved so far stay,
    // but without the .DBF the next layout run writes the list again and replaces them.
    if (ec) return cleanup(Status(Code::kIoError, "無法將 " + from + " 移入 " + folder + ":" + ec.message()));
  }
  return cleanup(Status::Ok());
}

kv::Status layOutInstallation(const std::string& startFolder, const InstallOptions& options) {
  std::string data = kv::joinPath(startFolder, "data");
  std::string lib = kv::joinPath(startFolder, kListFolder);
  for (const char* sub : {"data", "upd", "bak", "jpg", "prg", kListFolder})
    KV_RETURN_IF_ERROR(makeFolder(kv::joinPath(startFolder, sub)));
  // Comes before the presence tests, which must see `data` as recovery leaves it.
  KV_RETURN_IF_ERROR(recoverBuilds(data));

  BuildOptions build;
  build.status = options.status;
  build.updFolder = kv::joinPath(startFolder, "upd");
  if (databaseAbsent(qzCatalog(), data)) {
    KV_RETURN_IF_ERROR(_indexqz(data, build));
  } else if (!hasFile(data, "QZCRM.DBF")) {
    return Status(Code::kInvalid, "資料夾 " + data +
                                      " 有客服資料庫 QZ 的檔案,卻沒有客服單資料表 QZCRM.DBF;"
                                      "不在這些檔案上重建");
  }
  if (options.buildInventory && databaseAbsent(yqCatalog(), data)) KV_RETURN_IF_ERROR(_indexyq(data, build));

  if (!hasFile(lib, "MENUITEM.DBF")) KV_RETURN_IF_ERROR(writeShippedList(menuitemTable(), lib, fillMenuitem));
  if (!hasFile(lib, "GRAPHXY.DBF")) KV_RETURN_IF_ERROR(writeShippedList(shippedGraphxy(), lib, fillGraphxy));
  if (!hasFile(startFolder, "HELPKV.DBF")) KV_RETURN_IF_ERROR(writeShippedList(shippedHelpkv(), startFolder));
  return Status::Ok();
}

}  // namespace kv::schema
