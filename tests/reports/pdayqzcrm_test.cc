// The period ticket list: gathering (joins that keep tickets without a
// customer, order, post-filters, data groups), the print routine's steps,
// and the list printed to PDF through the print path.
#include "reports/pdayqzcrm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "engine/big5.h"
#include "reportkit/painter.h"
#include "reports/reports_util.h"
#include "shell/temp_files.h"

namespace kv::reports {
namespace {

using testing::column;
using testing::PeriodFixture;

std::string b5(const char* s) { return kv::big5::fromUtf8(s); }

class PdayqzcrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    f_ = std::make_unique<PeriodFixture>();
    PeriodFixture& f = *f_;
    f.add("qzctm", {{"ctmno", "C001"}, {"ctmname", "王小明"}, {"motel", "0912000111"}, {"dtgno", "G1"}});
    f.add("qzctm", {{"ctmno", "C002"}, {"ctmname", "李大明abc"}, {"dtgno", "G2"}});
    f.add("qzctm", {{"ctmno", "C003"}, {"ctmname", "陳美ABC"}, {"dtgno", ""}});
    f.add("sales", {{"salesno", "S01"}, {"salesname", "張處理"}});
    f.add("sales", {{"salesno", "S02"}, {"salesname", "林處理"}});
    f.add("ctmsource", {{"csno", "W"}, {"csname", "網路"}});
    f.add("sktype", {{"skno", "K1"}, {"skname", "乾性"}});
    f.add("supkind", {{"line_no", "1"}, {"supkindno", "P1"}, {"skindname", "保養品"}});
    // Tickets, stored out of order.
    ticket("T05", "20240303", "09:00", "S01", "C001", 1);  // outside the range below
    ticket("T01", "20240301", "10:00", "S02", "C001", 1, "W", "K1", "P1");
    ticket("T02", "20240301", "10:00", "S01", "C002", 2);
    ticket("T03", "20240301", "09:30", "S02", "C003", 1);
    ticket("T04", "20240302", "08:00", "S01", "X999", 2);  // its customer row is gone
  }

  void ticket(const char* no, const char* date, const char* time, const char* sales, const char* ctm, int closemk,
              const char* cs = "", const char* sk = "", const char* sup = "") {
    f_->add("qzcrm", {{"tradeno", no},
                      {"tradedate", date},
                      {"tradetime", time},
                      {"salesno", sales},
                      {"ctmno", ctm},
                      {"closemk", std::to_string(closemk)},
                      {"csno", cs},
                      {"skno", sk},
                      {"supkindno", sup},
                      {"askmemo", "客戶詢問保養方式"}});
  }

  PdayqzcrmCriteria period() {
    PdayqzcrmCriteria c;
    c.fromDate = kv::Date::fromDtos("20240301");
    c.toDate = kv::Date::fromDtos("20240302");
    return c;
  }

  std::vector<std::string> gather(const PdayqzcrmCriteria& c) {
    kv::Workspace ws;
    PdayqzcrmTables t = f_->open(ws);
    const std::string path = f_->ctx.tempFolder + "/result" + std::to_string(++n_);
    auto rows = gatherPdayqzcrm(f_->ctx, t, c, path);
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    if (!rows.ok()) return {};
    auto nos = column(path, "tradeno");
    EXPECT_EQ(nos.size(), rows.value());
    lastPath_ = path;
    return nos;
  }

  std::unique_ptr<PeriodFixture> f_;
  std::string lastPath_;
  int n_ = 0;
};

using Nos = std::vector<std::string>;

TEST_F(PdayqzcrmTest, OrderByDateTimeHandlerAndTicketsWithoutCustomerKept) {
  EXPECT_EQ(gather(period()), (Nos{"T03", "T02", "T01", "T04"}));
  // Joined names, and nulls where the join found nothing.
  EXPECT_EQ(column(lastPath_, "ctmname"), (Nos{"陳美ABC", "李大明abc", "王小明", "NULL"}));
  EXPECT_EQ(column(lastPath_, "dtgno"), (Nos{"", "G2", "G1", "NULL"}));
  EXPECT_EQ(column(lastPath_, "salesname"), (Nos{"林處理", "張處理", "林處理", "張處理"}));
  EXPECT_EQ(column(lastPath_, "csname"), (Nos{"NULL", "NULL", "網路", "NULL"}));
  EXPECT_EQ(column(lastPath_, "skindname"), (Nos{"NULL", "NULL", "保養品", "NULL"}));
  EXPECT_EQ(column(lastPath_, "askmemo")[0], "客戶詢問保養方式");
  // Every field of the ticket first, then the seven joined ones.
  auto t = kv::Table::open(lastPath_, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  const auto& fields = t.value()->layout().fields;
  EXPECT_EQ(fields[0].name, "TRADENO");
  std::vector<std::string> tail;
  for (const auto& fi : fields)
    if (fi.type != '0') tail.push_back(fi.name);
  tail.erase(tail.begin(), tail.end() - 7);
  EXPECT_EQ(tail, (Nos{"DTGNO", "CTMNAME", "MOTEL", "SALESNAME", "CSNAME", "SKNAME", "SKINDNAME"}));
}

TEST_F(PdayqzcrmTest, PostFilters) {
  struct Case {
    const char* what;
    void (*set)(PdayqzcrmCriteria&);
    Nos expected;
  };
  const std::vector<Case> cases = {
      {"one character of the name",
       [](PdayqzcrmCriteria& c) { c.customerNameFragment = b5("明"); },
       {"T02", "T01"}},
      {"fragment with blanks around",
       [](PdayqzcrmCriteria& c) { c.customerNameFragment = b5("  大明 "); },
       {"T02"}},
      {"letter case counts", [](PdayqzcrmCriteria& c) { c.customerNameFragment = "ABC"; }, {"T03"}},
      {"number and name together",
       [](PdayqzcrmCriteria& c) {
         c.customerNo = "C001";
         c.customerNameFragment = b5("大");
       },
       {}},
      {"number and name both met",
       [](PdayqzcrmCriteria& c) {
         c.customerNo = "C002";
         c.customerNameFragment = b5("大");
       },
       {"T02"}},
      {"handler", [](PdayqzcrmCriteria& c) { c.handlerCode = "S01  "; }, {"T02", "T04"}},
      {"skin type", [](PdayqzcrmCriteria& c) { c.skinTypeCode = "K1"; }, {"T01"}},
      {"supplier category", [](PdayqzcrmCriteria& c) { c.supplierCategory = "P1"; }, {"T01"}},
      {"closed", [](PdayqzcrmCriteria& c) { c.closeState = 1; }, {"T03", "T01"}},
      {"open", [](PdayqzcrmCriteria& c) { c.closeState = 2; }, {"T02", "T04"}},
      {"from after to", [](PdayqzcrmCriteria& c) { std::swap(c.fromDate, c.toDate); }, {}},
  };
  for (const Case& k : cases) {
    PdayqzcrmCriteria c = period();
    k.set(c);
    EXPECT_EQ(gather(c), k.expected) << k.what;
  }
}

// A range goes through the date tag a day at a time and writes each day as
// soon as it is complete; an open start reads the whole table and orders it
// at once.  Both must give the same rows in the same order, with ties on
// date, time and handler kept in stored order, and days the tag holds
// after the range's last day left out.
TEST_F(PdayqzcrmTest, DayByDayAndWholeTableGiveTheSameRowsAndOrder) {
  ticket("T10", "20240302", "08:00", "S01", "C002", 1);   // tie with T04 on all three keys
  ticket("T11", "20240301", "10:00", "S01", "C001", 2);   // tie with T02
  ticket("T12", "20240229", "23:59", "S02", "C003", 1);   // before the range
  ticket("T13", "20240302", "07:59", "S02", "X999", 2);
  ticket("T14", "20240301", "10:00", "S01 ", "C003", 1);  // trailing blank: the same handler text
  ticket("T15", "20240304", "00:00", "S01", "C001", 1);   // after the range
  const Nos expected = {"T03", "T02", "T11", "T14", "T01", "T13", "T04", "T10"};
  PdayqzcrmCriteria byDay = period();
  EXPECT_EQ(gather(byDay), expected);
  const std::string dayPath = lastPath_;
  PdayqzcrmCriteria whole = period();
  whole.fromDate = kv::Date();
  Nos all = gather(whole);
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(all.front(), "T12");
  all.erase(all.begin());
  EXPECT_EQ(all, expected);
  for (const char* field : {"ctmname", "dtgno", "salesname", "askmemo", "tradetime", "motel"}) {
    Nos a = column(dayPath, field), b = column(lastPath_, field);
    ASSERT_FALSE(b.empty()) << field;
    b.erase(b.begin());
    EXPECT_EQ(a, b) << field;
  }
}

// A large customer table is searched code by code while the period names
// few of its customers, and read once for every code's row when it names
// many: both give each ticket its own customer (the first row of a code
// that is stored twice; none for a code that is only the start of others).
TEST_F(PdayqzcrmTest, CustomersSearchedOrReadWholeJoinAlike) {
  for (int i = 100; i < 300; ++i)
    f_->add("qzctm", {{"ctmno", "C" + std::to_string(i)}, {"ctmname", "customer " + std::to_string(i)}, {"dtgno", "G1"}});
  f_->add("qzctm", {{"ctmno", "C150"}, {"ctmname", "second row"}, {"dtgno", "G1"}});
  // 203 customers: past 6 codes searched the table is read whole.
  Nos names;
  for (int i = 0; i < 20; ++i) {
    const int c = 100 + (i * 37) % 200;
    const std::string day = "202404" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    ticket(("N" + std::to_string(10 + i)).c_str(), day.c_str(), "09:00", "S01", ("C" + std::to_string(c)).c_str(), 1);
    names.push_back("customer " + std::to_string(c));
  }
  ticket("N30", "20240402", "10:00", "S01", "C1", 1);    // the start of C100 .. C199 only
  ticket("N31", "20240403", "10:00", "S01", "C150", 1);  // stored twice: searched ...
  ticket("N32", "20240419", "10:00", "S01", "C150", 1);  // ... and read whole
  struct Case {
    const char* what;
    const char* to;
    Nos tickets, names;
  };
  const Case cases[] = {
      {"three codes: searched", "20240403", {"N10", "N11", "N30", "N12", "N31"},
       {names[0], names[1], "NULL", names[2], "customer 150"}},
      {"twenty-one codes: read whole", "20240420", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PdayqzcrmCriteria c;
    c.fromDate = kv::Date::fromDtos("20240401");
    c.toDate = kv::Date::fromDtos(k.to);
    const Nos got = gather(c);
    const Nos gotNames = column(lastPath_, "ctmname");
    if (!k.tickets.empty()) {
      EXPECT_EQ(got, k.tickets);
      EXPECT_EQ(gotNames, k.names);
      continue;
    }
    ASSERT_EQ(got.size(), 23u);
    for (size_t i = 0, n = 0; i < got.size(); ++i) {
      if (got[i] == "N30") EXPECT_EQ(gotNames[i], "NULL");
      else if (got[i] == "N31" || got[i] == "N32") EXPECT_EQ(gotNames[i], "customer 150");
      else EXPECT_EQ(gotNames[i], names[n++]) << got[i];
    }
  }
}

TEST_F(PdayqzcrmTest, DataGroupsLeaveOutOtherGroupsAndBlankGroups) {
  f_->ctx._xDtgmark = 1;
  f_->ctx._xDtglist = "G1,,G3";
  // C002 (G2) and C003 (blank group) go; the ticket whose customer is gone stays.
  EXPECT_EQ(gather(period()), (Nos{"T01", "T04"}));
  // Whatever the other criteria.
  PdayqzcrmCriteria c = period();
  c.customerNo = "C002";
  EXPECT_EQ(gather(c), Nos{});
  f_->ctx._xDtgmark = 0;
  EXPECT_EQ(gather(period()).size(), 4u);
}

class OutputRecorder {
 public:
  explicit OutputRecorder(kv::shell::ReportOutput& out) {
    out.hooks.print = [this](const QString&, const kv::report::Document& doc, kv::report::PageRange range) {
      printed.push_back(doc.pages.size());
      pageCount = doc.pageCount;
      return pdf.empty() ? kv::Status::Ok() : kv::report::printToPdf(QString::fromStdString(pdf), doc, range);
    };
    out.hooks.preview = [this](const kv::report::Document& doc, const QString&) { previewed = doc.pageCount; };
  }
  std::vector<size_t> printed;
  int pageCount = 0;
  int previewed = -1;
  std::string pdf;
};

TEST_F(PdayqzcrmTest, EmptyResultShowsTheMessageForEveryButtonAndLeavesNoFile) {
  kv::shell::ReportOutput out(f_->ctx);
  OutputRecorder rec(out);
  PdayqzcrmCriteria c = period();
  c.customerNameFragment = b5("無此人");
  for (int mode : {1, 2, 3, 6}) {
    kv::Workspace ws;
    PdayqzcrmTables t = f_->open(ws);
    f_->messages.clear();
    auto r = printPdayqzcrm(f_->ctx, out, ws, t, c, {.mode = mode, .exportScript = "ex_pdayqzcrm"});
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_FALSE(r.value().printed);
    EXPECT_EQ(f_->messages.lines(), std::vector<std::string>{"S查無資料"}) << mode;
    EXPECT_TRUE(f_->tempFiles().empty());
  }
  EXPECT_TRUE(rec.printed.empty());
}

TEST_F(PdayqzcrmTest, PrintsToPdfWithTheChineseTextsAndThePageTotal) {
  // Enough tickets for several pages.
  for (int i = 0; i < 70; ++i) {
    char no[16];
    std::snprintf(no, sizeof no, "M%03d", i);
    ticket(no, "20240302", "12:00", "S02", "C001", 1, "W", "K1", "P1");
  }
  kv::shell::ReportOutput out(f_->ctx);
  OutputRecorder rec(out);
  rec.pdf = f_->ctx.tempFolder + "/../list.pdf";
  kv::Workspace ws;
  PdayqzcrmTables t = f_->open(ws);
  auto r = printPdayqzcrm(f_->ctx, out, ws, t, period(), {.mode = 1});
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_TRUE(r.value().printed);
  ASSERT_GE(r.value().totalPages, 2);
  // The dry run's count is the number of pages printed.
  ASSERT_EQ(rec.printed.size(), 1u);
  EXPECT_EQ(static_cast<int>(rec.printed[0]), r.value().totalPages);
  EXPECT_TRUE(f_->tempFiles().empty()) << "the result table is erased after the output";

  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(rec.pdf), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* s : {"期間服務記錄明細表", "服務日期", "客戶名稱", "處理人員", "王小明", "李大明abc", "林處理",
                        "網路", "乾性", "保養品", "完服", "(無客戶資料)", "2024/03/01", "合計筆數: 74"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
  const QString total = QStringLiteral("共 %1 頁").arg(r.value().totalPages);
  EXPECT_EQ(text.count(QStringLiteral("第 1 頁 / ") + total), 2) << "header and footer of page 1";
}

TEST_F(PdayqzcrmTest, PageRangeOfTheRightClickAndTwoOutputsGatherAlike) {
  for (int i = 0; i < 70; ++i) ticket(("N" + std::to_string(100 + i)).c_str(), "20240301", "11:00", "S01", "C001", 2);
  kv::shell::ReportOutput out(f_->ctx);
  OutputRecorder rec(out);
  kv::Workspace ws;
  PdayqzcrmTables t = f_->open(ws);
  auto preview = printPdayqzcrm(f_->ctx, out, ws, t, period(), {.mode = 2});
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(rec.previewed, preview.value().totalPages);
  auto range = printPdayqzcrm(f_->ctx, out, ws, t, period(), {.mode = 1, .firstPage = 2, .lastPage = 2});
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(range.value().rows, preview.value().rows);
  EXPECT_EQ(rec.printed, std::vector<size_t>{1});  // page 2 only
  // First page 3 and last page 0: every page.
  auto all = printPdayqzcrm(f_->ctx, out, ws, t, period(), {.mode = 1, .firstPage = 3});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(rec.printed.back(), static_cast<size_t>(all.value().totalPages));
}

TEST_F(PdayqzcrmTest, ExportScriptSeesTheCountedTotalAndTheCriteria) {
  {
    QFile js(QString::fromStdString(f_->start() + "/prg/ex_pdayqzcrm.js"));
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    js.write("if (file.choose('x.csv')) file.write(vars.nTotpage + '|' + vars.lcBdayno.getFullYear() + '|' + rows.count);");
  }
  kv::shell::ReportOutput out(f_->ctx);
  const std::string target = f_->ctx.tempFolder + "/../x.csv";
  out.hooks.askSaveFile = [&](const std::string&) { return std::optional<std::string>(target); };
  kv::Workspace ws;
  PdayqzcrmTables t = f_->open(ws);
  auto r = printPdayqzcrm(f_->ctx, out, ws, t, period(), {.mode = 6, .exportScript = "ex_pdayqzcrm"});
  ASSERT_TRUE(r.ok()) << r.status().message();
  QFile written(QString::fromStdString(target));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().toStdString(), "1|2024|4");
  EXPECT_TRUE(f_->messages.lines().empty());
  EXPECT_TRUE(f_->tempFiles().empty());
}

}  // namespace
}  // namespace kv::reports
