/*
 * Sets up and inspects the stored installation that the catalog tests run against. An Installation
 * lays out a folder, or takes one already laid out, and both constructors end in prepareRun, which
 * builds the run context over it. Rows are added and read through tables opened for that one call,
 * so a test sees what is stored and not what an editor still buffers. OpenEditor opens its
 * database in the installation's environment before it opens the editor. Text comes in as UTF-8,
 * is stored as Big5 and is turned back for comparison.
 */
#include "catalog/catalog_util.h"

#include <unistd.h>

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/grid_logic.h"
#include "schema/install.h"
#include "shell/search_path.h"
#include "shell/table_access.h"

namespace kv::catalog::testing {

// QApplication keeps referring to argc and argv, so they and the name behind them are static and
// outlast the call. The application is left undeleted, and a second call returns at once, whatever
// name it gives.
void ensureQtApp(const char* name) {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static std::string program = name;
  static char* argv[] = {program.data(), nullptr};
  // Must come before the application is made, which is when Qt picks its platform. A platform set
  // by the caller is kept.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

std::string b5(const std::string& s) { return kv::big5::fromUtf8(s); }
std::string utf8(const std::string& s) { return kv::big5::toUtf8(s); }

namespace {

// Text loses its padding, and a decimal is shown through toInt64, so a fraction does not appear. A
// kind without a case gives "?", the same mark that rows and cursorRows use for a failed read.
std::string show(const kv::Value& v) {
  switch (v.kind()) {
    case kv::Value::Kind::kText:
      return utf8(kv::text::trim(v.asText()));
    case kv::Value::Kind::kDecimal:
      return std::to_string(v.asDecimal().toInt64());
    case kv::Value::Kind::kInt:
      return std::to_string(v.asInt());
    default:
      return "?";
  }
}

}  // namespace

Installation::Installation() {
  const char* root = std::getenv("KV_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = info ? std::string(info->test_suite_name()) + "_" + info->name() : "catalog";
  // Parameterised tests have names such as "Suite/0"; the slash would make a folder level of its
  // own.
  for (char& c : leaf)
    if (c == '/') c = '_';
  // The process id keeps test programs that run at the same time out of each other's folders.
  start_ = std::string(root ? root : "/tmp") + "/catalog/" + leaf + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(start_);
  std::filesystem::create_directories(start_);
  kv::Status st = kv::schema::layOutInstallation(start_);
  // A constructor cannot use ASSERT_TRUE, which returns from its function, so a failed layout is
  // thrown.
  if (!st.ok()) throw std::runtime_error("layout: " + st.message());
  prepareRun();
}

Installation::Installation(const std::string& folder) : start_(folder) { prepareRun(); }

void Installation::prepareRun() {
  // The run as the program starts it on the installation: the settings its
  // file holds and the search path they give; nothing open, so that each
  // form or editor opens the run's databases from the installation.
  settings_ = std::make_unique<shell::SettingsFile>(start_ + "/sysinit.ovl");
  (void)settings_->restore(ctx_);
  ctx_.settingsFile = settings_.get();
  ctx_.normaliseMarks();
  ctx_.messages = &messages_;
  ctx_.startFolder = start_;
  ctx_.lockTryMs = 200;
  // Comes last because it is worked out from the context, which by now has its settings and start
  // folder.
  ctx_.searchPath = shell::searchPathFor(ctx_, "");
}

Installation::~Installation() { env_.closeAll(); }

// ASSERT_TRUE leaves only this function: after a failure the caller still runs on.
void Installation::openAsForm(const char* database) {
  kv::Status st = shell::openRunDatabase(ctx_, env_, database);
  ASSERT_TRUE(st.ok()) << database << ": " << st.message();
}

std::string Installation::tablePath(const std::string& table) const {
  return dataFolder() + "/" + kv::text::upper(table) + ".DBF";
}

void Installation::addRow(const std::string& table, const std::vector<std::pair<std::string, std::string>>& values) {
  auto t = kv::Table::open(tablePath(table), kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  kv::Table& tab = *t.value();
  std::string rec = tab.blankRecord();
  for (const auto& [field, text] : values) {
    const int i = tab.layout().find(field);
    ASSERT_GE(i, 0) << field;
    const char type = tab.layout().fields[static_cast<size_t>(i)].type;
    // Only type 'N' is converted; other types are handed over as Big5 text. stoll throws on text
    // that does not begin with a number.
    kv::Value v = type == 'N' ? kv::Value::decimal(kv::Decimal::fromInt(std::stoll(text))) : kv::Value::text(b5(text));
    kv::Status st = tab.set(rec, i, v);
    ASSERT_TRUE(st.ok()) << field << ": " << st.message();
  }
  ASSERT_TRUE(tab.append(rec).ok());
  ASSERT_TRUE(tab.close().ok());
}

std::vector<std::vector<std::string>> Installation::rows(const std::string& table,
                                                         const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> out;
  auto t = kv::Table::open(tablePath(table), kv::Table::Mode::kShared);
  // ASSERT_TRUE cannot be used in a function that returns a value, hence the expectation followed
  // by an early return.
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return out;
  kv::Table& tab = *t.value();
  // Record numbers start at 1. A record whose deletion flag cannot be read is left out like a
  // deleted one.
  for (uint32_t r = 1; r <= tab.recordCount(); ++r) {
    auto del = tab.isDeleted(r);
    if (!del.ok() || del.value()) continue;
    std::vector<std::string> row;
    for (const std::string& f : fields) {
      auto v = tab.get(r, f);
      row.push_back(v.ok() ? show(v.value()) : "?");
    }
    out.push_back(std::move(row));
  }
  (void)tab.close();
  return out;
}

// bar and editor are handed state and host, so the struct must go on declaring those two first.
OpenEditor::OpenEditor(Installation& inst, const ListMember& m)
    : ws(&inst.env()), bar(inst.ctx(), state, host), editor(inst.ctx(), state, bar, host, m) {
  // The editor's window opens its database for it.
  inst.openAsForm(std::string(m.database).c_str());
  kv::Status st = editor.open(ws);
  EXPECT_TRUE(st.ok()) << st.message();
}

void OpenEditor::type(const std::string& field, const std::string& utf8) {
  kv::Status st = c().set(field, kv::Value::text(b5(utf8)));
  EXPECT_TRUE(st.ok()) << field << ": " << st.message();
}

void OpenEditor::typeNumber(const std::string& field, int n) {
  kv::Status st = c().set(field, kv::Value::decimal(kv::Decimal::fromInt(n)));
  EXPECT_TRUE(st.ok()) << field << ": " << st.message();
}

void OpenEditor::row(int n) { EXPECT_TRUE(framework::gotoRowNumber(c(), n).ok()); }

void OpenEditor::appendRow() { EXPECT_TRUE(c().append().ok()); }

std::vector<std::vector<std::string>> cursorRows(kv::Cursor& c, const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> out;
  EXPECT_TRUE(c.goTop().ok());
  while (!c.eof()) {
    std::vector<std::string> row;
    for (const std::string& f : fields) {
      auto v = c.get(f);
      row.push_back(v.ok() ? show(v.value()) : "?");
    }
    out.push_back(std::move(row));
    // Without this a skip that keeps failing before the end would loop for ever.
    if (!c.skip(1).ok()) break;
  }
  (void)c.goTop();
  return out;
}

}  // namespace kv::catalog::testing
