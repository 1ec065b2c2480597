// A small data form over a real table, driven offscreen with QTest: add,
// edit, save, delete, undo and navigate; the entry rule, access keys, rights
// activation, the close request and the adjustment script.
#include <QApplication>
#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fpointer.h"
#include "framework/script_runner.h"
#include "framework/stdforms.h"
#include "framework/table_script.h"
#include "framework_util.h"
#include "engine/table.h"
#include "shell/window_registry.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// Drives a two-box data form over the ctm table with simulated mouse and key input. CtmForm
// supplies the table and controls, and FormTest adds two rows and opens the form active, so a test
// can press and type straight away. Results are read back from the widgets, the form's condition
// flag, the recorded messages and the table on disk. An answer to a message box has to be queued
// before the press that raises it. Other tests run scripts against a form or a bare sandbox, and
// one forks a second process that holds the table's lock while the form saves.
class CtmForm : public stdforms {
 public:
  // The bar's name matters: activation hides denied buttons for a bar called Cmdmenu1, while under
  // another name the right is checked at the press.
  CtmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, QString barName = QStringLiteral("Cmdmenu1"))
      : stdforms(ctx, QStringLiteral("tctm")), env_(env), barName_(barName) {}
  // These four pointers do not own their widgets. Each widget is made with the form as its parent,
  // so Qt deletes it with the form; before createControls has run they are null.
  getkey* key = nullptr;
  getkey* name = nullptr;
  cmdmenu* bar = nullptr;
  fpointer* nav = nullptr;

 protected:
  // The table is opened first, then both boxes, the bar and the navigator are given the same name,
  // ctm, so that a move or an edit made through one shows in the others.
  void createControls() override {
    kv::Workspace& ws = usePrivateWorkspace(env_);
    kv::OpenOptions o;
    o.order = "ctmn";
    // Under row buffering an edit stays in the cursor until it is saved, which is what lets the
    // undo button bring the stored value back.
    o.buffering = kv::Buffering::kOptimisticRow;
    EXPECT_TRUE(ws.useTable("qz!ctm", o).ok());
    (void)ws.select("ctm");
    auto* col = new QVBoxLayout(this);
    key = new getkey(this, QStringLiteral("Fgetkey1"));
    key->setCaption(QStringLiteral("客戶編號"));
    key->bind("ctm", "ctmno");
    name = new getkey(this, QStringLiteral("Getkey2"));
    name->setCaption(QStringLiteral("客戶名稱"));
    name->bind("ctm", "ctmname");
    bar = new cmdmenu(this, barName_);
    bar->config().ptablename = "ctm";
    bar->config().pmainfield = "ctmno";
    // No object name is passed here; adjustment scripts reach this control as ooKey.Fpointer1.
    nav = new fpointer(this);
    nav->config().ptablename = "ctm";
    for (QWidget* w : std::initializer_list<QWidget*>{key, name, bar, nav}) col->addWidget(w);
  }

 private:
  // Borrowed from the test, and used when the controls are made, so it must still exist when
  // create() is called.
  kv::Environment* env_;
  QString barName_;
};

class FormTest : public FrameworkTest {
 protected:
  void SetUp() override {
    ensureApp();
    FrameworkTest::SetUp();
    // Expected dumps build on these two rows: an added C003 comes out last, and deleting C002
    // leaves just C001|Ann|.
    addRows(table("CTM"), {{{"ctmno", T("C001")}, {"ctmname", T("Ann")}},
                           {{"ctmno", T("C002")}, {"ctmname", T("Bob")}}});
    ctx.startFolder = root;
  }
  // The two default arguments are the same pair that the rights tests hand to setUr, so the rights
  // set there apply to the form opened here.
  std::unique_ptr<CtmForm> open(std::vector<std::string> args = {"2", "1"}, QString barName = QStringLiteral("Cmdmenu1")) {
    auto f = std::make_unique<CtmForm>(ctx, &env, barName);
    // Has to be set before create(), because the adjustment script runs inside it. The 300 ms keep
    // the endless-loop case short.
    f->scriptTimeoutMs = 300;
    f->create(args);
    // The window must be active and not merely shown, since keyboard focus and the Alt access keys
    // depend on it.
    EXPECT_TRUE(showActive(f.get()));
    return f;
  }
  // A failed ASSERT leaves this helper but not the calling test, which then goes on without its
  // script.
  void writeScript(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(root + "/prg");
    QFile f(QString::fromStdString(root + "/prg/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  static bool enabled(cmdmenu* bar, BarButton b) { return bar->button(b)->isEnabled(); }
};

// The condition flag traces the form's state: 1 while adding, 2 after the save, 3 while editing
// and 7 after the undo.
TEST_F(FormTest, AddsEditsSavesAndUndoesThroughTheBar) {
  auto f = open();
  kv::Cursor* ctm = f->workspace()->cursor("ctm");
  ASSERT_TRUE(ctm->goTop().ok());
  // The cursor was moved directly, without the navigator, so the boxes must be told to read the
  // row again. The navigator's own buttons need no such call.
  f->refreshForm();
  EXPECT_EQ(f->key->text()->text(), "C001");
  // Browsing: the boxes take neither focus nor input.
  f->name->text()->setFocus();
  keyClicks(f->name->text(), "zz");
  EXPECT_EQ(f->name->text()->text(), "Ann");
  EXPECT_FALSE(enabled(f->bar, BarButton::kSave));

  mouseClick(f->bar->button(BarButton::kNew));
  EXPECT_EQ(f->pcondflag(), 1);
  EXPECT_TRUE(f->key->text()->hasFocus());  // the key box named by pgetkey
  EXPECT_FALSE(f->nav->button(NavButton::kTop)->isEnabled());
  EXPECT_FALSE(enabled(f->bar, BarButton::kClose));
  keyClicks(f->key->text(), "C003");
  f->name->text()->setFocus();
  keyClicks(f->name->text(), "Cid");
  // Queued ahead of the key press because a box is answered while the press is still being
  // handled. The save is committed with this answer in place, and the form goes back to browsing.
  messages.answer(kv::shell::kNo);
  // Alt+S: the save button's access key.
  keyClick(f.get(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(f->bar->saveOutcome(), "COMMIT");
  EXPECT_EQ(dump(table("CTM")).back(), "C003|Cid|");
  EXPECT_EQ(f->pcondflag(), 2);
  EXPECT_TRUE(f->nav->button(NavButton::kTop)->isEnabled());

  // Edit, type, undo: the stored value comes back.
  mouseClick(f->bar->button(BarButton::kEdit));
  EXPECT_EQ(f->pcondflag(), 3);
  f->name->text()->setFocus();
  keyClicks(f->name->text(), "x");
  // The typed letter is in the cursor before any save, so the undo below has a real change to
  // discard.
  EXPECT_EQ(txt(ctm, "ctmname"), "Cidx");
  mouseClick(f->bar->button(BarButton::kAbort));
  EXPECT_EQ(f->pcondflag(), 7);
  EXPECT_EQ(f->name->text()->text(), "Cid");
  EXPECT_EQ(dump(table("CTM")).back(), "C003|Cid|");
}

TEST_F(FormTest, NavigatesAndDeletes) {
  auto f = open();
  mouseClick(f->nav->button(NavButton::kTop));
  EXPECT_EQ(f->key->text()->text(), "C001");
  EXPECT_FALSE(f->nav->button(NavButton::kBack)->isEnabled());
  mouseClick(f->nav->button(NavButton::kNext));
  EXPECT_EQ(f->key->text()->text(), "C002");
  EXPECT_TRUE(f->nav->button(NavButton::kBack)->isEnabled());
  // Alt+K is next: past the last row.
  keyClick(f.get(), Qt::Key_K, Qt::AltModifier);
  ASSERT_FALSE(messages.lines().empty());
  EXPECT_EQ(messages.lines().back(), "S已最後一筆");
  // The end is discovered by running past it. Arriving on C002 left the next button working, and
  // the second press raised the message and switched the end button off.
  EXPECT_FALSE(f->nav->button(NavButton::kEnd)->isEnabled());

  messages.answer(kv::shell::kYes);
  mouseClick(f->bar->button(BarButton::kDelete));
  // A deletion reports its result through the same outcome field as a save.
  EXPECT_EQ(f->bar->saveOutcome(), "COMMIT");
  // The deleted row was the current one, so the form settles on C001, now the last row, and next
  // is disabled without another press.
  EXPECT_EQ(f->key->text()->text(), "C001");
  EXPECT_FALSE(f->nav->button(NavButton::kNext)->isEnabled());
  EXPECT_TRUE(f->nav->button(NavButton::kBack)->isEnabled());
  EXPECT_EQ(dump(table("CTM")), (std::vector<std::string>{"C001|Ann|"}));
}

// The limit counts Big5 bytes, two for each of these characters. Eleven are typed, which is 22
// bytes; ten fill the 20-byte field and the eleventh is dropped whole. Counted in UTF-8, the ten
// that fit would take 30 bytes.
TEST_F(FormTest, TextBoxTakesNoMoreBytesThanItsField) {
  auto f = open();
  mouseClick(f->bar->button(BarButton::kNew));
  f->name->text()->setFocus();
  // ctmname holds 20 bytes: ten Chinese characters, never half of one.
  keyClicks(f->name->text(), QStringLiteral("客戶名稱客戶名稱客戶名"));
  EXPECT_EQ(f->name->text()->text(), QStringLiteral("客戶名稱客戶名稱客戶"));
  kv::Cursor* ctm = f->workspace()->cursor("ctm");
  // The cursor holds Big5 text, so it is converted before it is compared with the UTF-8 literal.
  EXPECT_EQ(kv::big5::toUtf8(txt(ctm, "ctmname")), "客戶名稱客戶名稱客戶");
  mouseClick(f->bar->button(BarButton::kAbort));
}

TEST_F(FormTest, RightsActivationHidesDeniedButtonsAndEveryPathIsRefused) {
  ctx.setmark(40, "1");
  // Counting from one, the zeros stand at positions 2, 4 and 5. The next test denies edit alone
  // with a single zero at position 4.
  ctx.setUr(2, 1, std::string("1010011111"));  // add, edit and delete denied
  auto f = open({"2", "1"});
  EXPECT_EQ(f->state().puserright, "1010011111");
  for (BarButton b : {BarButton::kNew, BarButton::kEdit, BarButton::kDelete})
    EXPECT_FALSE(f->bar->button(b)->isVisible()) << barButton(b).name;
  for (BarButton b : {BarButton::kSearch, BarButton::kPrint, BarButton::kClose})
    EXPECT_TRUE(f->bar->button(b)->isVisible()) << barButton(b).name;
  // The access key and the form's own press do nothing.
  keyClick(f.get(), Qt::Key_A, Qt::AltModifier);
  // Calling press() bypasses the hidden button altogether, so the refusal has to come from the
  // bar's own check of the right.
  f->bar->press(BarButton::kNew);
  EXPECT_EQ(f->pcondflag(), 2);
  // The browsing set after a search leaves them hidden and disabled.
  f->bar->press(BarButton::kSearch);
  EXPECT_FALSE(f->bar->button(BarButton::kNew)->isVisible());
  EXPECT_FALSE(f->bar->button(BarButton::kNew)->isEnabled());
  // A lookup window's three arguments give full rights.
  CtmForm look(ctx, &env);
  // This window is never shown, so its rights must already be settled by create().
  look.create({"C", "5", "20"});
  EXPECT_EQ(look.state().puserright, "1111111111");
}

// The name decides when a denied right takes effect, not whether it does: the button starts out
// visible, yet pressing it leaves the form browsing with flag 2.
TEST_F(FormTest, ABarUnderAnotherNameChecksRightsOnlyWhenReached) {
  ctx.setmark(40, "1");
  ctx.setUr(2, 1, std::string("1110111111"));  // edit denied
  auto f = open({"2", "1"}, QStringLiteral("Cmdmenu22"));
  gatedbtn* edit = f->bar->button(BarButton::kEdit);
  EXPECT_TRUE(edit->isVisible());  // the activation looks for Cmdmenu1 only
  mouseClick(edit);                 // the first press hides it instead of editing
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(f->pcondflag(), 2);
}

TEST_F(FormTest, RightClickOffersTheEditMenu) {
  auto f = open();
  QStringList entries;
  // The menu runs its own event loop inside sendEvent, so the inspection is queued beforehand and
  // runs while the menu is open. Without a popup the list stays empty and the comparison fails.
  QTimer::singleShot(0, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      for (QAction* a : popup->actions()) entries << a->text();
      // Ends the menu's event loop; otherwise sendEvent would not return.
      popup->close();
    }
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(3, 3), f->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(f.get(), &e);
  EXPECT_EQ(entries, (QStringList{QStringLiteral("剪  下"), QStringLiteral("複  製"), QStringLiteral("貼 上"),
                                  QStringLiteral("全 選")}));
}

// The target is looked up at each press. With no Scr_tctm registered, the general scr_stdadj opens
// and receives that name as its argument; once Scr_tctm is added, the same open form goes straight
// to it.
TEST_F(FormTest, AdjustButtonOpensTheFormsAdjustmentWindowOrTheGeneralOne) {
  {
    auto f = open();
    EXPECT_FALSE(f->bar->button(BarButton::kShow)->isEnabled());  // no adjustment windows yet
  }
  kv::shell::WindowRegistry windows;
  ctx.windows = &windows;
  std::vector<std::string> opened;
  windows.add("scr_stdadj", [&](kv::shell::RuntimeContext&, const std::vector<std::string>& args) {
    opened.push_back("scr_stdadj(" + (args.empty() ? std::string() : args[0]) + ")");
    return 0;
  });
  auto f = open();
  ASSERT_TRUE(f->bar->button(BarButton::kShow)->isEnabled());
  mouseClick(f->bar->button(BarButton::kShow));
  windows.add("Scr_tctm", [&](kv::shell::RuntimeContext&, const std::vector<std::string>&) {
    opened.push_back("Scr_tctm");
    return 0;
  });
  mouseClick(f->bar->button(BarButton::kShow));
  EXPECT_EQ(opened, (std::vector<std::string>{"scr_stdadj(Scr_tctm)", "Scr_tctm"}));
  EXPECT_EQ(f->pcondflag(), 2);
  // The registry is local to this test while ctx belongs to the fixture, so the pointer is cleared
  // before the registry goes away.
  ctx.windows = nullptr;
}

TEST_F(FormTest, BrowseButtonHiddenByPosition29) {
  // An exclamation mark hides the browse button and a blank shows it. Each value is set before the
  // form that should see it is opened.
  ctx.setmark(29, "!");
  auto f = open();
  EXPECT_FALSE(f->nav->button(NavButton::kBrow)->isVisible());
  ctx.setmark(29, " ");
  auto g = open();
  EXPECT_TRUE(g->nav->button(NavButton::kBrow)->isVisible());
}

// While a row is being added the bar's close button is disabled, so close() and Escape are refused
// and the flag stays 1. After the undo the same close() hides and releases the form.
TEST_F(FormTest, CloseRequestActsOnlyAsTheCloseButton) {
  auto f = open();
  mouseClick(f->bar->button(BarButton::kNew));
  f->close();  // the desktop's close box, or Escape
  EXPECT_TRUE(f->isVisible());
  keyClick(f.get(), Qt::Key_Escape);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->pcondflag(), 1);
  mouseClick(f->bar->button(BarButton::kAbort));
  f->close();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(f->released());
}

// A query or pick window without a command bar closes by its quit picture
// button, also for Escape and the desktop's close box.
TEST_F(FormTest, QueryWindowCloseRequestActsAsItsQuitButton) {
  class QueryWindow : public stdforms {
   public:
    using stdforms::stdforms;
    // Counts runs of the quit action; exactly one is expected, so releasing the window must not
    // trigger it a second time.
    int quits = 0;

   protected:
    void createControls() override {
      auto* grid = new QGridLayout(this);
      // The first callback belongs to the OK button and does nothing here; the second is the quit
      // action.
      okQuitButtons(this, grid, 0, 0, [] {}, [this] {
        ++quits;
        release();
      });
    }
  };
  for (int way = 0; way < 2; ++way) {
    QueryWindow w(ctx, QStringLiteral("stdforms"));
    w.create({});
    ASSERT_TRUE(showActive(&w));
    if (way == 0) keyClick(&w, Qt::Key_Escape);
    else w.close();
    EXPECT_EQ(w.quits, 1) << way;
    EXPECT_FALSE(w.isVisible()) << way;
  }
}

TEST_F(FormTest, AdjustmentScriptRenamesCaptionsAndFailuresAreShown) {
  // The form is named tctm, and both this spelling and Scr_tctm.js in a later test are found, so
  // case does not matter in the script's file name.
  writeScript("scr_TCTM.js", "ooKey.Getkey2.Label1.Caption = '姓名'; ooKey.Cmdmenu1.newbtn.ToolTipText = 'x';"
                             "ooKey.Fpointer1.browbtn.Visible = false;");
  // A file with another name and extension must be ignored; had it run, the caption would read
  // "no".
  writeScript("Scr_other.txt", "ooKey.Getkey2.Label1.Caption = 'no';");
  {
    auto f = open();
    EXPECT_EQ(f->name->label()->text(), QStringLiteral("姓名"));
    EXPECT_EQ(f->bar->button(BarButton::kNew)->toolTip(), "x");
    EXPECT_FALSE(f->nav->button(NavButton::kBrow)->isVisible());
    EXPECT_TRUE(messages.shown().empty());
  }
  // The script named as the installation names it, and why it failed, in
  // Chinese.
  const std::string named = "W調整程式prg\\scr_TCTM.js有誤,請修正\n";
  // Each why is just a fragment of the expected message. The one for the loop leaves out the
  // number of milliseconds.
  struct {
    const char* script;
    const char* what;
    const char* why;
  } bad[] = {
      {"ooKey.Getkey2.Label1.Caption = ;", "a syntax error", "語法錯誤:此處應有「數字」(第 1 行)"},
      {"while (true) {}", "a script that loops", "毫秒,已停止"},
      {"ooKey.Nothing.Caption = 'x';", "a control that is not there", "(第 1 行)"},
  };
  for (const auto& b : bad) {
    messages.clear();
    writeScript("scr_TCTM.js", b.script);
    auto f = open();
    ASSERT_EQ(messages.lines().size(), 1u) << b.what;
    const std::string m = messages.lines()[0];
    EXPECT_EQ(m.rfind(named, 0), 0u) << m;
    EXPECT_NE(m.find(b.why), std::string::npos) << m;
    // The message must show the short prg path, not the folder on this machine, and the next check
    // keeps the script engine's English wording out of it.
    EXPECT_EQ(m.find(root), std::string::npos) << m;
    EXPECT_EQ(m.find("Error"), std::string::npos) << m;
    // A failed script does not stop the form from opening, and the caption set in createControls
    // stays.
    EXPECT_EQ(f->name->label()->text(), QStringLiteral("客戶名稱")) << b.what;
    EXPECT_TRUE(f->isVisible()) << b.what;
  }
}

// A window that replaces the form-creation step: no colour, no script.
class OwnInitForm : public CtmForm {
 public:
  using CtmForm::CtmForm;

 protected:
  void initForm1() override {}
};

TEST_F(FormTest, ColourAndScriptBelongToTheFormCreationStep) {
  writeScript("Scr_tctm.js", "ooKey.Getkey2.Label1.Caption = 'adjusted';");
  // Red is the lowest byte of this number, so 255 gives QColor(255, 0, 0) and not the blue that
  // 0xRRGGBB order would give.
  ctx._xFormrgb = 255;  // red
  auto f = open();
  EXPECT_EQ(f->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_EQ(f->name->label()->text(), "adjusted");

  OwnInitForm own(ctx, &env);
  own.create({"2", "1"});
  EXPECT_EQ(own.name->label()->text(), QStringLiteral("客戶名稱"));
  EXPECT_NE(own.palette().color(QPalette::Window), QColor(255, 0, 0));

  CtmForm plain(ctx, &env);
  // Must be set before create(), which is where the colour is applied.
  plain.state().psetbackcolor = 0;  // keeps the form's own colour
  plain.create({"2", "1"});
  EXPECT_NE(plain.palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(FormTest, ScriptsReachOnlyTheLooksOfControls) {
  auto f = open();
  // No console, module, Qt, timers, files or database: each is undefined.
  auto out = runScriptText(f.get(),
                           "if (typeof console + typeof Qt + typeof print + typeof require + typeof XMLHttpRequest"
                           " + typeof setTimeout + typeof ooKey.Cmdmenu1.newbtn.click + typeof ooKey.close"
                           " != 'undefinedundefinedundefinedundefinedundefinedundefinedundefinedundefined')"
                           " throw new Error('reachable');",
                           1000);
  // typeof yields "undefined" for a missing name instead of throwing, so eight probes fit in one
  // comparison. If any of them were reachable, the script would throw and ok would be false.
  EXPECT_TRUE(out.ok) << out.error;
  out = runScriptText(f.get(), "ooKey.Getkey2.Left = 5; ooKey.Getkey2.Width = 123; ooKey.Getkey2.FontBold = true;", 1000);
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(f->name->x(), 5);
  EXPECT_EQ(f->name->width(), 123);
  EXPECT_TRUE(f->name->font().bold());
  auto t0 = std::chrono::steady_clock::now();
  out = runScriptText(f.get(), "for (;;) {}", 200);
  EXPECT_FALSE(out.ok);
  // The script's limit is 200 ms; the wide margin allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// Each kind of script reaches only the objects of its own mode: an
// adjustment script has no table functions, a service code and a console
// command have no window, and the console's read-only `kv` is not among the
// service codes' functions.
TEST_F(FormTest, EachKindOfScriptReachesOnlyTheObjectsOfItsMode) {
  auto f = open();
  // Opened shared because the form already has the same table open.
  auto ctm = kv::Table::open(table("CTM"), kv::Table::Mode::kShared);
  ASSERT_TRUE(ctm.ok()) << ctm.status().message();
  TableScriptHost host;
  host.selected = ctm.value().get();
  // Whatever name is asked for, the host hands out the one table. The pointer is borrowed from
  // ctm, which therefore has to outlive the host.
  host.use = [&](const std::string&) -> kv::Result<kv::Table*> { return ctm.value().get(); };
  // The script throws its findings so that they come back in the error text, which is why a
  // correct run is expected to have ok false.
  const std::string seen =
      "throw new Error([typeof ooKey, typeof table, typeof use, typeof kv, typeof __tables].join(','));";
  struct Case {
    const char* kind;
    kv::shell::ScriptOutcome out;
    const char* reached;  // ooKey, table, use, kv, __tables
  };
  const Case cases[] = {
      {"adjustment script", runScriptText(f.get(), seen, 1000), "object,undefined,undefined,undefined,undefined"},
      {"service code", runTableStatement(seen, host, 1000), "undefined,object,function,undefined,object"},
      {"console command", runConsoleCommand(ctx, seen, 1000), "undefined,undefined,undefined,object,undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_FALSE(c.out.ok);
    EXPECT_NE(c.out.error.find(c.reached), std::string::npos) << c.out.error;
  }
}

// A host cannot put the other mode's objects in a sandbox.
TEST(ScriptSandboxTest, EachModeOffersOnlyItsOwnGlobals) {
  ensureApp();
  using Mode = kv::shell::ScriptSandbox::Mode;
  struct Case {
    Mode mode;
    const char* name;
    bool offered;
  };
  // An offered name is one the mode lets a host expose, not one that each host does expose: table
  // mode accepts kv, yet the service code in the test above sees none.
  const Case cases[] = {
      {Mode::kWindowLooks, "ooKey", true},     {Mode::kWindowLooks, "table", false},
      {Mode::kWindowLooks, "use", false},      {Mode::kWindowLooks, "kv", false},
      {Mode::kWindowLooks, "__tables", false}, {Mode::kTableFunctions, "ooKey", false},
      {Mode::kTableFunctions, "table", true},  {Mode::kTableFunctions, "use", true},
      {Mode::kTableFunctions, "kv", true},     {Mode::kTableFunctions, "console", false},
      {Mode::kTableFunctions, "rows", false},  {Mode::kExport, "rows", true},
      {Mode::kExport, "vars", true},           {Mode::kExport, "file", true},
      {Mode::kExport, "table", false},         {Mode::kExport, "ooKey", false},
      {Mode::kExport, "use", false},           {Mode::kWindowLooks, "file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case keeps a name exposed earlier from affecting the next result.
    kv::shell::ScriptSandbox sandbox(c.mode);
    QObject object;
    EXPECT_EQ(sandbox.expose(QString::fromLatin1(c.name), &object), c.offered);
    const kv::shell::ScriptSandbox::Run run =
        sandbox.evaluateWithLimits(std::string("typeof ") + c.name, "check", 1000);
    // Asks from inside the script as well, so a refused name must really be absent. An accepted
    // one reads "object", even use, because a plain QObject is exposed under each name.
    EXPECT_EQ(run.value.toString(), QString::fromLatin1(c.offered ? "object" : "undefined"));
  }
}

// Answers every box with its default button and, at the lock's retry
// message, lets the other workstation go (a byte into `release`).
class ReleasingMessages final : public kv::shell::MessageService {
 public:
  explicit ReleasingMessages(int release) : release_(release) {}
  std::vector<std::string> texts;

 protected:
  kv::shell::Button showBox(const kv::shell::MessageSpec& spec) override {
    texts.push_back(spec.text);
    // Just one byte is sent: the descriptor is set to -1 afterwards, so a repeated retry message
    // does not write again.
    if (spec.text.find("目前檔案被鎖定") != std::string::npos && release_ >= 0) {
      (void)!::write(release_, "r", 1);
      release_ = -1;
    }
    // The first button counts as the default, so the box must have at least one.
    return spec.buttons.front();
  }
  void showWaitWindow(const kv::shell::MessageSpec& spec) override { texts.push_back(spec.text); }

 private:
  // Write end of the test's release pipe, or -1 once the byte is sent. The test closes the
  // descriptor, not this class.
  int release_;
};

// The run waits for locks without limit: a save that finds the table locked
// by another workstation shows the retry message while it waits, and goes
// through once the other lets go.
TEST_F(FormTest, ASaveWaitingWithoutLimitShowsTheRetryMessageAndGoesThrough) {
  // Two pipes, one for each direction: the child reports on locked that it holds the lock, and the
  // parent tells it on release to let go.
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string ctmPath = table("CTM");
  // The child opens the table itself after the fork, so the lock belongs to another process and
  // conflicts with the form's save.
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto t = kv::Table::open(ctmPath, kv::Table::Mode::kShared);
    char b = 'l';
    // The exit codes tell the failures apart: 2 for no lock or no report, 3 for no release byte, 4
    // for a failed unlock. _exit keeps the child from running the test program's own exit
    // handlers.
    if (!t.ok() || !(*t)->lockFile(kv::LockWait::noWait()).ok() || ::write(locked[1], &b, 1) != 1) ::_exit(2);
    if (::read(release[0], &b, 1) != 1) ::_exit(3);
    ::_exit((*t)->unlockFile().ok() ? 0 : 4);
  }
  char b = 0;
  // Blocks until the lock is held, so the save cannot slip in first.
  ASSERT_EQ(::read(locked[0], &b, 1), 1);
  ReleasingMessages shown(release[1]);
  ctx.messages = &shown;
  auto f = open();
  mouseClick(f->nav->button(NavButton::kTop));
  mouseClick(f->bar->button(BarButton::kEdit));
  f->name->text()->setFocus();
  keyClicks(f->name->text(), "y");
  // The whole exchange happens inside this key press: the save meets the lock, the message is
  // shown, showBox writes the byte, the child unlocks and the save completes.
  keyClick(f.get(), Qt::Key_S, Qt::AltModifier);
  // The fixture's messages are put back because shown is local and ctx outlives it.
  ctx.messages = &messages;
  EXPECT_EQ(f->bar->saveOutcome(), "COMMIT");
  EXPECT_EQ(dump(table("CTM")).front(), "C001|Anny|");
  ASSERT_FALSE(shown.texts.empty());
  EXPECT_NE(shown.texts.front().find("目前檔案被鎖定,請重試"), std::string::npos) << shown.texts.front();
  int status = 0;
  ::kill(holder, SIGKILL);  // should it still wait
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

// A script that grows without end is stopped by the memory limit long
// before its (here generous) time limit, and the process stays small.
TEST_F(FormTest, ScriptsThatGrowWithoutEndAreStoppedByTheMemoryLimit) {
  auto f = open();
  // Two ways of growing: one string that doubles each time, and a great many small objects.
  for (const char* script : {"var s = 'x'; while (true) s = s + s;",
                             "var a = []; while (true) a.push({x: a.length, y: 'abc' + a.length});"}) {
    // Two minutes of running time, so that the memory limit is what stops the script.
    auto out = runScriptText(f.get(), script, 120000);
    EXPECT_FALSE(out.ok) << script;
    EXPECT_NE(out.error.find("記憶體超過"), std::string::npos) << script << ": " << out.error;
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in kilobytes, so the bound is 1 GiB. It is the peak of the whole
    // process and never falls, so earlier tests count towards it too.
    EXPECT_LT(ru.ru_maxrss, 1024L * 1024) << script << ": peak resident KB";
  }
  // Within the limit a script runs as before.
  auto out = runScriptText(f.get(), "var s = 'x'; for (var i = 0; i < 16; ++i) s = s + s; ooKey.Getkey2.Width = s.length / 1000;", 5000);
  // Sixteen doublings make a string of 65,536 characters, which the limit must allow.
  EXPECT_TRUE(out.ok) << out.error;
}

}  // namespace
}  // namespace kvfw
