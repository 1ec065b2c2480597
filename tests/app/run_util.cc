/*
 * Runs the program in-process on one installation folder, once for each call of start(), with a
 * callback standing in for the event loop. The windows, registries and start-up pieces are built
 * anew each time, so only the files in the folder and the recorded messages carry over from one
 * start to the next. Between starts a test can read the settings file, write it back, or reach a
 * data table by path. The login watcher and the menu chooser report trouble as test failures.
 */
#include "app/run_util.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "admin/admin_forms.h"
#include "customers/customers.h"
#include "admin/getpass.h"
#include "engine/os_file.h"
#include "framework/kvtool.h"
#include "engine/text.h"
#include "schema/install.h"
#include "shell/application.h"
#include "shell/form_registry.h"
#include "shell/main_window.h"
#include "shell/window_registry.h"

namespace kv::apptest {

namespace fs = std::filesystem;

struct NoLoginExpected::Watch {
  QTimer timer;
};

// Polls every 20 ms, so a login window is caught only while some event loop is running, including
// the modal loop of the login itself, which abandon() is there to end.
NoLoginExpected::NoLoginExpected() : watch_(std::make_unique<Watch>()) {
  QObject::connect(&watch_->timer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* login = qobject_cast<admin::getpass*>(w); login && login->isVisible()) {
        ADD_FAILURE() << "the login window was shown";
        login->abandon();
      }
  });
  watch_->timer.start(20);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Watch to destroy it.
NoLoginExpected::~NoLoginExpected() = default;

ProgramStarts::ProgramStarts(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  // The process id keeps parallel test programs apart; two objects of the same name in one process
  // share the folder, and the second wipes it.
  folder_ = std::string(root ? root : "/tmp") + "/app/starts_" + name + "_" + std::to_string(::getpid());
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  // The default temporary folder lands under TMPDIR: keep it beside the installation.
  fs::create_directories(folder_ + "-tmp");
  ::setenv("TMPDIR", (folder_ + "-tmp").c_str(), 1);
}

ProgramStarts::~ProgramStarts() = default;

shell::RunEnd ProgramStarts::start(const std::function<void(shell::RuntimeContext&, shell::MenuBar&)>& inLoop) {
  shell::MainWindow window;
  shell::WindowRegistry windows;
  shell::FormRegistry forms;
  shell::StartupPieces pieces = shell::programPieces();
  pieces.buildDatabases = [](shell::RuntimeContext& c) { return schema::layOutInstallation(c.startFolder); };
  admin::registerAdminWindows(windows);
  framework::registerServiceConsole(windows);
  admin::registerAdminForms(forms);
  customers::registerCustomerImport(forms);
  shell::useMenus(pieces, forms);
  shell::useMainWindow(pieces, window);
  // Both captures are references: window and inLoop must outlive program.run(), which they do as a
  // local and a parameter of this call.
  pieces.eventLoop = [&window, &inLoop](shell::RuntimeContext& ctx) {
    auto* bar = window.findChild<shell::MenuBar*>();
    if (!bar) {
      ADD_FAILURE() << "the menus were not installed";
      return;
    }
    if (inLoop) inLoop(ctx, *bar);
  };
  shell::Program program(folder_, std::move(pieces), messages, windows);
  return program.run();
}

// Uses EXPECT because a function that returns a value cannot use ASSERT; after a failed read the
// caller still gets a settings object.
shell::SavedSettings ProgramStarts::saved() const {
  shell::SettingsFile file(folder_ + "/sysinit.ovl");
  shell::SavedSettings s;
  EXPECT_EQ(file.restore(s).outcome, shell::SettingsOutcome::kRestored);
  return s;
}

// The file must read well before it is overwritten, and is read back afterwards to prove that it
// holds exactly `s`.
void ProgramStarts::restoreSettings(const shell::SavedSettings& s) const {
  shell::SettingsFile file(folder_ + "/sysinit.ovl");
  shell::SavedSettings now;
  ASSERT_EQ(file.restore(now).outcome, shell::SettingsOutcome::kRestored);
  ASSERT_TRUE(file.save(s).ok());
  EXPECT_EQ(saved(), s);
}

std::string ProgramStarts::dataTable(const std::string& name) const {
  return kv::joinPath(kv::joinPath(folder_, "data"), kv::text::upper(name) + ".DBF");
}

bool chooseMenuItem(shell::MenuBar& menus, int pad, int item) {
  menus.refresh(pad);  // what opening the popup does
  QAction* a = menus.action(pad, item);
  if (!a || !a->isEnabled()) {
    ADD_FAILURE() << "menu item (" << pad << "," << item << ") is greyed";
    return false;
  }
  a->trigger();
  return true;
}

}  // namespace kv::apptest
