// The service console "kvtool": the text-mode settings window that start-up
// opens instead of the application when the marker file sysinit.exe stands
// in the start folder.  The options' rules live in shell/service_console.h;
// this window draws the menu, asks each option's entries and shows the
// replies.
//
// Widgets (object names, for tests and scripts): Screen (the menu), Prompt1
// with Entry1 and Prompt2 with Entry2 (the current question; Entry2 only when
// an option asks two values at once), Output (a command's output).  Return
// in the last entry of a question answers it; Escape gives the answer "" (as
// an empty entry).
//
// While a login is in force the window first asks "使用識別碼:" and
// "使用者密碼:" (masked); only an admitted credential reaches the menu, and a
// refused one (Escape included) ends the console after its message.  The
// result of the run is 1 when the menu was reached, 0 when refused.
#pragma once

#include <QDialog>
#include <string>

#include "shell/remote_db.h"
#include "shell/service_console.h"
#include "shell/runtime_context.h"

class QLabel;
class QLineEdit;

namespace kv::shell {
class WindowRegistry;
}

namespace kv::framework {

class kvtool : public QDialog {
  Q_OBJECT

 public:
  // The database of the connection test's entry at first.
  static constexpr const char* kDefaultDatabase = "qzcrm";

  explicit kvtool(shell::RuntimeContext& ctx, QWidget* parent = nullptr);

  // The answer of the current question (what Return does).
  void answer();
  // True once a credential was refused (the console then ends).
  bool refused() const { return refused_; }
  // Closing the window while it asks for the credential is a refusal.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum class Step { kLogin, kMenu, kPosition, kChar, kVarName, kVarValue, kCommand, kTemp, kServer, kCredential,
                    kPassUser, kPassword };
  void showMenu();
  void ask(Step step, const QString& prompt1, const QString& value1, int width1, const QString& prompt2 = {},
           const QString& value2 = {}, int width2 = 0, bool mask2 = false);
  void choose(const QString& choice);
  void reply(const shell::ConsoleReply& r);
  void testConnection(const QString& uid, const QString& pwd);
  void checkCredential(const QString& user, const QString& password);

  shell::RuntimeContext& ctx_;
  Step step_ = Step::kMenu;
  bool refused_ = false;
  char which_ = '1';
  int pos_ = 1;
  std::string varName_;
  QString server_, database_;
  QString lastChoice_ = QStringLiteral("0");
  QLabel* screen_;
  QLabel* prompt1_;
  QLabel* prompt2_;
  QLabel* output_;
  QLineEdit* entry1_;
  QLineEdit* entry2_;
};

// Registers the console under "kvtool": a modal run of the window.
void registerServiceConsole(shell::WindowRegistry& windows);

}  // namespace kv::framework
