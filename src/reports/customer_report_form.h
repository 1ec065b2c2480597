// What the customer report windows share: a report form in data-entry
// state 3 for its whole life, without minimise and maximise buttons, its
// criteria above a print bar whose hidden run button is the form's print
// routine, the run's report output, and the failure of its latest run.
#pragma once

#include <string>
#include <vector>

#include "engine/status.h"
#include "framework/stdforms.h"
#include "shell/report_output.h"

class QGridLayout;

namespace kv {
class Environment;
}
namespace kv::framework {
class prtseter;
}

namespace kv::reports {

class CustomerReportForm : public kv::framework::stdforms {
  Q_OBJECT
 public:
  kv::framework::prtseter* printBar() const { return bar_; }
  // The failure of the latest run (or of the opening); ok when it printed
  // or found no rows.
  const kv::Status& lastStatus() const { return last_; }
  // The print routine (the print bar's runbtn).
  virtual void runbtn(const kv::shell::OutputRequest& outputRequest) = 0;

 protected:
  CustomerReportForm(kv::shell::RuntimeContext& ctx, const char* formSet, const char* caption, kv::Environment* env,
                     kv::shell::ReportOutput& output, QWidget* parent);
  void initFormSet(const std::vector<std::string>& args) override;
  // Puts `grid` above the print bar `barName`.
  void layOut(QGridLayout* grid, const char* barName);
  // Shows why the routine cannot run when `missing` (a table did not open).
  bool refuseWhen(bool missing);

  kv::Environment* env_;
  kv::shell::ReportOutput& output_;
  kv::framework::prtseter* bar_ = nullptr;
  kv::Status last_;
};

}  // namespace kv::reports
