// The report form pwkcond10 "期間最近10通處理狀況明細表": its criteria
// controls over the list reports' window (list_report_form.h);
// printPwkcond10 (pwkcond10.h) does the rest.
#pragma once

#include "reports/list_report_form.h"
#include "reports/pwkcond10.h"

namespace kv::reports {

class Pwkcond10Form : public ListReportForm {
  Q_OBJECT
 public:
  Pwkcond10Form(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                QWidget* parent = nullptr);
  Pwkcond10Criteria readCriteria() const;

 protected:
  void addControls(QGridLayout* grid) override;
  kv::Result<PrintOutcome> print(kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest) override;

 private:
  Pwkcond10Tables tables_;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::pchoice_w *customers_ = nullptr, *sales_ = nullptr, *supkind_ = nullptr;
};

}  // namespace kv::reports
