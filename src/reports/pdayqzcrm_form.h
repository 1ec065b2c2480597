// The report form pdayqzcrm "期間服務記錄明細表": the criteria controls over
// the print bar Prtseter2.  A thin window (report_form.h): it opens its tables
// in a private workspace over the run's databases QZ and YQ, reads
// the criteria at each click and hands them to printPdayqzcrm (pdayqzcrm.h),
// which does everything else.
#pragma once

#include <string>

#include "reports/pdayqzcrm.h"
#include "reports/report_form.h"

namespace kv {
class Environment;
}

namespace kv::framework {
class combo;
class fgetkey;
class getkey;
class opkey;
class pchoice_x;
class prtseter;
class stextbox;
}  // namespace kv::framework

namespace kv::reports {

// The names the form opens its tables by (in the run's databases; a test
// may give paths of free tables).
struct PdayqzcrmTableNames {
  std::string qzcrm = "qz!qzcrm";
  std::string qzctm = "qz!qzctm";
  std::string sktype = "qz!sktype";
  std::string supkind = "qz!supkind";
  std::string sales = "yq!sales";
  std::string ctmsource = "qz!ctmsource";
};

class PdayqzcrmForm : public ReportForm {
  Q_OBJECT
 public:
  // `env` is the run's environment (null: the window keeps one of its own);
  // QZ and YQ are opened there unless open.  `output` is the run's report
  // output.  Open with create({"5", "2"}).
  PdayqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                PdayqzcrmTableNames names = {}, QWidget* parent = nullptr);

  // The criteria as the controls hold them now, read afresh at each print.
  PdayqzcrmCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

 protected:
  void createControls() override;

 private:
  PdayqzcrmTableNames names_;
  PdayqzcrmTables tables_;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::fgetkey* ctmno_ = nullptr;
  kv::framework::getkey* ctmname_ = nullptr;
  kv::framework::combo* sales_ = nullptr;
  kv::framework::combo* skin_ = nullptr;
  kv::framework::combo* supkind_ = nullptr;
  kv::framework::opkey* closemk_ = nullptr;
};

}  // namespace kv::reports
