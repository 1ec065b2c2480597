// Workspaces (data sessions): each has its own aliases, selected cursor,
// transaction and open tables.  A process may hold several; the same table
// may be open in several at once (each workspace opens it with a Table of its
// own, so their record locks exclude each other as two workstations do).
//
// Names of tables: "qz!qzcrm" (a table of an open database), a bare name
// ("qzcrm", looked up in the current database, then as a file in the
// current folder) or a path ("/tmp/x1234", ".dbf" optional).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/transaction.h"
#include "engine/viewspec.h"

namespace kv {

class Environment;

struct OpenOptions {
  std::string alias = {};   // default: the table's or view's name
  bool exclusive = false;   // table cursors only
  std::string order = {};   // table cursors: the order tag
  bool noData = false;      // views: open without rows (requery fills)
  Buffering buffering = Buffering::kNone;
};

class Workspace {
 public:
  // `env` may be null: then only paths name tables.
  explicit Workspace(Environment* env = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  Environment* environment() { return env_; }

  Result<Cursor*> useTable(std::string_view name, const OpenOptions& options = {});
  // Opens a view from its catalogue definition; filled at once unless
  // `noData` (parameters must then be resolvable: set them first with
  // setParameter, or open with noData and requery after setting them on the
  // cursor).
  Result<Cursor*> useView(const ViewSpec& spec, const OpenOptions& options = {});

  Cursor* cursor(std::string_view alias);  // any case; null when not open
  Status select(std::string_view alias);
  Cursor* selected() { return selected_; }
  // Closes the cursor (refused with kInvalid while it has rows queued in the
  // open transaction).  Pending buffered changes are dropped.
  Status close(std::string_view alias);
  void closeAll();
  std::vector<std::string> aliases() const;

  // Transactions: everything sent between begin() and commit() is stored
  // all or nothing at commit().  rollback() drops what was sent (the
  // cursors' buffers keep those rows as changed, to be sent again or
  // reverted).  Only one level.
  Status begin();
  // begin() as a streaming transaction over `tables` (Transaction::
  // beginStream): write each row through transaction()->write(); commit()
  // and rollback() end it as usual.
  Status beginStream(const std::vector<TableHandle*>& tables);
  Status commit();
  Status rollback();
  bool inTransaction() const { return txn_ != nullptr; }
  Transaction* transaction() { return txn_.get(); }

  // How long commits and pessimistic locks wait for other workstations.
  void setLockWait(LockWait w) { txnOptions_.lockWait = std::move(w); }
  const LockWait& lockWait() const { return txnOptions_.lockWait; }
  void setDurability(Durability d) { txnOptions_.durability = d; }
  const TransactionOptions& transactionOptions() const { return txnOptions_; }

  // Values that views of this workspace read as parameters when their cursor
  // has none of that name (the opening form's properties).
  void setParameter(std::string_view name, Value v);
  Result<Value> parameter(std::string_view name) const;

  // The open table `path` of this workspace, shared by its cursors; opened
  // when first asked for.
  Result<std::shared_ptr<TableHandle>> openTable(const std::string& path, const std::string& database,
                                                 bool exclusive);
  // Resolves a table name to (path, database).
  Result<std::pair<std::string, std::string>> resolveTable(std::string_view name) const;

 private:
  Environment* env_;
  std::map<std::string, std::unique_ptr<Cursor>> cursors_;  // by lower-case alias
  std::vector<std::string> order_;                          // aliases in opening order
  Cursor* selected_ = nullptr;
  std::map<std::string, std::weak_ptr<TableHandle>> tables_;  // by absolute path
  std::map<std::string, std::weak_ptr<TableHandle>> byName_;  // by the absolute name asked for
  std::unique_ptr<Transaction> txn_;
  TransactionOptions txnOptions_;
  std::map<std::string, Value> parameters_;
};

}  // namespace kv
