// The files the program ships (report layouts in rpt/, the export template in
// prg/, the lists in lists/), kept as resources of the program.
#pragma once

#include <string>

#include "engine/status.h"

namespace kv::app {

// Writes every shipped file of rpt/ and prg/ into the installation at
// `startFolder` where the installation has no file of that name (any letter
// case): a company's own edited layout or script is never replaced.
kv::Status layShippedFiles(const std::string& startFolder);

// Writes the shipped file `name` (such as "lists/addr/addr.csv") to `path`.
kv::Status extractShipped(const std::string& name, const std::string& path);

}  // namespace kv::app
