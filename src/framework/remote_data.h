// The framework's remote-data mode: a form's master and detail cursors as
// views of a database server over the run's one shared connection
// (_xConnectionid), the navigator and the lookup fields asking the server for
// keys, and the command bar's save and delete in one server transaction.  No
// window of the system switches the mode on; a form that does sets
// `psqlview` on its bars and fills a RemoteForm.
//
// Every value travels as a bound parameter.  Table and column names come
// from the form's definition and are checked as plain SQL names before any
// statement is built; `psqlwhere` is the form's own condition text (never
// typed by a user) and is refused when it holds a ";" or a comment.
//
// A save is optimistic: an update or delete names the row by its key and
// by the values it had when it was read, so a row another user changed or
// removed in the meantime makes the save fail (a conflict), and the whole
// transaction is rolled back, as is any other failure, a lost connection
// included.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "framework/form_state.h"
#include "shell/remote_db.h"
#include "shell/runtime_context.h"

namespace kv::framework {

// One view of a server table: its rows whose `keyField` equals the form's
// `pdispkey`.  `rowKey` names the columns that identify a row for updates
// (the master: its key field; a detail: the link and its line number).
struct RemoteViewDef {
  std::string table;
  std::string keyField;
  std::vector<std::string> columns;
  std::vector<std::string> rowKey;
};

struct RemoteRow {
  enum State { kClean, kNew, kChanged, kDeleted };
  std::vector<shell::SqlValue> original;  // as read (empty for a new row)
  std::vector<shell::SqlValue> current;
  State state = kClean;
};

class RemoteView {
 public:
  RemoteView() = default;
  explicit RemoteView(RemoteViewDef def) : def_(std::move(def)) {}

  const RemoteViewDef& def() const { return def_; }
  std::vector<RemoteRow>& rows() { return rows_; }
  const std::vector<RemoteRow>& rows() const { return rows_; }

  // Fills the view anew with the rows of `key` (every buffered change is
  // dropped).
  kv::Status requery(const shell::RuntimeContext& ctx, const std::string& key);

  // Buffered changes.
  size_t append();  // a new row of NULLs; its index
  kv::Status set(size_t row, const std::string& column, shell::SqlValue value);
  void remove(size_t row);
  std::optional<std::string> value(size_t row, const std::string& column) const;
  bool changed() const;

 private:
  friend class RemoteForm;
  RemoteViewDef def_;
  std::vector<RemoteRow> rows_;
};

struct RemoteFormConfig {
  std::string psqlmaindbf;    // the master's server table
  std::string psqlmainfield;  // its key column
  std::string psqlwhere;      // extra condition of the key queries; empty: none
  bool pcsview = false;       // key moves limited to the user's data groups
  std::string pdtgfield = "dtgno";  // the data-group column for pcsview
  bool pkillmark = true;      // with 76 "1": delete marks delmark/deldate
};

enum class RemoteMove { kTop, kEnd, kBack, kNext };

// The statement that asks for a neighbouring or extreme key.  Settings
// position 21 "2": MAX / MIN, as an Oracle server accepts it; any other
// value TOP 1 in key order, as SQL Server does.  Parameters in order: the
// current key (back and next), then the data groups (pcsview).
std::string keyQuery(const RemoteFormConfig& c, RemoteMove move, bool maxMinForm, size_t groups);

// The range pickers' remote mode: the smallest or largest `field` of the
// server table `table` on the shared connection, as a value: a date for a
// server date ("yyyy-mm-dd"), else the text; nothing when the table has no
// rows.  Fails for names that are no plain SQL names and when the query
// fails (the picker then shows "W通道無法建立,請重新進入").
kv::Result<std::optional<kv::Value>> remoteExtreme(const shell::RuntimeContext& ctx, const std::string& table,
                                                   const std::string& field, bool largest);

struct RemoteSaveResult {
  std::string outcome = kOutcomeAbort;  // "COMMIT" or "REVERT"
  bool conflict = false;                // a row was changed by another user
  std::string error;                    // what failed (for the log)
};

class RemoteForm {
 public:
  RemoteForm(shell::RuntimeContext& ctx, FormState& state) : ctx_(ctx), state_(state) {}

  RemoteFormConfig& config() { return config_; }
  RemoteView& master() { return master_; }
  std::array<std::optional<RemoteView>, 10>& items() { return items_; }
  const std::string& pdispkey() const { return pdispkey_; }

  // `psqlquery`: the largest key (with psqlwhere) into pdispkey and the
  // views reloaded; an empty table leaves pdispkey empty and the views empty.
  kv::Status psqlquery();
  // Reloads the master and detail views for `key`.
  kv::Status load(const std::string& key);

  // The navigator over the server: the key asked for, then the views
  // reloaded.  The messages of the local navigator when there is no such
  // key ("S檔內無任何資料", "S已最上一筆", "S已最後一筆"), and the box
  // "W通道無法建立,請重新進入" when the query fails.
  kv::Status move(RemoteMove m);

  // The lookup field's check over the server (the `lookup` of leaveCheck,
  // lookup_logic.h): whether `table` holds a row whose `keyField` equals
  // `value` (with psqlwhere).  A failed query fails with
  // "無法連接資料通道,請重新執行", which the field shows.
  kv::Result<bool> keyExists(const std::string& table, const std::string& keyField, const std::string& value);

  // The command bar's save of the master and its details in one server
  // transaction.  Failure: rolled back; with position 64 "1" the user's
  // entries are kept and the state stays adding or editing, otherwise the
  // views are reloaded at the largest key and the form is browsing.  The
  // message "S存檔不成功!請檢查及重新輸入!(<map>)" tells which view failed.
  RemoteSaveResult save();
  // The command bar's delete of the current master row: with position 76
  // "1" and pkillmark the row is marked (delmark 1, deldate _xToday) and the
  // details stay, else the master and its detail rows are removed.
  RemoteSaveResult remove();

 private:
  kv::Result<shell::SqlValue> askKey(RemoteMove m);  // the key, or NULL when there is none
  kv::Status saveView(int64_t h, RemoteView& v, bool* conflict);
  std::vector<shell::SqlValue> groups() const;
  std::string where(bool first) const;
  void failedSave(RemoteSaveResult& r, const std::string& map, bool keepEntries);

  shell::RuntimeContext& ctx_;
  FormState& state_;
  RemoteFormConfig config_;
  RemoteView master_;
  std::array<std::optional<RemoteView>, 10> items_;
  std::string pdispkey_;
};

}  // namespace kv::framework
