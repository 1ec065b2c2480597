// Serial number takes per second with 1, 4 and 8 processes contending for
// one counter, against the same loop over SQLite in the same run.
//
//   numbering_bench [takes per process (2000)] [folder (/tmp)] [documents (20000)]
//
// Engine: getbotno in the take mode on seqno1.qzcrmno, skipping the numbers
// that the document table qzcrm holds (`documents` tickets under another
// head, plus every tenth number of the head taken, so the search really
// skips), each take opening the counter and document tables, taking the
// counter's file lock, re-reading, storing and unlocking as the program does.
// SQLite: one connection per process kept open; each take is BEGIN
// IMMEDIATE, read the counter, look the candidates up in an indexed
// document table, update the counter, COMMIT.  Neither side syncs to disk
// (SQLite in WAL mode with synchronous=OFF), so both measure their own
// locking and I/O on the page cache.
//
// A second engine run reads the document table through a workspace that
// holds it open, as the ticket form does while it saves (the counter table
// is opened and closed at every take in both runs).  A third run keeps the
// counter table open between takes as well (NumberingParams::keepOpen), as a
// form holding a NumberingTablesOpen does.
//
// Prints takes per second of each run and the ratios engine / SQLite
// ("ratio", "ratio2", "ratio3" for the three runs; above 1.0: the engine
// takes more numbers per second).
//
// Build: ninja -C <build folder> numbering_bench; run <build folder>/bench/numbering_bench.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "engine/structural_index.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "shell/numbering.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "numbering_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(const kv::Status& st, const char* what) {
  if (!st.ok()) die(std::string(what) + ": " + st.message());
}

std::string five(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", n);
  return buf;
}

// Tickets held by documents: `documents` under head B and every tenth number
// of head A up to the numbers the run will take.
std::vector<std::string> documentKeys(int documents, int toTake) {
  std::vector<std::string> keys;
  for (int i = 0; i < documents; ++i) keys.push_back("B" + five(i % 100000));
  for (int i = 10; i < toTake + toTake / 9 + 20 && i < 100000; i += 10) keys.push_back("A" + five(i));
  return keys;
}

void makeEngineTables(const std::string& dir, const std::vector<std::string>& keys) {
  auto counter = kv::Table::create(dir + "/seqno1", {{"qzcrmno", 'C', 10}, {"qzctmno", 'C', 10}});
  if (!counter.ok()) die(counter.status().message());
  check(counter.value()->append(counter.value()->blankRecord()).status(), "counter row");
  check(counter.value()->close(), "close counter");
  auto docs = kv::Table::create(dir + "/qzcrm", {{"tradeno", 'C', 10}, {"memo", 'C', 40}});
  if (!docs.ok()) die(docs.status().message());
  kv::Table& t = *docs.value();
  auto idx = kv::createStructuralIndex(t.path().substr(0, t.path().size() - 4) + ".CDX", t.layout(),
                                       {{"qzcrmn", "tradeno", false}});
  if (!idx.ok()) die(idx.status().message());
  check(t.attachStructuralIndex(std::move(idx).value()), "index");
  for (const std::string& k : keys) {
    std::string rec = t.blankRecord();
    check(t.set(rec, 0, kv::Value::text(k)), "doc key");
    check(t.append(rec).status(), "doc row");
  }
  check(t.close(), "close docs");
}

void sql(sqlite3* db, const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &err) != SQLITE_OK) die(std::string(text) + ": " + (err ? err : "?"));
}

void makeSqlite(const std::string& path, const std::vector<std::string>& keys) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  sql(db, "PRAGMA journal_mode=WAL");
  sql(db, "CREATE TABLE seqno1(qzcrmno TEXT, qzctmno TEXT)");
  sql(db, "INSERT INTO seqno1 VALUES('', '')");
  sql(db, "CREATE TABLE qzcrm(tradeno TEXT, memo TEXT)");
  sql(db, "CREATE INDEX qzcrmn ON qzcrm(tradeno)");
  sql(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO qzcrm VALUES(?, '')", -1, &ins, nullptr);
  for (const std::string& k : keys) {
    sqlite3_bind_text(ins, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sql(db, "COMMIT");
  sqlite3_close(db);
}

// The SQLite twin of one serial take.
void sqliteTakes(const std::string& path, int takes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  sqlite3_busy_timeout(db, 600000);
  sql(db, "PRAGMA synchronous=OFF");
  sqlite3_stmt *read = nullptr, *used = nullptr, *store = nullptr;
  sqlite3_prepare_v2(db, "SELECT qzcrmno FROM seqno1 LIMIT 1", -1, &read, nullptr);
  sqlite3_prepare_v2(db, "SELECT 1 FROM qzcrm WHERE tradeno >= ?1 AND tradeno < ?1 || x'ff' LIMIT 1", -1, &used,
                     nullptr);
  sqlite3_prepare_v2(db, "UPDATE seqno1 SET qzcrmno = ?", -1, &store, nullptr);
  for (int k = 0; k < takes; ++k) {
    sql(db, "BEGIN IMMEDIATE");
    if (sqlite3_step(read) != SQLITE_ROW) die("sqlite read");
    std::string last = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
    sqlite3_reset(read);
    int n = last.size() > 1 ? std::atoi(last.substr(1, 5).c_str()) : 0;
    std::string number;
    for (int c = (n + 1) % 100000;; c = (c + 1) % 100000) {
      number = "A" + five(c);
      sqlite3_bind_text(used, 1, number.c_str(), -1, SQLITE_TRANSIENT);
      const int rc = sqlite3_step(used);
      sqlite3_reset(used);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) die("sqlite lookup");
    }
    sqlite3_bind_text(store, 1, number.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(store) != SQLITE_DONE) die("sqlite update");
    sqlite3_reset(store);
    sql(db, "COMMIT");
  }
  sqlite3_finalize(read);
  sqlite3_finalize(used);
  sqlite3_finalize(store);
  sqlite3_close(db);
}

// `formOpen`: the document table is held open in the process's workspace,
// as the ticket form holds it while it saves, and read through it.
// `keepOpen`: the counter table is kept open between takes too.
void engineTakes(const std::string& dir, int takes, bool formOpen, bool keepOpen = false) {
  kv::shell::NumberingParams p;
  p.lockWait = kv::LockWait::unlimited();
  kv::shell::NumberingTablesOpen kept;
  if (keepOpen) p.keepOpen = &kept;
  kv::Workspace ws;
  if (formOpen) {
    auto c = ws.useTable(dir + "/qzcrm");
    if (!c.ok()) die(c.status().message());
    p.workspace = &ws;
  }
  for (int k = 0; k < takes; ++k) {
    auto r = kv::shell::getbotno(dir + "/seqno1", "qzcrmno", "A", "1", "", dir + "/qzcrm", "tradeno", p);
    if (!r.ok()) die(r.status().message());
  }
}

// Runs `body` in `procs` processes started together; returns the seconds
// from the start signal until the last one ended.
double race(int procs, const std::function<void()>& body) {
  int go[2];
  if (::pipe(go) != 0) die("pipe");
  std::vector<pid_t> kids;
  for (int i = 0; i < procs; ++i) {
    pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) < 0) ::_exit(2);
      body();
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  ::close(go[0]);
  const auto start = Clock::now();
  ::close(go[1]);  // every child's read returns
  for (pid_t pid : kids) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) die("a child failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string engineCounter(const std::string& dir) {
  auto t = kv::Table::open(dir + "/seqno1", kv::Table::Mode::kShared);
  if (!t.ok()) die(t.status().message());
  auto v = t.value()->get(1, 0);
  return v.ok() ? v->asText().substr(0, 6) : "?";
}

}  // namespace

int main(int argc, char** argv) {
  const int takes = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string root = argc > 2 ? argv[2] : "/tmp";
  const int documents = argc > 3 ? std::atoi(argv[3]) : 20000;
  std::printf("serial takes per second, %d takes per process, %d other documents\n", takes, documents);
  std::printf("%6s %12s %12s %12s %12s %8s %8s %8s\n", "procs", "engine/s", "form-open/s", "kept-open/s", "sqlite/s",
              "ratio", "ratio2", "ratio3");
  std::vector<int> counts = {1, 4, 8};
  if (const char* only = std::getenv("KV_BENCH_PROCS")) counts = {std::atoi(only)};
  for (int procs : counts) {
    const std::string dir = root + "/numbering_bench_" + std::to_string(::getpid()) + "_" + std::to_string(procs);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::string> keys = documentKeys(documents, 3 * procs * takes);
    makeEngineTables(dir, keys);
    makeSqlite(dir + "/bench.sqlite", keys);

    const double e = race(procs, [&] { engineTakes(dir, takes, false); });
    const std::string afterFirst = engineCounter(dir);
    const double f = race(procs, [&] { engineTakes(dir, takes, true); });
    const std::string afterSecond = engineCounter(dir);
    const double k = race(procs, [&] { engineTakes(dir, takes, true, true); });
    const double s = race(procs, [&] { sqliteTakes(dir + "/bench.sqlite", takes); });
    const double total = static_cast<double>(procs) * takes;
    std::printf("%6d %12.0f %12.0f %12.0f %12.0f %8.2f %8.2f %8.2f   (last numbers %s, %s, %s)\n", procs, total / e,
                total / f, total / k, total / s, s / e, s / f, s / k, afterFirst.c_str(), afterSecond.c_str(),
                engineCounter(dir).c_str());
    // The program keeps the counter and document tables open between takes
    // (the ticket and customer forms hold them), so that is the take a
    // clerk gets; a take opening its tables anew is shown without a target.
    const std::string who = procs == 1 ? "one process" : std::to_string(procs) + " processes";
    kv::bench::line("document numbers, " + who + ", tables kept open as the program takes them",
                    kv::bench::figure(total / k, "takes/s", 0), kv::bench::figure(total / s, "takes/s", 0), s / k,
                    ">= 1.0");
    if (procs == 1) {
      kv::bench::line("document numbers, one process opening its tables at each take",
                      kv::bench::figure(total / e, "takes/s", 0), kv::bench::figure(total / s, "takes/s", 0), s / e,
                      "-");
    }
    fs::remove_all(dir);
  }
  return 0;
}
