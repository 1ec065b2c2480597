// The report form pdctmc "期間會員狀況處理明細表": its criteria controls over
// the list reports' window (list_report_form.h); printPdctmc (pdctmc.h)
// does the rest.
#pragma once

#include "reports/list_report_form.h"
#include "reports/pdctmc.h"

namespace kv::reports {

class PdctmcForm : public ListReportForm {
  Q_OBJECT
 public:
  PdctmcForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             QWidget* parent = nullptr);
  PdctmcCriteria readCriteria() const;

 protected:
  void addControls(QGridLayout* grid) override;
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override;

 private:
  PdctmcTables tables_;
  kv::Cursor* goods_ = nullptr;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::pchoice_w *members_ = nullptr;
  CategoryRanges categories_;
  kv::framework::combo *source_ = nullptr, *supkind_ = nullptr, *grade_ = nullptr, *wkname_ = nullptr;
  kv::framework::fgetkey* goodno_ = nullptr;
  kv::framework::stextbox* goodname_ = nullptr;
};

}  // namespace kv::reports
