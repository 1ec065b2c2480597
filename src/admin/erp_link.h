// The link to the inventory product (`delstck` "ERP 連結設定", (8,10)),
// without its window: the local copy of the inventory database YQ is given
// up so that the linked product's YQ is used from the next start.
//
// The folder of "[07]進銷存系統路徑" must hold the inventory database and lie
// outside this installation's data\ and bak\; after a Yes the local files,
// held exclusively (the refusal of maintenance.h), are moved into a dated
// folder under bak\, never erased.
#pragma once

#include "admin/maintenance.h"  // the refusal, the run's context and environment

#include <string>
#include <vector>

namespace kv::admin {

enum class LinkEnd { kNothing, kLinked };

// "連結".  `movedTo` receives the folder that now holds the local files.
LinkEnd linkInventory(shell::RuntimeContext& ctx, kv::Environment* env = nullptr, std::string* movedTo = nullptr);

// The files of the local YQ in `dataFolder`: the container's three files,
// then every file of its 20 tables, as named on disk.
std::vector<std::string> localInventoryFiles(const std::string& dataFolder);

}  // namespace kv::admin
