/*
 * Tests how document numbers are previewed and taken, using real table files in scratch folders. A
 * serial number continues one stored counter and wraps, while a period number counts within a date
 * or month prefix and stops at its limit; both pass over numbers that documents already hold.
 * Later tests choose mode and prefix from the settings, then check lock waits, tables kept open
 * between takes, and competing or killed processes. The usual pattern is to build the counter and
 * document tables, call getbotno or getbotn with "0" to preview or "1" to take, and read the
 * counter column back.
 */
#include "shell/numbering.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <set>
#include <thread>

#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "numbering_util.h"
#include "scratch_util.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/settings_positions.h"

namespace kv::shell {
namespace {

using testing::columnOf;
using testing::makeDocuments;
using testing::makeTable;
using testing::periodFields;
using testing::scratchFolder;
using testing::seqno1Fields;

// Parameters with a lock wait limited to three seconds, so a lock that is never released makes a
// test fail and not hang.
NumberingParams quick() {
  NumberingParams p;
  p.lockWait = kv::LockWait::forMs(3000);
  return p;
}

// ---- Serial numbers ---------------------------------------------------------

struct SerialCase {
  const char* name;
  const char* counter;               // stored qzcrmno ("" for a blank row, nullptr: empty table)
  // The head asked for, which may differ from the head in the stored counter.
  const char* head;
  std::vector<std::string> docs;     // stored tradeno values; "*X" is stored and marked deleted
  const char* expected;
};

// The bool says whether the document table has a tag on its key. Each case runs both ways and must
// give the same number, whichever way the documents are searched.
class SerialNumbers : public ::testing::TestWithParam<std::tuple<SerialCase, bool>> {};

TEST_P(SerialNumbers, PreviewChangesNothingAndTakeStoresTheNumber) {
  const auto& [c, withTag] = GetParam();
  const std::string dir = scratchFolder(std::string("serial_") + c.name + (withTag ? "_tag" : ""));
  const std::string counter = dir + "/seqno1", docs = dir + "/qzcrm";
  std::vector<std::string> rows;
  // A nullptr leaves the table without rows, while "" adds one blank row; the two are different
  // starting states.
  if (c.counter) rows.push_back(c.counter);
  makeTable(counter, seqno1Fields(), rows);
  std::vector<std::string> keys;
  std::vector<uint32_t> deleted;
  for (const std::string& d : c.docs) {
    // Records count from 1, so the number of the row about to be added is the present size plus
    // one. "*A00013" as the first document is stored as "A00013" in record 1, which is then marked
    // deleted.
    if (d[0] == '*') deleted.push_back(static_cast<uint32_t>(keys.size() + 1));
    keys.push_back(d[0] == '*' ? d.substr(1) : d);
  }
  makeDocuments(docs, "tradeno", keys, withTag);
  for (uint32_t r : deleted) testing::deleteRow(docs, r);

  auto preview = getbotno(counter, "qzcrmno", c.head, "0", "", docs, "tradeno", quick());
  ASSERT_TRUE(preview.ok()) << preview.status().message();
  EXPECT_EQ(*preview, c.expected);
  // The preview writes nothing but the blank row of an empty counter.
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{c.counter ? c.counter : ""});

  // A preview reserves nothing, so the take that follows must return the same number.
  auto take = getbotno(counter, "qzcrmno", c.head, "1", "", docs, "tradeno", quick());
  ASSERT_TRUE(take.ok()) << take.status().message();
  EXPECT_EQ(*take, c.expected);
  // Only trailing blanks are trimmed: for a blank head the stored value must still begin with the
  // blank, as in " 00013".
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{kv::text::rtrim(c.expected)});
  EXPECT_EQ(columnOf(counter, "qzctmno"), std::vector<std::string>{""});  // the other counter untouched
}

// Keys head + five digits for from .. to.
std::vector<std::string> run(const char* head, int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i <= to; ++i) {
    std::string d = std::to_string(i);
    // Pads to five digits, so 13 becomes "A00013". The range must stay within 0 to 99999, as the
    // unsigned subtraction would wrap for a longer number.
    keys.push_back(head + std::string(5 - d.size(), '0') + d);
  }
  return keys;
}

// The result is the stored digits plus one, modulo 100000, moved on while a live document key
// begins with the head and that number. From "A99998" with A99999 and A00000 held, the search
// wraps and gives A00001. "A000131" begins with "A00013" and so holds it, but "A0001X" holds no
// number. A change of head keeps the count, so "A00012" asked with B gives B00013, and the blanks
// in "A  012" read as zeros. A deleted document holds nothing.
const SerialCase kSerialCases[] = {
    {"empty_table", nullptr, "A", {}, "A00001"},
    {"blank_row", "", "A", {}, "A00001"},
    {"head_changed", "A00012", "B", {}, "B00013"},
    {"skips_used", "A00012", "A", {"A00013", "A00014"}, "A00015"},
    {"gap_is_used", "A00012", "A", {"A00014"}, "A00013"},
    {"deleted_doc_frees_number", "A00012", "A", {"*A00013"}, "A00013"},
    {"longer_key_holds_number", "A00012", "A", {"A000131"}, "A00014"},
    {"other_head_does_not_count", "A00012", "A", {"B00013"}, "A00013"},
    {"wraps_after_99999", "A99999", "A", {}, "A00000"},
    {"wrap_skips_used", "A99998", "A", {"A99999", "A00000"}, "A00001"},
    {"blank_head", "A00012", " ", {}, " 00013"},
    {"long_run_of_used", "A00012", "A", run("A", 13, 250), "A00251"},
    {"key_between_numbers", "A00012", "A", {"A0001X", "A00013", "A0001 "}, "A00014"},
    {"run_across_the_wrap", "A99990", "A", run("A", 99991, 99999), "A00000"},
    {"digits_after_blanks", "A  012", "A", {}, "A00013"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialNumbers, ::testing::Combine(::testing::ValuesIn(kSerialCases), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the two runs of a case apart, for example
                           // wrap_skips_used_tag and wrap_skips_used_scan; test names must be
                           // unique.
                           return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_tag" : "_scan");
                         });

TEST(SerialNumbersAll, EveryNumberUsedIsRefusedAndWritesNothing) {
  const std::string dir = scratchFolder("serial_all_used");
  const std::string counter = dir + "/seqno1", docs = dir + "/qzcrm";
  makeTable(counter, seqno1Fields(), {"A00500"});
  std::vector<std::string> keys;
  keys.reserve(100000);
  // All 100000 keys from A00000 to A99999, so a search that starts at 501 goes round the whole
  // cycle without finding a free number. It must end there and not loop.
  for (int i = 0; i < 100000; ++i) keys.push_back("A" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i));
  makeDocuments(docs, "tradeno", keys);
  for (const char* mode : {"0", "1"}) {
    auto r = getbotno(counter, "qzcrmno", "A", mode, "", docs, "tradeno", quick());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().code(), kv::Code::kOverflow);
    EXPECT_EQ(r.status().message(), "S流水號A00000至A99999皆已使用,無法取號");
  }
  // Neither the preview nor the take may move the counter when it is refused.
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{"A00500"});
  // Another head is free.
  auto b = getbotno(counter, "qzcrmno", "B", "1", "", docs, "tradeno", quick());
  ASSERT_TRUE(b.ok());
  // The digits still come from the stored "A00500"; only the documents of head B matter for what
  // is free.
  EXPECT_EQ(*b, "B00501");
}

TEST(SerialNumbersAll, ConsecutiveTakesAndAMissingTableAreReported) {
  const std::string dir = scratchFolder("serial_takes");
  const std::string counter = dir + "/seqno1", docs = dir + "/qzcrm";
  makeTable(counter, seqno1Fields(), {});
  // C00002 is held in advance, so three takes from an empty counter give C00001, C00003 and
  // C00004.
  makeDocuments(docs, "tradeno", {"C00002"});
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(getbotno(counter, "qzctmno", "C", "1", "", docs, "tradeno", quick()).value());
  EXPECT_EQ(got, (std::vector<std::string>{"C00001", "C00003", "C00004"}));
  EXPECT_EQ(columnOf(counter, "qzctmno"), std::vector<std::string>{"C00004"});

  auto missing = getbotno(dir + "/nothere", "qzcrmno", "A", "1", "", docs, "tradeno", quick());
  ASSERT_FALSE(missing.ok());
  // The leading letter picks the message box: W is the stop box. Error messages can therefore go
  // straight to msgbox.
  EXPECT_EQ(missing.status().message().substr(0, 1), "W");
  auto noField = getbotno(counter, "nofield", "A", "1", "", docs, "tradeno", quick());
  EXPECT_FALSE(noField.ok());
}

TEST(SerialNumbersAll, DocumentTableReadThroughTheCallersWorkspace) {
  const std::string dir = scratchFolder("serial_workspace");
  const std::string counter = dir + "/seqno1", docs = dir + "/qzcrm";
  makeTable(counter, seqno1Fields(), {"A00012"});
  makeDocuments(docs, "tradeno", {"A00013"}, true);
  kv::Workspace ws;
  // The caller's workspace offers its open tables to the numbering code. The test first leaves the
  // workspace empty, then opens the document table in it.
  NumberingParams p = quick();
  p.workspace = &ws;
  // Without the table open there, it is opened for the call and let go.
  EXPECT_EQ(getbotno(counter, "qzcrmno", "A", "1", "", docs, "tradeno", p).value(), "A00014");
  // The call must leave no alias behind in the caller's workspace.
  EXPECT_TRUE(ws.aliases().empty());
  // With the form's cursor on it, the same table serves, and a document
  // stored meanwhile by another workstation is seen.
  ASSERT_TRUE(ws.useTable(docs, {.alias = "qzcrm"}).ok());
  makeTable(dir + "/serseqno", periodFields());
  {
    // A separate handle plays the other workstation. It adds A00015 while the workspace has the
    // table open, so the take after A00014 must pass over it and give A00016.
    auto other = kv::Table::open(docs, kv::Table::Mode::kShared);
    ASSERT_TRUE(other.ok());
    std::string rec = other.value()->blankRecord();
    ASSERT_TRUE(other.value()->set(rec, "tradeno", kv::Value::text("A00015")).ok());
    ASSERT_TRUE(other.value()->append(rec).ok());
  }
  EXPECT_EQ(getbotno(counter, "qzcrmno", "A", "1", "", docs, "tradeno", p).value(), "A00016");
  // The parts of the result are head "A", period "2403" and the count 1 in four digits. It comes
  // from another counter table, so the serial counter checked next stays at A00016.
  EXPECT_EQ(getbotn(dir + "/serseqno", "seqno", "A", "1", "", "2403", 4, "1", docs, "tradeno", p).value(), "A24030001");
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{"A00016"});
}

// ---- Period numbers ---------------------------------------------------------

TEST(PeriodNumbers, DateModeFollowsItsDayRows) {
  const std::string dir = scratchFolder("period_date");
  const std::string counter = dir + "/serseqno";
  makeTable(counter, periodFields(), {});
  // The prefix is the full date and the count has two digits, so an empty table gives 20240315
  // followed by 01.
  auto p = getbotn(counter, "seqno", "", "0", "", "20240315", 2, "0");
  ASSERT_TRUE(p.ok()) << p.status().message();
  EXPECT_EQ(*p, "2024031501");
  // Unlike the serial preview, which leaves a blank row in an empty counter, this one adds no row
  // at all.
  EXPECT_TRUE(columnOf(counter, "seqno").empty());  // the preview writes nothing

  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0").value(), "2024031501");
  EXPECT_EQ(columnOf(counter, "seqno"), std::vector<std::string>{"2024031501"});
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0").value(), "2024031502");
  // The day's row is overwritten in place; the count goes from 01 to 02 and the table still has
  // one row.
  EXPECT_EQ(columnOf(counter, "seqno"), std::vector<std::string>{"2024031502"});
  // A new day gets a row of its own; the earlier day continues its count.
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240316", 2, "0").value(), "2024031601");
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0").value(), "2024031503");
  // Rows are found by their period and not by position: the 15th continues at 03 although the row
  // of the 16th was added after it. Using the last row would have lost the day's count.
  EXPECT_EQ(columnOf(counter, "seqno"), (std::vector<std::string>{"2024031503", "2024031601"}));
}

TEST(PeriodNumbers, MonthModeCarriesTheHeadButStoresWithoutIt) {
  const std::string dir = scratchFolder("period_month");
  const std::string counter = dir + "/serseqno";
  makeTable(counter, periodFields(), {"2024031507"});  // a date-mode row of the same table
  EXPECT_EQ(getbotn(counter, "seqno", "A", "1", "", "2403", 4, "1").value(), "A24030001");
  EXPECT_EQ(getbotn(counter, "seqno", "A", "1", "", "2403", 4, "1").value(), "A24030002");
  // The returned number has the head, but the stored row is only period and count: "A24030002" is
  // kept as "24030002". The second take can find and update the first take's row because both are
  // stored without the head.
  EXPECT_EQ(columnOf(counter, "seqno"), (std::vector<std::string>{"2024031507", "24030002"}));
  // The date-mode row is not disturbed by the month rows either.
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0").value(), "2024031508");
}

TEST(PeriodNumbers, RowsOfTheOtherModeWithTheSamePrefixAreIgnored) {
  // Under the Taiwan order the date rows of ROC year 101 begin with "0101",
  // as do the month numbers of January of that year.
  const std::string dir = scratchFolder("period_mixed");
  const std::string counter = dir + "/serseqno";
  // This row is ten characters long, date 01011231 and count 05, while a month number has eight,
  // 0101 and a four-digit count. Matching on the prefix "0101" alone would confuse the two, and
  // the month would not start at 0001.
  makeTable(counter, periodFields(), {"0101123105"});
  EXPECT_EQ(getbotn(counter, "seqno", "A", "1", "", "0101", 4, "1").value(), "A01010001");
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "01011231", 2, "0").value(), "0101123106");
}

TEST(PeriodNumbers, ExhaustedPeriodIsRefusedAndWritesNothing) {
  struct Case {
    const char* row;
    const char* prefix;
    int digits;
    const char* message;
  };
  // A period does not wrap as the serial numbers do. The highest count depends on the digits, 99
  // for two and 9999 for four, and it appears in the message.
  for (const Case& c : {Case{"2024031599", "20240315", 2, "S20240315期間的單號已用完(最多99號),無法取號"},
                        Case{"24039999", "2403", 4, "S2403期間的單號已用完(最多9999號),無法取號"}}) {
    SCOPED_TRACE(c.row);
    const std::string dir = scratchFolder(std::string("period_full_") + c.prefix);
    const std::string counter = dir + "/serseqno";
    makeTable(counter, periodFields(), {c.row});
    for (const char* mode : {"0", "1"}) {
      auto r = getbotn(counter, "seqno", "A", mode, "", c.prefix, c.digits, "0");
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.status().code(), kv::Code::kOverflow);
      EXPECT_EQ(r.status().message(), c.message);
    }
    // The full row is still there and no second row for the period was started.
    EXPECT_EQ(columnOf(counter, "seqno"), std::vector<std::string>{c.row});
  }
}

TEST(PeriodNumbers, NumbersHeldByDocumentsAreSkipped) {
  // A counter that was rebuilt empty while the period's tickets exist.
  for (bool withTag : {false, true}) {
    SCOPED_TRACE(withTag);
    const std::string dir = scratchFolder(withTag ? "period_skip_tag" : "period_skip");
    const std::string counter = dir + "/serseqno", docs = dir + "/qzcrm";
    makeTable(counter, periodFields(), {});
    // Counts 01, 02 and 04 of the day are held. From an empty counter the preview and the first
    // take give 03, and the next take passes 04 and gives 05.
    makeDocuments(docs, "tradeno", {"2024031501", "2024031502", "2024031504", "A24030001"}, withTag);
    EXPECT_EQ(getbotn(counter, "seqno", "", "0", "", "20240315", 2, "0", docs, "tradeno").value(), "2024031503");
    EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0", docs, "tradeno").value(), "2024031503");
    EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0", docs, "tradeno").value(), "2024031505");
    // The row stores the number given out, so counts that were passed over are not searched again.
    EXPECT_EQ(columnOf(counter, "seqno"), std::vector<std::string>{"2024031505"});
    // The document key includes the head, so the search must compare "A24030001" and not the
    // headless form that the counter stores.
    EXPECT_EQ(getbotn(counter, "seqno", "A", "1", "", "2403", 4, "1", docs, "tradeno").value(), "A24030002");
  }
  // Every remaining count of the day held by documents: refused.
  const std::string dir = scratchFolder("period_skip_full");
  const std::string counter = dir + "/serseqno", docs = dir + "/qzcrm";
  // The count stands at 97 and documents hold 98 and 99, so the search runs past the last count.
  // The result is the same refusal as for a full counter, and the row stays at 97.
  makeTable(counter, periodFields(), {"2024031597"});
  makeDocuments(docs, "tradeno", {"2024031598", "2024031599"});
  EXPECT_EQ(getbotn(counter, "seqno", "", "1", "", "20240315", 2, "0", docs, "tradeno").status().code(),
            kv::Code::kOverflow);
  EXPECT_EQ(columnOf(counter, "seqno"), std::vector<std::string>{"2024031597"});
}

// ---- Modes and prefixes from the settings -------------------------------------

SavedSettings settingsWith(std::initializer_list<std::pair<MarkPos, const char*>> values) {
  SavedSettings s;
  // The marks are normalised first and the wanted values written afterwards, so each test's values
  // are the last ones set.
  s.normaliseMarks();
  for (const auto& [pos, v] : values) write(s, pos, v);
  return s;
}

// One value is read differently by kind: "1" means manual for tickets and customers but month mode
// for orders. A blank and "!" act like "1", and "9" acts like "3".
TEST(NumberModes, ModeValuesPerKind) {
  struct Case {
    const char* value;
    NumberMode ticket, order;
  };
  const Case cases[] = {
      {"0", NumberMode::kSerial, NumberMode::kSerial}, {"1", NumberMode::kManual, NumberMode::kMonth},
      {"2", NumberMode::kDate, NumberMode::kDate},     {"3", NumberMode::kMonth, NumberMode::kMonth},
      {"9", NumberMode::kMonth, NumberMode::kMonth},   {" ", NumberMode::kManual, NumberMode::kMonth},
      {"!", NumberMode::kManual, NumberMode::kMonth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The same value goes to all three positions, so any difference in the results comes from the
    // document kind alone.
    SavedSettings s = settingsWith({{mark::kTicketNoMode, c.value}, {mark::kCustomerNoMode, c.value},
                                    {mark::kOrderNoMode, c.value}});
    EXPECT_EQ(numberMode(s, DocumentKind::kTicket), c.ticket);
    EXPECT_EQ(numberMode(s, DocumentKind::kCustomer), c.ticket);
    EXPECT_EQ(numberMode(s, DocumentKind::kOrder), c.order);
  }
}

TEST(NumberModes, PeriodPrefixWithCalendarAndRocYears) {
  struct Case {
    const char* order;  // position 31
    int y, m, d;
    const char* date;
    const char* month;
  };
  // With order "0" the year is counted from 1911: 2024 becomes 113, written "0113" in the date
  // prefix and cut to "13" in the month prefix. The year 2011 becomes 100, so its month prefix
  // starts with "00". Order "3" gives the same calendar years as "1".
  const Case cases[] = {
      {"1", 2024, 3, 15, "20240315", "2403"}, {"0", 2024, 3, 15, "01130315", "1303"},
      {"1", 2009, 3, 1, "20090301", "0903"},  {"1", 2000, 3, 1, "20000301", "0003"},
      {"0", 2011, 3, 1, "01000301", "0003"},  {"3", 2024, 12, 31, "20241231", "2412"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    SavedSettings s = settingsWith({{mark::kDateOrder, c.order}});
    const Date date = *Date::fromYmd(c.y, c.m, c.d);
    EXPECT_EQ(periodPrefix(s, NumberMode::kDate, date), c.date);
    EXPECT_EQ(periodPrefix(s, NumberMode::kMonth, date), c.month);
    // Serial numbers have no period, so the prefix is empty even with a valid date.
    EXPECT_EQ(periodPrefix(s, NumberMode::kSerial, date), "");
  }
  // An empty date gives an empty prefix and not a string made of zeros.
  EXPECT_EQ(periodPrefix(settingsWith({}), NumberMode::kDate, Date()), "");
}

// Builds a full set of counter and document tables in two folders for each test. Ticket and order
// serials each have one number already held by a document, so a result that ignores the documents
// is noticed.
class DocumentNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests of this fixture do not share tables.
    dir_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    where_.qzFolder = dir_ + "/data";
    where_.yqFolder = dir_ + "/yq";
    std::filesystem::create_directories(where_.qzFolder);
    std::filesystem::create_directories(where_.yqFolder);
    makeTable(where_.qzFolder + "/seqno1", seqno1Fields(), {"A00012"});
    makeTable(where_.qzFolder + "/serseqno", periodFields());
    makeTable(where_.qzFolder + "/qzcseqno", periodFields());
    makeTable(where_.yqFolder + "/seqno", testing::yqSeqnoFields());
    makeTable(where_.yqFolder + "/sseqno", periodFields());
    makeDocuments(where_.qzFolder + "/qzcrm", "tradeno", {"A00013"});
    makeDocuments(where_.qzFolder + "/qzctm", "ctmno", {});
    makeDocuments(where_.yqFolder + "/salc", "salcno", {"S00001"});
  }
  std::string dir_;
  NumberingTables where_;
};

TEST_F(DocumentNumbers, EachKindUsesItsCountersAndHeads) {
  const Date day = *Date::fromYmd(2024, 3, 15);
  SavedSettings s = settingsWith({{mark::kTicketNoMode, "0"}, {mark::kTicketNoHead, "A"},
                                  {mark::kCustomerNoMode, "2"}, {mark::kOrderNoMode, "0"},
                                  {mark::kOrderNoHead, "S"}, {mark::kDateOrder, "1"}});
  // The counter is at A00012 and a document holds A00013, so both the preview and the take after
  // it give A00014.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kTicket, false, day).value(), "A00014");
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kTicket, true, day).value(), "A00014");
  // Date mode gives period and count without a head, and the customer's row goes to qzcseqno. The
  // ticket's own period table must stay empty, as checked at the end of this group.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kCustomer, true, day).value(), "2024031501");
  // The order counter starts empty; S00001 is held by a document in the other folder, so the first
  // order number is S00002.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kOrder, true, day).value(), "S00002");
  EXPECT_EQ(columnOf(where_.qzFolder + "/seqno1", "qzcrmno"), std::vector<std::string>{"A00014"});
  EXPECT_EQ(columnOf(where_.qzFolder + "/qzcseqno", "seqno"), std::vector<std::string>{"2024031501"});
  EXPECT_EQ(columnOf(where_.yqFolder + "/seqno", "ordseqno"), std::vector<std::string>{"S00002"});
  EXPECT_TRUE(columnOf(where_.qzFolder + "/serseqno", "seqno").empty());

  // Month mode under the Taiwan order; the order's manual choice is the month mode with its head.
  write(s, mark::kTicketNoMode, "3");
  write(s, mark::kOrderNoMode, "1");
  write(s, mark::kDateOrder, "0");
  // Head "A", year 113 cut to "13", month "03" and the count 0001.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kTicket, true, day).value(), "A13030001");
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kOrder, true, day).value(), "S13030001");
  write(s, mark::kCustomerNoMode, "2");
  // The row stored earlier begins with 20240315, so it does not match the new prefix 01130315 and
  // the count starts again at 01. This call is only a preview.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kCustomer, false, day).value(), "0113031501");

  // The manual mode gives no number; a period mode needs the date.
  write(s, mark::kTicketNoMode, "1");
  // Manual mode succeeds with an empty number, so a caller must tell an empty result from an
  // error.
  EXPECT_EQ(documentNumber(s, where_, DocumentKind::kTicket, true, day).value(), "");
  write(s, mark::kTicketNoMode, "2");
  // A period mode without a date is an error, as there is no period to count in.
  EXPECT_FALSE(documentNumber(s, where_, DocumentKind::kTicket, true, Date()).ok());
}

// ---- Locks and several processes ----------------------------------------------

TEST(NumberingLocks, TakeWaitsForTheLockAndShowsTheRetryMessage) {
  const std::string dir = scratchFolder("lock_retry");
  const std::string counter = dir + "/seqno1";
  makeTable(counter, seqno1Fields(), {"A00001"});
  // A second handle on the counter plays the other workstation; its lock must conflict with the
  // take's own, although both are in this process.
  auto holder = kv::Table::open(counter, kv::Table::Mode::kShared);
  ASSERT_TRUE(holder.ok());

  RuntimeContext ctx;
  ScriptedMessages messages;
  ctx.messages = &messages;
  NumberingParams p;
  // Set before counterLockWait, which is given the context and makes the lock wait from it.
  ctx.lockTryMs = 30;
  p.lockWait = counterLockWait(ctx);
  int retries = 0;
  // The original callback is saved and called from the wrapper, so the test can count retries
  // while the message is still shown and its answer still decides whether to go on.
  auto inner = p.lockWait.onRetry;
  p.lockWait.onRetry = [&] {
    // The other workstation releases its lock after the second message.
    if (++retries == 2) (void)holder.value()->unlockFile();
    return inner();
  };
  // Another workstation takes the lock once the take has opened the counter.
  p.probe = [&](std::string_view stage) {
    // The probe runs inside the take, after the counter is opened and before its lock is
    // requested. Taking the lock here makes the conflict certain and not a matter of timing.
    if (stage == "opened") ASSERT_TRUE(holder.value()->lockFile(kv::LockWait::noWait()).ok());
  };
  auto r = getbotno(counter, "qzcrmno", "A", "1", "", "", "", p);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(*r, "A00002");
  // The lock is released during the second retry and before that retry's message, so two messages
  // are recorded and the next attempt succeeds.
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"S目前檔案被鎖定,請重試", "S目前檔案被鎖定,請重試"}));

  // A wait that gives up refuses the take and writes nothing.
  NumberingParams giveUp;
  giveUp.lockWait = kv::LockWait::forMs(20);
  giveUp.probe = [&](std::string_view stage) {
    if (stage == "opened") ASSERT_TRUE(holder.value()->lockFile(kv::LockWait::noWait()).ok());
  };
  auto refused = getbotn(dir + "/seqno1", "qzcrmno", "", "1", "", "20240315", 2, "0", "", "", giveUp);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "S目前檔案被鎖定,請重試");
  // The probe locks the counter again during the next call and does not wait, so this lock must be
  // released first.
  ASSERT_TRUE(holder.value()->unlockFile().ok());
  auto refusedSerial = getbotno(counter, "qzcrmno", "A", "1", "", "", "", giveUp);
  ASSERT_FALSE(refusedSerial.ok());
  ASSERT_TRUE(holder.value()->unlockFile().ok());
  // The only change is the one from the successful take; neither refused call wrote to the
  // counter.
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{"A00002"});
}

TEST(NumberingLocks, KeptTablesAreReadAgainAtEveryTake) {
  const std::string dir = scratchFolder("kept_open");
  const std::string counter = dir + "/seqno1", docs = dir + "/qzcrm", period = dir + "/serseqno";
  makeTable(counter, seqno1Fields(), {"A00001"});
  makeDocuments(docs, "tradeno", {"A00003"}, true);
  // Period 240315 with two digits, standing at 98: one number is left before the period is full.
  makeTable(period, periodFields(), {"24031598"});
  NumberingTablesOpen kept;
  NumberingParams p = quick();
  p.keepOpen = &kept;
  // Each call passes the same keepOpen object, so the later take works on the handles opened by
  // the first one.
  auto take = [&] { return getbotno(counter, "qzcrmno", "A", "1", "", docs, "tradeno", p); };
  auto first = take();
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(*first, "A00002");
  EXPECT_EQ(kept.size(), 2u);  // the counter and the document table

  // Another workstation moves the counter and stores a document with the
  // next number while both tables stay open here.
  {
    auto other = kv::Table::open(counter, kv::Table::Mode::kShared);
    ASSERT_TRUE(other.ok());
    std::string rec = other.value()->blankRecord();
    ASSERT_TRUE(other.value()->set(rec, 0, kv::Value::text("A00500")).ok());
    ASSERT_TRUE(other.value()->writeRecord(1, rec).ok());
    ASSERT_TRUE(other.value()->close().ok());
    auto d = kv::Table::open(docs, kv::Table::Mode::kShared);
    ASSERT_TRUE(d.ok());
    std::string doc = d.value()->blankRecord();
    ASSERT_TRUE(d.value()->set(doc, 0, kv::Value::text("A00501")).ok());
    ASSERT_TRUE(d.value()->append(doc).status().ok());
    ASSERT_TRUE(d.value()->close().ok());
  }
  auto second = take();
  ASSERT_TRUE(second.ok()) << second.status().message();
  // The counter now reads 500, and A00501 is held, so the answer is A00502. A remembered counter
  // value of 2 would have led to A00004, and a remembered view of the documents to A00501.
  EXPECT_EQ(*second, "A00502");
  EXPECT_EQ(columnOf(counter, "qzcrmno"), std::vector<std::string>{"A00502"});

  // A period kept open is still refused when its counts are used up, and
  // writes nothing.
  auto periodTake = [&] { return getbotn(period, "seqno", "", "1", "", "240315", 2, "0", "", "", p); };
  auto last = periodTake();
  ASSERT_TRUE(last.ok()) << last.status().message();
  // This take uses the last count, 98 to 99, and the next one must be refused although the table
  // has stayed open.
  EXPECT_EQ(*last, "24031599");
  auto refused = periodTake();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().code(), kv::Code::kOverflow);
  EXPECT_EQ(columnOf(period, "seqno"), std::vector<std::string>{"24031599"});

  // Closing lets go of the tables: exclusive use is granted again.
  kept.close();
  EXPECT_EQ(kept.size(), 0u);
  for (const std::string& t : {counter, docs, period}) {
    // Exclusive use needs every other handle to be closed, so this shows that close() released the
    // files and did not just empty the list.
    auto ex = kv::Table::open(t, kv::Table::Mode::kExclusive);
    EXPECT_TRUE(ex.ok()) << t << ": " << ex.status().message();
  }
}

// Waits for a child with a deadline; kills it when the deadline passes.
int waitChild(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child is running, which lets the loop check the
  // deadline between polls.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The killed child has been reaped by now. The value -1 does not count as a normal exit for
      // WIFEXITED, so the callers' checks fail.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// Starts a child process that runs `body` with the write end of a pipe and
// then ends; returns the child's id and the read end.
std::pair<pid_t, int> startChild(const std::function<void(int out)>& body) {
  int fd[2];
  // No child was started; the callers' check for a pid of at least 0 catches this as well as a
  // failed fork.
  if (::pipe(fd) != 0) return {-1, -1};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    // The child leaves through _exit after the body, so it never returns into the test runner and
    // does not flush output buffers copied from the parent.
    body(fd[1]);
    ::_exit(0);
  }
  ::close(fd[1]);
  // The parent has closed its write end by now. Without that, reading until the end of the data
  // would never finish, because the pipe would still have a writer.
  return {pid, fd[0]};
}

TEST(NumberingProcesses, ConcurrentTakesAreUniqueAndTheCounterEqualsTheCount) {
  // Eight processes with 200 takes each give 1600 serial numbers and 1600 period numbers in all.
  constexpr int kProcs = 8, kTakes = 200;
  const std::string dir = scratchFolder("procs");
  const std::string serial = dir + "/seqno1", period = dir + "/serseqno", docs = dir + "/qzcrm";
  makeTable(serial, seqno1Fields(), {});
  makeTable(period, periodFields(), {});
  // Every seventh number is held by a document (a tag on the key), so the
  // takes skip numbers while they contend.
  std::vector<std::string> held;
  // Holds A00007, A00014 and so on up to A01995. That covers the range in use, since the 1600th
  // number not divisible by seven is 1866.
  for (int i = 7; i < 2000; i += 7) held.push_back(run("A", i, i)[0]);
  makeDocuments(docs, "tradeno", held, true);

  std::vector<pid_t> kids;
  std::vector<int> reads;
  for (int i = 0; i < kProcs; ++i) {
    auto [pid, fd] = startChild([&, i](int out) {
      // Half the processes poll with a limit and open the tables at every
      // take; the other half wait without limit (sleeping on the lock) and
      // keep the tables open between takes.
      NumberingParams p;
      NumberingTablesOpen kept;
      // Mixing both ways of waiting and both ways of opening makes them compete for the same
      // locks, so neither may rely on the others behaving like itself.
      if (i % 2) {
        p.lockWait = kv::LockWait::unlimited();
        p.keepOpen = &kept;
      } else {
        p.lockWait = kv::LockWait::forMs(20000);
      }
      std::string lines;
      for (int k = 0; k < kTakes; ++k) {
        auto a = getbotno(serial, "qzcrmno", "A", "1", "", docs, "tradeno", p);
        // Half the period takes go to a second month, so two rows grow side by side.
        auto b = getbotn(period, "seqno", "A", "1", "", k % 2 ? "2404" : "2403", 4, "1", "", "", p);
        // The exit codes tell the parent what went wrong: 2 for a failed take and 3 for a failed
        // write.
        if (!a.ok() || !b.ok()) ::_exit(2);
        lines += *a + " " + *b + "\n";
      }
      // Each child writes once, after all its takes. Its 200 lines of 17 characters make 3400
      // bytes, so the results wait in the pipe while the parent is reading from another child.
      if (::write(out, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) ::_exit(3);
    });
    ASSERT_GE(pid, 0);
    kids.push_back(pid);
    reads.push_back(fd);
  }
  std::string all;
  for (int fd : reads) {
    char buf[4096];
    // Reading stops when the child exits and its write end closes, so the pipes are emptied before
    // the children are waited for.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  for (pid_t pid : kids) {
    int st = waitChild(pid, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
  }
  std::set<std::string> serialSeen, periodSeen;
  std::istringstream lines(all);
  for (std::string a, b; lines >> a >> b;) {
    // The insertion fails for a number already seen, which means that two takes were given the
    // same one.
    EXPECT_TRUE(serialSeen.insert(a).second) << "duplicate " << a;
    EXPECT_TRUE(periodSeen.insert(b).second) << "duplicate " << b;
  }
  EXPECT_EQ(serialSeen.size(), size_t{kProcs * kTakes});
  EXPECT_EQ(periodSeen.size(), size_t{kProcs * kTakes});
  // The 1600th number that no document holds.
  std::string expected;
  // Counts upwards, leaving out the multiples of seven, until 1600 free numbers have passed;
  // expected ends as A01866.
  for (int i = 1, free = 0; free < kProcs * kTakes; ++i) {
    if (i % 7) expected = run("A", i, i)[0], ++free;
  }
  for (const std::string& h : held) EXPECT_EQ(serialSeen.count(h), 0u) << h;
  // All numbers have the same width, so the last one in string order is the highest. With 1600
  // different numbers and the 1600th free one as the highest, none was left out.
  EXPECT_EQ(*serialSeen.rbegin(), expected);
  EXPECT_EQ(columnOf(serial, "qzcrmno"), std::vector<std::string>{expected});
  std::vector<std::string> rows = columnOf(period, "seqno");
  std::sort(rows.begin(), rows.end());
  // Each process makes 100 takes for each month, so eight processes bring each row to 0800. The
  // rows are sorted because either month may have been stored first.
  EXPECT_EQ(rows, (std::vector<std::string>{"24030800", "24040800"}));
}

TEST(NumberingProcesses, AProcessKilledHoldingTheLockReleasesIt) {
  // Killed after the lock was taken (nothing stored) and after the counter
  // was stored but before the unlock.
  for (const char* stage : {"locked", "written"}) {
    SCOPED_TRACE(stage);
    const std::string dir = scratchFolder(std::string("kill_") + stage);
    const std::string counter = dir + "/seqno1";
    makeTable(counter, seqno1Fields(), {"A00041"});
    auto other = kv::Table::open(counter, kv::Table::Mode::kShared);
    ASSERT_TRUE(other.ok());
    auto [pid, readFd] = startChild([&](int out) {
      NumberingParams p;
      p.lockWait = kv::LockWait::forMs(5000);
      // Stops the child at the chosen stage while it holds the lock. The byte tells the parent
      // that the stage is reached, and the child then sleeps until it is killed.
      p.probe = [&](std::string_view s) {
        if (s != stage) return;
        if (::write(out, "x", 1) != 1) ::_exit(3);
        for (;;) ::pause();
      };
      (void)getbotno(counter, "qzcrmno", "A", "1", "", "", "", p);
      ::_exit(4);
    });
    ASSERT_GE(pid, 0);
    pollfd pfd{readFd, POLLIN, 0};
    // The limit of ten seconds turns a child that never gets there into a failed test and not an
    // endless read.
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1) << "the child never reached the stage";
    char c;
    ASSERT_EQ(::read(readFd, &c, 1), 1);
    ::close(readFd);

    // The child holds the lock.
    EXPECT_EQ(other.value()->lockFile(kv::LockWait::forMs(50)).code(), kv::Code::kLocked);

    // A second workstation waits without limit (asleep on the lock, its
    // tables kept open) and reports the number it gets.
    auto [waiter, waiterFd] = startChild([&](int out) {
      NumberingParams p;
      NumberingTablesOpen kept;
      p.keepOpen = &kept;
      // Reports that the counter is open, so the parent knows the waiter has got that far before
      // it kills the lock's holder.
      p.probe = [&](std::string_view s) {
        if (s == "opened" && ::write(out, "o", 1) != 1) ::_exit(3);
      };
      auto r = getbotno(counter, "qzcrmno", "A", "1", "", "", "", p);
      // A failure is sent with "!" in front, so the comparison in the parent shows the message and
      // cannot take it for a number.
      const std::string line = r.ok() ? *r : "!" + r.status().message();
      if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
    });
    ASSERT_GE(waiter, 0);
    pollfd wfd{waiterFd, POLLIN, 0};
    ASSERT_EQ(::poll(&wfd, 1, 10000), 1) << "the waiter never opened the counter";
    // Takes the waiter's "o" out of the pipe, so that what is read later is the number alone.
    ASSERT_EQ(::read(waiterFd, &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let it reach the lock wait

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int st = waitChild(pid, std::chrono::seconds(10));
    // The child must have ended by the signal; exit code 4 would mean that the take ran to its end
    // and the lock was not held.
    ASSERT_TRUE(WIFSIGNALED(st));
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(waiterFd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(waiterFd);
    st = waitChild(waiter, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "waiter status " << st;
    const bool stored = std::string(stage) == "written";
    // Killed at "locked", the child stored nothing, so the waiter goes from 41 to A00042. Killed
    // at "written", the counter already says 42, so the waiter gets A00043; the dead child's
    // number is passed over and not given out twice.
    EXPECT_EQ(got, stored ? "A00043" : "A00042");

    // The handle opened before the children started must be able to lock and unlock again, which
    // shows that neither process left a lock behind.
    ASSERT_TRUE(other.value()->lockFile(kv::LockWait::forMs(5000)).ok());
    ASSERT_TRUE(other.value()->unlockFile().ok());
    NumberingParams p;
    p.lockWait = kv::LockWait::forMs(5000);
    auto r = getbotno(counter, "qzcrmno", "A", "1", "", "", "", p);
    ASSERT_TRUE(r.ok()) << r.status().message();
    // One more than the waiter's number, so the waiter did store its result.
    EXPECT_EQ(*r, stored ? "A00044" : "A00043");
  }
}

}  // namespace
}  // namespace kv::shell
