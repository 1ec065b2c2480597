/*
 * Maps names to callbacks; add, has and open lowercase the name through the same key(), so
 * changing the folding there keeps them matching.
 */
#include "shell/window_registry.h"

#include <cctype>

namespace kv::shell {

namespace {
std::string key(const std::string& name) {
  std::string k = name;
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}
}  // namespace

void WindowRegistry::add(const std::string& name, Opener opener) { openers_[key(name)] = std::move(opener); }

bool WindowRegistry::has(const std::string& name) const { return openers_.count(key(name)) != 0; }

std::optional<int> WindowRegistry::open(const std::string& name, RuntimeContext& ctx,
                                        const std::vector<std::string>& args) const {
  auto it = openers_.find(key(name));
  // An empty opener is stored like the others but would throw if called, so it gives nullopt too.
  if (it == openers_.end() || !it->second) return std::nullopt;
  return it->second(ctx, args);
}

}  // namespace kv::shell
