// The run's connections to a database server, over unixODBC.
//
// A connection is known to the rest of the program by a number, the handle
// that _xConnectionid holds (positive; 0 none; negative a failed connect).
// Statements always carry their values as bound parameters ("?" in the
// text); no value is ever spliced into a statement.  Text travels as UTF-8:
// parameters are converted from the stored Big5 bytes and results back, at
// this boundary only.
//
// The connection string names the driver "SQL SERVER"; an installation maps
// that name in unixODBC's driver list (odbcinst.ini) to the driver of its
// server.  The database credential is asked of the user each time a
// connection is opened (CredentialPrompt) and is never kept, logged or
// handed to a script: it lives only in the connection string passed to the
// driver, which is wiped after the connect.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace kv::shell {

struct RuntimeContext;

// A parameter or result value: stored bytes, or nothing for NULL.
using SqlValue = std::optional<std::string>;

struct SqlResult {
  std::vector<std::string> columns;           // lower-cased names
  std::vector<std::vector<SqlValue>> rows;    // in the server's order
  int64_t affected = -1;                      // rows changed (-1: not told)
  bool hasCursor() const { return !columns.empty(); }
  // Index of a column by name (any letter case), -1 when absent.
  int column(std::string_view name) const;
};

// The user id and password of the database, as typed (UTF-8).
struct DbCredential {
  std::string uid;
  std::string pwd;
};
// Asks the user for the database credential; nullopt when the user gives up.
using CredentialPrompt = std::function<std::optional<DbCredential>(const std::string& server, const std::string& db)>;

// The driver name every connection asks unixODBC for.
inline constexpr std::string_view kOdbcDriver = "SQL SERVER";

// The connection string of a server ("host", or "host,port" / "host:port"),
// database and credential, each value its own attribute (braced when it
// holds ";", "{", "}" or "=", and a port only when it is digits), so that no
// value can add an attribute.
std::string connectionString(std::string_view server, std::string_view database, const DbCredential& cred);

class RemoteConnections {
 public:
  RemoteConnections();
  ~RemoteConnections();
  RemoteConnections(const RemoteConnections&) = delete;
  RemoteConnections& operator=(const RemoteConnections&) = delete;

  // Opens a connection; its handle (> 0), or -1 with `error` set (the
  // driver's diagnostics, with no secret).  `connection` is wiped.
  int64_t connect(std::string& connection, std::string* error = nullptr);
  void disconnect(int64_t handle);
  bool isOpen(int64_t handle) const;

  // Runs one statement with its parameters.
  kv::Result<SqlResult> exec(int64_t handle, std::string_view statement, const std::vector<SqlValue>& params = {});

  // Transaction mode 1 automatic, 2 manual; commit and roll back.  Each 1 on
  // success, -1 on failure (`error` set).
  int setTransactionMode(int64_t handle, int mode, std::string* error = nullptr);
  int commit(int64_t handle, std::string* error = nullptr);
  int rollback(int64_t handle, std::string* error = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The run's connections (made on first use).
RemoteConnections& remoteConnections(const RuntimeContext& ctx);

}  // namespace kv::shell
