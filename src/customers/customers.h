// What the customer-records subsystem offers the rest of the program: its
// forms registered by name for the menus, and the customer windows other
// forms open.
#pragma once

#include "customers/customer_master_form.h"
#include "customers/customer_windows.h"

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
