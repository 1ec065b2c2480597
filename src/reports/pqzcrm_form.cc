#include "reports/pqzcrm_form.h"

#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/prtseter.h"
#include "shell/form_registry.h"

namespace kv::reports {

namespace fw = kv::framework;

PqzcrmForm::PqzcrmForm(kv::shell::RuntimeContext& ctx, kv::Environment* env, kv::shell::ReportOutput& output,
                       std::string lcTradeno, QWidget* parent)
    : stdforms(ctx, QString::fromLatin1(kPqzcrmFormSet), parent), env_(env), output_(output),
      lcTradeno_(kv::text::pad(kv::text::trim(lcTradeno), 10)) {
  setWindowTitle(QString::fromUtf8(kPqzcrmCaption));
  setModal(true);
}

PqzcrmForm::~PqzcrmForm() {
  if (workspace()) workspace()->closeAll();
}

void PqzcrmForm::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = fw::kEditing;
}

void PqzcrmForm::createControls() {
  kv::Status opened;
  env_ = &useRunEnvironment(env_, {"QZ", "YQ"}, &opened);
  kv::Workspace& ws = usePrivateWorkspace(env_);
  auto use = [&](const char* name, const char* alias, const char* order) {
    return useReportTable(ws, name, alias, order, opened, last_);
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
  number_->text()->setText(QString::fromStdString(kv::big5::toUtf8(kv::text::trim(lcTradeno_))));
  number_->setEnabled(false);

  bar_ = new fw::prtseter(this, QStringLiteral("Prtseter2"));
  bar_->reportOutput = &output_;
  bar_->runbtn = [this](const kv::shell::OutputRequest& request) { runbtn(request); };

  auto* top = new QVBoxLayout(this);
  top->addWidget(number_);
  top->addWidget(bar_);
}

void PqzcrmForm::runbtn(const kv::shell::OutputRequest& outputRequest) {
  kv::Workspace* ws = workspace();
  if (!ws || !tables_.qzcrm || !tables_.qzctm || !tables_.ctmsource || !tables_.supkind || !tables_.qzcitem ||
      !tables_.goods) {
    ctx().msgbox("W" + (last_.ok() ? std::string("資料表未開啟") : last_.message()));
    return;
  }
  outcome_ = {};
  auto r = printPqzcrm(ctx(), output_, *ws, tables_, lcTradeno_, outputRequest);
  last_ = r.ok() ? kv::Status::Ok() : r.status();
  if (r.ok()) outcome_ = r.value();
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
