// What the other subsystems use of the administration subsystem.
//
//   registerAdminWindows(windows)  the login "getpass" for start-up
//   registerAdminForms(forms)      the forms the menus open by name
//   registerMaintenanceForms(forms, env)  the maintenance, backup, restore
//                                  and inventory-link forms
//   dtgPasses(ctx, code, blank)    the data-group test of a customer's group
//   mayDo(ctx, pad, bar, right)    may the logged-in user use right n of a
//                                  menu position (the menus' rule)
#pragma once

#include "admin/admin_forms.h"
#include "admin/data_groups.h"
#include "admin/getpass.h"
#include "admin/maintenance_forms.h"
#include "admin/user_rights.h"
