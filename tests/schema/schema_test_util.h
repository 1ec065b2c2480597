// Helpers of the schema tests: the engine tests' scratch folders, child
// processes and independent readers, and checks of built tables.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/table.h"
#include "schema/catalog.h"

namespace kv::schema::testing {

using kv::testutil::ScratchDir;

// An installation folder under a scratch folder: <scratch>/inst with its
// `data` made.  Returns the start folder.
std::string makeStartFolder(const ScratchDir& dir);

// Opens the table <folder>/<name> shared; fails the test when it cannot.
std::unique_ptr<kv::Table> openTable(const std::string& folder, std::string_view name);

// Rows stored in <folder>/<name> (deleted ones too); -1 when it cannot be opened.
int64_t rowCount(const std::string& folder, std::string_view name);

// Appends one row to <folder>/<name> with the character field `field` set
// to `value` (stored bytes).
void appendRow(const std::string& folder, std::string_view name, std::string_view field, std::string_view value);

// The names of the regular files of `folder`, sorted, in their case.
std::vector<std::string> filesOf(const std::string& folder);

// What python3-dbfread reads from every table file (*.DBF) of `folder`:
// one line per table "NAME fields rows", sorted by name, with the field
// names of each line joined by "," after a tab.  Empty on failure (the
// reader's output is added to the test's failure).
std::vector<std::string> dbfreadListing(const std::string& folder);

}  // namespace kv::schema::testing
