// The report form ppmark "預約客服處理狀況表": its criteria controls over the
// list reports' window (list_report_form.h); printPpmark (ppmark.h) does
// the rest.
#pragma once

#include "reports/list_report_form.h"
#include "reports/ppmark.h"

namespace kv::reports {

class PpmarkForm : public ListReportForm {
  Q_OBJECT
 public:
  PpmarkForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
             QWidget* parent = nullptr);
  PpmarkCriteria readCriteria() const;

 protected:
  void addControls(QGridLayout* grid) override;
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override;

 private:
  PpmarkTables tables_;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::pchoice_w *sales_ = nullptr;
  CategoryRanges categories_;
  kv::framework::combo *source_ = nullptr, *supkind_ = nullptr, *wkname_ = nullptr;
  kv::framework::opkey* closemk_ = nullptr;
};

}  // namespace kv::reports
