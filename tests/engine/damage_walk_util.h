// Walks a table that may be damaged the way a user's work meets it: open,
// scan in the physical order and in every tag order both ways, seeks, every
// memo read, memo writes.  Used by the damaged-files test and by the fuzz
// targets of the table, memo and index readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::testutil {

struct DamageWalk {
  bool opened = false;
  // The message of every error met (a walk goes on after an error where the
  // user could: the next order, the next row).
  std::vector<std::string> errors;
  // A scan that did not end within its bound (rows + a margin): a hang.
  bool endless = false;
  // Bytes the memo file grew by, and the bytes the memo writes asked for
  // (whole blocks, their headers included).
  uint64_t memoGrowth = 0;
  uint64_t memoWritten = 0;
};

// Runs the walk over the table `stem` ("dir/T"), opened shared.  With
// `writeMemos`, two memos are written (a new one and one over the first
// row's) after the reads.
DamageWalk walkDamagedTable(const std::string& stem, bool writeMemos = true);

// Whether `message` names one of the files of the table `name` ("T":
// T.DBF, T.FPT or T.CDX, letter case ignored).
bool namesTableFile(const std::string& message, const std::string& name);

}  // namespace kv::testutil
