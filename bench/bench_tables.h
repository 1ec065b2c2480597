// What the benchmarks that build tables share: elapsed time, stopping on a
// failure, rows appended by field name to a table opened exclusively, and
// SQL run on the SQLite peer.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/status.h"
#include "engine/table.h"
#include "engine/value.h"

namespace kv::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline void die(const kv::Status& st, const char* what) {
  if (st.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
  std::exit(1);
}

inline void append(kv::Table& t, const std::vector<std::pair<const char*, kv::Value>>& values) {
  std::string rec = t.blankRecord();
  for (const auto& [name, v] : values) die(t.set(rec, t.fieldIndex(name), v), name);
  auto r = t.append(rec);
  die(r.ok() ? kv::Status::Ok() : r.status(), "append");
}

inline std::unique_ptr<kv::Table> openEx(const std::string& folder, const char* name) {
  auto t = kv::Table::open(folder + "/" + name, kv::Table::Mode::kExclusive);
  die(t.ok() ? kv::Status::Ok() : t.status(), name);
  return std::move(t.value());
}

inline void sq(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n%s\n", err, sql.c_str());
    std::exit(1);
  }
}

}  // namespace kv::bench
