// The statistics pad's gatherings over one set of customers, tickets, goods
// lines and the inventory database's deliveries and orders, each against a
// table worked out by hand: the source and call statistics (their classes
// of tickets), the age bands, the problem and deal-rate rankings (shares,
// ties, places 0 and negative), the skin-type statistics with the cross
// table, the sales ranking (tax mark 2, exchange rate 0, lines rounded
// before adding, paid documents) and the per-customer sales analysis.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/reports_util.h"
#include "reports/sales_statistics.h"
#include "reports/statistics.h"
#include "schema/builder.h"
#include "schema/catalog.h"

namespace kv::reports {
namespace {

using testing::Fields;
using testing::PeriodFixture;
using Rows = std::vector<std::string>;

const Date kMarch1 = Date::fromDtos("20260301"), kMarch31 = Date::fromDtos("20260331");

// Every row of a result table as "v1|v2|..." over `fields`: texts trimmed
// (UTF-8), numbers in their shortest form, dates as yyyymmdd, null "-".
Rows cells(const std::string& path, const std::vector<std::string>& fields) {
  Rows out;
  auto t = Table::open(path, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return out;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto rec = t.value()->readRecord(r);
    std::string line;
    bool first = true;
    for (const std::string& f : fields) {
      const int i = t.value()->fieldIndex(f);
      EXPECT_GE(i, 0) << f;
      if (i < 0) continue;
      Value v = getValue(*t.value(), rec.value(), i).value();
      if (!first) line += "|";
      first = false;
      switch (v.kind()) {
        case Value::Kind::kNull: line += "-"; break;
        case Value::Kind::kText: line += text::trim(big5::toUtf8(v.asText())); break;
        case Value::Kind::kDecimal: line += v.asDecimal().toString(); break;
        case Value::Kind::kDate: line += v.asDate().isEmpty() ? "" : v.asDate().dtos(); break;
        default: line += "?";
      }
    }
    out.push_back(line);
  }
  return out;
}

class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    f_ = std::make_unique<PeriodFixture>();
    PeriodFixture& f = *f_;
    for (const char* name : {"qzcitem"})
      ASSERT_TRUE(schema::makeTable(*schema::findTable(schema::qzCatalog(), name), f.data(), "").ok());
    for (const char* name : {"goods", "outp", "opitem", "salc", "sitem"})
      ASSERT_TRUE(schema::makeTable(*schema::findTable(schema::yqCatalog(), name), f.data(), "").ok());
    f.add("ctmsource", {{"csno", "W1"}, {"csname", "電話"}});
    f.add("ctmsource", {{"csno", "W2"}, {"csname", "網路"}});
    f.add("sales", {{"salesno", "S1"}, {"salesname", "張一"}});
    f.add("sales", {{"salesno", "S2"}, {"salesname", "林二"}});
    f.add("goods", {{"goodno", "G1"}, {"goodname", "乳液"}});
    // Customers: C3 is invalid, C4 was created before the period, C5 has no
    // birth date and no skin type.
    customer("C1", "W1", "S1", "0", "G1", "20260301", "K1", "A", "19900515", "0");
    customer("C2", "W1", "S1", "1", "G2", "20260302", "K2", "b", "", "0");
    customer("C3", "W2", "S10", "0", "G1", "20260310", "K1", "G", "20100101", "1");
    customer("C4", "W2", "S1", "0", "G1", "20250101", "", "B", "19450101", "0");
    customer("C5", "W1", "S1", "0", "G1", "20260303", "", "A", "", "0");
    // Tickets of March (T6 is in April; T8, T9 in May for the cross table).
    ticket("T1", "20260301", "C1", "S1", "W1", "O1", "0", "10", "K1", "改善", "1", "A");
    ticket("T2", "20260302", "C1", "S1", "W1", "O2", "500", "20", "K1", "無效", "2", "A");
    ticket("T3", "20260305", "C2", "S1", "W1", "", "0", "99999", "K2", "改善", "2", "B");
    ticket("T4", "20260306", "C3", "S10", "W2", "", "0", "5", "K1", "改善", "1", "B");
    ticket("T5", "20260307", "C9", "S1", "W2", "O5", "100", "1", "", "改善", "1", "A2");
    ticket("T6", "20260415", "C1", "S1", "W1", "", "0", "7", "K1", "改善", "1", "A");
    ticket("T7", "20260308", "C2", "S1", "W1", "", "0", "99999", "K2", "", "2", "C");
    ticket("T8", "20260510", "C1", "S1", "W1", "", "0", "0", "K1", "2改善", "1", "C");
    ticket("T9", "20260511", "C1", "S1", "W1", "", "0", "0", "K12", "改善", "1", "C");
    line("T1", "C1", "20260301", "G1", "2", "0", "O1");
    line("T3", "C2", "20260305", "G1", "1", "50", "");
    line("T3", "C2", "20260305", "G2", "3", "10", "");
    line("T5", "C9", "20260307", "G2", "1", "0", "O5");
  }

  void customer(const char* no, const char* cs, const char* sales, const char* cout, const char* dtg,
                const char* made, const char* skin, const char* grade, const char* born, const char* dead) {
    Fields c = {{"ctmno", no},     {"csno", cs},   {"salesno", sales},  {"cout", cout},   {"dtgno", dtg},
                {"datadate", made}, {"skno", skin}, {"gradeno", grade}, {"deathmk", dead}};
    if (*born) c["birthdate"] = born;
    f_->add("qzctm", c);
  }
  // The category texts: the small category is `small` (A, A2 and B; the
  // long texts A and A2 agree in their first fifteen characters).
  void ticket(const char* no, const char* day, const char* ctm, const char* sales, const char* cs, const char* salc,
              const char* total, const char* minutes, const char* skin, const char* state, const char* closemk,
              const char* small) {
    const std::string s = small;
    const std::string smallText = s == "A" ? "一二三四五六七八九十甲乙丙丁戊己" : s == "A2" ? "一二三四五六七八九十甲乙丙丁戊庚" : s;
    f_->add("qzcrm", {{"tradeno", no},        {"tradedate", day},      {"ctmno", ctm},     {"salesno", sales},
                      {"csno", cs},           {"salcno", salc},        {"tamount", total}, {"fixtime", minutes},
                      {"skno", skin},         {"gtypename", state},    {"closemk", closemk}, {"bkindno", "皮膚"},
                      {"mkindno", "乾燥"},    {"skindno", smallText},  {"supkindno", "P1"}});
  }
  void line(const char* no, const char* ctm, const char* day, const char* goods, const char* qty, const char* price,
            const char* salc) {
    f_->add("qzcitem", {{"tradeno", no},   {"ctmno", ctm},        {"tradedate", day}, {"goodno", goods},
                        {"tradeqty", qty}, {"saleprice", price},  {"salcno", salc}});
  }

  kv::Cursor* use(const char* name) {
    auto c = ws_.useTable(f_->data() + "/" + name, OpenOptions{name});
    EXPECT_TRUE(c.ok()) << name << ": " << c.status().message();
    return c.ok() ? c.value() : nullptr;
  }
  StatTables tables() {
    StatTables t;
    t.qzcrm = use("qzcrm");
    t.qzctm = use("qzctm");
    t.qzcitem = use("qzcitem");
    t.ctmsource = use("ctmsource");
    t.goods = use("goods");
    t.sales = use("sales");
    return t;
  }
  std::string result() { return f_->ctx.tempFolder + "/r" + std::to_string(++serial_); }

  std::unique_ptr<PeriodFixture> f_;
  Environment env_;
  Workspace ws_{&env_};
  int serial_ = 0;
};

TEST_F(StatisticsTest, SharesRoundHalvesAwayFromZeroAndPlacesCut) {
  const struct {
    int part, total;
    const char* share;
  } cases[] = {{1, 3, "33.33"}, {2, 3, "66.67"}, {1, 8, "12.5"}, {1, 800, "0.13"}, {3, 0, "0"}, {5, 5, "100"}};
  for (const auto& k : cases)
    EXPECT_EQ(shareOf(Decimal::fromInt(k.part), Decimal::fromInt(k.total)).toString(), k.share) << k.part << "/" << k.total;
  for (const auto& [places, kept] : std::vector<std::pair<int, size_t>>{{0, 3}, {2, 2}, {5, 3}, {-1, 0}}) {
    std::vector<int> rows = {1, 2, 3};
    keepPlaces(rows, places);
    EXPECT_EQ(rows.size(), kept) << places;
  }
}

// Each ticket in exactly one class per source; new customers beside it
// (C3 invalid, C4 outside the period); T5's customer is gone.
TEST_F(StatisticsTest, SourceStatisticsClassesAndNewCustomers) {
  StatTables t = tables();
  PcstotCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  const std::string out = result();
  ASSERT_TRUE(gatherPcstot(f_->ctx, t, cr, out).ok());
  EXPECT_EQ(cells(out, {"LINE_NO", "csno", "csname", "samamo", "okamo", "othamo", "fiqty"}),
            (Rows{"1|W1|電話|1|1|2|3", "2|W2|網路|0|1|1|0"}));
  // A supplier category no ticket has: nothing.
  cr.supplierCategory = "P9";
  EXPECT_EQ(gatherPcstot(f_->ctx, t, cr, result()).value(), 0u);
}

// The three classes counted each on its own rule: T3 (goods lines, total 0,
// no order) is both sample and other, T2 (an order, no goods lines) is in
// none; minutes beyond five digits are kept whole.
TEST_F(StatisticsTest, CallStatisticsCountClassesIndependently) {
  StatTables t = tables();
  PdctimeCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  const std::string out = result();
  ASSERT_TRUE(gatherPdctime(f_->ctx, t, cr, out).ok());
  EXPECT_EQ(cells(out, {"salesno", "cout", "qty", "fixtime", "samamo", "okamo", "othamo", "fiqty"}),
            (Rows{"S1|0|3|31|1|1|0|2", "S1|1|2|199998|1|0|2|1", "S10|0|1|5|0|0|1|0"}));
}

TEST_F(StatisticsTest, AgeBandsByGrade) {
  // Band edges, a blank birth date (age 0 whatever the clock), negatives.
  const Date today = Date::fromDtos("20260601");
  EXPECT_EQ(bandAge(Value::date(Date()), today), 0);
  EXPECT_EQ(bandAge(Value::null(), today), 0);
  EXPECT_EQ(bandAge(Value::date(Date::fromDtos("20101231")), Date::fromDtos("20260101")), 16);
  for (const auto& [age, band] : std::vector<std::pair<int, int>>{
           {0, 0}, {15, 0}, {16, 1}, {20, 1}, {21, 2}, {80, 13}, {81, 14}, {120, 14}, {-1, -1}})
    EXPECT_EQ(ageBand(age), band) << age;

  StatTables t = tables();
  PdctmageCriteria cr;
  cr.firstDate = Date::fromDtos("20250101");
  cr.lastDate = Date::fromDtos("20261231");
  cr.today = today;
  const std::string out = result();
  ASSERT_EQ(gatherPdctmage(f_->ctx, t, cr, out).value(), 15u);
  const Rows rows = cells(out, {"tradeno", "qtya", "qtyb", "qtyg", "qty"});
  // C5 (A, no birth date) in 0 ~ 15, C1 (A, 36) in 36 ~ 40, C4 (B, 81) in
  // 81 以上; C2's grade "b" counts nowhere, C3 is invalid.
  EXPECT_EQ(rows[0], "0 ~ 15|1|0|0|15");
  EXPECT_EQ(rows[5], "36 ~ 40|1|0|0|40");
  EXPECT_EQ(rows[14], "81 以上|0|1|0|81");
  EXPECT_EQ(rows[1], "16 ~ 20|0|0|0|20");
  // The grade list narrows the count.
  cr.customerGrade = "B";
  const std::string graded = result();
  ASSERT_TRUE(gatherPdctmage(f_->ctx, t, cr, graded).ok());
  const Rows onlyB = cells(graded, {"qtya", "qtyb"});
  EXPECT_EQ(onlyB[0], "0|0");
  EXPECT_EQ(onlyB[14], "0|1");
}

// Goods lines per category group: the two long texts agree in their first
// 30 bytes and fall together; equal shares keep the byte order of the key
// (the letter B before the Chinese text); places cut at N.
TEST_F(StatisticsTest, ProblemRankingSharesTiesAndPlaces) {
  StatTables t = tables();
  PsupquesCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  const struct {
    int places, deal;
    Rows rows;
  } cases[] = {
      {0, 3, {"B|2|50", "一二三四五六七八九十甲乙丙丁戊己|2|50"}},
      {1, 3, {"B|2|50"}},
      {9, 3, {"B|2|50", "一二三四五六七八九十甲乙丙丁戊己|2|50"}},
      {-1, 3, {}},
      {0, 1, {"一二三四五六七八九十甲乙丙丁戊己|2|100"}},
      {0, 2, {"B|2|100"}},
  };
  for (const auto& k : cases) {
    cr.places = k.places;
    cr.dealState = k.deal;
    const std::string out = result();
    int64_t counted = 0;
    ASSERT_TRUE(gatherPsupques(f_->ctx, t, cr, out, &counted).ok());
    EXPECT_EQ(cells(out, {"skindno", "line_no", "rate"}), k.rows) << k.places << " " << k.deal;
    EXPECT_EQ(counted, k.deal == 3 ? 4 : 2);
  }
}

TEST_F(StatisticsTest, DealRateRanking) {
  StatTables t = tables();
  PgoodordCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  const struct {
    int deal, places;
    Rows rows;
  } cases[] = {
      // G1: 2 without a price, 1 with one (33.33); G2: 1 and 3 (75).
      {3, 0, {"G2||1|3|75", "G1|乳液|2|1|33.33"}},
      {3, 1, {"G2||1|3|75"}},
      // The lines' own order numbers: only T1's and T5's lines are deals.
      {1, 0, {"G1|乳液|2|0|0", "G2||1|0|0"}},
      {2, 0, {"G1|乳液|0|1|100", "G2||0|3|100"}},
      {2, -3, {}},
  };
  for (const auto& k : cases) {
    cr.dealState = k.deal;
    cr.places = k.places;
    const std::string out = result();
    ASSERT_TRUE(gatherPgoodord(f_->ctx, t, cr, out).ok());
    EXPECT_EQ(cells(out, {"goodno", "goodname", "tradeqty", "tradeqty2", "rate"}), k.rows) << k.deal;
  }
}

TEST_F(StatisticsTest, SkinTypeFormatsAndCrossTable) {
  StatTables t = tables();
  PdskproCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  PdskproTotals totals;
  // Per skin type: K1 3 tickets, K2 2, blank 1 (T5); customers C1, C2, C5.
  cr.reportFormat = 1;
  std::string out = result();
  ASSERT_TRUE(gatherPdskpro(f_->ctx, t, cr, out, &totals).ok());
  EXPECT_EQ(cells(out, {"skno", "qty", "rate", "fiqty"}), (Rows{"K1|3|50|1", "K2|2|33.33|1", "|1|16.67|1"}));
  EXPECT_EQ(totals.countTotal, 6);
  // Per improvement state, open tickets only: T2 (無效), T3 (改善), T7 (blank).
  cr.reportFormat = 2;
  cr.closeState = 2;
  out = result();
  ASSERT_TRUE(gatherPdskpro(f_->ctx, t, cr, out, &totals).ok());
  EXPECT_EQ(cells(out, {"gtypename", "qty", "rate"}), (Rows{"|1|33.33", "改善|1|33.33", "無效|1|33.33"}));
  // The cross table: the first row keeps its customer figures though its
  // skin type is blank; later rows of a skin type show zeros.
  cr.reportFormat = 3;
  cr.closeState = 3;
  out = result();
  ASSERT_TRUE(gatherPdskpro(f_->ctx, t, cr, out, &totals).ok());
  EXPECT_EQ(cells(out, {"skno", "gtypename", "qty", "rate", "QTY2", "rate2"}),
            (Rows{"|改善|1|33.33|1|16.67", "K1|改善|1|33.33|2|33.33", "|無效|0|0|1|16.67", "K2||1|33.33|1|16.67",
                  "|改善|0|0|1|16.67"}));
  EXPECT_EQ(totals.countTotal, 3);
  EXPECT_EQ(totals.ticketTotal, 6);
  // Pairs whose joined texts are equal ("K1" + "2改善", "K12" + "改善") stay
  // two rows.
  cr.firstDate = Date::fromDtos("20260501");
  cr.lastDate = Date::fromDtos("20260531");
  out = result();
  ASSERT_TRUE(gatherPdskpro(f_->ctx, t, cr, out, &totals).ok());
  EXPECT_EQ(cells(out, {"skno", "gtypename", "QTY2", "rate2"}), (Rows{"K1|2改善|1|50", "K12|改善|1|50"}));
  // The data groups leave out C2's tickets (T3, T7) and customer.
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1";
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  cr.reportFormat = 1;
  out = result();
  ASSERT_TRUE(gatherPdskpro(f_->ctx, t, cr, out, &totals).ok());
  EXPECT_EQ(cells(out, {"skno", "qty", "rate", "fiqty"}), (Rows{"K1|3|75|1", "|1|25|1"}));
}

class SalesStatisticsTest : public StatisticsTest {
 protected:
  void SetUp() override {
    StatisticsTest::SetUp();
    PeriodFixture& f = *f_;
    f.add("sales", {{"salesno", "S3"}, {"salesname", "陳三"}});
    // D1 tax mark 2, fully paid; D2 only partly paid; D3 paid with a discount.
    f.add("outp", {{"tradeno", "D1"}, {"salesno", "S2"}, {"taxmark", "2"}, {"tamount", "210"}, {"moneypay", "210"},
                   {"tradedate", "20260305"}, {"paydate", "20260320"}});
    f.add("outp", {{"tradeno", "D2"}, {"salesno", "S1"}, {"taxmark", "1"}, {"tamount", "100"}, {"moneypay", "50"},
                   {"tradedate", "20260307"}, {"paydate", "20260320"}});
    f.add("outp", {{"tradeno", "D3"}, {"salesno", "S3"}, {"taxmark", "1"}, {"tamount", "100"}, {"moneypay", "90"},
                   {"discount", "10"}, {"tradedate", "20260308"}, {"paydate", "20260321"}});
    delivery("D1", "20260305", "1", "105", "0");
    delivery("D1", "20260306", "1", "10.5", "1");
    delivery("D2", "20260307", "2", "55", "0");
    delivery("D3", "20260308", "1", "0.5", "0");
    delivery("D3", "20260308", "1", "0.5", "0");
    delivery("D3", "20260401", "9", "9", "0");  // after the period
    delivery("D9", "20260309", "9", "9", "0");  // no document
    // Orders: O1 with three lines, O3 below 0, O4 of a customer we do not know.
    order("O1", "C1", "300", "S1");
    order("O2", "C1", "500", "S2");
    order("O3", "C2", "-20", "S1");
    order("O4", "C9", "500", "S3");
    for (int i = 0; i < 3; ++i) orderLine("O1", "C1", "20260301");
    orderLine("O2", "C1", "20260310");
    orderLine("O3", "C2", "20260305");
    orderLine("O4", "C9", "20260306");
  }
  void delivery(const char* no, const char* day, const char* qty, const char* price, const char* rate) {
    f_->add("opitem", {{"tradeno", no}, {"tradedate", day}, {"tradeqty", qty}, {"saleprice", price}, {"exrate", rate}});
  }
  void order(const char* no, const char* ctm, const char* amount, const char* sales) {
    f_->add("salc", {{"salcno", no}, {"ctmno", ctm}, {"amount", amount}, {"salesno", sales}});
  }
  void orderLine(const char* no, const char* ctm, const char* day) {
    f_->add("sitem", {{"salcno", no}, {"ctmno", ctm}, {"datadate", day}});
  }
  SalesTables salesTables() {
    SalesTables t;
    t.opitem = use("opitem");
    t.outp = use("outp");
    t.sales = use("sales");
    t.sitem = use("sitem");
    t.salc = use("salc");
    t.qzctm = use("qzctm");
    return t;
  }
};

TEST_F(SalesStatisticsTest, LineAmountsInLocalCurrencyWithoutTax) {
  const auto d = [](const char* s) { return *Decimal::parse(s); };
  EXPECT_EQ(lineAmount(d("1"), d("105"), d("0"), 2, 0).toString(), "100");
  EXPECT_EQ(lineAmount(d("1"), d("105"), d("0"), 1, 0).toString(), "105");
  EXPECT_EQ(lineAmount(d("2"), d("10"), d("31.5"), 0, 2).toString(), "630");
  EXPECT_EQ(lineAmount(d("1"), d("0.5"), d("0"), 1, 0).toString(), "1");
  EXPECT_EQ(lineAmount(d("-1"), d("0.5"), d("0"), 1, 0).toString(), "-1");
  EXPECT_EQ(decimalsOf(""), 0);
  EXPECT_EQ(decimalsOf("2"), 2);
}

TEST_F(SalesStatisticsTest, SalesRanking) {
  SalesTables t = salesTables();
  const struct {
    const char* what;
    int datetype, places;
    const char* amodec;
    Rows rows;
  } cases[] = {
      // Each of D3's lines rounds to 1 before they are added.
      {"by delivery date", 1, 0, "0", {"S1|110|張一", "S2|110|林二", "S3|2|陳三"}},
      {"one place: the lower code of a tie", 1, 1, "0", {"S1|110|張一"}},
      {"two decimals", 1, 0, "2", {"S1|110|張一", "S2|110|林二", "S3|1|陳三"}},
      // By pay date: D2 is only partly paid; D3's line dated after the
      // period counts (its document was paid in the period).
      {"by pay date", 2, 0, "0", {"S2|110|林二", "S3|83|陳三"}},
      {"no places", 1, -1, "0", {}},
  };
  for (const auto& k : cases) {
    PsaltotCriteria cr;
    cr.firstDate = kMarch1;
    cr.lastDate = kMarch31;
    cr.dateBasis = k.datetype;
    cr.places = k.places;
    cr.amountDecimals = k.amodec;
    const std::string out = result();
    ASSERT_TRUE(gatherPsaltot(t, cr, out).ok()) << k.what;
    EXPECT_EQ(cells(out, {"salesno", "saleprice", "salesname"}), k.rows) << k.what;
  }
}

TEST_F(SalesStatisticsTest, PerCustomerAnalysisAndDataGroups) {
  SalesTables t = salesTables();
  PoctotCriteria cr;
  cr.firstDate = kMarch1;
  cr.lastDate = kMarch31;
  const std::vector<std::string> fields = {"line_no", "ctmno", "ctmname", "firdate", "fa", "findate",
                                           "fia",     "topa",  "tota",    "salesno", "salesname"};
  std::string out = result();
  ASSERT_TRUE(gatherPoctot(f_->ctx, t, cr, out).ok());
  // O1's three lines count its amount once; C2's largest order stays 0.
  EXPECT_EQ(cells(out, fields), (Rows{"1|C1||20260301|300|20260310|500|500|800|S1|張一",
                                      "2|C9||20260306|500|20260306|500|500|500|S3|陳三",
                                      "3|C2||20260305|-20|20260305|-20|0|-20|S1|張一"}));
  cr.places = 2;
  out = result();
  ASSERT_TRUE(gatherPoctot(f_->ctx, t, cr, out).ok());
  EXPECT_EQ(cells(out, {"line_no", "ctmno"}), (Rows{"1|C1", "2|C9"}));
  // Data groups in force: C2 (G2) and C9 (not one of ours) are left out.
  cr.places = 0;
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1";
  out = result();
  ASSERT_TRUE(gatherPoctot(f_->ctx, t, cr, out).ok());
  EXPECT_EQ(cells(out, {"line_no", "ctmno"}), (Rows{"1|C1"}));
}

}  // namespace
}  // namespace kv::reports
