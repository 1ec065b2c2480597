// The one-ticket print pqzcrm "客服紀錄單列印": the disabled number box over
// the print bar Prtseter2.  A record print: modal, centred, full rights,
// state 3 for its whole life.  It reads the stored ticket through cursors of
// its own in a private workspace over the run's databases, so the opener's
// cursors (the ticket form's, the board's) are not moved.  At every click it
// hands the number to printPqzcrm (pqzcrm.h), which does everything else.
#pragma once

#include <string>

#include "framework/stdforms.h"
#include "reports/pqzcrm.h"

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

class PqzcrmForm : public kv::framework::stdforms {
  Q_OBJECT
 public:
  // `lcTradeno`: the ticket to print.  `env` is the run's environment (null:
  // the window keeps one of its own); `output` the run's report output.
  PqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             std::string lcTradeno, QWidget* parent = nullptr);
  ~PqzcrmForm() override;

  // The print routine (the print bar's runbtn).
  void runbtn(const kv::shell::OutputRequest& outputRequest);

  kv::framework::prtseter* printBar() const { return bar_; }
  kv::framework::fgetkey* numberBox() const { return number_; }
  // The outcome and failure of the latest run.
  const PrintOutcome& lastOutcome() const { return outcome_; }
  const kv::Status& lastStatus() const { return last_; }

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;

 private:
  kv::Environment* env_;
  kv::shell::ReportOutput& output_;
  std::string lcTradeno_;
  PqzcrmTables tables_;
  kv::framework::fgetkey* number_ = nullptr;
  kv::framework::prtseter* bar_ = nullptr;
  PrintOutcome outcome_;
  kv::Status last_;
};

// Adds "pqzcrm" to `forms`: opened with the ticket number as its one
// argument.  `output` must outlive the forms.
void registerPqzcrm(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env);

}  // namespace kv::reports
