/*
 * Gives a customer test its own installation folder on disk, with the customer table open in it,
 * and removes it at the end. Construction copies a template laid out once per process, opens the
 * databases and then the customer table through the workspace, which works on the same
 * environment. Rows go in through the workspace's cursor but are read back through a separately
 * opened table, so checks see what reached the file, not what a cursor still buffers.
 */
#include "customers/customers_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "schema/install.h"
#include "shell/table_access.h"

namespace kv::customers::testing {

std::string b5(const char* utf8) { return kv::big5::fromUtf8(utf8); }

Installation::Installation(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = name;
  if (info) leaf += std::string("_") + info->test_suite_name() + "_" + info->name();
  // A parameterized test has slashes in its name, which would otherwise turn the leaf into nested
  // folders.
  for (char& c : leaf)
    if (c == '/') c = '_';
  start_ = std::string(root ? root : "/tmp") + "/customers/" + leaf + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(start_);
  std::filesystem::create_directories(std::filesystem::path(start_).parent_path());
  // One laid-out installation per test program, copied for every test.
  struct Pristine {
    std::string path;
    explicit Pristine(const char* root)
        : path(std::string(root ? root : "/tmp") + "/customers/pristine_" + std::to_string(::getpid())) {
      std::filesystem::remove_all(path);
      kv::Status st = kv::schema::layOutInstallation(path);
      if (!st.ok()) throw std::runtime_error("layout: " + st.message());
    }
    ~Pristine() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  // Built by the first construction and reused by later ones; if the layout throws, the static
  // stays uninitialized and the next construction tries again.
  static const Pristine pristine(root);
  std::filesystem::copy(pristine.path, start_, std::filesystem::copy_options::recursive);
  // The run's databases opened the way the customer forms open them.
  ctx_.startFolder = start_;
  for (const char* db : {"qz", "yq"})
    if (kv::Status o = kv::shell::openRunDatabase(ctx_, env_, db); !o.ok()) throw std::runtime_error(o.message());
  ws_ = std::make_unique<kv::Workspace>(&env_);
  kv::OpenOptions o;
  o.order = "qzctmn";
  auto c = ws_->useTable("qz!qzctm", o);
  if (!c.ok()) throw std::runtime_error(c.status().message());
  customers_ = *c;
  ctx_.normaliseMarks();
  ctx_.messages = &messages_;
  ctx_.tempFolder = start_ + "/tmp";
  std::filesystem::create_directories(ctx_.tempFolder);
  ctx_.startFolder = start_;
}

Installation::~Installation() {
  // The workspace holds a pointer to env_, so it goes first; the folder is removed only after the
  // tables are closed.
  ws_.reset();
  env_.closeAll();
  std::error_code ec;
  std::filesystem::remove_all(start_, ec);
}

// A failed ASSERT leaves only this function, so the calling test runs on.
void Installation::addCustomer(const std::map<std::string, std::string>& fields) {
  kv::Cursor& c = *customers_;
  ASSERT_TRUE(c.append().ok());
  for (const auto& [name, v] : fields) {
    const int i = c.fieldIndex(name);
    ASSERT_GE(i, 0) << name;
    kv::Value value;
    switch (c.fields()[i].type) {
      case 'D': value = kv::Value::date(kv::Date::fromDtos(v)); break;
      case 'N': value = kv::Value::decimal(*kv::Decimal::parse(v)); break;
      default: value = kv::Value::text(v);
    }
    ASSERT_TRUE(c.set(i, value).ok()) << name;
  }
  // Under buffering the appended row is still pending, and the readers below would miss it until
  // it is sent.
  if (c.buffering() != kv::Buffering::kNone) {
    ASSERT_TRUE(c.send(kv::Scope::kAllRows, true).ok());
  }
}

std::string Installation::stored(const std::string& ctmno, const std::string& field) {
  auto t = kv::Table::open(dataFolder() + "/qzctm", kv::Table::Mode::kShared);
  if (!t.ok()) return "<error>";
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
    if ((*t)->isDeleted(r).value()) continue;
    if (kv::text::equal((*t)->get(r, "ctmno").value().asText(), ctmno)) {
      kv::Value v = (*t)->get(r, field).value();
      if (v.kind() == kv::Value::Kind::kText) return kv::text::rtrim(v.asText());
      return v.toString();
    }
  }
  return "<none>";
}

int Installation::storedCount() {
  auto t = kv::Table::open(dataFolder() + "/qzctm", kv::Table::Mode::kShared);
  // -1 keeps a table that cannot be opened from passing as an empty one.
  if (!t.ok()) return -1;
  int n = 0;
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
    if (!(*t)->isDeleted(r).value()) ++n;
  return n;
}

}  // namespace kv::customers::testing
