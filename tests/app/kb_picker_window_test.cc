// The knowledge-base picker lookwkway2 offscreen: its caption, state and
// columns, the cut of the long texts, a tick by the keyboard, and what OK,
// the close box, quit and Escape answer.
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"
#include "tickets/kb_picker.h"

namespace kv {
namespace {

using tickets::KbCase;
using tickets::lookwkway2;

TEST(KnowledgePicker, ListsTheCasesWithTickBoxesAndAnswersByItsButtons) {
  apptest::app("app_kb_picker_window_test");
  shell::RuntimeContext ctx;
  ctx.normaliseMarks();
  Workspace ws;
  // Stored texts keep their trailing blanks.
  const std::vector<KbCase> cases = {
      {"W1        ", "S1        ", text::pad("SKIN", 40), text::pad("DRY", 40), text::pad("FACE", 40),
       big5::fromUtf8("乾燥"),
       "   " + std::string(61, 'x') + big5::fromUtf8("臉部乾燥脫皮臉部乾燥脫皮臉部乾燥脫皮臉部乾燥脫皮") + "  ",
       big5::fromUtf8("保濕"), {}},
      {"W2        ", "", "SKIN", "", "", "", "", "", {}}};

  lookwkway2 w(ctx, ws, cases);
  w.create();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("問題參考客服"));
  EXPECT_EQ(w.pcondflag(), framework::kEditing);
  QTableWidget* g = w.grid();
  ASSERT_EQ(g->rowCount(), 2);
  ASSERT_EQ(g->columnCount(), 8);
  QStringList headers;
  for (int c = 0; c < 8; ++c) headers << g->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"選擇", "廠商類別", "大分類", "中分類", "細分類", "標題", "問題描述", "解決描述"}));
  EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("S1"));
  EXPECT_EQ(g->item(0, 5)->text(), QStringLiteral("乾燥"));
  // 100 bytes after the leading blanks, never half a character: 61 letters
  // and 19 characters.
  EXPECT_EQ(g->item(0, 6)->text(), QString(61, 'x') + QStringLiteral("臉部乾燥脫皮臉部乾燥脫皮臉部乾燥脫皮臉"));
  EXPECT_EQ(g->item(0, 7)->text(), QStringLiteral("保濕"));
  EXPECT_TRUE(g->item(1, 0)->flags() & Qt::ItemIsUserCheckable) << "every row has its tick box";
  EXPECT_FALSE(g->item(1, 5)->flags() & Qt::ItemIsEditable);

  // Space on a row's tick box ticks it, then OK.
  w.show();
  g->setCurrentCell(1, 0);
  apptest::keyPress(g, Qt::Key_Space);
  EXPECT_EQ(g->item(1, 0)->checkState(), Qt::Checked);
  w.pressOk();
  EXPECT_EQ(w.answer().quit, false);
  EXPECT_EQ(w.answer().ticked, (std::vector<bool>{false, true}));

  // The close box keeps the ticks; quit and Escape answer quit.
  struct Ending {
    const char* what;
    std::function<void(lookwkway2&)> end;
    bool quit;
  } endings[] = {
      {"close box", [](lookwkway2& x) { x.close(); }, false},
      {"quit", [](lookwkway2& x) { x.pressQuit(); }, true},
      {"Escape", [](lookwkway2& x) { apptest::keyPress(&x, Qt::Key_Escape); }, true},
  };
  for (const Ending& e : endings) {
    lookwkway2 x(ctx, ws, cases);
    x.create();
    x.show();
    x.tick(0, true);
    e.end(x);
    EXPECT_FALSE(x.isVisible()) << e.what;
    EXPECT_EQ(x.answer().quit, e.quit) << e.what;
    EXPECT_EQ(x.answer().ticked, (std::vector<bool>{true, false})) << e.what;
  }
}

}  // namespace
}  // namespace kv
