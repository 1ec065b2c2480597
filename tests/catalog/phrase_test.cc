// The phrase list over a real data folder: five-digit numbers set on entry
// and never renumbered, blank texts dropped at the save, the list in text
// order afterwards, the view opened and closed in the workspace it is given,
// and the phrase picker offering what was saved.
#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "catalog/list_editors.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/grid_logic.h"
#include "framework/lookup_windows.h"
#include "schema/catalog.h"

namespace kv::catalog {
namespace {

using testing::b5;
using testing::cursorRows;
using testing::Installation;
using Rows = std::vector<std::vector<std::string>>;

// The phrase list in a workspace that stands for the program's main one.
struct Phrases : testing::OpenEditor {
  explicit Phrases(Installation& inst) : OpenEditor(inst, phraseMember()) {}
  kv::Workspace& main = ws;
  void type(const std::string& utf8) { OpenEditor::type("phrasename", utf8); }
};

void seed(Installation& inst) {
  inst.addRow("phrase", {{"phraseno", "00001"}, {"phrasename", "請稍候"}});
  inst.addRow("phrase", {{"phraseno", "00002"}, {"phrasename", "已回電"}});
  inst.addRow("phrase", {{"phraseno", "00003"}, {"phrasename", "下次再聯絡"}});
}

TEST(PhraseList, NumbersAreSetOnEntryAndNeverRenumbered) {
  Installation inst;
  seed(inst);
  Phrases p(inst);
  const Rows shown = cursorRows(p.c(), {"phraseno", "phrasename"});
  ASSERT_EQ(shown.size(), 3u);
  p.editor.edit();
  p.appendRow();
  ASSERT_TRUE(p.editor.enterNumberCell().ok());
  p.type("謝謝您");
  EXPECT_EQ(cursorRows(p.c(), {"phraseno"}).back(), std::vector<std::string>{"00004"});
  ASSERT_TRUE(p.editor.enterNumberCell().ok());  // a number that is set stays
  EXPECT_EQ(cursorRows(p.c(), {"phraseno"}).back(), std::vector<std::string>{"00004"});
  // After a deletion the next new row takes the number the last row has.
  ASSERT_TRUE(framework::gotoRowNumber(p.c(), 1).ok());
  ASSERT_TRUE(p.editor.deleteRow().ok());
  Rows afterDelete = cursorRows(p.c(), {"phraseno"});
  ASSERT_EQ(afterDelete.size(), 3u);
  EXPECT_EQ(afterDelete.back(), std::vector<std::string>{"00004"}) << "never renumbered";
  p.appendRow();
  ASSERT_TRUE(p.editor.enterNumberCell().ok());
  p.type("好的");
  EXPECT_EQ(cursorRows(p.c(), {"phraseno"}).back(), std::vector<std::string>{"00004"});
  // A phrase whose number cell was never entered keeps a blank number.
  p.appendRow();
  p.type("明天見");
  // A number without a text disappears.
  p.appendRow();
  ASSERT_TRUE(p.editor.enterNumberCell().ok());

  EXPECT_EQ(p.editor.save(), framework::kOutcomeCommit);
  EXPECT_EQ(inst.messages().lines().back(), "S存檔完畢!");
  Rows stored = cursorRows(p.c(), {"phraseno", "phrasename"});
  Rows want = {shown[1], shown[2], {"00004", "謝謝您"}, {"00004", "好的"}, {"", "明天見"}};
  ASSERT_EQ(stored.size(), want.size());
  // The view comes back in text order (as stored bytes), so the numbers no
  // longer follow the rows.
  std::vector<std::string> texts;
  for (const auto& r : stored) texts.push_back(b5(r[1]));
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  std::sort(stored.begin(), stored.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(stored, want);
}

TEST(PhraseList, WorksInTheGivenWorkspaceAndClosesItsViewThere) {
  Installation inst;
  Phrases p(inst);
  EXPECT_TRUE(p.main.cursor("phrase_v"));
  EXPECT_EQ(p.main.selected(), p.editor.list());
  p.editor.close();
  EXPECT_FALSE(p.main.cursor("phrase_v"));
}

TEST(PhraseList, SavedPhrasesAreOfferedByThePicker) {
  Installation inst;
  seed(inst);
  {
    Phrases p(inst);
    p.editor.edit();
    p.appendRow();
    p.type("新片語");
    ASSERT_EQ(p.editor.save(), framework::kOutcomeCommit);
    p.editor.close();
  }
  framework::setLookupViews([](std::string_view name) -> const kv::ViewSpec* {
    if (const kv::ViewSpec* v = schema::findView(schema::qzCatalog(), name)) return v;
    return schema::findView(schema::yqCatalog(), name);
  });
  const framework::LookupWindowSpec* spec = framework::lookupWindowSpec("seekphra");
  ASSERT_TRUE(spec);
  kv::Workspace ws(&inst.env());
  framework::LookupList list(inst.ctx(), ws, *spec);
  kv::Status st = list.open("");
  ASSERT_TRUE(st.ok()) << st.message();
  list.fetchAll();
  std::vector<std::string> offered;
  for (int r = 0; r < list.rowCount(); ++r) offered.push_back(testing::utf8(kv::text::trim(list.cell(r, 0))));
  std::vector<std::string> want = {"請稍候", "已回電", "下次再聯絡", "新片語"};
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return b5(a) < b5(b); });
  EXPECT_EQ(offered, want);
}

}  // namespace
}  // namespace kv::catalog
