// A private PostgreSQL cluster for the tests of the remote-database code:
// made with initdb in a temporary folder, started with pg_ctl on a free
// loopback port, reached through unixODBC with the distribution's
// PostgreSQL driver registered under the name "SQL SERVER" in a private
// driver list (ODBCSYSINI / ODBCINI), and stopped and removed at the end.
// PostgreSQL refuses to run as root, so under root the server programs run
// as the user "postgres".  Nothing here skips: when the server cannot be
// made, error() says why and the test fails with it.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/msgbox.h"
#include "shell/remote_procedures.h"
#include "shell/runtime_context.h"

namespace kv::pgtest {

class PgCluster {
 public:
  static constexpr const char* kUser = "kvtest";
  static constexpr const char* kPassword = "kv-test-secret";

  PgCluster() { start(); }
  ~PgCluster() {
    if (started_) run(bin_ + "/pg_ctl -D " + data_ + " -m immediate -w stop");
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  bool ok() const { return started_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // The server entry of a connection: "127.0.0.1,<port>".
  std::string server() const { return "127.0.0.1," + std::to_string(port_); }
  std::string database() const { return "postgres"; }
  // Runs SQL through psql as the test user (for setting up and checking
  // tables); its output, or "<error>" with the reason.
  std::string psql(const std::string& sql) const {
    const std::string file = folder_ + "/q.sql";
    std::ofstream(file) << sql;
    if (root_) std::filesystem::permissions(file, std::filesystem::perms::all);
    std::string out;
    const int rc = run("PGOPTIONS='-c client_min_messages=warning' " + bin_ + "/psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) +
                           " -U " + kUser + " -d postgres -f " + file,
                       &out, true);
    return rc == 0 ? out : "<error> " + out;
  }

 private:
  void start() {
    bin_ = findBin();
    if (bin_.empty()) return fail("no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)");
    const std::string driver = findDriver();
    if (driver.empty()) return fail("no PostgreSQL ODBC driver psqlodbca.so (package odbc-postgresql)");
    char tmpl[] = "/tmp/kv_pg_XXXXXX";
    if (!::mkdtemp(tmpl)) return fail("mkdtemp failed");
    folder_ = tmpl;
    data_ = folder_ + "/data";
    root_ = ::geteuid() == 0;
    if (root_) {
      const passwd* pw = ::getpwnam("postgres");
      if (!pw) return fail("running as root and there is no user postgres to run the server as");
      if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return fail("chown of the cluster folder failed");
    }
    {
      std::ofstream(folder_ + "/pw") << kPassword << "\n";
      if (root_) std::filesystem::permissions(folder_ + "/pw", std::filesystem::perms::all);
    }
    std::string out;
    if (run(bin_ + "/initdb -D " + data_ + " -U " + kUser + " --pwfile=" + folder_ +
                "/pw -A scram-sha-256 --auth-local=trust -E UTF8 --locale=C --no-sync",
            &out) != 0)
      return fail("initdb failed: " + out);
    port_ = freePort();
    if (port_ <= 0) return fail("no free loopback port");
    if (run(bin_ + "/pg_ctl -D " + data_ + " -l " + folder_ + "/server.log -w -t 60 -o \"-p " +
                std::to_string(port_) + " -k " + folder_ + " -c listen_addresses=127.0.0.1 -c fsync=off\" start",
            &out) != 0) {
      std::ifstream log(folder_ + "/server.log");
      std::stringstream s;
      s << log.rdbuf();
      return fail("pg_ctl start failed: " + out + s.str());
    }
    started_ = true;
    // The driver list: the distribution's PostgreSQL driver under the name
    // the program asks for.
    std::ofstream(folder_ + "/odbcinst.ini") << "[SQL SERVER]\nDescription=PostgreSQL for the tests\nDriver=" << driver
                                             << "\n";
    std::ofstream(folder_ + "/odbc.ini") << "";
    ::setenv("ODBCSYSINI", folder_.c_str(), 1);
    ::setenv("ODBCINI", (folder_ + "/odbc.ini").c_str(), 1);
    ::setenv("PGPASSWORD", kPassword, 1);
  }

  void fail(const std::string& why) { error_ = why; }

  // Runs a server program, as postgres under root; its exit code.
  int run(const std::string& cmd, std::string* out = nullptr, bool client = false) const {
    const std::string log = folder_.empty() ? std::string("/dev/null") : folder_ + "/cmd.out";
    std::string full = (root_ && !client) ? "runuser -u postgres -- " + cmd : cmd;
    full += " > " + log + " 2>&1";
    const int rc = std::system(full.c_str());
    if (out) {
      std::ifstream f(log);
      std::stringstream s;
      s << f.rdbuf();
      *out = s.str();
    }
    return rc;
  }

  static std::string findBin() {
    std::string best;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::string b = e.path().string() + "/bin";
      if (std::filesystem::exists(b + "/pg_ctl") && b > best) best = b;
    }
    return best;
  }
  static std::string findDriver() {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbca.so",
                          "/usr/lib/odbc/psqlodbca.so"})
      if (std::filesystem::exists(p)) return p;
    return {};
  }
  static int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  std::string bin_, folder_, data_, error_;
  int port_ = 0;
  bool root_ = false;
  bool started_ = false;
};

// A test suite on one cluster for all its tests, each test with a run
// context whose messages are scripted and whose shared connection is open
// with the test credential (a server that did not start fails the test with
// the reason).
class PgSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = new PgCluster; }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  static PgCluster& cluster() { return *cluster_; }

  void SetUp() override {
    ASSERT_TRUE(cluster_->ok()) << "the test server did not start: " << cluster_->error();
    ctx.messages = &messages;
    ctx.normaliseMarks();
    ctx._xToday = *kv::Date::fromYmd(2026, 12, 27);
    ctx._xConnectionid = connect();
    ASSERT_GT(ctx._xConnectionid, 0) << error;
  }

  // A new connection with the user kvtest and `pwd`; -1 (and `error`) when refused.
  int64_t connect(std::string pwd = PgCluster::kPassword) {
    return shell::getcnt(
        ctx, cluster_->server(), cluster_->database(),
        [pwd](const std::string&, const std::string&) { return std::optional<shell::DbCredential>({"kvtest", pwd}); },
        &error);
  }

  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  std::string error;

 private:
  inline static PgCluster* cluster_ = nullptr;
};

}  // namespace kv::pgtest
