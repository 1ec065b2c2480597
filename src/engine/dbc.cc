/*
 * Keeps a registry of open databases, each either a plain folder or a container file whose rows
 * list tables, fields and index tags. Opening finds the container, rolls back a journal left in
 * its folder, locks the file and reads its rows into a map keyed by lower-case table name; only
 * then is the database registered and made current. A container is a table under other extensions,
 * so the table engine writes it under temporary table names and the files are renamed back
 * afterwards. Reading parses the file directly and needs no renaming.
 */
#include "engine/dbc.h"

#include "engine/text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "engine/dbf_format.h"
#include "engine/journal.h"

namespace kv {

namespace {

// Declared ahead because recoverFolderOf() needs it before Container::read() and the helpers it is
// built on have appeared.
Status recoverContainerFolder(const std::string& folder, int waitMs);



}  // namespace

// ---- Database ---------------------------------------------------------------

const ContainerTable* Database::table(std::string_view name) const {
  auto it = tables_.find(text::lower(name));
  return it == tables_.end() ? nullptr : &it->second;
}

Result<std::string> Database::tablePath(std::string_view table) const {
  std::string n = text::lower(table);
  // A whole-folder database has no table list, so it accepts any name; a container accepts only
  // the tables it lists.
  if (!wholeFolder_ && !tables_.count(n))
    return Status(Code::kNotFound, "資料庫 " + name_ + " 沒有資料表 " + n);
  std::string p = resolveExisting(joinPath(folder_, text::upper(n) + ".DBF"));
  // Nothing on disk matched, so the upper-case path is returned all the same: an ok result does
  // not mean that the file exists.
  if (p.empty()) p = joinPath(folder_, text::upper(n) + ".DBF");
  return p;
}

std::vector<std::string> Database::tableNames() const {
  std::vector<std::string> out;
  for (auto& [n, t] : tables_) out.push_back(n);
  return out;
}

// Finds the long name by the field's position and accepts it only if it is longer than the short
// name and begins with it. "customer_n" at the position of "customer_name" gives the long name; an
// equal name, an unknown table or a position past the list gives an empty string.
std::string Database::longFieldName(std::string_view table, size_t index, std::string_view shortName) const {
  // `this->` is needed because the parameter `table` hides the method.
  const ContainerTable* t = this->table(table);
  if (!t || index >= t->fieldNames.size()) return {};
  const std::string& f = t->fieldNames[index];
  std::string s = text::lower(shortName);
  // The table file holds the first ten characters of a long name.
  if (f.size() > s.size() && f.compare(0, s.size(), s) == 0) return f;
  return {};
}

// ---- Environment ------------------------------------------------------------

Environment::~Environment() { closeAll(); }

Database* Environment::database(std::string_view name) {
  auto it = dbs_.find(text::lower(name));
  return it == dbs_.end() ? nullptr : it->second.get();
}

const Database* Environment::database(std::string_view name) const {
  auto it = dbs_.find(text::lower(name));
  return it == dbs_.end() ? nullptr : it->second.get();
}

Status Environment::setCurrent(std::string_view name) {
  Database* d = database(name);
  if (!d) return Status(Code::kNotFound, "資料庫 " + std::string(name) + " 未開啟");
  current_ = d;
  return Status::Ok();
}

Status Environment::closeDatabase(std::string_view name) {
  auto it = dbs_.find(text::lower(name));
  if (it == dbs_.end()) return Status(Code::kNotFound, "資料庫 " + std::string(name) + " 未開啟");
  // Cleared before the erase, which destroys the database that current_ would otherwise still
  // point to.
  if (current_ == it->second.get()) current_ = nullptr;
  dbs_.erase(it);
  return Status::Ok();
}

void Environment::closeAll() {
  current_ = nullptr;
  dbs_.clear();
}

// A name that is already open returns that database without another recovery. Otherwise recovery
// runs before the entry is added, so a failed rollback leaves the registry and current_ as they
// were.
Result<Database*> Environment::attachFolder(std::string_view name, const std::string& folder) {
  std::string n = text::lower(name);
  if (Database* d = database(n)) return d;
  auto db = std::make_unique<Database>();
  db->name_ = n;
  db->folder_ = absolutePath(folder);
  db->wholeFolder_ = true;
  KV_RETURN_IF_ERROR(recoverFolder(db->folder_, recoveryWaitMs_));
  // The map takes over the unique_ptr, not the object, so this pointer stays good until the entry
  // is erased.
  Database* raw = db.get();
  dbs_[n] = std::move(db);
  current_ = raw;
  return raw;
}

// Rolls back the journal in the folder of a table file before that table is used. For
// "data/ORDERS.DBF" the stem "orders" is looked up in the open containers of that folder; without
// a match, recovery goes by the folder alone.
Status Environment::recoverFolderOf(const std::string& path) {
  std::filesystem::path abs(absolutePath(path));
  std::string folder = abs.parent_path().string();
  // A member of an open database: the journal of its folder may restore
  // only the tables of the databases kept there.
  const std::string stem = text::lower(abs.stem().string());
  for (auto& [n, db] : dbs_)
    if (db->folder_ == folder && !db->wholeFolder_ && db->tables_.count(stem))
      return recoverContainerFolder(folder, recoveryWaitMs_);
  return recoverFolder(folder, recoveryWaitMs_);
}

}  // namespace kv

// ---- Container file -----------------------------------------------------------

namespace kv {

namespace {

const std::vector<FieldSpec>& containerFields() {
  static const std::vector<FieldSpec> f = {
      {"OBJECTID", 'I', 4},   {"PARENTID", 'I', 4}, {"OBJECTTYPE", 'C', 10}, {"OBJECTNAME", 'C', 128},
      {"PROPERTY", 'M', 4},   {"CODE", 'M', 4},     {"RIINFO", 'C', 6},      {"USER", 'M', 4},
  };
  return f;
}

// A property record of the PROPERTY memo: total length (uint32 LE), type
// (uint16 LE, 1), property id (1 byte), then the value and a NUL.
std::string property(uint8_t id, std::string_view value) {
  // The length counts the 7 header bytes, the value and the NUL: "customer.dbf" has 12 bytes, so
  // the record is 7 + 12 + 1 = 20 long. Byte 5, the high half of the type, stays 0.
  std::string out(7, '\0');
  uint32_t len = static_cast<uint32_t>(7 + value.size() + 1);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  out[4] = 1;
  out[6] = static_cast<char>(id);
  out += value;
  out.push_back('\0');
  return out;
}

struct Names {
  std::string stem;  // folder/NAME
  std::string dbc() const { return stem + ".DBC"; }
  std::string dct() const { return stem + ".DCT"; }
  std::string dcx() const { return stem + ".DCX"; }
  std::string tmp() const { return stem + "_KVDBC"; }
};

// Drops a ".dbc" ending in any case and upper-cases the file name only, leaving the folder as
// given: "data/Shop.dbc" becomes the stem "data/SHOP".
Names namesOf(const std::string& dbcPath) {
  std::string p = dbcPath;
  std::string low = text::lower(p);
  if (low.size() > 4 && low.compare(low.size() - 4, 4, ".dbc") == 0) p = p.substr(0, p.size() - 4);
  std::string folder = std::filesystem::path(p).parent_path().string();
  std::string name = text::upper(std::filesystem::path(p).filename().string());
  return {joinPath(folder, name)};
}

Status renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A missing source counts as success, so a container without a memo or index file passes through
  // the renames.
  if (!std::filesystem::exists(from)) return Status::Ok();
  std::filesystem::rename(from, to, ec);
  if (ec) return Status(Code::kIoError, "無法將 " + from + " 改名為 " + to + ":" + ec.message());
  return Status::Ok();
}

// The container's files under the names of an ordinary table, so that the
// table engine reads and writes them, and back.
Status toTableNames(const Names& n) {
  KV_RETURN_IF_ERROR(renameFile(n.dbc(), n.tmp() + ".DBF"));
  KV_RETURN_IF_ERROR(renameFile(n.dct(), n.tmp() + ".FPT"));
  return renameFile(n.dcx(), n.tmp() + ".CDX");
}

Status toContainerNames(const Names& n) {
  // Mark the header as a database container's (flag 0x04).
  {
    // The flag byte is read, or-ed and written back, so its other bits survive. The enclosing
    // block destroys the file object before the renames below.
    auto f = File::open(n.tmp() + ".DBF");
    if (!f.ok()) return f.status();
    unsigned char flags = 0;
    KV_RETURN_IF_ERROR(f.value()->readExact(28, &flags, 1));
    flags |= 0x04;
    KV_RETURN_IF_ERROR(f.value()->write(28, &flags, 1));
  }
  KV_RETURN_IF_ERROR(renameFile(n.tmp() + ".DBF", n.dbc()));
  KV_RETURN_IF_ERROR(renameFile(n.tmp() + ".FPT", n.dct()));
  return renameFile(n.tmp() + ".CDX", n.dcx());
}

// Writes one container row and takes its id from `nextId`, which moves on for the next caller. An
// empty `prop` leaves the memo blank, and `idOut` is set only once the row is stored.
Status appendObject(Table& t, int32_t& nextId, int32_t parent, std::string_view type, std::string_view name,
                    std::string_view prop, int32_t* idOut = nullptr) {
  std::string r = t.blankRecord();
  int32_t id = nextId++;
  KV_RETURN_IF_ERROR(t.set(r, "OBJECTID", Value::integer(id)));
  KV_RETURN_IF_ERROR(t.set(r, "PARENTID", Value::integer(parent)));
  KV_RETURN_IF_ERROR(t.set(r, "OBJECTTYPE", Value::text(type)));
  KV_RETURN_IF_ERROR(t.set(r, "OBJECTNAME", Value::text(name)));
  if (!prop.empty()) KV_RETURN_IF_ERROR(t.set(r, "PROPERTY", Value::text(prop)));
  auto rn = t.append(r);
  if (!rn.ok()) return rn.status();
  if (idOut) *idOut = id;
  return Status::Ok();
}

// Writes the table's row first because its id becomes the parent of the field and index rows. With
// nextId at 6, a table with two fields and one tag takes 6 for itself, 7 and 8 for the fields and
// 9 for the tag. Fields must be appended in their order in the table, since longFieldName() finds
// them by position.
Status appendTable(Table& t, int32_t& nextId, const ContainerTable& ct) {
  int32_t tid = 0;
  KV_RETURN_IF_ERROR(appendObject(t, nextId, 1, "Table", text::lower(ct.name),
                                  property(0x01, text::lower(ct.name) + ".dbf"), &tid));
  for (const auto& f : ct.fieldNames) KV_RETURN_IF_ERROR(appendObject(t, nextId, tid, "Field", text::lower(f), {}));
  for (const auto& [tag, expr] : ct.tags)
    KV_RETURN_IF_ERROR(appendObject(t, nextId, tid, "Index", text::lower(tag), property(0x03, expr)));
  return Status::Ok();
}

// Walks all the records, numbered from 1, and takes the largest id, so gaps or rows out of order
// do no harm. A table without rows gives 0, which makes 1 the next id.
Result<int32_t> highestId(Table& t) {
  int32_t hi = 0;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    auto v = t.get(r, "OBJECTID");
    if (!v.ok()) return v.status();
    hi = std::max(hi, v.value().asInt());
  }
  return hi;
}

}  // namespace

// Builds a new container under the temporary table name and gives it its real name as the last
// step. Files of an existing container of that name are removed first. The "Database" row must be
// the first one appended: it gets id 1, which the table and view rows use as their parent.
Status Container::create(const std::string& folder, std::string_view name, const std::vector<ContainerTable>& tables,
                         const std::vector<ContainerView>& views) {
  Names n{joinPath(folder, text::upper(name))};
  for (const auto& p : {n.dbc(), n.dct(), n.dcx()}) KV_RETURN_IF_ERROR(removeFile(p));
  Table::CreateOptions o;
  o.mode = Table::Mode::kExclusive;
  auto t = Table::create(n.tmp(), containerFields(), o);
  if (!t.ok()) return t.status();
  int32_t nextId = 1;
  // The five objects every container starts with.
  KV_RETURN_IF_ERROR(appendObject(*t.value(), nextId, 1, "Database", "Database", {}));
  for (const char* obj : {"TransactionLog", "StoredProceduresSource", "StoredProceduresObject",
                          "StoredProceduresDependencies"})
    KV_RETURN_IF_ERROR(appendObject(*t.value(), nextId, 1, "Database", obj, {}));
  for (const auto& ct : tables) KV_RETURN_IF_ERROR(appendTable(*t.value(), nextId, ct));
  for (const auto& v : views)
    KV_RETURN_IF_ERROR(appendObject(*t.value(), nextId, 1, "View", text::lower(v.name), property(0x54, v.sql)));
  // STR pads the parent id to ten places, so the text keys sort in numeric order (6 before 10) and
  // the children of one parent lie together, grouped by type.
  auto idx = createStructuralIndex(n.tmp() + ".CDX", t.value()->layout(),
                                   {{"OBJECTTYPE", "STR(PARENTID,10,0)+OBJECTTYPE"}, {"OBJECTNAME", "OBJECTNAME"}});
  if (idx.ok() && idx.value()) KV_RETURN_IF_ERROR(t.value()->attachStructuralIndex(std::move(idx.value())));
  KV_RETURN_IF_ERROR(t.value()->close());
  // The table object is destroyed before its files are renamed.
  t.value().reset();
  return toContainerNames(n);
}

// Adds a table's rows to an existing container by opening it as an ordinary table. The caller must
// hold no lock on the container, as Environment::addTable() arranges by dropping its own.
Status Container::addTable(const std::string& path, const ContainerTable& table) {
  Names n = namesOf(path);
  KV_RETURN_IF_ERROR(toTableNames(n));
  Status st;
  {
    auto t = Table::open(n.tmp(), Table::Mode::kExclusive);
    if (!t.ok()) {
      st = t.status();
    } else {
      auto hi = highestId(*t.value());
      if (!hi.ok()) {
        st = hi.status();
      } else {
        // New ids start above the highest one in use, so the new rows cannot be taken for children
        // of an older table.
        int32_t next = hi.value() + 1;
        st = appendTable(*t.value(), next, table);
      }
      // The table is closed on failure too, but the close status counts only when nothing failed
      // before it.
      Status cs = t.value()->close();
      if (st.ok()) st = cs;
    }
  }
  // Runs whether or not the append worked, so that a failed append does not leave the container
  // under its temporary name. The earlier error is the one reported.
  Status back = toContainerNames(n);
  return st.ok() ? back : st;
}

// Collects the tables with their field and tag names in file order. A field or index row is
// attached only if its table's row came earlier, which is the order appendTable() writes. Tag
// expressions lie in the memo file, which is not opened here, so they come back empty.
Result<std::vector<ContainerTable>> Container::read(const std::string& path) {
  Names n = namesOf(path);
  std::string dbcPath = resolveExisting(n.dbc());
  if (dbcPath.empty()) return Status(Code::kNotFound, "找不到資料庫檔 " + n.dbc());
  auto f = File::open(dbcPath, File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  // The fixed-size prefix is read first because it tells how long the whole header is, field
  // descriptors included.
  std::string first(dbf::kPrefixSize, '\0');
  KV_RETURN_IF_ERROR(f.value()->readExact(0, first.data(), first.size()));
  auto h = dbf::decodePrefix(first, dbcPath);
  if (!h.ok()) return h.status();
  std::string header(h.value().headerLength, '\0');
  KV_RETURN_IF_ERROR(f.value()->readExact(0, header.data(), header.size()));
  KV_RETURN_IF_ERROR(dbf::decodeFields(header, h.value(), dbcPath));
  const RecordLayout& L = h.value().layout;
  int fId = L.find("OBJECTID"), fParent = L.find("PARENTID"), fType = L.find("OBJECTTYPE"),
      fName = L.find("OBJECTNAME");
  if (fId < 0 || fParent < 0 || fType < 0 || fName < 0)
    return Status(Code::kCorrupt, dbcPath + " 不是資料庫檔");
  // Shares its name with the `text` namespace. Before `::` only namespaces and types are looked
  // up, so text::lower(text(rec, i)) calls both as meant.
  auto text = [&](const std::string& rec, int i) {
    const FieldInfo& fi = L.fields[static_cast<size_t>(i)];
    std::string s = rec.substr(fi.offset, fi.length);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  };
  auto integer = [&](const std::string& rec, int i) {
    const FieldInfo& fi = L.fields[static_cast<size_t>(i)];
    return static_cast<int32_t>(dbf::le32(rec.data() + fi.offset));
  };
  // Rows refer to their table by id, so tables are gathered by id here, while `order` remembers
  // the sequence in which they appeared.
  std::map<int32_t, ContainerTable> byId;
  std::vector<int32_t> order;
  std::string rec(h.value().recordLength, '\0');
  for (uint32_t r = 0; r < h.value().count; ++r) {
    // `r` counts from 0, so the first record lies right after the header. The offset is computed
    // in 64 bits, so the product cannot wrap at 32.
    KV_RETURN_IF_ERROR(f.value()->readExact(h.value().headerLength + uint64_t{r} * h.value().recordLength,
                                            rec.data(), rec.size()));
    // An asterisk in the first byte marks a deleted DBF record.
    if (rec[0] == '*') continue;
    std::string type = text::lower(text(rec, fType));
    if (type == "table") {
      int32_t id = integer(rec, fId);
      byId[id].name = text::lower(text(rec, fName));
      order.push_back(id);
    } else if (type == "field") {
      auto it = byId.find(integer(rec, fParent));
      if (it != byId.end()) it->second.fieldNames.push_back(text::lower(text(rec, fName)));
    } else if (type == "index") {
      auto it = byId.find(integer(rec, fParent));
      if (it != byId.end()) it->second.tags.emplace_back(text::lower(text(rec, fName)), std::string());
    }
  }
  std::vector<ContainerTable> out;
  for (int32_t id : order) out.push_back(std::move(byId[id]));
  return out;
}

// ---- Opening ----------------------------------------------------------------

namespace {

std::string findContainer(std::string_view nameOrPath, const std::vector<std::string>& searchPath) {
  std::string p(nameOrPath);
  std::string low = text::lower(p);
  bool hasExt = low.size() > 4 && low.compare(low.size() - 4, 4, ".dbc") == 0;
  std::string file = hasExt ? p : p + ".DBC";
  // A name with a slash is taken as a path and tried only there. A bare name is looked for in the
  // current folder first, then along the search path in order, and the first hit wins.
  if (p.find('/') != std::string::npos) return resolveExisting(file);
  std::vector<std::string> folders = {"."};
  folders.insert(folders.end(), searchPath.begin(), searchPath.end());
  for (const auto& f : folders) {
    std::string found = resolveExisting(joinPath(f, file));
    if (!found.empty()) return found;
  }
  return {};
}

// The tables that the containers of `folder` list (every database kept
// there: a commit may span two databases of one folder), lower case; false
// when a container cannot be read (recovery then goes by the folder alone).
bool folderMembers(const std::string& folder, std::set<std::string>& members) {
  std::error_code ec;
  // If the folder cannot be opened, `ec` is set and the loop has nothing to visit, so the final
  // return gives false.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // At least five characters are required so that something stands before ".dbc".
    if (name.size() < 5 || text::lower(name.substr(name.size() - 4)) != ".dbc") continue;
    auto listed = Container::read(e.path().string());
    if (!listed.ok()) return false;
    for (auto& t : listed.value()) members.insert(t.name);
  }
  return !ec;
}

// Rolls back the folder's hot journal, bounded by the tables of its
// containers.
Status recoverContainerFolder(const std::string& folder, int waitMs) {
  if (!Journal::isHot(folder)) return recoverFolder(folder, waitMs);  // the common case: nothing to check
  std::set<std::string> members;
  // A partial list is dropped rather than used, since it could leave out tables of the container
  // that could not be read.
  if (!folderMembers(folder, members)) return recoverFolder(folder, waitMs);
  return recoverFolder(folder, waitMs, nullptr, &members);
}

}  // namespace

Result<Database*> Environment::openDatabase(std::string_view nameOrPath, bool exclusive, const LockWait& wait) {
  std::string path = findContainer(nameOrPath, searchPath_);
  if (path.empty()) return Status(Code::kNotFound, "找不到資料庫 " + std::string(nameOrPath));
  path = absolutePath(path);
  std::string name = text::lower(std::filesystem::path(path).stem().string());
  // Databases are keyed by file stem, so "a/shop.dbc" and "b/shop.dbc" cannot be open together.
  // Opening the same file again makes it current and keeps the mode it was first opened with.
  if (Database* d = database(name)) {
    if (d->path_ == path) {
      current_ = d;
      return d;
    }
    return Status(Code::kInvalid, "已開啟另一個名為 " + name + " 的資料庫");
  }
  auto db = std::make_unique<Database>();
  db->name_ = name;
  db->path_ = path;
  db->folder_ = std::filesystem::path(path).parent_path().string();
  db->exclusive_ = exclusive;
  // The member tables bound what a journal left in the folder may restore.
  KV_RETURN_IF_ERROR(recoverContainerFolder(db->folder_, recoveryWaitMs_));
  auto f = File::open(path, File::Access::kReadWrite);
  // A shared open falls back to read-only access; an exclusive one must be able to write.
  if (!f.ok() && !exclusive) f = File::open(path, File::Access::kReadOnly);
  if (!f.ok()) return f.status();
  // Shared openers can hold this byte together, while an exclusive opener keeps the others out.
  // The file object is kept in dbc_, so the lock lasts as long as the database stays open.
  KV_RETURN_IF_ERROR(f.value()->lock(lock_layout::kInUseMarker, 1,
                                     exclusive ? LockKind::kExclusive : LockKind::kShared, wait));
  db->dbc_ = std::move(f.value());
  auto tables = Container::read(path);
  if (!tables.ok()) return tables.status();
  // The key is read from `t.name` before the assignment moves the contents out.
  for (auto& t : tables.value()) db->tables_[t.name] = std::move(t);
  Database* raw = db.get();
  // Registered last, so a failure in any step above leaves the registry and current_ unchanged.
  dbs_[name] = std::move(db);
  current_ = raw;
  return raw;
}

// An open database of the same name is closed first, which gives up its file and lock before
// Container::create() removes the old files. The new, empty container is then opened exclusively,
// as addTable() requires.
Result<Database*> Environment::createDatabase(const std::string& folder, std::string_view name) {
  std::string n = text::lower(name);
  if (Database* d = database(n)) {
    if (current_ == d) current_ = nullptr;
    dbs_.erase(n);
  }
  KV_RETURN_IF_ERROR(Container::create(folder, name, {}, {}));
  return openDatabase(joinPath(absolutePath(folder), text::upper(name) + ".DBC"), true);
}

Status Environment::addTable(std::string_view database, const ContainerTable& table) {
  // `this->` is needed because the parameter `database` hides the method. A database attached as a
  // whole folder has an empty path_ and no container to add to, so it is reported as not open.
  Database* d = this->database(database);
  if (!d || d->path_.empty()) return Status(Code::kNotFound, "資料庫 " + std::string(database) + " 未開啟");
  if (!d->exclusive_) return Status(Code::kInvalid, "資料庫 " + d->name_ + " 須以獨占方式開啟才能加入資料表");
  // The container's own lock is released while its files are renamed.
  d->dbc_.reset();
  Status st = Container::addTable(d->path_, table);
  // The container is reopened and locked again even when the append failed, so the database stays
  // usable. If the reopen fails as well, the append's error is the one returned.
  auto f = File::open(d->path_, File::Access::kReadWrite);
  if (!f.ok()) return st.ok() ? f.status() : st;
  KV_RETURN_IF_ERROR(f.value()->lock(lock_layout::kInUseMarker, 1, LockKind::kExclusive, LockWait::noWait()));
  d->dbc_ = std::move(f.value());
  // The list in memory follows the file only on success, with table and field names lower-cased as
  // read() gives them. The tags keep their expressions here, unlike those of a container read from
  // disk.
  if (st.ok()) {
    ContainerTable t = table;
    t.name = text::lower(t.name);
    for (auto& fn : t.fieldNames) fn = text::lower(fn);
    d->tables_[t.name] = std::move(t);
  }
  return st;
}

}  // namespace kv
