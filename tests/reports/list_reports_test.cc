// The list reports' gatherings over one set of tickets, goods lines and
// customers: the appointment status list (ppmark), the member handling
// detail list (pdctmc), the latest ten handling states (pwkcond10) and the
// product cycle list (pdctmg) — their ranges (a cleared end is open), the
// joins that keep a ticket without a customer, the orders, post-filters,
// data groups and the result tables' fields.
#include <gtest/gtest.h>

#include <QDate>
#include <functional>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "reports/list_gather.h"
#include "reports/pdayqzcrm.h"
#include "reports/pdctmc.h"
#include "reports/pdctmg.h"
#include "reports/ppmark.h"
#include "reports/pwkcond10.h"
#include "reports/reports_util.h"
#include "schema/builder.h"
#include "schema/catalog.h"

namespace kv::reports {
namespace {

using testing::column;
using testing::Fields;
using testing::PeriodFixture;
using Nos = std::vector<std::string>;

std::string b5(const char* s) { return kv::big5::fromUtf8(s); }

// A case of a table: a change to the base criteria and the ticket numbers
// the result then holds, in order.
template <class Criteria>
struct Case {
  const char* what;
  void (*set)(Criteria&);
  Nos expected;
};

template <class Criteria, class Run>
void expectCases(const std::vector<Case<Criteria>>& cases, Criteria (*base)(), Run&& run) {
  for (const Case<Criteria>& k : cases) {
    Criteria c = base();
    k.set(c);
    EXPECT_EQ(column(run(c), "tradeno"), k.expected) << k.what;
  }
}

class ListReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    f_ = std::make_unique<PeriodFixture>();
    for (const char* name : {"qzcitem"})
      ASSERT_TRUE(kv::schema::makeTable(*kv::schema::findTable(kv::schema::qzCatalog(), name), f_->data(), "").ok());
    PeriodFixture& f = *f_;
    f.add("qzctm", {{"ctmno", "C001"}, {"ctmname", "王小明"}, {"tel1", "02-1111"}, {"dtgno", "G1"},
                    {"birthdate", "19800101"}});
    f.add("qzctm", {{"ctmno", "C002"}, {"ctmname", "李大華"}, {"dtgno", "G2"}});
    f.add("qzctm", {{"ctmno", "C003"}, {"ctmname", "陳美"}, {"dtgno", ""}});
    f.add("sales", {{"salesno", "S01"}, {"salesname", "張處理"}});
    f.add("sales", {{"salesno", "S02"}, {"salesname", "林處理"}});
    f.add("sktype", {{"skno", "K1"}, {"skname", "乾性"}});

    // Appointments, March 2024 (stored out of order).
    ticket({{"tradeno", "A01"}, {"tradedate", "20240301"}, {"tradetime", "10:00"}, {"salesno", "S02"},
            {"ctmno", "C001"}, {"pmark", "1"}, {"closemk", "1"}, {"bkindno", "A產品"}, {"csno", "W"},
            {"supkindno", "P1"}, {"wkname", "處理中"}});
    ticket({{"tradeno", "A02"}, {"tradedate", "20240301"}, {"tradetime", "09:00"}, {"salesno", "S01"},
            {"ctmno", "C002"}, {"pmark", "1"}, {"closemk", "2"}});
    ticket({{"tradeno", "A03"}, {"tradedate", "20240302"}, {"salesno", "S01"}, {"ctmno", "C003"}, {"pmark", "0"}});
    ticket({{"tradeno", "A04"}, {"tradedate", "20240302"}, {"ctmno", "C001"}, {"pmark", "1"}, {"closemk", "2"}});
    ticket({{"tradeno", "A05"}, {"tradedate", "20240303"}, {"salesno", "S01"}, {"ctmno", "X999"}, {"pmark", "1"},
            {"bkindno", "C其他"}, {"closemk", "1"}});

    // Member details, May 2024: D01 with three lines (stored out of line
    // order), D02 without lines, D03 and D04 on one day (D04 stored first),
    // D05 without a customer number.
    ticket({{"tradeno", "D04"}, {"tradedate", "20240505"}, {"ctmno", "C002"}, {"gradeno", "N"}});
    ticket({{"tradeno", "D01"}, {"tradedate", "20240501"}, {"ctmno", "C001"}, {"gradeno", "VIP"},
            {"askmemo", "詢問保養方式"}, {"tamount", "1200"}});
    ticket({{"tradeno", "D02"}, {"tradedate", "20240502"}, {"ctmno", "C003"}, {"gradeno", "N"}});
    ticket({{"tradeno", "D03"}, {"tradedate", "20240505"}, {"ctmno", "C001"}, {"gradeno", "N"}});
    ticket({{"tradeno", "D05"}, {"tradedate", "20240506"}, {"ctmno", ""}});
    line("D01", "C001", "20240501", "2", "H200", "1");
    line("D01", "C001", "20240501", "1", "G100", "2");
    line("D01", "C001", "20240501", "3", "G1001", "3");
    line("D03", "C001", "20240505", "1", "H200", "1");

    // Handling states, 2023: C001 twelve tickets on the 1st to the 12th of
    // January, C002 three (one without a state), C003 two on one day.
    for (int d = 1; d <= 12; ++d) {
      const std::string day = (d < 10 ? "2023010" : "202301") + std::to_string(d);
      ticket({{"tradeno", "W" + std::to_string(100 + d)}, {"tradedate", day}, {"ctmno", "C001"}, {"salesno", "S01"},
              {"supkindno", "P1"}, {"wkname", "狀況" + std::to_string(d)}});
    }
    ticket({{"tradeno", "W201"}, {"tradedate", "20230103"}, {"ctmno", "C002"}, {"salesno", "S02"},
            {"supkindno", "P1"}, {"wkname", "乙一"}});
    ticket({{"tradeno", "W202"}, {"tradedate", "20230105"}, {"ctmno", "C002"}, {"salesno", "S02"},
            {"supkindno", "P1"}});
    ticket({{"tradeno", "W203"}, {"tradedate", "20230104"}, {"ctmno", "C002"}, {"salesno", "S01"},
            {"supkindno", "P1"}, {"wkname", "乙二"}});
    ticket({{"tradeno", "W301"}, {"tradedate", "20230110"}, {"ctmno", "C003"}, {"salesno", "S01"},
            {"supkindno", "P1"}, {"wkname", "丙一"}});
    ticket({{"tradeno", "W302"}, {"tradedate", "20230110"}, {"ctmno", "C003"}, {"salesno", "S01"},
            {"supkindno", "P1"}, {"wkname", "丙二"}});
    ticket({{"tradeno", "W401"}, {"tradedate", "20230106"}, {"ctmno", "C003"}, {"salesno", ""},
            {"supkindno", "P1"}, {"wkname", "無人"}});

    // Product cycles, around the calculation date 2026-12-27: a line of
    // that day (age 0), of 365 and 366 days before, one after it, and a
    // ticket with two lines of the same goods; P05's ticket has no grade.
    ticket({{"tradeno", "P01"}, {"tradedate", "20261227"}, {"ctmno", "C001"}, {"salesno", "S01"}, {"gradeno", "N"},
            {"skno", "K1"}, {"csno", "W"}, {"wkname", "追蹤"}});
    ticket({{"tradeno", "P02"}, {"tradedate", "20251227"}, {"ctmno", "C002"}, {"salesno", "S02"}, {"gradeno", "VIP"}});
    ticket({{"tradeno", "P03"}, {"tradedate", "20251226"}, {"ctmno", "C002"}, {"salesno", "S02"}, {"gradeno", "N"}});
    ticket({{"tradeno", "P04"}, {"tradedate", "20261228"}, {"ctmno", "C003"}, {"salesno", "S01"}, {"gradeno", "N"}});
    ticket({{"tradeno", "P05"}, {"tradedate", "20260601"}, {"ctmno", "C003"}, {"salesno", "S01"}, {"gradeno", ""}});
    line("P01", "C001", "20261227", "1", "G100", "5");
    line("P02", "C002", "20251227", "1", "G100", "1");
    line("P02", "C002", "20251227", "2", "G100", "1");
    line("P03", "C002", "20251226", "1", "G100", "1");
    line("P04", "C003", "20261228", "1", "H200", "1");
    line("P05", "C003", "20260601", "1", "G100", "1");
  }

  void ticket(Fields fields) { f_->add("qzcrm", fields); }
  void line(const char* no, const char* ctm, const char* date, const char* lineNo, const char* goods,
            const char* qty) {
    f_->add("qzcitem", {{"tradeno", no}, {"ctmno", ctm}, {"tradedate", date}, {"line_no", lineNo},
                        {"goodno", goods}, {"tradeqty", qty}, {"saleprice", "100"}});
  }

  kv::Cursor* use(kv::Workspace& ws, const char* name) {
    auto c = ws.useTable(f_->data() + "/" + name, kv::OpenOptions{name});
    EXPECT_TRUE(c.ok()) << name << ": " << c.status().message();
    return c.ok() ? c.value() : nullptr;
  }

  // Runs a gathering into a fresh result table and answers its path.
  template <class Fn>
  std::string gather(Fn&& fn) {
    const std::string path = f_->ctx.tempFolder + "/result" + std::to_string(++n_);
    kv::Result<uint64_t> rows = fn(path);
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    return path;
  }

  // The field names of a result table, in order (not the null flags).
  static Nos fieldNames(const std::string& path) {
    Nos out;
    auto t = kv::Table::open(path, kv::Table::Mode::kShared);
    EXPECT_TRUE(t.ok());
    if (!t.ok()) return out;
    for (const auto& fi : t.value()->layout().fields)
      if (fi.type != '0') out.push_back(kv::text::lower(fi.name));
    return out;
  }

  // A numeric field of every row, as whole numbers.
  static std::vector<int64_t> numbers(const std::string& path, const char* field) {
    std::vector<int64_t> out;
    auto t = kv::Table::open(path, kv::Table::Mode::kShared);
    EXPECT_TRUE(t.ok());
    if (!t.ok()) return out;
    for (uint32_t r = 1; r <= t.value()->recordCount(); ++r)
      out.push_back(wholeOf(kv::getValue(*t.value(), t.value()->readRecord(r).value(), t.value()->fieldIndex(field)).value()));
    return out;
  }

  std::unique_ptr<PeriodFixture> f_;
  int n_ = 0;
};

// ---- ppmark ----------------------------------------------------------------

PpmarkCriteria appointments() {
  PpmarkCriteria c;  // the form's defaults over the fixture
  c.fromDate = kv::Date::fromDtos("20240301");
  c.toDate = kv::Date::fromDtos("20240303");
  c.firstHandlerCode = "S01";
  c.lastHandlerCode = "S02";
  c.lastMajorCategory = b5("A產品");
  return c;
}

TEST_F(ListReportsTest, AppointmentsListMarkedTicketsInTheirRanges) {
  auto run = [&](const PpmarkCriteria& c) {
    kv::Workspace ws;
    PpmarkTables t{use(ws, "qzcrm"), use(ws, "qzctm"), use(ws, "sales")};
    return gather([&](const std::string& p) { return gatherPpmark(f_->ctx, t, c, p); });
  };
  // Unmarked A03 never; A04 has no handler, A05 a category above the list's
  // greatest: both outside the default ranges.  Order: date, time, handler.
  std::string path = run(appointments());
  EXPECT_EQ(column(path, "tradeno"), (Nos{"A02", "A01"}));
  EXPECT_EQ(column(path, "salesname"), (Nos{"張處理", "林處理"}));
  EXPECT_EQ(column(path, "ctmname"), (Nos{"李大華", "王小明"}));
  Nos names = fieldNames(path);
  EXPECT_EQ(names.front(), "tradeno");
  EXPECT_EQ(Nos(names.end() - 4, names.end()), (Nos{"dtgno", "ctmname", "birthdate", "salesname"}));

  const std::vector<Case<PpmarkCriteria>> cases = {
      {"handler from cleared",
       [](PpmarkCriteria& c) { c.firstHandlerCode.clear(); },
       {"A02", "A01", "A04"}},
      {"category to cleared",
       [](PpmarkCriteria& c) { c.lastMajorCategory.clear(); },
       {"A02", "A01", "A05"}},
      {"open calls", [](PpmarkCriteria& c) { c.closeState = 2; }, {"A02"}},
      {"closed calls", [](PpmarkCriteria& c) { c.closeState = 1; }, {"A01"}},
      {"source", [](PpmarkCriteria& c) { c.sourceCode = "W"; }, {"A01"}},
      {"supplier category", [](PpmarkCriteria& c) { c.supplierCategory = "P1 "; }, {"A01"}},
      {"handling state", [](PpmarkCriteria& c) { c.handlingState = b5("處理中"); }, {"A01"}},
      {"from after to", [](PpmarkCriteria& c) { std::swap(c.fromDate, c.toDate); }, {}},
  };
  expectCases(cases, appointments, run);
  // Data groups: C002 (G2) goes, the ticket without a customer row stays.
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1";
  PpmarkCriteria all = appointments();
  all.lastMajorCategory.clear();
  path = run(all);
  EXPECT_EQ(column(path, "tradeno"), (Nos{"A01", "A05"}));
  EXPECT_EQ(column(path, "ctmname"), (Nos{"王小明", "NULL"}));
}

// ---- pdctmc ----------------------------------------------------------------

PdctmcCriteria details() {
  PdctmcCriteria c;
  c.fromDate = kv::Date::fromDtos("20240501");
  c.toDate = kv::Date::fromDtos("20240531");
  c.firstCustomerNo = "C001";
  c.lastCustomerNo = "C003";
  return c;
}

TEST_F(ListReportsTest, MemberDetailsGiveARowPerLineUnderItsTicket) {
  auto run = [&](const PdctmcCriteria& c) {
    kv::Workspace ws;
    PdctmcTables t{use(ws, "qzcrm"), use(ws, "qzcitem"), use(ws, "qzctm")};
    return gather([&](const std::string& p) { return gatherPdctmc(f_->ctx, t, c, p); });
  };
  // Date, ticket number, line: D01's three lines in line order, D02 one row
  // without goods, D03 before D04 on the same day; D05 has no customer
  // number and is outside the member range.
  std::string path = run(details());
  EXPECT_EQ(column(path, "tradeno"), (Nos{"D01", "D01", "D01", "D02", "D03", "D04"}));
  EXPECT_EQ(column(path, "goodno"), (Nos{"G100", "H200", "G1001", "NULL", "H200", "NULL"}));
  EXPECT_EQ(column(path, "askmemo")[1], "詢問保養方式");
  EXPECT_EQ(column(path, "ctmname")[3], "陳美");
  EXPECT_EQ(fieldNames(path),
            (Nos{"tradedate", "bkindno", "mkindno", "skindno", "gradeno", "csno", "wkname", "supkindno", "askmemo",
                 "ansmemo", "remark", "tamount", "ctmname", "birthdate", "dtgno", "goodno", "tradeqty", "saleprice",
                 "tradeno", "ctmno", "line_no"}));
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  auto rec = t.value()->readRecord(4);
  EXPECT_TRUE(kv::getValue(*t.value(), rec.value(), t.value()->fieldIndex("tradeqty")).value().isNull());
  EXPECT_TRUE(t.value()->close().ok());

  const std::vector<Case<PdctmcCriteria>> cases = {
      // A code that begins longer codes takes their lines too.
      {"goods code", [](PdctmcCriteria& c) { c.goodsCode = "G100"; }, {"D01", "D01"}},
      {"goods code of no line", [](PdctmcCriteria& c) { c.goodsCode = "Z9"; }, {}},
      {"member from cleared",
       [](PdctmcCriteria& c) { c.firstCustomerNo.clear(); },
       {"D01", "D01", "D01", "D02", "D03", "D04", "D05"}},
      {"grade stored on the ticket",
       [](PdctmcCriteria& c) { c.gradeCode = "VIP"; },
       {"D01", "D01", "D01"}},
  };
  expectCases(cases, details, run);
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G2";
  EXPECT_EQ(column(run(details()), "tradeno"), (Nos{"D04"}));
}

// ---- pwkcond10 -------------------------------------------------------------

Pwkcond10Criteria states() {
  Pwkcond10Criteria c;
  c.fromDate = kv::Date::fromDtos("20230101");
  c.toDate = kv::Date::fromDtos("20231231");
  c.firstCustomerNo = "C001";
  c.lastCustomerNo = "C003";
  c.firstHandlerCode = "S01";
  c.lastHandlerCode = "S02";
  c.firstSupplierCategory = "P1";
  c.lastSupplierCategory = "P1";
  return c;
}

TEST_F(ListReportsTest, LatestTenStatesOneRowPerCustomerNewestFirst) {
  auto run = [&](const Pwkcond10Criteria& c) {
    kv::Workspace ws;
    Pwkcond10Tables t{use(ws, "qzcrm"), use(ws, "qzctm")};
    return gather([&](const std::string& p) { return gatherPwkcond10(f_->ctx, t, c, p); });
  };
  std::string path = run(states());
  EXPECT_EQ(column(path, "ctmno"), (Nos{"C001", "C002", "C003"}));
  EXPECT_EQ(column(path, "ctmname"), (Nos{"王小明", "李大華", "陳美"}));
  Nos names = fieldNames(path);
  Nos want = {"tradedate", "ctmno", "supkindno", "salesno", "wkname", "ctmname", "dtgno", "line_no", "rno"};
  for (int i = 1; i <= 10; ++i) want.push_back("wkname" + std::to_string(i));
  EXPECT_EQ(names, want);
  // C001: the ten newest of twelve; C002: newest first, the ticket without
  // a state keeps its column blank; C003: the two of one day in either
  // order, the one without a handler outside the default range.
  EXPECT_EQ(column(path, "wkname1"), (Nos{"狀況12", "", "丙一"}));
  EXPECT_EQ(column(path, "wkname2"), (Nos{"狀況11", "乙二", "丙二"}));
  EXPECT_EQ(column(path, "wkname3"), (Nos{"狀況10", "乙一", ""}));
  EXPECT_EQ(column(path, "wkname10"), (Nos{"狀況3", "", ""}));
  EXPECT_EQ(column(path, "salesno"), (Nos{"", "", ""}));

  Pwkcond10Criteria open = states();
  open.firstHandlerCode.clear();
  EXPECT_EQ(column(run(open), "wkname3"), (Nos{"狀況10", "乙一", "無人"}));
  // Data groups: only C001's group; nothing left at all gives no rows.
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1";
  EXPECT_EQ(column(run(states()), "ctmno"), (Nos{"C001"}));
  f_->ctx._xDtglist = "G9";
  EXPECT_EQ(column(run(states()), "ctmno"), (Nos{}));
}

// ---- pdctmg ----------------------------------------------------------------

PdctmgCriteria cycles() {
  PdctmgCriteria c;
  c.fromDate = kv::Date::fromDtos("20250101");
  c.toDate = kv::Date::fromDtos("20261231");
  c.firstGoodsCode = "G100";
  c.lastGoodsCode = "H200";
  c.firstGradeCode = "N";
  c.lastGradeCode = "VIP";
  c.calculationDate = kv::Date::fromDtos("20261227");
  return c;
}

TEST_F(ListReportsTest, ProductCyclesListTheLinesWhoseAgeLiesInTheDays) {
  auto run = [&](const PdctmgCriteria& c) {
    kv::Workspace ws;
    PdctmgTables t{use(ws, "qzcitem"), use(ws, "qzcrm"), use(ws, "qzctm"), use(ws, "sales"), use(ws, "sktype")};
    return gather([&](const std::string& p) { return gatherPdctmg(f_->ctx, t, c, p); });
  };
  // 0 to 365 days: P01 (today, 0), P02's two lines of one goods (365); not
  // P03 (366), P04 (after the date), P05 (blank grade).  Order: line date.
  std::string path = run(cycles());
  EXPECT_EQ(column(path, "tradeno"), (Nos{"P02", "P02", "P01"}));
  EXPECT_EQ(numbers(path, "tradeqty"), (std::vector<int64_t>{365, 365, 0}));
  EXPECT_EQ(column(path, "salesname"), (Nos{"林處理", "林處理", "張處理"}));
  EXPECT_EQ(column(path, "skname"), (Nos{"NULL", "NULL", "乾性"}));
  EXPECT_EQ(column(path, "tel1")[2], "02-1111");
  EXPECT_EQ(fieldNames(path),
            (Nos{"tradeno", "tradedate", "ctmno", "goodno", "tradeqty", "salesno", "gradeno", "wkname", "csno",
                 "skno", "ctmname", "tel1", "birthdate", "salesname", "skname", "dtgno"}));

  const std::vector<Case<PdctmgCriteria>> cases = {
      {"a line after the date",
       [](PdctmgCriteria& c) { c.minAgeDays = -1; },
       {"P02", "P02", "P01", "P04"}},
      {"366 days", [](PdctmgCriteria& c) { c.maxAgeDays = 366; }, {"P03", "P02", "P02", "P01"}},
      {"calculation date a day on",
       [](PdctmgCriteria& c) { c.calculationDate = kv::Date::fromDtos("20261228"); },
       {"P01", "P04"}},
      {"grade from cleared",
       [](PdctmgCriteria& c) { c.firstGradeCode.clear(); },
       {"P02", "P02", "P05", "P01"}},
      {"goods to cleared stays open",
       [](PdctmgCriteria& c) {
         c.lastGoodsCode.clear();
         c.minAgeDays = -5;
       },
       {"P02", "P02", "P01", "P04"}},
      {"source", [](PdctmgCriteria& c) { c.sourceCode = "W"; }, {"P01"}},
      {"handler", [](PdctmgCriteria& c) { c.handlerCode = "S02"; }, {"P02", "P02"}},
      {"handling state", [](PdctmgCriteria& c) { c.handlingState = b5("追蹤"); }, {"P01"}},
  };
  expectCases(cases, cycles, run);
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1";
  EXPECT_EQ(column(run(cycles()), "tradeno"), (Nos{"P01"}));
}

// ---- The layouts' variables -------------------------------------------------

// The shipped layouts and export scripts read the criteria by name: each
// list report hands every criterion over under its name (texts trimmed,
// UTF-8; dates as dates; numbers as numbers).
TEST_F(ListReportsTest, VariablesCarryTheCriteriaUnderTheNamesTheLayoutsRead) {
  using Expected = testing::ExpectedVariables;
  const auto expectAll = testing::expectVariables;
  const QVariant march1(QDate(2024, 3, 1)), march3(QDate(2024, 3, 3));
  const Expected categories = {{"lcBbkindno", "A"}, {"lcEbkindno", "B"}, {"lcBmkindno", "C"},
                               {"lcEmkindno", "D"}, {"lcBskindno", "E"}, {"lcEskindno", "F"}};
  auto withCategories = [&](Expected own) {
    own.insert(own.end(), categories.begin(), categories.end());
    return own;
  };
  auto setCategories = [](auto& c) {
    c.firstMajorCategory = "A ";
    c.lastMajorCategory = "B";
    c.firstMiddleCategory = "C";
    c.lastMiddleCategory = "D";
    c.firstMinorCategory = "E";
    c.lastMinorCategory = "F";
  };

  PpmarkCriteria mark = appointments();
  setCategories(mark);
  mark.sourceCode = "W";
  mark.supplierCategory = "P1";
  mark.handlingState = b5("處理中");
  mark.closeState = 2;
  expectAll("ppmark", ppmarkVariables(mark),
            withCategories({{"lcBdayno", march1},
                            {"lcEdayno", march3},
                            {"lcBsalesno", "S01"},
                            {"lcEsalesno", "S02"},
                            {"lcCsno", "W"},
                            {"lcSupkindno", "P1"},
                            {"lcWkname", QString::fromUtf8("處理中")},
                            {"lcClosemk", 2}}));

  PdctmcCriteria member;
  member.fromDate = kv::Date::fromDtos("20240301");
  member.toDate = kv::Date::fromDtos("20240303");
  member.firstCustomerNo = "C001";
  member.lastCustomerNo = "C009";
  setCategories(member);
  member.sourceCode = "W";
  member.supplierCategory = "P1";
  member.gradeCode = "VIP";
  member.handlingState = "OK";
  member.goodsCode = "G100";
  expectAll("pdctmc", pdctmcVariables(f_->ctx, member),
            withCategories({{"lcBdayno", march1},
                            {"lcEdayno", march3},
                            {"lcBctmno", "C001"},
                            {"lcEctmno", "C009"},
                            {"lcCsno", "W"},
                            {"lcSupkindno", "P1"},
                            {"lcGradeno", "VIP"},
                            {"lcWkname", "OK"},
                            {"lcGoodno", "G100"}}));

  Pwkcond10Criteria latest;
  latest.fromDate = kv::Date::fromDtos("20240301");
  latest.toDate = kv::Date::fromDtos("20240303");
  latest.firstCustomerNo = "C001";
  latest.lastCustomerNo = "C009";
  latest.firstHandlerCode = "S01";
  latest.lastHandlerCode = "S02";
  latest.firstSupplierCategory = "P1";
  latest.lastSupplierCategory = "P9";
  expectAll("pwkcond10", pwkcond10Variables(latest),
            {{"ldBdayno", march1},
             {"ldEdayno", march3},
             {"lcBctmno", "C001"},
             {"lcEctmno", "C009"},
             {"lcBsalesno", "S01"},
             {"lcEsalesno", "S02"},
             {"lcBsupkindno", "P1"},
             {"lcEsupkindno", "P9"}});

  PdctmgCriteria cycle = cycles();
  cycle.fromDate = kv::Date::fromDtos("20240301");
  cycle.toDate = kv::Date::fromDtos("20240303");
  cycle.firstGoodsCode = "G1";
  cycle.lastGoodsCode = "G9";
  cycle.firstGradeCode = "A";
  cycle.lastGradeCode = "Z";
  cycle.minAgeDays = 5;
  cycle.maxAgeDays = 30;
  cycle.sourceCode = "W";
  cycle.handlerCode = "S01";
  cycle.handlingState = "OK";
  cycle.calculationDate = kv::Date::fromDtos("20240303");
  expectAll("pdctmg", pdctmgVariables(cycle),
            {{"ldBdate", march1},
             {"ldEdate", march3},
             {"ldDate", march3},
             {"lcBgoodno", "G1"},
             {"lcEgoodno", "G9"},
             {"lcBgradeno", "A"},
             {"lcEgradeno", "Z"},
             {"lnBdayno", 5},
             {"lnEdayno", 30},
             {"lcCsno", "W"},
             {"lcSalesno", "S01"},
             {"lcWkname", "OK"}});
}

// ---- A damaged stored number ---------------------------------------------

// A number field holding bytes that are no number (as a crashed editor or a
// broken copy leaves it) cannot be read: each print routine stops with the
// read's message, prints nothing and leaves no result table behind, rather
// than listing the row with a blank value.
TEST_F(ListReportsTest, ADamagedStoredNumberStopsThePrintWithItsMessage) {
  struct Damage {
    const char* what;
    const char* table;
    const char* keyField;
    const char* key;
    const char* field;
    std::function<kv::Result<PrintOutcome>(kv::Workspace&, kv::shell::ReportOutput&)> print;
  };
  const kv::shell::OutputRequest preview{.mode = 2};
  const std::vector<Damage> cases = {
      {"appointments: the closing state of a marked ticket", "qzcrm", "tradeno", "A01", "closemk",
       [&](kv::Workspace& ws, kv::shell::ReportOutput& out) {
         PpmarkTables t{use(ws, "qzcrm"), use(ws, "qzctm"), use(ws, "sales")};
         return printPpmark(f_->ctx, out, ws, t, appointments(), preview);
       }},
      {"member details: the amount of a ticket", "qzcrm", "tradeno", "D01", "tamount",
       [&](kv::Workspace& ws, kv::shell::ReportOutput& out) {
         PdctmcTables t{use(ws, "qzcrm"), use(ws, "qzcitem"), use(ws, "qzctm")};
         return printPdctmc(f_->ctx, out, ws, t, details(), preview);
       }},
      {"product cycles: the quantity of a goods line", "qzcitem", "tradeno", "P01", "tradeqty",
       [&](kv::Workspace& ws, kv::shell::ReportOutput& out) {
         PdctmgTables t{use(ws, "qzcitem"), use(ws, "qzcrm"), use(ws, "qzctm"), use(ws, "sales"),
                        use(ws, "sktype")};
         return printPdctmg(f_->ctx, out, ws, t, cycles(), preview);
       }},
      {"period list: the closing state of a ticket of the period", "qzcrm", "tradeno", "A01",
       "closemk",
       [&](kv::Workspace& ws, kv::shell::ReportOutput& out) {
         PdayqzcrmCriteria c;
         c.fromDate = kv::Date::fromDtos("20240301");
         c.toDate = kv::Date::fromDtos("20240303");
         return printPdayqzcrm(f_->ctx, out, ws, f_->open(ws), c, preview);
       }},
  };
  for (const Damage& d : cases) {
    SetUp();  // a fresh installation for each damage
    ASSERT_NO_FATAL_FAILURE(
        testing::damageNumber(f_->data() + "/" + d.table, d.keyField, d.key, d.field))
        << d.what;
    kv::shell::ReportOutput out(f_->ctx);
    int previews = 0;
    out.hooks.preview = [&](const kv::report::Document&, const QString&) { ++previews; };
    kv::Workspace ws;
    f_->messages.clear();
    kv::Result<PrintOutcome> r = d.print(ws, out);
    EXPECT_FALSE(r.ok()) << d.what;
    const std::vector<std::string> lines = f_->messages.lines();
    ASSERT_EQ(lines.size(), 1u) << d.what;
    EXPECT_EQ(lines[0].rfind(testing::damagedNumberMessage(d.field), 0), 0u)
        << d.what << ": " << lines[0];
    EXPECT_EQ(previews, 0) << d.what;
    EXPECT_TRUE(f_->tempFiles().empty()) << d.what;
  }
}

}  // namespace
}  // namespace kv::reports
