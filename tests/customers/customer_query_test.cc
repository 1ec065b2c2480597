// The customer query windows' criteria, the data-group test and a whole
// query with its pick over a real customer table.
#include "customers/customer_query.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "customers/customer_record.h"
#include "customers/customers_util.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

class CustomerQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<Installation>("query");
    // C002's name is two characters whose trail bytes read as 'A' and 'K'.
    add("C001", b5("王小明"), "02-2345678", "0912111222", b5("台北市中正區忠孝東路"), "", "19800105", "A", b5("工程師"),
        b5("大同公司"), "0", "");
    add("C002", "\xA5\x41\xA5\x4B", "03-5551234", "0922333444", b5("新竹市東區"), "", "", "AB", "", "", "0", "G1");
    add("C003", "ACME", "02-7654321", "", b5("台北市大安區"), b5("新北市板橋區"), "", "B", "", "", "1", "G2");
    add("C004", "Akai " + b5("小"), "04-1112222", "", b5("新北市板橋區文化路"), "", "19800105", "B", "", "", "0", "G10");
    add("C005", b5("王大明"), "07-3334444", "", b5("高雄市"), "", "", "", "", "", "0", "G1");
  }
  void add(const char* no, const std::string& name, const char* tel, const char* mob, const std::string& addr,
           const std::string& addr2, const char* birth, const char* grade, const std::string& job,
           const std::string& company, const char* death, const char* dtg) {
    inst_->addCustomer({{"ctmno", no}, {"ctmname", name}, {"tel1", tel}, {"motel2", mob}, {"addressc", addr},
                        {"addressc2", addr2}, {"birthdate", birth}, {"gradeno", grade}, {"jobname", job},
                        {"ctmname2", company}, {"deathmk", death}, {"dtgno", dtg}});
  }
  std::vector<std::string> numbers(const std::vector<uint32_t>& rows) {
    std::vector<std::string> out;
    kv::Table& t = *inst_->customers().handle().table;
    for (uint32_t r : rows) out.push_back(kv::text::rtrim(t.get(r, "ctmno").value().asText()));
    return out;
  }
  std::unique_ptr<Installation> inst_;
};

struct Case {
  QueryWindow window;
  int criterion;
  std::string text;
  const char* date;
  bool exclude;
  std::vector<std::string> expected;
};

TEST_F(CustomerQueryTest, EachCriterionWithItsComparisonAndOrder) {
  const auto O = QueryWindow::kOutpcsfmt;
  const auto Q = QueryWindow::kQzctmsfmt;
  const std::vector<Case> cases = {
      // The number: whole value; an invalid customer is left out while excluded.
      {O, 0, "C003", "", true, {}},
      {O, 0, "C003", "", false, {"C003"}},
      {O, 0, "C00", "", false, {}},
      // Birthday: equal dates, ties in stored order.
      {O, 1, "", "19800105", true, {"C001", "C004"}},
      // Name contains: the trail bytes 'A' and 'K' of C002 never match.
      {O, 2, "A", "", true, {"C004"}},
      {O, 2, "A", "", false, {"C003", "C004"}},
      {O, 2, " K ", "", false, {}},
      {O, 2, b5("明"), "", true, {"C005", "C001"}},
      {O, 2, "\xA5\x4B", "", true, {"C002"}},
      {O, 3, "02-", "", true, {"C001"}},
      {O, 4, "0922", "", true, {"C002"}},
      // Address: mailing or registered; placed by the mailing address; the
      // exclusion applies whichever matched.
      {O, 5, b5("板橋"), "", true, {"C004"}},
      {O, 5, b5("板橋"), "", false, {"C003", "C004"}},
      // Search window: lists compare over the shorter length.
      {Q, 1, "A", "", false, {"C001", "C002"}},
      {Q, 1, "AB", "", false, {"C002"}},
      {Q, 1, "B ", "", false, {"C003", "C004"}},
      {Q, 2, b5("工程師"), "", false, {"C001"}},
      {Q, 6, "02", "", false, {"C001", "C003"}},
      {Q, 8, "A", "", false, {"C003", "C004"}},
      {Q, 9, b5("大同"), "", false, {"C001"}},
      {Q, 10, "", "19800105", false, {"C001", "C004"}},
      // Mailing address alone: C003's registered address is not searched.
      {Q, 11, b5("板橋"), "", false, {"C004"}},
  };
  for (const Case& c : cases) {
    CriterionValue v{c.text, kv::Date::fromDtos(c.date)};
    auto rows = matchingRows(inst_->customers(), c.window, c.criterion, v, c.exclude);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    EXPECT_EQ(numbers(*rows), c.expected)
        << (c.window == O ? "outpcsfmt " : "qzctmsfmt ") << c.criterion << " '" << c.text << "'";
  }
}

TEST_F(CustomerQueryTest, FirstFilledCriterionWinsAndEmptyWindowsSayWhy) {
  QueryEntries e;
  e.values.resize(6);
  auto none = runQuery(inst_->ctx(), inst_->customers(), QueryWindow::kOutpcsfmt, e);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->kind, QueryOutcome::Kind::kNoCriterion);
  EXPECT_EQ(none->message, "S 請輸入相關查詢條件!");
  QueryEntries s;
  s.values.resize(12);
  s.values[0].text = "          ";
  EXPECT_EQ(runQuery(inst_->ctx(), inst_->customers(), QueryWindow::kQzctmsfmt, s)->message, "S 未輸入任何條件式");

  // An address composed first, then a name: the name comes first in the order.
  e.values[5].text = b5("板橋");
  e.values[2].text = b5("明");
  auto q = runQuery(inst_->ctx(), inst_->customers(), QueryWindow::kOutpcsfmt, e);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(numbers(q->rows), (std::vector<std::string>{"C005", "C001"}));
}

TEST_F(CustomerQueryTest, SearchWindowNumberGoesBackDirectlyWithinTheUsersGroups) {
  shell::RuntimeContext& ctx = inst_->ctx();
  QueryEntries s;
  s.values.resize(12);
  s.values[0].text = "C004";
  s.values[8].text = "A";  // the number comes first
  auto q = runQuery(ctx, inst_->customers(), QueryWindow::kQzctmsfmt, s);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->kind, QueryOutcome::Kind::kNumber);
  EXPECT_EQ(q->number, "C004      ");
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G1,G2";
  EXPECT_EQ(runQuery(ctx, inst_->customers(), QueryWindow::kQzctmsfmt, s)->number, std::string(10, ' '));
  s.values[0].text = "C002";
  EXPECT_EQ(runQuery(ctx, inst_->customers(), QueryWindow::kQzctmsfmt, s)->number, "C002      ");
  EXPECT_TRUE(inst_->messages().shown().empty());
}

TEST_F(CustomerQueryTest, PickListDataGroupTestReadsTheStoredGroup) {
  shell::RuntimeContext& ctx = inst_->ctx();
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G2, G1";
  struct { const char* no; bool refused; } cases[] = {
      {"C001", false},  // blank group
      {"C002", false},  // last code of the list
      {"C003", false},  // first code
      {"C004", true},   // G10 is not G1
  };
  for (const auto& c : cases) {
    auto r = pickRefusal(ctx, inst_->customers(), c.no);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.refused ? "S 非群組無權限,故不可異動" : "") << c.no;
  }
  ctx._xDtgmark = 0;
  EXPECT_EQ(pickRefusal(ctx, inst_->customers(), "C004").value(), "");
}

TEST(DataGroupTest, WholeCodesOfTheList) {
  shell::RuntimeContext ctx;
  ctx._xDtgmark = 1;
  ctx._xDtglist = "G1, G2 ,,G10";
  struct { const char* group; bool passes; } cases[] = {
      {"", true}, {"   ", true}, {"G1", true}, {" G2 ", true}, {"G10", true}, {"G", false}, {"G3", false}, {"1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dtgAllows(ctx, c.group), c.passes) << c.group;
  ctx._xDtgmark = 0;
  EXPECT_TRUE(dtgAllows(ctx, "G3"));
}

TEST(EnabledCriteriaTest, OneCriterionAtATime) {
  using V = std::vector<bool>;
  // outpcsfmt: any filled box disables the others.
  EXPECT_EQ(enabledCriteria(QueryWindow::kOutpcsfmt, V(6, false)), V(6, true));
  EXPECT_EQ(enabledCriteria(QueryWindow::kOutpcsfmt, V{false, true, false, false, false, false}),
            (V{false, true, false, false, false, false}));
  // qzctmsfmt: a number leaves telephone, birthday and address enabled.
  V number(12, false);
  number[0] = true;
  EXPECT_EQ(enabledCriteria(QueryWindow::kQzctmsfmt, number),
            (V{true, false, false, false, false, false, true, false, false, false, true, true}));
  // The birthday disables nothing; a name disables all but itself.
  V birthday(12, false);
  birthday[10] = true;
  EXPECT_EQ(enabledCriteria(QueryWindow::kQzctmsfmt, birthday), V(12, true));
  V name(12, false);
  name[8] = true;
  V onlyName(12, false);
  onlyName[8] = true;
  EXPECT_EQ(enabledCriteria(QueryWindow::kQzctmsfmt, name), onlyName);
}

TEST_F(CustomerQueryTest, QueryAndPickWritesTheResultTableAndErasesIt) {
  shell::RuntimeContext& ctx = inst_->ctx();
  kv::Workspace& ws = inst_->ws();
  QueryEntries e;
  e.values.resize(6);
  e.values[2].text = b5("明");
  std::vector<std::string> seen;
  std::string resultAlias;
  auto got = queryAndPick(ctx, ws, inst_->customers(), QueryWindow::kOutpcsfmt, e, [&](kv::Cursor& r) {
    resultAlias = r.alias();
    EXPECT_EQ(ws.selected(), &r);
    for (; !r.eof(); (void)r.skip()) seen.push_back(kv::text::rtrim(r.get("ctmno").value().asText()));
    return std::string("C001      ");
  });
  ASSERT_TRUE(got.ok()) << got.status().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, "C001      ");
  EXPECT_EQ(seen, (std::vector<std::string>{"C005", "C001"}));
  EXPECT_EQ(ws.cursor(resultAlias), nullptr);
  EXPECT_EQ(ws.selected(), &inst_->customers());
  EXPECT_TRUE(std::filesystem::is_empty(ctx.tempFolder));

  // No criterion: the message, and the window stays open (no value).
  QueryEntries empty;
  empty.values.resize(6);
  auto none = queryAndPick(ctx, ws, inst_->customers(), QueryWindow::kOutpcsfmt, empty,
                           [](kv::Cursor&) { return std::string("X"); });
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(inst_->messages().lines(), (std::vector<std::string>{"S請輸入相關查詢條件!"}));
}

}  // namespace
}  // namespace kv::customers
