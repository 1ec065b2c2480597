// The report form pctmpic "客戶照片列印" (menu (5, 7)): the criteria over the
// print bar Prtseter2.  A thin window over pctmpic.h.
#pragma once

#include <string>

#include "reports/report_form.h"
#include "reports/pctmpic.h"

namespace kv {
class Environment;
}
namespace kv::framework {
class combo;
class pchoice_w;
class prtseter;
}  // namespace kv::framework

namespace kv::reports {

class PctmpicForm : public ReportForm {
  Q_OBJECT
 public:
  PctmpicForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
              QWidget* parent = nullptr);

  PctmpicCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;


 protected:
  void createControls() override;

 private:
  kv::Cursor* qzctm_ = nullptr;
  kv::framework::pchoice_w* customers_ = nullptr;
  kv::framework::pchoice_w* supkinds_ = nullptr;
  kv::framework::combo* source_ = nullptr;
};

}  // namespace kv::reports
