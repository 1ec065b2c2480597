// What other subsystems may open of the service tickets: the ticket form by
// its name in the registry of forms, and the one-ticket print.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace kv {
class Environment;
class Workspace;
}

namespace kv::shell {
class FormRegistry;
struct RuntimeContext;
}

namespace kv::tickets {

// Adds the ticket form "qzcrm" (menu position (1, 2)) to `forms`.  `env` is
// the run's environment with QZ and YQ open; null: each form opens the two
// databases of <start folder>/data in an environment of its own.
void registerTicketForms(shell::FormRegistry& forms, kv::Environment* env = nullptr);

#include <functional>
#include <string>
#include <string_view>

class QWidget;

}  // namespace kv::tickets
