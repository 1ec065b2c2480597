// The table, memo and index fuzz targets: the seed table of tests/damaged/seed
// (a ticket-shaped table T with its memo file and index) with one of its
// files replaced by the fuzzer's bytes, walked as a user meets it (open,
// every order, seeks, memo reads and writes).  Any crash, sanitizer report,
// allocation over the fuzzer's malloc limit or hang is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/damage_walk_util.h"
#include "engine/engine_test_util.h"

namespace kv::fuzz {

inline void walkSeedWith(const std::string& replaced, const uint8_t* data, size_t size, bool writeMemos) {
  static testutil::ScratchDir dir("fuzz");
  static const std::map<std::string, std::string> seeds = [] {
    std::map<std::string, std::string> m;
    for (const char* name : {"T.DBF", "T.FPT", "T.CDX"})
      m[name] = testutil::readFile(std::string(KV_SOURCE_DIR) + "/tests/damaged/seed/" + name);
    return m;
  }();
  for (const auto& [name, bytes] : seeds) {
    testutil::writeFile(dir.file(name),
                        name == replaced ? std::string_view(reinterpret_cast<const char*>(data), size) : bytes);
  }
  (void)testutil::walkDamagedTable(dir.file("T"), writeMemos);
}

}  // namespace kv::fuzz
