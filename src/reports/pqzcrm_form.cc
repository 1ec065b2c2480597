/*
 * Shows a ticket's number in a locked box and hands it, with six cursors opened in a private
 * workspace, to printPqzcrm at an output click. registerPqzcrm builds the window from the opener's
 * argument and calls create before returning it; createControls fills tables_, which runbtn tests
 * before printing. The number that gets printed comes from ticketNo_, not from the box.
 */
#include "reports/pqzcrm_form.h"

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "shell/form_registry.h"

namespace kv::reports {

namespace fw = kv::framework;

// Trimmed, then padded to ten, so "A123" is kept as "A123" and six blanks, and an empty argument
// as ten blanks.
PqzcrmForm::PqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       std::string ticketNo, QWidget* parent)
    : ReportForm(ctx, kPqzcrmFormSet, kPqzcrmCaption, env, output, parent,
                 Frame{.modal = true, .dialogTitleBar = false}),
      ticketNo_(kv::text::pad(kv::text::trim(ticketNo), 10)) {}

PqzcrmForm::~PqzcrmForm() {
  if (workspace()) workspace()->closeAll();
}

void PqzcrmForm::createControls() {
  kv::Status opened;
  kv::Workspace& ws = usePrivateRunWorkspace({"QZ", "YQ"}, &opened);
  auto use = [&](const char* name, const char* alias, const char* order) {
    return openTable(ws, name, alias, order, opened);
  };
  tables_.qzcrm = use("qz!qzcrm", "qzcrm", "qzcrmn");
  tables_.qzctm = use("qz!qzctm", "qzctm", "qzctmn");
  tables_.ctmsource = use("qz!ctmsource", "ctmsource", "");
  tables_.supkind = use("qz!supkind", "supkind", "");
  tables_.qzcitem = use("qz!qzcitem", "qzcitem", "qzcitemn");
  tables_.goods = use("yq!goods", "goods", "goodn");

  // The number box keeps its lookup window, which cannot open while the box
  // is disabled.
  number_ = fw::lookupField(this, QStringLiteral("Fgetkey1"), "seekqzcrm", "qzcrm", "qzcrmn", "tradeno", 20);
  number_->label()->show();
  number_->setCaption(QStringLiteral("服務單號"));
  number_->text()->setText(QString::fromStdString(kv::big5::toUtf8(kv::text::trim(ticketNo_))));
  number_->setEnabled(false);

  layOut(number_, "Prtseter2");
}

void PqzcrmForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  // One null cursor among the six is enough to stop the run here, with outcome_ still that of the
  // run before.
  if (refuseWhen(!tables_.qzcrm || !tables_.qzctm || !tables_.ctmsource || !tables_.supkind || !tables_.qzcitem ||
                 !tables_.goods))
    return;
  // Cleared first, so that a run that fails does not leave the previous run's outcome to be read.
  outcome_ = {};
  auto r = printPqzcrm(ctx(), output(), *workspace(), tables_, ticketNo_, outputRequest);
  if (keepRunStatus(r)) outcome_ = r.value();
}

void registerPqzcrm(kv::shell::FormRegistry& forms, kv::shell::ReportOutput& output, kv::Environment* env) {
  forms.add(kPqzcrmFormSet, [&output, env](kv::shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                           QWidget* parent) -> QWidget* {
    auto* f = new PqzcrmForm(ctx, env, output, args.empty() ? std::string() : args.front(), parent);
    f->create(args);
    return f;
  });
}

}  // namespace kv::reports
