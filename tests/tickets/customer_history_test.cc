// The customer's history behind the ticket form's four buttons, over a
// freshly laid-out installation's service and inventory tables: which rows
// each button gathers, in which order, and what its viewer shows of them
// (decimals, marks, names, cut texts); the empty messages.
#include <gtest/gtest.h>

#include "engine/text.h"
#include "tickets/customer_history.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Cells = std::vector<std::vector<std::string>>;

class History : public ::testing::Test {
 protected:
  History() : in("0") {
    in.ctx().cQtydec = "0";
    in.ctx().cPridec = "2";
    in.ctx().cAmodec = "2";
    in.addGoods("G1", "Cream", "100", "40");
    in.addGoods("G2", "Lotion", "80", "30");
  }
  HistoryView view(HistoryKind kind, const std::string& ctmno) {
    auto h = gatherHistory(in.ctx(), in.ws(), kind, text::pad(ctmno, 10));
    EXPECT_TRUE(h.ok()) << h.status().message();
    return h.ok() ? historyView(in.ctx(), kind, *h) : HistoryView{};
  }
  Installation in;
};

TEST_F(History, SalesListDeliveriesByDateThenReturnsMarked) {
  // Two deliveries stored out of date order, a return, another customer's
  // line and a line whose goods code is not in goods.
  in.addRow("yq!opitem", {{"tradeno", "D2"}, {"ctmno", "C1"}, {"tradedate", "20240302"}, {"goodno", "G2"},
                          {"tradeqty", "1"}, {"saleprice", "80"}, {"unit", "BOX"}});
  in.addRow("yq!opitem", {{"tradeno", "D1"}, {"ctmno", "C1"}, {"tradedate", "20240301"}, {"goodno", "G1"},
                          {"tradeqty", "2.5"}, {"saleprice", "10.25"}, {"unit", "PC"}, {"punit1", "X"}});
  in.addRow("yq!opitem", {{"tradeno", "D9"}, {"ctmno", "C2"}, {"tradedate", "20240301"}, {"goodno", "G1"},
                          {"tradeqty", "9"}, {"saleprice", "1"}});
  in.addRow("yq!obitem", {{"tradeno", "B1"}, {"ctmno", "C1"}, {"tradedate", "20240301"}, {"goodno", "GONE"},
                          {"tradeqty", "1"}, {"saleprice", "10.25"}});

  HistoryView v = view(HistoryKind::kSales, "C1");
  EXPECT_EQ(v.caption, "銷貨記錄");
  ASSERT_EQ(v.headers.size(), 9u);
  EXPECT_EQ(v.headers[0], "銷貨/銷退單號");
  EXPECT_EQ(v.headers[8], "*");
  // Quantity decimals 0: 2.5 shows 3; the total is the stored 2.5 x 10.25
  // brought to the amount decimals only at the end.  The return keeps its
  // quantity as stored and follows the deliveries.
  EXPECT_EQ(v.cells, (Cells{{"D1", "2024.03.01", "PC", "3", "G1", "Cream", "10.25", "25.63", ""},
                            {"D2", "2024.03.02", "BOX", "1", "G2", "Lotion", "80.00", "80.00", ""},
                            {"B1", "2024.03.01", "", "1", "GONE", "", "10.25", "10.25", "退"}}));
}

TEST_F(History, OrdersByOrderDateWithGoodsNames) {
  in.addRow("yq!sitem", {{"salcno", "O2"}, {"ctmno", "C1"}, {"datadate", "20240305"}, {"goodno", "G1"},
                         {"shipdate", "20240310"}, {"tradeqty", "4"}, {"saleprice", "100"}, {"unit", "PC"}});
  in.addRow("yq!sitem", {{"salcno", "O1"}, {"ctmno", "C1"}, {"datadate", "20240301"}, {"goodno", "G2"},
                         {"tradeqty", "1.4"}, {"saleprice", "3.333"}});
  in.addRow("yq!sitem", {{"salcno", "O9"}, {"ctmno", "C10"}, {"datadate", "20240301"}, {"goodno", "G2"}});

  HistoryView v = view(HistoryKind::kOrders, "C1");
  EXPECT_EQ(v.caption, "訂單記錄");
  EXPECT_EQ(v.headers, (std::vector<std::string>{"訂單單號", "貨品代號", "單位", "數量", "貨品名稱", "預交日期", "單價", "總價"}));
  EXPECT_EQ(v.cells, (Cells{{"O1", "G2", "", "1", "Lotion", "", "3.33", "4.67"},
                            {"O2", "G1", "PC", "4", "Cream", "2024.03.10", "100.00", "400.00"}}));
}

TEST_F(History, PaymentsOfTheCustomersDeliveriesThenRefundsOfPaidReturns) {
  in.addRow("yq!outp", {{"tradeno", "D1"}, {"ctmno", "C1"}, {"tradedate", "20240301"}, {"tamount", "1000"},
                        {"moneypay", "600"}, {"discount", "50"}});
  in.addRow("yq!outp", {{"tradeno", "D9"}, {"ctmno", "C2"}, {"tradedate", "20240301"}, {"tamount", "5"}});
  in.addRow("yq!outback", {{"tradeno", "B1"}, {"ctmno", "C1"}, {"tradedate", "20240304"}, {"tamount", "120"},
                           {"paymark", "2"}});
  in.addRow("yq!outback", {{"tradeno", "B2"}, {"ctmno", "C1"}, {"tradedate", "20240304"}, {"tamount", "70"},
                           {"paymark", "1"}});
  // D1 paid in two receipts (stored out of order); allocations to another
  // customer's delivery and to a missing one; refunds of B1 and of the
  // unpaid B2.
  for (const auto& [cashino, tradeno] : {std::pair<const char*, const char*>{"R2", "D1"}, {"R1", "D1"}, {"R3", "D9"},
                                         {"R4", "GONE"}})
    in.addRow("yq!cashtra", {{"cashino", cashino}, {"tradeno", tradeno}, {"tpay", "300"}});
  in.addRow("yq!cashtrb", {{"cashino", "R5"}, {"tradeno", "B1"}});
  in.addRow("yq!cashtrb", {{"cashino", "R6"}, {"tradeno", "B2"}});

  HistoryView v = view(HistoryKind::kPayments, "C1");
  EXPECT_EQ(v.caption, "帳款記錄");
  EXPECT_EQ(v.headers,
            (std::vector<std::string>{"沖帳單號", "銷貨/退貨單號", "銷貨/退貨金額", "目前未收金額", "銷貨/退貨日期", "*"}));
  EXPECT_EQ(v.cells, (Cells{{"R1", "D1", "1000.00", "350.00", "2024.03.01", ""},
                            {"R2", "D1", "1000.00", "350.00", "2024.03.01", ""},
                            {"R5", "B1", "120.00", "", "2024.03.04", "退"}}));
}

TEST_F(History, TicketsByDateWithCutTextsTheWholeTextsAndTheHandlersName) {
  in.addRow("yq!sales", {{"salesno", "S01"}, {"salesname", b5("王小明")}});
  const std::string longAsk = "  " + std::string(48, 'a') + b5("臉部") + "  ";
  in.addRow("qz!qzcrm", {{"tradeno", "T2"}, {"ctmno", "C1"}, {"tradedate", "20240305"}, {"salesno", "S01"},
                         {"askmemo", longAsk}, {"ansmemo", "fix"}, {"wkname", b5("完成")}, {"skno", "SK"}});
  in.addRow("qz!qzcrm", {{"tradeno", "T1"}, {"ctmno", "C1"}, {"tradedate", "20240301"}, {"salesno", "NOBODY"}});
  in.addRow("qz!qzcrm", {{"tradeno", "T3"}, {"ctmno", ""}, {"tradedate", "20240301"}});

  HistoryView v = view(HistoryKind::kTickets, "C1");
  EXPECT_EQ(v.caption, "客服歷史記錄");
  EXPECT_EQ(v.headers, (std::vector<std::string>{"服務單號", "服務日期", "問題說明", "解決方法", "膚質", "產品摘要",
                                                 "改善情況", "處理狀況", "處理員"}));
  // 50 bytes after the leading blanks: 48 letters and one character.
  EXPECT_EQ(v.cells, (Cells{{"T1", "2024.03.01", "", "", "", "", "", "", ""},
                            {"T2", "2024.03.05", std::string(48, 'a') + "臉", "fix", "SK", "", "", "完成", "王小明"}}));
  ASSERT_EQ(v.askmemo.size(), 2u);
  EXPECT_EQ(v.askmemo[1], "  " + std::string(48, 'a') + "臉部");
  EXPECT_EQ(v.askColumn, 2);
  EXPECT_EQ(v.ansColumn, 3);
  // A ticket without a customer lists the tickets without one.
  EXPECT_EQ(view(HistoryKind::kTickets, "").cells.size(), 1u);
  EXPECT_EQ(view(HistoryKind::kTickets, "").cells[0][0], "T3");
}

TEST_F(History, EachButtonHasItsEmptyMessage) {
  const std::pair<HistoryKind, const char*> kinds[] = {{HistoryKind::kTickets, "S無歷史客服記錄"},
                                                       {HistoryKind::kSales, "S無銷貨記錄"},
                                                       {HistoryKind::kOrders, "S無訂購記錄"},
                                                       {HistoryKind::kPayments, "S無帳款記錄"}};
  for (const auto& [kind, message] : kinds) {
    auto h = gatherHistory(in.ctx(), in.ws(), kind, text::pad("C1", 10));
    ASSERT_TRUE(h.ok()) << message;
    EXPECT_EQ(h->size(kind), 0u) << message;
    EXPECT_STREQ(historyEmptyMessage(kind), message);
  }
  // Nothing of the ticket form's workspace is moved or reselected.
  EXPECT_EQ(in.ws().selected()->alias(), "qzcrm_v");
}

}  // namespace
}  // namespace kv::tickets::testing
