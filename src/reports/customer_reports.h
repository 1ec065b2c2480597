// The customer reports: the mailing labels plabelc (menu (5, 1)), the
// customer print pqzctm (opened by the customer form), the photo print
// pctmpic (5, 7) and the new-customer list pdsnew (5, 4).
#pragma once

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
class ReportOutput;
}  // namespace kv::shell

namespace kv::reports {

// Adds the four forms to `forms`; `output` and `forms` must outlive them.
void registerCustomerReports(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env);

}  // namespace kv::reports
