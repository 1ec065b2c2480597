/*
 * Runs the activity log against real table files in a scratch folder: rows written by insertlog
 * and by the entry, failed-login and exit calls, creation of the table, and its archiving to CSV
 * by prepareActivityLog. The fixture holds the context, a scripted message service and parameters
 * with a settable clock, so expected rows and archive names are exact. Results are read back by
 * opening the table again from disk. A handle left open decides whether the archive or a new row
 * gets through, so the order of opening and closing matters.
 */
#include "shell/activity_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "numbering_util.h"
#include "scratch_util.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"

namespace kv::shell {
namespace {

namespace fs = std::filesystem;
using kv::big5::lit;
using testing::scratchFolder;

class ActivityLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchFolder(std::string("log_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ctx_.normaliseMarks();
    write(ctx_, mark::kLog, "1");
    ctx_.startFolder = dir_;
    ctx_._xToday = *kv::Date::fromYmd(2024, 3, 15);
    ctx_._xSysidkey = "_RUNKEY123";
    ctx_.messages = &messages_;
    // The clock reads ctx_._xToday and clockMs_ at each call, so a test changes the time just by
    // assigning clockMs_. The lambda holds this, hence a copy of params_ must not outlive the
    // fixture.
    params_.clock = [this] { return kv::DateTime::fromParts(ctx_._xToday, clockMs_); };
    // Split at the # and trimmed, this gives PC-07 as hostid and clerk as osuser in the rows.
    params_.machineId = "PC-07 # clerk";
    params_.openWait = kv::LockWait::forMs(100);
  }
  std::string logPath() const { return dir_ + "/syskvlog"; }
  std::string logFile() const { return kv::resolveExisting(logPath() + ".dbf"); }
  bool logExists() const { return !kv::resolveExisting(logPath() + ".dbf").empty(); }
  // Every live row as the ten field values (texts right-trimmed, the date as yyyymmdd).
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    auto t = kv::Table::open(logPath(), kv::Table::Mode::kShared);
    EXPECT_TRUE(t.ok()) << t.status().message();
    if (!t.ok()) return out;
    for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
      std::vector<std::string> row;
      for (int f = 0; f < 10; ++f) {
        auto v = t.value()->get(r, f);
        row.push_back(f == 0 ? v->asDate().dtos() : kv::text::rtrim(v->asText()));
      }
      out.push_back(row);
    }
    return out;
  }
  // Appends `n` rows straight to the log table.
  void fillLog(uint32_t n, const std::string& sysname = "X") {
    // Crtkvlog leaves an existing table alone, so repeated calls add up: 10000 rows and then 1
    // give 10001. A failed ASSERT here ends this helper but not the calling test.
    ASSERT_TRUE(Crtkvlog(ctx_, params_).ok());
    auto t = kv::Table::open(logPath(), kv::Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok());
    std::string rec = t.value()->blankRecord();
    ASSERT_TRUE(t.value()->set(rec, "sysname", kv::Value::text(sysname)).ok());
    ASSERT_TRUE(t.value()->set(rec, "datadate", kv::Value::date(ctx_._xToday)).ok());
    for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(t.value()->append(rec).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }

  std::string dir_;
  RuntimeContext ctx_;
  ScriptedMessages messages_;
  ActivityLogParams params_;
  // 32,707 seconds, kept as 32,707,000 ms; the last second of a day, 86,399,000 ms, still fits in
  // an int32_t.
  int32_t clockMs_ = (9 * 3600 + 5 * 60 + 7) * 1000;  // 09:05:07
};

TEST_F(ActivityLog, RowHoldsTheTenValuesCutToTheirWidths) {
  ctx_._xNowuser = "admin";
  // A caption of eleven Chinese characters is cut to 20 bytes.
  ASSERT_TRUE(insertlog(ctx_, lit("客服記錄管理系統維護作業"), "A00013", " savebtn ", "START", lit("轉訂"), "", "DBF",
                        params_)
                  .ok());
  clockMs_ = (23 * 3600 + 59 * 60 + 59) * 1000;
  ctx_._xNowuser.clear();
  ASSERT_TRUE(insertlog(ctx_, "X", "", "Command1", "", "", "", "DBF", params_).ok());
  const auto got = rows();
  ASSERT_EQ(got.size(), 2u);
  // The caption keeps ten two-byte characters, exactly 20 bytes. The blanks round savebtn are
  // dropped before it is turned into its Chinese word.
  EXPECT_EQ(got[0], (std::vector<std::string>{"20240315", lit("客服記錄管理系統維護"), "A00013", "09:05:07",
                                              lit("存檔"), "PC-07", "clerk", "admin", "START", lit("轉訂")}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"20240315", "X", "", "23:59:59", "Command1", "PC-07", "clerk", "",
                                              "", ""}));
}

TEST(ActivityLogWords, ButtonNamesAndMachineIdentification) {
  const std::pair<const char*, const char*> words[] = {
      {"NEWBTN", "新增"},    {"seabtn", "查詢"},   {"EditBtn", "修改"}, {"  delbtn ", "刪除"},
      {"SAVEBTN", "存檔"},   {"abortbtn", "放棄"}, {"PrnBtn", "列印"},  {"showbtn", "調整"},
  };
  for (const auto& [name, word] : words) EXPECT_EQ(controlWord(name), lit(word)) << name;
  // Matching ignores case and outer blanks but needs the whole name; these others come back
  // unchanged, even with the blanks of the last entry.
  for (const char* other : {"SAVEBTN2", "save btn", "Command1", "", " QZJEX "}) EXPECT_EQ(controlWord(other), other);

  struct Case {
    const char* id;
    const char* host;
    const char* user;
  };
  // The cut is at the first #, so a#b#c gives a and b#c; without a # the whole text is the host
  // and the user is empty.
  for (const Case& c : {Case{"PC1#bob", "PC1", "bob"}, Case{"  PC1 #  bob ", "PC1", "bob"}, Case{"PC1", "PC1", ""},
                        Case{"#bob", "", "bob"}, Case{"a#b#c", "a", "b#c"}, Case{"", "", ""}}) {
    EXPECT_EQ(splitMachineId(c.id), (std::pair<std::string, std::string>{c.host, c.user})) << c.id;
  }
  EXPECT_NE(machineIdentification().find('#'), std::string::npos);
}

TEST_F(ActivityLog, PositionZeroTouchesNothingAndBlankCreatesAtTheFirstRow) {
  write(ctx_, mark::kLog, "0");
  EXPECT_TRUE(insertlog(ctx_, "A", "", "", "", "", "", "DBF", params_).ok());
  EXPECT_TRUE(logEntry(ctx_, params_).ok());
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kOff);
  EXPECT_FALSE(logExists());
  // An existing table is not touched either.
  fillLog(1);
  // Comparing the file's bytes also catches a rewritten header, which a row count would miss.
  const auto before = testing::readAll(logFile());
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(insertlog(ctx_, "A", "", "", "", "", "", "DBF", params_).ok());
  EXPECT_EQ(testing::readAll(logFile()), before);

  // A blank position: the forms' rows are written (the table made at the
  // first one), start-up neither prepares the log nor writes its rows.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  write(ctx_, mark::kLog, " ");
  EXPECT_TRUE(logEntry(ctx_, params_).ok());
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kOff);
  EXPECT_FALSE(logExists());
  EXPECT_TRUE(insertlog(ctx_, "F", "A1", "editbtn", "", "", "", "", params_).ok());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0][4], lit("修改"));

  // The remote store without a connection fails and writes no local row.
  EXPECT_FALSE(insertlog(ctx_, "F", "", "", "", "", "", "sql", params_).ok());
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ActivityLog, EntryAndExitRowsCarryTheRunKey) {
  ASSERT_TRUE(logEntry(ctx_, params_).ok());
  ASSERT_TRUE(logLoginFailed(ctx_, params_).ok());
  ASSERT_TRUE(logExit(ctx_, params_).ok());
  const auto got = rows();
  ASSERT_EQ(got.size(), 3u);
  const char* places[] = {"進入系統", "密碼錯EXIT", "離開系統"};
  // Columns follow the order of the CSV header: 1 sysname, 2 tradeno, 4 cmdname, 8 okmark. The run
  // key from ctx_._xSysidkey stands in tradeno.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i][1], lit(places[i]));
    EXPECT_EQ(got[i][2], "_RUNKEY123");
    EXPECT_EQ(got[i][4], "QZJEX");
    EXPECT_EQ(got[i][8], "");
  }
}

TEST_F(ActivityLog, CreateNeverReplacesAndRacingCreatorsAllLog) {
  fillLog(2);
  ASSERT_TRUE(Crtkvlog(ctx_, params_).ok());
  EXPECT_EQ(rows().size(), 2u);
  // A table stored in other letter case counts as existing.
  fs::rename(logFile(), dir_ + "/SysKvLog.dbf");
  ASSERT_TRUE(Crtkvlog(ctx_, params_).ok());
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  // On a case-sensitive file system, a creator that looked only for its own spelling would leave a
  // second file here.
  EXPECT_EQ(files, std::vector<std::string>{"SysKvLog.dbf"});
  fs::remove(dir_ + "/SysKvLog.dbf");

  // Eight processes write their first row into a missing log at once.
  std::vector<pid_t> kids;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ActivityLogParams p = params_;
      // Eight writers contend for one table, so each gets five seconds rather than the fixture's
      // 100 ms. The child leaves through _exit, which skips the exit handlers and buffered output
      // inherited from the parent.
      p.openWait = kv::LockWait::forMs(5000);
      ::_exit(insertlog(ctx_, "P" + std::to_string(i), "", "", "", "", "", "DBF", p).ok() ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // Each child writes its own name, P0 to P7, so eight distinct values mean that no row was lost
  // in the race to create the table.
  std::set<std::string> places;
  for (const auto& r : rows()) places.insert(r[1]);
  EXPECT_EQ(places.size(), 8u);

  ASSERT_TRUE(Crtsysop(ctx_, params_).ok());
  auto sysop = kv::Table::open(dir_ + "/sysop", kv::Table::Mode::kShared);
  ASSERT_TRUE(sysop.ok());
  std::vector<std::string> fields;
  for (const kv::FieldInfo& f : sysop.value()->layout().fields) {
    fields.push_back(f.name + " " + f.type + std::to_string(f.length));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"DATADATE D8", "ADDKEY C20", "ADDFNO C20", "ADDREM C40"}));
  EXPECT_EQ(sysop.value()->database(), "");
  EXPECT_EQ(sysop.value()->recordCount(), 0u);
}

TEST_F(ActivityLog, ArchiveWritesTheCsvThenEmptiesTheTable) {
  // The limit must be exceeded, not reached: three rows are left alone, and the row inserted
  // below, the fourth, makes the next call archive.
  params_.archiveThreshold = 3;
  fillLog(3);
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kNotNeeded);
  EXPECT_TRUE(messages_.shown().empty());
  ASSERT_TRUE(insertlog(ctx_, lit("客服\"單\""), "A,1", "savebtn", "", "", "", "DBF", params_).ok());

  ArchiveResult r = prepareActivityLog(ctx_, params_);
  ASSERT_EQ(r.outcome, ArchiveOutcome::kArchived) << r.status.message();
  EXPECT_EQ(r.rows, 4u);
  EXPECT_EQ(r.csvPath, dir_ + "/upd/kvlog20240315_09.csv");
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{"C封存異動記錄檔中,請稍後........."});
  const std::string csv = testing::readAll(r.csvPath);
  const std::string header = "datadate,sysname,tradeno,starttime,cmdname,hostid,osuser,dbuser,okmark,transnote\r\n";
  ASSERT_EQ(csv.substr(0, header.size()), header);
  // The date stands bare, while the nine texts are quoted even when empty.
  EXPECT_NE(csv.find("20240315,\"X\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"), std::string::npos);
  // Quoting keeps the comma in A,1 inside its field, and quotes within a text are doubled.
  EXPECT_NE(csv.find("20240315,\"" + lit("客服\"\"單\"\"") + "\",\"A,1\",\"09:05:07\",\"" + lit("存檔") +
                         "\",\"PC-07\",\"clerk\",\"\",\"\",\"\"\r\n"),
            std::string::npos);
  EXPECT_TRUE(rows().empty());

  // A second archive within the same hour gets a file of its own.
  fillLog(4);
  // The clock has not moved, so the name of the first archive comes up again and the new file
  // takes the suffix _2.
  ArchiveResult again = prepareActivityLog(ctx_, params_);
  ASSERT_EQ(again.outcome, ArchiveOutcome::kArchived);
  EXPECT_EQ(again.csvPath, dir_ + "/upd/kvlog20240315_09_2.csv");
  EXPECT_EQ(testing::readAll(r.csvPath), csv);
}

TEST_F(ActivityLog, ArchiveThresholdIsMoreThanTenThousandRows) {
  // archiveThreshold keeps its default here, so this pins the limit itself: 10000 rows stay and
  // one more archives them all.
  fillLog(10000);
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kNotNeeded);
  fillLog(1);
  ArchiveResult r = prepareActivityLog(ctx_, params_);
  ASSERT_EQ(r.outcome, ArchiveOutcome::kArchived);
  EXPECT_EQ(r.rows, 10001u);
}

TEST_F(ActivityLog, FailedCsvWriteLeavesTheTableFull) {
  params_.archiveThreshold = 1;
  fillLog(5);
  // Fails just the sync of a .csv path and lets other operations through. The table must therefore
  // not be emptied before the sync of its copy has succeeded.
  kv::setFaultHook([](const std::string& path, std::string_view op, uint64_t, size_t) {
    if (path.size() > 4 && path.substr(path.size() - 4) == ".csv" && op == "sync") {
      return kv::Status(kv::Code::kIoError, "disk full");
    }
    return kv::Status::Ok();
  });
  ArchiveResult r = prepareActivityLog(ctx_, params_);
  // The hook outlives the call it was set for, so it is removed before the checks. No ASSERT
  // stands between setting and clearing it, as one would leave the fault in place for later tests.
  kv::setFaultHook({});
  EXPECT_EQ(r.outcome, ArchiveOutcome::kFailed);
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_TRUE(fs::is_empty(dir_ + "/upd"));
  ASSERT_EQ(messages_.lines().size(), 2u);
  EXPECT_EQ(messages_.lines()[1].rfind("W異動記錄檔封存失敗,記錄保留至下次封存", 0), 0u);
  // The next start archives them.
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kArchived);
  EXPECT_TRUE(rows().empty());
}

// Answers the busy question: the first time with No after the other
// workstation has closed the table, or with Yes.
class BusyAnswers final : public MessageService {
 public:
  // Must be set before a box is shown: calling an empty std::function throws.
  std::function<Button()> onQuestion;
  std::vector<std::string> texts;

 protected:
  Button showBox(const MessageSpec& spec) override {
    texts.push_back(spec.text);
    return onQuestion();
  }
  void showWaitWindow(const MessageSpec& spec) override { texts.push_back(spec.text); }
};

TEST_F(ActivityLog, BusyTableAsksToPostponeOrWait) {
  params_.archiveThreshold = 1;
  fillLog(3);
  // This shared handle keeps the archive from getting the table for itself.
  auto other = kv::Table::open(logPath(), kv::Table::Mode::kShared);
  ASSERT_TRUE(other.ok());
  BusyAnswers answers;
  ctx_.messages = &answers;

  answers.onQuestion = [] { return kYes; };
  EXPECT_EQ(prepareActivityLog(ctx_, params_).outcome, ArchiveOutcome::kPostponed);
  EXPECT_EQ(answers.texts, (std::vector<std::string>{"封存異動記錄檔中,請稍後.........",
                                                     "異動記錄檔使用中無法封存,下次封存(是)或要等待(否)"}));

  int asked = 0;
  answers.onQuestion = [&] {
    // The first No finds the table still in use and leads to a second question; closing the handle
    // there lets the next try succeed, so asked ends at 2.
    if (++asked == 2) other.value().reset();  // the other workstation leaves
    return kNo;
  };
  ArchiveResult r = prepareActivityLog(ctx_, params_);
  EXPECT_EQ(r.outcome, ArchiveOutcome::kArchived);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(r.rows, 3u);

  // A row written while the archive holds the table is dropped, reported.
  fillLog(2);
  auto exclusive = kv::Table::open(logPath(), kv::Table::Mode::kExclusive);
  ASSERT_TRUE(exclusive.ok());
  // The exclusive handle outlasts the 100 ms wait, so insertlog gives up and returns the failure.
  EXPECT_FALSE(insertlog(ctx_, "F", "", "", "", "", "", "DBF", params_).ok());
}

}  // namespace
}  // namespace kv::shell
