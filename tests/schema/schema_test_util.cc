/*
 * Prepares installation folders for the schema tests and looks into the tables built there. Tables
 * are read in two ways, through the engine and through dbfread in a child process, so an error
 * that the engine's writer and reader share can still show. openTable hands its table to the
 * caller, while the other helpers let go of theirs before returning. rowCount and filesOf report
 * no failure themselves, so their callers must check the result.
 */
#include "schema_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

// The engine tests' helpers, built into the schema tests too.
#include "engine/engine_test_util.cc"

namespace kv::schema::testing {

namespace fs = std::filesystem;

std::string makeStartFolder(const ScratchDir& dir) {
  std::string start = dir.file("inst");
  fs::create_directories(start + "/data");
  return start;
}

std::unique_ptr<kv::Table> openTable(const std::string& folder, std::string_view name) {
  auto t = kv::Table::open(folder + "/" + std::string(name), kv::Table::Mode::kShared);
  if (!t.ok()) {
    ADD_FAILURE() << name << ": " << t.status().message();
    return nullptr;
  }
  return std::move(t.value());
}

int64_t rowCount(const std::string& folder, std::string_view name) {
  auto t = kv::Table::open(folder + "/" + std::string(name), kv::Table::Mode::kShared);
  if (!t.ok()) return -1;
  return t.value()->recordCount();
}

// An ASSERT here leaves only this helper, and the calling test goes on, so callers should check
// the row count afterwards.
void appendRow(const std::string& folder, std::string_view name, std::string_view field, std::string_view value) {
  std::unique_ptr<kv::Table> t = openTable(folder, name);
  ASSERT_NE(t, nullptr);
  std::string r = t->blankRecord();
  ASSERT_TRUE(t->set(r, field, kv::Value::text(value)).ok());
  auto n = t->append(r);
  ASSERT_TRUE(n.ok()) << n.status().message();
  ASSERT_TRUE(t->close().ok());
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Counting the rows makes dbfread decode every record strictly, so bad text fails the script.
std::vector<std::string> dbfreadListing(const std::string& folder) {
  static const char* script = R"PY(
import glob, os, sys
from dbfread import DBF
out = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.DBF'))):
    t = DBF(path, encoding='cp950', char_decode_errors='strict')
    rows = sum(1 for _ in t)
    out.append('%s %d %d\t%s' % (os.path.basename(path)[:-4], len(t.field_names), rows,
                                 ','.join(n.lower() for n in t.field_names)))
print('\n'.join(out))
)PY";
  kv::testutil::ProcResult r = kv::testutil::runPython(script, {folder});
  if (r.exitCode != 0) {
    ADD_FAILURE() << "dbfread failed: " << r.err;
    return {};
  }
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  // For a folder without tables the script still prints one empty line, which is dropped here.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace kv::schema::testing
