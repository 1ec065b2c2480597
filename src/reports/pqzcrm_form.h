// The one-ticket print pqzcrm "客服紀錄單列印": the disabled number box over
// the print bar Prtseter2.  A record print: modal, centred, full rights,
// state 3 for its whole life.  It reads the stored ticket through cursors of
// its own in a private workspace over the run's databases, so the opener's
// cursors (the ticket form's, the board's) are not moved.  At every click it
// hands the number to printPqzcrm (pqzcrm.h), which does everything else.
#pragma once

#include <string>

#include "reports/pqzcrm.h"
#include "reports/report_form.h"

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
}
namespace kv::framework {
class fgetkey;
class prtseter;
}  // namespace kv::framework

namespace kv::reports {

class PqzcrmForm : public ReportForm {
  Q_OBJECT
 public:
  // `ticketNo`: the number of the ticket to print.  `env` is the run's
  // environment (null: the window keeps one of its own); `output` the run's
  // report output.
  PqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             std::string ticketNo, QWidget* parent = nullptr);
  ~PqzcrmForm() override;

  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

  kv::framework::fgetkey* numberBox() const { return number_; }
  // The outcome of the latest run.
  const PrintOutcome& lastOutcome() const { return outcome_; }

 protected:
  void createControls() override;

 private:
  std::string ticketNo_;
  PqzcrmTables tables_;
  kv::framework::fgetkey* number_ = nullptr;
  PrintOutcome outcome_;
};

// Adds "pqzcrm" to `forms`: opened with the ticket number as its one
// argument.  `output` must outlive the forms.
void registerPqzcrm(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env);

}  // namespace kv::reports
