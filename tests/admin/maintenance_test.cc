// The maintenance runs over a fresh installation: pack and reindex with
// deleted rows and memos, the service codes, the repair run, the refusal
// while another process or this one holds a table, the structure update
// from the earlier layout (repeated tickets, missing tables, a process
// killed half-way), backup and restore, and the link to the inventory
// product.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "admin/admin_util.h"
#include "admin/backup.h"
#include "admin/erp_link.h"
#include "admin/folder_ops.h"
#include "admin/maintenance.h"
#include "admin/gui_util.h"
#include "engine/big5.h"
#include "engine/journal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "schema/builder.h"
#include "shell/settings_file.h"

namespace kv::admin {
namespace {

namespace fs = std::filesystem;
using testing::Installation;

// Opens and closes the table for each row, because a handle left open would make a later
// maintenance run refuse the table as in use. A deleted row is appended first and then marked, so
// it stays in the file until a pack. A failed ASSERT leaves this helper only; the calling test
// goes on.
void append(const std::string& path, const std::vector<std::pair<std::string, Value>>& fields, bool deleted = false) {
  auto t = Table::open(path, Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  std::string rec = t.value()->blankRecord();
  for (const auto& [f, v] : fields) ASSERT_TRUE(t.value()->set(rec, f, v).ok()) << f;
  auto n = t.value()->append(rec);
  ASSERT_TRUE(n.ok()) << n.status().message();
  if (deleted) ASSERT_TRUE(t.value()->setDeleted(n.value(), true).ok());
  ASSERT_TRUE(t.value()->close().ok());
}

// The tables hold text as Big5 while the literals here are UTF-8; rows() converts back, so
// expectations can be written in UTF-8.
Value txt(const char* utf8) { return Value::text(big5::fromUtf8(utf8)); }

// Every live row's fields, trimmed, as UTF-8.
std::vector<std::vector<std::string>> rows(const std::string& path, const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> out;
  auto t = Table::open(path, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().message();
  // The check above is an EXPECT because ASSERT cannot be used in a function that returns a value.
  // A table that does not open has already failed the test and gives no rows.
  if (!t.ok()) return out;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    if (t.value()->isDeleted(r).value()) continue;
    std::vector<std::string> row;
    for (const std::string& f : fields) {
      auto v = t.value()->get(r, f);
      // A field that cannot be read puts its error message in angle brackets in the cell, so a
      // failed comparison shows the reason. Values that are not text are compared by their printed
      // form.
      row.push_back(v.ok() ? text::trim(big5::toUtf8(v.value().kind() == Value::Kind::kText ? v.value().asText()
                                                                                             : v.value().toString()))
                           : "<" + v.status().message() + ">");
    }
    out.push_back(row);
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

// One test installation with full rights on item 8-1, whose edit flag decides over commands and
// over moving a refused journal. Tests that need fewer rights replace the string before they start
// a run.
struct Site {
  explicit Site(const std::string& name) : inst(name) {
    testing::app();  // the script sandbox needs the application object
    inst.ctx.setUr(8, 1, std::string(10, '1'));
  }
  std::string table(const std::string& n) const { return inst.tablePath(n); }
  std::string data() const { return inst.folder + "/data"; }
  Installation inst;
  // The steps reported by the runs of this site, in order. They add up over several runs, since
  // nothing here clears them.
  std::vector<int> progress;
  DataMaintenance maintenance(MaintenanceOptions o = {}) {
    // Replaces a progress callback given by the caller. It captures `this`, so the Site must
    // outlive the DataMaintenance made from it.
    o.progress = [this](int d) { progress.push_back(d); };
    return DataMaintenance(inst.ctx, o);
  }
};

TEST(PackRun, RemovesDeletedRowsKeepsMemosAndRebuildsTheTags) {
  Site run("pack");
  append(run.table("wkway"), {{"wayno", txt("W1")}, {"askmemo", txt("第一個問題")}});
  // The deleted row lies between two live ones and has a long memo, so the check that W1 and W3
  // keep their own memos also covers what a pack moves to close the gap.
  append(run.table("wkway"), {{"wayno", txt("W2")}, {"askmemo", txt(std::string(300, 'x').c_str())}}, true);
  append(run.table("wkway"), {{"wayno", txt("W3")}, {"askmemo", txt("第三個問題")}});
  auto m = run.maintenance();
  EXPECT_EQ(m.pack("BAK\\", false), RunEnd::kClose) << "the preset is an ordinary run";
  EXPECT_EQ(run.inst.messages.lines(), std::vector<std::string>{"S資料索引完成"});
  EXPECT_EQ(rows(run.table("wkway"), {"wayno", "askmemo"}), (Rows{{"W1", "第一個問題"}, {"W3", "第三個問題"}}));
  // rows() leaves out deleted rows by itself, so only the record count of the file shows that W2
  // was really removed.
  auto t = Table::open(run.table("wkway"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value()->recordCount(), 2u) << "the deleted row is gone for good";
  EXPECT_EQ(run.progress.size(), 44u);
  EXPECT_EQ(run.progress.back(), kMaintenanceTotal);
}

// A journal that recovery refuses (it names a file outside the database)
// stops every open of data\ until it is set aside: the maintenance run says
// so, and offers an administrator to move it under bak\ after a question;
// the move is logged and the run goes on.
TEST(PackRun, ARefusedJournalIsSetAsideByAnAdministratorAfterAQuestion) {
  struct Case {
    const char* why;
    std::string rights;
    bool answer;  // to the question, when asked
    bool setAside;
  };
  for (const Case& c : std::vector<Case>{{"no edit right", "1110111111", true, false},
                                         {"answered No", std::string(10, '1'), false, false},
                                         {"answered Yes", std::string(10, '1'), true, true}}) {
    SCOPED_TRACE(c.why);
    // Each case works in a folder of its own: "r" for the missing right, "n" for the answer No,
    // "y" for the journal set aside.
    Site run(std::string("jnlaside") + (c.setAside ? "y" : c.answer ? "r" : "n"));
    const std::string outside = run.inst.folder + "/outside.dbf";
    std::ofstream(outside) << "not of the database";
    {
      // The journal names the outside file, is synced, and is then dropped without a commit. It
      // stays on disk as after a crash in the middle of a transaction.
      auto j = Journal::create(run.data(), "", Durability::kProcess);
      ASSERT_TRUE(j.ok());
      ASSERT_TRUE(j.value()->declare(outside).ok());
      ASSERT_TRUE(j.value()->sync().ok());
    }
    // Checked before the run, so that the cases start from a journal that recovery refuses and not
    // from one that it would simply play back.
    ASSERT_TRUE(isRefusedJournal(recoverFolder(run.data(), 1000)));
    run.inst.ctx.setUr(8, 1, c.rights);
    // The edit right is the fourth flag, which is '0' in "1110111111".
    const bool administrator = c.rights[3] == '1';
    // An answer is queued only where a question is expected; without the edit right the run gives
    // a warning and asks nothing.
    if (administrator) run.inst.messages.answer(c.answer ? shell::kYes : shell::kNo);
    auto m = run.maintenance();
    const RunEnd end = m.pack("", false);
    const auto lines = run.inst.messages.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("交易日誌指名資料庫以外或不存在的檔案"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("系統資料索引"), std::string::npos) << "the message says what to do: " << lines[0];
    std::vector<std::string> aside;
    if (fs::exists(run.inst.folder + "/bak"))
      for (const auto& e : fs::directory_iterator(run.inst.folder + "/bak"))
        if (e.path().filename().string().rfind("KVTRANS_", 0) == 0) aside.push_back(e.path().string());
    // A long note is spread over several log rows, so the pieces are joined for each outcome mark,
    // in record order.
    std::map<std::string, std::string> logged;
    if (fs::exists(run.inst.folder + "/SYSKVLOG.DBF"))
      for (const auto& row : rows(run.inst.folder + "/SYSKVLOG.DBF", {"cmdname", "okmark", "transnote"}))
        if (row[0] == "JNL") logged[row[1]] += row[2];
    if (!c.setAside) {
      EXPECT_EQ(end, RunEnd::kStayOpen);
      // The first character of a recorded line is the kind of message: Y for the question here, W
      // for the plain warning.
      EXPECT_EQ(lines[0][0], administrator ? 'Y' : 'W') << "only an administrator is asked";
      EXPECT_TRUE(Journal::isHot(run.data())) << "the journal stays";
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(logged.count("ASIDE"), 0u);
      continue;
    }
    EXPECT_EQ(lines[0][0], 'Y');
    EXPECT_FALSE(Journal::isHot(run.data())) << "the refused journal is gone";
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(lines[1], "S交易日誌已移到 " + aside[0] + " 保留,未還原");
    EXPECT_EQ(end, RunEnd::kClose) << "the run went on";
    EXPECT_EQ(lines.back(), "S資料索引完成");
    EXPECT_EQ(logged.count("ASIDE"), 1u);
    // With the journal out of the way, recovery of the folder succeeds again, so the tables can be
    // opened as usual.
    EXPECT_TRUE(recoverFolder(run.data(), 1000).ok());
  }
}

TEST(PackRun, LinkedToTheInventoryProductOnlyTheServiceTables) {
  Site run("linkedpack");
  // Setting 246 at "1" marks the link to the inventory product. The deleted goods row added next
  // is what a pack would remove if it still touched the inventory tables.
  run.inst.ctx.setmark(246, "1");
  append(run.table("goods"), {{"goodno", txt("G1")}}, true);
  auto m = run.maintenance();
  EXPECT_EQ(m.pack("", false), RunEnd::kClose);
  // The service tables take steps 1 to 23. The steps of the inventory tables are left out, and the
  // last report jumps to the total so that the progress still ends complete.
  std::vector<int> expected;
  for (int i = 1; i <= 23; ++i) expected.push_back(i);
  expected.push_back(kMaintenanceTotal);  // 53%, then 100%
  EXPECT_EQ(run.progress, expected);
  auto t = Table::open(run.table("goods"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value()->recordCount(), 1u) << "the inventory tables are not touched";
}

TEST(PackRun, ServiceCodesOfTheWorkFolderBox) {
  Site run("codes");
  append(run.table("qzcrm"), {{"tradeno", txt("A001")}, {"ctmno", txt("王")}});
  append(run.table("supkind"), {{"supkindno", txt("S1")}});
  // The cases run in order on one installation, so their row counts carry over: the append command
  // makes two rows of qzcrm, which the following cases still expect, and ZAP at the end empties
  // both tables.
  struct Case {
    // The text typed in the box. A leading "@" runs a command and keeps the window open, while "#"
    // with a table name goes on to a pack and closes. Letter case does not matter for @QUIT but
    // does for ZAP: "zap" is an ordinary run that keeps the rows.
    std::string box;
    RunEnd end;
    std::vector<std::string> messages;
    size_t qzcrmRows, supkindRows;
  } cases[] = {
      {"@quit", RunEnd::kStayOpen, {"S結束資料維護"}, 1, 1},
      {"  @QUIT ", RunEnd::kStayOpen, {"S結束資料維護"}, 1, 1},
      {"#QZCRM@table.set(1, 'ctmno', '李')", RunEnd::kClose, {"S資料索引完成"}, 1, 1},
      {"#qzcrm", RunEnd::kClose, {"S資料索引完成"}, 1, 1},
      {"#qzcrm@table.set(1, 'ctmno', '林')", RunEnd::kClose, {"S資料索引完成"}, 1, 1},
      {"@var t = use('qzcrm'); t.append(); t.set(2, 'tradeno', 'A002')", RunEnd::kStayOpen,
       {"S完成var t = use('qzcrm'); t.append(); t.set(2, 'tradeno', 'A002')指令,請繼續<@QUIT結束>"}, 2, 1},
      {"@use('/etc/passwd')", RunEnd::kStayOpen, {"W指令use('/etc/passwd')執行失敗:錯誤:不是本系統的資料表:/etc/passwd(第 1 行)"}, 2, 1},
      {"zap", RunEnd::kClose, {"S資料索引完成"}, 2, 1},
      {"ZAP", RunEnd::kClose, {"S資料索引完成"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // The message list is shared by the cases, so it is emptied to leave the lines of this case
    // alone.
    run.inst.messages.clear();
    auto m = run.maintenance();
    EXPECT_EQ(m.pack(c.box, false), c.end);
    EXPECT_EQ(run.inst.messages.lines(), c.messages);
    EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno"}).size(), c.qzcrmRows);
    EXPECT_EQ(rows(run.table("supkind"), {"supkindno"}).size(), c.supkindRows);
  }
}

TEST(PackRun, TheTableCommandRunsOnlyOnItsTable) {
  Site run("tablecmd");
  append(run.table("qzcrm"), {{"tradeno", txt("A001")}, {"ctmno", txt("王")}});
  auto m = run.maintenance();
  // A name that matches no table is passed over without a message and the pack goes on, so only
  // the unchanged row shows that the command did not run.
  m.pack("#QZCRM@table.set(1, 'ctmno', '李')", false);
  EXPECT_EQ(rows(run.table("qzcrm"), {"ctmno"}), (Rows{{"王"}})) << "upper case names no table";
  m.pack("#qzcrm@table.set(1, 'ctmno', '林')", false);
  EXPECT_EQ(rows(run.table("qzcrm"), {"ctmno"}), (Rows{{"林"}}));
}

TEST(PackRun, CommandsNeedTheEditRightAndAreLogged) {
  Site run("rights");
  run.inst.ctx.setmark(104, "1");  // the activity log on
  run.inst.ctx.setUr(8, 1, "1110111111");
  auto m = run.maintenance();
  // The script comment at the end lengthens the command and brings two-byte text into it, which
  // the log has to split and keep whole.
  const std::string command = "use('qzcrm').append(); // 新增一筆空白資料";
  EXPECT_EQ(m.pack("@" + command, false), RunEnd::kStayOpen);
  EXPECT_EQ(run.inst.messages.lines(), std::vector<std::string>{"W無修改權限,不可執行指令"});
  EXPECT_TRUE(rows(run.table("qzcrm"), {"tradeno"}).empty());
  run.inst.ctx.setUr(8, 1, std::string(10, '1'));
  m.pack("@" + command, false);
  EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno"}).size(), 1u);
  // Each command in as many rows as it needs, whole, then its outcome.
  std::map<std::string, std::string> logged;
  for (const auto& row : rows(run.inst.folder + "/SYSKVLOG.DBF", {"cmdname", "okmark", "transnote"}))
    if (row[0] == "@") logged[row[1]] += row[2];
  auto spaced = [](std::string s) {  // the stored pieces lose the blanks at their ends
    std::string out;
    for (char c : s) if (c != ' ') out += c;
    return out;
  };
  // The refused attempt is logged with its full text under REFUSE. The permitted one is logged
  // twice, under CMD and again under CMDOK for its outcome.
  EXPECT_EQ(spaced(logged["REFUSE"]), spaced(command));
  EXPECT_EQ(spaced(logged["CMD"]), spaced(command));
  EXPECT_EQ(spaced(logged["CMDOK"]), spaced(command));
}

TEST(PackRun, RefusedWhileThisProgramOrAnotherProcessHoldsATable) {
  Site run("held");
  // The row is marked as deleted, so the record count at the end tells whether a pack took place:
  // it would be 0 after a pack and is 1 when the runs were refused.
  append(run.table("qzcrm"), {{"tradeno", txt("A001")}}, true);
  {
    // A form of this program with the table open.
    auto held = Table::open(run.table("sktype"), Table::Mode::kShared);
    // The handle lives to the end of this block and is held in the same process that starts the
    // run. The second half of the test covers a handle held by another process.
    ASSERT_TRUE(held.ok());
    auto m = run.maintenance();
    EXPECT_EQ(m.pack("", false), RunEnd::kStayOpen);
    EXPECT_EQ(run.inst.messages.lines(), std::vector<std::string>{kInUseMessage});
    EXPECT_EQ(m.structureUpdate("BAK\\"), RunEnd::kStayOpen);
  }
  // Another workstation.
  int ready[2], release[2];
  // Two pipes order the processes. The child reports on `ready` once it has tried to open goods
  // and then waits on `release`, so the runs of the parent are certain to meet the open table.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by _exit, so the destructors and exit handlers it inherited from the test
  // program do not run a second time.
  if (pid == 0) {
    auto t = Table::open(run.table("goods"), Table::Mode::kShared);
    char c = t.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  run.inst.messages.clear();
  auto m = run.maintenance();
  EXPECT_EQ(m.pack("", true), RunEnd::kStayOpen);
  EXPECT_EQ(run.inst.messages.lines(), std::vector<std::string>{kInUseMessage});
  EXPECT_EQ(m.structureUpdate("BAK\\"), RunEnd::kStayOpen);
  EXPECT_EQ(run.inst.messages.lines().back(), kInUseMessage);
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto t = Table::open(run.table("qzcrm"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value()->recordCount(), 1u) << "nothing was packed";
  EXPECT_TRUE(filesOf(run.inst.folder + "/bak").empty()) << "no backup either";
}

TEST(RepairRun, RepairsWhatTheEngineRejectsAndListsTheOutcome) {
  Site run("repair");
  append(run.table("qzcrm"), {{"tradeno", txt("A001")}});
  append(run.table("qzcrm"), {{"tradeno", txt("A002")}});
  // A count that promises more rows than the file holds.
  {
    std::fstream f(run.table("qzcrm"), std::ios::in | std::ios::out | std::ios::binary);
    // A DBF header holds the record count in bytes 4 to 7, low byte first. Writing 9 at byte 4
    // makes the count 9 while the file holds 2 rows.
    f.seekp(4);
    f.put(9);
  }
  // A memo file gone: nothing to repair, so it stays refused.
  fs::remove(run.data() + "/WKWAY.FPT");
  // Shows that the engine refuses the damaged table, so a successful read after the run is the
  // work of the repair.
  ASSERT_EQ(Table::open(run.table("qzcrm"), Table::Mode::kShared).status().code(), Code::kCorrupt);
  auto m = run.maintenance();
  EXPECT_EQ(m.pack("ZAP", true), RunEnd::kClose);
  ASSERT_EQ(run.inst.messages.lines().size(), 1u);
  const std::string msg = run.inst.messages.lines()[0];
  // The message lists the repaired tables first and then those that still cannot be opened. The
  // comparison stops at the bracket, so the wording of the reason is left free.
  EXPECT_EQ(msg.rfind("W資料修復未全部完成\n已修復:qzcrm\n仍無法開啟:wkway(", 0), 0u) << "[" << msg << "]";
  EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno"}), (Rows{{"A001"}, {"A002"}})) << "ZAP has no effect in repair mode";
  EXPECT_FALSE(fs::exists(run.data() + "/WKWAY.FPT")) << "nothing made up";
}

// The repair run's table check: two knowledge-base rows whose memo pointers
// name one block open and read without an error, and the run's closing
// message lists both rows.
TEST(RepairRun, ListsTheRowsWhoseMemosShareABlock) {
  Site run("repair memos");
  append(run.table("wkway"), {{"wayno", txt("W1")}, {"askmemo", txt("第一個問題")}});
  append(run.table("wkway"), {{"wayno", txt("W2")}, {"askmemo", txt("第二個問題")}});
  {
    auto t = Table::open(run.table("wkway"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    const int f = t.value()->fieldIndex("askmemo");
    std::string first = t.value()->readRecord(1).value(), second = t.value()->readRecord(2).value();
    const size_t at = t.value()->layout().fields[static_cast<size_t>(f)].offset;
    // The record is edited as raw bytes at the field's offset: the four bytes of row 1's memo
    // pointer replace those of row 2, so that both rows name one block.
    second.replace(at, 4, first.substr(at, 4));
    ASSERT_TRUE(t.value()->writeRecord(2, second).ok());
  }
  auto m = run.maintenance();
  // An incomplete repair still ends with kClose. What is left over is told in the message and does
  // not keep the window open.
  EXPECT_EQ(m.pack("", true), RunEnd::kClose);
  ASSERT_EQ(run.inst.messages.lines().size(), 1u);
  const std::string msg = run.inst.messages.lines()[0];
  EXPECT_EQ(msg.rfind("W資料修復未全部完成", 0), 0u) << msg;
  // Each of the two rows is listed with the other as its partner, because the check cannot tell
  // which of them owns the block.
  EXPECT_NE(msg.find("wkway 第 1 筆 askmemo(備註與第 2 筆共用區塊"), std::string::npos) << msg;
  EXPECT_NE(msg.find("wkway 第 2 筆 askmemo(備註與第 1 筆共用區塊"), std::string::npos) << msg;
}

// An earlier-layout service database with data in `folder`.
void earlierDatabase(const std::string& folder) {
  fs::create_directories(folder);
  schema::BuildOptions o;
  o.updFolder = folder + "/upd";
  fs::create_directories(o.updFolder);
  ASSERT_TRUE(schema::_index(folder, o).ok());
  // The earlier layout calls this field desc; the update carries its text over to desc1.
  append(folder + "/QZCTM.DBF", {{"ctmno", txt("C1")}, {"ctmname", txt("王小明")}, {"desc", txt("正面照")}});
  append(folder + "/QZCTM.DBF", {{"ctmno", txt("C2")}, {"ctmname", txt("刪除的")}}, true);
  append(folder + "/QZCRM.DBF", {{"tradeno", txt("T1")}, {"ctmno", txt("第一筆")}});
  append(folder + "/QZCRM.DBF", {{"tradeno", txt("T2")}, {"ctmno", txt("第二筆")}});
  // T1 a second time. The earlier layout accepts a repeated ticket number, while the current one
  // refuses it with kDuplicateKey.
  append(folder + "/QZCRM.DBF", {{"tradeno", txt("T1")}, {"ctmno", txt("重複")}});
  append(folder + "/PHRASE.DBF", {{"phrasename", txt("您好")}});
}

TEST(StructureUpdate, FromAnEarlierLayoutWithRepeatedTickets) {
  Site run("earlier");
  const std::string old = run.inst.folder + "/old";
  earlierDatabase(old);
  // This row and the next are in the current data but not in the source. The update replaces the
  // tables and does not merge them, so afterwards both rows are found in the backup only.
  append(run.table("goods"), {{"goodno", txt("G1")}});
  append(run.table("sktype"), {{"skname", txt("現有")}});
  run.inst.messages.answer(shell::kYes);  // the tables the earlier layout lacks
  auto m = run.maintenance();
  EXPECT_EQ(m.structureUpdate("..\\old"), RunEnd::kClose) << "a relative folder is read from the data folder";
  const auto lines = run.inst.messages.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("dtg"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("goods"), std::string::npos) << "the YQ tables are missing in old too";
  // Compared as a beginning, since the message may go on after the name of the duplicates table.
  EXPECT_EQ(lines.back().rfind("S資料結構更新完成\n備份於:" + m.backupFolder() + "\n重複客服單號的資料另存於:" +
                                   m.duplicatesTable(), 0),
            0u)
      << lines.back();
  EXPECT_EQ(rows(run.table("qzctm"), {"ctmno", "ctmname", "desc1", "dtgno"}), (Rows{{"C1", "王小明", "正面照", ""}}));
  // The first row with a repeated number keeps its place. The later T1 goes to the separate
  // duplicates table, so its data are not lost.
  EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno", "ctmno"}), (Rows{{"T1", "第一筆"}, {"T2", "第二筆"}}));
  EXPECT_EQ(rows(m.duplicatesTable(), {"tradeno", "ctmno"}), (Rows{{"T1", "重複"}}));
  EXPECT_EQ(rows(run.table("phrase"), {"phrasename"}), (Rows{{"您好"}}));
  EXPECT_TRUE(rows(run.table("sktype"), {"skname"}).empty()) << "rebuilt from old, which has none";
  EXPECT_TRUE(rows(run.table("goods"), {"goodno"}).empty());
  // The backup keeps the data as they were.
  EXPECT_EQ(rows(m.backupFolder() + "/SKTYPE.DBF", {"skname"}), (Rows{{"現有"}}));
  EXPECT_EQ(rows(m.backupFolder() + "/GOODS.DBF", {"goodno"}), (Rows{{"G1"}}));
  // The current layout: a second ticket number is refused.
  auto t = Table::open(run.table("qzcrm"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  std::string rec = t.value()->blankRecord();
  ASSERT_TRUE(t.value()->set(rec, "tradeno", txt("T2")).ok());
  EXPECT_EQ(t.value()->append(rec).status().code(), Code::kDuplicateKey);
}

TEST(StructureUpdate, BakCarriesEverythingOverAndKeepsOlderBackups) {
  Site run("bak");
  append(run.table("goods"), {{"goodno", txt("G1")}});
  append(run.table("qzcseqno"), {{"seqno", txt("0000000007")}});
  append(run.table("phrase"), {{"phrasename", txt("謝謝")}});
  // A deleted row is not carried over: sktype is empty after the update, while the live rows of
  // the other tables come back.
  append(run.table("sktype"), {{"skname", txt("油性")}}, true);
  fs::create_directories(run.inst.folder + "/bak/older");
  std::ofstream(run.inst.folder + "/bak/older/keep.txt") << "x";
  auto m = run.maintenance();
  // The bak folder holds no tables when the run starts, so the rows found afterwards come from the
  // backup that the run itself makes first. The name is accepted in lower case as well.
  EXPECT_EQ(m.structureUpdate("bak\\"), RunEnd::kClose);
  EXPECT_EQ(run.inst.messages.lines().back(), "S資料結構更新完成\n備份於:" + m.backupFolder());
  const auto lines = run.inst.messages.lines();
  // Progress texts are recorded as lines that begin with C. They are searched for one by one,
  // since other lines lie between them.
  for (const char* step : {"C資料整理中,請稍後!", "CCreating table GOODS...", "CCreating view DTG_SV...", "C資料回覆中請稍後!"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), step), lines.end()) << step;
  EXPECT_EQ(rows(run.table("goods"), {"goodno"}), (Rows{{"G1"}}));
  EXPECT_EQ(rows(run.table("phrase"), {"phrasename"}), (Rows{{"謝謝"}}));
  EXPECT_EQ(rows(run.table("qzcseqno"), {"seqno"}), (Rows{{"0000000007"}}));
  EXPECT_TRUE(rows(run.table("sktype"), {"skname"}).empty());
  EXPECT_TRUE(fs::exists(run.inst.folder + "/bak/older/keep.txt"));
  // The new tables are built in scratch folders with _BUILD in their names inside the data folder,
  // and these must not end up in the backup.
  for (const std::string& n : filesOf(m.backupFolder())) EXPECT_EQ(n.find("_BUILD"), std::string::npos) << n;
  // The backup gets a new folder directly under bak, beside "older", so earlier backups are not
  // overwritten.
  EXPECT_EQ(fs::path(m.backupFolder()).parent_path(), fs::path(run.inst.folder + "/bak"));
}

TEST(StructureUpdate, RefusesABadSourceAndAsksAboutMissingTables) {
  Site run("refusals");
  append(run.table("sktype"), {{"skname", txt("油性")}});
  auto m = run.maintenance();
  EXPECT_EQ(m.structureUpdate("nowhere"), RunEnd::kStayOpen);
  EXPECT_EQ(m.structureUpdate("SMP\\"), RunEnd::kStayOpen);
  // An empty box is refused with the same message as the full path of the data folder on the next
  // line: the folder to be rebuilt cannot be its own source.
  EXPECT_EQ(m.structureUpdate(""), RunEnd::kStayOpen);
  EXPECT_EQ(m.structureUpdate(run.data()), RunEnd::kStayOpen);
  // An existing folder without tables passes the checks of the path and gets as far as the
  // question about missing tables, where the answer No ends the run.
  fs::create_directories(run.inst.folder + "/empty");
  run.inst.messages.answer(shell::kNo);
  EXPECT_EQ(m.structureUpdate(run.inst.folder + "/empty"), RunEnd::kStayOpen);
  const auto lines = run.inst.messages.lines();
  // One line for each of the five runs, the last being the question. Nothing follows the No.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "W資料回覆目錄不存在:nowhere");
  EXPECT_EQ(lines[1], "W資料回覆目錄不存在:SMP\\") << "the start folder's sample folder, absent here";
  EXPECT_EQ(lines[2], "W資料回覆目錄不可為資料目錄本身,請輸入備份資料所在的目錄");
  EXPECT_EQ(lines[3], lines[2]);
  EXPECT_EQ(lines[4].rfind("Y下列資料表在資料回覆目錄中找不到,更新後將是空的:\nqzcitem,qzcrm,", 0), 0u);
  EXPECT_EQ(rows(run.table("sktype"), {"skname"}), (Rows{{"油性"}})) << "nothing changed";
  EXPECT_TRUE(filesOf(run.inst.folder + "/bak").empty());
  // NEW rebuilds empty, after its backup.
  EXPECT_EQ(m.structureUpdate("NEW"), RunEnd::kClose);
  EXPECT_TRUE(rows(run.table("sktype"), {"skname"}).empty());
  EXPECT_EQ(rows(m.backupFolder() + "/SKTYPE.DBF", {"skname"}), (Rows{{"油性"}}));
}

TEST(StructureUpdate, AnAppendThatFailsLeavesTheDataAsTheyWere) {
  Site run("appendfails");
  append(run.table("sktype"), {{"skname", txt("油性")}});
  // A source whose amount does not fit the current field.
  const std::string src = run.inst.folder + "/src";
  fs::create_directories(src);
  {
    // The source field is 20 digits wide and takes the 18-digit amount, which the current qzcrm
    // field cannot hold. The failure therefore comes while rows are being appended, when the
    // scratch tables have already been built.
    auto t = Table::create(src + "/QZCRM", {{"tradeno", 'C', 10}, {"amount", 'N', 20, 0}});
    ASSERT_TRUE(t.ok());
    std::string rec = t.value()->blankRecord();
    ASSERT_TRUE(t.value()->set(rec, "amount", Value::decimal(*Decimal::parse("123456789012345678"))).ok());
    ASSERT_TRUE(t.value()->append(rec).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }
  // The source folder holds qzcrm alone, so the run asks about the other tables before it starts,
  // and needs a Yes to reach the append.
  run.inst.messages.answer(shell::kYes);
  auto m = run.maintenance();
  EXPECT_EQ(m.structureUpdate(src), RunEnd::kStayOpen);
  const std::string last = run.inst.messages.lines().back();
  EXPECT_EQ(last.rfind("W資料結構更新失敗,資料未變更:qzcrm:", 0), 0u) << last;
  EXPECT_EQ(rows(run.table("sktype"), {"skname"}), (Rows{{"油性"}}));
  EXPECT_TRUE(missingTables(run.data(), {"qzcrm", "goods"}).empty());
  for (const std::string& n : filesOf(run.data())) EXPECT_EQ(n.find("_MOVE"), std::string::npos) << "no move begun: " << n;
  for (const char* scratch : {"/QZ_BUILD.TMP", "/YQ_BUILD.TMP"})
    EXPECT_FALSE(fs::exists(run.data() + scratch)) << "the scratch build is gone";
}

// A structure update in a child process killed at a point of its run.
void killedUpdate(Site& run, const std::function<void(MaintenanceOptions&)>& killAt) {
  // The run is made in a child process so that SIGKILL can end it without a destructor or handler
  // tidying up, as in a real crash. The parent keeps the test alive and inspects what is left on
  // disk.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    MaintenanceOptions o;
    killAt(o);
    DataMaintenance m(run.inst.ctx, o);
    (void)m.structureUpdate("BAK\\");
    ::_exit(3);  // not killed: the test fails below
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to be killed";
  // Recovery works from the files alone. It drops a build that never reached the move, and
  // completes a move that had begun.
  ASSERT_TRUE(schema::recoverBuilds(run.data()).ok());
}

TEST(StructureUpdate, AProcessKilledHalfWayLeavesTheOldDataOrTheNewComplete) {
  Site run("killed");
  const std::string old = run.inst.folder + "/old";
  // Start from the earlier layout, so old and new can be told apart.
  earlierDatabase(run.data());
  append(run.table("goods"), {{"goodno", txt("G1")}});
  // Killed while appending: the old data stay as they were.
  killedUpdate(run, [](MaintenanceOptions& o) {
    o.afterAppend = [](const std::string& t) {
      // The hook runs in the child, so getpid gives the child's number and the signal spares the
      // test program.
      if (t == "qzctm") ::kill(::getpid(), SIGKILL);
    };
  });
  {
    auto t = Table::open(run.table("qzctm"), Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    // fieldIndex gives a negative number for a field the table does not have: desc1 is absent here
    // and desc is still present.
    EXPECT_LT(t.value()->fieldIndex("desc1"), 0) << "still the earlier layout";
    EXPECT_GE(t.value()->fieldIndex("desc"), 0);
  }
  // T1 is still there twice, so not even the sorting out of repeated tickets has touched the live
  // table.
  EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno"}), (Rows{{"T1"}, {"T2"}, {"T1"}}));
  EXPECT_EQ(rows(run.table("goods"), {"goodno"}), (Rows{{"G1"}}));
  // Killed in the middle of the move: the new set is completed.
  killedUpdate(run, [](MaintenanceOptions& o) {
    o.beforeMoveStep = [](int step) {
      // At step 30 the move has begun, and recovery then goes forward and not back: the checks
      // below find desc1 filled and T1 only once.
      if (step == 30) ::kill(::getpid(), SIGKILL);
    };
  });
  EXPECT_EQ(rows(run.table("qzctm"), {"ctmno", "desc1"}), (Rows{{"C1", "正面照"}}));
  EXPECT_EQ(rows(run.table("qzcrm"), {"tradeno"}), (Rows{{"T1"}, {"T2"}}));
  EXPECT_EQ(rows(run.table("goods"), {"goodno"}), (Rows{{"G1"}}));
  EXPECT_TRUE(missingTables(run.data(), {"dtg", "serseqno", "ctmseqno", "qzcseqno"}).empty());
}

// ---- backup and restore -------------------------------------------------------

TEST(BackupRestore, RoundTripWithThePresets) {
  Site run("roundtrip");
  append(run.table("sktype"), {{"skname", txt("油性")}});
  std::ofstream(run.inst.folder + "/sysinit.ovl") << "settings one";
  std::ofstream(run.inst.folder + "/bak/stale.txt") << "old";
  const FolderPair b = backupPresets(run.inst.ctx);
  EXPECT_EQ(b.first, run.inst.folder + "/data/");
  run.inst.messages.answer(shell::kYes);
  // The blanks around the target folder are trimmed before it is used.
  EXPECT_EQ(runBackup(run.inst.ctx, b.first, "  " + b.second + "  "), CopyEnd::kDone);
  EXPECT_EQ(run.inst.messages.lines().back(), "S資料庫備份完成，請重新進入系統");
  // The backup folder should hold the data files, the settings file from the start folder, the
  // list KVBACKUP.LST of what was written, and the stale file that was there before.
  std::vector<std::string> expected = filesOf(run.data());
  expected.push_back("sysinit.ovl");
  std::sort(expected.begin(), expected.end());
  expected.push_back("KVBACKUP.LST");
  expected.push_back("stale.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesOf(run.inst.folder + "/bak"), expected) << "a file no backup wrote stays";

  // Changes after the backup, then the restore.
  append(run.table("sktype"), {{"skname", txt("乾性")}});
  std::ofstream(run.inst.folder + "/sysinit.ovl") << "settings two";
  shell::SettingsFile file(run.inst.folder + "/sysinit.ovl");
  // Attached so that the restore has a settings file to let go of. A context that kept it could
  // later save its old values over the restored ones.
  run.inst.ctx.settingsFile = &file;
  const FolderPair r = restorePresets(run.inst.ctx);
  run.inst.messages.answer(shell::kYes);
  std::string aside;
  EXPECT_EQ(runRestore(run.inst.ctx, std::string(text::rtrim(r.first.substr(0, r.first.size() - 1))), r.second,
                       nullptr, &aside),
            CopyEnd::kDone);
  EXPECT_EQ(run.inst.messages.lines().back(), "W資料庫還原成功，請重新進入系統");
  EXPECT_EQ(rows(run.table("sktype"), {"skname"}), (Rows{{"油性"}}));
  std::ifstream in(run.inst.folder + "/sysinit.ovl");
  std::string s;
  std::getline(in, s);
  EXPECT_EQ(s, "settings one");
  // The settings file lies among the tables in the backup but belongs in the start folder, so the
  // restore puts it there and leaves no copy in the data folder.
  EXPECT_TRUE(kv::resolveExisting(run.data() + "/sysinit.ovl").empty());
  EXPECT_TRUE(fs::exists(run.inst.folder + "/bak/sysinit.ovl"));
  EXPECT_EQ(run.inst.ctx.settingsFile, nullptr) << "no later save overwrites the restored file";
  // The replaced files are kept aside.
  EXPECT_EQ(rows(aside + "/SKTYPE.DBF", {"skname"}), (Rows{{"油性"}, {"乾性"}}));
  // The replaced settings file is kept next to the replaced tables under the name
  // sysinit_start.ovl.
  std::ifstream kept(aside + "/sysinit_start.ovl");
  std::getline(kept, s);
  EXPECT_EQ(s, "settings two");
}

TEST(BackupRestore, RefusalsChangeNothing) {
  Site run("copyrefusals");
  const std::string start = run.inst.folder;
  fs::create_directories(start + "/empty");
  fs::create_directories(start + "/data/inner");
  struct Case {
    // The reply to the question, which is asked before the folders are checked: even a path that
    // does not exist gets the question first and its refusal second.
    bool answer;
    // Source and target. They are compared as resolved folders, not as typed: the start folder
    // followed by "/bak/../empty/.." is the start folder again, so the last case counts as two
    // equal paths.
    std::string a, b;
    std::string message;
  } cases[] = {
      {false, start + "/data", start + "/bak", ""},
      {true, "", start + "/bak", "W目錄不可為空白，請輸入"},
      {true, start + "/nowhere", start + "/bak", "W資料庫來源目錄不存在，請先建立"},
      {true, start + "/data", start + "/nowhere", "W資料庫存放目錄不存在，請先建立"},
      {true, start + "/data", start + "/data/", "W兩個目錄不可相同，也不可一個在另一個之內"},
      {true, start + "/data", start + "/data/inner", "W兩個目錄不可相同，也不可一個在另一個之內"},
      {true, start + "/empty", start + "/bak", "W來源目錄中沒有任何檔案，不予複製"},
      {true, start + "/bak/../empty/..", start, "W兩個目錄不可相同，也不可一個在另一個之內"},
  };
  const auto before = filesOf(start + "/data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " -> " + c.b);
    run.inst.messages.clear();
    run.inst.messages.answer(c.answer ? shell::kYes : shell::kNo);
    EXPECT_EQ(runBackup(run.inst.ctx, c.a, c.b), CopyEnd::kNothing);
    const auto lines = run.inst.messages.lines();
    // The question is the first line in each case. The answer No ends there with one line, and a
    // refused folder adds the second.
    EXPECT_EQ(lines.size(), c.message.empty() ? 1u : 2u);
    if (!c.message.empty() && lines.size() == 2) EXPECT_EQ(lines[1], c.message);
  }
  EXPECT_EQ(filesOf(start + "/data"), before);
  EXPECT_TRUE(filesOf(start + "/bak").empty());
}

TEST(BackupRestore, AFailureHalfWayLeavesTheTargetAsItWas) {
  Site run("copyfail");
  append(run.table("sktype"), {{"skname", txt("油性")}});
  run.inst.messages.answer(shell::kYes);
  ASSERT_EQ(runBackup(run.inst.ctx, run.data(), run.inst.folder + "/bak"), CopyEnd::kDone);
  const auto backedUp = filesOf(run.inst.folder + "/bak");
  append(run.table("sktype"), {{"skname", txt("乾性")}});
  int copied = 0;
  CopyHooks hooks;
  // Lets four files through and fails at the fifth, so the run has already copied something that
  // must not remain in the target.
  hooks.beforeCopy = [&](const std::string&) {
    return ++copied == 5 ? Status(Code::kIoError, "磁碟已滿") : Status();
  };
  run.inst.messages.answer(shell::kYes);
  EXPECT_EQ(runBackup(run.inst.ctx, run.data(), run.inst.folder + "/bak", nullptr, hooks), CopyEnd::kFailed);
  EXPECT_EQ(run.inst.messages.lines().back().rfind("S" + run.data() + "資料被暫用，請確定其他人都退出系統", 0), 0u);
  EXPECT_EQ(filesOf(run.inst.folder + "/bak"), backedUp);
  EXPECT_EQ(rows(run.inst.folder + "/bak/SKTYPE.DBF", {"skname"}), (Rows{{"油性"}}));
  // The same for a restore: the data stay as they are.
  copied = 0;
  // The counter is back at 0, so the restore too fails at its fifth file.
  run.inst.messages.answer(shell::kYes);
  EXPECT_EQ(runRestore(run.inst.ctx, run.inst.folder + "/bak", run.data(), nullptr, nullptr, hooks), CopyEnd::kFailed);
  EXPECT_EQ(rows(run.table("sktype"), {"skname"}), (Rows{{"油性"}, {"乾性"}}));
  // A folder with _new_ in its name would be a half-made copy that the failed runs left beside the
  // data.
  std::vector<std::string> leftovers;
  for (const auto& e : fs::directory_iterator(run.inst.folder))
    if (e.path().filename().string().find("_new_") != std::string::npos) leftovers.push_back(e.path().string());
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(leftovers.empty()) << leftovers.front();
}

// A backup folder may hold the user's own files: a backup replaces only what
// an earlier backup of this program wrote there (and files of its own
// names), keeps what it replaced beside the folder, and a restore takes the
// backup's files only.
TEST(BackupRestore, ABackupReplacesOnlyAnEarlierBackupAndKeepsIt) {
  Site run("backupkeeps");
  const std::string bak = run.inst.folder + "/bak";
  append(run.table("sktype"), {{"skname", txt("油性")}});
  std::ofstream(bak + "/report.txt") << "the user's report";
  // An ordinary file in the data folder is backed up along with the tables. It is removed before
  // the second backup, to show what happens to a copy without a source.
  std::ofstream(run.data() + "/notes.dat") << "a file of the first backup only";
  run.inst.messages.answer(shell::kYes);
  // Starts with a text of its own, so the check for "" shows that the run sets the value even when
  // nothing was replaced.
  std::string kept = "unset";
  ASSERT_EQ(runBackup(run.inst.ctx, run.data(), bak, nullptr, {}, &kept), CopyEnd::kDone);
  EXPECT_EQ(run.inst.messages.lines().back(), "S資料庫備份完成，請重新進入系統");
  EXPECT_EQ(kept, "") << "a first backup replaced nothing";
  EXPECT_TRUE(fs::exists(bak + "/notes.dat"));

  // The second backup: the data changed and notes.dat is gone from them.
  fs::remove(run.data() + "/notes.dat");
  append(run.table("sktype"), {{"skname", txt("乾性")}});
  std::ofstream(bak + "/todo.txt") << "written after the first backup";
  run.inst.messages.answer(shell::kYes);
  ASSERT_EQ(runBackup(run.inst.ctx, run.data(), bak, nullptr, {}, &kept), CopyEnd::kDone);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(run.inst.messages.lines().back(), "S資料庫備份完成，請重新進入系統\n被取代的舊備份保留於:" + kept);
  struct Expect {
    std::string file;
    bool inBackup, inKept;
  };
  // notes.dat was written by the first backup and is not in the second, so it moves to the kept
  // folder. The table and the list are in both places, old and new. The two text files of the user
  // were written by no backup and stay where they are.
  for (const Expect& e : std::vector<Expect>{{"report.txt", true, false},
                                             {"todo.txt", true, false},
                                             {"notes.dat", false, true},
                                             {"SKTYPE.DBF", true, true},
                                             {"KVBACKUP.LST", true, true}}) {
    EXPECT_EQ(fs::exists(bak + "/" + e.file), e.inBackup) << e.file;
    EXPECT_EQ(fs::exists(kept + "/" + e.file), e.inKept) << e.file;
  }
  {
    std::ifstream in(bak + "/report.txt");
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "the user's report");
  }
  EXPECT_EQ(rows(bak + "/SKTYPE.DBF", {"skname"}), (Rows{{"油性"}, {"乾性"}}));
  EXPECT_EQ(rows(kept + "/SKTYPE.DBF", {"skname"}), (Rows{{"油性"}}));

  // The restore takes the backup's files, not the user's.
  append(run.table("sktype"), {{"skname", txt("中性")}});
  // The row just added is in no backup, so it has to be gone once the restore has put the two
  // earlier rows back.
  run.inst.messages.answer(shell::kYes);
  ASSERT_EQ(runRestore(run.inst.ctx, bak, run.data()), CopyEnd::kDone);
  EXPECT_EQ(rows(run.table("sktype"), {"skname"}), (Rows{{"油性"}, {"乾性"}}));
  // The list itself stays behind as well, and notes.dat does not come back, since it belongs only
  // to the older, replaced backup.
  for (const char* f : {"report.txt", "todo.txt", "KVBACKUP.LST", "notes.dat"})
    EXPECT_FALSE(fs::exists(run.data() + "/" + f)) << f;
}

// A link planted in a shared folder is never followed: backup, restore and
// the structure update's copy take regular files only and name what they
// left out in their closing message.
TEST(BackupRestore, LinksAreNeitherFollowedNorCopied) {
  Site run("links");
  const std::string bak = run.inst.folder + "/bak";
  // Lies beside the installation folder and not inside it, so its text can reach a checked folder
  // only through a link. The test removes it at its end.
  const std::string secret = run.inst.folder + "/../" + fs::path(run.inst.folder).filename().string() + "_secret";
  std::ofstream(secret) << "a file of the administrator's workstation";
  fs::create_symlink(secret, run.data() + "/X.DBF");
  // This link points to the folder that contains data, so a copy that followed it would meet the
  // same link again and go round in a circle.
  fs::create_symlink(run.inst.folder, run.data() + "/START");
  auto noSecretIn = [&](const std::string& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // Links are passed over here because opening one would read the outside file itself. The
      // check is about contents that were copied into a regular file.
      if (!e.is_regular_file() || e.is_symlink()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(all.find("administrator's workstation"), std::string::npos) << e.path();
    }
  };
  run.inst.messages.answer(shell::kYes);
  ASSERT_EQ(runBackup(run.inst.ctx, run.data(), bak), CopyEnd::kDone);
  EXPECT_EQ(run.inst.messages.lines().back(), "S資料庫備份完成，請重新進入系統\n未複製(不是一般檔案):START,X.DBF");
  // symlink_status looks at the link and not at what it points to, so a link that had been copied
  // as a link would be found too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bak + "/X.DBF")));
  noSecretIn(bak);

  // A link planted in the backup folder does not reach the data.
  fs::remove(run.data() + "/X.DBF");
  fs::remove(run.data() + "/START");
  fs::create_symlink(secret, bak + "/Y.DBF");
  run.inst.messages.answer(shell::kYes);
  ASSERT_EQ(runRestore(run.inst.ctx, bak, run.data()), CopyEnd::kDone);
  EXPECT_EQ(run.inst.messages.lines().back(), "W資料庫還原成功，請重新進入系統\n未複製(不是一般檔案):Y.DBF");
  EXPECT_FALSE(fs::exists(fs::symlink_status(run.data() + "/Y.DBF")));
  noSecretIn(run.data());

  // The structure update's copy of data\ under bak\.
  fs::create_symlink(secret, run.data() + "/X.DBF");
  auto m = run.maintenance();
  EXPECT_EQ(m.structureUpdate("NEW"), RunEnd::kClose);
  EXPECT_EQ(run.inst.messages.lines().back(),
            "S資料結構更新完成\n備份於:" + m.backupFolder() + "\n未複製(不是一般檔案):X.DBF");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m.backupFolder() + "/X.DBF")));
  noSecretIn(m.backupFolder());
  fs::remove(secret);
}

// ---- the link -----------------------------------------------------------------

TEST(InventoryLink, ChecksTheFolderThenMovesTheLocalFilesAside) {
  Site run("link");
  const std::string erp = run.inst.folder + "/../" + fs::path(run.inst.folder).filename().string() + "_erp";
  fs::create_directories(erp);
  append(run.table("goods"), {{"goodno", txt("G1")}});
  auto setFolder = [&](const std::string& f) { run.inst.ctx.setmark(247, text::pad(f, 30)); };
  // The refusals go from an empty path, through this program's own data and backup folders, to a
  // folder that exists but holds no inventory database. The paths are typed with backslashes and
  // are relative.
  struct Case {
    std::string folder;
    std::string message;
  } refusals[] = {
      {"", "W請先於系統參數設定的[07]進銷存系統路徑輸入進銷存系統的目錄"},
      {"data", "W進銷存系統路徑不可為本系統的資料目錄或備份目錄:data"},
      {"bak\\", "W進銷存系統路徑不可為本系統的資料目錄或備份目錄:bak\\"},
      {"..\\" + fs::path(erp).filename().string(), "W進銷存系統路徑中找不到進銷存資料庫:..\\" + fs::path(erp).filename().string()},
  };
  for (const Case& c : refusals) {
    run.inst.messages.clear();
    setFolder(c.folder);
    EXPECT_EQ(linkInventory(run.inst.ctx), LinkEnd::kNothing);
    EXPECT_EQ(run.inst.messages.lines(), std::vector<std::string>{c.message});
  }
  schema::BuildOptions o;
  o.updFolder = erp + "/upd";
  fs::create_directories(o.updFolder);
  // Builds the inventory database in the outer folder, which removes the reason for the last
  // refusal; the next call gets as far as the question.
  ASSERT_TRUE(schema::_indexyq(erp, o).ok());
  const auto files = localInventoryFiles(run.data());
  // A list that was empty from the start would make the comparisons below pass without meaning, so
  // its size is checked first.
  ASSERT_GT(files.size(), 40u);
  run.inst.messages.clear();
  run.inst.messages.answer(shell::kNo);
  EXPECT_EQ(linkInventory(run.inst.ctx), LinkEnd::kNothing) << "No changes nothing";
  EXPECT_EQ(localInventoryFiles(run.data()), files);
  run.inst.messages.answer(shell::kYes);
  std::string moved;
  EXPECT_EQ(linkInventory(run.inst.ctx, nullptr, &moved), LinkEnd::kLinked);
  EXPECT_EQ(run.inst.messages.lines().back(), "Y資料連結完成");
  EXPECT_TRUE(localInventoryFiles(run.data()).empty());
  // Only the inventory files move away. The service database and its tables stay local, because
  // the link replaces just the inventory part.
  EXPECT_FALSE(kv::resolveExisting(run.data() + "/QZ.DBC").empty()) << "QZ stays";
  EXPECT_FALSE(kv::resolveExisting(run.table("qzcrm")).empty());
  EXPECT_EQ(fs::path(moved).parent_path(), fs::path(run.inst.folder + "/bak"));
  EXPECT_EQ(rows(moved + "/GOODS.DBF", {"goodno"}), (Rows{{"G1"}})) << "kept, not erased";
  run.inst.messages.clear();
  EXPECT_EQ(linkInventory(run.inst.ctx), LinkEnd::kNothing) << "a second link has nothing to move";
}

}  // namespace
}  // namespace kv::admin
