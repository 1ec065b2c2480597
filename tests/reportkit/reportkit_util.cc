/*
 * Starts Qt so that tests run without a display, and turns the engine's error results into test
 * failures. The parse and render helpers answer an empty value after a failure, so the calling
 * test goes on and must check sizes before it indexes.
 */
#include "reportkit/reportkit_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

namespace kv::report::testing {

void ensureApp() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps references to argc and argv for its whole life, so these cannot be plain
  // locals.
  static int argc = 1;
  static char name[] = "reportkit_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

Layout mustParse(const QString& text) {
  // The error message tests expect this name in front of the line number.
  auto l = parseLayout(text, QStringLiteral("test.rpt"));
  EXPECT_TRUE(l.ok()) << l.status().message();
  return l.ok() ? std::move(l).value() : Layout{};
}

Document mustRender(const Layout& layout, const RowSource& rows, const Variables& vars, const RenderOptions& options) {
  auto d = renderReport(layout, rows, vars, options);
  EXPECT_TRUE(d.ok()) << d.status().message();
  return d.ok() ? std::move(d).value() : Document{};
}

std::vector<QStringList> pageTexts(const Document& doc) {
  std::vector<QStringList> out;
  for (const Page& p : doc.pages) out.push_back(doc.texts(p));
  return out;
}

QString scratchDir(const QString& name) {
  QString root = qEnvironmentVariable("KV_TEST_TMP");
  if (root.isEmpty()) root = QDir::tempPath();
  QDir dir(QDir(root).filePath(QStringLiteral("reportkit_") + name));
  dir.removeRecursively();
  QDir().mkpath(dir.path());
  return dir.path();
}

}  // namespace kv::report::testing
