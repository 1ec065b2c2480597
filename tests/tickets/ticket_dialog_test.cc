// The ticket dialog's rules over a real installation: its save in one
// transaction over header, lines and customer, kept open after a refusal or
// a failed commit; the conversion only after a successful save, with the log
// row of its true outcome; a cancelled new call; a ticket deleted elsewhere.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "tickets/ticket_dialog_logic.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A new call for C1 in the dialog with one goods line and one empty line.
void newCall(Installation& in, TicketDialogLogic& d, const char* price = "100") {
  ASSERT_TRUE(d.open("NEW", {}).ok());
  ASSERT_EQ(in.state().pcondflag, framework::kAdding);
  ASSERT_TRUE(in.ticket().chooseCustomer("C1", false));
  in.addLine("G1", "2", price, "40", 1);
  in.addLine("", "1", "5", "0", 2);
}

TEST(TicketDialog, SavesHeaderLinesAndCustomerInOneTransaction) {
  Installation in("0");
  in.addCustomer("C1", "20240301");
  in.addGoods("G1", "Cream", "100", "40");
  TicketDialogLogic d(in.ctx(), in.ticket(), in.state(), true);
  newCall(in, d);

  // The header, the kept line, the customer: the last write fails.
  Transaction::setWriteFault([](size_t op) { return op == 2 ? Status(Code::kIoError, "lost share") : Status::Ok(); });
  const bool closed = d.save();
  Transaction::setWriteFault(nullptr);

  EXPECT_FALSE(closed) << "a failed save keeps the entry for another try";
  EXPECT_EQ(in.state().pcondflag, framework::kAdding);
  EXPECT_TRUE(in.storedTickets().empty());
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240301");
  EXPECT_EQ(in.messages().lines().back(), "S存檔不成功,請重存!");
  // The empty line left the grid before the totals.
  EXPECT_EQ(in.ticket().items()->count().value(), 1);
  // Only the dialog's own row: no "START" or outcome rows of the ticket form.
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tradeno, b5("客服掛號修存"));
  EXPECT_EQ(log[0].cmdname, "Scmdbtn17");
  EXPECT_EQ(log[0].okmark, "A00001");

  EXPECT_TRUE(d.save());
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
  // The failed take's number is not given back.
  EXPECT_EQ(in.storedTickets(), std::vector<std::string>{"A00002"});
  EXPECT_EQ(in.storedLines("A00002").size(), 1u);
  EXPECT_EQ(in.storedCustomer("C1", "lastvisit"), "20240305");
  EXPECT_EQ(in.messages().lines().back(), "S存檔成功!");
  EXPECT_EQ(in.logRows().size(), 2u);
}

// 轉訂單 of a new call: the outcome row tells what happened.
struct ConvertCase {
  const char* name;
  bool mayConvert;
  const char* margin;   // position 290
  int failingWrite;     // -1: none
  bool closes;
  const char* outcome;  // "" : no log rows at all
  size_t orders;
  std::string lastMessage;
};

class DialogConversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(DialogConversion, RunsOnlyAfterASuccessfulSave) {
  const ConvertCase& c = GetParam();
  Installation in("0");
  in.ctx().setmark(277, "0");
  in.ctx().setmark(278, "S");
  in.ctx().setmark(290, c.margin);
  in.addCustomer("C1");
  in.addGoods("G1", "Cream", "100", "40");
  TicketDialogLogic d(in.ctx(), in.ticket(), in.state(), c.mayConvert);
  newCall(in, d, "30");  // below the cost of 40
  const int fault = c.failingWrite;
  Transaction::setWriteFault([fault](size_t op) {
    return static_cast<int>(op) == fault ? Status(Code::kIoError, "lost share") : Status::Ok();
  });
  const bool closed = d.convert();
  Transaction::setWriteFault(nullptr);

  EXPECT_EQ(closed, c.closes);
  EXPECT_EQ(in.rows("salc", {"salcno"}).size(), c.orders);
  EXPECT_EQ(in.messages().lines().back(), c.lastMessage);
  std::vector<LogRow> log = in.logRows();
  if (std::string(c.outcome).empty()) {
    EXPECT_TRUE(log.empty());
    return;
  }
  ASSERT_EQ(log.size(), 2u);
  for (const LogRow& row : log) {
    EXPECT_EQ(row.tradeno, b5("掛號轉訂"));
    EXPECT_EQ(row.cmdname, "Scmdbtn14");
  }
  EXPECT_EQ(log[0].transnote, "START");
  EXPECT_EQ(log[1].transnote, c.outcome);
  if (c.orders) EXPECT_EQ(in.storedHeader(log[1].okmark, "salcno"), "S00001");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogConversion,
    ::testing::Values(
        ConvertCase{"converted", true, "", -1, true, "COMMIT", 1, "S客戶新增成功!"},
        ConvertCase{"refused_by_the_margin", true, "80", -1, false, "ABORT", 0, "S銷貨總計低於標準成本總計時不可存檔"},
        ConvertCase{"save_failed", true, "", 1, false, "REVERT", 0, "S存檔不成功,請重存!"},
        ConvertCase{"order_failed", true, "", 3, true, "REVERT", 0, "S存檔不成功,請重存!"},
        ConvertCase{"without_the_right", false, "", -1, false, "", 0, "S使用權限不足,不可使用此功能"}),
    [](const ::testing::TestParamInfo<ConvertCase>& i) { return std::string(i.param.name); });

TEST(TicketDialog, CancelledNewCallStoresAndTakesNothing) {
  Installation in("0");
  TicketDialogLogic d(in.ctx(), in.ticket(), in.state(), true);
  ASSERT_TRUE(d.open("NEW", {}).ok());
  EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), "A00001");
  EXPECT_TRUE(d.cancel());
  EXPECT_EQ(in.state().pcondflag, framework::kBrowsing);
  EXPECT_TRUE(in.storedTickets().empty());
  EXPECT_EQ(in.rows("seqno1", {"qzcrmno"}), (Rows{{""}}));
  std::vector<LogRow> log = in.logRows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tradeno, b5("客服掛號修放"));
  EXPECT_EQ(log[0].cmdname, "Scmdbtn16");
}

TEST(TicketDialog, EditsAStoredTicketAndRefusesOneDeletedElsewhere) {
  Installation in("0");
  in.addRow("qz!qzcrm", {{"tradeno", "A00005"}, {"tradedate", "20240305"}, {"closemk", "2"}});
  in.addRow("qz!qzcrm", {{"tradeno", "A00006"}, {"tradedate", "20240305"}, {"closemk", "2"}, {"fixtime", "12"}});
  {
    TicketDialogLogic d(in.ctx(), in.ticket(), in.state(), true);
    ASSERT_TRUE(d.open("EDI", "A00006").ok());
    EXPECT_EQ(in.state().pcondflag, framework::kEditing);
    EXPECT_EQ(in.shown("qzcrm_v", "tradeno"), "A00006");
    // Closing the call: 完服, saved.
    ASSERT_TRUE(in.ticket().header()->set("closemk", Value::decimal(Decimal::fromInt(1))).ok());
    EXPECT_TRUE(d.save());
    EXPECT_EQ(in.storedHeader("A00006", "closemk"), "1");
    EXPECT_EQ(in.storedHeader("A00006", "fixtime"), "12");
  }
  in.state().pcondflag = framework::kBrowsing;
  TicketDialogLogic gone(in.ctx(), in.ticket(), in.state(), true);
  ASSERT_TRUE(gone.open("EDI", "A00099").ok());
  EXPECT_TRUE(in.ticket().header()->eof());
  EXPECT_FALSE(gone.save());
  EXPECT_EQ(in.messages().lines().back(), "S銷貨單號無法為空白,故不可存檔");
  EXPECT_TRUE(gone.cancel());
}

}  // namespace
}  // namespace kv::tickets::testing
