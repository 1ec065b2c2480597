/*
 * Builds a throwaway installation on disk with a run context over it, and reads and writes its
 * tables directly, without going through the forms under test. The add functions each open a
 * table, append one row and close it again, so no table stays open between calls. Reading back
 * also starts from the files, which shows a test what was stored and not what a form still holds
 * in memory.
 */
#include "admin/admin_util.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/os_file.h"
#include "engine/text.h"
#include "schema/install.h"
#include "shell/search_path.h"
#include "shell/table_access.h"
#include "shipped_layouts.h"

namespace kv::admin::testing {

// The process number keeps test programs that run side by side apart, and the name does so for
// tests within one program. With KV_TEST_TMP unset, process 4711 and name "dtgsave" the folder is
// /tmp/admin-4711-dtgsave. An existing folder of that name is removed first, so two installations
// alive in one process need different names.
Installation::Installation(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  folder = std::string(root ? root : "/tmp") + "/admin-" + std::to_string(::getpid()) + "-" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  kv::Status st = kv::schema::layOutInstallation(folder);
  EXPECT_TRUE(st.ok()) << st.message();
  ctx.startFolder = folder;
  ctx.normaliseMarks();
  // The search path of a fresh installation's start (no data folder on it).
  ctx._xSyspath = std::string(shell::kEmptySyspath);
  ctx.searchPath = shell::searchPathFor(ctx, "");
  ctx.setmark(40, "1");
  // ctx points into this same object, so an Installation has to stay where it was constructed.
  ctx.messages = &messages;
}

// Table files have upper-case names: "dtg" gives <folder>/data/DTG.DBF.
std::string Installation::tablePath(const std::string& name) const {
  std::string upper = kv::text::upper(name);
  return kv::joinPath(kv::joinPath(folder, "data"), upper + ".DBF");
}

// A failed open is recorded as a test failure and gives null, so callers test the pointer before
// using it.
std::unique_ptr<kv::Table> Installation::open(const std::string& name) const {
  auto t = kv::Table::open(tablePath(name), kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  return t.ok() ? std::move(t.value()) : nullptr;
}

kv::Status Installation::openAsForm(kv::Environment& env, const std::string& name) const {
  return shell::openRunDatabase(ctx, env, name);
}

void Installation::layShippedFiles() const { kv::testing::layShippedFiles(folder); }

namespace {
// Appends one row of `fields` (name, value) to the data table `name`.
void appendRow(const Installation& inst, const std::string& name,
               const std::vector<std::pair<std::string, kv::Value>>& fields) {
  auto t = inst.open(name);
  // An ASSERT leaves only this helper; the calling test runs on with the failure recorded.
  ASSERT_TRUE(t);
  // Fields that the caller does not name keep the value they have in the table's blank record.
  std::string rec = t->blankRecord();
  for (const auto& [field, v] : fields) {
    kv::Status st = t->set(rec, field, v);
    ASSERT_TRUE(st.ok()) << field << ": " << st.message();
  }
  ASSERT_TRUE(t->append(rec).ok());
  ASSERT_TRUE(t->close().ok());
}
}  // namespace

void Installation::addUser(const std::string& logno, const std::string& logid, const std::string& salesno,
                           const std::string& dtgno, int dtgmark, int costmark) {
  std::vector<std::pair<std::string, kv::Value>> fields = {
      {"logno", kv::Value::text(logno)}, {"logid", kv::Value::text(logid)}, {"salesno", kv::Value::text(salesno)},
      {"dtgno", kv::Value::text(dtgno)}, {"dtgmark", kv::Value::integer(dtgmark)}};
  // Only a negative costmark is left out of the row; 0 is a value and is written.
  if (costmark >= 0) fields.emplace_back("costmark", kv::Value::integer(costmark));
  appendRow(*this, "usermark", fields);
}

void Installation::addRight(const std::string& logno, const std::string& funno, const std::string& usright) {
  appendRow(*this, "useritem",
            {{"logno", kv::Value::text(logno)}, {"funno", kv::Value::text(funno)},
             {"usright", kv::Value::text(usright)}});
}

void Installation::addGroup(const std::string& dtgno, const std::string& dtglist) {
  appendRow(*this, "dtg", {{"dtgno", kv::Value::text(dtgno)}, {"dtglist", kv::Value::text(dtglist)}});
}

void Installation::useSettingsFile() {
  settings = std::make_unique<shell::SettingsFile>(folder + "/sysinit.ovl");
  (void)settings->restore(ctx);
  // A plain pointer to the object that `settings` owns. A second call replaces that object, so the
  // pointer is set again each time.
  ctx.settingsFile = settings.get();
}

shell::SavedSettings Installation::rereadSettings() const {
  shell::SettingsFile again(folder + "/sysinit.ovl");
  shell::SavedSettings s;
  (void)again.restore(s);
  return s;
}

std::vector<std::string> Installation::column(const std::string& table, const std::string& field) const {
  std::vector<std::string> out;
  auto t = open(table);
  if (!t) return out;
  // Starting from 0 asks for the first live row, and an answer of 0 means there are no more. A
  // failed step ends the list in the same way.
  for (uint32_t rec = 0;;) {
    auto next = t->nextLive(rec);
    if (!next.ok() || (rec = next.value()) == 0) break;
    auto v = t->get(rec, field);
    // A field that cannot be read or is not text still adds an empty string, so positions in the
    // result match the rows.
    out.push_back(v.ok() && v.value().kind() == kv::Value::Kind::kText ? kv::text::trim(v.value().asText()) : "");
  }
  return out;
}

}  // namespace kv::admin::testing
