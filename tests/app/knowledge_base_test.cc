// The knowledge base on a fresh installation, offscreen, opened as its menu
// item (3, 4) opens it (by name through a form registry, with the run's
// empty environment, so the form opens the service database itself): a case
// typed in and saved, found again through the query window (by the number's
// lookup window and by its supplier category) and through the browse with
// its sort and quick find; two workstations adding the same number, where
// the second save is refused; and another workstation's process that takes
// the table's lock while this one's save question waits, or holds it while
// this one saves.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/app_util.h"
#include "catalog/wkway_form.h"
#include "catalog/wkway_query.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/lookup_windows.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/menus.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "shell/search_path.h"
#include "tickets/kb_picker.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using apptest::keyPress;
using apptest::leave;
using apptest::onNextModal;
using apptest::settle;
using apptest::typeText;
using framework::BarButton;
using Rows = std::vector<std::vector<std::string>>;

// A freshly laid-out installation and the run's values as start-up leaves
// them; the forms in one registry with the run's environment, empty.
class FreshRun {
 public:
  FreshRun() {
    const char* tmp = std::getenv("KV_TEST_TMP");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(tmp ? tmp : "/tmp") + "/app/knowledge_base_" + info->name() + "_" + std::to_string(::getpid());
    fs::remove_all(root_);
    if (Status st = schema::layOutInstallation(root_); !st.ok()) throw std::runtime_error(st.message());
    ctx.normaliseMarks();
    ctx.messages = &messages;
    ctx.startFolder = root_;
    ctx.tempFolder = root_ + "/tmp";
    fs::create_directories(ctx.tempFolder);
    ctx.lockTryMs = 200;
    ctx._xToday = *Date::fromYmd(2026, 12, 27);
    ctx.searchPath = shell::searchPathFor(ctx, "");
    framework::setLookupViews(schema::findRunView);
    catalog::registerWkwayForms(forms, &env);
  }
  ~FreshRun() {
    forms.releaseAll();
    env.closeAll();
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }
  std::string table(const char* name) const { return root_ + "/data/" + name + ".DBF"; }

  // A row stored by another workstation (the supplier categories the list
  // editor keeps, a case someone else entered).
  void store(const char* name, const std::vector<std::pair<const char*, std::string>>& fields) {
    auto t = Table::open(table(name), Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    std::string rec = (*t)->blankRecord();
    for (const auto& [field, text] : fields) {
      const int i = (*t)->fieldIndex(field);
      const bool number = (*t)->layout().fields[static_cast<size_t>(i)].type == 'N';
      Value v = number ? Value::decimal(*Decimal::parse(text)) : Value::text(big5::fromUtf8(text));
      ASSERT_TRUE((*t)->set(rec, field, v).ok()) << field;
    }
    ASSERT_TRUE((*t)->append(rec).ok());
    ASSERT_TRUE((*t)->close().ok());
  }

  catalog::wkwayform* openFromMenu() {
    EXPECT_TRUE(shell::chooseItem(ctx, forms, *shell::menuItemAt(3, 4)));
    auto* f = dynamic_cast<catalog::wkwayform*>(forms.reference("wkway"));
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(messages.lines(), std::vector<std::string>{}) << "the form opens without a message";
    settle();
    return f;
  }

  Environment env;
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  shell::FormRegistry forms;

 private:
  std::string root_;
};

QLineEdit* numberBox(QWidget* f) { return f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text(); }
// The stored rows of a table, their texts as UTF-8.
Rows storedCases(const FreshRun& run, const std::vector<const char*>& fields, const char* table = "WKWAY") {
  Rows rows = apptest::storedRows(run.table(table), fields);
  for (auto& row : rows)
    for (std::string& cell : row) cell = big5::toUtf8(text::trim(cell));
  return rows;
}
QAbstractButton* okButton(QWidget* w) { return w->findChild<QAbstractButton*>(QStringLiteral("Okbtn")); }

// Types a new case into the form: number (left as Tab leaves it), title,
// supplier category (the first entry), a typed level-1 category and the
// problem; the number's check must pass.
void typeCase(catalog::wkwayform* f, const QString& number, const QString& title,
              const QString& level1Text = QStringLiteral("自訂類別")) {
  f->bar()->button(BarButton::kNew)->click();
  ASSERT_EQ(f->pcondflag(), framework::kAdding);
  typeText(numberBox(f), number);
  leave(numberBox(f));
  typeText(f->findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text(), title);
  keyPress(f->supplierList(), Qt::Key_Down);
  leave(f->supplierList());
  auto* level1 = f->findChild<QComboBox*>(QStringLiteral("Combo2"));
  typeText(level1->lineEdit(), level1Text);
  typeText(f->findChild<QPlainTextEdit*>(QStringLiteral("Textget1")), QStringLiteral("皮膚乾燥脫皮"));
  settle();
}

TEST(KnowledgeBase, ACaseTypedFromTheMenuIsSavedFoundAndBrowsed) {
  apptest::app("app_knowledge_base_test");
  FreshRun run;
  run.store("SUPKIND", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
  run.store("SUPKIND", {{"line_no", "2"}, {"supkindno", "S2"}, {"skindname", "第二廠商"}});
  run.store("WKWAY", {{"wayno", "KA-9"}, {"supkindno", "S2"}, {"wkmain", "退貨處理"}});

  catalog::wkwayform* f = run.openFromMenu();
  ASSERT_NE(f, nullptr);
  f->show();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("參考客服資料建立系統"));
  EXPECT_FALSE(f->bar()->button(BarButton::kPrint)->isVisible());
  EXPECT_EQ(numberBox(f)->text().trimmed(), QStringLiteral("KA-9"));
  EXPECT_EQ(f->supplierName(), QStringLiteral("第二廠商"));

  // A number that is stored already is refused while adding.
  f->bar()->button(BarButton::kNew)->click();
  typeText(numberBox(f), QStringLiteral("KA-9"));
  leave(numberBox(f));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"W此編號已存在檔內"});
  f->bar()->button(BarButton::kAbort)->click();
  run.messages.clear();

  typeCase(f, QStringLiteral("KB-1"), QStringLiteral("乾燥肌膚"));
  EXPECT_EQ(f->supplierName(), QStringLiteral("第一廠商"));
  // The calendar puts today into the empty date, then the pick stands.
  f->runCalendar = [](QDialog* w) { w->done(0); };
  f->openCalendar();
  run.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  f->bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(f->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"Y存檔完畢!是否繼續"});
  EXPECT_EQ(storedCases(run, {"wayno", "supkindno", "wkmain", "bkindno", "askmemo", "datadate"}),
            (Rows{{"KA-9", "S2", "退貨處理", "", "", ""}, {"KB-1", "S1", "乾燥肌膚", "自訂類別", "皮膚乾燥脫皮", "20261227"}}))
      << "texts are read back as stored Big5";

  // The query window: F2 in the number box lists the cases from the typed
  // start (the lookup window every knowledge-base picker uses); the pick
  // comes back into the box and OK shows that case.
  apptest::LookupSeen seen;
  onNextModal<catalog::wkwaysfmt>([&](catalog::wkwaysfmt* w) {
    typeText(w->numberBox(), QStringLiteral("KB"));
    EXPECT_FALSE(w->categoryList()->isEnabled()) << "a number disables the category";
    apptest::readNextLookup(seen, true);
    keyPress(w->numberBox(), Qt::Key_F2);
    settle();
    okButton(w)->click();
  });
  f->bar()->button(BarButton::kSearch)->click();
  settle();
  EXPECT_TRUE(seen.opened);
  ASSERT_FALSE(seen.rows.isEmpty());
  EXPECT_EQ(seen.rows.front(), QStringLiteral("KB-1 S1"));
  EXPECT_EQ(numberBox(f)->text().trimmed(), QStringLiteral("KB-1"));

  // By supplier category: S2 has one case, shown without a pick list.
  onNextModal<catalog::wkwaysfmt>([&](catalog::wkwaysfmt* w) {
    w->categoryList()->setCurrentIndex(w->categoryList()->findData(QByteArray("S2")));
    EXPECT_FALSE(w->numberField()->isEnabled());
    EXPECT_EQ(w->categoryName(), QStringLiteral("第二廠商"));
    okButton(w)->click();
  });
  f->bar()->button(BarButton::kSearch)->click();
  settle();
  EXPECT_EQ(numberBox(f)->text().trimmed(), QStringLiteral("KA-9"));

  // The browse: sorted by title, the quick find on a Big5 title, and OK.
  onNextModal<catalog::lookwkwaybrs>([&](catalog::lookwkwaybrs* w) {
    EXPECT_EQ(w->grid()->rowCount(), 2);
    EXPECT_EQ(w->shownCell(0, w->rows()->columnOf("skindname")), QStringLiteral("第二廠商"));  // KA-9 first
    w->sortBy(QStringLiteral("標題"));
    typeText(w->quickBox(), QStringLiteral("退"));
    leave(w->quickBox());
    EXPECT_EQ(w->shownCell(w->currentRow(), 0), QStringLiteral("KA-9"));
    okButton(w)->click();
  });
  f->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"))->button(framework::NavButton::kBrow)->click();
  settle();
  EXPECT_EQ(numberBox(f)->text().trimmed(), QStringLiteral("KA-9"));
  EXPECT_EQ(run.ctx.cWayno, text::pad("KA-9", 10));
  EXPECT_EQ(run.messages.unanswered(), 0);
}

TEST(KnowledgeBase, TwoWorkstationsAddingOneNumberStoreItOnce) {
  apptest::app("app_knowledge_base_test");
  FreshRun run;
  run.store("SUPKIND", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
  catalog::wkwayform* first = run.openFromMenu();
  ASSERT_NE(first, nullptr);
  first->show();
  // The second workstation's form, in a workspace of its own.
  catalog::wkwayform second(run.ctx, &run.env);
  second.create({"3", "4"});
  second.show();
  settle();

  typeCase(first, QStringLiteral("KC-1"), QStringLiteral("第一位"));
  typeCase(&second, QStringLiteral("KC-1"), QStringLiteral("第二位"));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{}) << "neither number is stored yet";

  run.messages.answer(shell::kNo);
  first->bar()->button(BarButton::kSave)->click();
  settle();
  second.bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(run.messages.lines(), (std::vector<std::string>{"Y存檔完畢!是否繼續", "W此編號已存在檔內"}));
  EXPECT_EQ(second.pcondflag(), framework::kAdding) << "the second case can take another number";
  numberBox(&second)->selectAll();
  typeText(numberBox(&second), QStringLiteral("KC-2"));
  leave(numberBox(&second));
  run.messages.answer(shell::kNo);
  second.bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(storedCases(run, {"wayno", "wkmain"}),
            (Rows{{"KC-1", "第一位"}, {"KC-2", "第二位"}}));
}

// The run's message service with a step run as a given box shows, before
// the scripted answer: what another workstation does while the question
// waits for the user.
class WatchedMessages final : public shell::MessageService {
 public:
  explicit WatchedMessages(shell::ScriptedMessages& answers) : answers_(answers) {}
  std::function<void(const std::string& line)> onShow;

 protected:
  shell::Button showBox(const shell::MessageSpec& spec) override {
    const std::string line = std::string(1, spec.letter) + spec.text;
    if (onShow) onShow(line);
    return static_cast<shell::Button>(answers_.msgbox(line));
  }
  void showWaitWindow(const shell::MessageSpec& spec) override {
    (void)answers_.msgbox(std::string(1, spec.letter) + spec.text);
  }

 private:
  shell::ScriptedMessages& answers_;
};

// In a process of its own (another workstation): takes the file lock of the
// table `dbf`, waiting at most `waitMs`; when `ready` is given, says so there
// and holds the lock until a byte comes on `release` (15 s at most, so that
// a save that waits without a word ends too).  Exit code 0: locked.
pid_t otherWorkstationLocks(const std::string& dbf, int waitMs, int ready = -1, int release = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 3;
  {
    auto t = Table::open(dbf, Table::Mode::kShared);
    if (t.ok() && (*t)->lockFile(LockWait::forMs(waitMs)).ok()) {
      code = 0;
      if (ready >= 0) {
        (void)!::write(ready, "L", 1);
        pollfd p{release, POLLIN, 0};
        (void)::poll(&p, 1, 15000);
      }
      (void)(*t)->unlockFile();
    }
  }
  ::_exit(code);
}

int exitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While "存檔完畢!是否繼續" waits for the user, another workstation takes the
// table's lock at once; and a save that meets another workstation's lock says
// "目前檔案被鎖定,請重試" while it waits, then saves once the lock is free.
TEST(KnowledgeBase, NoLockIsHeldWhileTheSavesQuestionWaits) {
  apptest::app("app_knowledge_base_test");
  FreshRun run;
  run.store("SUPKIND", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
  run.ctx.lockTryMs = -1;  // the program's own wait: without limit
  WatchedMessages watched(run.messages);
  run.ctx.messages = &watched;
  catalog::wkwayform* f = run.openFromMenu();
  ASSERT_NE(f, nullptr);
  f->show();

  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "a new case" : "an edited case");
    run.messages.clear();
    if (adding) {
      typeCase(f, QStringLiteral("KD-1"), QStringLiteral("第一件"));
    } else {
      f->bar()->button(BarButton::kEdit)->click();
      ASSERT_EQ(f->pcondflag(), framework::kEditing);
      typeText(f->findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text(), QStringLiteral("改"));
    }
    int other = -1;
    watched.onShow = [&](const std::string& line) {
      if (line == "Y存檔完畢!是否繼續") other = exitCodeOf(otherWorkstationLocks(run.table("WKWAY"), 3000));
    };
    run.messages.answer(shell::kNo);
    f->bar()->button(BarButton::kSave)->click();
    settle();
    watched.onShow = nullptr;
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"Y存檔完畢!是否繼續"});
    EXPECT_EQ(other, 0) << "the other workstation got the lock while the question waited";
  }
  EXPECT_EQ(storedCases(run, {"wayno", "wkmain"}), (Rows{{"KD-1", "第一件改"}}));

  // The other workstation holds the lock; this one's save of a new case
  // waits, saying so, until it is released.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = otherWorkstationLocks(run.table("WKWAY"), 3000, ready[1], release[0]);
  char b = 0;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  run.messages.clear();
  typeCase(f, QStringLiteral("KD-2"), QStringLiteral("第二件"));
  watched.onShow = [&](const std::string& line) {
    if (line == "S目前檔案被鎖定,請重試") (void)!::write(release[1], "R", 1);
  };
  run.messages.answer(shell::kOk);
  run.messages.answer(shell::kNo);
  f->bar()->button(BarButton::kSave)->click();
  settle();
  watched.onShow = nullptr;
  (void)!::write(release[1], "R", 1);  // in any case
  EXPECT_EQ(exitCodeOf(holder), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_EQ(run.messages.lines(), (std::vector<std::string>{"S目前檔案被鎖定,請重試", "Y存檔完畢!是否繼續"}));
  EXPECT_EQ(storedCases(run, {"wayno", "wkmain"}), (Rows{{"KD-1", "第一件改"}, {"KD-2", "第二件"}}));
  run.ctx.messages = &run.messages;
}

// A case made in the knowledge-base form opened from its menu item, then a
// new ticket of the same categories in the ticket form opened from its own:
// "問題參考客服" lists that case (and not the case of another supplier
// category), a tick and OK put its problem and solution into the ticket,
// and the save stores them.
TEST(KnowledgeBase, TheTicketFormsPickerFindsACaseAndFillsTheTicket) {
  apptest::app("app_knowledge_base_test");
  FreshRun run;
  run.store("SUPKIND", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
  run.store("CRBKIND", {{"line_no", "1"}, {"bkindno", "皮膚問題"}});
  run.store("WKWAY", {{"wayno", "KA-9"}, {"supkindno", "S2"}, {"bkindno", "皮膚問題"}, {"wkmain", "退貨處理"}});
  catalog::wkwayform* kb = run.openFromMenu();
  ASSERT_NE(kb, nullptr);
  kb->show();
  typeCase(kb, QStringLiteral("KB-1"), QStringLiteral("乾燥肌膚"), QStringLiteral("皮膚問題"));
  typeText(kb->findChild<QPlainTextEdit*>(QStringLiteral("Textget2")), QStringLiteral("加強保濕"));
  run.messages.answer(shell::kNo);
  kb->bar()->button(BarButton::kSave)->click();
  settle();
  ASSERT_EQ(kb->pcondflag(), framework::kBrowsing);
  kb->bar()->button(BarButton::kClose)->click();
  settle();
  run.messages.clear();

  // The ticket form as its menu item opens it, in the serial numbering mode.
  run.ctx.setmark(244, "0");
  run.ctx.setmark(245, "A");
  tickets::TicketForm* ticket = apptest::openTicketFormFromMenu(run.ctx, run.forms, &run.env);
  ASSERT_NE(ticket, nullptr);
  auto* button = ticket->findChild<QAbstractButton*>(QStringLiteral("Scmdbtn15"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->text(), QStringLiteral("問題參考客服"));

  ticket->bar()->button(BarButton::kNew)->click();
  ASSERT_EQ(ticket->pcondflag(), framework::kAdding);
  for (const char* name : {"Combo5", "Combo12"}) {  // "廠商類別" S1, "大分類" 皮膚問題: the first entries
    auto* list = ticket->findChild<QComboBox*>(QString::fromLatin1(name));
    ASSERT_NE(list, nullptr) << name;
    keyPress(list, Qt::Key_Down);
    leave(list);
  }
  auto* ask = ticket->findChild<QPlainTextEdit*>(QStringLiteral("Textget1"));
  auto* fix = ticket->findChild<QPlainTextEdit*>(QStringLiteral("Textget2"));
  typeText(ask, QStringLiteral("客戶來電"));
  settle();

  QStringList listed;
  onNextModal<tickets::lookwkway2>([&](tickets::lookwkway2* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("問題參考客服"));
    QTableWidget* g = w->grid();
    for (int r = 0; r < g->rowCount(); ++r) listed << g->item(r, 1)->text() + " " + g->item(r, 5)->text();
    if (g->rowCount() > 0) {
      g->setCurrentCell(0, 0);
      keyPress(g, Qt::Key_Space);
    }
    okButton(w)->click();
  });
  button->click();
  settle();
  EXPECT_EQ(listed, QStringList{QStringLiteral("S1 乾燥肌膚")});
  EXPECT_EQ(ask->toPlainText(), QStringLiteral("皮膚乾燥脫皮"));
  EXPECT_EQ(fix->toPlainText(), QStringLiteral("加強保濕"));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});

  run.messages.answer(shell::kNo);
  ticket->bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(ticket->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(storedCases(run, {"supkindno", "bkindno", "askmemo", "ansmemo"}, "QZCRM"),
            (Rows{{"S1", "皮膚問題", "皮膚乾燥脫皮", "加強保濕"}}));
  EXPECT_EQ(run.messages.unanswered(), 0);
}

}  // namespace
}  // namespace kv
