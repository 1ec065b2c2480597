// Checks shared by the structural-index tests.
#pragma once

#include "engine/table.h"

namespace kv::testutil {

// Every tag of the table's structural index, as it is in the file, equals
// the tag that a fresh build from the table's rows makes (gtest failures
// otherwise).
void expectIndexMatchesRows(Table& t);

}  // namespace kv::testutil
