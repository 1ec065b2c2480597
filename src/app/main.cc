// Entry point: builds the application object, fills the registry of the
// higher layers' windows and start-up pieces, and hands over to the shell.
#include <QApplication>
#include <QDir>

#include "engine/os_file.h"
#include "framework/script_runner.h"
#include "schema/builder.h"
#include "schema/install.h"
#include "shell/application.h"
#include "shell/form_registry.h"
#include "shell/menu_bar.h"
#include "shell/settings_positions.h"

namespace {

// The forms the menus open, by name; each subsystem adds its own.
kv::shell::FormRegistry& forms() {
  static kv::shell::FormRegistry registry;
  return registry;
}

void fillPieces(kv::shell::RuntimeContext& ctx, kv::shell::WindowRegistry&,
                kv::shell::StartupPieces& pieces) {
  // A database build cut short on any workstation is finished or undone
  // before anything opens the data.
  const std::string data = kv::joinPath(ctx.startFolder, "data");
  if (QDir(QString::fromStdString(data)).exists()) {
    kv::Status st = kv::schema::recoverBuilds(data);
    if (!st.ok()) ctx.msgbox("W" + st.message());
  }
  pieces.buildDatabases = [](kv::shell::RuntimeContext& c) -> kv::Status {
    kv::schema::InstallOptions o;
    // Linked: the inventory database is the sibling product's own.
    o.buildInventory = !kv::shell::linked(c);
    return kv::schema::layOutInstallation(c.startFolder, o);
  };
  kv::shell::MenuOptions menus;
  // The picture menu runs its adjustment script as every form does.
  menus.adjust = [&ctx](QWidget* form, const std::string& script) {
    const std::string path = kv::framework::findScript(ctx.startFolder + "/prg", script);
    if (path.empty()) return;
    if (!kv::framework::runScriptFile(form, path, 2000).ok) {
      ctx.msgbox("W調整程式" + path + "有誤,請修正");
    }
  };
  kv::shell::useMenus(pieces, forms(), menus);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return kv::shell::runApplication(QDir::currentPath().toStdString(), fillPieces);
}
