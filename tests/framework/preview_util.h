// Shared helpers of the previewer's tests: the application, a scratch
// folder, and a small Chinese report as a PreviewSource.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "framework/preview_logic.h"
#include "reportkit/layout.h"
#include "reportkit/report.h"
#include "reportkit/row_source.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::framework::testing {

void ensureApp();
QString scratchDir(const QString& name);

// A list of `rows` rows, eight to a page ("第 n 頁" in the footer); the
// render function counts how often it ran.
struct SampleReport {
  explicit SampleReport(int rows);
  PreviewSource source();
  kv::report::Layout layout;
  kv::report::MemoryRowSource rows;
  kv::report::Variables vars;
  int runs = 0;
  int selects = 0, restores = 0;
};

// The number of pages the previewer shows (a paged report holds none whole).
size_t pagesShown(PreviewController& c);

// A test with its own scratch folder as the run's temporary folder and a
// scripted message service.
class PreviewFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  QString dir;
  kv::shell::RuntimeContext ctx;
  kv::shell::ScriptedMessages msgs;
};

}  // namespace kv::framework::testing
