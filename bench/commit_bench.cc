// Commits under load: workstations running synced transactions at once, each
// transaction reading a customer by key, appending a ticket with three goods
// lines and updating the customer's last-call date.
//
// Ours is the ticket form's save through the TicketController (the document
// number from the counter table, the header, the lines and the customer in
// one transaction with the journal synced, the save's log rows, the views
// read anew), over a freshly laid-out installation of 10,000 stored tickets
// and 1,000 customers.  The peer is SQLite doing the same work in the same
// run, over the same rows: in one BEGIN IMMEDIATE transaction the customer
// read by key, the goods name read, the counter taken, the ticket and its
// three lines inserted and the customer updated; once with the rollback
// journal (synchronous=FULL) and once with WAL (synchronous=FULL, so that
// each commit is on the disk when it returns, as ours is).  SQLite's writers
// take turns in the order they came (a ticket queue in memory shared by the
// processes, entered before BEGIN IMMEDIATE and left after COMMIT): neither
// its own busy handler (sleeps of up to 100 ms) nor a blocking file lock
// (the process that lets go takes it again before a woken waiter runs) keeps
// that order, and with eight writers both leave some waiting for seconds
// while others commit, which would flatter our p99.  In turn order no
// transaction waits longer than the ones ahead of it take, the wait the
// targets ask of ours.
//
// Each side runs eight processes at once and one alone, each for the same
// number of seconds in three rounds taken in turn with the other sides,
// every process walking the customers from a place of its own.  Printed: transactions per second and the 99th percentile of the
// transactions' times, against SQLite's; eight at once against one alone.
//
// Usage: commit_bench [seconds of each run, over its rounds] [folder] [runs]
//   runs: a comma list of ours1,ours8,journal1,journal8,wal1,wal8 (default all;
//   a part of them is for tracing one side, e.g. under strace -f).
#include <linux/futex.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "bench/bench_tables.h"
#include "bench/stored_tickets.h"
#include "bench/ticket_rig.h"
#include "engine/commit_lock.h"
#include "engine/dbc.h"

using namespace kv;
using namespace kv::bench;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStoredTickets = 10000;
constexpr int kMany = 8;
constexpr int kRounds = 3;

// The customer a process's transaction `i` is for: the processes walk apart.
uint32_t customerOf(int process, int i) {
  return static_cast<uint32_t>((process * (kCustomers / kMany) + i) % kCustomers + 1);
}

// ---- ours ---------------------------------------------------------------

// A workstation: the ticket form's cursors and the controller's save.
struct OurStation {
  Environment env;
  std::unique_ptr<Workspace> ws;
  std::unique_ptr<SaveRig> rig;
  int process = 0;

  OurStation(const std::string& start, int p) : process(p) {
    die(env.openDatabase(start + "/data/QZ").status(), "open QZ");
    die(env.openDatabase(start + "/data/YQ").status(), "open YQ");
    (void)env.setCurrent("qz");
    ws = std::make_unique<Workspace>(&env);
    die(tickets::openTicketCursors(*ws), "openTicketCursors");
    rig = std::make_unique<SaveRig>(start, *ws, LockWait::unlimited(), "bench#" + std::to_string(p + 1));
  }
  // The entry is the clerk's typing; the save is the transaction timed.
  void prepare(int i) { rig->prepare(customerOf(process, i)); }
  void transaction(int i) { rig->check(rig->ticket->save(), i); }
};

// ---- SQLite ---------------------------------------------------------------

// The SQL column list of a table of the installation: its field names, in
// order, NUMERIC for numbers and TEXT for the rest.
std::string sqlColumns(const std::string& path) {
  auto t = Table::open(path, Table::Mode::kShared);
  die(t.status(), path.c_str());
  std::string s;
  for (const FieldInfo& f : t.value()->layout().fields) {
    if (!s.empty()) s += ",";
    s += f.name + (f.type == 'N' ? " NUMERIC" : " TEXT");
  }
  return s;
}

void compile(sqlite3* db, const char* sql, sqlite3_stmt** s) {
  if (sqlite3_prepare_v2(db, sql, -1, s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n%s\n", sqlite3_errmsg(db), sql);
    std::exit(1);
  }
}

void bindText(sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT); }

void step(sqlite3* db, sqlite3_stmt* s, int want) {
  const int rc = sqlite3_step(s);
  if (rc != want) {
    std::fprintf(stderr, "sqlite step: %d %s\n", rc, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The peer's database: the installation's ticket, line, customer and goods
// tables with their fields, the indexes the ticket form's saves use, a
// counter row, and the same stored rows.
void buildPeer(const std::string& path, const std::string& data, bool wal) {
  fs::remove(path);
  fs::remove(path + "-journal");
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  sq(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
  sq(db, "CREATE TABLE qzcrm(" + sqlColumns(data + "/qzcrm") + ")");
  sq(db, "CREATE UNIQUE INDEX qzcrmn ON qzcrm(tradeno); CREATE INDEX qzcrmd ON qzcrm(tradedate);"
         "CREATE INDEX qzcrmc ON qzcrm(ctmno)");
  sq(db, "CREATE TABLE qzcitem(" + sqlColumns(data + "/qzcitem") + ")");
  sq(db, "CREATE INDEX qzcitemn ON qzcitem(tradeno, goodno); CREATE INDEX qzcitemng ON qzcitem(tradeno, line_no)");
  sq(db, "CREATE TABLE qzctm(" + sqlColumns(data + "/qzctm") + ")");
  sq(db, "CREATE UNIQUE INDEX qzctmn ON qzctm(ctmno)");
  sq(db, "CREATE TABLE goods(" + sqlColumns(data + "/goods") + ")");
  sq(db, "CREATE UNIQUE INDEX goodn ON goods(goodno)");
  sq(db, "CREATE TABLE counter(kind TEXT PRIMARY KEY, last INTEGER)");
  sq(db, "INSERT INTO counter VALUES('A', 0)");
  sq(db, "BEGIN");
  sqlite3_stmt *ih, *il, *ic, *ig;
  compile(db, "INSERT INTO qzcrm(tradeno,ctmno,tradedate,tradetime,closemk,remark,tamount) VALUES(?,?,?,?,2,?,300)",
          &ih);
  compile(db,
          "INSERT INTO qzcitem(tradeno,ctmno,line_no,tradedate,goodno,saleprice,tradeqty,cost)"
          " VALUES(?,?,?,?,?,100,1,40)",
          &il);
  compile(db, "INSERT INTO qzctm(ctmno,ctmname,gradeno) VALUES(?,?,'G0')", &ic);
  compile(db, "INSERT INTO goods(goodno,goodname,listprice,scost,cost) VALUES(?,?,100,40,40)", &ig);
  for (uint32_t i = 1; i <= kCustomers; ++i) {
    bindText(ic, 1, number('C', i));
    bindText(ic, 2, "customer " + std::to_string(i));
    step(db, ic, SQLITE_DONE);
    sqlite3_reset(ic);
  }
  for (uint32_t i = 1; i <= kGoods; ++i) {
    bindText(ig, 1, "G" + std::to_string(i));
    bindText(ig, 2, "goods " + std::to_string(i));
    step(db, ig, SQLITE_DONE);
    sqlite3_reset(ig);
  }
  for (uint32_t i = 1; i <= kStoredTickets; ++i) {
    const std::string no = number('B', i), ctm = number('C', i % kCustomers + 1);
    bindText(ih, 1, no);
    bindText(ih, 2, ctm);
    bindText(ih, 3, "20240301");
    bindText(ih, 4, "10:00");
    bindText(ih, 5, "stored ticket");
    step(db, ih, SQLITE_DONE);
    sqlite3_reset(ih);
    for (int l = 1; l <= kLinesPerTicket; ++l) {
      bindText(il, 1, no);
      bindText(il, 2, ctm);
      sqlite3_bind_int(il, 3, l);
      bindText(il, 4, "20240301");
      bindText(il, 5, "G" + std::to_string((i * kLinesPerTicket + l) % kGoods + 1));
      step(db, il, SQLITE_DONE);
      sqlite3_reset(il);
    }
  }
  for (sqlite3_stmt* s : {ih, il, ic, ig}) sqlite3_finalize(s);
  sq(db, "COMMIT");
  sqlite3_close(db);
}

// Writers served in the order they came: a ticket taken, then a wait until
// the served number reaches it.  Lives in memory shared by the processes
// (made before they fork).
struct TurnQueue {
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> serving{0};

  static TurnQueue* make() {
    void* m = ::mmap(nullptr, sizeof(TurnQueue), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::exit(1);
    return new (m) TurnQueue();
  }
  // A process that died in its turn would hold up the others for ever: a
  // wait of a minute ends the benchmark as failed.
  void enter() {
    const uint32_t mine = next.fetch_add(1);
    const auto giveUp = Clock::now() + std::chrono::minutes(1);
    const struct timespec second {1, 0};
    for (uint32_t now; (now = serving.load()) != mine;) {
      if (Clock::now() > giveUp) {
        std::fprintf(stderr, "a SQLite writer waited a minute for its turn\n");
        std::exit(1);
      }
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&serving), FUTEX_WAIT, now, &second, nullptr, 0);
    }
  }
  void leave() {
    serving.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&serving), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// A workstation on the peer: the same reads and writes in one transaction.
struct PeerStation {
  sqlite3* db = nullptr;
  TurnQueue* queue;
  sqlite3_stmt *begin, *commit, *customer, *goods, *take, *header, *line, *update;
  int process = 0;

  PeerStation(const std::string& path, bool wal, TurnQueue* q, int p) : queue(q), process(p) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
    sqlite3_busy_timeout(db, 60000);
    sq(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    sq(db, "PRAGMA synchronous=FULL");
    compile(db, "BEGIN IMMEDIATE", &begin);
    compile(db, "COMMIT", &commit);
    compile(db, "SELECT ctmname, gradeno, lastvisit FROM qzctm WHERE ctmno=?", &customer);
    compile(db, "SELECT goodname FROM goods WHERE goodno=?", &goods);
    compile(db, "UPDATE counter SET last=last+1 WHERE kind='A' RETURNING last", &take);
    compile(db,
            "INSERT INTO qzcrm(tradeno,ctmno,tradedate,tradetime,closemk,remark,tamount,costamo,pdumemo,btime,etime,"
            "fixtime) VALUES(?,?,'20240305','10:00',1,'benchmark ticket',600,240,?,'2024-03-05 10:00:00',"
            "'2024-03-05 10:05:00',5)",
            &header);
    compile(db,
            "INSERT INTO qzcitem(tradeno,ctmno,line_no,tradedate,goodno,saleprice,tradeqty,cost)"
            " VALUES(?,?,?,'20240305',?,100,?,40)",
            &line);
    compile(db, "UPDATE qzctm SET gradeno='G0', lastvisit='20240305', visitcycle=3 WHERE ctmno=?", &update);
  }
  ~PeerStation() {
    for (sqlite3_stmt* s : {begin, commit, customer, goods, take, header, line, update}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void prepare(int) {}
  void transaction(int i) {
    auto run = [&](sqlite3_stmt* s, int want) {
      step(db, s, want);
      sqlite3_reset(s);
    };
    const std::string ctm = number('C', customerOf(process, i));
    queue->enter();
    run(begin, SQLITE_DONE);
    bindText(customer, 1, ctm);
    run(customer, SQLITE_ROW);
    bindText(goods, 1, "G1");
    run(goods, SQLITE_ROW);
    step(db, take, SQLITE_ROW);
    const std::string no = number('A', static_cast<uint32_t>(sqlite3_column_int(take, 0)));
    sqlite3_reset(take);
    bindText(header, 1, no);
    bindText(header, 2, ctm);
    bindText(header, 3, "goods 1 x 1");
    run(header, SQLITE_DONE);
    for (int l = 1; l <= kLinesPerTicket; ++l) {
      bindText(line, 1, no);
      bindText(line, 2, ctm);
      sqlite3_bind_int(line, 3, l);
      bindText(line, 4, "G" + std::to_string(l));
      sqlite3_bind_int(line, 5, l);
      run(line, SQLITE_DONE);
    }
    bindText(update, 1, ctm);
    run(update, SQLITE_DONE);
    run(commit, SQLITE_DONE);
    queue->leave();
  }
};

// ---- the runs -------------------------------------------------------------

// What the runs of one side gave: every transaction's time (ms), the time
// the runs took (s) and the transactions of each process.
struct Sample {
  std::vector<double> times;
  double span = 0;
  std::vector<long> perProcess;
  std::vector<CommitLock::Timing> locks;  // every commit-lock acquisition of the runs (ours only)
};

struct Outcome {
  double perSecond = 0;
  double p50 = 0, p99 = 0, longest = 0;  // ms
  long fewest = 0, most = 0;             // transactions of the least and the most served process
};

double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())));
  return sorted[at];
}

Outcome outcomeOf(Sample s) {
  Outcome o;
  std::sort(s.times.begin(), s.times.end());
  o.perSecond = s.span > 0 ? static_cast<double>(s.times.size()) / s.span : 0;
  o.p50 = percentile(s.times, 0.50);
  o.p99 = percentile(s.times, 0.99);
  o.longest = s.times.empty() ? 0 : s.times.back();
  if (!s.perProcess.empty()) {
    o.fewest = *std::min_element(s.perProcess.begin(), s.perProcess.end());
    o.most = *std::max_element(s.perProcess.begin(), s.perProcess.end());
  }
  return o;
}

// `processes` stations made by `make(p)` running transactions together for
// `seconds` (each starts no transaction after the end), added to `into`;
// the times come back through files under `folder`.  The span runs from
// the start to the end of the last transaction.
template <typename Make>
void atOnce(int processes, double seconds, const std::string& folder, Sample& into, Make make) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) std::exit(1);
  std::fflush(stdout);
  std::vector<pid_t> kids;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<double> times;
      std::vector<CommitLock::Timing> locks;
      bool timing = false;
      CommitLock::setTimingObserver([&](const CommitLock::Timing& t) {
        if (timing) locks.push_back(t);
      });
      Clock::time_point last;
      {
        auto station = make(p);
        char b = 'r';
        if (write(ready[1], &b, 1) != 1 || read(go[0], &b, 1) != 1) _exit(1);
        timing = true;
        last = Clock::now();
        const auto end = last + std::chrono::duration<double>(seconds);
        for (int i = 0; Clock::now() < end; ++i) {
          station->prepare(i);
          const auto t0 = Clock::now();
          station->transaction(i);
          last = Clock::now();
          times.push_back(std::chrono::duration<double, std::milli>(last - t0).count());
        }
      }
      std::ofstream out(folder + "/times." + std::to_string(p), std::ios::binary);
      const double lastAt = std::chrono::duration<double>(last.time_since_epoch()).count();
      out.write(reinterpret_cast<const char*>(&lastAt), sizeof lastAt);
      out.write(reinterpret_cast<const char*>(times.data()), static_cast<std::streamsize>(times.size() * sizeof(double)));
      out.close();
      std::ofstream lockOut(folder + "/locks." + std::to_string(p), std::ios::binary);
      lockOut.write(reinterpret_cast<const char*>(locks.data()),
                    static_cast<std::streamsize>(locks.size() * sizeof(CommitLock::Timing)));
      lockOut.close();
      _exit(out && lockOut ? 0 : 1);
    }
    kids.push_back(pid);
  }
  char b = 0;
  for (int p = 0; p < processes; ++p)
    if (read(ready[0], &b, 1) != 1) std::exit(1);
  const double startAt = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  const std::string gos(static_cast<size_t>(processes), 'g');
  if (write(go[1], gos.data(), gos.size()) != static_cast<ssize_t>(gos.size())) std::exit(1);
  for (pid_t k : kids) {
    int st = 0;
    waitpid(k, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      std::fprintf(stderr, "a transaction process failed\n");
      std::exit(1);
    }
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  double lastAt = startAt;
  into.perProcess.resize(static_cast<size_t>(processes), 0);
  for (int p = 0; p < processes; ++p) {
    std::ifstream in(folder + "/times." + std::to_string(p), std::ios::binary);
    double at = 0;
    in.read(reinterpret_cast<char*>(&at), sizeof at);
    lastAt = std::max(lastAt, at);
    for (double t; in.read(reinterpret_cast<char*>(&t), sizeof t);) {
      into.times.push_back(t);
      ++into.perProcess[static_cast<size_t>(p)];
    }
    std::ifstream locks(folder + "/locks." + std::to_string(p), std::ios::binary);
    for (CommitLock::Timing t; locks.read(reinterpret_cast<char*>(&t), sizeof t);) into.locks.push_back(t);
  }
  into.span += lastAt - startAt;
}

bool wanted(const std::string& runs, const std::string& name) {
  return runs == "all" || ("," + runs + ",").find("," + name + ",") != std::string::npos;
}

void show(const char* name, int processes, const Outcome& o) {
  std::printf("%-30s %d process%s: %8.1f transactions/s   p50 %7.2f ms   p99 %7.2f ms   longest %8.2f ms"
              "   per process %ld..%ld\n",
              name, processes, processes == 1 ? "  " : "es", o.perSecond, o.p50, o.p99, o.longest, o.fewest, o.most);
}

// Where our commits waited for the commit lock: per transaction, how often
// it was taken and how long it was waited for and held; the wait's mean and
// p99 and the part of it spent sleeping between polls (the rest blocked in
// the kernel until the lock came free).
void showLocks(const char* name, int processes, const Sample& s) {
  if (s.locks.empty()) return;
  std::vector<double> waits;
  double waited = 0, slept = 0, held = 0;
  long given = 0;
  for (const auto& t : s.locks) {
    waits.push_back(t.waitedMs);
    waited += t.waitedMs;
    slept += t.sleptMs;
    held += t.heldMs;
    if (!t.granted) ++given;
  }
  std::sort(waits.begin(), waits.end());
  const double n = static_cast<double>(waits.size());
  const double tx = static_cast<double>(std::max<size_t>(s.times.size(), 1));
  std::printf("%-30s %d process%s: commit lock %.2f times a transaction (%ld given up), wait mean %.2f ms"
              "  p99 %.2f ms  longest %.2f ms, %.0f%% of it sleeping; held mean %.2f ms; per transaction"
              " waited %.2f ms, held %.2f ms of %.2f ms\n",
              name, processes, processes == 1 ? "  " : "es", n / tx, given, waited / n, percentile(waits, 0.99),
              waits.back(), waited > 0 ? 100.0 * slept / waited : 0.0, held / n, waited / tx, held / tx,
              [&] {
                double sum = 0;
                for (double t : s.times) sum += t;
                return sum / tx;
              }());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 6;
  const std::string root = argc > 2 ? argv[2] : "/tmp/kv_commit_bench_" + std::to_string(getpid());
  const std::string runs = argc > 3 ? argv[3] : "all";
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string start = root + "/install";
  const std::string data = start + "/data";

  // The installation, then the peers over the same rows.
  std::fflush(stdout);
  if (fork() == 0) {
    buildInstallation(start, kStoredTickets);
    buildPeer(root + "/journal.sqlite", data, false);
    buildPeer(root + "/wal.sqlite", data, true);
    ::sync();
    _exit(0);
  }
  int st = 0;
  wait(&st);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;
  std::printf("%u stored tickets of %d lines, %u customers; %.0f s per run; SQLite %s\n", kStoredTickets,
              kLinesPerTicket, kCustomers, seconds, sqlite3_libversion());

  // Rounds of every run in turn, so that each side meets the same load of
  // the disk; a side's figures are over all its rounds.
  std::map<std::string, Sample> samples;
  TurnQueue* queue = TurnQueue::make();
  for (int round = 0; round < kRounds; ++round) {
    for (int n : {1, kMany}) {
      const std::string suffix = std::to_string(n);
      const double part = seconds / kRounds;
      if (wanted(runs, "ours" + suffix))
        atOnce(n, part, root, samples["ours" + suffix], [&](int p) { return std::make_unique<OurStation>(start, p); });
      if (wanted(runs, "journal" + suffix))
        atOnce(n, part, root, samples["journal" + suffix], [&](int p) {
          return std::make_unique<PeerStation>(root + "/journal.sqlite", false, queue, p);
        });
      if (wanted(runs, "wal" + suffix))
        atOnce(n, part, root, samples["wal" + suffix], [&](int p) {
          return std::make_unique<PeerStation>(root + "/wal.sqlite", true, queue, p);
        });
    }
  }
  std::map<std::string, Outcome> out;
  const std::pair<const char*, const char*> names[] = {
      {"ours", "ours (ticket save)"}, {"journal", "SQLite rollback journal, FULL"}, {"wal", "SQLite WAL, FULL"}};
  for (int n : {1, kMany})
    for (const auto& [key, caption] : names) {
      const std::string k = key + std::to_string(n);
      if (!samples.count(k)) continue;
      out[k] = outcomeOf(samples[k]);
      show(caption, n, out[k]);
      showLocks(caption, n, samples[k]);
    }
  if (runs != "all") {
    fs::remove_all(root);
    return 0;
  }

  const Outcome &o1 = out["ours1"], &o8 = out["ours8"], &j1 = out["journal1"], &j8 = out["journal8"],
                &w1 = out["wal1"], &w8 = out["wal8"];
  // Each transaction is a ticket saved: the rates are in transactions per
  // second ("tx/s").
  auto rate = [](double v) { return figure(v, "tx/s", 1); };
  auto ms = [](double v) { return figure(v, "ms", 2); };
  const std::string eight = std::to_string(kMany) + " workstations at once: ";
  line(eight + "tx/s against SQLite's rollback journal", rate(o8.perSecond), rate(j8.perSecond),
       o8.perSecond / j8.perSecond, ">= 1.0");
  line(eight + "tx/s against SQLite's WAL", rate(o8.perSecond), rate(w8.perSecond), o8.perSecond / w8.perSecond,
       ">= 0.5");
  const double peerP99 = std::max(j8.p99, w8.p99);
  line(eight + "p99 against the larger of SQLite's", ms(o8.p99), ms(peerP99), o8.p99 / peerP99, "<= 2.0");
  line(eight + "tx/s against one workstation alone", rate(o8.perSecond), rate(o1.perSecond),
       o8.perSecond / o1.perSecond, ">= 1.0");
  const double peerLongest = std::max(j8.longest, w8.longest);
  line(eight + "longest against the longer of SQLite's", ms(o8.longest), ms(peerLongest),
       o8.longest / peerLongest, "-");
  line("one workstation: tx/s against SQLite's rollback journal", rate(o1.perSecond), rate(j1.perSecond),
       o1.perSecond / j1.perSecond, "-");
  line("one workstation: tx/s against SQLite's WAL", rate(o1.perSecond), rate(w1.perSecond),
       o1.perSecond / w1.perSecond, "-");
  const double peerP99One = std::max(j1.p99, w1.p99);
  line("one workstation: p99 against the larger of SQLite's", ms(o1.p99), ms(peerP99One), o1.p99 / peerP99One,
       "-");
  fs::remove_all(root);
  return 0;
}
