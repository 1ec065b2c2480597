// Windows of higher layers opened by name.
//
// The shell opens windows that other subsystems own (the login "getpass",
// the service console "kvtool", every form of the menus) without including
// their code: the application registers an opener for each name at start-up,
// and the shell calls it through this registry.  An opener runs its window
// (modally, or shows it modelessly and returns) and gives back the window's
// result as a number (the login: 1 logged in, 0 abandoned).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::shell {

struct RuntimeContext;

class WindowRegistry {
 public:
  using Opener = std::function<int(RuntimeContext& ctx, const std::vector<std::string>& args)>;

  // Names are matched in any letter case; a second add replaces the first.
  void add(const std::string& name, Opener opener);
  bool has(const std::string& name) const;
  // The window's result, or nullopt when no window of that name is registered.
  std::optional<int> open(const std::string& name, RuntimeContext& ctx,
                          const std::vector<std::string>& args = {}) const;

 private:
  std::map<std::string, Opener> openers_;
};

}  // namespace kv::shell
