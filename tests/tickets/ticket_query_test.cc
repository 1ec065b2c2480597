// The ticket query (qzcrmsfmt) over a real installation: each criterion alone
// and together, the data groups of the list and of the final check, the pick
// through the temporary result table, and the browse's rows and orders.
#include "tickets/ticket_query.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QKeyEvent>
#include <QComboBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "engine/text.h"
#include "engine/big5.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "tickets/ticket_query_windows.h"
#include "tickets_util.h"

namespace kv::tickets {
namespace {

using testing::b5;
using testing::Installation;

kv::Date ymd(int y, int m, int d) { return *kv::Date::fromYmd(y, m, d); }

std::string val(kv::Result<std::string> r) {
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ok() ? *r : std::string("<failed>");
}

class TicketQueryTest : public ::testing::Test {
 protected:
  TicketQueryTest() : in("0") {
    kv::Workspace other(&in.env());
    auto c = other.useTable("qz!qzctm");
    EXPECT_TRUE(c.ok());
    // "乙" is A4 41 and "功" A5 5C: trail bytes that read as 'A' and '\'.
    for (auto [no, name, group] : {std::tuple{"C001", "王一", "G1"}, {"C0012", "李二", "G12"}, {"C002", "張三", ""},
                                   {"D001", "乙功", "G1"}, {"乙A", "乙方", "G1"}}) {
      EXPECT_TRUE((*c)->append().ok());
      EXPECT_TRUE((*c)->set("ctmno", kv::Value::text(b5(no))).ok());
      EXPECT_TRUE((*c)->set("ctmname", kv::Value::text(b5(name))).ok());
      EXPECT_TRUE((*c)->set("dtgno", kv::Value::text(group)).ok());
    }
    auto k = other.useTable("qz!supkind");
    EXPECT_TRUE(k.ok());
    EXPECT_TRUE((*k)->append().ok());
    EXPECT_TRUE((*k)->set("supkindno", kv::Value::text("S1")).ok());
    EXPECT_TRUE((*k)->set("skindname", kv::Value::text(b5("乙類"))).ok());
    auto staff = other.useTable("yq!sales");
    EXPECT_TRUE(staff.ok());
    for (auto [no, name] : {std::pair{"S01", "甲君"}, {"S02", "乙君"}}) {
      EXPECT_TRUE((*staff)->append().ok());
      EXPECT_TRUE((*staff)->set("salesno", kv::Value::text(no)).ok());
      EXPECT_TRUE((*staff)->set("salesname", kv::Value::text(b5(name))).ok());
    }
    auto t = other.useTable("qz!qzcrm");
    EXPECT_TRUE(t.ok());
    struct Row {
      const char *no, *ctm, *sales;
      kv::Date date;
      const char *skind;
      int closemk;
    };
    // Stored out of number and date order on purpose.
    for (const Row& r : std::vector<Row>{{"T0005", "C001", "S01", ymd(2024, 3, 3), "F2", 0},
                                         {"T0001", "C001", "S02", ymd(2024, 3, 1), "F3", 1},
                                         {"T0003", "C0012", "S01", ymd(2024, 3, 2), "F1", 0},
                                         {"T0002", "C002", "S01", ymd(2024, 3, 2), "F1", 1},
                                         {"T0004", "D001", "S02", ymd(2024, 3, 9), "F2", 0},
                                         {"T0006", "X999", "S01", ymd(2024, 3, 2), "F1", 0},
                                         {"T0007", "乙A", "S02", ymd(2024, 3, 2), "F1", 0}}) {
      EXPECT_TRUE((*t)->append().ok());
      EXPECT_TRUE((*t)->set("tradeno", kv::Value::text(r.no)).ok());
      EXPECT_TRUE((*t)->set("ctmno", kv::Value::text(b5(r.ctm))).ok());
      EXPECT_TRUE((*t)->set("salesno", kv::Value::text(r.sales)).ok());
      EXPECT_TRUE((*t)->set("tradedate", kv::Value::date(r.date)).ok());
      EXPECT_TRUE((*t)->set("supkindno", kv::Value::text("S1")).ok());
      EXPECT_TRUE((*t)->set("skindno", kv::Value::text(r.skind)).ok());
      EXPECT_TRUE((*t)->set("closemk", kv::Value::decimal(kv::Decimal::fromInt(r.closemk))).ok());
    }
  }

  // The numbers (trimmed) of the query's rows.
  std::vector<std::string> query(const TicketCriteria& c) {
    auto rows = matchingTickets(in.ctx(), *in.ws().cursor("qzcrm"), *in.ws().cursor("qzctm"), c);
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    std::vector<std::string> out;
    kv::Table& t = *in.ws().cursor("qzcrm")->handle().table;
    for (uint32_t r : *rows) out.push_back(kv::text::rtrim(t.get(r, "tradeno")->asText()));
    return out;
  }

  void groups(const char* list) {
    in.ctx()._xDtgmark = 1;
    in.ctx()._xDtglist = list;
  }

  Installation in;
};

using Numbers = std::vector<std::string>;

TEST_F(TicketQueryTest, CriteriaAloneAndTogether) {
  struct Case {
    const char* what;
    TicketCriteria c;
    Numbers expected;
  };
  const kv::Date from = ymd(2024, 3, 1), to = ymd(2024, 3, 3);
  const std::vector<Case> cases = {
      {"range only, by date then number", {"", from, to, "", ""},
       {"T0001", "T0002", "T0003", "T0006", "T0007", "T0005"}},
      {"one day", {"", ymd(2024, 3, 2), ymd(2024, 3, 2), "", ""}, {"T0002", "T0003", "T0006", "T0007"}},
      {"inverted range finds nothing", {"", to, from, "", ""}, {}},
      // C001 also finds C0012: the typed number is shorter than the field.
      {"customer typed as a whole number", {"", from, to, "C001", ""}, {"T0001", "T0003", "T0005"}},
      {"customer typed short finds longer numbers", {"", from, to, "C00", ""},
       {"T0001", "T0002", "T0003", "T0005"}},
      {"customer with trailing blanks", {"", from, to, "C0012   ", ""}, {"T0003"}},
      {"handler alone", {"", from, to, "", "S02"}, {"T0001", "T0007"}},
      {"customer wins over handler", {"", from, to, "C001", "S02"}, {"T0001", "T0003", "T0005"}},
      {"range narrows the customer", {"", ymd(2024, 3, 2), to, "C001", ""}, {"T0003", "T0005"}},
      {"unknown handler", {"", from, to, "", "S99"}, {}},
      // A typed 'A' is not found inside the Big5 number whose trail byte is 'A'.
      {"ASCII letter against a Big5 trail byte", {"", from, to, "A", ""}, {}},
      {"Big5 customer", {"", from, to, b5("乙"), ""}, {"T0007"}},
  };
  for (const Case& k : cases) EXPECT_EQ(query(k.c), k.expected) << k.what;
}

TEST_F(TicketQueryTest, DataGroupsFilterTheList) {
  const TicketCriteria all{"", ymd(2024, 3, 1), ymd(2024, 3, 31), "", ""};
  EXPECT_EQ(query(all).size(), 7u);  // restriction off: every ticket, even without a customer row
  // G1 listed: not G12 (A1 is not let through by A12, nor the reverse), not the
  // blank group, not the ticket whose customer is missing.
  groups(" G1 ,G5");
  EXPECT_EQ(query(all), (Numbers{"T0001", "T0007", "T0005", "T0004"}));
  groups("G12");
  EXPECT_EQ(query(all), (Numbers{"T0003"}));
  groups("G");
  EXPECT_EQ(query(all), Numbers{});
}

TEST_F(TicketQueryTest, FinalCheckOfATypedNumber) {
  kv::Cursor& t = *in.ws().cursor("qzcrm");
  kv::Cursor& c = *in.ws().cursor("qzctm");
  groups("G1");
  struct Case {
    const char* number;
    std::string expected;
  } cases[] = {
      {"T0001     ", "T0001     "},        // listed group
      {"T0003     ", std::string(10, ' ')},  // G12 refused
      {"T0002     ", "T0002     "},        // blank group lets a typed ticket through
      {"T0006     ", "T0006     "},        // no customer row: unchanged
      {"T9999     ", "T9999     "},        // no ticket: unchanged
  };
  for (const Case& k : cases) EXPECT_EQ(val(groupChecked(in.ctx(), t, c, k.number)), k.expected) << k.number;
  in.ctx()._xDtgmark = 0;
  EXPECT_EQ(val(groupChecked(in.ctx(), t, c, "T0003     ")), "T0003     ");
}

TEST_F(TicketQueryTest, TypedNumberGoesStraightBack) {
  int picks = 0;
  auto pick = [&](kv::Cursor&) { ++picks; return std::string("T0001"); };
  auto r = runTicketQuery(in.ctx(), in.ws(), {"T9", {}, {}, "C001", ""}, pick);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(*r, "T9        ");
  EXPECT_EQ(in.ctx().cTradeno, "T9        ");
  groups("G1");
  EXPECT_EQ(val(runTicketQuery(in.ctx(), in.ws(), {"T0003", {}, {}, "", ""}, pick)), std::string(10, ' '));
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(in.ws().selected(), in.ws().cursor("qzcrm_v"));
}

TEST_F(TicketQueryTest, PickOverTheTemporaryResult) {
  groups("G1");
  std::string path;
  std::vector<std::vector<std::string>> seen;
  auto pick = [&](kv::Cursor& result) {
    EXPECT_EQ(in.ws().selected(), &result);
    kv::Table& t = *result.handle().table;
    path = t.path();
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      std::vector<std::string> row;
      for (const char* f : {"tradeno", "ctmname", "dtgno", "skindname", "salesno"})
        row.push_back(kv::text::rtrim(t.get(r, f)->asText()));
      seen.push_back(row);
    }
    EXPECT_EQ(kv::text::rtrim(result.get("tradeno")->asText()), "T0001");  // on the first row
    return std::string("T0005     ");
  };
  auto r = runTicketQuery(in.ctx(), in.ws(), {"", ymd(2024, 3, 1), ymd(2024, 3, 3), "", ""}, pick);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(in.ctx().cTradeno, "T0005     ");
  const std::vector<std::vector<std::string>> expected = {
      {"T0001", b5("王一"), "G1", b5("乙類"), "S02"},
      {"T0007", b5("乙方"), "G1", b5("乙類"), "S02"},
      {"T0005", b5("王一"), "G1", b5("乙類"), "S01"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path)) << "the result table is erased";
  EXPECT_EQ(in.ws().selected(), in.ws().cursor("qzcrm_v"));

  // Quit of the pick list and an empty list.
  EXPECT_EQ(val(runTicketQuery(in.ctx(), in.ws(), {"", ymd(2024, 3, 1), ymd(2024, 3, 3), "", ""},
                                [](kv::Cursor&) { return std::string(kPickQuit); })),
            "NOSHOW");
  int rows = -1;
  EXPECT_EQ(val(runTicketQuery(in.ctx(), in.ws(), {"", ymd(2025, 1, 1), ymd(2025, 1, 2), "", ""},
                                [&](kv::Cursor& res) {
                                  rows = static_cast<int>(res.handle().table->recordCount());
                                  return std::string();
                                })),
            "");
  EXPECT_EQ(rows, 0);
}

TEST_F(TicketQueryTest, NumberEcho) {
  auto e = echoOfNumber(*in.ws().cursor("qzcrm"), *in.ws().cursor("qzctm"), "T0004");
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->found);
  EXPECT_EQ(kv::text::rtrim(e->ctmno), "D001");
  EXPECT_EQ(kv::text::rtrim(e->ctmname), b5("乙功"));
  EXPECT_EQ(kv::text::rtrim(e->salesno), "S02");
  EXPECT_EQ(e->tradedate, ymd(2024, 3, 9));
  auto none = echoOfNumber(*in.ws().cursor("qzcrm"), *in.ws().cursor("qzctm"), "T9");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->found);
  EXPECT_TRUE(none->tradedate.isEmpty());
}

TEST_F(TicketQueryTest, NumberLookupsTakeTheLiveRowAndRowsStoredElsewhere) {
  // Another workstation deletes ticket T0004 (record 5) and stores it again
  // for customer C002, stores T0008, and stores customer D001 again in group
  // G12 after deleting the first D001 (record 4).
  {
    auto tickets = kv::Table::open(in.start() + "/data/qzcrm", kv::Table::Mode::kShared);
    ASSERT_TRUE(tickets.ok()) << tickets.status().message();
    ASSERT_TRUE((*tickets)->setDeleted(5, true).ok());
    for (auto [no, ctm] : {std::pair{"T0004", "C002"}, {"T0008", "D001"}}) {
      std::string r = (*tickets)->blankRecord();
      ASSERT_TRUE((*tickets)->set(r, "tradeno", kv::Value::text(no)).ok());
      ASSERT_TRUE((*tickets)->set(r, "ctmno", kv::Value::text(ctm)).ok());
      ASSERT_TRUE((*tickets)->append(r).ok());
    }
    auto customers = kv::Table::open(in.start() + "/data/qzctm", kv::Table::Mode::kShared);
    ASSERT_TRUE(customers.ok()) << customers.status().message();
    ASSERT_TRUE((*customers)->setDeleted(4, true).ok());
    std::string r = (*customers)->blankRecord();
    ASSERT_TRUE((*customers)->set(r, "ctmno", kv::Value::text("D001")).ok());
    ASSERT_TRUE((*customers)->set(r, "ctmname", kv::Value::text(b5("新乙"))).ok());
    ASSERT_TRUE((*customers)->set(r, "dtgno", kv::Value::text("G12")).ok());
    ASSERT_TRUE((*customers)->append(r).ok());
  }
  kv::Cursor& t = *in.ws().cursor("qzcrm");
  kv::Cursor& c = *in.ws().cursor("qzctm");
  struct Case {
    const char* number;
    bool found;
    const char *ctmno, *ctmname;
  } cases[] = {
      {"T0004", true, "C002", "張三"},  // the live row, not the deleted one
      {"T0008", true, "D001", "新乙"},  // the customer's live row
      {"T000", false, "", ""},          // a leading part finds nothing
      {"T0001     ", true, "C001", "王一"},
  };
  for (const Case& k : cases) {
    auto e = echoOfNumber(t, c, k.number);
    ASSERT_TRUE(e.ok()) << e.status().message();
    EXPECT_EQ(e->found, k.found) << k.number;
    EXPECT_EQ(kv::text::rtrim(e->ctmno), k.ctmno) << k.number;
    EXPECT_EQ(kv::text::rtrim(e->ctmname), b5(k.ctmname)) << k.number;
  }
  // The group check reads the live customer row: D001 is now in G12.
  groups("G1");
  EXPECT_EQ(val(groupChecked(in.ctx(), t, c, "T0008     ")), std::string(10, ' '));
  EXPECT_EQ(val(groupChecked(in.ctx(), t, c, "T0004     ")), "T0004     ");
}

TEST_F(TicketQueryTest, BrowseRowsWithinGroups) {
  auto numbers = [&] {
    auto rows = browseTickets(in.ctx(), *in.ws().cursor("qzcrm"), *in.ws().cursor("qzctm"));
    EXPECT_TRUE(rows.ok());
    Numbers out;
    for (uint32_t r : *rows)
      out.push_back(kv::text::rtrim(in.ws().cursor("qzcrm")->handle().table->get(r, "tradeno")->asText()));
    return out;
  };
  EXPECT_EQ(numbers(), (Numbers{"T0007", "T0006", "T0005", "T0004", "T0003", "T0002", "T0001"}));
  // The browse shows the blank group (the query does not), leaves out the
  // ticket without a customer row and the other group.
  groups("G1");
  EXPECT_EQ(numbers(), (Numbers{"T0007", "T0005", "T0004", "T0002", "T0001"}));
}

TEST(TicketBrowseOrder, SortEntriesAndQuickFind) {
  std::vector<BrowseRowData> rows = {
      {"T1", "C1", "", "", "", "", "F3", ymd(2023, 12, 31), 0},
      {"T2", "C2", "", "", "", "", "F1", ymd(2024, 1, 15), 1},
      {"T3", "C3", "", "", "", "", "F2", ymd(2024, 2, 1), 0},
      {"T4", "C4", "", "", "", "", "F1", ymd(2022, 1, 20), 1},
  };
  EXPECT_EQ(browseOrder(rows, "細分類", shell::DateOrder::kMdy), (std::vector<size_t>{1, 3, 2, 0}));
  // Month first, then day, then year.
  EXPECT_EQ(browseOrder(rows, "服務日期", shell::DateOrder::kMdy), (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_EQ(browseOrder(rows, "服務日期", shell::DateOrder::kYmd), (std::vector<size_t>{3, 0, 1, 2}));
  EXPECT_EQ(browseOrder(rows, "服務結果", shell::DateOrder::kMdy), (std::vector<size_t>{0, 2, 1, 3}));
  EXPECT_EQ(browseOrder(rows, "不是欄位", shell::DateOrder::kMdy), (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(browseStartsAtLast("服務單號"));
  EXPECT_FALSE(browseStartsAtLast("細分類"));

  const auto byResult = browseOrder(rows, "服務結果", shell::DateOrder::kMdy);
  EXPECT_EQ(byResult[quickFind(rows, byResult, "服務結果", shell::DateOrder::kMdy, " 1 ")], 1u);  // first closed ticket
  EXPECT_EQ(quickFind(rows, byResult, "服務結果", shell::DateOrder::kMdy, "9"), rows.size());     // none: the end
  EXPECT_EQ(quickFind(rows, byResult, "服務結果", shell::DateOrder::kMdy, "  "), 0u);
  const auto byFine = browseOrder(rows, "細分類", shell::DateOrder::kMdy);
  EXPECT_EQ(byFine[quickFind(rows, byFine, "細分類", shell::DateOrder::kMdy, "F2")], 2u);
  EXPECT_STREQ(closeResultText(1), "完服");
  EXPECT_STREQ(closeResultText(0), "未完服");
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "ticket_query_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

void pressEnter(QWidget* w) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &up);
}

QString u(const std::string& stored) { return QString::fromStdString(kv::big5::toUtf8(stored)); }

TEST_F(TicketQueryTest, QueryWindowPicksThroughItsList) {
  app();
  const shell::DateOrder order = shell::dateOrderOf(in.ctx().getmark(31, 1));
  auto ok = [](lookqzcrm& l) { l.findChild<QPushButton*>(QStringLiteral("Okbtn"))->click(); };
  struct Case {
    const char* what;
    kv::Date to;
    std::function<void(lookqzcrm&)> act;  // what the user does in the pick list
    std::string expected;
    int rows;
  } cases[] = {
      {"pick the second row", ymd(2024, 3, 3), [](lookqzcrm& l) { l.pickRow(1); }, "T0003", 3},
      {"OK on the first row, current at opening", ymd(2024, 3, 3), ok, "T0001", 3},
      {"Enter in a number cell", ymd(2024, 3, 3),
       [](lookqzcrm& l) {
         l.grid()->setCurrentCell(2, 0);
         pressEnter(l.grid());
       },
       "T0005", 3},
      {"quit the list", ymd(2024, 3, 3), [](lookqzcrm& l) { l.quit(); }, "NOSHOW", 3},
      {"OK on an empty list", ymd(2024, 2, 1), ok, "", 0},
  };
  for (const Case& k : cases) {
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("客服記錄查詢處理"));
    w.fromBox()->setText(u(shell::dateText(ymd(2024, 3, 1), order)));
    w.toBox()->setText(u(shell::dateText(k.to, order)));
    w.customerBox()->setText(QStringLiteral("C001"));
    int rows = -1;
    w.pickList = [&](kv::Cursor& result) {
      lookqzcrm list(in.ctx(), in.ws(), result);
      list.create();
      list.show();
      rows = list.grid()->rowCount();
      if (rows > 0) {
        EXPECT_EQ(list.grid()->item(0, 0)->text(), QStringLiteral("T0001"));
        EXPECT_EQ(list.grid()->item(0, 5)->text(), QStringLiteral("王一"));  // the customer's name
      }
      k.act(list);
      EXPECT_FALSE(list.isVisible()) << k.what;
      return list.result();
    };
    in.ctx().cTradeno.clear();
    w.runOk();
    EXPECT_EQ(kv::text::rtrim(in.ctx().cTradeno), k.expected) << k.what;
    EXPECT_EQ(rows, k.rows) << k.what;
  }
}

// The customer box refuses an unknown customer; "....." hands a picked
// customer to the box with its name, and leaves the box as it was when the
// customer query gives nothing back; Enter in a box runs no query.
TEST_F(TicketQueryTest, QueryWindowCustomerBoxAndItsQuery) {
  app();
  qzcrmsfmt w(in.ctx(), in.ws());
  w.create();
  w.show();
  in.messages().clear();
  w.customerBox()->setText(QStringLiteral("ZZZ"));
  EXPECT_FALSE(w.customerBox()->checkOnLeave());
  EXPECT_EQ(in.messages().lines(), std::vector<std::string>{"W此資料不在檔內"});
  EXPECT_EQ(w.customerName(), QString());

  std::string handed;
  w.customerQuery = [&] {
    EXPECT_EQ(in.ctx().cCtmno, std::string(10, ' '));
    return handed;
  };
  handed = "C002      ";
  w.findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
  EXPECT_EQ(w.customerBox()->text().trimmed(), QStringLiteral("C002"));
  EXPECT_EQ(w.customerName(), QStringLiteral("張三"));
  handed = std::string(10, ' ');
  w.findChild<QPushButton*>(QStringLiteral("Scmdbtn1"))->click();
  EXPECT_EQ(w.customerBox()->text().trimmed(), QStringLiteral("C002"));

  in.ctx().cTradeno = "untouched";
  w.pickList = [](kv::Cursor&) -> std::string {
    ADD_FAILURE() << "Enter ran the query";
    return "";
  };
  pressEnter(w.customerBox());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(in.ctx().cTradeno, "untouched");
}

// Leaving the number box as the user does (its lookup field's check, then
// the window's own steps): the echo of the ticket, the message of an unknown
// number, and which criteria stay usable.
TEST_F(TicketQueryTest, QueryWindowNumberBoxEchoesAndLocksTheCriteria) {
  app();
  const shell::DateOrder order = shell::dateOrderOf(in.ctx().getmark(31, 1));
  const QString today = u(shell::dateText(in.ctx()._xToday, order));
  struct Case {
    const char* typed;
    QString customer, name, date, handler, handlerName;
    bool message, locked;
  } cases[] = {
      {"T0004", "D001", "乙功", u(shell::dateText(ymd(2024, 3, 9), order)), "S02", "乙君", false, true},
      {"T9", "", "", "", "", "", true, true},  // reported, accepted, blanked
      {"", "C001", "王一", today, "S01", "甲君", false, false},  // blank: what was chosen stays
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    // The staff list comes from yq!sales, opened for the window.
    ASSERT_EQ(w.handlerList()->count(), 3);
    w.customerBox()->setText(QStringLiteral("C001"));
    w.handlerList()->setCurrentIndex(1);
    in.messages().clear();
    w.numberBox()->setText(QString::fromUtf8(k.typed));
    EXPECT_TRUE(w.numberBox()->checkOnLeave());
    EXPECT_EQ(in.messages().lines(), k.message ? std::vector<std::string>{"W此資料不在檔內"}
                                               : std::vector<std::string>{});
    EXPECT_EQ(w.customerBox()->text(), k.customer);
    EXPECT_EQ(w.customerName(), k.name);
    EXPECT_EQ(w.fromBox()->text(), k.date);
    EXPECT_EQ(w.toBox()->text(), k.date);
    EXPECT_EQ(u(kv::text::rtrim(w.criteria().handler)), k.handler);
    EXPECT_EQ(w.handlerName(), k.handlerName);
    for (QWidget* box : std::initializer_list<QWidget*>{w.numberBox(), w.fromBox(), w.toBox(), w.customerBox(),
                                                        w.handlerList()})
      EXPECT_EQ(box->isEnabledTo(&w), !k.locked) << box->objectName().toStdString();
    // The buttons stay usable.
    for (const char* b : {"Okbtn", "Quitbtn", "Scmdbtn1"})
      EXPECT_TRUE(w.findChild<QWidget*>(QString::fromLatin1(b))->isEnabledTo(&w)) << b;
  }
}

TEST_F(TicketQueryTest, QueryWindowOkTakesATypedNumberAndQuitLeavesNoshow) {
  app();
  {
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    w.numberBox()->setText(QStringLiteral("T0004"));
    EXPECT_TRUE(w.numberBox()->checkOnLeave());
    w.pickList = [](kv::Cursor&) -> std::string {
      ADD_FAILURE() << "no list for a typed number";
      return "";
    };
    w.runOk();
    EXPECT_EQ(in.ctx().cTradeno, "T0004     ");
  }
  {
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    w.show();
    w.numberBox()->setText(QStringLiteral("T0004"));
    w.runQuit();
    EXPECT_EQ(in.ctx().cTradeno, "NOSHOW    ");
    EXPECT_FALSE(w.isVisible());
  }
  {
    // The close box leaves what the caller set, even after a typed number.
    in.ctx().cTradeno.clear();
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    w.show();
    w.numberBox()->setText(QStringLiteral("T0004"));
    EXPECT_TRUE(w.numberBox()->checkOnLeave());
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(in.ctx().cTradeno, "");
  }
}

// Keys alone: a number typed and Enter runs the query (the number locks the
// other criteria, so ✔ comes next); a customer typed, Enter to the handler
// list and Enter there runs it through the pick list.
TEST_F(TicketQueryTest, EnterOnAFilledQueryRunsIt) {
  app();
  struct Case {
    const char* what;
    bool byNumber;
    const char* typed;
    int picks;
    std::string tradeno;
  };
  for (const Case& c : {Case{"number", true, "T0004", 0, "T0004     "}, Case{"customer", false, "C001", 1, "T0001     "}}) {
    SCOPED_TRACE(c.what);
    in.ctx().cTradeno.clear();
    qzcrmsfmt w(in.ctx(), in.ws());
    w.create();
    int picks = 0;
    w.pickList = [&](kv::Cursor&) -> std::string {
      ++picks;
      return "T0001     ";
    };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLineEdit* box = c.byNumber ? static_cast<QLineEdit*>(w.numberBox()) : static_cast<QLineEdit*>(w.customerBox());
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    if (!c.byNumber) {
      ASSERT_TRUE(w.isVisible());
      ASSERT_EQ(w.focusWidget(), w.handlerList()) << "Enter goes on to the next box";
      QTest::keyClick(w.handlerList(), Qt::Key_Return);
      QApplication::processEvents();
    }
    EXPECT_FALSE(w.isVisible()) << "the query did not run";
    EXPECT_EQ(picks, c.picks);
    EXPECT_EQ(in.ctx().cTradeno, c.tradeno);
  }
}

TEST_F(TicketQueryTest, BrowseWindowSortsFindsAndPicks) {
  app();
  groups("G1");
  lookqzcrmbrs w(in.ctx(), in.ws());
  w.create();
  w.show();
  QTableWidget* g = w.grid();
  ASSERT_EQ(g->rowCount(), 5);
  // Opened on the number order with the highest number current.
  EXPECT_EQ(kv::text::rtrim(w.numberAt(0)), "T0001");
  EXPECT_EQ(kv::text::rtrim(w.numberAt(g->currentRow())), "T0007");
  EXPECT_EQ(g->currentColumn(), 0);
  EXPECT_EQ(g->horizontalHeaderItem(0)->background().color(), QColor(236, 236, 255));

  // The handler's name and the CALL OUT tick, which the user cannot change.
  EXPECT_EQ(g->item(0, 5)->text(), QStringLiteral("乙君"));
  EXPECT_EQ(g->item(0, 10)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(g->item(0, 10)->flags() & Qt::ItemIsUserCheckable);

  w.sortBy(QStringLiteral("細分類"));
  EXPECT_EQ(g->item(0, 8)->text(), QStringLiteral("F1"));
  EXPECT_EQ(g->item(4, 8)->text(), QStringLiteral("F3"));
  EXPECT_EQ(g->item(0, 8)->background().color(), QColor(128, 255, 128));
  EXPECT_EQ(g->item(0, 0)->background().color(), QColor(Qt::white));
  EXPECT_EQ(g->currentRow(), 0);

  w.sortBy(QStringLiteral("服務結果"));
  w.quickBox()->setText(QStringLiteral("1"));
  w.quickFindLeft();
  ASSERT_GE(g->currentRow(), 1);
  EXPECT_EQ(g->item(g->currentRow(), 9)->text(), QStringLiteral("完服"));
  EXPECT_EQ(g->item(g->currentRow() - 1, 9)->text(), QStringLiteral("未完服"));

  // A typed sort text that is no entry: the order stays, no column is lit,
  // the first row is current, and the text is not added to the entries.
  const std::string firstBefore = w.numberAt(0);
  w.sortList()->lineEdit()->setText(QStringLiteral("無此欄"));
  pressEnter(w.sortList()->lineEdit());
  EXPECT_TRUE(w.isVisible()) << "Enter presses no button";
  EXPECT_EQ(w.sortList()->count(), 9);
  EXPECT_EQ(w.numberAt(0), firstBefore);
  EXPECT_EQ(g->currentRow(), 0);
  for (int c = 0; c < 13; ++c) EXPECT_NE(g->horizontalHeaderItem(c)->background().color(), QColor(236, 236, 255)) << c;
  // Enter in the quick find finds and keeps the window open.
  w.sortBy(QStringLiteral("服務單號"));
  w.quickBox()->setText(QStringLiteral("T0004"));
  pressEnter(w.quickBox());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(kv::text::rtrim(w.numberAt(g->currentRow())), "T0004");

  in.ctx().cTradeno = std::string(10, ' ');
  g->setCurrentCell(2, 0);
  const std::string expected = w.numberAt(2);
  w.pickCurrent();
  EXPECT_EQ(in.ctx().cTradeno, expected);
  EXPECT_FALSE(w.isVisible());

  // Quit closes a browse without touching the result.
  lookqzcrmbrs again(in.ctx(), in.ws());
  again.create();
  again.show();
  in.ctx().cTradeno = std::string(10, ' ');
  again.findChild<QPushButton*>(QStringLiteral("Quitbtn"))->click();
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(in.ctx().cTradeno, std::string(10, ' '));
}

}  // namespace
}  // namespace kv::tickets

namespace kv::tickets {
namespace {

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QCoreApplication::sendEvent(w, &up);
}

// The numbers the grid shows from its current row on, stepped through by the
// arrow key `key` until the current row stops moving.
// The query's pick list over more tickets than its grid holds at once: it
// shows the result's rows in the result's order, walked down by keys from
// the first, Ctrl+End reaches the last, and Enter picks the row it stands on.
TEST_F(TicketQueryTest, QueryPickListWalksAWindowOfALargeResult) {
  app();
  {
    auto tickets = kv::Table::open(in.start() + "/data/qzcrm", kv::Table::Mode::kShared);
    ASSERT_TRUE(tickets.ok()) << tickets.status().message();
    for (int i = 0; i < 1300; ++i) {
      std::string r = (*tickets)->blankRecord();
      char no[8];
      std::snprintf(no, sizeof no, "W%04d", (i * 37) % 1300);
      ASSERT_TRUE((*tickets)->set(r, "tradeno", kv::Value::text(no)).ok());
      ASSERT_TRUE((*tickets)->set(r, "ctmno", kv::Value::text("C001")).ok());
      ASSERT_TRUE((*tickets)->set(r, "tradedate", kv::Value::date(ymd(2024, 5, 1 + i % 20))).ok());
      ASSERT_TRUE((*tickets)->append(r).ok());
    }
    for (uint32_t r = 10; r <= 1300; r += 97) ASSERT_TRUE((*tickets)->setDeleted(r, true).ok());
  }
  const shell::DateOrder order = shell::dateOrderOf(in.ctx().getmark(31, 1));
  qzcrmsfmt w(in.ctx(), in.ws());
  w.create();
  w.fromBox()->setText(u(shell::dateText(ymd(2024, 5, 1), order)));
  w.toBox()->setText(u(shell::dateText(ymd(2024, 5, 31), order)));
  w.customerBox()->setText(QStringLiteral("C001"));
  std::string last;
  w.pickList = [&](kv::Cursor& result) {
    Numbers want;  // the result as its cursor gives it
    for (kv::Status st = result.goTop(); st.ok() && !result.eof(); st = result.skip())
      want.push_back(kv::text::rtrim(result.get("tradeno")->asText()));
    EXPECT_EQ(want.size(), 1300u - 14u);
    lookqzcrm list(in.ctx(), in.ws(), result);
    list.create();
    list.show();
    QTableWidget* g = list.grid();
    EXPECT_LE(g->rowCount(), 1000);
    Numbers shown;
    while (g->currentRow() >= 0) {
      shown.push_back(g->item(g->currentRow(), 0)->text().toStdString());
      const int row = g->currentRow();
      press(g, Qt::Key_Down);
      if (g->currentRow() == row && g->item(row, 0)->text().toStdString() == shown.back()) break;
    }
    EXPECT_EQ(shown, want);
    EXPECT_LE(g->rowCount(), 1000);
    press(g, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(g->item(g->currentRow(), 0)->text().toStdString(), want.front());
    press(g, Qt::Key_End, Qt::ControlModifier);
    last = want.back();
    pressEnter(g);
    return list.result();
  };
  in.ctx().cTradeno.clear();
  w.runOk();
  EXPECT_EQ(kv::text::rtrim(in.ctx().cTradeno), last);
}

Numbers walk(lookqzcrmbrs& w, int key) {
  Numbers out;
  QTableWidget* g = w.grid();
  while (g->currentRow() >= 0) {
    out.push_back(kv::text::rtrim(w.numberAt(g->currentRow())));
    const std::string before = w.numberAt(g->currentRow());
    const int row = g->currentRow();
    press(g, key);
    if (g->currentRow() == row && w.numberAt(g->currentRow()) == before) break;
  }
  return out;
}

// The browse reads a window of rows through the index of its order and more
// as the user moves; what it shows, in what order, and what 速查 and the pick
// reach must be what the whole-table read gives: on more rows than one
// window holds, with deleted rows, with and without a data-group filter, in
// every sort order, with dates shown year first (read through the date
// index) and month first (read whole).
TEST_F(TicketQueryTest, BrowseWindowShowsWhatTheWholeReadShows) {
  app();
  {
    auto tickets = kv::Table::open(in.start() + "/data/qzcrm", kv::Table::Mode::kShared);
    ASSERT_TRUE(tickets.ok()) << tickets.status().message();
    const char* customers[] = {"C001", "C0012", "C002", "D001", "乙A", "X999", ""};
    for (int i = 0; i < 520; ++i) {
      std::string r = (*tickets)->blankRecord();
      // Numbers stored out of order, dates in runs of one day.
      char no[8];
      std::snprintf(no, sizeof no, "U%04d", (i * 37) % 520);
      ASSERT_TRUE((*tickets)->set(r, "tradeno", kv::Value::text(no)).ok());
      ASSERT_TRUE((*tickets)->set(r, "ctmno", kv::Value::text(b5(customers[i % 7]))).ok());
      ASSERT_TRUE((*tickets)->set(r, "salesno", kv::Value::text(i % 2 ? "S01" : "S02")).ok());
      ASSERT_TRUE((*tickets)->set(r, "tradedate", kv::Value::date(ymd(2024, 4, 1 + (i * 7) % 13))).ok());
      ASSERT_TRUE((*tickets)->set(r, "supkindno", kv::Value::text(i % 3 ? "S1" : "")).ok());
      ASSERT_TRUE((*tickets)->set(r, "skindno", kv::Value::text("F" + std::to_string(i % 4))).ok());
      ASSERT_TRUE((*tickets)->set(r, "closemk", kv::Value::decimal(kv::Decimal::fromInt(i % 3 == 0))).ok());
      ASSERT_TRUE((*tickets)->append(r).ok());
    }
    for (uint32_t r = 3; r <= 527; r += 9) ASSERT_TRUE((*tickets)->setDeleted(r, true).ok());
  }
  kv::Table& t = *in.ws().cursor("qzcrm")->handle().table;
  ASSERT_TRUE(t.refresh().ok());
  auto text = [&](uint32_t r, const char* f) { return t.get(r, f)->asText(); };
  const std::map<std::string, std::string> handlers = {{"S01", b5("甲君")}, {"S02", b5("乙君")}};

  struct Find {
    const char* entry;
    const char* typed;  // UTF-8
  };
  const std::vector<Find> finds = {{"服務單號", "U02"},   {"服務單號", "T0004"}, {"服務單號", "Z"},
                                   {"服務日期", "2024/04/0"}, {"服務日期", "04/1"}, {"服務日期", "2025"},
                                   {"客戶代號", "D"},     {"細分類", "F2"},      {"服務結果", "1"},
                                   {"處理人員", "乙"}};
  for (const char* list : {"", "G1"}) {
    if (*list) groups(list);
    for (const char* dates : {"2", "1"}) {
      in.ctx().setmark(31, dates);
      const shell::DateOrder order = shell::dateOrderOf(dates);
      // The whole-table read.
      auto all = browseTickets(in.ctx(), *in.ws().cursor("qzcrm"), *in.ws().cursor("qzctm"));
      ASSERT_TRUE(all.ok()) << all.status().message();
      std::vector<BrowseRowData> rows;
      for (uint32_t r : *all) {
        BrowseRowData d;
        d.tradeno = text(r, "tradeno");
        d.ctmno = text(r, "ctmno");
        d.skindname = kv::text::rtrim(text(r, "supkindno")) == "S1" ? b5("乙類") : "";
        d.salesname = handlers.at(kv::text::rtrim(text(r, "salesno")));
        d.skindno = text(r, "skindno");
        d.tradedate = t.get(r, "tradedate")->asDate();
        d.closemk = static_cast<int>(t.get(r, "closemk")->asDecimal().toInt64());
        rows.push_back(d);
      }
      auto expected = [&](const std::string& entry) {
        Numbers out;
        for (size_t i : browseOrder(rows, entry, order)) out.push_back(kv::text::rtrim(rows[i].tradeno));
        return out;
      };

      lookqzcrmbrs w(in.ctx(), in.ws());
      w.create();
      w.show();
      QTableWidget* g = w.grid();
      const std::string what = std::string("groups '") + list + "' dates " + dates;
      // Opened on the number order at the highest number.
      const Numbers byNumber = expected("服務單號");
      ASSERT_FALSE(byNumber.empty());
      EXPECT_EQ(kv::text::rtrim(w.numberAt(g->currentRow())), byNumber.back()) << what;
      for (const std::string& entry : browseSortEntries()) {
        w.sortBy(QString::fromUtf8(entry));
        const Numbers want = expected(entry);
        press(g, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(walk(w, Qt::Key_Down), want) << what << " " << entry;
        press(g, Qt::Key_End, Qt::ControlModifier);
        Numbers back = walk(w, Qt::Key_Up);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, want) << what << " " << entry << " walked up";
      }
      for (const Find& f : finds) {
        w.sortBy(QString::fromUtf8(f.entry));
        const std::vector<size_t> sorted = browseOrder(rows, f.entry, order);
        const size_t at = quickFind(rows, sorted, f.entry, order, b5(f.typed));
        w.quickBox()->setText(QString::fromUtf8(f.typed));
        pressEnter(w.quickBox());
        const std::string how = what + " " + f.entry + " " + f.typed;
        if (at >= sorted.size()) {
          EXPECT_EQ(g->currentRow(), -1) << how;
          continue;
        }
        ASSERT_GE(g->currentRow(), 0) << how;
        EXPECT_EQ(w.numberAt(g->currentRow()), rows[sorted[at]].tradeno) << how;
        if (at > 0) {
          press(g, Qt::Key_Up);
          EXPECT_EQ(w.numberAt(g->currentRow()), rows[sorted[at - 1]].tradeno) << how << " one up";
          press(g, Qt::Key_Down);
        }
        in.ctx().cTradeno = std::string(10, ' ');
        w.pickCurrent();
        EXPECT_EQ(in.ctx().cTradeno, rows[sorted[at]].tradeno) << how;
        w.show();
      }
    }
  }
}

}  // namespace
}  // namespace kv::tickets
