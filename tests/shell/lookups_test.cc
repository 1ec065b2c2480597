/*
 * Checks three table lookups, getfldname, get2fldname and getbfldname, on small code lists that
 * makeList writes to disk. The fixture opens the list as "codes" and keeps a second table
 * selected, so a lookup must work on a table that is not current and leave the selection as it
 * found it. The Lookups tests run with and without an order on the code field and expect the same
 * answers from both. The getbfldname test stands apart: it builds its own workspace and settings
 * and passes the table's path, from which the function opens a cursor of its own.
 */
#include "shell/lookups.h"

#include <gtest/gtest.h>

#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "numbering_util.h"
#include "scratch_util.h"
#include "shell/settings_positions.h"

namespace kv::shell {
namespace {

using testing::scratchFolder;

// A code list: code C10, name C20, amount N10.2, day D, flag L, cnt I, sub C4.
const std::vector<kv::FieldSpec> kListFields = {{"code", 'C', 10}, {"name", 'C', 20}, {"amount", 'N', 10, 2},
                                                {"day", 'D', 8},   {"flag", 'L', 1},  {"cnt", 'I', 4},
                                                {"sub", 'C', 4}};

// Holds what differs between the rows. makeList gives the other fields fixed values that are not
// empty (12.50, true, 7), so a typed empty from a lookup cannot be mistaken for stored data.
struct Row {
  const char* code;
  const char* name;
  const char* sub;
  int day;  // day of March 2024
  bool deleted = false;
};

// Returns the path the caller opens again, so the table is closed first. With withTag the table
// gets a tag on code, which the fixture then names as its order.
std::string makeList(const std::string& dir, const std::vector<Row>& rows, bool withTag) {
  const std::string path = dir + "/codes";
  testing::makeTable(path, kListFields, {}, "code", withTag ? "code" : "");
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok());
  for (const Row& r : rows) {
    std::string rec = t.value()->blankRecord();
    EXPECT_TRUE(t.value()->set(rec, "code", kv::Value::text(r.code)).ok());
    EXPECT_TRUE(t.value()->set(rec, "name", kv::Value::text(r.name)).ok());
    EXPECT_TRUE(t.value()->set(rec, "sub", kv::Value::text(r.sub)).ok());
    EXPECT_TRUE(t.value()->set(rec, "amount", kv::Value::decimal(*kv::Decimal::parse("12.50"))).ok());
    EXPECT_TRUE(t.value()->set(rec, "day", kv::Value::date(*kv::Date::fromYmd(2024, 3, r.day))).ok());
    EXPECT_TRUE(t.value()->set(rec, "flag", kv::Value::boolean(true)).ok());
    EXPECT_TRUE(t.value()->set(rec, "cnt", kv::Value::integer(7)).ok());
    auto recno = t.value()->append(rec);
    EXPECT_TRUE(recno.ok());
    // The mark is set on a row already appended, so a deleted row keeps its place before the rows
    // that follow it.
    if (r.deleted) EXPECT_TRUE(t.value()->setDeleted(*recno, true).ok());
  }
  EXPECT_TRUE(t.value()->close().ok());
  return path;
}

// The parameter says whether the list has the code tag and is opened in its order (true) or is
// read without one (false).
class Lookups : public ::testing::TestWithParam<bool> {
 protected:
  void open(const std::vector<Row>& rows) {
    const std::string dir = scratchFolder(std::string("lookups_") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string path = makeList(dir, rows, GetParam());
    // This table exists just to be the selected one; no lookup reads it.
    testing::makeTable(dir + "/other", {{"x", 'C', 1}});
    kv::OpenOptions opt;
    opt.alias = "codes";
    if (GetParam()) opt.order = "code";
    ASSERT_TRUE(ws_.useTable(path, opt).ok());
    ASSERT_TRUE(ws_.useTable(dir + "/other").ok());
    ASSERT_TRUE(ws_.select("other").ok());
  }
  kv::Value text(const char* s) { return kv::Value::text(s); }
  // Gives "?" for a failed call or a value that is no text, so neither can pass for the ""
  // expected of a miss. It also checks on each call that the selection is unchanged.
  std::string found(const char* code, const char* field = "name") {
    auto v = getfldname(ws_, text(code), "codes", "code", field);
    EXPECT_TRUE(v.ok()) << v.status().message();
    EXPECT_EQ(ws_.selected()->alias(), "other");
    return v.ok() && v->kind() == kv::Value::Kind::kText ? kv::text::rtrim(v->asText()) : "?";
  }

  kv::Workspace ws_;
};

// A10 is stored before A1, so a search by prefix in record order would answer "ten" for A1. "A"
// begins both codes and must still find nothing.
TEST_P(Lookups, WholeValuesMatchTrailingBlanksAside) {
  open({{"A10", "ten", "x", 1}, {"A1", "one", "x", 2}, {"B7", "old", "x", 3, true}, {"B7 ", "new", "x", 4}});
  EXPECT_EQ(found("A1"), "one");
  EXPECT_EQ(found("A1    "), "one");
  EXPECT_EQ(found("A10"), "ten");
  EXPECT_EQ(found("A"), "");
  EXPECT_EQ(found("B7"), "new");  // the deleted row is never found
  // A text field comes back with its full width.
  auto v = getfldname(ws_, text("A1"), "codes", "code", "name");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->asText(), std::string("one") + std::string(17, ' '));
  // "+"-joined return fields.
  EXPECT_EQ(found("A1", "code+sub"), std::string("A1") + std::string(8, ' ') + "x");
}

TEST_P(Lookups, OnlyALongerCodeOrADeletedRowGivesTheTypedEmpty) {
  open({{"A10", "ten", "x", 1}, {"C1", "gone", "x", 2, true}});
  struct Case {
    const char* field;
    kv::Value empty;
  };
  // A miss gives an empty value of the return field's own type, so callers can use it without
  // testing for a miss.
  const Case cases[] = {{"name", kv::Value::text("")},
                        {"amount", kv::Value::decimal(kv::Decimal())},
                        {"day", kv::Value::date(kv::Date())},
                        {"flag", kv::Value::boolean(false)},
                        {"cnt", kv::Value::integer(0)}};
  for (const char* code : {"A1", "C1", "ZZ"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(code) + " " + c.field);
      auto v = getfldname(ws_, text(code), "codes", "code", c.field);
      ASSERT_TRUE(v.ok()) << v.status().message();
      EXPECT_EQ(*v, c.empty);
      EXPECT_TRUE(ws_.cursor("codes")->eof());  // left at the end after a miss
    }
  }
  // The misses above left the table at its end; a lookup must still find a row from there. The
  // stored 12.50 equals 12.5, as the number of decimals does not count.
  auto hit = getfldname(ws_, text("A10"), "codes", "code", "amount");
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(*hit, kv::Value::decimal(*kv::Decimal::parse("12.5")));
}

TEST_P(Lookups, TableStaysOnTheFoundRowAndTheCallersAliasIsSelected) {
  open({{"A1", "one", "x", 1}, {"A2", "two", "y", 2}, {"A3", "three", "y", 3}});
  EXPECT_EQ(found("A2"), "two");
  EXPECT_EQ(ws_.cursor("codes")->recno(), 2u);
  // A2 also has sub "y" and comes first, so matching the second key alone would give "two".
  auto two = get2fldname(ws_, text("A3"), text("y"), "codes", "code", "sub", "name");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(kv::text::rtrim(two->asText()), "three");
  EXPECT_EQ(ws_.cursor("codes")->recno(), 3u);
  // A3 exists but its sub is "y". Both keys must match one row, and a half match is an ordinary
  // miss: ok, with empty text.
  auto none = get2fldname(ws_, text("A3"), text("x"), "codes", "code", "sub", "name");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->asText(), "");
  EXPECT_EQ(ws_.selected()->alias(), "other");

  // An unknown alias, key field or return field is an error, unlike a value not found. The
  // selection must survive these early returns too.
  EXPECT_FALSE(getfldname(ws_, text("A1"), "notopen", "code", "name").ok());
  EXPECT_FALSE(getfldname(ws_, text("A1"), "codes", "nofield", "name").ok());
  EXPECT_FALSE(getfldname(ws_, text("A1"), "codes", "code", "nofield").ok());
  EXPECT_EQ(ws_.selected()->alias(), "other");
}

// The names become part of the test name, from which open makes its scratch folder, so the two
// runs do not share tables.
INSTANTIATE_TEST_SUITE_P(Orders, Lookups, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("tag") : std::string("record"); });

TEST(GetBFldName, JoinsTheRowsOfAQueryUpToTheLimit) {
  const std::string dir = scratchFolder("getbfldname");
  const std::string path = makeList(dir, {{"A1", "one", "x", 1}, {"A10", "ten", "y", 2}, {"B1", "bee", "z", 3},
                                         {"A2", "gone", "w", 4, true}, {"C1", "sea", "v", 5}},
                                    false);
  kv::Workspace ws;
  RuntimeContext ctx;
  ctx.normaliseMarks();
  ASSERT_TRUE(ws.useTable(path, {.alias = "codes"}).ok());
  ASSERT_TRUE(ws.select("codes").ok());
  // Blanks that fill a three-letter name to 20 characters and a one-letter sub to 4.
  const std::string p20 = std::string(17, ' '), s4 = std::string(3, ' ');
  struct Case {
    const char* value;
    const char* fields;
    const char* type;
    int limit;
    std::string expected;
  };
  // A limit of 1 gives the bare value; a higher limit puts a comma after each row, even when one
  // row matches, as for "B" with limit 2. An empty value matches all the rows: limit 3 takes A1,
  // A10 and B1 and stops before C1.
  const Case cases[] = {
      {"", "name", "C", 3, "one" + p20 + ",ten" + p20 + ",bee" + p20 + ","},
      {"", "name", "C", 1, "one" + p20},
      {"A", "sub+code", "C", 5, "x" + s4 + "A1        ,y" + s4 + "A10       ,"},
      // Compared as far as the shorter side: the key A1 matches the value A10.
      {"A10", "sub", "C", 5, "x" + s4 + ",y" + s4 + ","},
      {"Q", "name", "C", 5, ""},
      {"B", "day", "D", 2, "2024.03.03,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.fields);
    auto r = getbfldname(ws, ctx, kv::Value::text(c.value), path, "code", c.fields, c.type, c.limit);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(*r, c.expected);
    EXPECT_EQ(ws.selected()->alias(), "codes");
    EXPECT_EQ(ws.aliases(), std::vector<std::string>{"codes"});  // the temporary cursor is closed
  }
  // The date order mark turns the year-first form with dots into month/day/year with slashes.
  write(ctx, mark::kDateOrder, "1");
  EXPECT_EQ(getbfldname(ws, ctx, kv::Value::text("C"), path, "code", "day", "D", 1).value(), "03/05/2024");
}

}  // namespace
}  // namespace kv::shell
