// Checks shared by the structural-index tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace kv::testutil {

// Every tag of the table's structural index, as it is in the file, equals
// the tag that a fresh build from the table's rows makes (gtest failures
// otherwise).
void expectIndexMatchesRows(Table& t);

// Creates the table `path` ("<folder>/t": T.DBF) with `fields` and attaches
// a new structural index of `tags` beside it (T.CDX); the table is left open
// exclusively, empty (gtest failures and null on an error).
std::unique_ptr<Table> createIndexedTable(const std::string& path, const std::vector<FieldSpec>& fields,
                                          const std::vector<IndexTagSpec>& tags);

// The same for the table at `table` (the path without extension,
// "dir/QZCRM"), compared with a rebuild made on a copy beside it, so the
// table itself is only read (for tables other processes wrote).
void expectIndexesEqualReindex(const std::string& table);

}  // namespace kv::testutil
