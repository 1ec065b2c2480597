// The report form pdctmg "期間客戶產品狀況週期明細表": its criteria controls
// over the list reports' window (list_report_form.h); printPdctmg
// (pdctmg.h) does the rest.
#pragma once

#include "reports/list_report_form.h"
#include "reports/pdctmg.h"

namespace kv::reports {

class PdctmgForm : public ListReportForm {
  Q_OBJECT
 public:
  PdctmgForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             QWidget* parent = nullptr);
  PdctmgCriteria readCriteria() const;

 protected:
  void addControls(QGridLayout* grid) override;
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override;

 private:
  PdctmgTables tables_;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::pchoice_w *goods_ = nullptr, *grades_ = nullptr;
  kv::framework::getkey *leastDays_ = nullptr, *mostDays_ = nullptr, *calcDate_ = nullptr;
  kv::framework::combo *source_ = nullptr, *sales_ = nullptr, *wkname_ = nullptr;
};

}  // namespace kv::reports
