// The ticket rules that need no tables: totals over a view's lines, the batch
// discount, the margin limit, the summary text, handling minutes and the
// visit cycle.
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

Decimal D(const char* s) { return *Decimal::parse(s); }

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
