// Commits through the redo log, over two databases: a process killed at
// every step of its commits, and a recovery killed in turn, leave every
// commit whole or absent in both folders; a power loss, which drops
// whatever was not synced, never undoes a commit that was reported stored.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "engine/engine_test_util.h"
#include "engine/index_check_util.h"
#include "engine/journal.h"
#include "engine/redo_log.h"
#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;
namespace fs = std::filesystem;
using kv::testutil::expectIndexesEqualReindex;

namespace {

constexpr int kTickets = 8;

// Ticket k (1-based): ticket, three lines and the customer's counter in
// the first database, then the handler's name in the second; every fourth
// ticket in one commit over both.  After ticket k is reported stored, its
// number is appended to `ackPath` (when given).
[[noreturn]] void commitTickets(const std::string& qz, const std::string& yq, int first, long crashAt,
                                Durability durability, const std::string& ackPath) {
  Journal::setCrashPoint(crashAt);
  Environment env;
  if (!env.attachFolder("yq", yq).ok() || !env.attachFolder("qz", qz).ok()) _exit(3);
  Workspace ws(&env);
  ws.setDurability(durability);
  ws.setLockWait(LockWait::forMs(20000));
  TicketCursors c;
  if (!openTicketCursors(ws, c)) _exit(4);
  if (first > 1) {
    // A child killed between a ticket and its commit in the second database
    // left the name behind: this one first brings it up to the last ticket.
    char last[16];
    std::snprintf(last, sizeof last, "T%06d", first - 1);
    if (!c.sales->goTop().ok()) _exit(7);
    auto name = c.sales->get("salesname");
    if (!name.ok()) _exit(7);
    if (name.value().asText().rfind(last, 0) != 0) {
      (void)c.sales->set("salesname", T(last));
      if (!ws.begin().ok()) _exit(8);
      Status st = c.sales->send(Scope::kAllRows, true);
      if (st.ok()) st = ws.commit();
      else (void)ws.rollback();
      if (!st.ok()) _exit(9);
    }
  }
  for (int n = first; n < first + kTickets; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "T%06d", n);
    const bool both = n % 4 == 0;
    if (!stageTicket(c.h, c.items, c.ctm, c.sales, number, 3, 50 + n % 200)) _exit(5);
    if (!ws.begin().ok()) _exit(8);
    Status st = c.h->send(Scope::kCurrentRow, true);
    if (st.ok()) st = c.items->send(Scope::kAllRows, true);
    if (st.ok()) st = c.ctm->send(Scope::kAllRows, true);
    if (st.ok() && both) st = c.sales->send(Scope::kAllRows, true);
    if (st.ok()) st = ws.commit();
    else (void)ws.rollback();
    if (!st.ok()) _exit(9);
    if (!both) {
      if (!ws.begin().ok()) _exit(8);
      st = c.sales->send(Scope::kAllRows, true);
      if (st.ok()) st = ws.commit();
      else (void)ws.rollback();
      if (!st.ok()) _exit(9);
    }
    if (!ackPath.empty()) {
      // What the clerk was told, kept outside the databases.
      int fd = ::open(ackPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
      if (fd >= 0) {
        std::string line = std::to_string(n) + "\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
      }
    }
    if (!c.h->requery().ok() || !c.items->requery().ok()) _exit(10);
  }
  _exit(0);
}

struct Stored {
  int tickets = 0;
  int lines = 0;
  int cycle = 0;
  int sales = 0;  // the ticket number the second database names
  bool linesMatch = true;
};

int numberOf(const std::string& s) { return s.size() >= 7 && s[0] == 'T' ? std::atoi(s.c_str() + 1) : 0; }

Stored readStored(const std::string& qz, const std::string& yq) {
  Stored s;
  auto crm = dump(qz + "/QZCRM");
  s.tickets = static_cast<int>(crm.size());
  for (size_t i = 0; i < crm.size(); ++i)
    if (numberOf(crm[i]) != static_cast<int>(i) + 1) s.linesMatch = false;
  auto items = dump(qz + "/QZCITEM");
  s.lines = static_cast<int>(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    char expect[32];
    std::snprintf(expect, sizeof expect, "T%06d|%d|G%d", static_cast<int>(i / 3 + 1), static_cast<int>(i % 3 + 1),
                  static_cast<int>(i % 3 + 1));
    if (items[i].compare(0, std::strlen(expect), expect) != 0) s.linesMatch = false;
  }
  auto ctm = dump(qz + "/QZCTM");
  if (!ctm.empty()) s.cycle = std::stoi(ctm[0].substr(ctm[0].rfind('|') + 1));
  auto sales = dump(yq + "/SALES");
  if (!sales.empty()) s.sales = numberOf(sales[0].substr(sales[0].find('|') + 1));
  return s;
}

// Every commit whole or absent, in both databases.
void expectWhole(const Stored& s, const std::string& where) {
  EXPECT_EQ(s.lines, s.tickets * 3) << where << ": lines of a ticket stored without it or the reverse";
  EXPECT_TRUE(s.linesMatch) << where;
  EXPECT_EQ(s.cycle, s.tickets) << where << ": the customer row disagrees with the tickets";
  // The second database names the last ticket, or the one before while the
  // ticket's own commit there had not happened; a ticket stored over both
  // databases at once is named with it.
  const bool both = s.tickets % 4 == 0;
  if (both || s.tickets == 0) EXPECT_EQ(s.sales, s.tickets) << where << ": a commit over both folders came apart";
  else EXPECT_TRUE(s.sales == s.tickets || s.sales == s.tickets - 1) << where << ": sales names " << s.sales << " with " << s.tickets << " tickets";
}

int waitChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A recovery, as the next open does it, in a process of its own that is
// killed at its `crashAt`-th step (0: never).  With `othersOpen` it has a
// table of each folder open already, as a workstation that was running when
// another died: then only what lies after the applied mark is written again.
// Returns its exit code.
// With `seenPath`, the child also writes what it reads after the recovery
// there (still with its tables open).
int recoverInChild(const std::string& qz, const std::string& yq, long crashAt, bool othersOpen = false,
                   const std::string& seenPath = "") {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<std::unique_ptr<Table>> open;
    if (othersOpen) {
      for (const std::string& t : {qz + "/QZCTM", yq + "/SALES"}) {
        auto opened = Table::openUnrecovered(t, Table::Mode::kShared, LockWait::forMs(2000));
        if (!opened.ok()) _exit(3);
        open.push_back(std::move(opened.value()));
      }
    }
    Journal::setCrashPoint(crashAt);
    if (!recoverFolder(qz, 5000).ok() || !recoverFolder(yq, 5000).ok()) _exit(2);
    if (!seenPath.empty()) {
      const Stored s = readStored(qz, yq);
      std::ofstream out(seenPath);
      out << s.tickets << ' ' << s.lines << ' ' << s.cycle << ' ' << s.sales << ' ' << s.linesMatch << '\n';
    }
    _exit(0);
  }
  return waitChild(pid);
}

class RedoCrash : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addRows(qz + "/QZCTM", {{{"ctmno", T("C1")}, {"ctmname", T("Chen")}, {"cycle", N(0)}}});
    addRows(yq + "/SALES", {{{"salesno", T("S1")}, {"salesname", T("none")}}});
    workspaces.clear();
  }
};

}  // namespace

// The child is killed at step n of its commits, for every n until it runs
// to its end; each time, a recovery killed at one of its own steps comes
// first, then a whole one.  Every commit is whole or absent after each.
TEST_F(RedoCrash, KilledAtEveryStepOfCommitAndRecoveryEveryCommitIsWholeOrAbsent) {
  int rounds = 0, recoveriesKilled = 0;
  for (long crashAt = 1;; ++crashAt) {
    const Stored before = readStored(qz, yq);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) commitTickets(qz, yq, before.tickets + 1, crashAt, Durability::kProcess, "");
    const int code = waitChild(pid);
    const std::string where = "crash at step " + std::to_string(crashAt);
    ASSERT_TRUE(code == 86 || code == 0) << where << ": the child failed on its own (" << code << ")";
    // A recovery killed part of the way, at a step that moves with n.
    // On every other round a workstation still has the folders open, so the
    // recovery writes only what lies after the applied mark.
    const bool othersOpen = crashAt % 2 == 0;
    const int rc = recoverInChild(qz, yq, 1 + crashAt % 6, othersOpen);
    ASSERT_TRUE(rc == 86 || rc == 0) << where << ": recovery failed (" << rc << ")";
    if (rc == 86) ++recoveriesKilled;
    const std::string seen = root + "/seen.txt";
    ASSERT_EQ(recoverInChild(qz, yq, 0, othersOpen, seen), 0) << where;
    Stored inChild;
    {
      std::ifstream in(seen);
      ASSERT_TRUE(in >> inChild.tickets >> inChild.lines >> inChild.cycle >> inChild.sales >> inChild.linesMatch);
    }
    expectWhole(inChild, where + (othersOpen ? ", read beside a running workstation" : ""));
    const Stored after = readStored(qz, yq);
    expectWhole(after, where);
    EXPECT_EQ(after.tickets, inChild.tickets) << where;
    ASSERT_GE(after.tickets, before.tickets) << where << ": a stored commit was undone";
    ++rounds;
    if (code == 0) {
      EXPECT_EQ(after.tickets, before.tickets + kTickets);
      break;
    }
    ASSERT_LT(crashAt, 2000) << "the child never ran to its end";
  }
  EXPECT_GT(rounds, kTickets * 4) << "too few steps to have killed every kind of one";
  EXPECT_GT(recoveriesKilled, 5) << "the recoveries were never killed";
  expectIndexesEqualReindex(qz + "/QZCRM");
  expectIndexesEqualReindex(qz + "/QZCITEM");
  expectIndexesEqualReindex(yq + "/SALES");
}

namespace {

// The disk as a power loss leaves it: each file as it was at its last sync
// (or at the start), except those the loss happened to keep whole.  The
// child's syncs copy each file aside just before it is synced.
struct SyncedImages {
  std::string dir;  // <dir>/<folder tag>/<name>
  static std::string tag(const std::string& folder) { return fs::path(folder).filename().string(); }
  void record(const std::string& path) {
    if (fs::is_directory(path)) return;
    const std::string to = dir + "/" + tag(fs::path(path).parent_path().string());
    fs::create_directories(to);
    std::error_code ec;
    fs::copy_file(path, to + "/" + fs::path(path).filename().string(), fs::copy_options::overwrite_existing, ec);
  }
  void recordFolder(const std::string& folder) {
    for (auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) record(e.path().string());
  }
  // Puts back the synced image of every file (each kept as it is instead
  // with one chance in `keepOneIn`).
  void powerLoss(const std::string& folder, std::mt19937& rng, int keepOneIn) {
    const std::string from = dir + "/" + tag(folder);
    for (auto& e : fs::directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name == "KVTRANS.LCK") continue;
      if (keepOneIn > 0 && rng() % keepOneIn == 0) continue;
      if (fs::exists(from + "/" + name))
        fs::copy_file(from + "/" + name, e.path(), fs::copy_options::overwrite_existing);
    }
  }
};

}  // namespace

// The child stores tickets with full durability and dies at step n; the
// files then lose what was not synced (all of them, or some).  Recovery
// leaves every commit whole or absent, and every ticket the child had
// reported stored is there.
TEST_F(RedoCrash, APowerLossKeepsEveryReportedCommitAndLeavesTheRestWholeOrAbsent) {
  std::mt19937 rng(20261228);
  int rounds = 0, lostSome = 0;
  const std::string ack = root + "/ack.txt";
  for (long crashAt = 3; rounds < 40; crashAt += 1 + static_cast<long>(rng() % 9), ++rounds) {
    ASSERT_EQ(recoverInChild(qz, yq, 0), 0);
    const Stored before = readStored(qz, yq);
    SyncedImages images{root + "/synced"};
    fs::remove_all(images.dir);
    images.recordFolder(qz);
    images.recordFolder(yq);
    fs::remove(ack);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static std::mutex mu;
      setFaultHook([&images, this](const std::string& path, std::string_view op, uint64_t, size_t) {
        if (op == "sync" && path.rfind(root, 0) == 0) {
          std::lock_guard<std::mutex> g(mu);
          images.record(path);
        }
        return Status::Ok();
      });
      commitTickets(qz, yq, before.tickets + 1, crashAt % 120 + 1, Durability::kFull, ack);
    }
    const int code = waitChild(pid);
    ASSERT_TRUE(code == 86 || code == 0) << "the child failed on its own (" << code << ")";
    int reported = before.tickets;
    {
      std::ifstream in(ack);
      for (int n; in >> n;) reported = std::max(reported, n);
    }
    const int keepOneIn = rounds % 3 == 0 ? 0 : 2;  // every file loses, or about half do
    images.powerLoss(qz, rng, keepOneIn);
    images.powerLoss(yq, rng, keepOneIn);
    ASSERT_EQ(recoverInChild(qz, yq, 0), 0);
    const Stored after = readStored(qz, yq);
    const std::string where = "round " + std::to_string(rounds) + ", crash at " + std::to_string(crashAt % 120 + 1);
    expectWhole(after, where);
    EXPECT_GE(after.tickets, reported) << where << ": a ticket reported stored was lost";
    if (after.tickets < before.tickets + kTickets && code == 86) ++lostSome;
    if (HasFailure()) break;
  }
  EXPECT_GT(lostSome, 5) << "the power losses never fell inside the commits";
  expectIndexesEqualReindex(qz + "/QZCRM");
  expectIndexesEqualReindex(qz + "/QZCITEM");
}

// A table erased and made anew, empty, under its old name while the log
// still holds images of the old one (the process then dies, so nobody
// checkpoints at its close): the replay that follows never writes those
// images over the new table.
TEST_F(RedoCrash, ATableMadeAnewUnderALoggedNameIsNeverOverwrittenByAReplay) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Environment env;
    if (!env.attachFolder("yq", yq).ok()) _exit(3);
    Workspace ws(&env);
    ws.setDurability(Durability::kProcess);
    auto sales = ws.useTable("yq!sales", {.buffering = Buffering::kOptimisticTable});
    if (!sales.ok() || !sales.value()->set("salesname", T("logged")).ok()) _exit(4);
    if (!ws.begin().ok() || !sales.value()->send(Scope::kAllRows, false).ok() || !ws.commit().ok()) _exit(5);
    if (RedoLog::open(yq, Durability::kProcess).value()->state().names.count("SALES.DBF") == 0) _exit(6);
    // Another table of the folder stays open (no checkpoint at a last
    // close); the table is made anew with other rows, then the process dies.
    makeTable(yq + "/KEEP", {{"k", 'C', 2}}, {});
    auto keep = Table::openUnrecovered(yq + "/KEEP", Table::Mode::kShared, LockWait::forMs(2000));
    if (!keep.ok()) _exit(7);
    ws.closeAll();
    if (!Table::erase(yq + "/SALES").ok()) _exit(8);
    makeTable(yq + "/SALES", {{"salesno", 'C', 10}, {"salesname", 'C', 10}}, {});
    if (::testing::Test::HasFailure()) _exit(9);
    _exit(86);
  }
  ASSERT_EQ(waitChild(pid), 86);
  ASSERT_EQ(recoverInChild(qz, yq, 0), 0);
  EXPECT_EQ(dump(yq + "/SALES"), std::vector<std::string>{}) << "the old table's images came back";
}
