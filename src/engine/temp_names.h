// Unique temporary names: ten characters, an underscore and nine capital
// letters and digits, valid as a file name and as an alias.  The characters
// are random, seeded with the host name, the process id, the clock and a
// counter, so that workstations sharing one temporary folder do not meet.
#pragma once

#include <string>

#include "engine/status.h"

namespace kv {

// A new name ("_K3Q9Z0B7M"); never the same twice within a run.
std::string newTempName();

// A new name that no file of `folder` carries: creates `<folder>/<NAME>.TMP`
// exclusively as its reservation (removed with the other files of that name
// when the caller erases `<NAME>.*`) and returns the bare name.
Result<std::string> reserveTempName(const std::string& folder);

}  // namespace kv
