// What other subsystems may open of the service tickets: the ticket form by
// its name in the registry of forms, and the one-ticket print.
#pragma once

#include <string_view>

namespace kv {
class Environment;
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

// The one-ticket print: opens the registry's "pqzcrm" (modal) with the
// ticket number `tradeno` as its argument; it prints the stored ticket of
// that number.  Without that form: "S客服紀錄單列印程式 pqzcrm 尚未安裝".
void openTicketPrint(shell::FormRegistry& forms, shell::RuntimeContext& ctx, std::string_view tradeno);

}  // namespace kv::tickets
