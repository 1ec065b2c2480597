// The customer master form's rules over a real installation: the starting
// values and the number of a new customer in every mode, the duplicate
// warnings against the other customers, the opening and positioning with
// data groups, and the customer browse's rows, sort orders and quick find.
#include "customers/customer_master.h"

#include "framework/ordered_grid.h"

#include <gtest/gtest.h>

#include "customers/customers_util.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

class CustomerMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = std::make_unique<Installation>("qzctm");
    ctx().setmark(31, "1");  // the common year
    ctx()._xToday = *kv::Date::fromYmd(2024, 3, 5);
    numbering_ = masterNumbering(ctx(), inst_->ws());
  }
  shell::RuntimeContext& ctx() { return inst_->ctx(); }
  kv::Cursor& c() { return inst_->customers(); }
  std::string text(const char* field) {
    kv::Result<kv::Value> v = c().get(field);
    return v.ok() && v->kind() == kv::Value::Kind::kText ? kv::text::rtrim(v->asText()) : v.ok() ? v->toString() : "<error>";
  }
  // Appends a row as 新增 does and gives it the form's starting values.
  void startNew() {
    ASSERT_TRUE(c().append().ok());
    ASSERT_TRUE(startNewCustomer(ctx(), c()).ok());
  }
  std::string preview() { return previewMasterNumber(ctx(), numbering_, c()).value(); }
  void saveRow() {
    ASSERT_TRUE(takeMasterNumber(ctx(), numbering_, c()).ok());
    ASSERT_TRUE(c().send(kv::Scope::kAllRows, true).ok());
  }
  std::unique_ptr<Installation> inst_;
  CustomerNumbering numbering_;
};

TEST_F(CustomerMasterTest, NewCustomerStartsWithTheFormsValues) {
  ctx().setmark(281, "0");
  ctx()._xPuser = "S07";
  ctx()._xNowdtgno = "G1";
  ctx().set2mark(1, "1");  // data groups on: the user's own group
  startNew();
  for (const char* f : {"sex", "blood", "marrymk", "militatemk"}) EXPECT_EQ(text(f), "1") << f;
  EXPECT_EQ(text("salesno"), "S07");
  EXPECT_EQ(text("dtgno"), "G1");
  EXPECT_EQ(text("datadate"), "20240305");
  ASSERT_TRUE(c().revert(kv::Scope::kAllRows).ok());

  // Data groups off: a blank group; the manual mode leaves the date empty;
  // a blank user code leaves the handler blank.
  ctx().set2mark(1, "0");
  ctx().setmark(281, "1");
  ctx()._xPuser = "";
  startNew();
  EXPECT_EQ(text("dtgno"), "");
  EXPECT_EQ(kv::text::trim(text("datadate")), "");
  EXPECT_EQ(text("salesno"), "");
  EXPECT_EQ(preview(), "");
}

TEST_F(CustomerMasterTest, NumbersInEachModeTakenAtTheSave) {
  // Serial: the preview shows the next free number; another workstation
  // storing that number first makes the save take the one after it.
  ctx().setmark(281, "0");
  ctx().setmark(282, "M");
  startNew();
  EXPECT_EQ(preview(), "M00001");
  {
    auto other = kv::Table::open(inst_->dataFolder() + "/qzctm", kv::Table::Mode::kShared);
    ASSERT_TRUE(other.ok()) << other.status().message();
    std::string rec = (*other)->blankRecord();
    ASSERT_TRUE((*other)->set(rec, "ctmno", kv::Value::text("M00001")).ok());
    ASSERT_TRUE((*other)->append(rec).ok());
    ASSERT_TRUE((*other)->close().ok());
  }
  saveRow();
  EXPECT_EQ(inst_->stored("M00002", "datadate"), "20240305");

  // Date mode: the creation date of the row dates the number, changed
  // while adding; the second of a day ends in 02.
  ctx().setmark(281, "2");
  startNew();
  EXPECT_EQ(preview(), "2024030501");
  ASSERT_TRUE(c().set("datadate", kv::Value::date(*kv::Date::fromYmd(2024, 2, 29))).ok());
  EXPECT_EQ(preview(), "2024022901");
  saveRow();
  EXPECT_EQ(inst_->stored("2024022901", "datadate"), "20240229");
  startNew();
  ASSERT_TRUE(c().set("datadate", kv::Value::date(*kv::Date::fromYmd(2024, 2, 29))).ok());
  saveRow();
  EXPECT_EQ(inst_->stored("2024022902", "datadate"), "20240229");

  // Month mode with the Republic of China year.
  ctx().setmark(281, "3");
  ctx().setmark(31, "0");
  startNew();
  EXPECT_EQ(preview(), "A13030001");
  saveRow();
  EXPECT_NE(inst_->stored("A13030001", "ctmno"), "<none>");

  // Manual: the typed number stays as it is.
  ctx().setmark(281, "1");
  startNew();
  ASSERT_TRUE(c().set("ctmno", kv::Value::text("HAND01")).ok());
  saveRow();
  EXPECT_NE(inst_->stored("HAND01", "ctmno"), "<none>");
  EXPECT_EQ(inst_->storedCount(), 6);
}

TEST_F(CustomerMasterTest, DuplicateWarningsNameAnotherCustomerOnly) {
  inst_->addCustomer({{"ctmno", "C001"}, {"ctmname", b5("王小明")}, {"tel1", "02-1234"}, {"motel", "0911"},
                      {"motel2", "0922"}});
  struct Case {
    const char* field;
    std::string value;
    const char* own;
    std::string expected;
  } cases[] = {
      {"ctmname", b5("王小明"), "C002", "S 有相同之客戶名稱,客戶代號為 C001"},
      {"ctmname", b5("王小明"), "C001", ""},  // the customer being edited
      {"ctmname", " " + b5("王小明"), "C002", ""},  // a leading blank differs
      {"ctmname", "abc", "C002", ""},
      {"tel1", "02-1234", "", "S 有相同之電話,客戶代號為 C001"},
      {"motel", "0911", "", "S 有相同之行動電話,客戶代號為 C001"},
      {"motel2", "0911", "", ""},  // each mobile box against its own field
      {"motel2", "0922", "", "S 有相同之行動電話,客戶代號為 C001"},
      {"motel", "", "", ""},
      {"email", "x", "", ""},  // no warning on other boxes
  };
  inst_->addCustomer({{"ctmno", "C003"}, {"ctmname", "ABC"}});
  for (const Case& k : cases)
    EXPECT_EQ(masterDuplicateWarning(c(), k.field, k.value, k.own).value(), k.expected) << k.field << " " << k.value;
}

TEST_F(CustomerMasterTest, OpeningAndPositionsWithDataGroups) {
  inst_->addCustomer({{"ctmno", "A01"}, {"dtgno", "G9"}});
  inst_->addCustomer({{"ctmno", "A02"}, {"dtgno", "G1"}});
  ctx()._xDtgmark = 1;
  ctx()._xDtglist = "G1,G2";
  ASSERT_TRUE(openingPosition(ctx(), c()).ok());
  EXPECT_TRUE(c().eof()) << "the first customer is in a foreign group: an empty record";
  ctx()._xDtglist = "G1, G9";
  ASSERT_TRUE(openingPosition(ctx(), c()).ok());
  EXPECT_EQ(text("ctmno"), "A01");

  // A search result moves there; a blank one stays; an unknown one goes to
  // the first; a browse left without a pick goes to the first.
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "A02", false).ok());
  EXPECT_EQ(text("ctmno"), "A02");
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "          ", false).ok());
  EXPECT_EQ(text("ctmno"), "A02");
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "ZZZ", false).ok());
  EXPECT_EQ(text("ctmno"), "A01");
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "A02", false).ok());
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "", true).ok());
  EXPECT_EQ(text("ctmno"), "A01");

  // With the first customer in a foreign group, an unknown number, a
  // foreign customer's number and a browse left without a pick all land on
  // the first customer the user may see; with none visible, on no customer.
  ctx()._xDtglist = "G1";
  struct Case {
    const char* number;
    bool afterBrowse;
    const char* lands;
  } cases[] = {{"ZZZ", false, "A02"}, {"A01", false, "A02"}, {"", true, "A02"}, {"A02", false, "A02"}};
  for (const Case& k : cases) {
    ASSERT_TRUE(positionOnCustomer(ctx(), c(), k.number, k.afterBrowse).ok());
    EXPECT_EQ(text("ctmno"), k.lands) << "number '" << k.number << "'";
  }
  ctx()._xDtglist = "G7";
  ASSERT_TRUE(positionOnCustomer(ctx(), c(), "ZZZ", false).ok());
  EXPECT_TRUE(c().eof());
}

class CustomerBrowseTest : public CustomerMasterTest {
 protected:
  std::vector<CustomerBrowseRow> rows(shell::DateOrder order = shell::DateOrder::kYmdDot) {
    return customerBrowseRows(ctx(), c(), order).value();
  }
  static std::vector<std::string> numbers(const std::vector<CustomerBrowseRow>& rs, const std::vector<size_t>& order) {
    std::vector<std::string> out;
    for (size_t i : order) out.push_back(kv::text::rtrim(rs[i].cells[0]));
    return out;
  }
  static std::vector<size_t> identity(size_t n) {
    std::vector<size_t> o(n);
    for (size_t i = 0; i < n; ++i) o[i] = i;
    return o;
  }
};

TEST_F(CustomerBrowseTest, ListsTheCustomersOfTheUsersGroupsWholeCodesOnly) {
  for (const auto& [no, group] : std::vector<std::pair<std::string, std::string>>{
           {"B1", "G1"}, {"B2", "G2"}, {"B3", ""}, {"B4", "G22"}, {"B5", "G"}, {"B6", "G33"}, {"B7", "G3"}})
    inst_->addCustomer({{"ctmno", no}, {"dtgno", group}});
  EXPECT_EQ(rows().size(), 7u) << "every customer while data groups do not apply";
  ctx()._xDtgmark = 1;
  ctx()._xDtglist = "G1,G22 , G3";
  const auto rs = rows();
  EXPECT_EQ(numbers(rs, identity(rs.size())), (std::vector<std::string>{"B1", "B3", "B4", "B7"}));
  EXPECT_EQ(rs.front().cells.size(), static_cast<size_t>(kBrowseColumnCount));
  EXPECT_EQ(customerBrowseSortEntries().size(), 17u);
  EXPECT_EQ(customerBrowseHeaders().size(), 21u);
}

// An order with no tag is kept as a key text per customer: sorted byte by
// byte, those keys must give the order and the quick find the rows give,
// numbers included (negative, fractional, of different lengths).
TEST_F(CustomerBrowseTest, SortKeysAloneOrderAndFindAsTheRowsDo) {
  const char* cycles[] = {"30", "-2", "7", "100", "-15", "0", "2.5", "7"};
  for (int i = 0; i < 8; ++i)
    inst_->addCustomer({{"ctmno", "N" + std::to_string(i)}, {"ctmname", b5(i % 2 ? "乙" : "ABC")},
                        {"visitcycle", cycles[i]}});
  const auto rs = rows();
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"拜訪週期", {"-15", "-3", "0", "2.4", "2.5", "7", "8", "1000"}},
      {"客戶名稱", {"A", "ABD", "乙", "丙"}},
      {"客戶代號", {"N", "N3", "N9"}},
  };
  for (const auto& [entry, typed] : cases) {
    const std::vector<size_t> order = customerBrowseOrder(rs, entry, identity(rs.size()));
    framework::KeyedRows keyed;
    for (size_t i = 0; i < rs.size(); ++i) keyed.add(*customerSortKey(rs[i], entry), static_cast<uint32_t>(i));
    keyed.sort();
    std::vector<size_t> got(keyed.held().rows().begin(), keyed.held().rows().end());
    EXPECT_EQ(got, order) << entry;
    for (const char* t : typed)
      EXPECT_EQ(keyed.lowerBound(*customerFindKey(entry, b5(t))), customerQuickFind(rs, order, entry, b5(t)))
          << entry << " " << t;
  }
  EXPECT_FALSE(customerSortKey(rs.front(), "不是欄位"));
}

TEST_F(CustomerBrowseTest, SortsByEveryKindOfKeyAndFindsATypedBeginning) {
  inst_->addCustomer({{"ctmno", "A2"}, {"ctmname", b5("乙")}, {"visitcycle", "30"}, {"cout", "1"},
                      {"birthdate", "20000201"}});
  inst_->addCustomer({{"ctmno", "A10"}, {"ctmname", b5("甲")}, {"visitcycle", "7"}, {"cout", "0"},
                      {"birthdate", "20010115"}});
  inst_->addCustomer({{"ctmno", "B1"}, {"ctmname", "ABC"}, {"visitcycle", "100"}, {"cout", "1"}});
  const auto rs = rows();
  std::vector<size_t> order = customerBrowseOrder(rs, "客戶代號", identity(rs.size()));
  EXPECT_EQ(numbers(rs, order), (std::vector<std::string>{"A10", "A2", "B1"}));  // bytes, not numbers
  struct Find {
    const char* entry;
    const char* typed;
    size_t at;
  } finds[] = {
      {"客戶代號", "A1", 0}, {"客戶代號", "A2", 1}, {"客戶代號", "A3", 2}, {"客戶代號", "Z", 3}, {"客戶代號", "  ", 0},
      {"拜訪週期", "30", 1}, {"拜訪週期", "31", 2}, {"拜訪週期", "101", 3},
  };
  for (const Find& f : finds) {
    order = customerBrowseOrder(rs, f.entry, identity(rs.size()));
    EXPECT_EQ(customerQuickFind(rs, order, f.entry, f.typed), f.at) << f.entry << " " << f.typed;
  }
  // The visit cycle by value; Call Out by value, equal keys in the list's order.
  EXPECT_EQ(numbers(rs, customerBrowseOrder(rs, "拜訪週期", identity(3))), (std::vector<std::string>{"A10", "A2", "B1"}));
  EXPECT_EQ(numbers(rs, customerBrowseOrder(rs, "Call Out", identity(3))), (std::vector<std::string>{"A10", "A2", "B1"}));
  // Names by their stored bytes.
  EXPECT_EQ(numbers(rs, customerBrowseOrder(rs, "客戶名稱", identity(3))).front(), "B1");
  // A text that is no entry keeps the order; no column for it.
  const std::vector<size_t> kept = customerBrowseOrder(rs, "拜訪週期", identity(3));
  EXPECT_EQ(customerBrowseOrder(rs, "不是欄位", kept), kept);
  EXPECT_EQ(customerBrowseColumn("不是欄位"), -1);
  EXPECT_EQ(customerBrowseColumn("電子郵件"), -1) << "shown but not sortable";
  EXPECT_EQ(customerBrowseColumn("Call Out"), 20);

  // Year-first: the order of the dates, the empty date first.  Month-first:
  // a January birthday of a later year before a February one.
  EXPECT_EQ(numbers(rs, customerBrowseOrder(rs, "出生日期", identity(3))), (std::vector<std::string>{"B1", "A2", "A10"}));
  const auto mdy = rows(shell::DateOrder::kMdy);
  EXPECT_EQ(numbers(mdy, customerBrowseOrder(mdy, "出生日期", identity(3))), (std::vector<std::string>{"B1", "A10", "A2"}));
  EXPECT_EQ(mdy[0].cells[5], "01/15/2001");
}

}  // namespace
}  // namespace kv::customers
