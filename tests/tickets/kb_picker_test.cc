// The knowledge-base fill of the ticket form: which stored cases match a
// ticket's categories, what the picker's ticks make of the ticket's problem
// and solution, and the button's whole run over a real installation.
#include <algorithm>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/form_state.h"
#include "tickets/kb_picker_logic.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

using Outcome = KbFill::Outcome;

// Pads each code to a fixed width (10 for the number and supplier category, 40 for the three
// levels), so the matching has to cope with trailing blanks. The problem and solution texts stay
// unset; a test that needs them assigns them afterwards.
KbCase caseOf(const char* wayno, const char* sup, const char* big, const char* mid, const char* small) {
  KbCase c;
  c.wayno = text::pad(wayno, 10);
  c.supkindno = text::pad(sup, 10);
  c.bkindno = text::pad(big, 40);
  c.mkindno = text::pad(mid, 40);
  c.skindno = text::pad(small, 40);
  return c;
}

// The comparison is one-sided: a blank criterion puts no condition on the case, but a blank field
// in the case fails a criterion that is given. So noMid passes with no criteria at all and fails
// as soon as DRY is asked for at level 2.
TEST(KnowledgeFill, ACaseMatchesWhenEveryCriterionGivenEqualsItsFieldWhole) {
  const KbCase full = caseOf("W1", "S1", "SKIN", "DRY", "FACE");
  const KbCase noMid = caseOf("W2", "S1", "SKIN", "", "");
  const KbCase longer = caseOf("W3", "S1", "SKINCARE", "DRY", "FACE");
  struct Case {
    const char* what;
    // Refers to one of the three cases above, which must outlive the table.
    const KbCase& kase;
    KbCriteria k;
    bool matches;
  } cases[] = {
      {"no criteria: every case", full, {}, true},
      {"no criteria: a case with blank fields", noMid, {}, true},
      {"all four equal", full, {"S1", "SKIN", "DRY", "FACE"}, true},
      {"trailing and leading blanks aside", full, {"S1        ", " SKIN", "DRY  ", "FACE"}, true},
      {"level 3 blank: any level 3", full, {"", "SKIN", "DRY", ""}, true},
      {"a blank level 2 fails a level 2", noMid, {"", "SKIN", "DRY", ""}, false},
      {"another supplier category", full, {"S2", "", "", ""}, false},
      {"a level 1 that begins another's text", longer, {"", "SKIN", "", ""}, false},
      {"another level 3", full, {"", "", "", "HAND"}, false},
      {"case differs", full, {"", "skin", "", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(caseMatches(c.kase, c.k), c.matches) << c.what;
}

// An answer is the quit flag followed by one tick per case, matched by position. Quitting wins
// over a tick already set, as the first row shows. An empty list ends like a quit, with the
// message, while OK without a tick on a non-empty list is silent.
TEST(KnowledgeFill, TheTicksDecideTheProblemAndSolution) {
  KbCase a = caseOf("W1", "", "", "", "");
  a.askmemo = "ask one";
  a.wksos = "fix one";
  KbCase b = caseOf("W2", "", "", "", "");
  b.askmemo = "ask two";
  b.wksos = "fix two";
  const std::vector<KbCase> two = {a, b};
  struct Case {
    const char* what;
    std::vector<KbCase> cases;
    KbAnswer answer;
    Outcome outcome;
    std::string message, ask, fix;
  } cases[] = {
      {"quit", two, {true, {true, false}}, Outcome::kNoCase, kMsgNoCaseTaken, "", ""},
      {"nothing matched", {}, {false, {}}, Outcome::kNoCase, kMsgNoCaseTaken, "", ""},
      {"OK with no tick", two, {false, {false, false}}, Outcome::kNoneTicked, "", "", ""},
      {"the second ticked", two, {false, {false, true}}, Outcome::kFilled, "", "ask two", "fix two"},
      {"both ticked", two, {false, {true, true}}, Outcome::kSeveral, kMsgOneCaseOnly, "", ""},
  };
  // Only the kFilled row carries texts. Code that copies askmemo and ansmemo without looking at
  // the outcome first would replace the typed texts with empty ones.
  for (const Case& c : cases) {
    const KbFill f = fillFromAnswer(c.cases, c.answer);
    EXPECT_EQ(f.outcome, c.outcome) << c.what;
    EXPECT_EQ(f.message, c.message) << c.what;
    EXPECT_EQ(f.askmemo, c.ask) << c.what;
    EXPECT_EQ(f.ansmemo, c.fix) << c.what;
  }
}

// Cases stored out of number order, with Big5 texts.
void storeCases(Installation& in) {
  // Stored first although its number is third, so storage order cannot pass for number order.
  in.addRow("qz!wkway", {{"wayno", "W3"}, {"bkindno", "SKIN"}, {"mkindno", "DRY"}, {"skindno", "FACE"},
                         {"askmemo", b5("臉部乾燥")}, {"wksos", b5("加強保濕")}});
  // The one case with a supplier category, so asking for S1 leaves W1 alone.
  in.addRow("qz!wkway", {{"wayno", "W1"}, {"supkindno", "S1"}, {"bkindno", "SKIN"}, {"mkindno", "DRY"},
                         {"askmemo", "ask W1"}, {"wksos", "fix W1"}});
  // Has no level 2, so it is listed for SKIN alone and drops out once DRY is asked for as well.
  in.addRow("qz!wkway", {{"wayno", "W2"}, {"bkindno", "SKIN"}, {"askmemo", "ask W2"}, {"wksos", "fix W2"}});
  // Level 2 equals DRY and level 1 merely begins with SKIN, so nothing but a whole comparison of
  // level 1 keeps this case out.
  in.addRow("qz!wkway", {{"wayno", "W4"}, {"bkindno", "SKINCARE"}, {"mkindno", "DRY"}});
}

// Keeps the order of the cases, so comparing the result checks the sequence as well as the
// selection.
std::vector<std::string> numbers(const std::vector<KbCase>& cases) {
  std::vector<std::string> out;
  for (const KbCase& c : cases) out.push_back(text::trim(c.wayno));
  return out;
}

TEST(KnowledgeFill, TheStoredCasesMatchingATicketComeInNumberOrder) {
  Installation in("0");
  storeCases(in);
  using V = std::vector<std::string>;
  struct Case {
    KbCriteria k;
    V expect;
  } cases[] = {
      {{}, V{"W1", "W2", "W3", "W4"}},
      {{"", "SKIN", "", ""}, V{"W1", "W2", "W3"}},
      {{"", "SKIN", "DRY", ""}, V{"W1", "W3"}},
      {{"S1", "SKIN", "DRY", ""}, V{"W1"}},
      {{"", "NONE", "", ""}, V{}},
  };
  // Gives the last check of this test a known starting point: the lookups that follow must leave
  // this cursor selected.
  ASSERT_TRUE(in.ws().select(kHeaderAlias).ok());
  for (const Case& c : cases) {
    auto got = matchingCases(in.ctx(), in.ws(), c.k);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(numbers(*got), c.expect) << c.k.bkindno << "/" << c.k.mkindno;
  }
  auto all = matchingCases(in.ctx(), in.ws(), {});
  ASSERT_TRUE(all.ok());
  // With no criteria the list is W1, W2, W3, W4, so index 2 is W3, the row stored first; its memo
  // has to follow it through the ordering.
  EXPECT_EQ((*all)[2].askmemo, b5("臉部乾燥")) << "the memo texts as stored";
  EXPECT_EQ(in.ws().selected()->alias(), kHeaderAlias) << "the caller's cursor stays selected";
}

// The ticket being added, with categories and typed texts.
void startTicket(Installation& in, const char* big, const char* mid) {
  ASSERT_TRUE(in.ticket().newTicket().ok());
  Cursor* h = in.ticket().header();
  ASSERT_TRUE(h->set("bkindno", Value::text(text::pad(big, 40))).ok());
  ASSERT_TRUE(h->set("mkindno", Value::text(text::pad(mid, 40))).ok());
  // Recognisable texts, so a later check can tell a ticket left alone from one that was filled or
  // blanked.
  ASSERT_TRUE(h->set("askmemo", Value::text("typed ask")).ok());
  ASSERT_TRUE(h->set("ansmemo", Value::text("typed fix")).ok());
}

TEST(KnowledgeFill, TheButtonFillsTheTicketBeingEnteredFromOneTickedCase) {
  Installation in("0");
  storeCases(in);
  int opened = 0;
  std::vector<std::string> listed;
  // Builds a picker that stands in for the user. The wanted numbers and the quit flag are copied
  // into it because they are parameters gone once this call returns; the counter and the list
  // belong to the test and are shared by reference.
  auto tickNumber = [&](std::vector<std::string> wanted, bool quit = false) -> KbPicker {
    return [&, wanted, quit](const std::vector<KbCase>& cases) {
      ++opened;
      listed = numbers(cases);
      // One tick is added per case in the order received: wanting W3 from the list W1, W3 gives
      // false, true.
      KbAnswer a{quit, {}};
      for (const KbCase& c : cases)
        a.ticked.push_back(std::find(wanted.begin(), wanted.end(), text::trim(c.wayno)) != wanted.end());
      return a;
    };
  };

  // Only viewing: nothing happens, the picker does not open.
  auto none = knowledgeFill(in.ctx(), in.ws(), framework::kBrowsing, tickNumber({"W1"}));
  ASSERT_TRUE(none.ok());
  // An empty optional inside a good status means the fill did not run. A run that ends without
  // filling, such as a quit, still holds a value.
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(opened, 0);

  startTicket(in, "SKIN", "DRY");
  // The steps share one ticket, so the one that fills must come last; the earlier ones expect the
  // typed texts still in place.
  struct Step {
    const char* what;
    std::vector<std::string> ticks;
    bool quit;
    std::vector<std::string> messages;
    std::string ask, fix;
  } steps[] = {
      {"quit", {"W1"}, true, {"S無資料代入"}, "typed ask", "typed fix"},
      {"no tick", {}, false, {}, "typed ask", "typed fix"},
      {"two ticks", {"W1", "W3"}, false, {"S問題參考僅能選擇一項"}, "typed ask", "typed fix"},
      {"one tick", {"W3"}, false, {}, b5("臉部乾燥"), b5("加強保濕")},
  };
  for (const Step& s : steps) {
    // Without this, messages of the previous step would be counted in the whole-list comparison
    // below.
    in.messages().clear();
    auto done = knowledgeFill(in.ctx(), in.ws(), in.state().pcondflag, tickNumber(s.ticks, s.quit));
    ASSERT_TRUE(done.ok()) << done.status().message();
    ASSERT_TRUE(done->has_value()) << s.what;
    // W2 lacks level 2 and W4 has another level 1. W1 has a supplier category and W3 has none, yet
    // both are listed, since the ticket gives none.
    EXPECT_EQ(listed, (std::vector<std::string>{"W1", "W3"})) << s.what;
    EXPECT_EQ(in.messages().lines(), s.messages) << s.what;
    EXPECT_EQ(in.shown(kHeaderAlias, "askmemo"), s.ask) << s.what;
    EXPECT_EQ(in.shown(kHeaderAlias, "ansmemo"), s.fix) << s.what;
  }

  // No case for the ticket's categories: the picker opens empty, then the
  // message; the texts stay.
  ASSERT_TRUE(in.ticket().header()->set("bkindno", Value::text(text::pad("NONE", 40))).ok());
  in.messages().clear();
  auto empty = knowledgeFill(in.ctx(), in.ws(), in.state().pcondflag, tickNumber({}));
  ASSERT_TRUE(empty.ok());
  // The last step left W1 and W3 here, so an empty list proves that the picker was opened again.
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(in.messages().lines(), std::vector<std::string>{"S無資料代入"});
  EXPECT_EQ(in.shown(kHeaderAlias, "askmemo"), b5("臉部乾燥"));

  // The fill lives in the ticket's buffer only: undo drops it.
  ASSERT_TRUE(in.ticket().undo().ok());
  EXPECT_EQ(in.storedTickets(), std::vector<std::string>{});
}

// A stored case whose memo cannot be read (its block lies past the end of
// the memo file) stops the fill with the engine's message: the picker does
// not open on a list with a blank problem text, and the ticket keeps its
// texts.
TEST(KnowledgeFill, ACaseThatCannotBeReadIsToldAndFillsNothing) {
  Installation in("0");
  storeCases(in);
  // Must follow the storing of the cases, and W1 has to be one that matches the ticket's
  // categories, so that the damaged memo belongs to a case due to be listed.
  in.damageMemo("wkway", "wayno", "W1", "askmemo");
  startTicket(in, "SKIN", "DRY");
  int opened = 0;
  auto done = knowledgeFill(in.ctx(), in.ws(), in.state().pcondflag, [&](const std::vector<KbCase>&) {
    ++opened;
    // Ticks the first case, so that a picker opened by mistake would attempt a fill and not pass
    // unnoticed.
    return KbAnswer{false, {true}};
  });
  // A read failure comes back in the status, unlike a quit or an empty list, which are good
  // results with a message to the user.
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.status().message().find("備註"), std::string::npos) << done.status().message();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(in.shown(kHeaderAlias, "askmemo"), "typed ask");
  EXPECT_EQ(in.shown(kHeaderAlias, "ansmemo"), "typed fix");
  // The selection has to be restored on the failing path too.
  EXPECT_EQ(in.ws().selected()->alias(), kHeaderAlias) << "the caller's cursor stays selected";
}

}  // namespace
}  // namespace kv::tickets::testing
