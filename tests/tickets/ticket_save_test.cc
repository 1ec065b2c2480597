// The ticket save over a real installation: numbering in each mode, the
// checks that refuse a save, line cleaning and renumbering, the handling
// time, the customer's visit data, a failed transaction and concurrent saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <tuple>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/text.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Outcome = SaveResult::Outcome;

struct ModeCase {
  const char* name;
  const char* mode;      // position 244
  const char* first;     // the number the first ticket gets
  const char* second;    // the number the next take gives
};

// The service date is 5 March 2024, calendar years (position 31 blank).
const ModeCase kModes[] = {
    {"serial", "0", "A00001", "A00002"},
    {"date", "2", "2024030501", "2024030502"},
    {"month", "3", "A24030001", "A24030002"},
    {"manual", "1", "T100", "T101"},
};

class TicketSave : public ::testing::TestWithParam<ModeCase> {
 protected:
  // Starts a ticket for customer C1 as the user would in this mode.
  void start(Installation& in, const std::string& typed) {
    ASSERT_TRUE(in.ticket().newTicket().ok());
    Cursor* h = in.ticket().header();
    if (in.ticket().mode() == shell::NumberMode::kManual) {
      ASSERT_TRUE(h->set("tradeno", Value::text(typed)).ok());
      ASSERT_TRUE(in.ticket().enterServiceDate().ok());
    }
    EXPECT_TRUE(in.ticket().leaveServiceDate());
    ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
    ASSERT_TRUE(h->set("gradeno", Value::text("VIP")).ok());
  }
};

TEST_P(TicketSave, StoresHeaderLinesAndCustomerUnderTheFinalNumber) {
  const ModeCase& m = GetParam();
  Installation in(m.mode);
  in.addCustomer("C1");
  in.addGoods("G1", "Cream", "100", "40");
  start(in, m.first);
  // The preview of a numbered mode is shown before the save.
  if (std::string(m.mode) != "1") EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), m.first);
  in.addLine("G1", "2", "100", "40", 1);
  in.addLine("", "5", "10", "0", 2);     // no goods: dropped
  in.addLine("G1", "0", "100", "40", 3);  // quantity 0: dropped
  in.addLine("G1", "1", "90", "40", 4);
  in.clock = DateTime::fromParts(in.ctx()._xToday, 10 * 3600 * 1000 + 7 * 60000 + 59000);
  in.messages().answer(shell::kNo);

  SaveResult r = in.ticket().save();

  ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  EXPECT_EQ(text::trim(r.number), m.first);
  EXPECT_EQ(in.storedTickets(), std::vector<std::string>{m.first});
  EXPECT_EQ(in.storedHeader(m.first, "tamount"), "290");
  EXPECT_EQ(in.storedHeader(m.first, "costamo"), "120");
  EXPECT_EQ(in.storedHeader(m.first, "pdumemo"), "Cream/2.000");
  EXPECT_EQ(in.storedHeader(m.first, "fixtime"), "7");
  EXPECT_EQ(in.storedHeader(m.first, "closemk"), "2");
  std::vector<StoredLine> lines = in.storedLines(m.first);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lineNo, 1);
  EXPECT_EQ(lines[0].qty, "2");
  EXPECT_EQ(lines[1].lineNo, 2);
  EXPECT_EQ(lines[1].price, "90");
  EXPECT_EQ(in.storedCustomer("C1", "gradeno"), "VIP");
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  EXPECT_EQ(in.storedCustomer("C1", "visitcycle"), "0");  // first visit
  // The saved ticket is shown with its lines, in browse state.
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), m.first);
  EXPECT_EQ(in.ticket().items()->count().value(), 2);
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
  EXPECT_EQ(in.messages().lines().back(), "Y存檔完成,是否繼續");
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].okmark, "START");
  EXPECT_EQ(log[0].cmdname, "存檔");
  EXPECT_EQ(log[1].okmark, "COMMIT");
  EXPECT_EQ(log[1].tradeno, m.first);
}

// Another workstation stores the number between the take and the commit: the
// primary key refuses the insert.  The entry survives as typed, the form
// stays adding, the log names the number tried, and the retry stores a fresh
// number.
TEST_P(TicketSave, FailedCommitKeepsTheEntryAndARetryTakesAFreshNumber) {
  const ModeCase& m = GetParam();
  Installation in(m.mode);
  in.addCustomer("C1", "20240301");
  in.addGoods("G1", "Cream", "100", "40");
  bool interfere = true;
  in.options().beforeTransaction = [&](const std::string& number) {
    if (interfere) EXPECT_EQ(otherProcessStoresTicket(in.dataFolder(), number), 0);
    interfere = false;
  };
  in.rebuild();
  start(in, m.first);
  in.addLine("G1", "2", "100");
  in.addLine("", "1", "5");
  in.addLine("G1", "1", "100");

  SaveResult r = in.ticket().save();

  ASSERT_EQ(r.outcome, Outcome::kReverted);
  EXPECT_EQ(text::trim(r.number), m.first);
  EXPECT_EQ(in.messages().lines().back(), "S存檔不成功,請重存!");
  EXPECT_EQ(in.state().pcondflag, framework::kAdding);
  EXPECT_EQ(in.ticket().items()->count().value(), 3);  // as typed, the blank line too
  EXPECT_EQ(in.shown("qzcrm_v", "ctmno"), "C1");
  EXPECT_EQ(in.storedLines(m.first).size(), 0u);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240301");  // reverted
  EXPECT_EQ(in.storedCustomer("C1", "gradeno"), "G0");
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].okmark, "REVERT");
  EXPECT_EQ(log[1].tradeno, m.first);

  if (std::string(m.mode) == "1")  // the typed number is taken: the user types another
    ASSERT_TRUE(in.ticket().header()->set("tradeno", Value::text(m.second)).ok());
  in.messages().answer(shell::kNo);
  SaveResult again = in.ticket().save();
  ASSERT_EQ(again.outcome, Outcome::kCommitted) << again.status.message();
  EXPECT_EQ(text::trim(again.number), m.second);
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), m.second);
  EXPECT_EQ(in.storedLines(m.second).size(), 2u);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  log = in.logRows();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].okmark, "COMMIT");
  EXPECT_EQ(log[3].tradeno, m.second);
}

INSTANTIATE_TEST_SUITE_P(Modes, TicketSave, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Checks that refuse a save ------------------------------------------------

TEST(TicketSaveChecks, BlankNumberAndMarginRefuseWithOnlyTheStartRow) {
  struct Case {
    const char* margin;  // position 290
    const char* price;   // one line of 1 x price at cost 500
    bool saved;
  };
  const Case cases[] = {
      {"80   ", "399", false}, {"80   ", "400", true}, {"     ", "1", true}, {"abc  ", "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.margin) + " " + c.price);
    Installation in("0", std::string("m") + c.price);
    in.ctx().setmark(290, c.margin);
    in.addGoods("G1", "Cream", "100", "500");
    ASSERT_TRUE(in.ticket().newTicket().ok());
    in.addLine("G1", "1", c.price, "500");
    if (c.saved) in.messages().answer(shell::kNo);
    SaveResult r = in.ticket().save();
    EXPECT_EQ(r.outcome, c.saved ? Outcome::kCommitted : Outcome::kRefused);
    if (!c.saved) {
      EXPECT_EQ(in.messages().lines().back(), "S銷貨總計低於標準成本總計時不可存檔");
      EXPECT_EQ(in.state().pcondflag, framework::kAdding);
      EXPECT_TRUE(in.storedTickets().empty());
      ASSERT_EQ(in.logRows().size(), 1u);
      EXPECT_EQ(in.logRows()[0].okmark, "START");
      // Nothing was taken: the preview is still the first number.
      EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), "A00001");
    }
  }
  // A ticket without lines is never refused by the margin.
  Installation in("0", "nolines");
  in.ctx().setmark(290, "80");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.messages().answer(shell::kNo);
  SaveResult r = in.ticket().save();
  EXPECT_EQ(r.outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedHeader("A00001", "pdumemo"), "");

  // Manual mode, nothing typed.
  Installation blank("1", "blank");
  ASSERT_TRUE(blank.ticket().newTicket().ok());
  EXPECT_EQ(blank.ticket().save().outcome, Outcome::kRefused);
  EXPECT_EQ(blank.messages().lines().back(), "S銷貨單號無法為空白,故不可存檔");
  EXPECT_EQ(blank.state().pcondflag, framework::kAdding);
  EXPECT_EQ(blank.logRows().size(), 1u);
}

TEST(TicketSaveChecks, EmptyServiceDateInThePeriodModesIsRefusedBeforeNumbering) {
  for (const char* mode : {"2", "3"}) {
    SCOPED_TRACE(mode);
    Installation in(mode, std::string("d") + mode);
    ASSERT_TRUE(in.ticket().newTicket().ok());
    EXPECT_TRUE(in.ticket().leaveServiceDate());  // previews the day's number
    const std::string preview = in.shown("qzcrm_v", "tradeno");
    ASSERT_FALSE(preview.empty());
    ASSERT_TRUE(in.ticket().header()->set("tradedate", Value::date(Date())).ok());
    SaveResult r = in.ticket().save();
    EXPECT_EQ(r.outcome, Outcome::kRefused);
    EXPECT_EQ(in.messages().lines().back(), "X服務日期未輸入");
    EXPECT_TRUE(in.storedTickets().empty());
    // The counter did not move.
    ASSERT_TRUE(in.ticket().header()->set("tradedate", Value::date(in.ctx()._xToday)).ok());
    EXPECT_TRUE(in.ticket().leaveServiceDate());
    EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), preview);
  }
}

// ---- Lines of an edited ticket ------------------------------------------------

TEST(TicketSaveLines, DroppingTheSecondOfThreeLinesLeavesLinesOneAndTwo) {
  Installation in("0");
  for (const char* g : {"G1", "G2", "G3"}) in.addGoods(g, g, "10", "1");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  // Entered out of order: stored in line-number order.
  in.addLine("G3", "3", "10", "1", 3);
  in.addLine("G1", "1", "10", "1", 1);
  in.addLine("G2", "2", "10", "1", 2);
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  std::vector<StoredLine> lines = in.storedLines("A00001");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].goodno, "G1");
  EXPECT_EQ(lines[2].goodno, "G3");
  // The summary comes from the first line in the grid's order.
  EXPECT_EQ(in.storedHeader("A00001", "pdumemo"), "G3/3.000");

  ASSERT_TRUE(in.ticket().editTicket().ok());
  Cursor* it = in.ticket().items();
  ASSERT_TRUE(it->goTop().ok());
  ASSERT_TRUE(it->skip(1).ok());
  ASSERT_EQ(text::trim(it->get("goodno").value().asText()), "G2");
  ASSERT_TRUE(it->set("tradeqty", Value::decimal(Decimal())).ok());
  SaveResult r = in.ticket().save();
  ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  EXPECT_EQ(text::trim(r.number), "A00001");  // an edited ticket keeps its number
  lines = in.storedLines("A00001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lineNo, 1);
  EXPECT_EQ(lines[0].goodno, "G1");
  EXPECT_EQ(lines[1].lineNo, 2);
  EXPECT_EQ(lines[1].goodno, "G3");
  EXPECT_EQ(in.storedHeader("A00001", "tamount"), "40");
  // An edited ticket is not asked to continue.
  EXPECT_EQ(in.messages().lines().back(), "Y存檔完成,是否繼續");
  EXPECT_EQ(in.messages().shown().size(), 1u);
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
}

// ---- Handling time and visit data ---------------------------------------------

TEST(TicketSaveVisit, HandlingTimeIsSetOnceAndATypedOneIsKept) {
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.clock = DateTime::fromParts(in.ctx()._xToday, 10 * 3600 * 1000 + 30 * 1000);  // within a minute
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedHeader("A00001", "fixtime"), "0");
  const std::string end = in.storedHeader("A00001", "etime");
  // A later save keeps the end stamp (the edit restamps btime).
  in.clock = DateTime::fromParts(in.ctx()._xToday, 11 * 3600 * 1000);
  ASSERT_TRUE(in.ticket().editTicket().ok());
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedHeader("A00001", "etime"), end);
  EXPECT_EQ(in.storedHeader("A00001", "fixtime"), "0");

  in.clock = DateTime::fromParts(in.ctx()._xToday, 12 * 3600 * 1000);
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().header()->set("fixtime", Value::decimal(Decimal::fromInt(25))).ok());
  in.clock = DateTime::fromParts(in.ctx()._xToday, 13 * 3600 * 1000);
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedHeader("A00002", "fixtime"), "25");
}

TEST(TicketSaveVisit, LastVisitAndCycleFollowTheTicketAndTheSystemDate) {
  Installation in("0");
  in.addCustomer("C1", "20240225");
  in.systemDate = *Date::fromYmd(2024, 3, 10);
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  EXPECT_EQ(in.storedCustomer("C1", "visitcycle"), "14");  // 10 March - 25 February
  EXPECT_EQ(in.storedCustomer("C1", "gradeno"), "G0");     // the ticket's grade, copied from the customer

  // An older ticket sets the last visit back; the cycle counts from the
  // system date to the previous last visit (5 March): 5 days.
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  ASSERT_TRUE(in.ticket().header()->set("tradedate", Value::date(*Date::fromYmd(2024, 1, 2))).ok());
  ASSERT_TRUE(in.ticket().header()->set("gradeno", Value::text("G9")).ok());
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240102");
  EXPECT_EQ(in.storedCustomer("C1", "visitcycle"), "5");
  EXPECT_EQ(in.storedCustomer("C1", "gradeno"), "G9");
  // A system date before the previous visit gives a negative cycle.
  in.systemDate = *Date::fromYmd(2023, 12, 31);
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, Outcome::kCommitted);
  EXPECT_EQ(in.storedCustomer("C1", "visitcycle"), "-2");
}

TEST(TicketSaveVisit, ContinuingStartsTheNextTicketWithAFreshPreview) {
  Installation in("0");
  int news = 0;
  in.host().onNew = [&] {
    ++news;
    ASSERT_TRUE(in.ticket().newTicket().ok());
  };
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.messages().answer(shell::kYes);
  SaveResult r = in.ticket().save();
  EXPECT_TRUE(r.continued);
  EXPECT_EQ(news, 1);
  EXPECT_EQ(in.state().pcondflag, framework::kAdding);
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), "A00002");
  EXPECT_EQ(in.ticket().items()->count().value(), 0);
}

// The form keeps the counter table open from take to take (a clerk's take
// does not open it anew) and lets go of it when it closes: until then the
// table cannot be used exclusively, afterwards it can, and the numbers go on.
TEST(TicketSaveNumbering, CounterTableStaysOpenBetweenTakesAndClosesWithTheForm) {
  Installation in("0");
  in.addCustomer("C1");
  auto saveOne = [&] {
    ASSERT_TRUE(in.ticket().newTicket().ok());
    ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
    in.messages().answer(shell::kNo);
    SaveResult r = in.ticket().save();
    ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  };
  saveOne();
  auto held = Table::open(in.dataFolder() + "/seqno1", Table::Mode::kExclusive);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.status().code(), Code::kInUse) << held.status().message();
  saveOne();
  in.rebuild();  // the form closed and opened again
  {
    auto alone = Table::open(in.dataFolder() + "/seqno1", Table::Mode::kExclusive);
    ASSERT_TRUE(alone.ok()) << alone.status().message();
  }
  saveOne();
  EXPECT_EQ(in.storedTickets(), (std::vector<std::string>{"A00001", "A00002", "A00003"}));
}

// ---- Two workstations ----------------------------------------------------------

TEST(TicketSaveConcurrency, TwoProcessesGetDistinctNumbersAndCompleteLineSets) {
  constexpr int kPerProcess = 6;
  std::string data;
  {
    Installation in("0");
    in.addGoods("G1", "A", "10", "1");
    in.addGoods("G2", "B", "10", "1");
    in.addGoods("G3", "C", "10", "1");
    data = in.dataFolder();
    std::vector<pid_t> kids;
    // Both children open their views before either saves (a pipe each way:
    // "ready" up, "go" down), so that the saves overlap.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    for (int p = 0; p < 2; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        int failures = 0;
        {
          // The child works in a workstation of its own over the same folder
          // (its copy of the run context answers its own messages).
          Environment env;
          (void)env.openDatabase(data + "/QZ");
          (void)env.openDatabase(data + "/YQ");
          (void)env.setCurrent("qz");
          Workspace ws(&env);
          ws.setLockWait(LockWait::forMs(20000));
          if (Status st = openTicketCursors(ws); !st.ok()) {
            fprintf(stderr, "child open: %s\n", st.message().c_str());
            ::_exit(4);
          }
          framework::FormState state;
          RecordingHost host;
          framework::CommandBarLogic bar(in.ctx(), state, host);
          TicketController::Options o = in.options();
          o.where = {data, data};
          o.numbering.lockWait = LockWait::forMs(20000);
          o.log.folder = data;
          TicketController t(in.ctx(), ws, state, bar, host, o);
          char byte = 'r';
          if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(5);
          for (int i = 0; i < kPerProcess; ++i) {
            if (!t.newTicket().ok()) ++failures;
            for (const char* g : {"G1", "G2", "G3"}) {
              Cursor* it = t.items();
              (void)it->append();
              (void)it->set("goodno", Value::text(g));
              (void)it->set("tradeqty", Value::decimal(Decimal::fromInt(1)));
            }
            in.messages().answer(shell::kNo);
            SaveResult r = t.save();
            if (r.outcome != Outcome::kCommitted || !r.status.ok()) {
              fprintf(stderr, "child save: %s\n", r.status.message().c_str());
              ++failures;
            }
          }
          ws.closeAll();
        }
        ::_exit(failures);
      }
      kids.push_back(pid);
    }
    char byte = 0;
    for (int p = 0; p < 2; ++p) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    for (pid_t k : kids) {
      int status = 0;
      ASSERT_EQ(::waitpid(k, &status, 0), k);
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::vector<std::string> numbers = in.storedTickets();
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.size(), 2u * kPerProcess);
    EXPECT_EQ(distinct.size(), numbers.size());
    for (const std::string& n : numbers) {
      std::vector<StoredLine> lines = in.storedLines(n);
      ASSERT_EQ(lines.size(), 3u) << n;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].lineNo, i + 1) << n;
    }
  }
}

// Eight workstations saving tickets for a while, waiting for locks without
// limit: each save holds its customer's row (pessimistic) until its commit,
// half of the saves go to one customer that all share and half to each
// workstation's own.  Every workstation finishes and every save is stored
// whole; a deadlock would leave them waiting until the parent gives up.
TEST(TicketSaveConcurrency, EightProcessesSavingForSharedAndOwnCustomersAllFinish) {
  constexpr int kProcs = 8;
  constexpr auto kSaving = std::chrono::seconds(8);
  Installation in("0");
  in.addGoods("G1", "A", "10", "1");
  in.addCustomer("C1");
  for (int p = 0; p < kProcs; ++p) in.addCustomer("K" + std::to_string(p));
  const std::string data = in.dataFolder();
  int ready[2], go[2], counts[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(counts), 0);
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int saved = 0, failures = 0;
      {
        Workstation station(in);
        if (!station.ok()) ::_exit(40);
        TicketController& t = station.ticket();
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(41);
        const auto end = std::chrono::steady_clock::now() + kSaving;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
          if (!t.newTicket().ok() || !t.leaveServiceDate() ||
              !t.chooseCustomer(i % 2 ? "C1" : "K" + std::to_string(p), false)) {
            ++failures;
            break;
          }
          Cursor* it = t.items();
          (void)it->append();
          (void)it->set("goodno", Value::text("G1"));
          (void)it->set("tradeqty", Value::decimal(Decimal::fromInt(1)));
          in.messages().answer(shell::kNo);
          SaveResult r = t.save();
          if (r.outcome != Outcome::kCommitted || !r.status.ok()) {
            fprintf(stderr, "child %d save: %s\n", p, r.status.message().c_str());
            ++failures;
            break;
          }
          ++saved;
        }
        station.ws().closeAll();
      }
      if (::write(counts[1], &saved, sizeof saved) != sizeof saved) ::_exit(42);
      ::_exit(failures);
    }
    kids.push_back(pid);
  }
  char byte = 0;
  for (int p = 0; p < kProcs; ++p) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::write(go[1], std::string(kProcs, 'g').data(), kProcs), kProcs);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (pid_t k : kids) {
    int status = 0;
    pid_t r = 0;
    while ((r = ::waitpid(k, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (r == 0) {
      ::kill(k, SIGKILL);  // still waiting: a deadlock
      (void)::waitpid(k, &status, 0);
      ADD_FAILURE() << "a saver did not finish";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  }
  int total = 0;
  for (int p = 0; p < kProcs; ++p) {
    int n = 0;
    if (::read(counts[0], &n, sizeof n) == sizeof n) total += n;
  }
  for (int fd : {ready[0], ready[1], go[0], go[1], counts[0], counts[1]}) ::close(fd);
  EXPECT_GE(total, kProcs) << "every saver stored tickets";
  std::vector<std::string> numbers = in.storedTickets();
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers.size(), static_cast<size_t>(total));
  EXPECT_EQ(distinct.size(), numbers.size());
  for (const std::string& n : numbers) EXPECT_EQ(in.storedLines(n).size(), 1u) << n;
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

TEST(TicketEntry, CustomerOfAnotherDataGroupIsRefusedAndNothingCopied) {
  Installation in("0");
  in.ctx()._xDtgmark = 1;
  in.ctx()._xDtglist = "A1, B22";
  in.ctx()._xPuser = "U7";
  in.ctx().setmark(40, "1");
  in.addCustomer("C1", "", "B2");  // inside "B22" only: not a listed code
  in.addCustomer("C2", "", "B22");
  in.addCustomer("C3", "", "");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  EXPECT_FALSE(in.ticket().chooseCustomer("C1", false));
  EXPECT_EQ(in.messages().lines().back(), "S非群組無權限,故不選此客戶代號!");
  EXPECT_EQ(in.shown("qzcrm_v", "ctmno"), "");
  EXPECT_TRUE(in.ticket().chooseCustomer("C2", false));
  EXPECT_EQ(in.shown("qzcrm_v", "gradeno"), "G0");
  EXPECT_EQ(in.shown("qzcrm_v", "salesno"), "U7");  // the user handles while rights are in force
  EXPECT_TRUE(in.ticket().chooseCustomer("C3", true));
  EXPECT_EQ(in.shown("qzcrm_v", "salesno"), "");  // the buttons bring the customer's own handler
  EXPECT_FALSE(in.ticket().chooseCustomer("C9", false));
  EXPECT_EQ(in.messages().lines().back(), "W此資料不在檔內");
  // A number the customer windows hand back that is not stored copies
  // nothing and tells nothing.
  const size_t told = in.messages().lines().size();
  EXPECT_FALSE(in.ticket().chooseCustomer("C9", true));
  EXPECT_EQ(in.messages().lines().size(), told);
  EXPECT_EQ(in.shown("qzcrm_v", "ctmno"), "C3");
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

TEST(TicketDelete, DeclinedThenConfirmedWithTheirLogRows) {
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "1", "5");
  in.addLine("G2", "1", "5");
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  in.messages().answer(shell::kNo);
  EXPECT_EQ(in.ticket().deleteTicket(), "ABORT");
  EXPECT_EQ(in.storedLines("A00001").size(), 2u);
  in.messages().answer(shell::kYes);
  EXPECT_EQ(in.ticket().deleteTicket(), "COMMIT");
  EXPECT_TRUE(in.storedTickets().empty());
  EXPECT_TRUE(in.storedLines("A00001").empty());
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(log[i].tradeno, "A00001");
    EXPECT_EQ(log[i].cmdname, "刪除");
  }
  EXPECT_EQ(log[3].okmark, "ABORT");
  EXPECT_EQ(log[5].okmark, "COMMIT");
  EXPECT_EQ(in.state().pcondflag, framework::kDeleting);
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

// The day's numbers run out between the preview and the save: the save is
// refused with the numbering's message and the entry stays.
TEST(TicketSaveChecks, RefusedNumberTakeKeepsTheEntry) {
  Installation in("2");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().leaveServiceDate());
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), "2024030501");
  in.addLine("G1", "1", "5");
  {
    Workspace other(&in.env());
    auto c = other.useTable("qz!serseqno");
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->append().ok());
    ASSERT_TRUE((*c)->set("seqno", Value::text("2024030599")).ok());
  }
  SaveResult r = in.ticket().save();
  EXPECT_EQ(r.outcome, SaveResult::Outcome::kRefused);
  EXPECT_EQ(in.messages().lines().back(), "S20240305期間的單號已用完(最多99號),無法取號");
  EXPECT_EQ(in.state().pcondflag, framework::kAdding);
  EXPECT_EQ(in.ticket().items()->count().value(), 1);
  EXPECT_TRUE(in.storedTickets().empty());
  ASSERT_EQ(in.logRows().size(), 1u);
  EXPECT_EQ(in.logRows()[0].okmark, "START");
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

TEST(TicketEntry, BatchDiscountChangesPricesAndTheGoodsTotalOnly) {
  Installation in("0");
  in.ctx().setmark(242, "0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "2", "100", "30");
  in.addLine("G2", "1", "33", "30");
  ASSERT_TRUE(in.ticket().refreshTotals().ok());
  ASSERT_TRUE(in.ticket().applyBatchDiscount(" ").ok());  // quit: nothing changes
  EXPECT_EQ(in.shown("qzcrm_v", "tamount"), "233");
  ASSERT_TRUE(in.ticket().applyBatchDiscount("Y   85.00").ok());
  EXPECT_EQ(in.shown("qzcrm_v", "tamount"), "198");  // 2 x 85 + 28
  EXPECT_EQ(in.shown("qzcrm_v", "costamo"), "90");
  EXPECT_EQ(in.shown("qzcitem_v", "saleprice"), "85");  // the first line is current
}

TEST(TicketEntry, OpeningOnATicketOfAnotherGroupShowsNoTicket) {
  Installation in("0");
  in.addCustomer("C1", "", "X9");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().header()->set("ctmno", Value::text("C1")).ok());
  in.addLine("G1", "1", "5");
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  ASSERT_TRUE(in.ticket().header()->goTop().ok());
  EXPECT_FALSE(in.ticket().openingGroupCheck().value());  // no restriction
  in.ctx()._xDtgmark = 1;
  in.ctx()._xDtglist = "X9";
  EXPECT_FALSE(in.ticket().openingGroupCheck().value());
  in.ctx()._xDtglist = "A1,X";
  EXPECT_TRUE(in.ticket().openingGroupCheck().value());
  EXPECT_TRUE(in.ticket().header()->eof());
  EXPECT_EQ(in.ticket().items()->count().value(), 0);
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

TEST(TicketSearch, ShowsThePickedTicketOrTheFirstAndLogsEditAndSearch) {
  Installation in("0");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(in.ticket().newTicket().ok());
    for (int l = 0; l <= i; ++l) in.addLine("G1", "1", "5");
    in.messages().answer(shell::kNo);
    ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  }
  struct Case {
    const char* picked;
    const char* shown;
    int lines;
  };
  const Case cases[] = {{"A00002", "A00002", 2}, {"A00009", "A00001", 1}, {"NOSHOW    ", "A00001", 1},
                        {"          ", "A00001", 1}, {"A00003", "A00003", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    ASSERT_TRUE(in.ticket().search([&] {
      EXPECT_EQ(in.ctx().cTradeno, "");
      in.ctx().cTradeno = c.picked;
    }).ok());
    EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), c.shown);
    EXPECT_EQ(in.ticket().items()->count().value(), c.lines);
    EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
  }
  ASSERT_TRUE(in.ticket().editTicket().ok());
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 6u + 5u + 1u);
  EXPECT_EQ(log[6].cmdname, "查詢");
  EXPECT_EQ(log[6].okmark, "");
  EXPECT_EQ(log.back().cmdname, "修改");
  EXPECT_EQ(log.back().tradeno, "A00003");
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

// Of two users saving one ticket the later wins: its line set replaces
// every stored line of the number, also a line the other stored meanwhile.
TEST(TicketSaveLines, TheLaterSaveReplacesEveryStoredLineOfTheNumber) {
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "1", "5");
  in.addLine("G2", "2", "5");
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  ASSERT_TRUE(in.ticket().editTicket().ok());
  {
    Workspace other(&in.env());
    auto c = other.useTable("qz!qzcitem");
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE((*c)->append().ok());
    ASSERT_TRUE((*c)->set("tradeno", Value::text("A00001")).ok());
    ASSERT_TRUE((*c)->set("goodno", Value::text("OTHER")).ok());
    ASSERT_TRUE((*c)->set("line_no", Value::decimal(Decimal::fromInt(3))).ok());
  }
  ASSERT_EQ(in.storedLines("A00001").size(), 3u);
  SaveResult r = in.ticket().save();
  ASSERT_EQ(r.outcome, SaveResult::Outcome::kCommitted) << r.status.message();
  std::vector<StoredLine> lines = in.storedLines("A00001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].goodno, "G1");
  EXPECT_EQ(lines[1].goodno, "G2");
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

TEST(TicketEntry, CategoryPickersListTheLowerLevelsOfTheChosenOnes) {
  Installation in("0");
  {
    Workspace other(&in.env());
    auto m = other.useTable("qz!crmkind");
    ASSERT_TRUE(m.ok());
    for (const auto& [mk, bk] : std::vector<std::pair<const char*, const char*>>{{"M2", "B1"}, {"M1", "B1"}, {"M3", "B2"}}) {
      ASSERT_TRUE((*m)->append().ok());
      ASSERT_TRUE((*m)->set("mkindno", Value::text(mk)).ok());
      ASSERT_TRUE((*m)->set("bkindno", Value::text(bk)).ok());
    }
    auto s = other.useTable("qz!crskind");
    ASSERT_TRUE(s.ok());
    for (const auto& [sk, bk, mk] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"S1", "B1", "M1"}, {"S2", "B1", "M2"}, {"S3", "B2", "M1"}}) {
      ASSERT_TRUE((*s)->append().ok());
      ASSERT_TRUE((*s)->set("skindno", Value::text(sk)).ok());
      ASSERT_TRUE((*s)->set("bkindno", Value::text(bk)).ok());
      ASSERT_TRUE((*s)->set("mkindno", Value::text(mk)).ok());
    }
  }
  auto trimmed = [](std::vector<std::string> v) {
    for (std::string& s : v) s = text::trim(s);
    return v;
  };
  ASSERT_TRUE(in.ticket().newTicket().ok());
  // No level 1 chosen: every level-2 category, by name.
  EXPECT_EQ(trimmed(in.ticket().categoryChoices(2).value()), (std::vector<std::string>{"M1", "M2", "M3"}));
  ASSERT_TRUE(in.ticket().header()->set("bkindno", Value::text("B1")).ok());
  EXPECT_EQ(trimmed(in.ticket().categoryChoices(2).value()), (std::vector<std::string>{"M1", "M2"}));
  ASSERT_TRUE(in.ticket().setCategory(2, "M1").ok());
  EXPECT_EQ(trimmed(in.ticket().categoryChoices(3).value()), (std::vector<std::string>{"S1"}));
  ASSERT_TRUE(in.ticket().setCategory(3, std::string(10, ' ')).ok());  // a quit blanks it
  EXPECT_EQ(in.shown("qzcrm_v", "skindno"), "");
  EXPECT_EQ(in.shown("qzcrm_v", "mkindno"), "M1");
}

}  // namespace
}  // namespace kv::tickets::testing

namespace kv::tickets::testing {
namespace {

// "調整" writes its log row under the number shown before the adjustment
// window opens, and leaves the form in browse state.
TEST(TicketAdjust, LogsTheNumberShownThenOpensTheWindow) {
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "1", "5");
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  const size_t before = in.logRows().size();
  int opened = 0;
  size_t rowsWhenOpened = 0;
  in.ticket().adjust([&] {
    ++opened;
    rowsWhenOpened = in.logRows().size();
  });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(rowsWhenOpened, before + 1);
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().cmdname, "調整");
  EXPECT_EQ(log.back().tradeno, "A00001");
  EXPECT_EQ(log.back().okmark, "");
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
}

}  // namespace
}  // namespace kv::tickets::testing
