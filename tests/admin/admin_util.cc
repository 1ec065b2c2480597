#include "admin/admin_util.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/os_file.h"
#include "engine/text.h"
#include "schema/install.h"

namespace kv::admin::testing {

Installation::Installation(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  folder = std::string(root ? root : "/tmp") + "/admin-" + std::to_string(::getpid()) + "-" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  kv::Status st = kv::schema::layOutInstallation(folder);
  EXPECT_TRUE(st.ok()) << st.message();
  ctx.startFolder = folder;
  ctx.searchPath = {kv::joinPath(folder, "data"), kv::joinPath(folder, "lib")};
  ctx.normaliseMarks();
  ctx.setmark(40, "1");
  ctx.messages = &messages;
}

std::string Installation::tablePath(const std::string& name) const {
  std::string upper = kv::text::upper(name);
  return kv::joinPath(kv::joinPath(folder, "data"), upper + ".DBF");
}

std::unique_ptr<kv::Table> Installation::open(const std::string& name) const {
  auto t = kv::Table::open(tablePath(name), kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  return t.ok() ? std::move(t.value()) : nullptr;
}

namespace {
void put(kv::Table& t, std::string& rec, const std::string& field, const kv::Value& v) {
  kv::Status st = t.set(rec, field, v);
  ASSERT_TRUE(st.ok()) << field << ": " << st.message();
}
}  // namespace

void Installation::addUser(const std::string& logno, const std::string& logid, const std::string& salesno,
                           const std::string& dtgno, int dtgmark) {
  auto t = open("usermark");
  ASSERT_TRUE(t);
  std::string rec = t->blankRecord();
  put(*t, rec, "logno", kv::Value::text(logno));
  put(*t, rec, "logid", kv::Value::text(logid));
  put(*t, rec, "salesno", kv::Value::text(salesno));
  put(*t, rec, "dtgno", kv::Value::text(dtgno));
  put(*t, rec, "dtgmark", kv::Value::integer(dtgmark));
  ASSERT_TRUE(t->append(rec).ok());
  ASSERT_TRUE(t->close().ok());
}

void Installation::addRight(const std::string& logno, const std::string& funno, const std::string& usright) {
  auto t = open("useritem");
  ASSERT_TRUE(t);
  std::string rec = t->blankRecord();
  put(*t, rec, "logno", kv::Value::text(logno));
  put(*t, rec, "funno", kv::Value::text(funno));
  put(*t, rec, "usright", kv::Value::text(usright));
  ASSERT_TRUE(t->append(rec).ok());
  ASSERT_TRUE(t->close().ok());
}

void Installation::addGroup(const std::string& dtgno, const std::string& dtglist) {
  auto t = open("dtg");
  ASSERT_TRUE(t);
  std::string rec = t->blankRecord();
  put(*t, rec, "dtgno", kv::Value::text(dtgno));
  put(*t, rec, "dtglist", kv::Value::text(dtglist));
  ASSERT_TRUE(t->append(rec).ok());
  ASSERT_TRUE(t->close().ok());
}

std::vector<std::string> Installation::column(const std::string& table, const std::string& field) const {
  std::vector<std::string> out;
  auto t = open(table);
  if (!t) return out;
  for (uint32_t rec = 0;;) {
    auto next = t->nextLive(rec);
    if (!next.ok() || (rec = next.value()) == 0) break;
    auto v = t->get(rec, field);
    out.push_back(v.ok() && v.value().kind() == kv::Value::Kind::kText ? kv::text::trim(v.value().asText()) : "");
  }
  return out;
}

}  // namespace kv::admin::testing
