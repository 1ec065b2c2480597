// The data-group query window and the group form's search: the answer it
// gives, the positioning on the group found, and the window over a real
// installation.
#include "admin/dtgsfmt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "admin/admin_util.h"
#include "admin/dtg_form.h"
#include "admin/gui_util.h"
#include "engine/dbc.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"

namespace kv::admin {
namespace {

using testing::Installation;

// The answer has a fixed width of 20: "G1" gains 18 blanks and 25 letters lose five. Leading
// blanks count towards the width, so "  G1" gains only 16. Quitting gives the same value as an
// empty box, so the caller cannot tell the two apart.
TEST(Dtgsfmt, AnswerIsTheBoxPaddedOrCutToTwentyAndQuitIsBlanks) {
  const struct {
    std::string box, expected;
  } cases[] = {
      {"G1", "G1" + std::string(18, ' ')},
      {"", std::string(20, ' ')},
      {std::string(25, 'X'), std::string(20, 'X')},
      {"  G1", "  G1" + std::string(16, ' ')},  // kept as typed: the whole value is compared
  };
  for (const auto& c : cases) EXPECT_EQ(dtgsfmtAnswer(c.box), c.expected) << c.box;
  EXPECT_EQ(dtgsfmtQuit(), std::string(20, ' '));
}

// Three stored groups with a workspace over them. The order of the members matters: the workspace
// is destroyed first, then the environment it points to, then the installation.
struct Groups {
  explicit Groups(const std::string& name) : inst(name) {
    // Stored out of code order: the cursor's order puts G1 first.
    for (const char* g : {"G3", "G12", "G1"}) inst.addGroup(g, std::string(14, ','));
    // The database is opened in `env` first, because the names "qz!dtg" and "qz!usermark" below
    // refer to it.
    kv::Status db = inst.openAsForm(env, "qz");  // as the form opens it
    EXPECT_TRUE(db.ok()) << db.message();
    ws = std::make_unique<kv::Workspace>(&env);
    kv::OpenOptions o;
    o.order = "dtgn";
    auto c = ws->useTable("qz!dtg", o);
    EXPECT_TRUE(c.ok()) << c.status().message();
    dtg = c.value();
    // A second cursor gives the tests something other than dtg to select, so they can see whether
    // a search restores the selection.
    kv::OpenOptions plain;
    plain.alias = "other";
    EXPECT_TRUE(ws->useTable("qz!usermark", plain).ok());
  }
  std::string current() {
    // Past the last row there is no code to read; this text cannot be mistaken for a group.
    if (dtg->eof()) return "<eof>";
    return kv::text::rtrim(dtg->get("dtgno").value().asText());
  }
  Installation inst;
  kv::Environment env;
  std::unique_ptr<kv::Workspace> ws;
  kv::Cursor* dtg = nullptr;
};

// A code is found only as a whole: "G12" is found, while "G" is not, although all three codes
// begin with it. A miss goes to the first group in code order, G1, and not to G3, which was stored
// first.
TEST(Dtgsfmt, SearchFindsTheWholeCodeElseTheFirstGroupAndReselects) {
  Groups g("search");
  const struct {
    std::string answer;  // what the window leaves in cDtgno
    bool found;
    std::string at;
  } cases[] = {
      {dtgsfmtAnswer("G12"), true, "G12"},
      {dtgsfmtAnswer("G1"), true, "G1"},   // not G12, of which it is a part
      {dtgsfmtAnswer("G"), false, "G1"},   // a part of codes finds none: first group
      {dtgsfmtAnswer("G9"), false, "G1"},
      {dtgsfmtQuit(), false, "G1"},        // quit
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(g.ws->select("other").ok());
    // In code order the rows are G1, G12, G3, so two steps from the top stand on G3. No case
    // expects G3, so a search that leaves the cursor alone fails.
    ASSERT_TRUE(g.dtg->goTop().ok());
    ASSERT_TRUE(g.dtg->skip(2).ok());  // somewhere else first
    std::string asked;
    // The callback plays the window's part: it receives the starting value by reference and leaves
    // the answer in the same string.
    auto r = dtgSearch(*g.ws, [&](std::string& cDtgno) {
      asked = cDtgno;
      cDtgno = c.answer;
    });
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(asked, std::string(20, ' ')) << "cDtgno starts as 20 blanks";
    EXPECT_EQ(r.value(), c.found) << c.answer;
    EXPECT_EQ(g.current(), c.at) << c.answer;
    EXPECT_EQ(g.ws->selected(), g.ws->cursor("other")) << "the cursor selected before";
  }
  // No dtg cursor: a fault, not a crash.
  kv::Workspace empty(&g.env);
  EXPECT_FALSE(dtgSearch(empty, nullptr).ok());
}

TEST(DtgsfmtWindow, OkTakesAKnownOrBlankCodeAndRefusesAnUnknownOne) {
  testing::app();
  Groups g("window");
  // Shorter than the 20 characters of an answer, so any write by a refused OK would show.
  std::string cDtgno = "unchanged";
  {
    dtgsfmt w(g.inst.ctx, *g.ws, cDtgno);
    w.create();
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("資料群組查詢視窗"));
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.pcondflag(), framework::kEditing);
    EXPECT_EQ(w.workspace(), g.ws.get());
    // The box takes ten characters while the answer is 20 wide, so an answer given through the
    // window ends in at least ten blanks.
    EXPECT_EQ(w.box()->text()->maxLength(), 10);
    w.box()->text()->setValue("NOPE");
    w.ok();
    EXPECT_EQ(g.inst.messages.lines().back(), "W此資料不在檔內");
    EXPECT_EQ(cDtgno, "unchanged");
    // After a refusal the window stays open, and the same window then accepts a known code.
    EXPECT_FALSE(w.released());
    w.box()->text()->setValue("G12");
    w.ok();
    EXPECT_TRUE(w.released());
    EXPECT_EQ(cDtgno, dtgsfmtAnswer("G12"));
  }
  // OK with an empty box and Quit with G3 typed give the same 20 blanks: quitting drops what the
  // box holds.
  for (bool viaQuit : {false, true}) {
    cDtgno = "unchanged";
    dtgsfmt w(g.inst.ctx, *g.ws, cDtgno);
    w.create();
    w.show();
    w.box()->text()->setValue(viaQuit ? "G3" : "");
    if (viaQuit) w.quit();
    else w.ok();
    EXPECT_TRUE(w.released());
    EXPECT_EQ(cDtgno, std::string(20, ' ')) << viaQuit;
  }
}

TEST(DtgsfmtWindow, TheGroupFormsSearchButtonGoesToTheGroupAnswered) {
  testing::app();
  Installation inst("formsearch");
  // G12 is neither first nor last, both as stored and in code order, so going to the top or the
  // bottom would not reach it.
  for (const char* g : {"G3", "G12", "G1"}) inst.addGroup(g, std::string(14, ','));
  dtgform f(inst.ctx, nullptr);
  f.create({"7", "2"});
  f.show();
  bool opened = false;
  // The press below does not return while the modal window is open, so the steps are queued
  // beforehand and run from the window's event loop. `opened` shows that they really met the query
  // window.
  QTimer::singleShot(0, [&] {
    if (auto* w = qobject_cast<dtgsfmt*>(QApplication::activeModalWidget())) {
      opened = true;
      w->box()->text()->setValue("G12");
      w->ok();
    }
  });
  f.findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))->press(framework::BarButton::kSearch);
  EXPECT_TRUE(opened);
  kv::Cursor* c = f.workspace()->cursor("dtg");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(kv::text::rtrim(c->get("dtgno").value().asText()), "G12");
  // After the search the form's workspace has dtg selected, the cursor that stands on the group
  // found.
  EXPECT_EQ(f.workspace()->selected(), c);
  EXPECT_EQ(kv::text::rtrim(f.findChild<framework::fgetkey*>("Fgetkey1")->text()->value()), "G12")
      << "the form is redrawn";
}

}  // namespace
}  // namespace kv::admin
