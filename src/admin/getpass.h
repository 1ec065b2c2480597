// The login window `getpass` ("系統登入處理").
//
// Modal, opened by start-up through the window registry with no arguments;
// its result is 1 when a user got in and 0 when the login was abandoned
// ("放棄登入").  It stays open through any number of refused attempts (the
// message of attemptLogin is shown and the identity box takes the focus).
// It takes no rights string, applies no background colour and runs no
// adjustment script; it is in the editing state from the start so that its
// two boxes take input; the title bar and Escape do not close it.
//
// Controls: `Label1` the company title with every blank removed, `Getkey1`
// "使用識別碼", `Getkey2` "使用者密碼" (shown as "*"), `Command1` "進入系統",
// `Command2` "放棄登入".
#pragma once

#include "admin/login.h"
#include "framework/stdforms.h"

namespace kv::shell {
class WindowRegistry;
}

namespace kv::admin {

class getpass : public framework::stdforms {
  Q_OBJECT
 public:
  explicit getpass(shell::RuntimeContext& ctx, QWidget* parent = nullptr);

  // The caption for a date and time: "系統登入處理", ten blanks,
  // "[yyyymmdd-hh:mm:ss]#" and the workstation (machine and user name).
  static QString captionFor(const kv::Date& today, const QString& hhmmss, const QString& workstation);

  // "進入系統": one attempt; closes with 1 when admitted.
  void enter();
  // "放棄登入": closes with 0.
  void abandon();

  // Hash work of a converted clear password (tests lower it).
  int passwordIterations = shell::kPasswordIterations;

 protected:
  void createControls() override;
  void initForm1() override {}
  void initFormSet(const std::vector<std::string>& args) override;
};

// Runs the login window; its result as the registry expects (1 or 0).
int runGetpass(shell::RuntimeContext& ctx);

// Registers the administration subsystem's windows that lower layers open
// by name: "getpass", and the service console's credential check
// (shell::kConsoleCredentialCheck, consoleCredentialAdmits).
void registerAdminWindows(shell::WindowRegistry& windows);

}  // namespace kv::admin
