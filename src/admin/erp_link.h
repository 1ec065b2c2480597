// The link to the inventory product (`delstck` "ERP 連結設定", (8,10)),
// without its window: the local copy of the inventory database YQ is given
// up so that the linked product's YQ is used from the next start.
//
// Safety, beyond what the form was first written to do: the folder of the
// settings ("[07]進銷存系統路徑") must hold the inventory database and must
// not be this installation's data\ or bak\; the user is asked Yes/No; the
// local files are taken for exclusive use (refused with "W本系統目前有使用
// 使用中,請使用者離線後,再執行" while anybody holds one) and moved into a
// dated folder under bak\ instead of being erased.
#pragma once

#include <string>
#include <vector>

namespace kv {
class Environment;
}
namespace kv::shell {
struct RuntimeContext;
}

namespace kv::admin {

enum class LinkEnd { kNothing, kLinked };

// "連結".  `movedTo` receives the folder that now holds the local files.
LinkEnd linkInventory(shell::RuntimeContext& ctx, kv::Environment* env = nullptr, std::string* movedTo = nullptr);

// The files of the local YQ in `dataFolder`: the container's three files,
// then every file of its 20 tables, as named on disk.
std::vector<std::string> localInventoryFiles(const std::string& dataFolder);

}  // namespace kv::admin
