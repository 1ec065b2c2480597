// The adjustment windows: the member table, what OK opens for each member
// and choice, the messages of missing scripts, the syntax check and its
// report after editing, and the windows opened through the registry and
// driven with their own buttons (offscreen).
#include <QRegularExpression>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "engine/text.h"
#include "framework/adjust_logic.h"
#include "framework/controls.h"
#include "framework/scr_adjust.h"
#include "framework/script_editor.h"
#include "framework_util.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/window_registry.h"

namespace kvfw {
namespace {

namespace fs = std::filesystem;
using namespace kv::framework;

// An installation folder with a prg folder, the run's context on it, and
// services that record what the windows open instead of opening it.
class AdjustTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ensureApp();
    std::filesystem::create_directories(root + "/prg");
    ctx.startFolder = root;
    services.editScript = [this](kv::shell::RuntimeContext&, const std::string& path) {
      opened.push_back("edit " + fs::path(path).filename().string());
    };
    services.designLayout = [this](kv::shell::RuntimeContext&, const std::string& layout) {
      opened.push_back("design " + layout);
    };
  }
  std::vector<std::string> prgFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root + "/prg")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  AdjustServices services;
  std::vector<std::string> opened;
};

TEST(AdjustMembers, FortyWindowsInTwoKindsEachNamedAfterTheFormItAdjusts) {
  const auto& members = adjustMembers();
  ASSERT_EQ(members.size(), 40u);
  std::set<std::string> names;
  int data = 0, report = 0;
  for (const AdjustMember& m : members) {
    SCOPED_TRACE(m.window);
    EXPECT_EQ(kv::text::lower(m.window), "scr_" + std::string(m.form));
    names.insert(kv::text::lower(m.window));
    EXPECT_EQ(findAdjustMember(kv::text::upper(m.window)), &m);
    if (m.kind == AdjustKind::kData) {
      ++data;
      EXPECT_TRUE(m.layouts.empty());
    } else {
      ++report;
      ASSERT_FALSE(m.layouts.empty());
      // One layout stands alone; several are the captions of Opkey2.
      for (const AdjustLayout& l : m.layouts) EXPECT_EQ(std::string(l.caption).empty(), m.layouts.size() == 1);
    }
    EXPECT_EQ(m.screenCompiles, std::string(m.window) != "scr_pusermark");
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(data, 20);
  EXPECT_EQ(report, 20);
  EXPECT_EQ(findAdjustMember("scr_qzcrm2"), nullptr);  // the ticket dialog shares scr_qzcrm
  EXPECT_EQ(std::string(findAdjustMember("scr_pusermark")->closePicture), "kvquit.bmp");
  EXPECT_EQ(findAdjustMember("scr_plabelc")->notes.size(), 4u);
}

// Every member: Screen opens prg/Scr_<form>.js, Export prg/ex_<form>.js,
// Report each of its layouts in the order of Opkey2; the data kind's two
// buttons do the same; after each editing the check is announced and its
// outcome shown (scr_pusermark's Screen: neither).
TEST_F(AdjustTest, EveryMemberOpensItsOwnScriptsAndLayouts) {
  for (const AdjustMember& m : adjustMembers()) {
    writeFile(root + "/prg/Scr_" + m.form + ".js", "ooKey.Caption = 'x';\n");
    writeFile(root + "/prg/ex_" + m.form + ".js", "var n = rows.count;\n");
  }
  for (const AdjustMember& m : adjustMembers()) {
    SCOPED_TRACE(m.window);
    opened.clear();
    messages.clear();
    AdjustLogic logic(ctx, services, &m, m.kind == AdjustKind::kReport ? m.form : "");
    const std::string screen = "edit Scr_" + std::string(m.form) + ".js";
    const std::string compiled = "Sprg\\Scr_" + std::string(m.form) + ".js 編譯完成,沒有錯誤";
    if (m.kind == AdjustKind::kData) {
      logic.ok(1);
      logic.ok(2);
      EXPECT_EQ(opened, (std::vector<std::string>{screen, screen}));
      EXPECT_EQ(messages.lines(), (std::vector<std::string>{kMsgCompileNow, compiled, kMsgCompileNow, compiled}));
      continue;
    }
    EXPECT_EQ(logic.pfuture2(), m.form);
    std::vector<std::string> want;
    for (size_t i = 0; i < m.layouts.size(); ++i) {
      logic.ok(1, static_cast<int>(i) + 1);
      want.push_back("design " + std::string(m.layouts[i].layout));
    }
    logic.ok(2);
    logic.ok(3);
    want.push_back(screen);
    want.push_back("edit ex_" + std::string(m.form) + ".js");
    EXPECT_EQ(opened, want);
    std::vector<std::string> msgs;
    if (m.screenCompiles) msgs = {kMsgCompileNow, compiled};
    msgs.push_back(kMsgCompileNow);
    msgs.push_back("Sprg\\ex_" + std::string(m.form) + ".js 編譯完成,沒有錯誤");
    EXPECT_EQ(messages.lines(), msgs);
  }
}

TEST_F(AdjustTest, MissingScriptsGiveTheirMessagesAndNothingIsCreated) {
  struct Case {
    const char* window;
    int choice;
    const char* message;
  };
  const Case cases[] = {
      {"scr_crbkind", 1, "S欄位名稱調整檔(prg\\Scr_crbkind.js),不存在"},
      {"scr_crMkind", 2, "S欄位名稱調整檔(prg\\Scr_crmkind.js),不存在"},
      {"scr_pdayqzcrm", 2, "S欄位名稱調整檔(prg\\Scr_pdayqzcrm.js),不存在"},
      {"scr_pdayqzcrm", 3, "S匯出檔(prg\\ex_pdayqzcrm.js),不存在"},
      {"scr_pusermark", 3, "S匯出檔(prg\\ex_pusermark.js),不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + std::to_string(c.choice));
    messages.clear();
    opened.clear();
    AdjustLogic logic(ctx, services, findAdjustMember(c.window));
    logic.ok(c.choice);
    logic.ok(c.choice);  // OK twice: the action twice
    EXPECT_EQ(messages.lines(), (std::vector<std::string>{c.message, c.message}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(prgFiles().empty());
  }
  // The general window names the script it was given.
  messages.clear();
  AdjustLogic general(ctx, services, nullptr, {}, "Scr_qzctm");
  general.ok(1);
  EXPECT_EQ(messages.lines(), std::vector<std::string>{"S欄位名稱調整檔(prg\\Scr_qzctm.js),不存在"});
  // The layout is not looked for: the designer gets the name as it stands.
  AdjustLogic labels(ctx, services, findAdjustMember("scr_plabelc"));
  labels.ok(1, 4);
  EXPECT_EQ(opened, std::vector<std::string>{"design lplabelm1"});
}

TEST(ScriptSyntax, EachErrorIsReportedWithItsLine) {
  ensureApp();
  struct Case {
    const char* source;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"ooKey.Label1.Caption = '姓名';\nooKey.Getkey2.Visible = false;\n", {}},
      {"var a = 1;\nvar b = ;\nvar c = 2;\n", {2}},
      {"var a = 1;\nooKey.Label1.Caption = 'x\nvar c = 2;\nif (a) {\n  c = (;\n}\n", {2, 5}},
      {"return 5;\n", {1}},
      {"\n\nfoo(\n", {3}},
      {"var a = ;\nfoo(\n\n", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<int> lines;
    for (const ScriptSyntaxError& e : checkScriptSyntax(c.source, "Scr_x.js")) {
      lines.push_back(e.line);
      EXPECT_FALSE(e.message.empty());
    }
    EXPECT_EQ(lines, c.lines);
  }
  // The engine's messages in Chinese, with the symbols they quote.
  const std::vector<ScriptSyntaxError> one = checkScriptSyntax("var b = ;\n", "Scr_x.js");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].message, "此處應有「數字」");
  for (const char* broken : {"a = );\n", "if (a {\n  b = 1;\n", "var s = 'x\n", "var = 3;\n", "f(1, 2;\n", "}\n"}) {
    SCOPED_TRACE(broken);
    const std::vector<ScriptSyntaxError> found = checkScriptSyntax(broken, "Scr_x.js");
    ASSERT_FALSE(found.empty());
    for (const ScriptSyntaxError& e : found)
      EXPECT_FALSE(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).match(QString::fromStdString(e.message)).hasMatch())
          << e.message;
  }
  // A script that parses is not run: an endless loop is checked at once.
  EXPECT_TRUE(checkScriptSyntax("while (true) {}\n").empty());
  // The report names each line.
  EXPECT_EQ(compileReport("prg\\Scr_x.js", {{2, "Expected token `;'"}, {5, "Unexpected token"}}),
            "Wprg\\Scr_x.js 程式編譯錯誤:\n第 2 行:Expected token `;'\n第 5 行:Unexpected token");
}

// The check after editing reports a broken script with its line.
TEST_F(AdjustTest, ABrokenScriptIsReportedAfterEditing) {
  writeFile(root + "/prg/Scr_qzcrm.js", "ooKey.Label1.Caption = 'a';\nooKey.Label2.Caption = ;\n");
  AdjustLogic logic(ctx, services, findAdjustMember("scr_qzcrm"));
  logic.ok(1);
  const auto lines = messages.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kMsgCompileNow);
  EXPECT_EQ(lines[1].rfind("Wprg\\Scr_qzcrm.js 程式編譯錯誤:\n第 2 行:", 0), 0u) << lines[1];
}

// Runs `act` on the next modal window of type W, as a user meets it.
template <class W>
void whenOpen(std::function<void(W*)> act) {
  QTimer::singleShot(0, [act] {
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      return;
    }
    act(w);
  });
}

// Through the registry as the bars open them: the report kind with its
// argument shows its choices, OK acts on the chosen one and leaves the
// window open, and only the close button ends it.
TEST_F(AdjustTest, TheWindowsOpenByNameAndActOnTheirChoices) {
  kv::shell::WindowRegistry windows;
  registerAdjustWindows(windows, services);
  for (const AdjustMember& m : adjustMembers()) EXPECT_TRUE(windows.has(std::string("Scr_") + m.form)) << m.form;
  EXPECT_TRUE(windows.has("scr_stdadj"));

  bool seen = false;
  whenOpen<scr_adjust>([&](scr_adjust* w) {
    seen = true;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("調整處理視窗"));
    EXPECT_EQ(w->formSetName(), QStringLiteral("scr_pgoods"));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Slabel1"))->text(), QStringLiteral("調  整  項  目"));
    ASSERT_NE(w->layouts(), nullptr);
    EXPECT_EQ(w->layouts()->buttonCount(), 7);
    EXPECT_EQ(w->layouts()->option(7)->text(), QStringLiteral("圖片表(含成本)"));
    EXPECT_EQ(w->choices()->option(3)->text(), QStringLiteral("匯出程式調整(Export)"));
    // The choices take a click (the window's state lets the groups take input).
    w->layouts()->option(3)->click();
    w->okButton()->click();
    w->choices()->option(3)->click();
    w->okButton()->click();
    EXPECT_TRUE(w->isVisible());
    w->closeButton()->click();
    EXPECT_FALSE(w->isVisible());
  });
  ASSERT_TRUE(windows.open("Scr_pgoods", ctx, {"pgoods"}).has_value());
  EXPECT_TRUE(seen);
  EXPECT_EQ(opened, std::vector<std::string>{"design rpgood2"});
  EXPECT_EQ(messages.lines(), std::vector<std::string>{"S匯出檔(prg\\ex_pgoods.js),不存在"});

  // The general window with cAdjPrgname, and its script edited.
  writeFile(root + "/prg/Scr_phrase.js", "var x = 1;\n");
  messages.clear();
  opened.clear();
  whenOpen<scr_adjust>([&](scr_adjust* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("調整視窗"));
    EXPECT_EQ(w->layouts(), nullptr);
    w->okButton()->click();
    w->closeButton()->click();
  });
  (void)windows.open("scr_stdadj", ctx, {"Scr_phrase"});
  EXPECT_EQ(opened, std::vector<std::string>{"edit Scr_phrase.js"});
}

// The editor: highlighted text, "編譯" lists each error with its line and
// puts the cursor on the first, "存檔" writes the file, leaving asks about
// changes.
TEST_F(AdjustTest, TheEditorHighlightsChecksAndSaves) {
  const std::string path = root + "/prg/Scr_qzcrm.js";
  writeFile(path, "// 標題\nvar a = 12;\nooKey.Label1.Caption = \"客服\";\n");
  scripteditor ed(ctx, path);
  ed.show();
  QTextDocument* doc = ed.editor()->document();
  auto kindAt = [&](int block, int pos) {
    const QTextBlock b = doc->findBlockByNumber(block);
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
      if (pos >= r.start && pos < r.start + r.length) return ScriptHighlighter::kindOfFormat(r.format);
    return ScriptHighlighter::Kind::kPlain;
  };
  EXPECT_EQ(kindAt(0, 3), ScriptHighlighter::Kind::kComment);
  EXPECT_EQ(kindAt(1, 0), ScriptHighlighter::Kind::kKeyword);
  EXPECT_EQ(kindAt(1, 8), ScriptHighlighter::Kind::kNumber);
  EXPECT_EQ(kindAt(2, 25), ScriptHighlighter::Kind::kString);
  EXPECT_EQ(kindAt(2, 2), ScriptHighlighter::Kind::kPlain);

  ed.compileButton()->click();
  ASSERT_EQ(ed.errors()->count(), 1);
  EXPECT_EQ(ed.errors()->item(0)->text(), QStringLiteral("編譯完成,沒有錯誤"));

  ed.editor()->moveCursor(QTextCursor::End);
  for (const QString& line : {QStringLiteral("var b = ;"), QStringLiteral("var c = 1;"), QStringLiteral("var d = (;")}) {
    keyClicks(ed.editor(), line);
    keyClick(ed.editor(), Qt::Key_Return);
  }
  EXPECT_TRUE(ed.modified());
  ed.compileButton()->click();
  ASSERT_EQ(ed.errors()->count(), 2);
  EXPECT_TRUE(ed.errors()->item(0)->text().startsWith(QStringLiteral("第 4 行:")));
  EXPECT_TRUE(ed.errors()->item(1)->text().startsWith(QStringLiteral("第 6 行:")));
  EXPECT_EQ(ed.editor()->textCursor().blockNumber(), 3);

  ed.saveButton()->click();
  EXPECT_FALSE(ed.modified());
  EXPECT_EQ(readFile(path), "// 標題\nvar a = 12;\nooKey.Label1.Caption = \"客服\";\nvar b = ;\nvar c = 1;\nvar d = (;\n");

  // A change, then "離開": Cancel keeps the editor, No leaves without saving.
  keyClicks(ed.editor(), QStringLiteral("x"));
  messages.answer(kv::shell::kCancel);
  ed.closeButton()->click();
  EXPECT_TRUE(ed.isVisible());
  messages.answer(kv::shell::kNo);
  ed.closeButton()->click();
  EXPECT_FALSE(ed.isVisible());
  EXPECT_EQ(messages.lines(), (std::vector<std::string>{"Z程式已修改,是否存檔?", "Z程式已修改,是否存檔?"}));
  EXPECT_EQ(readFile(path).find("x"), std::string::npos);
}

}  // namespace
}  // namespace kvfw
