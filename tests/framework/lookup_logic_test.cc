// The code check of the lookup fields in every branch, the four ways of
// looking a code up, and the data-group test.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/lookup_logic.h"
#include "lookup_util.h"
#include "shell/settings_positions.h"

namespace kvfw {
namespace {

using kv::framework::FieldClass;
using kv::framework::FormState;
using kv::framework::LeaveVerdict;
using kv::framework::LookupProps;
using kv::framework::LookupWay;

TEST(DataGroupTest, WholeCodesOfTheListPass) {
  // A code must equal a whole entry: "G" is just the start of G1, and G100 runs past G10. Blanks
  // around entries and codes do not count, and the last comma may be missing. The gap in "G1,,G2"
  // does not make an empty code a member, and an empty list holds nothing.
  struct Case {
    const char* list;
    const char* code;
    bool has;
  } cases[] = {
      {"G1,G10,", "G10", true},   {"G1,G10,", "G1", true},  {"G1,G10,", "G", false},
      {"G1,G10,", "G100", false}, {"G1,G10", "G10", true},  {" G1 , G10 ", "G10  ", true},
      {"G1,,G2", "G2", true},     {"G1,,G2", "", false},    {"", "G1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::framework::dtgListHas(c.list, c.code), c.has) << c.list << " / " << c.code;
}

TEST(DataGroupTest, BlankCodeAndNoRestrictionPass) {
  kv::shell::RuntimeContext ctx;
  ctx._xDtglist = "G1,G10,";
  // With the mark at 0 the list is not applied, so X9 passes although it is not in it.
  ctx._xDtgmark = 0;
  EXPECT_TRUE(kv::framework::dataGroupPasses(ctx, "X9"));
  ctx._xDtgmark = 1;
  EXPECT_FALSE(kv::framework::dataGroupPasses(ctx, "X9"));
  EXPECT_FALSE(kv::framework::dataGroupPasses(ctx, "G"));
  EXPECT_TRUE(kv::framework::dataGroupPasses(ctx, "G10"));
  // A blank code passes here even though dtgListHas says no to an empty one, so the blank test has
  // to come before the list is searched.
  EXPECT_TRUE(kv::framework::dataGroupPasses(ctx, "   "));
}

// The steps in their order, with a lookup that reports what the table holds.
TEST(LeaveCheckTest, EveryBranchInOrder) {
  // As the row names show, state 1 is adding, 3 is editing and 7 follows an undo. pmainkey
  // separates the record's own key from a reference to another table: a key that is found is
  // refused while adding, but a reference that is found is accepted.
  struct Case {
    const char* name;
    int state;
    bool mark;
    // Null and empty are separate rows, since both must be accepted without a lookup.
    std::optional<std::string> value;
    bool pmainkey;
    bool exitcond;
    int found;  // 1 found, 0 not found, -1 the lookup fails
    LeaveVerdict verdict;
    // Shows the order of the steps. With the exit condition true the lookup still runs, and its
    // miss is then forgiven; the mark and the blank values are settled before any lookup.
    bool lookedUp;
  } cases[] = {
      {"mark accepts without lookup", 1, true, "A1", true, false, 1, LeaveVerdict::kAccept, false},
      {"after undo", 7, false, "ZZ", false, false, 0, LeaveVerdict::kAccept, false},
      {"null", 3, false, std::nullopt, false, false, 0, LeaveVerdict::kAccept, false},
      {"empty", 3, false, "", false, false, 0, LeaveVerdict::kAccept, false},
      {"blank record key while adding", 1, false, "   ", true, false, 0, LeaveVerdict::kAccept, false},
      {"existing record key while adding", 1, false, "A1", true, false, 1, LeaveVerdict::kKeyExists, true},
      {"new record key while adding", 1, false, "ZZ", true, false, 0, LeaveVerdict::kAccept, true},
      {"record key found while editing", 3, false, "A1", true, false, 1, LeaveVerdict::kAccept, true},
      {"record key missing while editing", 3, false, "ZZ", true, false, 0, LeaveVerdict::kNotInTable, true},
      {"reference found", 1, false, "A1", false, false, 1, LeaveVerdict::kAccept, true},
      {"reference missing", 1, false, "ZZ", false, false, 0, LeaveVerdict::kNotInTable, true},
      {"reference missing, exit condition true", 3, false, "ZZ", false, true, 0, LeaveVerdict::kAccept, true},
      {"lookup fails", 3, false, "A1", false, false, -1, LeaveVerdict::kLookupFailed, true},
  };
  for (const Case& c : cases) {
    FormState st;
    st.pcondflag = c.state;
    if (c.mark) st.pfuture2 = kv::framework::kWindowsMark;
    LookupProps p;
    p.pmainkey = c.pmainkey;
    if (c.exitcond) p.pexitcond = [] { return true; };
    int lookups = 0;
    // The lookup is passed in, so the test can count its calls and make it fail. An error is
    // different from "not found" and has its own verdict.
    auto r = kv::framework::leaveCheck(st, p, c.value, [&]() -> kv::Result<bool> {
      ++lookups;
      if (c.found < 0) return kv::Status(kv::Code::kIoError, "broken");
      return c.found == 1;
    });
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    EXPECT_EQ(r.lookedUp, c.lookedUp) << c.name;
    // Counts the real calls, so lookedUp cannot claim a lookup that did not happen or hide a
    // second one.
    EXPECT_EQ(lookups, c.lookedUp ? 1 : 0) << c.name;
    EXPECT_TRUE(st.pfuture2.empty()) << c.name << ": the mark is consumed";
    if (c.verdict == LeaveVerdict::kKeyExists) EXPECT_EQ(r.message, "W此編號已存在檔內");
    if (c.verdict == LeaveVerdict::kNotInTable) EXPECT_EQ(r.message, "W此資料不在檔內");
    if (c.verdict == LeaveVerdict::kAccept) EXPECT_TRUE(r.message.empty()) << c.name;
  }
}

TEST(LeaveCheckTest, TheMarkIsConsumedOnceAndTheNextLeaveChecks) {
  FormState st;
  // While adding, a record key that exists is refused. The first leave is accepted just because of
  // the mark, and the second, with the same value, meets the normal check.
  st.pcondflag = 1;
  st.pfuture2 = kv::framework::kWindowsMark;
  LookupProps p;
  p.pmainkey = true;
  auto found = []() -> kv::Result<bool> { return true; };
  EXPECT_TRUE(kv::framework::leaveCheck(st, p, std::string("A1"), found).accepted());
  EXPECT_EQ(kv::framework::leaveCheck(st, p, std::string("A1"), found).verdict, LeaveVerdict::kKeyExists);
}

TEST(LookupWayTest, ClassesAndSettings) {
  kv::shell::RuntimeContext ctx;
  ctx.normaliseMarks();
  LookupProps p;
  EXPECT_EQ(kv::framework::lookupWay(FieldClass::kBgetkey, p, ctx), LookupWay::kIndexTrimmed);
  EXPECT_EQ(kv::framework::lookupWay(FieldClass::kFgetkey, p, ctx), LookupWay::kQueryWhole);
  // Stays set for the rest of the test. It moves kFgetkey from the query to the index, and the
  // value is then sought as it stands.
  p.pquickseek = true;
  EXPECT_EQ(kv::framework::lookupWay(FieldClass::kFgetkey, p, ctx), LookupWay::kIndexAsIs);
  // This setting sends kBgetkey to the prefix query even with pquickseek still on.
  kv::shell::write(ctx, kv::shell::mark::kLookupByQuery, "1");
  EXPECT_EQ(kv::framework::lookupWay(FieldClass::kBgetkey, p, ctx), LookupWay::kQueryPrefix);
  EXPECT_EQ(kv::framework::lookupWay(FieldClass::kFgetkey, p, ctx), LookupWay::kIndexAsIs) << "61 is bgetkey's only";
  EXPECT_EQ(LookupProps::forClass(FieldClass::kBgetkey).pshowcol, 5);
  EXPECT_EQ(LookupProps::forClass(FieldClass::kFgetkey).pshowcol, 20);
}

using LookupCodeTest = LookupTest;

// ctm holds A1, A10 and B2.
TEST_F(LookupCodeTest, FourWaysOverOneTable) {
  kv::Workspace& ws = callerWorkspace();
  LookupProps p;  // the class defaults name ctm, ctmn, ctmno
  // The values tell the ways apart. "A" is no code, so just the prefix query finds it, through A1.
  // " A1 " is found by the trimmed index alone, because the other ways keep the leading blank.
  // Trailing blanks do no harm to the whole query, as the padded B2 shows.
  struct Case {
    LookupWay way;
    const char* value;
    bool found;
  } cases[] = {
      {LookupWay::kQueryPrefix, "A", true},    {LookupWay::kQueryPrefix, "A1", true},
      {LookupWay::kQueryPrefix, " A1", false}, {LookupWay::kQueryPrefix, "C", false},
      {LookupWay::kIndexTrimmed, "A", false},  {LookupWay::kIndexTrimmed, "A1", true},
      {LookupWay::kIndexTrimmed, " A1 ", true}, {LookupWay::kIndexTrimmed, "A100", false},
      {LookupWay::kIndexAsIs, "A1", true},     {LookupWay::kIndexAsIs, " A1", false},
      {LookupWay::kIndexAsIs, "A", false},     {LookupWay::kQueryWhole, "A1", true},
      {LookupWay::kQueryWhole, "A", false},    {LookupWay::kQueryWhole, " A1", false},
      {LookupWay::kQueryWhole, "B2        ", true},
  };
  for (const Case& c : cases) {
    auto r = kv::framework::lookupCode(ctx, ws, p, c.way, c.value);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(r.value(), c.found) << static_cast<int>(c.way) << " '" << c.value << "'";
  }
  // After 15 lookups the caller's own table is the one alias left, so queries cannot pile up
  // cursors in a workspace.
  EXPECT_EQ(ws.aliases().size(), 1u) << "the query cursors are closed again";
}

TEST_F(LookupCodeTest, IndexWaysMoveTheTableQueriesDoNot) {
  kv::Workspace& ws = callerWorkspace();
  kv::Cursor* ctm = ws.cursor("ctm");
  // Starts on a row other than the one looked up, so that a move can be seen.
  ASSERT_TRUE(ctm->goTop().ok());  // A1
  LookupProps p;
  ASSERT_TRUE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kQueryWhole, "B2").value());
  EXPECT_EQ(txt(ctm, "ctmno"), "A1");
  ASSERT_TRUE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kIndexTrimmed, "B2").value());
  EXPECT_EQ(txt(ctm, "ctmno"), "B2");
  // A failed index lookup leaves the table at its end and not on the old row, so a caller that
  // still needs its row has to save the position first.
  ASSERT_FALSE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kIndexTrimmed, "Q").value());
  EXPECT_TRUE(ctm->eof());
}

TEST_F(LookupCodeTest, ATableInAnotherOrderKeepsItsOrder) {
  kv::Workspace& ws = newWorkspace();
  ASSERT_TRUE(ws.useTable("qz!ctm").ok());  // record order
  LookupProps p;
  auto r = kv::framework::lookupCode(ctx, ws, p, LookupWay::kIndexAsIs, "A10");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_TRUE(r.value());
  kv::Cursor* c = ws.cursor("ctm");
  // The index way needs an order to seek by; the table must get its own back, here none, while
  // staying on the row that was found.
  EXPECT_EQ(c->order(), "");
  EXPECT_EQ(txt(c, "ctmno"), "A10");
  // Stepping on from A10 shows that the cursor is still usable after the order was put back.
  ASSERT_TRUE(c->skip(1).ok());
  EXPECT_EQ(txt(c, "ctmno"), "B2");
}

// Another workstation's new code is found by a table opened before it was
// added, both by the index ways and by the query ways.
TEST_F(LookupCodeTest, ACodeAddedElsewhereAfterOpeningIsFound) {
  kv::Workspace& ws = callerWorkspace();
  LookupProps p;
  // Proves that C7 is not there yet, and makes the open table read before the row is added.
  ASSERT_FALSE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kIndexTrimmed, "C7").value());
  {
    // An environment of its own shares no open table with the caller's, so the new row can reach
    // the caller only through the files. The block ends before the lookups, and `other` is
    // destroyed before the environment it points to.
    kv::Environment elsewhere;
    ASSERT_TRUE(elsewhere.attachFolder("qz", qz).ok());
    kv::Workspace other(&elsewhere);
    kv::Result<kv::Cursor*> ctm = other.useTable("qz!ctm");
    ASSERT_TRUE(ctm.ok());
    ASSERT_TRUE((*ctm)->append().ok());
    ASSERT_TRUE((*ctm)->set("ctmno", kv::Value::text("C7")).ok());
    ASSERT_TRUE((*ctm)->send(kv::Scope::kCurrentRow, false).ok());
  }
  for (LookupWay way : {LookupWay::kIndexTrimmed, LookupWay::kIndexAsIs, LookupWay::kQueryWhole, LookupWay::kQueryPrefix}) {
    auto r = kv::framework::lookupCode(ctx, ws, p, way, "C7");
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_TRUE(r.value()) << static_cast<int>(way);
  }
}

TEST_F(LookupCodeTest, MissingTableOrFieldFails) {
  kv::Workspace& ws = callerWorkspace();
  LookupProps p;
  // A missing table or field must give a failed result and not a plain false, which would look
  // like a code that is not in the table.
  p.pshowselect = "nothere";
  EXPECT_FALSE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kQueryWhole, "A1").ok());
  // Back to the defaults, so the wrong key field is the single cause of the second failure.
  p = LookupProps();
  p.pshowkey = "nofield";
  EXPECT_FALSE(kv::framework::lookupCode(ctx, ws, p, LookupWay::kIndexTrimmed, "A1").ok());
}

TEST(LookupResultTest, PaddedResults) {
  // The result is three fixed columns of 16, 5 and 3 bytes: "Taipei" gets 10 blanks, "1" gets 4
  // and "100" fills its column, 24 in all. Callers can cut the parts out by position.
  const std::string city = kv::framework::city1Result("Taipei", "1", "100");
  EXPECT_EQ(city.size(), 24u);
  EXPECT_EQ(city.substr(0, 16), "Taipei          ");
  EXPECT_EQ(city.substr(16, 5), "1    ");
  EXPECT_EQ(city.substr(21, 3), "100");
  EXPECT_EQ(kv::framework::phraseResult("Hi").size(), 40u);
  // A Chinese character is never split by the cut.
  const std::string big5 = kv::big5::fromUtf8("一二三四五六七八九十一二三四五六七八九十一");
  // The text has 21 characters of two bytes, 42 in all. The cut at 40 bytes keeps 20 whole
  // characters and drops the last one.
  const std::string cut = kv::framework::phraseResult(big5);
  EXPECT_EQ(cut.size(), 40u);
  EXPECT_EQ(cut, big5.substr(0, 40));
}

}  // namespace
}  // namespace kvfw
