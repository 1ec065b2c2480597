// What the customer-records subsystem offers the rest of the program: its
// forms registered by name for the menus, the customer windows other forms
// open, the customer record's rules every writer of a customer shares, and
// the shipped rows of the address tree an installation is laid out with.
#pragma once

#include "customers/address_data.h"
#include "customers/customer_master_form.h"
#include "customers/customer_record.h"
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
