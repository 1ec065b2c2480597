// What the customer-records subsystem offers the rest of the program: its
// forms registered by name for the menus, and the customer windows other
// forms open.
#pragma once

#include "customers/customer_master_form.h"
#include "customers/customer_windows.h"
