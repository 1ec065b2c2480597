/*
 * Keeps the set of tables, views and parameters that are open together, with at most one
 * transaction over them. A name is resolved to a file, the file to a TableHandle shared by the
 * cursors on it, and the new cursor is stored under its lower-case alias. The handle maps hold
 * weak references, so it is the cursors that keep a table open. Commit and rollback detach the
 * transaction from the workspace before finishing it, and also settle the changes of unbuffered
 * cursors.
 */
#include "engine/workspace.h"

#include "engine/journal.h"
#include "engine/text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

#include "engine/dbc.h"

namespace kv {

namespace {



// "/x/qzcrm" or "/x/qzcrm.dbf" -> the existing .DBF path in any case.
std::string dbfPath(const std::string& p) {
  std::string base = p;
  std::string low = text::lower(p);
  // The extension is cut in any case, so "QzCrm.Dbf" becomes "QzCrm" and is tried as "QzCrm.DBF",
  // then "QzCrm.dbf". The size test keeps a bare ".dbf" from becoming an empty name.
  if (low.size() > 4 && low.compare(low.size() - 4, 4, ".dbf") == 0) base = p.substr(0, p.size() - 4);
  // The spellings the builders write are tried before a folder scan.
  for (const char* ext : {".DBF", ".dbf"}) {
    struct stat st;
    if (::stat((base + ext).c_str(), &st) == 0) return base + ext;
  }
  std::string found = resolveExisting(base + ".dbf");
  // With no file found, the .DBF spelling is still returned, so the caller gets a path to name in
  // its error.
  return found.empty() ? base + ".DBF" : found;
}

}  // namespace

Workspace::Workspace(Environment* env) : env_(env) {}

Workspace::~Workspace() {
  // The rollback comes before the cursors go: queued operations hold plain TableHandle pointers,
  // and closeAll does not look for queued rows as close does.
  if (txn_) txn_->rollback();
  txn_.reset();
  closeAll();
}

Result<std::pair<std::string, std::string>> Workspace::resolveTable(std::string_view name) const {
  std::string n(name);
  // "qz!qzcrm" names database "qz" and table "qzcrm"; with an explicit database, any failure is an
  // error and nothing else is tried.
  auto bang = n.find('!');
  if (bang != std::string::npos) {
    if (!env_) return Status(Code::kNotFound, "資料表 " + n + " 所屬的資料庫未開啟");
    const Database* db = env_->database(n.substr(0, bang));
    if (!db) return Status(Code::kNotFound, "資料庫 " + n.substr(0, bang) + " 未開啟");
    auto p = db->tablePath(n.substr(bang + 1));
    if (!p.ok()) return p.status();
    return std::make_pair(p.value(), db->name());
  }
  // A bare name is tried in the current database first. If it is not found there, or the name
  // contains a slash, it is returned as given with an empty database name, which marks a free
  // table.
  if (n.find('/') == std::string::npos && env_) {
    if (const Database* db = env_->current()) {
      auto p = db->tablePath(n);
      if (p.ok()) return std::make_pair(p.value(), db->name());
    }
  }
  return std::make_pair(n, std::string());
}

Result<std::shared_ptr<TableHandle>> Workspace::openTable(const std::string& path, const std::string& database,
                                                          bool exclusive) {
  // A table asked for again by the name it was opened with is found without
  // looking its file up on disk (the numbering asks at every take).
  const bool plain = !path.empty() && path[0] == '/';
  // Only absolute paths use the name cache, because a relative one would mean another file after a
  // change of working directory.
  if (plain) {
    auto named = byName_.find(path);
    if (named != byName_.end()) {
      if (auto h = named->second.lock()) {
        // An expired handle, or a shared one when exclusive use is asked for, falls through to the
        // full lookup below, which reopens the first and refuses the second.
        if (!exclusive || h->table->mode() == Table::Mode::kExclusive) return h;
      }
    }
  }
  std::string dbf = absolutePath(dbfPath(path));
  auto it = tables_.find(dbf);
  if (it != tables_.end()) {
    if (auto h = it->second.lock()) {
      // A handle already open exclusively also serves a shared request, but a shared one cannot be
      // upgraded, since other cursors may be using it.
      if (exclusive && h->table->mode() != Table::Mode::kExclusive)
        return Status(Code::kInUse, dbf + " 已在本工作區以共用方式開啟");
      if (plain) byName_[path] = h;
      return h;
    }
  }
  // Recovery has to precede the open, so that a journal left by a dead process is dealt with
  // before the table is read.
  if (env_) KV_RETURN_IF_ERROR(env_->recoverFolderOf(dbf));
  auto t = Table::open(dbf, exclusive ? Table::Mode::kExclusive : Table::Mode::kShared, txnOptions_.lockWait);
  if (!t.ok()) return t.status();
  auto h = std::make_shared<TableHandle>();
  h->table = std::move(t.value());
  h->path = absolutePath(h->table->path());
  h->folder = std::filesystem::path(h->path).parent_path().string();
  std::string file = std::filesystem::path(h->path).stem().string();
  h->name = text::lower(file);
  h->database = text::lower(database);
  tables_[h->path] = h;
  // The opened table may report another spelling of its path than the one asked for; storing both
  // keys lets either find the same handle.
  if (h->path != dbf) tables_[dbf] = h;
  if (plain) byName_[path] = h;
  return h;
}

Result<Cursor*> Workspace::useTable(std::string_view name, const OpenOptions& options) {
  auto where = resolveTable(name);
  if (!where.ok()) return where.status();
  std::string alias = text::lower(options.alias);
  // Without a given alias, the name loses its database prefix, folder and extension: "qz!qzcrm"
  // and "/x/QZCRM.DBF" both give "qzcrm".
  if (alias.empty()) {
    std::string n(name);
    auto bang = n.find('!');
    if (bang != std::string::npos) n = n.substr(bang + 1);
    alias = text::lower(std::filesystem::path(n).stem().string());
  }
  if (cursors_.count(alias)) return Status(Code::kInvalid, "別名 " + alias + " 已在使用中");
  auto h = openTable(where.value().first, where.value().second, options.exclusive);
  if (!h.ok()) return h.status();
  std::unique_ptr<Cursor> c(new Cursor());
  c->ws_ = this;
  c->alias_ = alias;
  c->handle_ = h.value();
  const RecordLayout& layout = c->handle_->table->layout();
  const Database* db = env_ ? env_->database(where.value().second) : nullptr;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldInfo& fi = layout.fields[i];
    if (fi.type == '0' || (fi.flags & 0x01)) continue;  // system fields (the null flags) stay hidden
    CursorField f;
    f.name = text::lower(fi.name);
    // A database table names its fields by their long names.
    if (db) {
      std::string longName = db->longFieldName(c->handle_->name, i, f.name);
      if (!longName.empty()) f.name = longName;
    }
    f.type = fi.type;
    f.width = fi.length;
    f.decimals = fi.decimals;
    // Hidden fields are skipped, so a cursor's field index can be lower than the layout's;
    // baseIndex keeps the layout position for access to the record.
    f.baseIndex = static_cast<int>(i);
    c->fields_.push_back(std::move(f));
  }
  c->order_ = text::lower(options.order);
  c->buffering_ = options.buffering;
  KV_RETURN_IF_ERROR(c->makeSource());
  auto first = c->firstRow();
  if (!first.ok()) return first.status();
  Cursor* raw = c.get();
  // The cursor is registered only after its source and first row are ready, so a failure above
  // leaves aliases and selection untouched.
  cursors_[alias] = std::move(c);
  order_.push_back(alias);
  selected_ = raw;
  return raw;
}

Result<Cursor*> Workspace::useView(const ViewSpec& spec, const OpenOptions& options) {
  std::string alias = text::lower(options.alias.empty() ? std::string(spec.name) : options.alias);
  if (cursors_.count(alias)) return Status(Code::kInvalid, "別名 " + alias + " 已在使用中");
  std::string tableName = std::string(spec.database) + "!" + std::string(spec.table);
  auto where = resolveTable(spec.database.empty() ? std::string(spec.table) : tableName);
  if (!where.ok()) return where.status();
  auto h = openTable(where.value().first, where.value().second, false);
  if (!h.ok()) return h.status();
  auto cv = CompiledView::compile(spec, h.value()->table->layout());
  if (!cv.ok()) return cv.status();
  std::unique_ptr<Cursor> c(new Cursor());
  c->ws_ = this;
  c->alias_ = alias;
  c->handle_ = h.value();
  c->view_ = std::make_unique<CompiledView>(std::move(cv.value()));
  c->fields_ = c->view_->fields;
  // A view never starts unbuffered: kNone is raised to optimistic row buffering.
  c->buffering_ = options.buffering == Buffering::kNone ? Buffering::kOptimisticRow : options.buffering;
  Cursor* raw = c.get();
  cursors_[alias] = std::move(c);
  order_.push_back(alias);
  selected_ = raw;
  if (options.noData) {
    // Open without rows: an empty result until the first requery.
    raw->source_ = nullptr;
    struct Empty : RowSource {
      Result<bool> first() override { return false; }
      Result<bool> last() override { return false; }
      Result<bool> next() override { return false; }
      Result<bool> prev() override { return false; }
      Result<bool> gotoRecno(uint32_t) override { return false; }
      Result<bool> seek(const std::vector<Value>&, bool) override { return false; }
      uint32_t recno() const override { return 0; }
      Result<std::vector<Value>> values() override { return Status(Code::kInvalid, "沒有資料"); }
      int64_t size() const override { return 0; }
    };
    // No fill has run, so the position is set to end of file by hand to agree with a source that
    // has no rows.
    raw->source_ = std::make_unique<Empty>();
    raw->pos_ = Cursor::Pos::kEof;
    return raw;
  }
  // The view is already registered when it is filled, so a failed fill has to close it again to
  // free the alias.
  Status st = raw->requery();
  if (!st.ok()) {
    (void)close(alias);
    return st;
  }
  return raw;
}

// The workspace keeps ownership; the pointer is valid until that alias is closed.
Cursor* Workspace::cursor(std::string_view alias) {
  auto it = cursors_.find(text::lower(alias));
  return it == cursors_.end() ? nullptr : it->second.get();
}

Status Workspace::select(std::string_view alias) {
  Cursor* c = cursor(alias);
  if (!c) return Status(Code::kNotFound, "資料表 " + std::string(alias) + " 未開啟");
  selected_ = c;
  return Status::Ok();
}

Status Workspace::close(std::string_view alias) {
  std::string a = text::lower(alias);
  auto it = cursors_.find(a);
  if (it == cursors_.end()) return Status(Code::kNotFound, "資料表 " + a + " 未開啟");
  // A row queued in the open transaction blocks the close, because its operation still points to
  // the table this cursor helps keep open.
  for (auto id : it->second->buffer_.ids())
    if (it->second->buffer_.find(id)->queued)
      return Status(Code::kInvalid, "資料表 " + a + " 有資料在進行中的交易裡");
  // The selection is cleared before the erase destroys the cursor, or it would dangle.
  if (selected_ == it->second.get()) selected_ = nullptr;
  cursors_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), a), order_.end());
  return Status::Ok();
}

void Workspace::closeAll() {
  // Views first: their parameters may read other cursors.
  selected_ = nullptr;
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) cursors_.erase(*it);
  cursors_.clear();
  order_.clear();
}

std::vector<std::string> Workspace::aliases() const { return order_; }

Status Workspace::begin() {
  if (txn_) return Status(Code::kInvalid, "本工作區已有進行中的交易");
  txn_ = std::make_unique<Transaction>(txnOptions_);
  return Status::Ok();
}

Status Workspace::beginStream(const std::vector<TableHandle*>& tables) {
  KV_RETURN_IF_ERROR(begin());
  Status st = txn_->beginStream(tables);
  // Dropping the failed transaction lets a later begin succeed.
  if (!st.ok()) txn_.reset();
  return st;
}

Status Workspace::commit() {
  if (!txn_) return Status(Code::kInvalid, "沒有進行中的交易");
  // Unbuffered changes made inside the transaction are sent now.
  for (auto& a : order_) {
    Cursor* c = cursors_[a].get();
    // Buffered cursors are passed over: their unsent changes are not part of this commit unless
    // the caller sent them before.
    if (c->buffering() != Buffering::kNone || !c->hasChanges()) continue;
    Status st = c->send(Scope::kAllRows, true);
    if (!st.ok()) {
      auto t = std::move(txn_);
      t->rollback();
      return st;
    }
  }
  // txn_ is empty from here on whatever the outcome, so a new transaction can begin even after a
  // failed commit.
  auto t = std::move(txn_);
  return t->commit();
}

Status Workspace::rollback() {
  if (!txn_) return Status(Code::kInvalid, "沒有進行中的交易");
  auto t = std::move(txn_);
  t->rollback();
  // Unbuffered changes made inside the transaction are dropped with it.
  for (auto& a : order_) {
    Cursor* c = cursors_[a].get();
    // Only unbuffered cursors are reverted here; this loop leaves the pending edits of buffered
    // ones alone.
    if (c->buffering() == Buffering::kNone) (void)c->revert(Scope::kAllRows);
  }
  return Status::Ok();
}

void Workspace::setParameter(std::string_view name, Value v) { parameters_[text::lower(name)] = std::move(v); }

Result<Value> Workspace::parameter(std::string_view name) const {
  auto it = parameters_.find(text::lower(name));
  // A parameter that was never set is an error, which keeps it distinct from one set to null.
  if (it == parameters_.end()) return Status(Code::kNotFound, "未設定參數 " + std::string(name));
  return it->second;
}

}  // namespace kv
