// The report form plabelc "客戶郵寄標籤列印" (menu (5, 1)) and its grid window
// plabbroc "客戶標籤列印".  Thin windows over plabelc.h: the form opens its
// tables in a private workspace, reads the criteria at each click and hands
// them to printPlabelc, whose confirmation step opens plabbroc over the
// gathered table.  The print bar shows printer, preview, printer setup,
// adjust and exit (no conversion, no export).
#pragma once

#include <string>

#include "reports/report_form.h"
#include "reports/confirm_grid.h"
#include "reports/plabelc.h"

namespace kv {
class Environment;
}
namespace kv::framework {
class combo;
class getkey;
class opkey;
class pchoice_w;
class pchoice_x;
class prtseter;
}  // namespace kv::framework

namespace kv::reports {

// The grid window plabbroc over the gathered table `alias` of `ws`.
ConfirmGrid* makePlabbroc(kv::shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& alias,
                          std::string& confirmMark, QWidget* parent);

class PlabelcForm : public ReportForm {
  Q_OBJECT
 public:
  PlabelcForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
              QWidget* parent = nullptr);

  PlabelcCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

  const PlabelcOutcome& lastOutcome() const { return outcome_; }

 protected:
  void createControls() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  PlabelcTables tables_;
  kv::framework::opkey* paper_ = nullptr;
  kv::framework::pchoice_w* customers_ = nullptr;
  kv::framework::getkey* address_ = nullptr;
  kv::framework::combo* supkind_ = nullptr;
  kv::framework::combo* skin_ = nullptr;
  kv::framework::getkey* month_ = nullptr;
  kv::framework::pchoice_x* ages_ = nullptr;
  kv::framework::combo* grade_ = nullptr;
  kv::framework::pchoice_x* dates_ = nullptr;
  kv::framework::combo* wkname_ = nullptr;
  kv::framework::combo* sales_ = nullptr;
  PlabelcOutcome outcome_;
};

}  // namespace kv::reports
