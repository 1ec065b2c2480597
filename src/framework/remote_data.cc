/*
 * Buffers a master and its detail rows read from a database server and writes the changes back in
 * one server transaction. RemoteForm asks the server for a key, load() puts it into pdispkey_ and
 * refills the views, and edits stay in RemoteView rows marked with a state until save() or
 * remove() has saveView turn the marked rows into statements. Both open the transaction with
 * sqlsettrans mode 2, commit, and return to mode 1; after a failed write or commit they roll back
 * first. Names are checked before they enter SQL text, while keys and column values travel as
 * bound parameters.
 */
#include "framework/remote_data.h"

#include "engine/text.h"
#include "framework/cmdmenu_logic.h"
#include "shell/remote_procedures.h"
#include "shell/settings_positions.h"

namespace kv::framework {

namespace {

using shell::SqlValue;

const char* const kNoChannel = "W通道無法建立,請重新進入";

// An empty column list is refused too, because the SELECT and INSERT built from it need at least
// one name. rowKey may be empty; requery then leaves out ORDER BY.
bool namesOk(const RemoteViewDef& d) {
  if (!shell::sqlIdentifier(d.table) || !shell::sqlIdentifier(d.keyField) || d.columns.empty()) return false;
  for (const std::string& c : d.columns)
    if (!shell::sqlIdentifier(c)) return false;
  for (const std::string& c : d.rowKey)
    if (!shell::sqlIdentifier(c)) return false;
  return true;
}

// The form's own condition text: no statement separator and no comment.
bool conditionOk(const std::string& w) {
  return w.find(';') == std::string::npos && w.find("--") == std::string::npos && w.find("/*") == std::string::npos;
}

// The suffix goes after each name and the separator between names: {"a", "b"} with ", " and " = ?"
// gives "a = ?, b = ?", the SET list of an UPDATE.
std::string joined(const std::vector<std::string>& names, const char* sep, const char* suffix = "") {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += sep;
    out += names[i] + suffix;
  }
  return out;
}

// Matches without regard to case and returns the position in d.columns, which is also the position
// in a row's values. An unknown name gives -1, so callers must test the result before casting it
// to size_t.
int columnOf(const RemoteViewDef& d, const std::string& name) {
  const std::string want = kv::text::lower(name);
  for (size_t i = 0; i < d.columns.size(); ++i)
    if (kv::text::lower(d.columns[i]) == want) return static_cast<int>(i);
  return -1;
}

// The condition that names a row as it was read: every column at its read
// value (NULL as IS NULL), so that a row changed meanwhile is not found.
std::string sameRow(const RemoteViewDef& d, const RemoteRow& r, std::vector<SqlValue>& params) {
  // Columns a, b, c read as 1, NULL, x give "a = ? AND b IS NULL AND c = ?" and append two
  // parameters. The values are appended after whatever params already holds, so the caller must
  // place this condition last in its statement.
  std::string cond;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    if (i) cond += " AND ";
    // In SQL "column = NULL" matches no row, so a column read as NULL needs IS NULL and takes no
    // parameter.
    if (r.original[i]) {
      cond += d.columns[i] + " = ?";
      params.push_back(r.original[i]);
    } else {
      cond += d.columns[i] + " IS NULL";
    }
  }
  return cond;
}

}  // namespace

kv::Status RemoteView::requery(const shell::RuntimeContext& ctx, const std::string& key) {
  // The old rows go before anything can fail, so after an error the view is empty rather than
  // showing the rows of another key.
  rows_.clear();
  if (!namesOk(def_)) return kv::Status(kv::Code::kInvalid, "遠端資料表或欄位名稱不正確:" + def_.table);
  // The select list follows def_.columns, which is why a column's index can later be used directly
  // on original and current.
  std::string sql = "SELECT " + joined(def_.columns, ", ") + " FROM " + def_.table + " WHERE " + def_.keyField + " = ?";
  if (!def_.rowKey.empty()) sql += " ORDER BY " + joined(def_.rowKey, ", ");
  kv::Result<shell::SqlResult> r = shell::remoteConnections(ctx).exec(ctx._xConnectionid, sql, {key});
  if (!r.ok()) return r.status();
  for (std::vector<SqlValue>& row : r->rows) {
    RemoteRow rr;
    // original gets a copy and current takes the row itself, so the copy must come first; the move
    // leaves row without its values.
    rr.original = row;
    rr.current = std::move(row);
    rows_.push_back(std::move(rr));
  }
  return kv::Status::Ok();
}

// The row starts with one NULL per column so that set() can index it at once. original stays
// empty, which is why saveView must not build a sameRow condition for a new row.
size_t RemoteView::append() {
  RemoteRow r;
  r.current.assign(def_.columns.size(), SqlValue{});
  r.state = RemoteRow::kNew;
  rows_.push_back(std::move(r));
  return rows_.size() - 1;
}

kv::Status RemoteView::set(size_t row, const std::string& column, SqlValue value) {
  const int c = columnOf(def_, column);
  if (row >= rows_.size() || c < 0) return kv::Status(kv::Code::kInvalid, "no such row or column: " + column);
  RemoteRow& r = rows_[row];
  r.current[static_cast<size_t>(c)] = std::move(value);
  // Only a clean row becomes changed. A new row must stay new to be inserted with its final
  // values, and a deleted row stays deleted.
  if (r.state == RemoteRow::kClean) r.state = RemoteRow::kChanged;
  return kv::Status::Ok();
}

void RemoteView::remove(size_t row) {
  if (row >= rows_.size()) return;
  // A new row does not exist on the server, so it is simply dropped. This shifts the later rows
  // down by one index; a row that was read keeps its place and is marked for the DELETE.
  if (rows_[row].state == RemoteRow::kNew) {
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    return;
  }
  rows_[row].state = RemoteRow::kDeleted;
}

std::optional<std::string> RemoteView::value(size_t row, const std::string& column) const {
  const int c = columnOf(def_, column);
  // A missing row or column and a NULL value both come back as nullopt, so the caller cannot tell
  // them apart here.
  if (row >= rows_.size() || c < 0) return std::nullopt;
  return rows_[row].current[static_cast<size_t>(c)];
}

bool RemoteView::changed() const {
  for (const RemoteRow& r : rows_)
    if (r.state != RemoteRow::kClean) return true;
  return false;
}

// The "?" marks must keep the order in which askKey binds: the current key for back and next, then
// the groups. For kNext with a condition w and no group limit the TOP form is "SELECT TOP 1 k FROM
// t WHERE k > ? AND (w) ORDER BY k ASC".
std::string keyQuery(const RemoteFormConfig& c, RemoteMove move, bool maxMinForm, size_t groups) {
  const std::string& k = c.psqlmainfield;
  std::vector<std::string> conds;
  if (move == RemoteMove::kNext) conds.push_back(k + " > ?");
  if (move == RemoteMove::kBack) conds.push_back(k + " < ?");
  // The parentheses keep an OR inside the condition from escaping the AND that joins it to the
  // other conditions.
  if (!kv::text::trim(c.psqlwhere).empty()) conds.push_back("(" + c.psqlwhere + ")");
  if (c.pcsview) {
    std::string in = c.pdtgfield + " IN (";
    for (size_t i = 0; i < groups; ++i) in += i ? ", ?" : "?";
    // "IN ()" is not valid SQL, so a user without any group gets "1 = 0", which matches no row.
    // Three groups give "IN (?, ?, ?)".
    conds.push_back(groups ? in + ")" : "1 = 0");
  }
  const std::string where = conds.empty() ? "" : " WHERE " + joined(conds, " AND ");
  // Going back takes the largest of the smaller keys and going next the smallest of the larger
  // ones, so kBack sorts like kEnd and kNext like kTop.
  const bool largest = move == RemoteMove::kEnd || move == RemoteMove::kBack;
  if (maxMinForm) return std::string("SELECT ") + (largest ? "MAX(" : "MIN(") + k + ") FROM " + c.psqlmaindbf + where;
  return "SELECT TOP 1 " + k + " FROM " + c.psqlmaindbf + where + " ORDER BY " + k + (largest ? " DESC" : " ASC");
}

kv::Result<std::optional<kv::Value>> remoteExtreme(const shell::RuntimeContext& ctx, const std::string& table,
                                                   const std::string& field, bool largest) {
  if (!shell::sqlIdentifier(table) || !shell::sqlIdentifier(field))
    return kv::Status(kv::Code::kInvalid, "遠端資料表或欄位名稱不正確:" + table);
  const std::string sql = std::string("SELECT ") + (largest ? "MAX(" : "MIN(") + field + ") FROM " + table;
  kv::Result<shell::SqlResult> r = shell::remoteConnections(ctx).exec(ctx._xConnectionid, sql);
  if (!r.ok()) return r.status();
  // MAX and MIN over an empty table return one row holding NULL, so the value is tested as well as
  // the row count.
  if (r->rows.empty() || r->rows[0].empty() || !r->rows[0][0]) return std::optional<kv::Value>();
  const std::string& v = *r->rows[0][0];
  // "2024-03-05" is turned into "20240305" for fromDtos. A text of another length, such as one
  // with a time after the date, or one that yields an empty date, is returned as text.
  if (v.size() == 10 && v[4] == '-' && v[7] == '-') {
    const kv::Date d = kv::Date::fromDtos(v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2));
    if (!d.isEmpty()) return std::optional<kv::Value>(kv::Value::date(d));
  }
  return std::optional<kv::Value>(kv::Value::text(v));
}

// Splits _xDtglist at the commas, trims each piece and drops empty ones: "A, ,B" gives A and B.
// Without pcsview the result is empty and keyQuery adds no group condition.
std::vector<SqlValue> RemoteForm::groups() const {
  std::vector<SqlValue> out;
  if (!config_.pcsview) return out;
  const std::string list = ctx_._xDtglist;
  size_t from = 0;
  while (from <= list.size()) {
    const size_t comma = list.find(',', from);
    const std::string g = kv::text::trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!g.empty()) out.push_back(g);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

kv::Status RemoteForm::load(const std::string& key) {
  // The key is stored before the views are read, so it stays the new one even when a requery
  // fails. The first failure ends the load and leaves the remaining detail views with their old
  // rows.
  pdispkey_ = key;
  KV_RETURN_IF_ERROR(master_.requery(ctx_, key));
  for (std::optional<RemoteView>& v : items_)
    if (v) KV_RETURN_IF_ERROR(v->requery(ctx_, key));
  return kv::Status::Ok();
}

kv::Status RemoteForm::psqlquery() {
  if (!shell::sqlIdentifier(config_.psqlmaindbf) || !shell::sqlIdentifier(config_.psqlmainfield) ||
      !conditionOk(config_.psqlwhere) || (config_.pcsview && !shell::sqlIdentifier(config_.pdtgfield)))
    return kv::Status(kv::Code::kInvalid, "遠端資料表或欄位名稱不正確:" + config_.psqlmaindbf);
  // The MAX form has no current key to bind, so the groups are the whole parameter list.
  const std::vector<SqlValue> params = groups();
  kv::Result<shell::SqlResult> r = shell::remoteConnections(ctx_).exec(
      ctx_._xConnectionid, keyQuery(config_, RemoteMove::kEnd, true, params.size()), params);
  if (!r.ok()) return r.status();
  // An empty result and a NULL maximum both become a NULL key, and load() then runs with an empty
  // string.
  const SqlValue key = r->rows.empty() || r->rows[0].empty() ? SqlValue{} : r->rows[0][0];
  return load(key.value_or(std::string()));
}

kv::Result<SqlValue> RemoteForm::askKey(RemoteMove m) {
  if (!shell::sqlIdentifier(config_.psqlmaindbf) || !shell::sqlIdentifier(config_.psqlmainfield) ||
      !conditionOk(config_.psqlwhere) || (config_.pcsview && !shell::sqlIdentifier(config_.pdtgfield)))
    return kv::Status(kv::Code::kInvalid, "遠端資料表或欄位名稱不正確:" + config_.psqlmaindbf);
  std::vector<SqlValue> params;
  // Back and next compare with pdispkey_, which fills the first "?"; top and end have no such
  // mark. That is why one is taken off again when the groups are counted below.
  const bool step = m == RemoteMove::kBack || m == RemoteMove::kNext;
  if (step) params.push_back(pdispkey_);
  for (SqlValue& g : groups()) params.push_back(std::move(g));
  const bool maxMin = shell::is(ctx_, shell::mark::kRemoteNeighbour, "2");
  kv::Result<shell::SqlResult> r = shell::remoteConnections(ctx_).exec(
      ctx_._xConnectionid, keyQuery(config_, m, maxMin, params.size() - (step ? 1 : 0)), params);
  if (!r.ok()) return r.status();
  // The TOP form returns no row when nothing matches and the MAX / MIN form returns a row with
  // NULL; both end up as a NULL key here.
  return r->rows.empty() || r->rows[0].empty() ? SqlValue{} : r->rows[0][0];
}

kv::Status RemoteForm::move(RemoteMove m) {
  kv::Result<SqlValue> key = askKey(m);
  if (!key.ok()) {
    ctx_.msgbox(kNoChannel);
    return key.status();
  }
  // Running past either end is not an error: the user gets a message, the views and pdispkey_ stay
  // as they are, and the status is Ok.
  if (!*key) {
    ctx_.msgbox(m == RemoteMove::kBack ? "S已最上一筆" : m == RemoteMove::kNext ? "S已最後一筆" : "S檔內無任何資料");
    return kv::Status::Ok();
  }
  return load(**key);
}

kv::Result<bool> RemoteForm::keyExists(const std::string& table, const std::string& keyField, const std::string& value) {
  // One status serves for refused names and for a failed query, so the field shows the same
  // message in both cases.
  const kv::Status noChannel(kv::Code::kIoError, "無法連接資料通道,請重新執行");
  if (!shell::sqlIdentifier(table) || !shell::sqlIdentifier(keyField) || !conditionOk(config_.psqlwhere)) return noChannel;
  std::string sql = "SELECT " + keyField + " FROM " + table + " WHERE " + keyField + " = ?";
  if (!kv::text::trim(config_.psqlwhere).empty()) sql += " AND (" + config_.psqlwhere + ")";
  kv::Result<shell::SqlResult> r = shell::remoteConnections(ctx_).exec(ctx_._xConnectionid, sql, {value});
  if (!r.ok()) return noChannel;
  return !r->rows.empty();
}

// Writes the view's marked rows one by one on connection h and stops at the first failure. The
// caller must have opened the transaction and must commit or roll back. Row states are not reset
// here; that happens when the views are read again.
kv::Status RemoteForm::saveView(int64_t h, RemoteView& v, bool* conflict) {
  const RemoteViewDef& d = v.def_;
  if (!namesOk(d)) return kv::Status(kv::Code::kInvalid, "遠端資料表或欄位名稱不正確:" + d.table);
  shell::RemoteConnections& links = shell::remoteConnections(ctx_);
  const int link = columnOf(d, d.keyField);
  for (RemoteRow& r : v.rows_) {
    std::vector<SqlValue> params;
    std::string sql;
    // An update or delete has to hit its row; an insert has no earlier row to miss, so kNew turns
    // the check off.
    bool mustTouch = true;
    switch (r.state) {
      case RemoteRow::kClean:
        continue;
      case RemoteRow::kNew: {
        // A new detail row belongs to the master on screen.
        if (link >= 0 && !r.current[static_cast<size_t>(link)] && &v != &master_)
          r.current[static_cast<size_t>(link)] = pdispkey_;
        std::string marks;
        for (size_t i = 0; i < d.columns.size(); ++i) marks += i ? ", ?" : "?";
        sql = "INSERT INTO " + d.table + " (" + joined(d.columns, ", ") + ") VALUES (" + marks + ")";
        params = r.current;
        mustTouch = false;
        break;
      }
      case RemoteRow::kChanged:
        sql = "UPDATE " + d.table + " SET " + joined(d.columns, ", ", " = ?") + " WHERE ";
        // The new values fill the SET marks and must come before those sameRow appends. With three
        // columns, one of them read as NULL, that makes 3 + 2 = 5 parameters.
        params = r.current;
        sql += sameRow(d, r, params);
        break;
      case RemoteRow::kDeleted:
        sql = "DELETE FROM " + d.table + " WHERE ";
        sql += sameRow(d, r, params);
        break;
    }
    kv::Result<shell::SqlResult> res = links.exec(h, sql, params);
    if (!res.ok()) return res.status();
    // No row matched the values as read, so the row was changed or removed since then. The flag
    // lets the caller tell this from a failed statement.
    if (mustTouch && res->affected == 0) {
      *conflict = true;
      return kv::Status(kv::Code::kConflict, "資料已被其他使用者異動:" + d.table);
    }
  }
  return kv::Status::Ok();
}

// Rolls back, reports the failure and, unless the entries are kept, reloads at the largest key and
// returns the form to browsing. With keepEntries the caller must have restored the views before
// the call.
void RemoteForm::failedSave(RemoteSaveResult& r, const std::string& map, bool keepEntries) {
  const int64_t h = ctx_._xConnectionid;
  shell::RemoteConnections& links = shell::remoteConnections(ctx_);
  // Nothing of the save stays on the server; a lost connection has lost its
  // transaction with it.
  (void)links.rollback(h);
  (void)links.setTransactionMode(h, 1);
  ctx_.msgbox(saveFailedMessage(map));
  r.outcome = kOutcomeRevert;
  if (keepEntries) return;  // the caller put the user's entries back; still adding or editing
  (void)psqlquery();
  state_.pcondflag = kBrowsing;
  state_.pnewflag = false;
}

RemoteSaveResult RemoteForm::save() {
  RemoteSaveResult out;
  const int64_t h = ctx_._xConnectionid;
  const bool keep = shell::is(ctx_, shell::mark::kFailedSave, "1");
  // Position 64 "1": the user's entries are copied before the commit and put
  // back after a failure.
  const RemoteView masterCopy = master_;
  const std::array<std::optional<RemoteView>, 10> itemsCopy = items_;
  // Nothing has been sent yet, so there is nothing to roll back. With position 64 "1" the buffered
  // entries and the form state are left untouched.
  if (shell::sqlsettrans(ctx_, h, 2) != 1) {
    out.outcome = kOutcomeRevert;
    out.error = "transaction mode";
    if (!keep) {
      (void)psqlquery();
      state_.pcondflag = kBrowsing;
      state_.pnewflag = false;
    }
    return out;
  }
  // The flags start as true, so a view that was not tried is not marked as failed. When the commit
  // itself fails they are all still true.
  bool masterOk = true;
  std::array<bool, 10> itemsOk;
  itemsOk.fill(true);
  // The master goes first, so that a new detail row finds its master if the server enforces the
  // reference.
  kv::Status st = saveView(h, master_, &out.conflict);
  masterOk = st.ok();
  // The server's transaction is lost at its first failure: what follows is
  // not tried, and the map marks the view that failed.
  for (size_t i = 0; st.ok() && i < items_.size(); ++i) {
    if (!items_[i]) continue;
    st = saveView(h, *items_[i], &out.conflict);
    itemsOk[i] = st.ok();
  }
  if (st.ok() && shell::sqlsetcomi(ctx_, h) != 1) st = kv::Status(kv::Code::kIoError, "commit");
  if (!st.ok()) {
    out.error = st.message();
    if (keep) {
      master_ = masterCopy;
      items_ = itemsCopy;
    }
    failedSave(out, failureMap(masterOk, itemsOk), keep);
    return out;
  }
  (void)shell::sqlsettrans(ctx_, h, 1);
  out.outcome = kOutcomeCommit;
  // The key is taken from the saved row because it may differ from pdispkey_, as it does for a new
  // master. If it is NULL or there is no master row, the reload uses pdispkey_.
  const int key = columnOf(master_.def_, config_.psqlmainfield);
  const SqlValue saved =
      key >= 0 && !master_.rows_.empty() ? master_.rows_.front().current[static_cast<size_t>(key)] : SqlValue{};
  (void)load(saved.value_or(pdispkey_));
  return out;
}

RemoteSaveResult RemoteForm::remove() {
  RemoteSaveResult out;
  // Without a master row there is nothing to delete, and this counts as a success without a call
  // to the server.
  if (master_.rows_.empty()) {
    out.outcome = kOutcomeCommit;
    return out;
  }
  if (shell::is(ctx_, shell::mark::kKeepItemsOnDelete, "1") && config_.pkillmark) {
    // Marked, not removed: the header row carries delmark and deldate, its
    // details stay as they are.
    for (RemoteRow& r : master_.rows_) {
      // Both columns must be part of the master's definition. If one is missing the delete is
      // refused before a transaction is opened.
      const int dm = columnOf(master_.def_, "delmark"), dd = columnOf(master_.def_, "deldate");
      if (dm < 0 || dd < 0) {
        ctx_.msgbox("S存檔不成功!請重存!");
        out.outcome = kOutcomeRevert;
        out.error = "delmark/deldate missing";
        return out;
      }
      r.current[static_cast<size_t>(dm)] = std::string("1");
      const kv::Date& t = ctx_._xToday;
      // dtos() gives "20240305", which is cut into "2024-03-05"; an empty _xToday is stored as
      // NULL.
      r.current[static_cast<size_t>(dd)] = t.isEmpty() ? SqlValue{} : SqlValue{t.dtos().substr(0, 4) + "-" +
                                                                              t.dtos().substr(4, 2) + "-" +
                                                                              t.dtos().substr(6, 2)};
      // Without this change of state saveView would skip the row and the mark would not reach the
      // server.
      if (r.state == RemoteRow::kClean) r.state = RemoteRow::kChanged;
    }
  } else {
    for (size_t i = 0; i < master_.rows_.size(); ++i) master_.remove(i);
    for (std::optional<RemoteView>& v : items_)
      if (v)
        for (size_t i = 0; i < v->rows_.size(); ++i) v->remove(i);
  }
  const int64_t h = ctx_._xConnectionid;
  kv::Status st = shell::sqlsettrans(ctx_, h, 2) == 1 ? kv::Status::Ok() : kv::Status(kv::Code::kIoError, "mode");
  // Details first, so that a server's reference from detail to master holds.
  for (size_t i = 0; st.ok() && i < items_.size(); ++i)
    if (items_[i]) st = saveView(h, *items_[i], &out.conflict);
  if (st.ok()) st = saveView(h, master_, &out.conflict);
  if (st.ok() && shell::sqlsetcomi(ctx_, h) != 1) st = kv::Status(kv::Code::kIoError, "commit");
  shell::RemoteConnections& links = shell::remoteConnections(ctx_);
  if (!st.ok()) {
    (void)links.rollback(h);
    (void)links.setTransactionMode(h, 1);
    ctx_.msgbox("S存檔不成功!請重存!");
    out.outcome = kOutcomeRevert;
    out.error = st.message();
    (void)psqlquery();
    return out;
  }
  (void)shell::sqlsettrans(ctx_, h, 1);
  out.outcome = kOutcomeCommit;
  // The next key after the one deleted, else the largest.
  kv::Result<SqlValue> next = askKey(RemoteMove::kNext);
  if (next.ok() && *next) (void)load(**next);
  else (void)psqlquery();
  return out;
}

}  // namespace kv::framework
