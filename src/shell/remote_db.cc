/*
 * Runs SQL statements on a remote server through ODBC and hands out numbers in place of ODBC
 * handles. connectionString() builds the text that connect() consumes and wipes; the number it
 * returns selects the connection in every later call. exec() converts the statement and its values
 * from Big5 to UTF-8, runs it and reads the whole result into memory, converted back.
 * setTransactionMode() must switch to manual commit before commit() and rollback() have work to
 * settle, and closing a connection rolls back what is uncommitted.
 */
#include "shell/remote_db.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>

#include "engine/big5.h"
#include "engine/text.h"
#include "shell/runtime_context.h"

namespace kv::shell {

namespace {

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which bytes above 127 are
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The diagnostics of a handle, one line per record.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  // Must run before the handle is freed or used in another ODBC call, since either one discards
  // the records. Record numbers start at 1.
  std::string out;
  SQLCHAR state[8];
  SQLCHAR text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<char*>(state);
    out += " ";
    out += reinterpret_cast<char*>(text);
  }
  return out.empty() ? "ODBC error" : out;
}

// SQL_NO_DATA does not count as success here, so callers that accept it test for it separately.
bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

void wipe(std::string& s) {
  // clear() only resets the length, so the characters are overwritten first.
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// A value as its own attribute: plain when it holds nothing the attribute
// syntax reads (some drivers take braces as part of a value), else braced
// with "}" doubled, so that no value can add an attribute.
std::string attribute(std::string_view v) {
  // Examples: abc stays abc, a;b becomes {a;b}, and p}q becomes {p}}q}. A value with outer blanks
  // is braced too, so that they are kept.
  if (v.find_first_of(";{}=") == std::string_view::npos && kv::text::trim(v) == v) return std::string(v);
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

// exec() stores the column names in lower case, so only the wanted name needs converting. With
// duplicate names the first column wins; -1 means there is none.
int SqlResult::column(std::string_view name) const {
  const std::string want = lower(std::string(name));
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == want) return static_cast<int>(i);
  return -1;
}

// The server may carry a port after its last comma or colon: "db1,3307" gives SERVER=db1 and
// PORT=3307, while "db1:abc" gives SERVER=db1 and no PORT. The result holds the password in plain
// text; connect() wipes the string it is given.
std::string connectionString(std::string_view server, std::string_view database, const DbCredential& cred) {
  std::string host = kv::text::trim(server);
  std::string port;
  if (size_t at = host.find_last_of(",:"); at != std::string::npos) {
    port = kv::text::trim(host.substr(at + 1));
    host = kv::text::trim(host.substr(0, at));
  }
  // A port is digits only; anything else is dropped rather than passed on.
  if (port.find_first_not_of("0123456789") != std::string::npos) port.clear();
  std::string s = "DRIVER={" + std::string(kOdbcDriver) + "};SERVER=" + attribute(host);
  if (!port.empty()) s += ";PORT=" + port;
  s += ";DATABASE=" + attribute(kv::text::trim(database)) + ";UID=" + attribute(cred.uid) + ";PWD=" + attribute(cred.pwd);
  return s;
}

struct RemoteConnections::Impl {
  SQLHENV env = SQL_NULL_HENV;
  std::map<int64_t, SQLHDBC> open;
  // Grows with each successful connect and is never reset, so a number kept after its disconnect
  // cannot reach a newer connection.
  int64_t next = 1;

  SQLHDBC dbc(int64_t h) const {
    auto it = open.find(h);
    return it == open.end() ? SQL_NULL_HDBC : it->second;
  }
};

// The ODBC version has to be set before a connection handle can be allocated. If the environment
// cannot be created, env stays null and each connect() reports that.
RemoteConnections::RemoteConnections() : impl_(std::make_unique<Impl>()) {
  if (ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &impl_->env)))
    SQLSetEnvAttr(impl_->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

RemoteConnections::~RemoteConnections() {
  for (auto& [h, dbc] : impl_->open) {
    // In manual commit mode SQLDisconnect fails while a transaction is open, so the rollback comes
    // first. The environment can be freed only after its connections.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  if (impl_->env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, impl_->env);
}

// The caller's string is emptied on every path, success or failure, so another attempt needs a
// freshly built one. Returns -1 on failure.
int64_t RemoteConnections::connect(std::string& connection, std::string* error) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (impl_->env == SQL_NULL_HENV || !ok(SQLAllocHandle(SQL_HANDLE_DBC, impl_->env, &dbc))) {
    wipe(connection);
    if (error) *error = "ODBC environment unavailable";
    return -1;
  }
  // The login timeout, in seconds, takes effect only when set before connecting.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  // SQL_DRIVER_NOPROMPT makes incomplete connection text fail instead of opening a driver dialog.
  SQLRETURN r = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                 static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  wipe(connection);
  if (!ok(r)) {
    if (error) *error = diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return -1;
  }
  const int64_t h = impl_->next++;
  impl_->open[h] = dbc;
  return h;
}

// An unknown or already closed number is ignored, so closing twice does no harm. Uncommitted work
// is rolled back.
void RemoteConnections::disconnect(int64_t handle) {
  auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) return;
  SQLEndTran(SQL_HANDLE_DBC, it->second, SQL_ROLLBACK);
  SQLDisconnect(it->second);
  SQLFreeHandle(SQL_HANDLE_DBC, it->second);
  impl_->open.erase(it);
}

bool RemoteConnections::isOpen(int64_t handle) const { return impl_->dbc(handle) != SQL_NULL_HDBC; }

// Parameters replace the statement's ? markers in order, an empty SqlValue standing for SQL NULL.
// A failure at any step returns the ODBC diagnostics and drops the rows read so far.
kv::Result<SqlResult> RemoteConnections::exec(int64_t handle, std::string_view statement,
                                              const std::vector<SqlValue>& params) {
  SQLHDBC dbc = impl_->dbc(handle);
  if (dbc == SQL_NULL_HDBC) return kv::Status(kv::Code::kInvalid, "no open connection");
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_DBC, dbc));
  // Frees the statement on every return below. The returned Status is built before this destructor
  // runs, so the diagnostics are still readable then.
  struct Free {
    SQLHSTMT s;
    ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, s); }
  } freeSt{st};
  const std::string text = kv::big5::toUtf8(statement);
  if (!ok(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data())), static_cast<SQLINTEGER>(text.size()))))
    return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_STMT, st));
  // The bound buffers must live until the statement has run.
  std::vector<std::string> values(params.size());
  // Both vectors get their full size up front because the driver keeps pointers to their elements
  // until SQLExecute; growing them later could move the elements.
  std::vector<SQLLEN> lengths(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i]) {
      values[i] = kv::big5::toUtf8(*params[i]);
      lengths[i] = static_cast<SQLLEN>(values[i].size());
    } else {
      lengths[i] = SQL_NULL_DATA;
    }
    // A column size of 0 can be refused as invalid, so null and empty values declare 1; the length
    // entry still tells the driver which of the two it is.
    const SQLULEN size = std::max<SQLULEN>(1, values[i].size());
    if (!ok(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                             values[i].data(), static_cast<SQLLEN>(values[i].size()), &lengths[i])))
      return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_STMT, st));
  }
  SQLRETURN r = SQLExecute(st);
  // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE matches no row, which is not an error.
  if (!ok(r) && r != SQL_NO_DATA) return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_STMT, st));
  SqlResult out;
  SQLLEN affected = -1;
  if (ok(SQLRowCount(st, &affected))) out.affected = affected;
  SQLSMALLINT ncols = 0;
  SQLNumResultCols(st, &ncols);
  for (SQLSMALLINT c = 1; c <= ncols; ++c) {
    SQLCHAR name[256];
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(st, c, name, sizeof name, &len, &type, &size, &digits, &nullable);
    out.columns.push_back(lower(reinterpret_cast<char*>(name)));
  }
  // A statement without a result set has no columns, and fetching from it would be an error, so
  // the loop is skipped.
  while (ncols > 0) {
    r = SQLFetch(st);
    if (r == SQL_NO_DATA) break;
    if (!ok(r)) return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_STMT, st));
    std::vector<SqlValue> row;
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
      std::string v;
      char buf[4096];
      SQLLEN ind = 0;
      bool isNull = false;
      // Long values arrive in pieces of at most 4095 bytes plus a closing zero. One of 10000 bytes
      // takes three calls, 4095, 4095 and 1810; the first two return SQL_SUCCESS_WITH_INFO and the
      // last SQL_SUCCESS, which ends the loop.
      for (;;) {
        r = SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (r == SQL_NO_DATA) break;
        if (!ok(r)) return kv::Status(kv::Code::kIoError, diagnostics(SQL_HANDLE_STMT, st));
        if (ind == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        // ind is the length that remained before this call, not the number of bytes delivered, so
        // for a cut piece the buffer size less the closing zero is used.
        const size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)) ? sizeof buf - 1
                                                                                           : static_cast<size_t>(ind);
        v.append(buf, got);
        if (r == SQL_SUCCESS) break;
      }
      // Converted only once complete, since a piece may end in the middle of a multi-byte
      // character. Null and empty text stay distinct.
      row.push_back(isNull ? SqlValue{} : SqlValue{kv::big5::fromUtf8(v)});
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Mode 2 starts manual commit; every other value restores autocommit, which under ODBC also
// commits a transaction still open. Returns 1 on success and -1 on failure.
int RemoteConnections::setTransactionMode(int64_t handle, int mode, std::string* error) {
  SQLHDBC dbc = impl_->dbc(handle);
  if (dbc == SQL_NULL_HDBC) {
    if (error) *error = "no open connection";
    return -1;
  }
  const SQLULEN v = mode == 2 ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON;
  if (ok(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(v), 0))) return 1;
  if (error) *error = diagnostics(SQL_HANDLE_DBC, dbc);
  return -1;
}

namespace {
// Shared by commit() and rollback(), which pass a null handle for an unknown connection number. In
// manual mode the next statement begins a new transaction by itself.
int endTran(SQLHDBC dbc, SQLSMALLINT how, std::string* error) {
  if (dbc == SQL_NULL_HDBC) {
    if (error) *error = "no open connection";
    return -1;
  }
  if (ok(SQLEndTran(SQL_HANDLE_DBC, dbc, how))) return 1;
  if (error) *error = diagnostics(SQL_HANDLE_DBC, dbc);
  return -1;
}
}  // namespace

int RemoteConnections::commit(int64_t handle, std::string* error) { return endTran(impl_->dbc(handle), SQL_COMMIT, error); }
int RemoteConnections::rollback(int64_t handle, std::string* error) {
  return endTran(impl_->dbc(handle), SQL_ROLLBACK, error);
}

// Created at the first use and kept in the context, so that callers sharing a context also share
// its connection numbers.
RemoteConnections& remoteConnections(const RuntimeContext& ctx) {
  if (!ctx.remote) ctx.remote = std::make_shared<RemoteConnections>();
  return *ctx.remote;
}

}  // namespace kv::shell
