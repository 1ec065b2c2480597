// Damaged report layouts (tests/damaged/layouts/, mutated from the shipped
// ones) and layouts past the format's limits: the layout reader and the
// renderer give a clear error naming the file, or work; never an abort or an
// allocation of gigabytes.  The process runs under a memory limit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "reportkit/layout_walk_util.h"
#include "reportkit/reportkit_util.h"
#include "memory_limits.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::walkLayoutFile;
using testing::walkLayoutText;

struct Limits : ::testing::Environment {
  void SetUp() override {
    ASSERT_TRUE(testutil::limitAddressSpace(uint64_t{3} << 29));  // 1.5 GB: Qt and its fonts need some
  }
};
const auto* const kLimits = ::testing::AddGlobalTestEnvironment(new Limits);

TEST(DamagedLayouts, EveryDamagedLayoutGivesAClearErrorOrRenders) {
  ensureApp();
  const QDir dir(QStringLiteral(KV_SOURCE_DIR "/tests/damaged/layouts"));
  const QStringList files = dir.entryList({QStringLiteral("*.rpt")}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 20);
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    const testing::LayoutWalk w = walkLayoutFile(dir.filePath(f));
    EXPECT_TRUE(w.parsed);  // each differs from a shipped layout in one expression
    if (!w.rendered) {
      EXPECT_TRUE(w.error.contains(f)) << w.error.toStdString();
    }
  }
}

TEST(DamagedLayouts, TheShippedLayoutsRender) {
  ensureApp();
  const QDir dir(QStringLiteral(KV_SOURCE_DIR "/rpt"));
  for (const QString& f : dir.entryList({QStringLiteral("*.rpt")}, QDir::Files)) {
    const testing::LayoutWalk w = walkLayoutFile(dir.filePath(f));
    EXPECT_TRUE(w.rendered) << f.toStdString() << ": " << w.error.toStdString();
    EXPECT_GE(w.pages, 1) << f.toStdString();
  }
}

// Numbers and expressions past the format's limits are refused by the
// reader, with the line, before the renderer sees them.
TEST(DamagedLayouts, TheReaderRefusesWhatPassesTheFormatsLimits) {
  ensureApp();
  const QString head = QStringLiteral("kvreport 1\n");
  const QString detail = QStringLiteral("band detail height=6\n  field x=0 y=0 w=30 h=6 : \"a\"\nend\n");
  struct Case {
    const char* what;
    QString text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"page far wider than paper", head + "page width=1e12 height=297\n" + detail, "bad.rpt 第 2 行:'width=' 的值 1e12 超出上限 2000"},
      {"not a number", head + "page width=nan height=297\n" + detail, "bad.rpt 第 2 行:'width=' 的值 nan 超出上限"},
      {"infinite margin", head + "page left=inf\n" + detail, "bad.rpt 第 2 行:'left=' 的值 inf 超出上限"},
      {"giant font", head + "font big size=1e9\n" + detail, "bad.rpt 第 2 行:'size=' 的值 1e9 超出上限 200"},
      {"element far off the page", head + "band detail height=6\n  field x=1e300 y=0 w=30 h=6 : \"a\"\nend\n",
       "bad.rpt 第 3 行:'x=' 的值 1e300 超出上限 2000"},
      {"band higher than any page", head + "band detail height=99999\nend\n", "bad.rpt 第 2 行:'height=' 的值 99999 超出上限"},
      {"pen wider than a band", head + "band detail height=6\n  line x=0 y=0 x2=1 y2=1 pen=1000\nend\n",
       "bad.rpt 第 3 行:'pen=' 的值 1000 超出上限 20"},
      {"labels beyond counting",
       QStringLiteral("kvlabel 1\nlabel width=10 height=10 across=1e12\nband label\n  field x=0 y=0 w=5 h=5 : \"a\"\nend\n"),
       "bad.rpt 第 2 行:'across=' 的值 1e12 超出上限 100"},
      {"expression nested too deep", head + "band detail height=6\n  field x=0 y=0 w=30 h=6 : " + QString(40, '(') + "1" +
                                         QString(40, ')') + "\nend\n",
       "bad.rpt 第 3 行:運算式的括號超過 32 層"},
      {"nesting hidden in when=", head + "band detail height=6\n  field x=0 y=0 w=30 h=6 when=\"" + QString(40, '(') + ".T." +
                                      QString(40, ')') + "\" : \"a\"\nend\n",
       "bad.rpt 第 3 行:運算式的括號超過 32 層"},
      {"expression of a whole file", head + "band detail height=6\n  field x=0 y=0 w=30 h=6 : \"" + QString(3000, 'x') + "\"\nend\n",
       "bad.rpt 第 3 行:運算式長 3002 字,超過上限 2000 字"},
  };
  for (const Case& c : cases) {
    const testing::LayoutWalk w = walkLayoutText(c.text, QStringLiteral("bad.rpt"));
    EXPECT_FALSE(w.parsed) << c.what;
    EXPECT_TRUE(w.error.contains(QString::fromUtf8(c.message))) << c.what << ": " << w.error.toStdString();
  }
  // Parentheses inside a text do not count.
  const QString quoted = head + "band detail height=6\n  field x=0 y=0 w=30 h=6 : \"" + QString(40, '(') + "\"\nend\n";
  EXPECT_TRUE(walkLayoutText(quoted, QStringLiteral("ok.rpt")).rendered);
}

TEST(DamagedLayouts, AFileLargerThanAnyLayoutIsNotRead) {
  const QString path = testing::scratchDir(QStringLiteral("damaged_layouts")) + QStringLiteral("/huge.rpt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("kvreport 1\n");
  f.write(QByteArray(2 << 20, '#'));
  f.close();
  auto r = loadLayout(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), Code::kCorrupt);
  EXPECT_NE(r.status().message().find("報表配置檔損壞(huge.rpt)"), std::string::npos) << r.status().message();
}

}  // namespace
}  // namespace kv::report
