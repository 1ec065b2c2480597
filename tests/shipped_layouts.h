// The program lays its shipped files (rpt/ layouts, prg/ scripts) into an
// installation where they are missing; the program keeps them as resources
// of its own executable, so the tests lay the same files from the source
// tree, the same way: into <start>/rpt and <start>/prg, never over a file
// the installation has.
#pragma once

#include <filesystem>
#include <string>

namespace kv::testing {

inline void layShippedFiles(const std::string& startFolder) {
  namespace fs = std::filesystem;
  for (const char* folder : {"rpt", "prg"}) {
    const fs::path from = fs::path(KV_SOURCE_DIR) / folder;
    if (!fs::is_directory(from)) continue;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file()) continue;
      const fs::path target = fs::path(startFolder) / folder / fs::relative(e.path(), from);
      if (fs::exists(target)) continue;
      fs::create_directories(target.parent_path());
      fs::copy_file(e.path(), target);
    }
  }
}

}  // namespace kv::testing
