// Opening tables by name, exclusive opening that never waits for its own
// workspace, lock waits with their retry messages, appending a locked row,
// and tables made from field clauses.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "engine/os_file.h"
#include "scratch_util.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"
#include "shell/table_access.h"
#include "shell/temp_files.h"

namespace fs = std::filesystem;
using namespace kv::shell;

namespace {

// Exercises the table functions on real files, with Folder supplying the context they take: a
// start folder, a temporary folder, a search path of just the data folder, and recorded messages.
// A test makes its tables closed, then opens them again through the functions under test. Two
// handles or two workspaces on the same file play the part of two users. The recorded messages
// show when the user is told something and when a failure comes back only as a status.
struct Folder {
  RuntimeContext ctx;
  ScriptedMessages msgs;
  explicit Folder(const std::string& name) {
    ctx.startFolder = kv::shell::testing::scratchFolder(name);
    ctx.tempFolder = ctx.startFolder + "/tmp";
    // The context points at this object's own member, so a Folder must stay where it was made; a
    // copy would still report to the first one.
    ctx.messages = &msgs;
    fs::create_directories(ctx.tempFolder);
    fs::create_directories(ctx.startFolder + "/data");
    ctx.searchPath = {ctx.startFolder + "/data"};
  }
  // Closed again at once, because a handle left open would make the exclusive openings in the
  // tests fail.
  void table(const std::string& path) {
    auto t = kv::Table::create(path, {{"qzcrmno", 'C', 6}, {"n", 'N', 5}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE(t.value()->close().ok());
  }
};

TEST(TableAccess, NamesAreFoundOnThePathOrTakenAsPaths) {
  Folder f("tablepath");
  f.table(f.ctx.startFolder + "/data/seqno1");
  f.table(f.ctx.tempFolder + "/_ABCDEFGHI");
  EXPECT_EQ(tablePath(f.ctx, "seqno1"), f.ctx.startFolder + "/data/SEQNO1.DBF");
  // Blanks around the name are trimmed, and a .dbf suffix is accepted in any case and not doubled.
  EXPECT_EQ(tablePath(f.ctx, " SEQNO1.dbf "), f.ctx.startFolder + "/data/SEQNO1.DBF");
  // With a folder in it the name is taken as a path from the start folder, and backslashes count
  // as separators.
  EXPECT_EQ(tablePath(f.ctx, "data\\seqno1"), f.ctx.startFolder + "/data/SEQNO1.DBF");
  EXPECT_EQ(tablePath(f.ctx, f.ctx.tempFolder + "/_ABCDEFGHI"), f.ctx.tempFolder + "/_ABCDEFGHI.DBF");
  EXPECT_EQ(tablePath(f.ctx, "_ABCDEFGHI"), f.ctx.tempFolder + "/_ABCDEFGHI.DBF");  // a temporary table by its alias
  EXPECT_EQ(tablePath(f.ctx, "nothere"), "");
  EXPECT_EQ(tablePath(f.ctx, ""), "");

  // Two shared openings of one table must be possible side by side.
  auto a = openfile(f.ctx, "seqno1");
  auto b = openfile(f.ctx, "seqno1");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value()->mode(), kv::Table::Mode::kShared);
  // A missing table comes back as a status only; no box is shown, as the next check confirms.
  EXPECT_EQ(openfile(f.ctx, "nothere").status().code(), kv::Code::kNotFound);
  EXPECT_TRUE(f.msgs.shown().empty());
}

TEST(TableAccess, DatabaseTablesComeFromTheirDatabaseFolderNeverFromThePath) {
  Folder f("dbtables");
  f.ctx.searchPath.clear();  // a fresh installation's path holds no data folder
  f.ctx.normaliseMarks();
  f.table(f.ctx.startFolder + "/data/seqno1");
  f.table(f.ctx.startFolder + "/data/seqno");
  EXPECT_EQ(tablePath(f.ctx, "seqno1"), "");  // a bare name is not looked for in data
  EXPECT_EQ(tablePath(f.ctx, "qz!seqno1"), f.ctx.startFolder + "/data/SEQNO1.DBF");
  EXPECT_EQ(tablePath(f.ctx, "QZ!SEQNO1.dbf"), f.ctx.startFolder + "/data/SEQNO1.DBF");
  EXPECT_EQ(tablePath(f.ctx, "yq!seqno"), f.ctx.startFolder + "/data/SEQNO.DBF");
  // An unknown database name finds nothing, although data does hold a seqno table.
  EXPECT_EQ(tablePath(f.ctx, "xx!seqno"), "");
  // After the database name only a plain table name is accepted, so the prefix cannot be used to
  // reach another folder.
  EXPECT_EQ(tablePath(f.ctx, "qz!..\\seqno1"), "");
  auto t = openfile(f.ctx, "qz!seqno1");
  ASSERT_TRUE(t.ok()) << t.status().message();
  // A table of the data folder put on the path elsewhere is never the one taken.
  fs::create_directories(f.ctx.startFolder + "/elsewhere");
  f.table(f.ctx.startFolder + "/elsewhere/seqno1");
  // The bare name would now be found in elsewhere; the name with its database must still lead to
  // data.
  f.ctx.searchPath = {f.ctx.startFolder + "/elsewhere"};
  EXPECT_EQ(tablePath(f.ctx, "qz!seqno1"), f.ctx.startFolder + "/data/SEQNO1.DBF");

  // Linked: the inventory database's tables are the linked product's own.
  const std::string erp = f.ctx.startFolder + "-erp";
  fs::create_directories(erp);
  // seqno now exists in both folders, so the path returned tells which database folder was used.
  f.table(erp + "/seqno");
  write(f.ctx, mark::kLink, "1");
  // Relative to the start folder, with the closing backslash dropped: from /t/dbtables it leads to
  // /t/dbtables-erp.
  write(f.ctx, mark::kLinkFolder, "..\\" + kv::baseName(erp) + "\\");
  EXPECT_EQ(databaseFolder(f.ctx, "yq"), erp);
  EXPECT_EQ(tablePath(f.ctx, "yq!seqno"), erp + "/SEQNO.DBF");
  // The link moves only the yq tables; those of qz stay in the installation's data folder.
  EXPECT_EQ(databaseFolder(f.ctx, "QZ"), f.ctx.startFolder + "/data");
  write(f.ctx, mark::kLinkFolder, "");  // linked without a folder: the installation's own
  EXPECT_EQ(databaseFolder(f.ctx, "YQ"), f.ctx.startFolder + "/data");
  EXPECT_TRUE(f.msgs.shown().empty());
}

TEST(TableAccess, OpenonlyOnItsOwnAliasSaysSoOnceAndReturns) {
  Folder f("openonly");
  f.table(f.ctx.startFolder + "/data/sseqno");
  std::string asked;
  // The callback answers whether the alias is open in the caller's own workspace. Waiting would
  // then never end, since the holder is the caller itself, so the call must return at once.
  auto r = openonly(f.ctx, "sseqno", [&](const std::string& alias) {
    asked = alias;
    return true;
  });
  EXPECT_EQ(r.status().code(), kv::Code::kInUse);
  // The callback is asked with the alias in upper case, while the message keeps the name as the
  // caller wrote it.
  EXPECT_EQ(asked, "SSEQNO");
  EXPECT_EQ(f.msgs.lines(), std::vector<std::string>{"W檔案使用中(sseqno)"});

  // Not open in the workspace: opened exclusively; a second opener is refused.
  auto mine = openonly(f.ctx, "sseqno", [](const std::string&) { return false; });
  ASSERT_TRUE(mine.ok()) << mine.status().message();
  EXPECT_EQ(mine.value()->mode(), kv::Table::Mode::kExclusive);
  EXPECT_EQ(openfile(f.ctx, "sseqno").status().code(), kv::Code::kInUse);
  // Dropping the handle releases the exclusive opening; without this the next opening would be
  // refused.
  mine.value().reset();
  // A path names no alias: the workspace is not asked.
  auto byPath = openonly(f.ctx, "data\\sseqno", [](const std::string&) { return true; });
  // The callback would answer yes here, so success shows that it was not consulted.
  EXPECT_TRUE(byPath.ok());
  EXPECT_EQ(f.msgs.shown().size(), 1u);
}

TEST(TableAccess, InAWorkspaceTheBareNameIsTheAlias) {
  Folder f("workspace");
  f.table(f.ctx.startFolder + "/data/seqno1");
  f.table(f.ctx.startFolder + "/data/sseqno");
  kv::Workspace ws;
  auto shared = openfile(f.ctx, ws, "seqno1");
  ASSERT_TRUE(shared.ok()) << shared.status().message();
  // The workspace hands out the very cursor that the opening returned, and opening has also made
  // it the selected one.
  EXPECT_EQ(ws.cursor("seqno1"), shared.value());
  EXPECT_EQ(ws.selected(), shared.value());
  // Its own alias: said once, and the call returns.
  EXPECT_EQ(openonly(f.ctx, ws, "seqno1").status().code(), kv::Code::kInUse);
  EXPECT_EQ(f.msgs.lines(), std::vector<std::string>{"W檔案使用中(seqno1)"});
  // Another table exclusively; another workspace cannot open it then.
  auto mine = openonly(f.ctx, ws, "sseqno");
  ASSERT_TRUE(mine.ok()) << mine.status().message();
  kv::Workspace other;
  // Without waiting the refusal comes at once; otherwise this workspace could spend its lock wait
  // on a table that stays taken.
  other.setLockWait(kv::LockWait::noWait());
  EXPECT_FALSE(openfile(f.ctx, other, "sseqno").ok());

  // erasetemp closes the cursor of the alias before removing the files.
  f.table(f.ctx.tempFolder + "/_TEMPNAME1");
  // Opened by its full path, yet the alias is the base name alone, which is what erasetemp is
  // given below.
  ASSERT_TRUE(openonly(f.ctx, ws, f.ctx.tempFolder + "/_TEMPNAME1").ok());
  ASSERT_NE(ws.cursor("_TEMPNAME1"), nullptr);
  ASSERT_TRUE(erasetemp(f.ctx, ws, "_TEMPNAME1").ok());
  EXPECT_EQ(ws.cursor("_TEMPNAME1"), nullptr);
  EXPECT_TRUE(kv::filesOfName(f.ctx.tempFolder + "/_TEMPNAME1").empty());
}

TEST(TableAccess, LocksWaitForTheHolderAndSayWhyBetweenTries) {
  Folder f("locks");
  f.table(f.ctx.startFolder + "/data/seqno1");
  // Tries of 40 ms against a lock held for about 250 ms leave room for several retries, so at
  // least two messages can be expected.
  f.ctx.lockTryMs = 40;
  auto holderTable = openfile(f.ctx, "seqno1");
  auto mineTable = openfile(f.ctx, "seqno1");
  ASSERT_TRUE(holderTable.ok() && mineTable.ok());
  kv::Table& holder = *holderTable.value();
  kv::Table& mine = *mineTable.value();
  auto n = holder.appendBlank();
  ASSERT_TRUE(n.ok());
  // The row was added through the other handle; this one must read the table's state again before
  // it can work with that row.
  ASSERT_TRUE(mine.refresh().ok());

  // The file lock of another opener, released after a while.
  ASSERT_TRUE(holder.lockFile(kv::LockWait::noWait()).ok());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    (void)holder.unlockAll();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(lockfdb(f.ctx, mine).ok());
  // Joined before the next ASSERT: leaving the test with a thread still joinable would end the
  // whole process.
  release.join();
  // Less than the 250 ms of the hold is asked for, because the clock starts after the thread does
  // and part of its sleep may already have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(mine.fileLocked());
  ASSERT_GE(f.msgs.lines().size(), 2u);
  for (const std::string& m : f.msgs.lines()) EXPECT_EQ(m, "S目前檔案被鎖定,請重試");
  // The file lock must go before the holder can take the record lock in the next part.
  ASSERT_TRUE(unlockdb(mine).ok());
  EXPECT_FALSE(mine.fileLocked());

  // A record lock, the same way, with its own message.
  f.msgs.clear();
  ASSERT_TRUE(holder.lockRecord(n.value(), kv::LockWait::noWait()).ok());
  std::thread release2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)holder.unlockAll();
  });
  EXPECT_TRUE(lockrdb(f.ctx, mine, n.value()).ok());
  release2.join();
  EXPECT_TRUE(mine.recordLocked(n.value()));
  ASSERT_FALSE(f.msgs.lines().empty());
  EXPECT_EQ(f.msgs.lines()[0], "S目前記錄被鎖定,請重試");

  // appenddb: a blank row, locked.
  auto added = appenddb(f.ctx, mine);
  ASSERT_TRUE(added.ok());
  // Row 1 was added by the other handle at the start, so the new row is number 2.
  EXPECT_EQ(added.value(), 2u);
  EXPECT_TRUE(mine.recordLocked(2));
  EXPECT_TRUE(mine.recordLocked(n.value()));  // several locks at once
}

TEST(TableAccess, FieldClauses) {
  // Types that take no size in the clause (D, M, I, L) report width 0. The refused ones are a C
  // without a size, a name without a type, an unknown type, a letter O in place of a zero, an
  // unclosed bracket and an empty clause.
  struct Case { const char* clause; bool ok; char type; int width, decimals; } cases[] = {
      {"tradeno C(10)", true, 'C', 10, 0}, {"amount N(12,2)", true, 'N', 12, 2}, {"  datadate   d ", true, 'D', 0, 0},
      {"askmemo M", true, 'M', 0, 0},      {"qty I", true, 'I', 0, 0},           {"okmark L", true, 'L', 0, 0},
      {"amount N (12, 2)", true, 'N', 12, 2},
      {"tradeno C", false, 0, 0, 0},       {"tradeno", false, 0, 0, 0},          {"x Q(3)", false, 0, 0, 0},
      {"x C(1O)", false, 0, 0, 0},         {"x C(10", false, 0, 0, 0},           {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto f = parseFieldClause(c.clause);
    // An ASSERT, because the checks below read the parsed field, which exists only on success.
    ASSERT_EQ(f.ok(), c.ok) << c.clause;
    if (!c.ok) {
      EXPECT_EQ(f.status().code(), kv::Code::kInvalid);
      continue;
    }
    EXPECT_EQ(f->type, c.type) << c.clause;
    EXPECT_EQ(f->width, c.width) << c.clause;
    EXPECT_EQ(f->decimals, c.decimals) << c.clause;
  }
}

TEST(TableAccess, CreatedbfMakesAFreeTable) {
  Folder f("createdbf");
  // Made by a path from the start folder, then opened by its bare name, which works because data
  // is on the search path.
  ASSERT_TRUE(createdbf(f.ctx, "data\\made", {"tradeno C(10)", "amount N(12,2)", "askmemo M"}).ok());
  auto t = openfile(f.ctx, "made");
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_EQ(t.value()->layout().fields.size(), 3u);
  // Field names are stored in upper case whatever the clause used.
  EXPECT_EQ(t.value()->layout().fields[1].name, "AMOUNT");
  EXPECT_EQ(t.value()->layout().fields[1].decimals, 2);
  // An empty database name marks a table that belongs to no database.
  EXPECT_EQ(t.value()->database(), "");
  kv::Status bad = createdbf(f.ctx, "other", {"tradeno C(10)", "oops"});
  EXPECT_EQ(bad.code(), kv::Code::kInvalid);
  // The message quotes the clause that was refused, so the caller can tell which of several is
  // wrong.
  EXPECT_NE(bad.message().find("oops"), std::string::npos);
  // The first clause is good and the second bad, so an absent file shows that the clauses are
  // checked before anything is left on disk.
  EXPECT_TRUE(kv::filesOfName(f.ctx.startFolder + "/other").empty());
}

TEST(TableAccess, EnterMovesOnOnlyWhileAddingOrEditing) {
  // 13 is the Enter key. The second argument is the editing state: 1 and 3 let Enter move on, 0
  // and 2 do not, and Tab (9) is refused even in state 1.
  EXPECT_TRUE(appendkey(13, 1));
  EXPECT_TRUE(appendkey(13, 3));
  EXPECT_FALSE(appendkey(13, 0));
  EXPECT_FALSE(appendkey(13, 2));
  EXPECT_FALSE(appendkey(9, 1));
}

}  // namespace
