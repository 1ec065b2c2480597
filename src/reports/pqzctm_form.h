// The customer print pqzctm "客戶基本資料列印" and its tick list ctmcho
// "對象代號選擇列印": thin windows over pqzctm.h.  A record print: modal,
// full rights, the print bar Prtseter1; it works in the customer form's
// workspace and reads that form's `qzctm` cursor (left on its row), opening
// there the lists it needs that are not open (and closing those again when
// it closes).  Opened with no customer form it opens the customer database
// itself in a private workspace.
#pragma once

#include <string>
#include <vector>

#include "reports/report_form.h"
#include "reports/confirm_grid.h"
#include "reports/pqzctm.h"

namespace kv {
class Environment;
}
namespace kv::shell {
class FormRegistry;
}
namespace kv::framework {
class chkbox;
class combo;
class getkey;
class opkey;
class pchoice_w;
class prtseter;
}  // namespace kv::framework

namespace kv::reports {

// The tick list ctmcho over the result table `alias` of `ws`; its "..."
// button `Scmdbtn3` ticks or clears every row.
ConfirmGrid* makeCtmcho(kv::shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& alias,
                        std::string& confirmMark, QWidget* parent);

class PqzctmForm : public ReportForm {
  Q_OBJECT
 public:
  // `callerWs`: the customer form's workspace, or null (a private one in
  // `env`).
  PqzctmForm(kv::shell::RuntimeContext& ctx, kv::Workspace* callerWs, kv::Environment* env,
             kv::shell::ReportOutput& output, QWidget* parent = nullptr);
  ~PqzctmForm() override;

  PqzctmCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

  const PqzctmOutcome& lastOutcome() const { return outcome_; }

 protected:
  void createControls() override;

 private:
  kv::Cursor* list(const std::string& name, const char* alias, const char* order);

  kv::Workspace* callerWs_;
  PqzctmTables tables_;
  std::vector<std::string> opened_;  // lists opened in the caller's workspace
  kv::framework::pchoice_w* customers_ = nullptr;
  kv::framework::getkey* address_ = nullptr;
  kv::framework::opkey* mode_ = nullptr;
  kv::framework::combo* area_ = nullptr;
  kv::framework::combo* month_ = nullptr;
  kv::framework::combo* supkind_ = nullptr;
  kv::framework::combo* skin_ = nullptr;
  kv::framework::combo* source_ = nullptr;
  kv::framework::combo* grade_ = nullptr;
  kv::framework::combo* sales_ = nullptr;
  kv::framework::chkbox* invalid_ = nullptr;
  kv::framework::chkbox* callOut_ = nullptr;
  PqzctmOutcome outcome_;
};

// Adds "pqzctm" to `forms`: the factory finds the open customer form through
// forms.reference("qzctm") and works in its workspace.
void registerPqzctm(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env);

}  // namespace kv::reports
