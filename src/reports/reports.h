// What other subsystems may open of the reports: the report forms by their
// names in the registry of forms.
#pragma once

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
class ReportOutput;
}  // namespace kv::shell

namespace kv::reports {

// Adds the report forms built so far to `forms`: "pdayqzcrm" (menu position
// (5, 2), modeless), the one-ticket print "pqzcrm" (opened with a ticket
// number by the ticket form and the board, modal) and the goods print "pgoods" (opened by the goods form,
// modal, in that form's workspace).  `output` is the run's report output (its
// current printer is shared by every report) and must outlive the forms.
// `env` is the run's environment, as the data forms get it: each form opens
// the databases it reads there (the installation's data folder, the linked
// product's for the inventory) unless they are open; null: each form keeps
// an environment of its own.
void registerReportForms(shell::FormRegistry& forms, shell::ReportOutput& output, kv::Environment* env = nullptr);

}  // namespace kv::reports
