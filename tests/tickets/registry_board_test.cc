// The registration board's rules over a real installation: the day's open
// tickets with their names and order, a refresh that shows what another
// process registered and drops what it closed, the log pairs of its actions
// with the timer off while a modal window is open, and the rights and data
// groups of the board.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "shell/table_access.h"
#include "tickets/registry_board.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The board over its own workspace of the installation, its hooks recorded.
struct Board {
  explicit Board(Installation& in) : ws(&in.env()) {
    EXPECT_TRUE(openBoardCursors(ws).ok());
    state.pcondflag = framework::kEditing;
    RegistryBoard::Hooks hooks;
    hooks.timer = [this](bool on) { events.push_back(on ? "timer on" : "timer off"); };
    hooks.dialog = [this](const std::string& pc, const std::string& no, bool mayConvert) {
      events.push_back("dialog " + pc + " " + text::trim(no) + (mayConvert ? "" : " (no conversion)"));
    };
    hooks.print = [this](const std::string& no) { events.push_back("print [" + no + "]"); };
    shell::ActivityLogParams log;
    log.folder = in.start();
    board = std::make_unique<RegistryBoard>(in.ctx(), ws, state, hooks, log);
  }
  // Ticket number, CALL OUT, handler name, customer name, telephone.
  Rows shown() const {
    Rows out;
    for (const BoardRow& r : board->rows())
      out.push_back({text::trim(r.tradeno), r.callOut ? "1" : "0", text::trim(r.salesname), text::trim(r.ctmname),
                     text::trim(r.tel1)});
    return out;
  }
  // The ticket numbers listed.
  std::vector<std::string> numbers() const {
    std::vector<std::string> out;
    for (const BoardRow& r : board->rows()) out.push_back(text::trim(r.tradeno));
    return out;
  }
  Workspace ws;
  framework::FormState state;
  std::vector<std::string> events;
  std::unique_ptr<RegistryBoard> board;
};

void addTicket(Installation& in, const char* no, const char* date, const char* closemk, const char* time,
               const char* ctmno = "C1", const char* pmark = "0") {
  in.addRow("qz!qzcrm", {{"tradeno", no},   {"tradedate", date}, {"closemk", closemk}, {"tradetime", time},
                         {"ctmno", ctmno},  {"salesno", "S1"},   {"pmark", pmark}});
}

// Another workstation registers ticket `added` for 5 March and closes
// ticket `closed`.
int otherProcessRegistersAndCloses(const std::string& data, const char* added, const char* closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    {
      Environment env;
      if (env.openDatabase(data + "/QZ").ok()) {
        Workspace ws(&env);
        auto c = ws.useTable("qz!qzcrm", {.order = "qzcrmn"});
        bool ok = c.ok() && (*c)->append().ok() && (*c)->set("tradeno", Value::text(added)).ok() &&
                  (*c)->set("tradedate", Value::date(Date::fromDtos("20240305"))).ok() &&
                  (*c)->set("closemk", Value::decimal(Decimal::fromInt(2))).ok() &&
                  (*c)->set("tradetime", Value::text("11:00:00")).ok();
        ok = ok && (*c)->seek({Value::text(closed)}, true).value() &&
             (*c)->set("closemk", Value::decimal(Decimal::fromInt(1))).ok();
        if (ok) rc = 0;
      }
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistryBoard, ListsTheDaysOpenTicketsAndFollowsOtherWorkstations) {
  Installation in("0");
  in.addCustomer("C1");
  in.updateCustomer("C1", {{"ctmname", b5("王小明")}, {"tel1", "02-1234"}});
  in.addRow("yq!sales", {{"salesno", "S1"}, {"salesname", "Amy"}});
  addTicket(in, "T1", "20240305", "2", "10:00:00");
  addTicket(in, "T0", "20240305", "2", "", "C1", "1");  // an appointment: no service time
  addTicket(in, "T2", "20240305", "2", "09:30:00", "C9");  // an unknown customer
  addTicket(in, "T8", "20240306", "2", "08:00:00");
  addTicket(in, "T9", "20240305", "1", "08:00:00");
  Board b(in);

  ASSERT_TRUE(b.board->refresh().ok());
  EXPECT_EQ(b.board->shownDate(), in.ctx()._xToday);
  EXPECT_EQ(b.shown(), (Rows{{"T0", "1", "Amy", b5("王小明"), "02-1234"},
                             {"T2", "0", "Amy", "", ""},
                             {"T1", "0", "Amy", b5("王小明"), "02-1234"}}));

  ASSERT_EQ(otherProcessRegistersAndCloses(in.dataFolder(), "T3", "T1"), 0);
  // A date typed into the box changes nothing before the refresh.
  b.board->setDateBox(Date::fromDtos("20240306"));
  EXPECT_EQ(b.board->rows().size(), 3u);
  b.board->setDateBox(in.ctx()._xToday);
  ASSERT_TRUE(b.board->refresh().ok());
  EXPECT_EQ(b.numbers(), (std::vector<std::string>{"T0", "T2", "T3"}));
  // Another date from the box.
  b.board->setDateBox(Date::fromDtos("20240306"));
  ASSERT_TRUE(b.board->refresh().ok());
  EXPECT_EQ(b.shown().size(), 1u);
  EXPECT_EQ(b.state.pkeyvalue, "20240306");
}

TEST(RegistryBoard, ActionsWriteTheirLogPairsWithTheTimerOffMeanwhile) {
  Installation in("0");
  addTicket(in, "T1", "20240305", "2", "10:00:00");
  addTicket(in, "T2", "20240305", "2", "11:00:00");
  Board b(in);
  ASSERT_TRUE(b.board->refresh().ok());

  b.board->newCall();
  b.board->openTicket(1);
  b.board->printTicket(7);  // past the last line: the first
  b.board->leave();

  EXPECT_EQ(b.events, (std::vector<std::string>{"timer off", "dialog NEW ", "timer on", "timer off", "dialog EDI T2",
                                                "timer on", "timer off", "print [T1        ]", "timer on"}));
  EXPECT_EQ(b.state.pcondflag, framework::kEditing);
  std::vector<LogRow> log = in.logRows();
  const std::vector<std::vector<std::string>> expected = {
      {"客服掛號新增", "Scmdbtn2", "ADD"},     {"客服掛號完成", "Scmdbtn2", "ADD_OK"},
      {"掛號修改", "Chkbox1", "EDIT"},         {"掛號修改", "Chkbox1", "END"},
      {"客服掛號列印", "Scmdbtn3", "PR"},      {"客服掛號列印完成", "Scmdbtn3", "PROK"},
      {"客服掛號結束", "Scmdbtn1", "EXIT"}};
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].tradeno, b5(expected[i][0].c_str())) << i;
    EXPECT_EQ(log[i].cmdname, expected[i][1]) << i;
    EXPECT_EQ(log[i].okmark, expected[i][2]) << i;
    EXPECT_EQ(log[i].sysname, b5("客服掛號處理系統")) << i;
    EXPECT_EQ(log[i].transnote, "") << i;
  }

  // An empty list prints with a blank number.
  b.events.clear();
  b.board->setDateBox(Date::fromDtos("20240101"));
  ASSERT_TRUE(b.board->refresh().ok());
  b.board->printTicket(0);
  EXPECT_EQ(b.events, (std::vector<std::string>{"timer off", "print [          ]", "timer on"}));
}

// With rights in force the board follows the rights string of (1, 1).
struct RightsCase {
  const char* name;
  const char* rights;
  std::vector<std::string> events;  // after a new call, an open and a print
  int refusals;
};

class BoardRights : public ::testing::TestWithParam<RightsCase> {};

TEST_P(BoardRights, ButtonsNeedTheirRights) {
  const RightsCase& c = GetParam();
  Installation in("0");
  in.ctx().rightsAtStart = true;
  addTicket(in, "T1", "20240305", "2", "10:00:00");
  Board b(in);
  b.state.puserright = c.rights;
  ASSERT_TRUE(b.board->refresh().ok());
  b.board->newCall();
  b.board->openTicket(0);
  b.board->printTicket(0);
  std::vector<std::string> dialogsAndPrints;
  for (const std::string& e : b.events)
    if (e.rfind("timer", 0) != 0) dialogsAndPrints.push_back(e);
  EXPECT_EQ(dialogsAndPrints, c.events);
  int refusals = 0;
  for (const std::string& line : in.messages().lines()) refusals += line == "S使用權限不足,不可使用此功能";
  EXPECT_EQ(refusals, c.refusals);
}

INSTANTIATE_TEST_SUITE_P(
    Rights, BoardRights,
    ::testing::Values(
        RightsCase{"all", "1111111111", {"dialog NEW ", "dialog EDI T1", "print [T1        ]"}, 0},
        RightsCase{"no_add", "1011111111", {"dialog EDI T1 (no conversion)", "print [T1        ]"}, 1},
        RightsCase{"no_edit", "1110111111", {"dialog NEW ", "print [T1        ]"}, 1},
        RightsCase{"no_print", "1111101111", {"dialog NEW ", "dialog EDI T1"}, 1},
        RightsCase{"none", "1000000000", {}, 3}),
    [](const ::testing::TestParamInfo<RightsCase>& i) { return std::string(i.param.name); });

TEST(RegistryBoard, DataGroupsFilterTheListTheOpenAndThePrint) {
  Installation in("0");
  in.addCustomer("C1", "", "G1");
  in.addCustomer("C2", "", "G2");
  in.addCustomer("C3", "", "");
  addTicket(in, "T1", "20240305", "2", "10:00:00", "C1");
  addTicket(in, "T2", "20240305", "2", "10:01:00", "C2");
  addTicket(in, "T3", "20240305", "2", "10:02:00", "C3");
  addTicket(in, "T4", "20240305", "2", "10:03:00", "C9");
  in.ctx()._xDtglist = "G1, G3";

  {
    // Without the restriction every ticket is listed.
    Board all(in);
    ASSERT_TRUE(all.board->refresh().ok());
    EXPECT_EQ(all.board->rows().size(), 4u);
  }
  in.ctx()._xDtgmark = 1;
  Board b(in);
  ASSERT_TRUE(b.board->refresh().ok());
  EXPECT_EQ(b.numbers(), (std::vector<std::string>{"T1", "T3", "T4"}));

  // C1 moves to another group after the refresh: its ticket is refused.
  in.updateCustomer("C1", {{"dtgno", "G2"}});
  const size_t logBefore = in.logRows().size();
  b.board->openTicket(0);
  b.board->printTicket(0);
  EXPECT_EQ(b.events, (std::vector<std::string>{"timer off", "timer on", "timer off", "timer on"}));
  EXPECT_EQ(in.messages().lines(),
            (std::vector<std::string>{"S非群組無權限,故不可異動", "S非群組無權限,故不可異動"}));
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), logBefore + 2);
  EXPECT_EQ(log[logBefore].okmark, "EDIT");
  EXPECT_EQ(log[logBefore + 1].okmark, "PR");
  // A customer without a group opens for every user.
  b.board->openTicket(1);
  EXPECT_EQ(b.events.back(), "timer on");
  EXPECT_EQ(b.events[b.events.size() - 2], "dialog EDI T3");
}

}  // namespace
}  // namespace kv::tickets::testing
