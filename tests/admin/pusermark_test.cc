// The user rights print: the gathering over the users form's cursors, the
// layout's variables, and the print through the report output to PDF.
#include "admin/pusermark.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <filesystem>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "admin/usermark_form.h"
#include "admin/users_logic.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/prtseter.h"
#include "reportkit/painter.h"
#include "schema/catalog.h"

namespace kv::admin {
namespace {

using testing::Installation;

// Both stored passwords start with PWHASH, so one search for that prefix in a file, a variable or
// the PDF text catches either user's.
constexpr const char* kAmyPassword = "PWHASH-amy-0123456789";
constexpr const char* kBobPassword = "PWHASH-bob-9876543210";

// Text is written to the tables as Big5, so the UTF-8 literals pass through here first; tests that
// read a field back convert it with toUtf8.
std::string b5(const char* utf8) { return kv::big5::fromUtf8(utf8); }

// Builds an installation with two users and four rights rows, then opens the same two views that
// the print works on. The constructor checks with EXPECT because a gtest ASSERT returns from its
// function and can't be used in a constructor.
struct Fixture {
  explicit Fixture(const std::string& name) : inst(name) {
    inst.ctx.tempFolder = inst.folder + "/tmp";
    std::filesystem::create_directories(inst.ctx.tempFolder);
    inst.layShippedFiles();  // rpt/rpumark.rpt, as the program lays it
    addUser("amy", kAmyPassword, "艾美", "D01", "台北市一路", "02-1234");
    addUser("bob", kBobPassword, "鮑伯", "D02", "", "");
    // amy: three rows, the second with ticks 0, 1 and 5; bob: one row.
    addRight("amy", "01-01", "客戶資料", "", "甲說明");
    addRight("amy", "01-02", "服務記錄", "1100010000", "");
    addRight("amy", "05-02", "期間明細", "", "");
    addRight("bob", "08-03", "系統密碼設定", "1111111111", "");
    // The rows above are appended and their tables closed before the environment opens, so both
    // views find them when they are first filled.
    kv::Status db = inst.openAsForm(env, "qz");  // as the form opens it
    EXPECT_TRUE(db.ok()) << db.message();
    ws = std::make_unique<kv::Workspace>(&env);
    const schema::DatabaseDef& qz = schema::qzCatalog();
    kv::OpenOptions row;
    row.buffering = kv::Buffering::kOptimisticRow;
    auto u = ws->useView(*schema::findView(qz, kUsersAlias), row);
    EXPECT_TRUE(u.ok()) << u.status().message();
    // Table buffering lets a deleted rights row stay pending in the cursor; the gathering test
    // relies on this to delete a row and later revert it.
    kv::OpenOptions table;
    table.buffering = kv::Buffering::kOptimisticTable;
    auto i = ws->useView(*schema::findView(qz, kRightsAlias), table);
    EXPECT_TRUE(i.ok()) << i.status().message();
    users = u.value();
    items = i.value();
  }
  // Opens, appends and closes on every call, so a test can also add a user after the views are
  // open; the users cursor then needs a requery to see it. An ASSERT that fails here ends only
  // this helper, not the test that called it.
  void addUser(const char* logno, const char* logid, const char* name, const char* dept, const char* address,
               const char* tel) {
    auto t = inst.open("usermark");
    std::string rec = t->blankRecord();
    for (auto [f, v] : {std::pair{"logno", logno}, {"logid", logid}, {"logname", name}, {"deptno", dept},
                        {"address", address}, {"tel", tel}, {"rem", "rem text"}})
      ASSERT_TRUE(t->set(rec, f, kv::Value::text(b5(v))).ok()) << f;
    ASSERT_TRUE(t->append(rec).ok());
    ASSERT_TRUE(t->close().ok());
  }
  void addRight(const char* logno, const char* funno, const char* funname, const std::string& ticks,
                const char* rem) {
    auto t = inst.open("useritem");
    std::string rec = t->blankRecord();
    // A rights row with a stray text in its (unused) password field: it
    // must not travel either.
    for (auto [f, v] : {std::pair{"logno", logno}, {"logid", "ROWSECRET"}, {"funno", funno}, {"funname", funname},
                        {"usright", ticks.c_str()}, {"rem", rem}})
      ASSERT_TRUE(t->set(rec, f, kv::Value::text(b5(v))).ok()) << f;
    // The ticks are stored twice, as the usright text and as the logical fields ok0 onwards. With
    // "1100010000", positions 0, 1 and 5 become true and the rest false; an empty string leaves
    // the ok fields as the blank record has them.
    for (size_t i = 0; i < ticks.size(); ++i)
      ASSERT_TRUE(t->set(rec, "ok" + std::to_string(i), kv::Value::boolean(ticks[i] == '1')).ok());
    ASSERT_TRUE(t->append(rec).ok());
    ASSERT_TRUE(t->close().ok());
  }
  // Puts the users cursor on `logno` and re-fills the rights cursor, as the
  // form's navigator does.
  void show(const char* logno) {
    // The scan starts at the top, so users can be shown in any order. Field text is trimmed before
    // comparing, because character fields are padded to their width.
    ASSERT_TRUE(users->goTop().ok());
    while (!users->eof() && kv::text::trim(users->get("logno").value().asText()) != logno)
      ASSERT_TRUE(users->skip(1).ok());
    ASSERT_FALSE(users->eof()) << logno;
    // The requery has to follow the move, as the rights rows are chosen by the user that is
    // current when it runs.
    ASSERT_TRUE(items->requery().ok());
  }
  // Lists whatever remains in the temp folder; the print tests expect nothing, which shows that a
  // print removes its work files.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(inst.ctx.tempFolder))
      out.push_back(e.path().filename().string());
    return out;
  }
  // The order of these members matters: they are destroyed in reverse, so the workspace goes
  // before the environment it points to, and the installation folder goes last. The two cursors
  // are borrowed from the workspace and must not be deleted.
  Installation inst;
  kv::Environment env;
  std::unique_ptr<kv::Workspace> ws;
  kv::Cursor* users = nullptr;
  kv::Cursor* items = nullptr;
};

// Returns an empty string when the file can't be opened, so a caller may try an extension in both
// lower and upper case.
std::string fileBytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(Pusermark, GathersTheShownUsersLiveRowsInOrderWithoutThePassword) {
  Fixture f("gather");
  f.show("amy");
  // A row marked deleted in the form's buffer is left out.
  ASSERT_TRUE(f.items->goTop().ok());
  // Two steps from the top reach the third row, 05-02; once it is deleted, 01-01 and 01-02 remain,
  // hence the count of 2 below.
  ASSERT_TRUE(f.items->skip(2).ok());
  ASSERT_TRUE(f.items->deleteRow().ok());
  const std::string path = f.inst.ctx.tempFolder + "/result1";
  auto n = gatherPusermark(*f.items, path);
  ASSERT_TRUE(n.ok()) << n.status().message();
  EXPECT_EQ(n.value(), 2u);

  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  std::vector<std::string> names;
  for (const auto& fd : t.value()->layout().fields)
    if (fd.name[0] != '_') names.push_back(kv::text::lower(fd.name));  // not the null-flags field
  // Compares the whole list, so an extra, missing or reordered field fails as well.
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kPusermarkFields), std::end(kPusermarkFields)));
  EXPECT_EQ(t.value()->fieldIndex("logid"), -1);
  ASSERT_EQ(t.value()->recordCount(), 2u);
  // Record numbers start at 1, so this is the 01-02 row, the one that has ticks.
  auto second = t.value()->readRecord(2);
  ASSERT_TRUE(second.ok());
  auto get = [&](const char* field) { return t.value()->get(second.value(), t.value()->fieldIndex(field)).value(); };
  EXPECT_EQ(kv::text::trim(get("funno").asText()), "01-02");
  EXPECT_EQ(kv::text::trim(get("logno").asText()), "amy");
  EXPECT_EQ(kv::big5::toUtf8(kv::text::trim(get("funname").asText())), "服務記錄");
  EXPECT_EQ(get("usright").asText(), "1100010000");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(get(("ok" + std::to_string(i)).c_str()).asBool(), i == 0 || i == 1 || i == 5) << i;
  ASSERT_TRUE(t.value()->close().ok());
  // Searches the raw bytes on disk after the close, since a password could lie in the table or
  // memo file without showing up as a field.
  for (const char* ext : {".dbf", ".DBF", ".fpt", ".FPT"}) {
    const std::string bytes = fileBytes(path + ext);
    EXPECT_EQ(bytes.find("PWHASH"), std::string::npos) << ext;
    EXPECT_EQ(bytes.find("ROWSECRET"), std::string::npos) << ext;
  }

  // The other user: only that user's row.
  ASSERT_TRUE(f.items->revert(kv::Scope::kAllRows).ok());
  // The pending deletion was reverted first, so the requery for bob starts from a clean buffer.
  f.show("bob");
  auto m = gatherPusermark(*f.items, f.inst.ctx.tempFolder + "/result2");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value(), 1u);
}

TEST(Pusermark, VariablesHoldTheUsersFieldsAndNoPassword) {
  Fixture f("vars");
  f.show("amy");
  // Seven of the ten variables are compared by name below; the size check and the PWHASH scan
  // cover the others. cLogname2 is empty because addUser fills no second name.
  kv::report::Variables v = pusermarkVariables(*f.users);
  const std::pair<const char*, const char*> expected[] = {
      {"cLogno", "amy"}, {"cLogname", "艾美"}, {"cDeptno", "D01"}, {"cAddress", "台北市一路"},
      {"cTel", "02-1234"}, {"cLogname2", ""}, {"cRem", "rem text"}};
  for (auto [name, value] : expected) EXPECT_EQ(v.value(name).toString().toStdString(), value) << name;
  EXPECT_EQ(v.all().size(), 10);
  for (auto it = v.all().begin(); it != v.all().end(); ++it)
    EXPECT_FALSE(it.value().toString().contains(QStringLiteral("PWHASH"))) << it.key().toStdString();
}

// Replaces the print and preview hooks so that no printer or preview window is needed. The hooks
// capture this object's address, so it must stay in place and alive for as long as the output is
// used.
struct Recorder {
  explicit Recorder(kv::shell::ReportOutput& out) {
    out.hooks.print = [this](const QString&, const kv::report::Document& doc, kv::report::PageRange range) {
      printed.push_back(doc.pages.size());
      return pdf.empty() ? kv::Status::Ok() : kv::report::printToPdf(QString::fromStdString(pdf), doc, range);
    };
    out.hooks.preview = [this](const kv::report::Document& doc, const QString&) { previewed = doc.pageCount; };
  }
  // Holds one entry per print call, the number of pages in that document.
  std::vector<size_t> printed;
  // Stays -1 until a preview happens, which sets it apart from a preview with no pages.
  int previewed = -1;
  // While this is empty, a print is only recorded; with a path set, the document is also written
  // there as a PDF.
  std::string pdf;
};

// Needs the pdftotext tool on the path; the final "-" sends the text to standard output, where it
// is read back.
QString pdfText(const std::string& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Pusermark, PrintsTheShownUserToPdfAndLeavesNothingBehind) {
  // Qt needs its application object before anything is painted or shown, so this comes first.
  testing::app();
  Fixture f("print");
  f.show("amy");
  kv::shell::ReportOutput out(f.inst.ctx);
  Recorder rec(out);
  rec.pdf = f.inst.folder + "/amy.pdf";
  // Mode 1 reaches the print hook and mode 2, used further down, the preview hook.
  auto r = printPusermark(f.inst.ctx, out, *f.ws, {.mode = 1});
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_TRUE(r.value().printed);
  EXPECT_EQ(r.value().rows, 3u);
  EXPECT_EQ(r.value().totalPages, 1);
  EXPECT_EQ(rec.printed, std::vector<size_t>{1});
  EXPECT_TRUE(f.inst.messages.lines().empty());
  EXPECT_TRUE(f.tempFiles().empty());
  ASSERT_NE(f.ws->selected(), nullptr);
  EXPECT_EQ(f.ws->selected(), f.users) << "usermark_v is current again";

  const QString text = pdfText(rec.pdf);
  for (const char* s : {"使用者權限明細表", "使用識別碼: amy", "艾美", "台北市一路", "客戶資料", "服務記錄",
                        "期間明細", "甲說明", "共 1 頁", "功能筆數: 3"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
  for (const char* s : {"PWHASH", "ROWSECRET", "鮑伯", "系統密碼設定"})
    EXPECT_FALSE(text.contains(QString::fromUtf8(s))) << s;

  // The next button prints the rows as they are then: bob's.
  f.show("bob");
  auto preview = printPusermark(f.inst.ctx, out, *f.ws, {.mode = 2});
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(preview.value().rows, 1u);
  EXPECT_EQ(rec.previewed, 1);
}

TEST(Pusermark, AUserWithoutRightsRowsStillPrints) {
  testing::app();
  Fixture f("empty");
  f.addUser("cat", "PWHASH-cat", "貓", "", "", "");
  // cat was appended after the users view was filled, so without this requery show would run to
  // the end and fail.
  ASSERT_TRUE(f.users->requery().ok());
  f.show("cat");
  kv::shell::ReportOutput out(f.inst.ctx);
  Recorder rec(out);
  rec.pdf = f.inst.folder + "/cat.pdf";
  auto r = printPusermark(f.inst.ctx, out, *f.ws, {.mode = 1});
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_TRUE(r.value().printed);
  EXPECT_EQ(r.value().rows, 0u);
  // No rights rows still gives one page, because the user's own details are printed.
  EXPECT_EQ(r.value().totalPages, 1);
  EXPECT_TRUE(f.inst.messages.lines().empty()) << "no empty-result message";
  const QString text = pdfText(rec.pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("使用識別碼: cat")));
  EXPECT_TRUE(text.contains(QStringLiteral("共 1 頁")));
  EXPECT_TRUE(f.tempFiles().empty());
}

TEST(PusermarkWindow, ShowsTheIdentityDisabledAndItsBarPrintsTheShownUser) {
  testing::app();
  Fixture f("window");
  f.show("bob");
  kv::shell::ReportOutput out(f.inst.ctx);
  Recorder rec(out);
  pusermarkForm w(f.inst.ctx, *f.ws, out);
  w.create();
  w.show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("使用者密碼列印視窗"));
  EXPECT_EQ(w.workspace(), f.ws.get()) << "the caller's workspace";
  EXPECT_EQ(w.userId(), "bob");
  EXPECT_EQ(w.logBox()->label()->text(), QStringLiteral("使用識別碼"));
  EXPECT_EQ(w.logBox()->text()->text(), QStringLiteral("bob"));
  EXPECT_FALSE(w.logBox()->text()->isEnabled());
  EXPECT_EQ(w.printBar()->objectName(), QStringLiteral("Prtseter1"));
  // Button 2 takes the same path as mode 2, so the preview hook receives bob's single page.
  w.printBar()->outputButton(2);
  EXPECT_TRUE(w.lastStatus().ok()) << w.lastStatus().message();
  EXPECT_EQ(rec.previewed, 1);
  EXPECT_EQ(f.ws->selected(), f.users);
  EXPECT_TRUE(f.tempFiles().empty());
}

TEST(PusermarkWindow, TheUsersFormsPrintButtonOpensItModallyOnTheUserShown) {
  testing::app();
  Fixture f("button");
  usermark form(f.inst.ctx, nullptr);
  form.create({"8", "3"});
  form.show();
  std::string seen;
  bool modal = false;
  // The press below blocks while the modal window is open, so this must be queued beforehand; it
  // runs inside the window's own event loop. Calling done ends that loop and lets the press
  // return. If no such window opens, seen and modal keep their initial values and the checks fail.
  QTimer::singleShot(0, [&] {
    if (auto* w = qobject_cast<pusermarkForm*>(QApplication::activeModalWidget())) {
      seen = w->userId();
      modal = w->isModal();
      w->done(0);
    }
  });
  form.findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))->press(framework::BarButton::kPrint);
  EXPECT_EQ(seen, "amy") << "the first user in code order";
  EXPECT_TRUE(modal);
  EXPECT_EQ(form.workspace()->selected(), form.workspace()->cursor("usermark_v"));
  const auto lines = f.inst.messages.lines();
  // The button must open the window instead of logging the message that this print isn't available
  // yet.
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "S使用者密碼列印尚未提供") == lines.end());
}

}  // namespace
}  // namespace kv::admin
