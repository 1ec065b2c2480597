// Gengraph over a chart-template table: the kept row carries the chart data
// text (read back with Debian's dbfread), the other kinds are deleted, and
// the kept row draws as a picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include "engine/big5.h"
#include "reportkit/chart.h"
#include "shell/gengraph.h"
#include "shell/msgbox.h"
#include "shell/qt_app_util.h"
#include "shell/scratch_util.h"

namespace kv::shell {
namespace {

// Builds a template table with one row per chart kind and a three-row source in memory. The tests
// let Gengraph make a chart table of its own from the template and then read the result from disk.
class GengraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureQtApp(); }
  void SetUp() override {
    dir = testing::scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ctx.messages = &msgs;
    // The template: one row per kind, as shipped.
    auto t = kv::Table::create(dir + "/graphxy", {{"olegraph", 'M', 0, 0}, {"charttype", 'C', 20, 0}, {"caption", 'C', 20, 0}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    // Kinds count from 1, which leaves 0 free to mean every row in the calls below.
    for (int k = 1; k <= kv::report::kChartKinds; ++k) {
      const auto kind = kv::report::ChartKind(k);
      std::string r = t.value()->blankRecord();
      ASSERT_TRUE(t.value()->set(r, 1, kv::Value::text(kv::report::chartTypeName(kind).toStdString())).ok());
      // The caption is stored in Big5, which dbfread later decodes as cp950.
      ASSERT_TRUE(t.value()->set(r, 2, kv::Value::text(kv::big5::fromUtf8(kv::report::chartCaption(kind).toStdString()))).ok());
      ASSERT_TRUE(t.value()->append(r).ok());
    }
    ASSERT_TRUE(t.value()->close().ok());
    // Values with fractions show the rounding: 10.4 becomes 10 and 20.5 becomes 21 in the chart
    // text.
    rows.addRow({QStringLiteral("A"), 10.4});
    rows.addRow({QStringLiteral("B"), 20.5});
    rows.addRow({QStringLiteral("C"), 7});
  }
  GengraphArgs args(int kind) {
    return {1, "銷貨額", "salesno", "saleprice", dir + "/graphxy", dir + "/chart" + std::to_string(kind), kind};
  }
  // The live rows of a table as "charttype|olegraph" lines (or with
  // `field` in place of olegraph), by dbfread.
  std::string liveRows(const std::string& table, const QString& field = QStringLiteral("olegraph")) {
    // An independent reader checks the file format as well as the contents. dbfread leaves out
    // deleted records, and repr makes tabs and line ends visible.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, dbfread\nfor r in dbfread.DBF(sys.argv[1], encoding='cp950', lowernames=True):\n"
                            "    sys.stdout.write(r['charttype'].strip() + '|' + repr(r[sys.argv[2]]) + '\\n')"),
             QString::fromStdString(table + ".DBF"), field});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
  }
  std::string dir;
  RuntimeContext ctx;
  ScriptedMessages msgs;
  kv::report::MemoryRowSource rows{{QStringLiteral("salesno"), QStringLiteral("saleprice")}};
};

TEST_F(GengraphTest, TheChosenKindKeepsTheChartText) {
  auto out = Gengraph(ctx, rows, args(3));
  ASSERT_TRUE(out.ok()) << out.status().message();
  // All eleven records are still in the table: the other ten are marked deleted, not removed, so
  // the count alone does not show what was kept.
  EXPECT_EQ(out.value()->recordCount(), 11u);
  const std::string picture = dir + "/chart3.png";
  // Works on the table while it is still open, so the picture is drawn before close.
  ASSERT_TRUE(chartPictureOf(*out.value(), 3, picture).ok());
  ASSERT_TRUE(out.value()->close().ok());
  // The text starts with a blank cell and the series title, then has one line per source row, with
  // a tab between cells and CRLF at the end of each line.
  EXPECT_EQ(liveRows(dir + "/CHART3"), "bar|' \\t銷貨額\\r\\nA\\t10\\r\\nB\\t21\\r\\nC\\t7\\r\\n'\n");
  EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());
  EXPECT_EQ(msgs.lines(), (std::vector<std::string>{"C圖表整理中,請稍後", "C圖表整理完成"}));
}

TEST_F(GengraphTest, TheTemplatesHaveOneRowPerKindInTheChoicesOrder) {
  const std::string rows = liveRows(dir + "/GRAPHXY", QStringLiteral("caption"));
  EXPECT_EQ(rows,
            "area|'剖面圖'\narea3d|'立體剖面圖'\nbar|'長條圖'\nbar3d|'立體長條圖'\ncolumn|'柱狀圖'\ncolumn3d|'立體柱狀圖'\n"
            "pie|'圓型圖'\npie3d|'立體圓型圖'\nline|'折線圖'\nline3d|'立體折線圖'\nsegment|'線段圖'\n");
}

TEST_F(GengraphTest, KindZeroFeedsEveryRowAndAMissingKindKeepsNone) {
  auto all = Gengraph(ctx, rows, args(0));
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(all.value()->close().ok());
  const std::string every = liveRows(dir + "/CHART0");
  // liveRows writes one line per record and repr escapes the line ends inside a text, so counting
  // line ends counts rows.
  EXPECT_EQ(std::count(every.begin(), every.end(), '\n'), 11);
  EXPECT_EQ(every.find("|''"), std::string::npos);  // every row got the text
  // 12 lies past the last kind, 11: the call still succeeds, but no live row is left.
  auto none = Gengraph(ctx, rows, args(12));
  ASSERT_TRUE(none.ok());
  ASSERT_TRUE(none.value()->close().ok());
  EXPECT_EQ(liveRows(dir + "/CHART12"), "");
  GengraphArgs bad = args(1);
  // A series field that the source does not have makes the call fail, unlike a kind without a row.
  bad.seriesFields = "nosuch";
  EXPECT_FALSE(Gengraph(ctx, rows, bad).ok());
}

}  // namespace
}  // namespace kv::shell
