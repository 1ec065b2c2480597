/*
 * Builds a throwaway installation on disk for the report tests, fills it and reads results back.
 * The fixture's constructor creates the folders and empty tables and prepares the context; rows
 * are then added one at a time, each through its own open and close, before the tables are opened
 * in a workspace for the code under test. The free functions work on table files by path, either
 * to spoil a number or to list a column. The folder is deleted with the fixture, so whatever uses
 * its files must be finished by then.
 */
#include "reports/reports_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <unistd.h>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "shell/search_path.h"
#include "shipped_layouts.h"

namespace kv::reports::testing {

namespace fs = std::filesystem;

void ensureApp() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps references to argc and argv for its whole life, so they are static. The
  // application itself is never deleted and lasts until the process ends.
  static int argc = 1;
  static char arg0[] = "reports_test";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

PeriodFixture::PeriodFixture() {
  static int serial = 0;
  const char* tmp = std::getenv("KV_TEST_TMP");
  // Process id and serial keep parallel runs and successive fixtures apart: the second fixture of
  // process 4321 gets reports_m_4321_2. A folder left by an earlier process with the same id is
  // removed first.
  root_ = std::string(tmp ? tmp : "/tmp") + "/reports_m_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
  fs::remove_all(root_);
  start_ = root_ + "/inst";
  data_ = start_ + "/data";
  fs::create_directories(data_);
  fs::create_directories(start_ + "/prg");
  fs::create_directories(root_ + "/tmp");
  // Failures are recorded with EXPECT because ASSERT returns from the function, which does not
  // compile in a constructor.
  for (const char* name : {"qzcrm", "qzctm", "sktype", "supkind", "ctmsource"})
    EXPECT_TRUE(kv::schema::makeTable(*kv::schema::findTable(kv::schema::qzCatalog(), name), data_, "").ok());
  EXPECT_TRUE(kv::schema::makeTable(*kv::schema::findTable(kv::schema::yqCatalog(), "sales"), data_, "").ok());
  ctx.startFolder = start_;
  ctx.tempFolder = root_ + "/tmp";
  // The context points at this object's own member, so a copied or moved fixture would still refer
  // to the old one.
  ctx.messages = &messages;
  ctx.normaliseMarks();
  // The shipped layouts laid in as the program lays them, and the search
  // path of the installation's start.
  kv::testing::layShippedFiles(start_);
  ctx._xSyspath = std::string(kv::shell::kEmptySyspath);
  ctx.searchPath = kv::shell::searchPathFor(ctx, "");
}

PeriodFixture::~PeriodFixture() { fs::remove_all(root_); }

// Fields not named keep their blank value. An unknown field name stops before the append, so no
// partial row is stored.
void PeriodFixture::add(const std::string& table, const Fields& fields) {
  auto t = kv::Table::open(data_ + "/" + table, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  std::string rec = t.value()->blankRecord();
  for (const auto& [name, text] : fields) {
    const int f = t.value()->fieldIndex(name);
    ASSERT_GE(f, 0) << table << "." << name;
    // The column's type alone picks the conversion: "20240301" becomes a date in a D field but
    // stays text in a C field. Text for an N field must be a valid decimal, because the parse
    // result is used unchecked.
    const char type = t.value()->layout().fields[f].type;
    kv::Value v;
    if (type == 'D')
      v = kv::Value::date(kv::Date::fromDtos(text));
    else if (type == 'N')
      v = kv::Value::decimal(*kv::Decimal::parse(text));
    else
      v = kv::Value::text(kv::big5::fromUtf8(text));
    ASSERT_TRUE(t.value()->set(rec, f, v).ok()) << name;
  }
  ASSERT_TRUE(t.value()->append(rec).ok());
  ASSERT_TRUE(t.value()->close().ok());
}

// Each table is opened under its own name as alias. One that fails to open is recorded as a
// failure and answered as null.
PdayqzcrmTables PeriodFixture::open(kv::Workspace& ws) {
  auto use = [&](const char* name) {
    auto c = ws.useTable(data_ + "/" + name, kv::OpenOptions{name});
    EXPECT_TRUE(c.ok()) << name << ": " << c.status().message();
    return c.ok() ? c.value() : nullptr;
  };
  PdayqzcrmTables t;
  t.qzcrm = use("qzcrm");
  t.qzctm = use("qzctm");
  t.sktype = use("sktype");
  t.supkind = use("supkind");
  t.sales = use("sales");
  t.ctmsource = use("ctmsource");
  return t;
}

std::vector<std::string> PeriodFixture::tempFiles() const {
  std::vector<std::string> out;
  // Directory order is unspecified, so sort the names before comparing them with a list.
  for (const auto& e : fs::directory_iterator(root_ + "/tmp")) out.push_back(e.path().filename().string());
  return out;
}

void damageNumber(const std::string& path, const char* keyField, const char* key,
                  const char* field) {
  auto t = kv::Table::open(path, kv::Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << path << ": " << t.status().message();
  kv::Table& tb = *t.value();
  const int k = tb.fieldIndex(keyField), f = tb.fieldIndex(field);
  ASSERT_GE(k, 0) << keyField;
  ASSERT_GE(f, 0) << field;
  const kv::FieldInfo& fi = tb.layout().fields[static_cast<size_t>(f)];
  ASSERT_TRUE(fi.type == 'N' || fi.type == 'F') << field << " is no number field";
  bool damaged = false;
  // Record numbers start at 1, and the loop ends at the first match, so later rows with the same
  // key stay intact.
  for (uint32_t r = 1; r <= tb.recordCount() && !damaged; ++r) {
    std::string rec = tb.readRecord(r).value();
    kv::Result<kv::Value> v = tb.get(rec, k);
    if (!v.ok() || v.value().kind() != kv::Value::Kind::kText ||
        kv::text::trim(v.value().asText()) != key)
      continue;
    // Overwrites just this field's bytes with the same number of X, so a field of length 5 becomes
    // XXXXX and the record keeps its size. Writing the raw record avoids the typed set(), which
    // takes a value and not bytes.
    rec.replace(fi.offset, fi.length, std::string(fi.length, 'X'));
    ASSERT_TRUE(tb.writeRecord(r, rec).ok());
    damaged = true;
  }
  ASSERT_TRUE(damaged) << "no row " << key << " in " << path;
  ASSERT_TRUE(tb.close().ok());
}

void expectVariables(const char* report, const kv::report::Variables& v,
                     const ExpectedVariables& want) {
  // Checks only the names listed; further variables in v go unnoticed.
  for (const auto& [name, value] : want)
    EXPECT_EQ(v.value(QString::fromLatin1(name)), value) << report << ": " << name;
}

std::string damagedNumberMessage(const char* field) {
  // The blank at the end closes the field name, so the prefix for qty does not also match a
  // message about QTY2.
  return "W數值欄位 " + QString::fromLatin1(field).toUpper().toStdString() + " ";
}

std::vector<std::string> column(const std::string& path, const std::string& field) {
  std::vector<std::string> out;
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return out;
  const int f = t.value()->fieldIndex(field);
  EXPECT_GE(f, 0) << field;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto rec = t.value()->readRecord(r);
    auto v = kv::getValue(*t.value(), rec.value(), f);
    if (v.value().isNull())
      out.push_back("NULL");
    else
      out.push_back(kv::text::trim(kv::big5::toUtf8(v.value().asText())));
  }
  return out;
}

}  // namespace kv::reports::testing
