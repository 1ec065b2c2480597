// Transactions are all or nothing: over three tables in two databases, when
// the last table refuses (a conflict found before writing) or fails while
// being written (a lost share), and when the process is killed at any point
// of a commit; several processes saving tickets at once lose nothing.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/cdx.h"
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

class TxnAtomic : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addRows(qz + "/QZCTM", {{{"ctmno", T("C1")}, {"ctmname", T("Chen")}, {"cycle", N(0)}}});
    addRows(yq + "/SALES", {{{"salesno", T("S1")}, {"salesname", T("Wang")}}});
  }
  std::vector<std::string> snapshot() {
    std::vector<std::string> all;
    for (auto t : {qz + "/QZCRM", qz + "/QZCTM", yq + "/SALES"})
      for (auto& r : dump(t)) all.push_back(r);
    return all;
  }
  // One save over three tables in two databases: a new ticket, the
  // customer, the handler; with `inventory` false only the first two, in one
  // folder.
  Status save(Workspace& ws, const std::string& number, bool conflictOnLast, bool inventory = true) {
    auto h = ws.useView(qzcrmV(), {.alias = "h" + number, .buffering = Buffering::kOptimisticRow}).value();
    auto c = ws.useTable("qz!qzctm", {.alias = "c" + number, .buffering = Buffering::kPessimisticTable}).value();
    Cursor* s = nullptr;
    if (inventory)
      s = ws.useTable("yq!sales", {.alias = "s" + number, .buffering = Buffering::kOptimisticTable}).value();
    EXPECT_TRUE(h->append().ok());
    EXPECT_TRUE(h->set("tradeno", T(number)).ok());
    EXPECT_TRUE(h->set("askmemo", T("memo of " + number)).ok());
    EXPECT_TRUE(c->set("ctmname", T("Chen " + number)).ok());
    if (s) EXPECT_TRUE(s->set("salesname", T("W" + number)).ok());
    if (conflictOnLast) {
      Workspace& other = newWorkspace();
      auto os = other.useTable("yq!sales").value();
      EXPECT_TRUE(os->set("salesname", T("other")).ok());
    }
    EXPECT_TRUE(ws.begin().ok());
    Status st = h->send(Scope::kCurrentRow, false);
    if (st.ok()) st = c->send(Scope::kAllRows, false);
    if (st.ok() && s) st = s->send(Scope::kAllRows, false);
    if (st.ok()) {
      st = ws.commit();
    } else {
      EXPECT_TRUE(ws.rollback().ok());
    }
    if (!st.ok()) {
      // As the forms do: every cursor of the save is reverted.
      EXPECT_TRUE(h->revert(Scope::kAllRows).ok());
      EXPECT_TRUE(c->revert(Scope::kAllRows).ok());
      if (s) EXPECT_TRUE(s->revert(Scope::kAllRows).ok());
    }
    return st;
  }
};

}  // namespace

TEST_F(TxnAtomic, ThreeTablesInTwoDatabasesStayUnchangedWhenTheLastFails) {
  auto before = snapshot();
  {
    Workspace& ws = newWorkspace();
    Status st = save(ws, "A0001", /*conflictOnLast=*/true);
    EXPECT_EQ(st.code(), Code::kConflict) << st.message();
  }
  workspaces.clear();
  auto afterConflict = snapshot();
  // Only the other user's own change is there.
  before.back() = "S1|other";
  EXPECT_EQ(afterConflict, before);

  {
    // Now the write of the last table fails half way (a lost share): the
    // journal puts back the two tables already written.
    Transaction::setWriteFault([](size_t op) {
      return op == 2 ? Status(Code::kIoError, "the share went away") : Status::Ok();
    });
    Workspace& ws = newWorkspace();
    Status st = save(ws, "A0002", false);
    Transaction::setWriteFault(nullptr);
    EXPECT_EQ(st.code(), Code::kIoError) << st.message();
  }
  workspaces.clear();
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(Journal::isHot(qz));
  EXPECT_FALSE(Journal::isHot(yq));
  for (auto& e : fs::directory_iterator(qz)) EXPECT_NE(e.path().extension(), ".SJN") << "super-journal left behind";
  expectIndexesEqualReindex(qz + "/QZCRM");

  {
    Workspace& ws = newWorkspace();
    ASSERT_TRUE(save(ws, "A0003", false).ok());
  }
  auto after = snapshot();
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "S1|WA0003");
}

namespace {

// Fails the n-th write, truncate, sync or super-journal removal (1-based)
// that any file of `root` sees through the engine's file seam, once; counts
// them all.
struct OneFault {
  explicit OneFault(std::string root, long failAt) : root_(std::move(root)), failAt_(failAt) {
    setFaultHook([this](const std::string& path, std::string_view op, uint64_t, size_t) {
      if (path.rfind(root_, 0) != 0) return Status::Ok();
      ++seen;
      if (seen == failAt_) {
        failedOp = std::string(op) + " " + fs::path(path).filename().string();
        return Status(Code::kIoError, "injected: " + failedOp);
      }
      return Status::Ok();
    });
  }
  ~OneFault() { setFaultHook(nullptr); }
  std::string root_;
  long failAt_;
  long seen = 0;
  std::string failedOp;
};

}  // namespace

// A commit is stored or it fails and leaves the tables as they were: a
// failure of each write, sync and truncate of a commit in turn, the sync of
// the redo record (the commit point of one folder), the writes in place after
// it and the removal of the super-journal (that of two) included.  A commit that reports success is
// still there after the next open's recovery; one that reports a failure has
// left no hot journal that a later open would apply.
TEST_F(TxnAtomic, AFailureOfAnyWriteOrSyncOfACommitEitherCommitsOrLeavesTheTablesAsBefore) {
  struct Case {
    const char* what;
    bool twoDatabases;
  };
  for (const Case& c : {Case{"one folder", false}, Case{"two folders", true}}) {
    int committed = 0, refused = 0;
    bool sawCommitPoint = false;
    bool sawInPlaceAfterIt = false;
    for (long failAt = 1;; ++failAt) {
      const std::string number = std::string(c.twoDatabases ? "B" : "A") + std::to_string(1000 + failAt);
      auto before = snapshot();
      Status st;
      long seen = 0;
      std::string failedOp;
      {
        OneFault fault(root, failAt);
        Workspace& ws = newWorkspace();
        ws.setDurability(Durability::kFull);
        st = save(ws, number, false, c.twoDatabases);
        seen = fault.seen;
        failedOp = fault.failedOp;
      }
      workspaces.clear();
      const std::string where = std::string(c.what) + ", fault " + std::to_string(failAt) + " (" + failedOp + ")";
      if (failedOp == "sync KVREDO.LOG") sawCommitPoint = true;
      if (sawCommitPoint && failedOp == "write QZCRM.DBF") sawInPlaceAfterIt = true;
      // What a later open of each folder finds.
      ASSERT_TRUE(recoverFolder(qz, 1000).ok()) << where;
      ASSERT_TRUE(recoverFolder(yq, 1000).ok()) << where;
      auto after = snapshot();
      if (st.ok()) {
        ++committed;
        EXPECT_EQ(after.size(), before.size() + 1) << where << ": a reported commit is undone";
        EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                [&](const std::string& row) { return row.rfind(number + "|", 0) == 0; }))
            << where << ": the new ticket is missing";
      } else {
        ++refused;
        EXPECT_EQ(st.code(), Code::kIoError) << where << ": " << st.message();
        EXPECT_EQ(after, before) << where << ": a failed commit left a change";
      }
      EXPECT_FALSE(Journal::isHot(qz)) << where;
      EXPECT_FALSE(Journal::isHot(yq)) << where;
      expectIndexesEqualReindex(qz + "/QZCRM");
      if (seen < failAt) break;  // the commit ran out of steps before the fault: all were tried
    }
    EXPECT_GT(refused, 5) << c.what;
    EXPECT_GE(committed, 1) << c.what;
    if (!c.twoDatabases) {
      EXPECT_TRUE(sawCommitPoint) << "the sync of the redo record was never failed";
      EXPECT_TRUE(sawInPlaceAfterIt) << "no write in place after the commit point was failed";
    }
  }
}

// A redo record whose sync failed and which could not be cut off again
// counts as committed and is written in place, but the log may no longer
// hold it: the applied mark must not claim its sequence, or the next
// commit's record, which takes that sequence, counts as written in place
// before it is.  That next commit's writes in place fail here, after its
// commit point, while a table of the folder stays open: its record alone
// brings its ticket back.
TEST_F(TxnAtomic, ACommitPointPassedWithoutItsRecordLeavesTheAppliedMarkForTheNextRecord) {
  Workspace& keeper = newWorkspace();  // the folder stays open in this process
  ASSERT_TRUE(keeper.useTable("qz!qzctm").ok());
  // The first commit: the sync after its record's write fails, then the
  // sync after the cut that takes the record back (the record is gone).
  // The second: its writes of the table in place fail once its record is
  // synced.
  int commit = 1;
  bool recordWritten = false, failNextLogSync = false, recordSynced = false;
  setFaultHook([&](const std::string& path, std::string_view op, uint64_t offset, size_t) {
    const std::string name = fs::path(path).filename().string();
    if (name == "KVREDO.LOG") {
      if (commit == 1 && op == "write" && offset >= kRedoHeaderSize) recordWritten = failNextLogSync = true;
      if (commit == 1 && op == "truncate" && recordWritten) failNextLogSync = true;
      if (op == "sync" && failNextLogSync) {
        failNextLogSync = false;
        return Status(Code::kIoError, "injected: sync KVREDO.LOG");
      }
      if (commit == 2 && op == "sync") recordSynced = true;
    }
    if (commit == 2 && recordSynced && op == "write" && name == "QZCRM.DBF")
      return Status(Code::kIoError, "injected: write QZCRM.DBF");
    return Status::Ok();
  });
  Workspace& first = newWorkspace();
  first.setDurability(Durability::kFull);
  const Status firstSaved = save(first, "R1", false, false);
  commit = 2;
  Workspace& second = newWorkspace();
  second.setDurability(Durability::kFull);
  const Status secondSaved = save(second, "R2", false, false);
  setFaultHook(nullptr);
  ASSERT_TRUE(recordSynced) << "the second commit never synced its record";
  ASSERT_TRUE(firstSaved.ok()) << firstSaved.message();
  ASSERT_TRUE(secondSaved.ok()) << secondSaved.message();
  // What the next open of the folder finds.
  ASSERT_TRUE(recoverFolder(qz, 1000).ok());
  const auto rows = dump(qz + "/QZCRM");
  for (const char* number : {"R1", "R2"})
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&](const std::string& row) { return row.rfind(std::string(number) + "|", 0) == 0; }))
        << number << " was reported stored and is missing";
  expectIndexesEqualReindex(qz + "/QZCRM");
}

namespace {

// The child's work: tickets numbered from `first`, each saved with five
// lines and the customer's counter in one transaction over two databases.
[[noreturn]] void saveTicketsForever(const std::string& qz, const std::string& yq, int first, long crashAt) {
  Journal::setCrashPoint(crashAt);
  Environment env;
  if (!env.attachFolder("yq", yq).ok() || !env.attachFolder("qz", qz).ok()) _exit(3);
  Workspace ws(&env);
  ws.setDurability(Durability::kProcess);
  ws.setLockWait(LockWait::forMs(20000));
  TicketCursors c;
  if (!openTicketCursors(ws, c)) _exit(4);
  for (int n = first;; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "T%06d", n);
    if (!stageTicket(c.h, c.items, c.ctm, c.sales, number, 5, 100 + n % 300)) _exit(5);
    if (!ws.begin().ok()) _exit(8);
    Status st = c.h->send(Scope::kCurrentRow, true);
    if (st.ok()) st = c.items->send(Scope::kAllRows, true);
    if (st.ok()) st = c.ctm->send(Scope::kAllRows, true);
    if (st.ok()) st = c.sales->send(Scope::kAllRows, true);
    if (st.ok()) st = ws.commit();
    else (void)ws.rollback();
    if (!st.ok()) _exit(9);
    if (!c.h->requery().ok() || !c.items->requery().ok()) _exit(10);
  }
}

struct Stored {
  int tickets = 0;
  int lines = 0;
  int cycle = 0;
  std::string lastNumber;
  std::string salesName;
  bool linesMatch = true;
};

Stored readStored(const std::string& qz, const std::string& yq) {
  Stored s;
  auto crm = dump(qz + "/QZCRM");
  s.tickets = static_cast<int>(crm.size());
  if (!crm.empty()) s.lastNumber = crm.back().substr(0, 7);
  auto items = dump(qz + "/QZCITEM");
  s.lines = static_cast<int>(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::string expect = (i / 5 < crm.size() ? crm[i / 5].substr(0, 7) : std::string("?")) + "|" +
                         std::to_string(i % 5 + 1) + "|G" + std::to_string(i % 5 + 1);
    if (items[i].compare(0, expect.size(), expect) != 0) s.linesMatch = false;
  }
  auto ctm = dump(qz + "/QZCTM");
  if (!ctm.empty()) s.cycle = std::stoi(ctm[0].substr(ctm[0].rfind('|') + 1));
  auto sales = dump(yq + "/SALES");
  if (!sales.empty()) s.salesName = sales[0].substr(sales[0].find('|') + 1);
  return s;
}

}  // namespace

// A commit of many new rows holds them back and writes the index pages once,
// at the end of its batch: a duplicate key found at its last row (after
// more rows than one write holds went to the file) still stores nothing, and
// the batch stored afterwards leaves every tag as a reindex makes it.
TEST_F(TxnAtomic, ALargeBatchOfInsertsRefusedAtItsLastRowStoresNothing) {
  const int rows = 5000;
  auto commitRows = [&](bool duplicateLast) {
    Workspace& ws = newWorkspace();
    auto c = ws.useTable("qz!qzcrm", {.alias = duplicateLast ? "dup" : "ok", .buffering = Buffering::kOptimisticTable})
                 .value();
    char number[16];
    for (int i = 0; i < rows; ++i) {
      EXPECT_TRUE(c->append().ok());
      std::snprintf(number, sizeof number, "B%05d", duplicateLast && i == rows - 1 ? 7 : (i * 7919) % rows);
      EXPECT_TRUE(c->set("tradeno", T(number)).ok());
      EXPECT_TRUE(c->set("ctmno", T("C" + std::to_string(i % 97))).ok());
    }
    EXPECT_TRUE(ws.begin().ok());
    Status st = c->send(Scope::kAllRows, false);
    if (st.ok()) st = ws.commit();
    else EXPECT_TRUE(ws.rollback().ok());
    if (!st.ok()) EXPECT_TRUE(c->revert(Scope::kAllRows).ok());
    return st;
  };
  auto before = snapshot();
  EXPECT_EQ(commitRows(true).code(), Code::kDuplicateKey);
  workspaces.clear();
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(Journal::isHot(qz));
  expectIndexesEqualReindex(qz + "/QZCRM");

  ASSERT_TRUE(commitRows(false).ok());
  workspaces.clear();
  EXPECT_EQ(snapshot().size(), before.size() + rows);
  expectIndexesEqualReindex(qz + "/QZCRM");
}

TEST_F(TxnAtomic, ProcessKilledAnywhereInsideCommitsLeavesEveryTransactionWholeOrAbsent) {
  workspaces.clear();
  std::mt19937 rng(20260105);
  const int kRounds = 240;
  int crashes = 0, kills = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    Stored before = readStored(qz, yq);
    bool byHook = round % 2 == 0;
    long crashAt = byHook ? 1 + static_cast<long>(rng() % 400) : 0;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) saveTicketsForever(qz, yq, before.tickets + 1, crashAt);
    if (!byHook) {
      std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 86) << "the child failed on its own in round " << round;
      ++crashes;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      ++kills;
    }
    // The next open of the databases rolls a hot journal back.
    ASSERT_TRUE(recoverFolder(qz, 2000).ok());
    ASSERT_TRUE(recoverFolder(yq, 2000).ok());
    Stored after = readStored(qz, yq);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_GE(after.tickets, before.tickets);
    ASSERT_EQ(after.lines, after.tickets * 5) << "lines of a ticket stored without it or the reverse";
    ASSERT_TRUE(after.linesMatch);
    ASSERT_EQ(after.cycle, after.tickets) << "the customer row disagrees with the tickets";
    if (after.tickets > 0) ASSERT_EQ(after.salesName, after.lastNumber) << "the other database disagrees";
    if (round % 40 == 39) {
      expectIndexesEqualReindex(qz + "/QZCRM");
      expectIndexesEqualReindex(qz + "/QZCITEM");
    }
  }
  Stored fin = readStored(qz, yq);
  EXPECT_GT(fin.tickets, 20) << "the children made too little progress to prove anything";
  EXPECT_GT(crashes, 10);
  EXPECT_GT(kills, 10);
  expectIndexesEqualReindex(qz + "/QZCRM");
  expectIndexesEqualReindex(qz + "/QZCITEM");
  expectIndexesEqualReindex(qz + "/QZCTM");
  // Independent readers still read the tables.
  std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1]); print(len(list(t)))\" " +
                    qz + "/QZCRM.DBF";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
  ::pclose(p);
  EXPECT_EQ(std::atoi(buf), fin.tickets);
  // The independent index reader lists every ticket number once, in order.
  std::string dumpCmd = "index_dump --type=char '" + qz + "/QZCRM.CDX' QZCRMN 2>&1";
  FILE* d = ::popen(dumpCmd.c_str(), "r");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> keys;
  char line[256];
  while (std::fgets(line, sizeof line, d)) keys.push_back(std::string(line).substr(0, 7));
  ::pclose(d);
  ASSERT_EQ(static_cast<int>(keys.size()), fin.tickets);
  for (int i = 0; i < fin.tickets; ++i) {
    char expect[16];
    std::snprintf(expect, sizeof expect, "T%06d", i + 1);
    ASSERT_EQ(keys[static_cast<size_t>(i)], expect);
  }
}

TEST_F(TxnAtomic, SeveralProcessesSavingTicketsAtOnceLoseNothing) {
  workspaces.clear();
  const int kProcs = 4, kEach = 15;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Environment env;
      if (!env.attachFolder("yq", yq).ok() || !env.attachFolder("qz", qz).ok()) _exit(3);
      Workspace ws(&env);
      ws.setDurability(Durability::kProcess);
      ws.setLockWait(LockWait::forMs(20000));
      auto h = ws.useView(qzcrmV(), {.noData = true, .buffering = Buffering::kOptimisticRow}).value();
      auto items = ws.useView(qzcitemV(), {.noData = true, .buffering = Buffering::kOptimisticTable}).value();
      auto ctm = ws.useTable("qz!qzctm", {.buffering = Buffering::kPessimisticTable}).value();
      for (int i = 0; i < kEach; ++i) {
        std::string number = "P" + std::to_string(p) + "-" + std::to_string(i);
        (void)h->append();
        (void)h->set("tradeno", T(number));
        for (int l = 1; l <= 5; ++l) {
          (void)items->append();
          (void)items->set("tradeno", T(number));
          (void)items->set("line_no", N(l));
        }
        // The counter is read under the pessimistic lock, so no two
        // processes raise it from the same value.
        (void)ctm->refresh();
        (void)ctm->goTop();
        if (!ctm->set("ctmname", T("x")).ok()) _exit(11);
        auto cyc = ctm->get("cycle").value();
        (void)ctm->set("cycle", Value::decimal(cyc.asDecimal() + Decimal::fromInt(1)));
        (void)ws.begin();
        Status st = h->send(Scope::kCurrentRow, true);
        if (st.ok()) st = items->send(Scope::kAllRows, true);
        if (st.ok()) st = ctm->send(Scope::kAllRows, true);
        if (st.ok()) st = ws.commit();
        else (void)ws.rollback();
        if (!st.ok()) _exit(12);
        (void)h->requery();
        (void)items->requery();
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child exit " << WEXITSTATUS(status);
  }
  EXPECT_EQ(dump(qz + "/QZCRM").size(), static_cast<size_t>(kProcs * kEach));
  EXPECT_EQ(dump(qz + "/QZCITEM").size(), static_cast<size_t>(kProcs * kEach * 5));
  EXPECT_EQ(dump(qz + "/QZCTM")[0], "C1|x|||" + std::to_string(kProcs * kEach));
  expectIndexesEqualReindex(qz + "/QZCRM");
  expectIndexesEqualReindex(qz + "/QZCITEM");
}

// Committers each holding their customer's row (pessimistic buffering)
// while the others hold theirs: none waits for a lock another needs, so
// with waits without limit every one finishes (two and eight processes;
// after the first round they alternate between their own customer and a
// shared one).
TEST_F(TxnAtomic, CommittersHoldingDifferentRowsOfOneTableNeverDeadlock) {
  workspaces.clear();
  const int kEach = 6;
  long expectedRaises = 0;
  for (int procs : {2, 8}) {
    std::vector<std::vector<std::pair<std::string, Value>>> customers;
    for (int p = 2; p <= procs + 1; ++p)
      customers.push_back({{"ctmno", T("D" + std::to_string(procs) + "-" + std::to_string(p))}, {"cycle", N(0)}});
    addRows(qz + "/QZCTM", customers);
    const size_t ticketsBefore = dump(qz + "/QZCRM").size();
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; ++p) {
      pid_t pid = testutil::forkChild([&, p]() -> int {
        Environment env;
        if (!env.attachFolder("yq", yq).ok() || !env.attachFolder("qz", qz).ok()) return 3;
        Workspace ws(&env);
        ws.setDurability(Durability::kProcess);
        ws.setLockWait(LockWait::unlimited());
        auto h = ws.useView(qzcrmV(), {.noData = true, .buffering = Buffering::kOptimisticRow}).value();
        auto ctm = ws.useTable("qz!qzctm", {.order = "", .buffering = Buffering::kPessimisticTable}).value();
        for (int i = 0; i < kEach; ++i) {
          std::string own = "D" + std::to_string(procs) + "-" + std::to_string(p + 2);
          std::string number = "Q" + std::to_string(procs) + "-" + std::to_string(p) + "-" + std::to_string(i);
          (void)h->append();
          (void)h->set("tradeno", T(number));
          (void)ctm->refresh();
          auto found = ctm->locate(Predicate::compare("ctmno", CompareOp::kEq, T(i % 2 ? "C1" : own)));
          if (!found.ok() || !found.value()) return 10;
          // The first change takes the row's lock; the count is read under it.
          if (!ctm->set("ctmname", T("x")).ok()) return 11;
          auto cyc = ctm->get("cycle").value();
          (void)ctm->set("cycle", Value::decimal(cyc.asDecimal() + Decimal::fromInt(1)));
          if (i == 0) {
            // Everyone holds their own customer's row before anyone commits.
            char b = 'r';
            if (::write(ready[1], &b, 1) != 1 || ::read(go[0], &b, 1) != 1) return 5;
          }
          (void)ws.begin();
          Status st = h->send(Scope::kCurrentRow, true);
          if (st.ok()) st = ctm->send(Scope::kAllRows, true);
          if (st.ok()) st = ws.commit();
          else (void)ws.rollback();
          if (!st.ok()) return 12;
          (void)h->requery();
        }
        return 0;
      });
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    char b = 0;
    for (int p = 0; p < procs; ++p) ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(::write(go[1], std::string(static_cast<size_t>(procs), 'g').data(), static_cast<size_t>(procs)), procs);
    for (pid_t pid : pids) EXPECT_EQ(testutil::waitChild(pid, 120000), 0) << procs << " processes: -1 is a deadlock";
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_EQ(dump(qz + "/QZCRM").size(), ticketsBefore + static_cast<size_t>(procs * kEach));
    // Every raise of a customer's cycle is kept.
    expectedRaises += procs * kEach;
    long total = 0;
    auto t = Table::open(qz + "/QZCTM", Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
      total += (*t)->get(r, "cycle")->asDecimal().toInt64();
    }
    EXPECT_EQ(total, expectedRaises);
  }
  expectIndexesEqualReindex(qz + "/QZCRM");
}
