// Report output: the export road (script, raw CSV, template copy) with its
// questions, the export sandbox, the page count rules and getpageno.
#include "shell/report_output.h"

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "reports/pdayqzcrm.h"
#include "reports/reports_util.h"
#include "shell/temp_files.h"
#include "shell/window_registry.h"

namespace kv::reports {
namespace {

using kv::shell::kNo;
using kv::shell::kYes;
using testing::PeriodFixture;

// Reads the raw bytes, since the file is not opened in text mode, so checks can see the BOM and
// CRLF pairs. A file that can't be opened gives an empty string, the same as an empty file; where
// the difference matters, test for existence separately.
std::string slurp(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// Replaces the whole file, byte for byte. A failed assertion here returns only from this helper,
// so the calling test records the failure but carries on.
void spit(const std::string& path, const std::string& text) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.data(), static_cast<qint64>(text.size()));
}

// Each test starts from the same gathered report of two rows, with the file question, the
// spreadsheet program and the preview replaced by hooks that record what they were given.
class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    f_ = std::make_unique<PeriodFixture>();
    f_->add("qzctm", {{"ctmno", "C001"}, {"ctmname", "王小明"}});
    f_->add("qzcrm", {{"tradeno", "T01"}, {"tradedate", "20240301"}, {"ctmno", "C001"}, {"closemk", "1"}});
    // T02 points to customer X, which has no qzctm row, so the exports must cope with a row that
    // has no customer name.
    f_->add("qzcrm", {{"tradeno", "T02"}, {"tradedate", "20240301"}, {"ctmno", "X"}, {"closemk", "2"}});
    PdayqzcrmTables t = f_->open(ws_);
    criteria_.fromDate = kv::Date::fromDtos("20240301");
    criteria_.toDate = kv::Date::fromDtos("20240301");
    result_ = f_->ctx.tempFolder + "/rows";
    ASSERT_TRUE(gatherPdayqzcrm(f_->ctx, t, criteria_, result_).ok());
    auto c = ws_.useTable(result_, kv::OpenOptions{"rows"});
    ASSERT_TRUE(c.ok());
    vars_ = pdayqzcrmVariables(criteria_);
    // The call holds the address of vars_, not a copy. A test can therefore change vars_ after
    // SetUp, and a page count made during the run comes back through it.
    call_ = {c.value(), &vars_};
    out_ = std::make_unique<kv::shell::ReportOutput>(f_->ctx);
    // Keeps the endless-loop script from holding up the test run for more than about two seconds.
    out_->hooks.scriptTimeoutMs = 2000;
    out_->hooks.openSpreadsheet = [this](const std::string& p) {
      opened_ = p;
      return kv::Status::Ok();
    };
    out_->hooks.askSaveFile = [this](const std::string& name) {
      suggested_ = name;
      // The picked file lies one level above the temporary folder, so it stays apart from the
      // run's own temporary files.
      return std::optional<std::string>(f_->ctx.tempFolder + "/../picked.csv");
    };
    out_->hooks.preview = [this](const kv::report::Document& doc, const QString&) { previewPages_ = doc.pageCount; };
  }

  std::string script() const { return f_->start() + "/prg/ex_pdayqzcrm.js"; }
  std::string picked() const { return f_->ctx.tempFolder + "/../picked.csv"; }

  // Declared first so that it is destroyed last: its destructor deletes the scratch folder, and by
  // then out_, which was built on its context, and the workspace with its open tables are gone.
  std::unique_ptr<PeriodFixture> f_;
  kv::Workspace ws_;
  PdayqzcrmCriteria criteria_;
  std::string result_;
  kv::report::Variables vars_;
  kv::shell::ReportCall call_;
  std::unique_ptr<kv::shell::ReportOutput> out_;
  std::string opened_, suggested_;
  // Stays -1 until the preview hook runs, which tells "no preview" from a document of any page
  // count.
  int previewPages_ = -1;
};

TEST_F(ReportOutputTest, ExportScriptRunsWithRowsAndVariablesAndAsksNothing) {
  // The script touches each thing it is given: the field list (slice(0, 1) keeps just tradeno),
  // two variables, and both ways to reach a value, rows.value and rows.row.
  spit(script(),
       "if (file.choose('/etc/list.csv')) {\n"
       "  file.writeLine(rows.fields.slice(0, 1).join(',') + ',' + vars.nTotpage + ',' + vars.lcClosemk);\n"
       "  for (var i = 0; i < rows.count; ++i)\n"
       "    file.writeLine(csv(rows.value(i, 'tradeno')) + ',' + csv(rows.row(i).ctmname));\n"
       "}\n");
  // In a preview mode -1 asks for a page count. Export must leave it alone, which is why the
  // script is expected to write -1 in its first line.
  vars_.set(QStringLiteral("nTotpage"), -1);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_TRUE(f_->messages.lines().empty()) << "no question, no count, no wait message";
  EXPECT_EQ(suggested_, "list.csv") << "a script names a file, never a folder";
  // Lines end in CRLF though the script adds no line ends itself. csv() quotes and trims text, and
  // T02's missing name leaves nothing after the comma.
  EXPECT_EQ(slurp(picked()), "tradeno,-1,3\r\n\"T01\",\"王小明\"\r\n\"T02\",\r\n");
}

TEST_F(ReportOutputTest, SandboxReachesNothingElseAndStopsAtTheTimeLimit) {
  struct Case {
    const char* source;
    bool ok;
  };
  // The first script throws a different number for each broken promise: no outside objects, a row
  // count that can't be overwritten, and row objects that are detached from the table. rows.value
  // returns the text with its padding blanks, unlike csv(). The second script can end only through
  // the time limit, the third through a runtime error.
  const std::vector<Case> cases = {
      {"if (typeof require !== 'undefined' || typeof Qt !== 'undefined' || typeof console !== 'undefined') throw 1;"
       "rows.count = 99; if (rows.count !== 2) throw 2;"
       "var r = rows.row(0); r.tradeno = 'x'; if (rows.value(0, 'tradeno') !== 'T01       ') throw 3;",
       true},
      {"for (;;) {}", false},
      {"no_such_function();", false},
  };
  for (const Case& k : cases) {
    spit(script(), k.source);
    // The message list grows across calls, so it is emptied for each case; otherwise the third
    // case would see two messages instead of one.
    f_->messages.clear();
    kv::Status st = out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm");
    EXPECT_EQ(st.ok(), k.ok) << k.source << ": " << st.message();
    if (!k.ok) {
      ASSERT_EQ(f_->messages.lines().size(), 1u);
      // Finding the text at position 0 makes this a prefix check, leaving the engine's own error
      // wording after the file name open.
      EXPECT_EQ(f_->messages.lines()[0].rfind("W匯出程式執行錯誤:ex_pdayqzcrm.js", 0), 0u);
    }
  }
}

// The stages build on each other: the first four calls need the script to be absent, the fourth
// creates it from the template, and the last one runs it. Answers are queued before the call that
// asks for them and are used in order.
TEST_F(ReportOutputTest, WithoutScriptRawCsvOrTemplateCopyThenTheCopyRuns) {
  // Yes: the raw rows as CSV in the spreadsheet program.
  f_->messages.answer(kYes);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_EQ(f_->messages.lines(),
            std::vector<std::string>{"Y匯出格式檔未製作,檔名:ex_pdayqzcrm.js  !以原始資料匯出EXCEL"});
  ASSERT_FALSE(opened_.empty());
  EXPECT_EQ(opened_.substr(opened_.size() - 4), ".csv");
  const std::string csv = slurp(opened_);
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFtradeno,salcno,ctmno,tradedate,", 0), 0u);
  // Text is quoted even when empty, while the date is written as bare digits.
  EXPECT_NE(csv.find("\"T01\",\"\",\"C001\",20240301,"), std::string::npos);
  EXPECT_NE(csv.find("王小明"), std::string::npos);
  // The spreadsheet program reads it after the call: it stays while the run
  // lasts, and it and its name's reservation go when the run ends.
  const std::string reservation = opened_.substr(0, opened_.size() - 4) + ".TMP";
  EXPECT_TRUE(std::filesystem::exists(reservation));
  kv::shell::eraseRunTemps(f_->ctx);
  EXPECT_FALSE(std::filesystem::exists(opened_));
  EXPECT_FALSE(std::filesystem::exists(reservation));

  // No, then No: nothing.
  f_->messages.clear();
  f_->messages.answer(kNo);
  f_->messages.answer(kNo);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_EQ(f_->messages.lines().size(), 2u);
  // Refusing both offers must not leave a script behind, or the next stage would run it instead of
  // asking.
  EXPECT_FALSE(std::filesystem::exists(script()));

  // No, then Yes with the template missing (a company removed the one the
  // program laid in), then present.
  std::filesystem::remove(f_->start() + "/prg/stdrptexport.js");
  f_->messages.clear();
  f_->messages.answer(kNo);
  f_->messages.answer(kYes);
  EXPECT_FALSE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_EQ(f_->messages.lines().back(), "W匯出格式範本檔不存在:prg\\stdrptexport");
  std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/prg/stdrptexport.js",
                             f_->start() + "/prg/stdrptexport.js");
  // The upper-case name shows that template files are matched without regard to case, while the
  // copy takes the script's lower-case name.
  spit(f_->start() + "/prg/STDRPTEXPORT.txt", "notes");
  f_->messages.clear();
  f_->messages.answer(kNo);
  f_->messages.answer(kYes);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_EQ(f_->messages.lines(),
            (std::vector<std::string>{"Y匯出格式檔未製作,檔名:ex_pdayqzcrm.js  !以原始資料匯出EXCEL",
                                      "Y自動產生匯出格式檔:ex_pdayqzcrm.js",
                                      "S自生匯出格式檔:prg\\ex_pdayqzcrm.* 已完成,修改格式請至調整功能修改"}));
  EXPECT_TRUE(std::filesystem::exists(script()));
  EXPECT_EQ(slurp(f_->start() + "/prg/ex_pdayqzcrm.txt"), "notes") << "every extension of the template";

  // The next export runs the copy: every field of every row to the picked file.
  f_->messages.clear();
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm").ok());
  EXPECT_TRUE(f_->messages.lines().empty());
  const std::string written = slurp(picked());
  EXPECT_EQ(written.rfind("tradeno,salcno,ctmno,", 0), 0u);
  EXPECT_NE(written.find("\"王小明\""), std::string::npos);
}

// Without the desktop's opener the raw export is still written, and the user
// is told in Chinese which file it is and what to install.
TEST_F(ReportOutputTest, WithoutTheOpenerTheRawExportNamesItsFile) {
  // With no hook the export looks for the desktop's opener on PATH. Pointing PATH at an existing
  // but empty folder makes that search fail even on a machine that has xdg-open.
  out_->hooks.openSpreadsheet = nullptr;
  const QByteArray path = qgetenv("PATH");
  const std::string empty = f_->ctx.tempFolder + "/nothing-on-the-path";
  std::filesystem::create_directories(empty);
  qputenv("PATH", QByteArray::fromStdString(empty));
  f_->messages.answer(kYes);
  const kv::Status st = out_->xReport2(call_, {.mode = 6, .exportScript = "ex_pdayqzcrm"}, "rpdayqzcrm");
  // Restored before the first check, because a failing ASSERT would leave the test at once and
  // later tests would inherit the empty PATH.
  qputenv("PATH", path);
  EXPECT_EQ(st.code(), kv::Code::kNotFound);
  ASSERT_EQ(f_->messages.lines().size(), 2u);
  const std::string said = f_->messages.lines()[1];
  const std::string head = "W無法開啟檔案 ";
  ASSERT_EQ(said.rfind(head, 0), 0u) << said;
  // Cuts the file name out of the message: it starts after the head and ends before the bracket,
  // so its length is the bracket's position minus the head's length.
  const std::string csv = said.substr(head.size(), said.find("(檔案已寫入") - head.size());
  EXPECT_EQ(csv.substr(csv.size() - 4), ".csv");
  EXPECT_NE(slurp(csv).find("王小明"), std::string::npos);
  EXPECT_NE(said.find("找不到程式 xdg-open,請安裝 xdg-utils"), std::string::npos) << said;
}

TEST_F(ReportOutputTest, PageCountRules) {
  // Without a number nTotpage: no count, the layout prints 0.
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 2}, "rpdayqzcrm").ok());
  EXPECT_TRUE(f_->messages.lines().empty());
  // The run must not add the variable to the caller's set when it was not there before.
  EXPECT_FALSE(vars_.contains(QStringLiteral("nTotpage")));
  EXPECT_EQ(previewPages_, 1);
  // -1: the wait message and a count left in the caller's variable.
  vars_.set(QStringLiteral("nTotpage"), -1);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 2}, "rpdayqzcrm").ok());
  EXPECT_EQ(f_->messages.lines(), std::vector<std::string>{"C報表資料整理中,請稍後!...."});
  EXPECT_EQ(vars_.value(QStringLiteral("nTotpage")).toInt(), 1);
  // Other modes do nothing; a missing layout is reported.
  f_->messages.clear();
  EXPECT_TRUE(out_->xReport2(call_, {.mode = 4}, "rpdayqzcrm").ok());
  EXPECT_TRUE(f_->messages.lines().empty());
  EXPECT_FALSE(out_->xReport2(call_, {.mode = 2}, "nosuchlayout").ok());
  ASSERT_EQ(f_->messages.lines().size(), 1u);
  EXPECT_EQ(f_->messages.lines()[0][0], 'W');
}

// The hook answers 9 to 4, which must come back as 4 to 9 together with a message. The second hook
// answers 2 to 5, already in order, so nothing is said. Without nTotpage the total offered is 100.
TEST_F(ReportOutputTest, GetpagenoOffersTheTotalAndSwapsABackwardRange) {
  int offered = 0;
  out_->hooks.askPageRange = [&](int total, int first, int last) {
    offered = total;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, total);
    return std::pair<int, int>{9, 4};
  };
  kv::report::Variables v;
  v.set(QStringLiteral("nTotpage"), 12);
  EXPECT_EQ(out_->getpageno(v), (std::pair<int, int>{4, 9}));
  EXPECT_EQ(offered, 12);
  EXPECT_EQ(f_->messages.lines(), std::vector<std::string>{"S頁數起迄輸入錯誤,電腦自動調整為從    4 至     9"});
  out_->hooks.askPageRange = [&](int total, int, int) {
    offered = total;
    return std::pair<int, int>{2, 5};
  };
  f_->messages.clear();
  EXPECT_EQ(out_->getpageno(kv::report::Variables{}), (std::pair<int, int>{2, 5}));
  EXPECT_EQ(offered, 100);
  EXPECT_TRUE(f_->messages.lines().empty());
}

TEST_F(ReportOutputTest, PreviewerThroughTheRegistryReadsTheRunElseTheEnginePreview) {
  // No previewer registered: the engine's preview.
  kv::shell::WindowRegistry windows;
  f_->ctx.windows = &windows;
  vars_.set(QStringLiteral("nTotpage"), -1);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 3}, "rpdayqzcrm").ok());
  EXPECT_EQ(previewPages_, 1);
  // Registered: the previewer is opened with the layout name and finds the
  // run (rows, layout, counted nTotpage, printer); the run is gone after.
  previewPages_ = -1;
  out_->printerName = QStringLiteral("office");
  std::vector<std::string> args;
  int rows = -1, total = -1;
  QString printer;
  bool laidOut = false;
  // The run exists only while the previewer is open, so the callback copies what the checks need.
  // Rendering inside it proves that the layout, rows and variables are all usable at that moment.
  windows.add("kvpreview", [&](kv::shell::RuntimeContext& ctx, const std::vector<std::string>& a) {
    args = a;
    const kv::shell::ReportRun* run = kv::shell::activeReportRun(ctx);
    if (!run) return 0;
    rows = run->rows->rowCount();
    total = run->vars.value(QStringLiteral("nTotpage")).toInt();
    printer = run->printerName;
    laidOut = kv::report::renderReport(run->layout, *run->rows, run->vars).ok();
    return 1;
  });
  // Set again because the first run replaced -1 with its count; otherwise this run would not have
  // to count.
  vars_.set(QStringLiteral("nTotpage"), -1);
  ASSERT_TRUE(out_->xReport2(call_, {.mode = 3}, "rpdayqzcrm").ok());
  EXPECT_EQ(args, std::vector<std::string>{"rpdayqzcrm"});
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(printer, QStringLiteral("office"));
  EXPECT_TRUE(laidOut);
  // Still -1, so the engine's preview was not shown in addition to the registered one.
  EXPECT_EQ(previewPages_, -1);
  EXPECT_EQ(kv::shell::activeReportRun(f_->ctx), nullptr);
  // The registry is a local of this test, while the context lives on in the fixture until after
  // the test body.
  f_->ctx.windows = nullptr;
}

TEST_F(ReportOutputTest, OlderEntryTextExportAndPrinterLines) {
  // xReport mode 3, kind 0 with position 58 "0": the plain-text file.
  f_->ctx.setmark(58, "0");
  ASSERT_TRUE(out_->xReport(call_, 3, "rpdayqzcrm", 0).ok());
  const auto lines = f_->messages.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("C檔案名稱:", 0), 0u);
  // The file name is known only from the first message; the second must repeat it exactly.
  const std::string file = lines[0].substr(std::string("C檔案名稱:").size());
  EXPECT_EQ(lines[1], "S檔案名稱:" + file + "  轉檔完成");
  EXPECT_NE(slurp(file).find("期間服務記錄明細表"), std::string::npos);
  EXPECT_NE(slurp(file).find("王小明"), std::string::npos);

  // set92pzno: the four keys are replaced, no copies line is added, blank
  // lines dropped, other lines kept; position 92 "0" does nothing.
  const std::string layout = f_->start() + "/rp.rpt";
  // The blanks around PAPERSIZE and the empty line show whether the file was rewritten: the first
  // 13 characters, two blanks and "PAPERSIZE=9", survive only while position 92 is "0".
  spit(layout + ".prn", "  PAPERSIZE=9 \r\n\r\nORIENTATION=1\r\nPAPERWIDTH=1\r\nPAPERLENGTH=2\r\nDEFAULTSOURCE=7\r\n");
  f_->ctx.setmark(92, "0");
  ASSERT_TRUE(out_->set92pzno(layout).ok());
  EXPECT_EQ(slurp(layout + ".prn").substr(0, 13), "  PAPERSIZE=9");
  f_->ctx.setmark(92, "1");
  ASSERT_TRUE(out_->set92pzno(layout).ok());
  const std::string prn = slurp(layout + ".prn");
  EXPECT_EQ(prn.find("COPIES"), std::string::npos);
  EXPECT_NE(prn.find("ORIENTATION=1\r"), std::string::npos);
  // A doubled carriage return would mean that kept lines were written with a second line end after
  // their own.
  EXPECT_EQ(prn.find("\r\r"), std::string::npos);
  // The \r in the search text pins the whole old value, so a new width that merely begins with 1
  // would not match.
  EXPECT_EQ(prn.find("PAPERWIDTH=1\r"), std::string::npos) << prn;
  EXPECT_EQ(prn.rfind("PAPERSIZE=", 0), 0u);
}

}  // namespace
}  // namespace kv::reports
