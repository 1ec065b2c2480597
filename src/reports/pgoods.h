// The goods print window pgoods "貨品基本資料列印": the criteria over the
// print bar Prtseter1.  Modal, full rights, state 3 for its whole life.
//
// It works in the goods form's workspace and reads the goods form's `goods`
// cursor when it is given that workspace; otherwise it opens the inventory
// database itself (the run's environment, or one of its own over
// <start folder>/data/YQ) in a private workspace, with `goods` in code order.
// At every click it reads the criteria and hands them to printPgoods
// (pgoods_logic.h), which does everything else.  The public array nFuntot
// (layoutTotals(): the eight numbers the layouts may use) lives as long as
// the window.
#pragma once

#include <QVariantList>
#include <string>

#include "reports/pgoods_logic.h"
#include "reports/report_form.h"

namespace kv {
class Environment;
}

namespace kv::shell {
class FormRegistry;
}

namespace kv::framework {
class getkey;
class opkey;
class pchoice_w;
class prtseter;
}  // namespace kv::framework

namespace kv::reports {

class PgoodsForm : public ReportForm {
  Q_OBJECT
 public:
  // `callerWs`: the goods form's workspace (its `goods` cursor is read), or
  // null: the window opens `goodsTable` itself, in `env` (null: an
  // environment of its own with <start folder>/data/YQ open).  `output` is
  // the run's report output.  Open with create() and exec().
  PgoodsForm(kv::shell::RuntimeContext& ctx, kv::Workspace* callerWs, kv::Environment* env,
             kv::shell::ReportOutput& output, std::string goodsTable = "yq!goods", QWidget* parent = nullptr);
  ~PgoodsForm() override;

  // The criteria as the controls hold them now, read afresh at each print.
  PgoodsCriteria readCriteria() const;
  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

  kv::framework::pchoice_w* codeRange() const { return codes_; }
  const QVariantList& layoutTotals() const { return layoutTotals_; }
  // The outcome of the latest run that got as far as the gathering.
  const PgoodsOutcome& lastOutcome() const { return outcome_; }

 protected:
  void createControls() override;

 private:
  kv::Workspace* callerWs_;
  std::string goodsTable_;
  kv::Cursor* goods_ = nullptr;
  QVariantList layoutTotals_;
  kv::framework::pchoice_w* codes_ = nullptr;
  kv::framework::getkey* kind_ = nullptr;
  kv::framework::getkey* stocks_ = nullptr;
  kv::framework::opkey* type_ = nullptr;
  PgoodsOutcome outcome_;
};

// Adds "pgoods" to `forms`: the factory finds the open goods form through
// forms.reference("goods") and works in its workspace; with no goods form
// open the window opens the inventory database itself (in `env` when given).
// `forms` and `output` must outlive the forms.
void registerPgoods(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env = nullptr);

}  // namespace kv::reports
