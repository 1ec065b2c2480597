// The conversion of a saved ticket into a sales order over a real
// installation: the order header, one order line per ticket line, the
// ticket's order number and the inventory customer in one transaction over
// both databases; the numbering of each order mode with its re-alignment to
// the stored orders; the refusals; a transaction failing on its last write;
// two processes converting at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "shell/table_access.h"
#include "tickets/order_conversion.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Outcome = ConversionResult::Outcome;

// The customer C1, three goods, and a ticket A00001 for C1 with the lines
// G1 x2 at 100, G2 x1 at 50 (remark "gift") and G1 x3 at 90, saved; the form
// is in browse state on it.
void savedTicket(Installation& in, const std::string& orderMode = "0", const std::string& orderHead = "S") {
  in.ctx().setmark(277, orderMode);
  in.ctx().setmark(278, orderHead);
  in.addCustomer("C1");
  in.updateCustomer("C1", {{"addressc", std::string(45, 'x') + "END"},
                           {"ctmname", b5("王小明")},
                           {"desc2", b5("側面照")},
                           {"birthdate", "19800510"}});
  for (const char* g : {"G1", "G2"}) in.addGoods(g, g, "100", "10");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  Cursor* h = in.ticket().header();
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  ASSERT_TRUE(h->set("payment", Value::text(b5("現金"))).ok());
  ASSERT_TRUE(h->set("sendtype", Value::text(b5("宅配"))).ok());
  ASSERT_TRUE(h->set("secname", Value::text(b5("上午"))).ok());
  ASSERT_TRUE(h->set("tsalesno", Value::text("S7")).ok());
  ASSERT_TRUE(h->set("remark", Value::text("  ring first  ")).ok());
  ASSERT_TRUE(h->set("udfkey1", Value::text("U1")).ok());
  in.addLine("G1", "2", "100", "10", 1);
  in.addLine("G2", "1", "50", "10", 2);
  ASSERT_TRUE(in.ticket().items()->set("rem", Value::text("gift")).ok());
  in.addLine("G1", "3", "90", "10", 3);
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  ASSERT_EQ(in.state().pcondflag, framework::kBrowsing);
  in.messages().clear();
}

TEST(OrderConversion, WritesOrderLinesTicketAndCustomerOnceWithItsLogRows) {
  Installation in("0");
  savedTicket(in);
  const size_t logBefore = in.logRows().size();

  ConversionResult r = in.ticket().convertToOrder();

  ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  EXPECT_EQ(text::trim(r.salcno), "S00001");
  EXPECT_TRUE(r.customerAdded);
  EXPECT_EQ(in.messages().lines(), (std::vector<std::string>{"S訂單新增成功!", "S客戶新增成功!"}));
  // The header: the ticket's date, customer, payment, total, handler, the
  // address cut to 40 characters, the delivery remark.
  EXPECT_EQ(in.rows("salc", {"salcno", "datadate", "ctmno", "payment", "tamount", "amount", "taxmark", "tax",
                             "curtype", "udfkey1", "addresss"}),
            (Rows{{"S00001", "20240305", "C1", b5("現金"), "520", "520", "2", "0", "NTD", "U1", std::string(40, 'x')}}));
  EXPECT_EQ(in.rows("salc", {"rem"}),
            (Rows{{b5("送貨:宅配 時段:上午 轉交:S7 補充:ring first")}}));
  // One order line per ticket line, repeated goods kept apart, in line order.
  EXPECT_EQ(in.rows("sitem", {"salcno", "ctmno", "goodno", "tradeqty", "saleprice", "datadate"}),
            (Rows{{"S00001", "C1", "G1", "2", "100", "20240305"},
                  {"S00001", "C1", "G2", "1", "50", "20240305"},
                  {"S00001", "C1", "G1", "3", "90", "20240305"}}));
  EXPECT_EQ(in.storedHeader("A00001", "salcno"), "S00001");
  EXPECT_EQ(in.shown("qzcrm_v", "salcno"), "S00001");
  // The inventory customer, its address whole.
  EXPECT_EQ(in.rows("ctm", {"ctmno", "ctmname", "ctmkname", "addresss", "udcname2", "rem"}),
            (Rows{{"C1", b5("王小明"), "G0", std::string(45, 'x') + "END", "1980.05.10",
                   b5("付款方式現金照片描述(2)側面照")}}));
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), logBefore + 2);
  for (size_t i : {logBefore, logBefore + 1}) {
    EXPECT_EQ(log[i].tradeno, b5("掛號轉訂"));
    EXPECT_EQ(log[i].cmdname, "Scmdbtn14");
    EXPECT_EQ(log[i].okmark, "A00001");
    EXPECT_EQ(log[i].sysname, b5("客服記錄管理系統"));
  }
  EXPECT_EQ(log[logBefore].transnote, "START");
  EXPECT_EQ(log[logBefore + 1].transnote, "END");

  // A second press is refused and writes nothing but its log rows.
  in.messages().clear();
  EXPECT_EQ(in.ticket().convertToOrder().outcome, Outcome::kRefused);
  EXPECT_EQ(in.messages().lines(), std::vector<std::string>{"S已轉訂單,請至訂單系統修改"});
  EXPECT_EQ(in.rows("salc", {"salcno"}).size(), 1u);
  EXPECT_EQ(in.logRows().size(), logBefore + 4);
  // While editing the button does nothing at all.
  ASSERT_TRUE(in.ticket().editTicket().ok());
  const size_t editing = in.logRows().size();
  EXPECT_EQ(in.ticket().convertToOrder().outcome, Outcome::kRefused);
  EXPECT_EQ(in.logRows().size(), editing);
}

TEST(OrderConversion, TicketWithoutStoredLinesIsRefused) {
  Installation in("0");
  in.ctx().setmark(277, "0");
  in.addCustomer("C1");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);
  in.messages().clear();
  EXPECT_EQ(in.ticket().convertToOrder().outcome, Outcome::kRefused);
  EXPECT_EQ(in.messages().lines(), std::vector<std::string>{"S無訂購貨品資料,無法轉訂單"});
  EXPECT_TRUE(in.rows("salc", {"salcno"}).empty());
  EXPECT_TRUE(in.rows("ctm", {"ctmno"}).empty());
}

// Each order mode: a counter behind the orders already stored.  The number
// is above the largest order of its period (date and month modes) or the
// next free one (serial), and the counter follows it.
struct NumberCase {
  const char* name;
  const char* mode;
  const char* head;
  const char* counterTable;
  const char* counterField;
  std::vector<const char*> counterRows;
  std::vector<const char*> storedOrders;
  const char* expected;
  std::vector<std::string> counterAfter;
};

class OrderNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(OrderNumbers, TakesANumberAboveTheStoredOrders) {
  const NumberCase& c = GetParam();
  Installation in("0");
  for (const char* v : c.counterRows) in.addRow(std::string("yq!") + c.counterTable, {{c.counterField, v}});
  for (const char* n : c.storedOrders) in.addRow("yq!salc", {{"salcno", n}});
  savedTicket(in, c.mode, c.head);

  ConversionResult r = in.ticket().convertToOrder();

  ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  EXPECT_EQ(text::trim(r.salcno), c.expected);
  std::vector<std::string> counter;
  for (const auto& row : in.rows(c.counterTable, {c.counterField})) counter.push_back(row[0]);
  EXPECT_EQ(counter, c.counterAfter);
  // The lines stand under the new order only.
  for (const auto& row : in.rows("sitem", {"salcno"})) EXPECT_EQ(row[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OrderNumbers,
    ::testing::Values(
        NumberCase{"serial_skips_stored", "0", "S", "seqno", "ordseqno", {"S00007"}, {"S00008"}, "S00009", {"S00009"}},
        NumberCase{"date_above_stored", "2", "", "sseqno", "seqno", {"2024030504", "2024030503"},
                   {"2024030507", "2024030412", "20240305XY"}, "2024030508", {"2024030508", "2024030508"}},
        NumberCase{"date_counter_ahead", "2", "", "sseqno", "seqno", {"2024030509"}, {"2024030507"}, "2024030510",
                   {"2024030510"}},
        NumberCase{"month_above_stored", "3", "S", "sseqno", "seqno", {"24030002"}, {"S24030009", "T24030050"},
                   "S24030010", {"24030010"}},
        NumberCase{"month_manual_setting", "1", "S", "sseqno", "seqno", {}, {}, "S24030001", {"24030001"}}),
    [](const ::testing::TestParamInfo<NumberCase>& i) { return std::string(i.param.name); });

// The transaction fails on its last write (the inventory customer): neither
// database holds any of it, the ticket is unconverted, and a retry converts
// it with the customer.
TEST(OrderConversion, FailureOnTheLastWriteLeavesBothDatabasesUnchanged) {
  Installation in("0");
  savedTicket(in);
  // salc, three sitem lines, the ticket, the customer: six writes.
  size_t lastSeen = 0;
  Transaction::setWriteFault([&](size_t op) {
    lastSeen = std::max(lastSeen, op);
    return op == 5 ? Status(Code::kIoError, "lost share") : Status::Ok();
  });
  ConversionResult r = in.ticket().convertToOrder();
  Transaction::setWriteFault(nullptr);

  ASSERT_EQ(r.outcome, Outcome::kReverted);
  EXPECT_EQ(lastSeen, 5u);
  EXPECT_EQ(in.messages().lines(), std::vector<std::string>{"S存檔不成功,請重存!"});
  EXPECT_TRUE(in.rows("salc", {"salcno"}).empty());
  EXPECT_TRUE(in.rows("sitem", {"salcno"}).empty());
  EXPECT_TRUE(in.rows("ctm", {"ctmno"}).empty());
  EXPECT_EQ(in.storedHeader("A00001", "salcno"), "");
  EXPECT_EQ(in.shown("qzcrm_v", "salcno"), "");

  in.messages().clear();
  lastSeen = 0;
  Transaction::setWriteFault([&](size_t op) {
    lastSeen = std::max(lastSeen, op);
    return Status::Ok();
  });
  r = in.ticket().convertToOrder();
  Transaction::setWriteFault(nullptr);
  ASSERT_EQ(r.outcome, Outcome::kCommitted) << r.status.message();
  EXPECT_EQ(lastSeen, 5u);  // the failed write was the last one
  // The number of the failed conversion is not given back.
  EXPECT_EQ(text::trim(r.salcno), "S00002");
  EXPECT_EQ(in.rows("sitem", {"salcno"}).size(), 3u);
  EXPECT_EQ(in.rows("ctm", {"ctmno"}), (Rows{{"C1"}}));
  EXPECT_EQ(in.storedHeader("A00001", "salcno"), "S00002");
}

// Two workstations convert a ticket each at the same moment, in the serial
// and the date mode: the orders get distinct numbers and the counter holds
// the larger.
class ConcurrentConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(ConcurrentConversion, TwoProcessesGetDistinctOrderNumbers) {
  const std::string mode = GetParam();
  Installation in("0");
  savedTicket(in, mode);
  // A second saved ticket A00002 with one line.
  ASSERT_TRUE(in.ticket().newTicket().ok());
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  in.addLine("G2", "4", "50");
  in.messages().answer(shell::kNo);
  ASSERT_EQ(in.ticket().save().outcome, SaveResult::Outcome::kCommitted);

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* ticket : {"A00001", "A00002"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      int rc = ::read(go[0], &c, 1) == 1 ? 1 : 2;
      {
        shell::RuntimeContext ctx;
        shell::ScriptedMessages messages;
        ctx.normaliseMarks();
        ctx.setmark(277, mode);
        ctx.setmark(278, "S");
        ctx.messages = &messages;
        ctx.startFolder = in.start();
        Environment env;
        for (const char* db : {"qz", "yq"}) (void)shell::openRunDatabase(ctx, env, db);
        Workspace ws(&env);
        ws.setLockWait(LockWait::forMs(20000));
        if (openTicketCursors(ws).ok() &&
            ws.cursor(kHeaderAlias)->seek({Value::text(text::pad(ticket, 10))}, true).value()) {
          ConversionOptions o{{in.dataFolder(), in.dataFolder()}, {}};
          o.numbering.lockWait = LockWait::forMs(20000);
          if (convertTicket(ctx, ws, o).outcome == Outcome::kCommitted) rc = 0;
        }
      }
      ::_exit(rc);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string first = in.storedHeader("A00001", "salcno");
  const std::string second = in.storedHeader("A00002", "salcno");
  EXPECT_NE(first, second);
  const std::set<std::string> expected =
      mode == "0" ? std::set<std::string>{"S00001", "S00002"} : std::set<std::string>{"2024030501", "2024030502"};
  EXPECT_EQ((std::set<std::string>{first, second}), expected);
  std::set<std::string> headers;
  for (const auto& row : in.rows("salc", {"salcno"})) headers.insert(row[0]);
  EXPECT_EQ(headers, expected);
  // Each order holds its own ticket's lines.
  size_t ofFirst = 0;
  for (const auto& row : in.rows("sitem", {"salcno"})) ofFirst += row[0] == first;
  EXPECT_EQ(ofFirst, 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConcurrentConversion, ::testing::Values("0", "2"));

TEST(OrderConversion, RemarkTexts) {
  EXPECT_EQ(orderRemark(" a ", "b", "", "   "), b5("送貨:a 時段:b 轉交:"));
  EXPECT_EQ(inventoryCustomerRemark("", {"", "", "", "", "", "", "", " last "}), b5("照片描述(8)last"));
}

}  // namespace
}  // namespace kv::tickets::testing
