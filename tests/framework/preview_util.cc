/*
 * Sets up what the previewer's tests share: a Qt application without a screen, an empty folder for
 * each test and a small report with counters. SetUp has to run first, since it creates the
 * application and points the context at the folder and the scripted messages. SampleReport then
 * wraps the callbacks of a real PreviewSource, so that tests can see how often the report ran.
 */
#include "framework/preview_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

namespace kv::framework::testing {

void ensureApp() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "framework_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

QString scratchDir(const QString& name) {
  QString root = qEnvironmentVariable("KV_TEST_TMP");
  if (root.isEmpty()) root = QDir::tempPath();
  QDir dir(QDir(root).filePath(QStringLiteral("framework_") + name));
  // Files left by an earlier run would upset tests that count files.
  dir.removeRecursively();
  QDir().mkpath(dir.path());
  return dir.path();
}

void PreviewFixture::SetUp() {
  ensureApp();
  dir = scratchDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  ctx.messages = &msgs;
  ctx.tempFolder = dir.toStdString();
}

SampleReport::SampleReport(int count) : rows({QStringLiteral("ctmname"), QStringLiteral("amount")}) {
  auto parsed = kv::report::parseLayout(QStringLiteral(R"(kvreport 1
page width=105 height=148 left=8 top=8 right=8 bottom=8
band pageheader height=8
  text x=0 y=0 w=40 h=7 : "客戶名稱"
  text x=50 y=0 w=35 h=7 align=right : "金額"
end
band detail height=13
  field x=0 y=0 w=40 h=8 : ctmname
  field x=50 y=0 w=35 h=8 align=right format="99,999" : amount
end
band pagefooter height=8
  field x=0 y=0 w=89 h=7 align=center : "第 " + TRANSFORM(_pageno) + " 頁"
end
)"),
                                           QStringLiteral("sample.rpt"));
  EXPECT_TRUE(parsed.ok()) << parsed.status().message();
  if (parsed.ok()) layout = std::move(parsed).value();
  for (int i = 1; i <= count; ++i) rows.addRow({QStringLiteral("客戶%1").arg(i), 100 * i});
}

PreviewSource SampleReport::source() {
  PreviewSource s = previewSourceFor(QStringLiteral("sample"), layout, rows, vars);
  // The original callback is copied into the lambda before s.render is replaced, so the wrapper
  // does not call itself. The pointer to this report means that it must outlive the source.
  s.render = [this, run = s.render](kv::report::PageRange range) {
    ++runs;
    return run(range);
  };
  // A source without a pages callback keeps it empty, as wrapping it would make it look present.
  if (s.pages)
    s.pages = [this, open = s.pages] {
      ++runs;
      return open();
    };
  s.selectRows = [this] { ++selects; };
  s.restoreSelection = [this] { ++restores; };
  return s;
}

size_t pagesShown(PreviewController& c) {
  kv::report::PageSource& pages = c.pages();
  // A first page of 0 means that there are no pages.
  return pages.firstPage() == 0 ? 0 : size_t(pages.lastPage() - pages.firstPage() + 1);
}

}  // namespace kv::framework::testing
