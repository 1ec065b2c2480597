// The report form pdsnew "期間業務新增客戶明細表" (menu (5, 4)): the criteria
// over the print bar Prtseter2.  A thin window over pdsnew.h.
#pragma once

#include <string>

#include "reports/report_form.h"
#include "reports/pdsnew.h"

namespace kv {
// The members below are pointers only, so forward declarations are enough here; a source file that
// calls into one of these classes needs its full header.
class Environment;
}
namespace kv::framework {
class combo;
class getkey;
class pchoice_w;
class pchoice_x;
class prtseter;
class stextbox;
}  // namespace kv::framework

namespace kv::reports {

class PdsnewForm : public ReportForm {
  Q_OBJECT
 public:
  PdsnewForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             QWidget* parent = nullptr);

  // Returns the criteria by value, so the caller holds its own copy that later edits in the window
  // do not change.
  PdsnewCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;


 protected:
  void createControls() override;

 private:
  // This pointer and those below start null and are raw: the class declares no destructor that
  // would delete what they point to.
  kv::Cursor* qzctm_ = nullptr;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::pchoice_w* sales_ = nullptr;
  kv::framework::pchoice_w* customers_ = nullptr;
  kv::framework::getkey* month_ = nullptr;
  kv::framework::stextbox* fromAge_ = nullptr;
  kv::framework::stextbox* toAge_ = nullptr;
  kv::framework::getkey* address_ = nullptr;
  kv::framework::combo* grade_ = nullptr;
  kv::framework::combo* skin_ = nullptr;
  kv::framework::combo* supkind_ = nullptr;
};

}  // namespace kv::reports
