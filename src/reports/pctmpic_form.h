// The report form pctmpic "客戶照片列印" (menu (5, 7)): the criteria over the
// print bar Prtseter2.  A thin window over pctmpic.h.
#pragma once

#include <string>

#include "framework/stdforms.h"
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

class PctmpicForm : public kv::framework::stdforms {
  Q_OBJECT
 public:
  PctmpicForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
              QWidget* parent = nullptr);

  PctmpicCriteria readCriteria() const;
  void runbtn(int lnPrint, int lnBpageno, int lnEpageno, const std::string& lcXr2exp_prg);

  kv::framework::prtseter* printBar() const { return bar_; }
  const kv::Status& lastStatus() const { return last_; }

 protected:
  void createControls() override;
  void initFormSet(const std::vector<std::string>& args) override;

 private:
  kv::Environment* env_;
  kv::shell::ReportOutput& output_;
  kv::Cursor* qzctm_ = nullptr;
  kv::framework::pchoice_w* customers_ = nullptr;
  kv::framework::pchoice_w* supkinds_ = nullptr;
  kv::framework::combo* source_ = nullptr;
  kv::framework::prtseter* bar_ = nullptr;
  kv::Status last_;
};

}  // namespace kv::reports
