// Entry point: builds the application object, fills the registries of the
// higher layers' windows and forms and the start-up pieces, and hands over to
// the shell.
#include <QApplication>
#include <QDir>

#include "admin/admin.h"
#include "app/shipped_files.h"
#include "catalog/catalog.h"
#include "customers/customers.h"
#include "engine/os_file.h"
#include "engine/workspace.h"
#include "framework/kvpreview.h"
#include "framework/kvtool.h"
#include "framework/lookup_windows.h"
#include "framework/scr_adjust.h"
#include "framework/script_runner.h"
#include "reports/reports.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/application.h"
#include "shell/form_registry.h"
#include "shell/menu_bar.h"
#include "shell/report_output.h"
#include "shell/settings_positions.h"
#include "tickets/tickets.h"

namespace {

// What the run shares: the forms the menus open, the report output, the
// environment of databases and the program's main workspace.
struct App {
  kv::shell::FormRegistry forms;
  kv::shell::ReportOutput* output = nullptr;
  kv::Environment env;
  kv::Workspace mainWorkspace{&env};
};

App& app() {
  static App a;
  return a;
}

// Fills the address tree of a freshly built inventory database from the
// shipped list.
kv::Status fillShippedAddressTree(const std::string& startFolder) {
  const std::string csv = kv::joinPath(kv::joinPath(startFolder, "lib"), "addr.csv");
  KV_RETURN_IF_ERROR(kv::app::extractShipped("lists/addr/addr.csv", csv));
  return kv::customers::fillAddressTable(csv, kv::joinPath(kv::joinPath(startFolder, "data"), "addr"));
}

void fillPieces(kv::shell::RuntimeContext& ctx, kv::shell::WindowRegistry& windows,
                kv::shell::StartupPieces& pieces) {
  App& a = app();
  // A database build cut short on any workstation is finished or undone
  // before anything opens the data.
  const std::string data = kv::joinPath(ctx.startFolder, "data");
  if (QDir(QString::fromStdString(data)).exists()) {
    kv::Status st = kv::schema::recoverBuilds(data);
    if (!st.ok()) ctx.msgbox("W" + st.message());
  }
  if (kv::Status st = kv::app::layShippedFiles(ctx.startFolder); !st.ok()) {
    ctx.msgbox("W" + st.message());
  }
  pieces.buildDatabases = [](kv::shell::RuntimeContext& c) -> kv::Status {
    kv::schema::InstallOptions o;
    // Linked: the inventory database is the sibling product's own.
    o.buildInventory = !kv::shell::linked(c);
    KV_RETURN_IF_ERROR(kv::schema::layOutInstallation(c.startFolder, o));
    KV_RETURN_IF_ERROR(kv::catalog::addHelpTopics(kv::joinPath(c.startFolder, "HELPKV.DBF")));
    return o.buildInventory ? fillShippedAddressTree(c.startFolder) : kv::Status{};
  };

  // The lookup windows read their views from the data-model catalogue.
  kv::framework::setLookupViews(kv::schema::findRunView);

  // Windows the shell opens by name.
  kv::admin::registerAdminWindows(windows);
  kv::framework::registerAdjustWindows(windows);
  kv::framework::registerServiceConsole(windows);
  windows.add("kvpreview", [](kv::shell::RuntimeContext& c, const std::vector<std::string>&) {
    const kv::shell::ReportRun* run = kv::shell::activeReportRun(c);
    if (run == nullptr || run->rows == nullptr) return 0;
    kv::framework::runKvpreview(
        c, kv::framework::previewSourceFor(run->layoutName, run->layout, *run->rows, run->vars, QString(),
                                           run->picturePath));
    return 1;
  });

  // Forms the menus open.
  static kv::shell::ReportOutput output(ctx);
  a.output = &output;
  kv::admin::registerAdminForms(a.forms);
  kv::admin::registerMaintenanceForms(a.forms, &a.env);
  kv::tickets::registerTicketForms(a.forms);
  kv::tickets::registerRegistryBoard(a.forms);
  kv::reports::registerReportForms(a.forms, output, &a.env);
  kv::catalog::registerListEditors(a.forms, {&a.env, &a.mainWorkspace});
  kv::catalog::registerGoodsForms(a.forms, &a.env);
  kv::catalog::registerWkwayForms(a.forms, &a.env);
  kv::customers::registerCustomerForms(a.forms, &a.env);
  kv::customers::registerCustomerImport(a.forms, &a.env);

  kv::shell::MenuOptions menus;
  // The picture menu runs its adjustment script as every form does.
  menus.adjust = [&ctx](QWidget* form, const std::string& script) {
    const std::string path = kv::framework::findScript(ctx.startFolder + "/prg", script);
    if (path.empty()) return;
    const kv::shell::ScriptOutcome out = kv::framework::runScriptFile(form, path, 2000);
    if (!out.ok) ctx.msgbox(kv::framework::adjustmentFailedMessage(ctx.startFolder, path, out.error));
  };
  kv::shell::useMenus(pieces, a.forms, menus);
}

}  // namespace

int main(int argc, char** argv) {
  (void)kv::shell::preferTraditionalChineseLocale();  // before Qt reads the system locale
  QApplication qapp(argc, argv);
  // Dates in the zh_TW locale and Qt's own buttons and dialogs in Chinese.
  (void)kv::shell::useTraditionalChinese();
  return kv::shell::runApplication(QDir::currentPath().toStdString(), fillPieces);
}
