// The ticket rules that need no tables: the input masks of the decimal
// settings, totals over a view's lines, the batch discount, the margin
// limit, the summary text, handling minutes, the visit cycle and the line
// numbers of entered lines.
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "framework/form_state.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

Decimal D(const char* s) { return *Decimal::parse(s); }

std::string nines(int n) { return std::string(static_cast<size_t>(n), '9'); }

// Quantities 13 wide, prices and amounts 14 wide: "0" nines only, a digit d
// that many decimals after width - d - 1 nines, a blank or a letter a bare
// point (and 0 decimals for the roundings).
TEST(TicketRules, MasksFollowTheDecimalSettings) {
  struct Case {
    const char *qty, *price, *amount;
    std::string qtyMask, priceMask, amountMask;
    int amountDecimals;
  };
  const Case cases[] = {
      {"0", "0", "0", nines(13), nines(14), nines(14), 0},
      {"3", "2", "2", nines(9) + ".999", nines(11) + ".99", nines(11) + ".99", 2},
      {" ", " ", " ", nines(12) + ".", nines(13) + ".", nines(13) + ".", 0},
      {"x", "4", "1", nines(12) + ".", nines(9) + ".9999", nines(12) + ".9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.qty + c.price + c.amount + "]");
    shell::RuntimeContext ctx;
    ctx.normaliseMarks();
    ctx.setmark(241, c.qty);
    ctx.setmark(242, c.price);
    ctx.setmark(243, c.amount);
    const TicketMasks m = loadTicketMasks(ctx);
    EXPECT_EQ(m.qty, c.qtyMask);
    EXPECT_EQ(m.price, c.priceMask);
    EXPECT_EQ(m.amount, c.amountMask);
    EXPECT_EQ(ctx.cQtypic, c.qtyMask);
    EXPECT_EQ(ctx.cPripic, c.priceMask);
    EXPECT_EQ(ctx.cAmopic, c.amountMask);
    EXPECT_EQ(ctx.cAmodec, c.amount);
    EXPECT_EQ(ticketDecimals(ctx).amount, c.amountDecimals);
  }
}

// A line numbered 0 takes its row's position when one of its cells is
// entered; a numbered line keeps its number; outside an entry nothing moves.
TEST(TicketRules, EnteredLinesTakeTheirRowAsLineNumber) {
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "1", "1", "0", 0);
  in.addLine("G2", "1", "1", "0", 7);
  in.addLine("G3", "1", "1", "0", 0);
  TicketController& t = in.ticket();
  EXPECT_TRUE(t.enterLineNumberCell(3));
  EXPECT_FALSE(t.enterLineNumberCell(2));
  EXPECT_FALSE(t.enterLineNumberCell(4));  // past the last line
  in.state().pcondflag = framework::kBrowsing;
  EXPECT_FALSE(t.enterLineNumberCell(1));
  in.state().pcondflag = framework::kAdding;
  std::vector<std::string> numbers;
  Cursor* it = t.items();
  for (Status st = it->goTop(); st.ok() && !it->eof(); st = it->skip(1))
    numbers.push_back(it->get("line_no")->asDecimal().toString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"0", "7", "3"}));
}

// Leaving the goods-code cell: the list price only into a line without a
// price; the average cost (287 "0") or the standard cost into a line
// without a cost, or always while the cost is not editable (296 "0");
// nothing from a blank or unknown code.
TEST(TicketRules, GoodsCellBringsPriceAndCostByTheSettings) {
  struct Case {
    const char *s287, *s296;
    const char* code;
    const char *price, *cost;  // on the line before the cell is left
    const char *expectPrice, *expectCost;
    bool dialog = false;  // the ticket dialog: the cost only into a line without one
  };
  const Case cases[] = {
      {"0", "0", "G1", "80", "30", "80", "30", true},
      {"0", "0", "G1", "0", "0", "100", "40", true},
      {"0", "0", "G1", "0", "0", "100", "40"},    // average cost
      {"1", "0", "G1", "0", "0", "100", "45"},    // standard cost
      {"0", "0", "G1", "80", "30", "80", "40"},   // a typed price stays, the cost follows the goods
      {"0", "1", "G1", "80", "30", "80", "30"},   // an editable cost typed stays
      {"0", "1", "G1", "0", "0", "100", "40"},    // an editable cost still empty is proposed
      {"0", "0", "G9", "0", "30", "0", "0"},      // unknown goods: nothing to bring, the cost follows
      {"0", "1", "", "0", "30", "0", "30"},
  };
  Installation in("0");
  in.addRow("yq!goods", {{"goodno", "G1"}, {"listprice", "100"}, {"cost", "40"}, {"scost", "45"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s287) + c.s296 + " " + c.code + " " + c.price + "/" + c.cost);
    in.ctx().setmark(287, c.s287);
    in.ctx().setmark(296, c.s296);
    in.ticket().options().costOnlyWhenZero = c.dialog;
    ASSERT_TRUE(in.ticket().newTicket().ok());
    in.addLine(c.code, "1", c.price, c.cost);
    ASSERT_TRUE(in.ticket().leaveGoodsCell().ok());
    EXPECT_EQ(in.shown("qzcitem_v", "saleprice"), c.expectPrice);
    EXPECT_EQ(in.shown("qzcitem_v", "cost"), c.expectCost);
    ASSERT_TRUE(in.ticket().undo().ok());
  }
}

// Leaving the price cell warns of a price below the cost only while 289 is
// "1"; the price stays.
TEST(TicketRules, PriceBelowCostWarnsOnlyWhenAsked) {
  struct Case {
    const char* s289;
    const char* price;
    bool warned;
  };
  const Case cases[] = {{"1", "39.99", true}, {"1", "40", false}, {"0", "1", false}, {" ", "1", false}};
  Installation in("0");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.s289 + "] " + c.price);
    in.ctx().setmark(289, c.s289);
    ASSERT_TRUE(in.ticket().newTicket().ok());
    in.addLine("G1", "1", c.price, "40");
    in.messages().clear();
    in.ticket().leavePriceCell();
    EXPECT_EQ(in.messages().lines(),
              c.warned ? std::vector<std::string>{"S單價低於標準成本"} : std::vector<std::string>{});
    EXPECT_EQ(in.shown("qzcitem_v", "saleprice"), c.price);
    ASSERT_TRUE(in.ticket().undo().ok());
  }
}

TEST(TicketRules, BatchDiscountKeepsTheRateAndRoundsEachPrice) {
  struct Case {
    int priceDecimals;
    const char* rate;
    const char* price;
    const char* expected;
  };
  const Case cases[] = {
      {0, "85", "100", "85"},     // the rate is not rounded to 0 decimals
      {0, "85", "33", "28"},      // 28.05
      {0, "49", "1", "0"},        // 0.49
      {2, "87.5", "9.99", "8.74"},  // 8.74125
      {2, "100", "12.34", "12.34"},
  };
  Installation in("0");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  for (const Case& c : cases) in.addLine("G1", "1", c.price);
  Cursor* it = in.ticket().items();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " of " + c.price);
    ASSERT_TRUE(it->goTop().ok());
    ASSERT_TRUE(it->set("saleprice", Value::decimal(D(c.price))).ok());
    ASSERT_TRUE(batchDiscount(*it, D(c.rate), c.priceDecimals).ok());
    ASSERT_TRUE(it->goTop().ok());
    EXPECT_EQ(it->get("saleprice").value().asDecimal(), D(c.expected));
  }
}

TEST(TicketRules, TotalsRoundEachProductAndKeptOnlyLeavesOutDroppedLines) {
  Installation in("0");
  in.ctx().setmark(243, "1");
  ASSERT_TRUE(in.ticket().newTicket().ok());
  in.addLine("G1", "3", "0.35", "0.04");  // 1.05 -> 1.1 (each product rounded), cost 0.12 -> 0.1
  in.addLine("G2", "1", "0.35", "0.04");  // 0.35 -> 0.4, cost 0.04 -> 0
  in.addLine("", "2", "10", "1");         // no goods: counted while entering only
  Cursor* it = in.ticket().items();
  auto all = lineTotals(*it, 1, false);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->tamount, D("21.5"));
  EXPECT_EQ(all->costamo, D("2.1"));
  auto kept = lineTotals(*it, 1, true);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->tamount, D("1.5"));
  EXPECT_EQ(kept->costamo, D("0.1"));
}

TEST(TicketRules, MarginSummaryMinutesAndCycle) {
  shell::SavedSettings s;
  s.normaliseMarks();
  EXPECT_EQ(marginLimit(s, D("500"), 0), Decimal());
  s.setmark(290, "80   ");
  EXPECT_EQ(marginLimit(s, D("500"), 0), D("400"));
  s.setmark(290, "12.5x");
  EXPECT_EQ(marginLimit(s, D("333"), 2), D("41.63"));  // 41.625
  EXPECT_EQ(leadingNumber("ab"), Decimal());

  EXPECT_EQ(productSummary("Cream      ", D("2")), "Cream/2.000");
  EXPECT_EQ(productSummary("", D("-1.5")), "/-1.500");

  const Date d = *Date::fromYmd(2024, 3, 5);
  EXPECT_EQ(handlingMinutes(DateTime::fromParts(d, 0), DateTime::fromParts(d, 59999)), 0);
  EXPECT_EQ(handlingMinutes(DateTime::fromParts(d, 23 * 3600000), DateTime::fromParts(d.addDays(1), 3600000)), 120);
  EXPECT_EQ(handlingMinutes(DateTime(), DateTime::fromParts(d, 0)), 0);

  EXPECT_EQ(visitCycle(d, Date()), 0);
  EXPECT_EQ(visitCycle(d, d.addDays(-30)), 30);
  EXPECT_EQ(visitCycle(d, d.addDays(3)), -3);
}

}  // namespace
}  // namespace kv::tickets::testing
