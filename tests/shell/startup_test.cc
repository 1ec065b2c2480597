// The program's run with scripted pieces: a fresh installation reaches the
// event loop, and each way out (settings refused, service console, ticket
// reorganisation, abandoned login) ends where it should, with its messages
// and log rows; the search path; the main window under the offscreen platform.
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "scratch_util.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/msgbox.h"
#include "shell/search_path.h"
#include "shell/settings_positions.h"
#include "shell/startup.h"
#include "shell/temp_files.h"
#include "shell/window_registry.h"

namespace fs = std::filesystem;
using namespace kv::shell;
using kv::shell::testing::readAll;
using kv::shell::testing::scratchFolder;
using kv::shell::testing::writeAll;

namespace {

// Drives whole runs of the start-up sequence over scratch folders, with the outer pieces replaced
// by lambdas that note their names in a trace. An Installation owns the folder, the recorded
// messages and the window registry: a test arranges files and settings on disk, runs a Program,
// then checks the RunEnd, the trace, the messages and what is left on disk. What carries over
// between runs lies on disk and in the Installation, so a second run on the same one acts as the
// next start. The later window tests put the real Qt loop in place of the scripted one and leave
// it through timers. The day is fixed so that results do not depend on the clock.
kv::Date day() { return *kv::Date::fromYmd(2024, 3, 5); }

// A run over a scratch installation, recording the pieces it calls.
struct Installation {
  std::string folder;
  ScriptedMessages msgs;
  // The login window and the service console are looked up here by name; left empty, the run
  // behaves as a program that has neither.
  WindowRegistry windows;
  // Runs append to this and do not clear it, so a test that runs twice must clear it before it
  // counts the second run's calls.
  std::vector<std::string> trace;
  // One entry per log call, in the form place|run key, so tests can check the wording and the key
  // separately.
  std::vector<std::string> logRows;
  // What the scripted reorganisation answers. It is read when the piece is called, so a test may
  // set it at any time before the run.
  ReorganiseOutcome reorg;
  RuntimeContext seenInLoop;  // the context as the event loop saw it

  // TMPDIR belongs to the whole process, so the Installation made last decides where temporary
  // folders go. Finish the runs of one before making another.
  explicit Installation(const std::string& name) : folder(scratchFolder(name)) {
    // The default temporary folder lands under TMPDIR: keep it in the scratch.
    ::setenv("TMPDIR", (folder + "-tmp").c_str(), 1);
    fs::create_directories(folder + "-tmp");
  }

  // Settings saved before the run, as an earlier run would have left them.
  void settings(const std::function<void(SavedSettings&)>& change) {
    SettingsFile f(folder + "/sysinit.ovl");
    SavedSettings s;
    (void)f.restore(s);
    // Marked as reorganised before the test's own change is applied, so that most tests skip the
    // reorganisation and one that wants it can still blank the mark in its change.
    write(s, mark::kReorganised, "!");
    change(s);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(f.save(s).ok());
  }

  // The lambdas hold this Installation by pointer, so it must outlive the Program and stay where
  // it is. The scripted event loop returns at once, which ends the run as an ordinary exit.
  // buildDatabases stays unset; a test that needs it adds it to the returned copy.
  StartupPieces pieces() {
    StartupPieces p;
    p.today = day;
    p.toolkitFolder = folder + "/kit";
    // Tells the two sets of rules apart by one field: deleted rows hidden gives env-run, otherwise
    // env-default. A complete run shows env-run twice and env-default last, the rules being put
    // back at the end.
    p.applyEnvironment = [this](const EnvironmentRules& e) { trace.push_back(e.deletedHidden ? "env-run" : "env-default"); };
    p.reorganise = [this](RuntimeContext&) { trace.push_back("reorganise"); return reorg; };
    p.mainWindow = [this](RuntimeContext&) { trace.push_back("mainWindow"); };
    p.prepareLog = [this](RuntimeContext&) { trace.push_back("prepareLog"); };
    p.ensureSysop = [this](RuntimeContext&) { trace.push_back("ensureSysop"); };
    // The key is copied at the moment of the call, so rows written at different stages can be
    // compared for having the same one.
    p.insertlog = [this](RuntimeContext& c, const std::string& place) { logRows.push_back(place + "|" + c._xSysidkey); };
    p.installMenus = [this](RuntimeContext&) { trace.push_back("installMenus"); };
    p.eventLoop = [this](RuntimeContext& c) {
      trace.push_back("eventLoop");
      // A copy, because the Program is gone once go() returns. If the run ends before the loop
      // this stays as default-constructed.
      seenInLoop = c;
    };
    p.closeData = [this](RuntimeContext&) { trace.push_back("closeData"); };
    return p;
  }

  // Builds a new Program and new pieces on each call, so nothing held in memory by the program
  // itself reaches the next run.
  RunEnd go() {
    Program program(folder, pieces(), msgs, windows);
    return program.run();
  }

  // Reads the file afresh from disk. A missing or refused file counts as a failure here and does
  // not pass for default settings.
  SavedSettings saved() {
    SettingsFile f(folder + "/sysinit.ovl");
    SavedSettings s;
    EXPECT_EQ(f.restore(s).outcome, SettingsOutcome::kRestored);
    return s;
  }
};

TEST(Startup, FreshInstallationReachesTheEventLoopAndShutsDown) {
  Installation r("fresh");
  EXPECT_EQ(r.go(), RunEnd::kLeft);
  // The whole trace is compared, so it also proves what was not called: no reorganise without a
  // ticket table and no prepareLog with logging off.
  EXPECT_EQ(r.trace, (std::vector<std::string>{"env-run", "env-run", "mainWindow", "ensureSysop", "installMenus",
                                                "eventLoop", "closeData", "env-default"}));
  EXPECT_TRUE(r.msgs.shown().empty());
  EXPECT_TRUE(r.logRows.empty());  // logging is not on
  for (const char* sub : {"upd", "bak", "jpg", "prg"}) EXPECT_TRUE(fs::is_directory(r.folder + "/" + sub)) << sub;
  // No ticket table, so nothing to reorganise: only the mark, saved.
  EXPECT_EQ(r.saved().getNmark("9", 1, 1), "!");

  const RuntimeContext& c = r.seenInLoop;
  EXPECT_EQ(c._xToday, day());
  EXPECT_EQ(c._xVerno, "03.00.0025");
  EXPECT_EQ(c._xFormrgb, kDefaultFormrgb);
  // Commas and semicolons both separate folders: this value yields the six entries rpt, prg, udf,
  // jpg, scx and lib expected in the search path below.
  EXPECT_EQ(c._xSyspath, "rpt,prg,udf;jpg;scx;lib");
  EXPECT_EQ(c._xNowuser, "");
  EXPECT_EQ(c._xNowpwd, "");
  EXPECT_EQ(c._xSysmark.size(), 500u);
  EXPECT_EQ(c.get2mark(1, 1), "0");
  EXPECT_EQ(c._xSysidkey.size(), 10u);
  EXPECT_EQ(c._xTfile, c.tempFolder + "/" + kv::baseName(c._xTfile));
  EXPECT_TRUE(fs::is_directory(c.tempFolder));
  EXPECT_TRUE(kv::filesOfName(c._xTfile).empty());  // its reservation went at shut-down
  // rfind with position 0 can match only at the very start, so a result of 0 means the folder name
  // begins with this prefix; what follows the prefix is left open.
  EXPECT_EQ(c.tempFolder.rfind(r.folder + "-tmp/qzcrm-", 0), 0u) << c.tempFolder;
  // The order matters because the first folder holding a file wins: the six toolkit folders come
  // first, then those of _xSyspath in their written order.
  std::vector<std::string> wantPath;
  for (const char* sub : {"dll", "jpg", "prg", "tools", "lib", "kit"}) wantPath.push_back(r.folder + "/kit/" + sub);
  for (const char* sub : {"rpt", "prg", "udf", "jpg", "scx", "lib"}) wantPath.push_back(r.folder + "/" + sub);
  EXPECT_EQ(c.searchPath, wantPath);
}

TEST(Startup, FreshInstallationGetsItsDatabasesBuilt) {
  {
    Installation r("build");
    StartupPieces p = r.pieces();
    int built = 0;
    // Stands in for the real build. Writing a file named QZCRM.DBF is enough for the next start to
    // take the databases as present.
    p.buildDatabases = [&](RuntimeContext& c) {
      ++built;
      fs::create_directories(c.startFolder + "/data");
      writeAll(c.startFolder + "/data/QZCRM.DBF", "new");
      return kv::Status::Ok();
    };
    Program program(r.folder, p, r.msgs, r.windows);
    EXPECT_EQ(program.run(), RunEnd::kLeft);
    EXPECT_EQ(built, 1);
    // The ticket file exists by now, yet a set just built is not reorganised; it only gets the
    // mark, so the next start does not do it either.
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "reorganise"), 0);
    EXPECT_EQ(r.saved().getNmark("9", 1, 1), "!");
    // The next start finds the tables and builds nothing.
    Program again(r.folder, p, r.msgs, r.windows);
    // The same pieces and the same counter are used again, so a second build would raise built to
    // 2.
    EXPECT_EQ(again.run(), RunEnd::kLeft);
    EXPECT_EQ(built, 1);
  }
  {
    Installation r("buildfails");
    StartupPieces p = r.pieces();
    p.buildDatabases = [](RuntimeContext&) { return kv::Status(kv::Code::kIoError, "disk full"); };
    Program program(r.folder, p, r.msgs, r.windows);
    EXPECT_EQ(program.run(), RunEnd::kBuildFailed);
    // lines() puts a letter for the kind of box before the text: W here, S for the finished
    // reorganisation further down.
    EXPECT_EQ(r.msgs.lines(), std::vector<std::string>{"W資料庫建立失敗:disk full"});
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "mainWindow"), 0);
  }
}

// The files left under the scratch's temporary folders.
std::vector<std::string> leftInTemp(const Installation& r) {
  std::vector<std::string> out;
  // With an error code a missing folder gives an empty walk instead of an exception, so a run that
  // made no temporary folder reports nothing left.
  std::error_code ec;
  // Folders are passed over: an empty temporary folder may stay behind, a file in it may not.
  for (const auto& e : fs::recursive_directory_iterator(r.folder + "-tmp", ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  return out;
}

// However a run ends, the temporary folder keeps nothing of it: not the
// reservation of its scratch name, not an export it handed to the
// spreadsheet program (customers' names and phones), not a reservation a
// caller left.
TEST(Startup, ARunErasesItsTemporaryFilesHoweverItEnds) {
  // arrange gets both the installation and the pieces, since some endings come from files on disk
  // and others from a piece that behaves differently.
  struct Case {
    const char* label;
    RunEnd end;
    std::function<void(Installation&, StartupPieces&)> arrange;
  };
  // Two things are needed before a reorganisation is due: the mark blanked again after settings()
  // has set it, and a ticket file to work on.
  auto tickets = [](Installation& r) {
    r.settings([](SavedSettings& s) { s.setNmark("9", 1, " "); });
    fs::create_directories(r.folder + "/data");
    writeAll(r.folder + "/data/QZCRM.DBF", "tickets");
  };
  const Case cases[] = {
      {"left", RunEnd::kLeft,
       [](Installation&, StartupPieces& p) {
         p.eventLoop = [](RuntimeContext& c) {
           // The export takes the reserved name plus .csv, so it is a second file beside the
           // reservation and is handed over separately for erasing.
           const std::string csv = tempfile(c, "F") + ".csv";
           writeAll(csv, "ctmname,tel1\r\n\"王小明\",\"0912345678\"\r\n");
           eraseWhenRunEnds(c, csv);
           (void)tempfile(c, "F");  // a reservation its caller never erased
         };
       }},
      {"buildfails", RunEnd::kBuildFailed,
       [](Installation&, StartupPieces& p) {
         p.buildDatabases = [](RuntimeContext&) { return kv::Status(kv::Code::kIoError, "disk full"); };
       }},
      {"reorganised", RunEnd::kReorganised,
       [&](Installation& r, StartupPieces&) {
         tickets(r);
         r.reorg = {ReorganiseOutcome::kDone, {}};
       }},
      {"reorgfails", RunEnd::kReorganiseFailed,
       [&](Installation& r, StartupPieces&) {
         tickets(r);
         r.reorg = {ReorganiseOutcome::kFailed, "重整失敗"};
       }},
      {"inuse", RunEnd::kTicketsInUse,
       [&](Installation& r, StartupPieces&) {
         tickets(r);
         r.reorg = {ReorganiseOutcome::kInUse, {}};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // A folder for each case, so that a file left by one ending cannot be counted against another.
    Installation r(std::string("tempends-") + k.label);
    StartupPieces p = r.pieces();
    k.arrange(r, p);
    Program program(r.folder, p, r.msgs, r.windows);
    // The ending is checked first, so that an empty folder is known to come from the intended way
    // out.
    EXPECT_EQ(program.run(), k.end);
    // The Program is still alive here, so the files must have gone by the time run() returned and
    // not in its destructor. Comparing lists makes a failure print the names left.
    EXPECT_EQ(leftInTemp(r), std::vector<std::string>{});
  }
}

TEST(Startup, SettingsOfTheFileAreInForce) {
  Installation r("settings");
  r.settings([](SavedSettings& s) {
    // Mark 104 turns logging on, which the prepareLog call and the log row below depend on.
    s.setmark(104, "1");
    s._xTemppath = "work\\tmp\\";
    s._xFormrgb = 255;
    s._xSyspath = "a;b";  // 11 characters or fewer: replaced
    // The blank inside the name is dropped in the caption, as the expected text below shows.
    s._xTitle = kv::big5::lit("凱文 資訊");
  });
  EXPECT_EQ(r.go(), RunEnd::kLeft);
  const RuntimeContext& c = r.seenInLoop;
  EXPECT_EQ(c.tempFolder, r.folder + "/work/tmp");
  EXPECT_TRUE(fs::is_directory(c.tempFolder));
  EXPECT_EQ(c._xFormrgb, 255);
  // The list that replaces a too short one is not the list a fresh installation gets: this one
  // starts with data and has upt.
  EXPECT_EQ(c._xSyspath, "data;jpg;prg;rpt;scx;upt;lib");
  EXPECT_EQ(mainCaption(c), "電話行銷管理系統 公司名稱:凱文資訊   軟體版本:_V03.00.0025");
  // Logging on: the log prepared and the entry row written with the run key.
  EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "prepareLog"), r.trace.end());
  EXPECT_EQ(r.logRows, (std::vector<std::string>{"進入系統|" + c._xSysidkey}));
}

TEST(Startup, ADamagedSettingsFileStopsTheRunAndIsKept) {
  Installation r("damaged");
  r.settings([](SavedSettings& s) { s._xTitle = "x"; });
  std::string bytes = readAll(r.folder + "/sysinit.ovl");
  // Flips the lowest bit of one byte near the end, for example 0x40 to 0x41. The length stays the
  // same, so only a check of the contents can notice.
  bytes[bytes.size() - 3] ^= 1;
  writeAll(r.folder + "/sysinit.ovl", bytes);
  EXPECT_EQ(r.go(), RunEnd::kSettingsRefused);
  ASSERT_EQ(r.msgs.shown().size(), 1u);
  EXPECT_EQ(r.msgs.shown()[0].kind, BoxKind::kStop);
  // The refused file must keep its exact bytes: the run may not overwrite it with defaults, or the
  // user's settings would be lost.
  EXPECT_EQ(readAll(r.folder + "/sysinit.ovl"), bytes);
  EXPECT_FALSE(fs::exists(r.folder + "/upd"));
  // Only the first env-run: the run stops before the rules are applied a second time, and it opens
  // no window and closes no data.
  EXPECT_EQ(r.trace, (std::vector<std::string>{"env-run"}));
}

TEST(Startup, AnotherLayoutIsKeptAsideAndTheRunGoesOn) {
  Installation r("foreign");
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the first byte, \x03.
  writeAll(r.folder + "/sysinit.ovl", std::string("\x03\x00\x00\x00", 4) + "legacy");
  EXPECT_EQ(r.go(), RunEnd::kLeft);
  ASSERT_FALSE(r.msgs.lines().empty());
  EXPECT_NE(r.msgs.lines()[0].find("sysinit.ovl.old"), std::string::npos);
  EXPECT_TRUE(fs::exists(r.folder + "/sysinit.ovl.old"));
  EXPECT_EQ(r.saved().getNmark("9", 1, 1), "!");  // the fresh file, marked
}

TEST(Startup, ServiceConsoleMarker) {
  {
    // No console in this program: it says how to start normally and ends;
    // the marker stays.
    Installation r("noconsole");
    // The marker is found whatever the case of its name, and an empty file is enough.
    writeAll(r.folder + "/SYSINIT.EXE", "");
    EXPECT_EQ(r.go(), RunEnd::kConsoleMissing);
    ASSERT_EQ(r.msgs.lines().size(), 1u);
    EXPECT_NE(r.msgs.lines()[0].find("sysinit.exe"), std::string::npos);
    EXPECT_TRUE(fs::exists(r.folder + "/SYSINIT.EXE"));
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "mainWindow"), 0);
  }
  {
    Installation r("console");
    writeAll(r.folder + "/sysinit.exe", "any");
    int opened = 0;
    // Registering kvtool is all that makes the console available; the case above differs by
    // leaving it out.
    r.windows.add("kvtool", [&](RuntimeContext& c, const std::vector<std::string>&) {
      ++opened;
      EXPECT_EQ(c._xSysmark.size(), 500u);  // settings restored before it runs
      return 0;
    });
    EXPECT_EQ(r.go(), RunEnd::kServiceConsole);
    EXPECT_EQ(opened, 1);
    // The marker is used up once the console has opened, or the next start would land in the
    // console again.
    EXPECT_FALSE(fs::exists(r.folder + "/sysinit.exe"));
    EXPECT_TRUE(r.msgs.shown().empty());
    // The console ends the run early, so the shut-down that closes the data is not part of this
    // way out.
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "closeData"), 0);
    // The next start is an ordinary one.
    EXPECT_EQ(r.go(), RunEnd::kLeft);
  }
}

TEST(Startup, TicketReorganisationOutcomes) {
  // marked tells whether the saved settings must show the reorganisation as done afterwards.
  struct Case {
    ReorganiseOutcome::Kind kind;
    RunEnd end;
    std::string message;
    bool marked;
  } cases[] = {
      {ReorganiseOutcome::kDone, RunEnd::kReorganised, "S客服單重整完成,請重新進入系統", true},
      {ReorganiseOutcome::kInUse, RunEnd::kTicketsInUse, "W客服單目前仍有使用者未離線,請確認後再執行!", false},
      {ReorganiseOutcome::kFailed, RunEnd::kReorganiseFailed, "W重整失敗", false},
  };
  for (const Case& k : cases) {
    Installation r("reorg" + std::to_string(static_cast<int>(k.kind)));
    r.settings([](SavedSettings& s) { s.setNmark("9", 1, " "); });
    fs::create_directories(r.folder + "/data");
    writeAll(r.folder + "/data/QZCRM.DBF", "tickets");
    // The failure text is supplied in all three cases, but only kFailed may show it; the other two
    // have fixed messages.
    r.reorg = {k.kind, "重整失敗"};
    EXPECT_EQ(r.go(), k.end);
    EXPECT_EQ(r.msgs.lines(), std::vector<std::string>{k.message});
    // The mark is saved only on success. After kInUse or kFailed it stays blank, so the next start
    // tries again.
    EXPECT_EQ(r.saved().getNmark("9", 1, 1) == "!", k.marked);
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "mainWindow"), 0);
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "closeData"), 0);
    // Trace and messages are cleared first, because the reorganise entry of the first run would
    // otherwise be counted for the second.
    if (k.marked) {
      // The next start goes straight on.
      r.trace.clear();
      r.msgs.clear();
      EXPECT_EQ(r.go(), RunEnd::kLeft);
      EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "reorganise"), 0);
    }
  }
}

TEST(Startup, LoginWhenRightsAreInForce) {
  // An empty login means that no login window is registered, which is a different case from a
  // window that answers 0.
  struct Case { std::optional<int> login; RunEnd end; std::vector<std::string> rows; bool loop; size_t messages; } cases[] = {
      {1, RunEnd::kLeft, {"進入系統"}, true, 0},
      {0, RunEnd::kLoginAbandoned, {"進入系統", "密碼錯EXIT"}, false, 0},
      {std::nullopt, RunEnd::kLoginAbandoned, {"進入系統", "密碼錯EXIT"}, false, 1},  // no login window: nobody admitted
  };
  for (const Case& k : cases) {
    Installation r("login");
    r.settings([](SavedSettings& s) {
      // Mark 40 makes the run ask for a login; mark 104 turns on the log whose rows are compared
      // below.
      s.setmark(40, "1");
      s.setmark(104, "1");
    });
    if (k.login) {
      int result = *k.login;
      // The window fills in the user and the password itself and answers 1 to admit or 0 to
      // refuse. The refused case fills them in too, so the answer alone decides.
      r.windows.add("getpass", [result](RuntimeContext& c, const std::vector<std::string>&) {
        c._xNowuser = "ADM";
        c._xNowpwd = "secret";  // the program drops it after the check
        return result;
      });
    }
    EXPECT_EQ(r.go(), k.end);
    std::vector<std::string> places;
    // A set keeps equal keys once, so a size of 1 means the rows share one key.
    std::set<std::string> keys;
    for (const std::string& row : r.logRows) {
      places.push_back(row.substr(0, row.find('|')));
      keys.insert(row.substr(row.find('|') + 1));
    }
    EXPECT_EQ(places, k.rows);
    EXPECT_EQ(keys.size(), 1u);  // one run key for both rows
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "eventLoop"), k.loop ? 1 : 0);
    // Even an abandoned login comes after the menus are installed and goes through the closing of
    // the data, unlike the endings of a reorganisation.
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "installMenus"), 1);
    EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "closeData"), 1);
    EXPECT_EQ(r.msgs.shown().size(), k.messages);
    if (k.loop) {
      EXPECT_EQ(r.seenInLoop._xNowuser, "ADM");
      EXPECT_EQ(r.seenInLoop._xNowpwd, "");
    }
  }
}

TEST(SearchPath, OrderLinkFolderAndLookups) {
  std::string folder = scratchFolder("searchpath");
  RuntimeContext c;
  c.startFolder = folder;
  c.normaliseMarks();
  // Covers the separators together: the comma and the semicolon both split, the blank before lists
  // is trimmed, the empty entry between two semicolons gives no folder, and an absolute folder is
  // kept as it is.
  c._xSyspath = "rpt, lists;;" + folder + "/abs";
  c.setmark(246, "1");
  EXPECT_EQ(searchPathFor(c, ""), (std::vector<std::string>{folder + "/rpt", folder + "/lists", folder + "/abs"}));
  // Taken relative to the start folder and put last: with a start folder /t/searchpath it becomes
  // /t/erp.
  write(c, mark::kLinkFolder, "..\\erp");
  c.searchPath = searchPathFor(c, "");
  EXPECT_EQ(c.searchPath.back(), kv::dirName(folder) + "/erp");

  fs::create_directories(folder + "/rpt");
  fs::create_directories(folder + "/lists");
  fs::create_directories(folder + "/prg");
  // The same name in two folders and in different case, so the lookup must go by folder order and
  // not by the exact spelling.
  writeAll(folder + "/lists/CITY.TXT", "l");
  writeAll(folder + "/rpt/city.txt", "r");
  writeAll(folder + "/lists/only.frx", "x");
  writeAll(folder + "/prg/Scr_qzcrm.js", "s");
  writeAll(folder + "/lists/Scr_other.js", "s");
  EXPECT_EQ(findOnPath(c, "city.txt"), folder + "/rpt/city.txt");  // first folder first
  // Case is ignored in the search, but the result carries the name as it stands on disk.
  EXPECT_EQ(findOnPath(c, "ONLY.FRX"), folder + "/lists/only.frx");
  EXPECT_EQ(findOnPath(c, "missing.frx"), "");
  writeAll(folder + "/only.frx", "start");
  EXPECT_EQ(findOnPath(c, "only.frx"), folder + "/only.frx");  // the start folder before the path
  // Scripts only in prg/.
  EXPECT_EQ(findScript(c, "scr_qzcrm.js"), folder + "/prg/Scr_qzcrm.js");
  // This script exists in lists, which is on the search path, so an empty answer shows that
  // scripts do not follow the path.
  EXPECT_EQ(findScript(c, "Scr_other.js"), "");
  // Nor can a relative name step out of prg to reach it.
  EXPECT_EQ(findScript(c, "..\\lists\\Scr_other.js"), "");
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and not locals of this function.
    static int argc = 1;
    static char arg0[] = "startup_test";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object per process, so an existing one is used. It is not deleted
    // between tests.
    if (!qApp) new QApplication(argc, argv);
  }
};

TEST_F(MainWindowTest, CaptionPictureAndNoCloseBox) {
  std::string folder = scratchFolder("mainwindow");
  fs::create_directories(folder + "/jpg");
  // A real picture is written so that hasPicture() depends on a file that can be loaded, found
  // here under an upper-case name.
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(folder + "/jpg/QZCRM.JPG"), "JPG"));
  RuntimeContext c;
  c.startFolder = folder;
  c._xTitle = kv::big5::lit("凱文 資訊");
  c._xVerno = "03.00.0025";
  MainWindow w;
  w.setUp(c, "");
  EXPECT_EQ(w.windowTitle(), QStringLiteral("電話行銷管理系統 公司名稱:凱文資訊   軟體版本:_V03.00.0025"));
  EXPECT_TRUE(w.hasPicture());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(w.isVisible());
  // The program's own close (as the end of the loop sends it) goes through.
  QCloseEvent own;
  // sendEvent delivers the event directly and returns after the handler. A new event starts out
  // accepted, so this fails only if the window ignores it.
  QApplication::sendEvent(&w, &own);
  EXPECT_TRUE(own.isAccepted());
  w.clear();
  EXPECT_TRUE(w.windowTitle().isEmpty());
  EXPECT_FALSE(w.hasPicture());
}

TEST_F(MainWindowTest, ARealRunReachesTheEventLoopAndEndsFromTheExit) {
  Installation r("realrun");
  MainWindow w;
  // Starts from empty pieces and not from pieces(), so that useMainWindow supplies the window and
  // the loop and nothing is scripted but the day.
  StartupPieces p;
  p.today = day;
  useMainWindow(p, w);
  // Set only by the timer below, which needs running event processing to fire; still false at the
  // end, it would mean that run() returned without it.
  bool looped = false;
  // The scripted exit, once the loop runs.
  QTimer::singleShot(0, [&] {
    looped = true;
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("電話行銷管理系統")));
    leave();
  });
  Program program(r.folder, p, r.msgs, r.windows);
  EXPECT_EQ(program.run(), RunEnd::kLeft);
  EXPECT_TRUE(looped);
  EXPECT_TRUE(w.windowTitle().isEmpty());  // shut-down emptied the caption
  EXPECT_TRUE(r.msgs.shown().empty());
}

TEST_F(MainWindowTest, TheApplicationRunsAFreshInstallationToItsEnd) {
  Installation r("application");
  bool menus = false;
  // A box shown by mistake would wait for a click for ever: record and close it.
  QString unexpected;
  // A modal box runs an event loop of its own, and timers fire in that loop too, so this one can
  // close a box while the call that opened it is still waiting.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    // The cast gives null when no modal widget is open or when it is not a message box, and the
    // tick then does nothing.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      unexpected = box->text();
      box->reject();
    }
  });
  guard.start(50);
  // The callback may change the pieces before the run starts; here it sets the day and the menus
  // and leaves the rest as the application made them.
  int code = runApplication(r.folder, [&](RuntimeContext& ctx, WindowRegistry&, StartupPieces& p) {
    p.today = day;
    p.installMenus = [&](RuntimeContext& c) {
      menus = true;
      // The context given at set-up is the very object the pieces receive later, so a reference
      // taken in the callback stays good during the run.
      EXPECT_EQ(&c, &ctx);
      QTimer::singleShot(0, [] { leave(); });  // the menus' exit
    };
  });
  EXPECT_EQ(unexpected, QString());
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(menus);
  EXPECT_TRUE(fs::is_directory(r.folder + "/upd"));
  // resolveExisting answers an empty string when there is no such file, so this shows that the
  // operator table was made.
  EXPECT_NE(kv::resolveExisting(r.folder + "/sysop.dbf"), "");
  EXPECT_EQ(kv::resolveExisting(r.folder + "/syskvlog.dbf"), "");  // logging is off
  EXPECT_EQ(exitCode(RunEnd::kSettingsRefused), 1);

  // With logging on, the log table is made and holds the entry row.
  r.settings([](SavedSettings& s) { s.setmark(104, "1"); });
  // A second run on the same folder, now with logging on; the guard timer is still watching for
  // boxes.
  code = runApplication(r.folder, [&](RuntimeContext&, WindowRegistry&, StartupPieces& p) {
    p.today = day;
    p.installMenus = [](RuntimeContext&) { QTimer::singleShot(0, [] { leave(); }); };
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(unexpected, QString());
  auto log = kv::Table::open(r.folder + "/syskvlog", kv::Table::Mode::kShared);
  ASSERT_TRUE(log.ok()) << log.status().message();
  // One row only: the first run, with logging off, had made no log table.
  EXPECT_EQ(log.value()->recordCount(), 1u);
}

// A fault of the table engine reaches the user in Chinese and names the
// file: the activity log found damaged at the start of a run with logging on.
TEST_F(MainWindowTest, AnEngineFaultShownToTheUserIsChineseAndNamesTheFile) {
  Installation r("enginefault");
  r.settings([](SavedSettings& s) { s.setmark(104, "1"); });
  writeAll(r.folder + "/SYSKVLOG.DBF", std::string(20, '\x30'));  // cut short in its header
  // Collects the texts of the boxes in order; only the first is compared, so later ones would not
  // fail the test.
  QStringList shown;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown << box->text();
      // Closing the box lets the run go on to the scripted exit.
      box->accept();
    }
  });
  guard.start(20);
  const int code = runApplication(r.folder, [&](RuntimeContext&, WindowRegistry&, StartupPieces& p) {
    p.today = day;
    p.installMenus = [](RuntimeContext&) { QTimer::singleShot(0, [] { leave(); }); };
  });
  // A damaged log is reported but does not stop the program, which still ends normally.
  EXPECT_EQ(code, 0);
  // An ASSERT, because first() on an empty list is not allowed.
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QString::fromStdString("異動記錄檔封存失敗,記錄保留至下次封存: 資料表表頭不足 32 位元組:" +
                                                  r.folder + "/SYSKVLOG.DBF"));
}

}  // namespace
