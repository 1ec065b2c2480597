// What other subsystems may open of the customer records: the customer
// forms by their names in the registry of forms.
#pragma once

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::customers {

// Adds the customer import "ctmin" (menu position (8, 11)) to `forms`.
// `env` is the run's environment; null: the window opens QZ itself.
void registerCustomerImport(shell::FormRegistry& forms, kv::Environment* env = nullptr);

}  // namespace kv::customers
