// stdforms: the form base of every window but the report previewer.
//
// A stdforms is both the form set and its one form `Form1` (its object name):
// it keeps the window's FormState (data-entry state, rights string, result
// slots), its workspace, and the run context; the framework's controls and
// bars find it as their window and read `pcondflag` from it.
//
// Declaring a form.  A window is a subclass that overrides createControls()
// and builds its controls there as children, each with the object name the
// window is specified with ("Cmdmenu1", "Fpointer1", "Getkey1" ...), binding
// each entry control to a cursor field by name:
//
//   class CustomerForm : public kv::framework::stdforms {
//    public:
//     CustomerForm(RuntimeContext& ctx) : stdforms(ctx, "qzctm") {}
//    protected:
//     void createControls() override {
//       usePrivateWorkspace(env);              // data forms: own workspace
//       ... open tables and views in workspace() ...
//       auto* name = new getkey(this, "Getkey2");
//       name->setCaption("客戶名稱");
//       name->bind("qzctm", "ctmname");        // alias, field
//       auto* bar = new cmdmenu(this, "Cmdmenu1");
//       bar->config().ptablename = "qzctm";
//       ...
//     }
//   };
//   CustomerForm f(ctx);  f.create({"2", "1"});  f.exec();   // or show()
//
// create(args) runs the creation order: the controls (createControls), then
// Form1 (initForm1: background colour, adjustment script), then the form set
// (initFormSet: rights string from the arguments), then one refresh.  Each
// activation of the window runs the rights activation while rights are in
// force.  A subclass that overrides initForm1 without calling the base runs
// no adjustment script.
//
// The window has no close box.  Where the desktop still offers one (and for
// Escape), the close request does exactly what the window's own close button
// does when that button is enabled (the command bar's `closebtn`, else a
// print bar's `exitbtn`, else the quit picture button `Quitbtn` of a query
// or pick window), and nothing otherwise, so an entry in progress is never
// lost.
#pragma once

#include <QDialog>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "framework/form_state.h"
#include "shell/runtime_context.h"

class QAbstractButton;

namespace kv {
class Environment;
class Workspace;
}  // namespace kv

namespace kv::framework {

class stdforms : public QDialog {
  Q_OBJECT

 public:
  // `formSetName` is the form set's name (the adjustment script is
  // "Scr_" + it); the class default is "stdforms".
  explicit stdforms(shell::RuntimeContext& ctx, const QString& formSetName = QStringLiteral("stdforms"),
                    QWidget* parent = nullptr);
  ~stdforms() override;

  // Runs the creation order with the opening arguments (see above).
  void create(const std::vector<std::string>& args = {});

  shell::RuntimeContext& ctx() { return ctx_; }
  FormState& state() { return state_; }
  const FormState& state() const { return state_; }
  int pcondflag() const { return state_.pcondflag; }
  const QString& formSetName() const { return formSetName_; }
  // `pscrprg`, or "Scr_" + the form-set name when it is empty.
  std::string scriptName() const;

  // The workspace the window's cursors live in: a private one
  // (usePrivateWorkspace: the run's environment applied as Init with 2 does,
  // closed with the window) or its opener's.
  kv::Workspace* workspace() const { return workspace_; }
  void setWorkspace(kv::Workspace* ws) { workspace_ = ws; }
  kv::Workspace& usePrivateWorkspace(kv::Environment* env);
  // The environment of a data form's databases: `given` (the run's), else
  // one the window owns (it outlives the window's private workspace).  Each
  // database named is opened there unless it is open (shell::openRunDatabase:
  // the installation's data folder, then the linked product's folder); the
  // first failure goes into `failed` when given.
  kv::Environment& useRunEnvironment(kv::Environment* given, std::initializer_list<std::string_view> databases,
                                     kv::Status* failed = nullptr);

  // `pgetkey` and `ppointer`: object names of the key entry box and of the
  // navigator ("Fgetkey1", "Fpointer1"); empty when the window has none.
  QString pgetkey = QStringLiteral("Fgetkey1");
  QString ppointer = QStringLiteral("Fpointer1");
  // Focuses the key entry box named by pgetkey (its text box when it is a
  // container); nothing when it refuses focus.
  void focusKeyBox();

  // Refreshes every bound control from its field and applies the entry rule
  // of the state, and shows every grid's rows anew.
  void refreshForm();

  // The rights activation: each gated button of the bars Cmdmenu1, Prtseter1
  // and Prtseter2 that is enabled and visible runs its rights check.
  void rightsActivation();

  // Closes the window for good (the bars' close and exit buttons).
  void release();
  bool released() const { return released_; }

  // The phrase picker `seekphra` (lookup windows): given the field's text and
  // the window position in character cells, the chosen phrase or "NOSHOW".
  // Unset: phrase double-clicks do nothing.
  std::function<std::string(const std::string& text, int row, int col)> phrasePicker;

  // Folder of the adjustment scripts; empty: "<start folder>/prg".
  std::string scriptFolder;
  // Time limit of an adjustment script.
  int scriptTimeoutMs = 2000;

 protected:
  virtual void createControls() {}
  virtual void initForm1();
  virtual void initFormSet(const std::vector<std::string>& args);

  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* e) override;

  // Applies the background colour when psetbackcolor is not 0.
  void applyBackColor();
  // Runs the adjustment script when its file exists.
  void runAdjustmentScript();

 private:
  QAbstractButton* ownCloseButton() const;

  shell::RuntimeContext& ctx_;
  FormState state_;
  QString formSetName_;
  kv::Workspace* workspace_ = nullptr;
  std::string shownRowFault_;  // the unreadable row's message already shown
  std::unique_ptr<kv::Environment> ownEnv_;  // before the workspace: destroyed after it
  std::unique_ptr<kv::Workspace> ownWorkspace_;
  bool released_ = false;
};

// The window (form set) a widget stands on; null when none.
stdforms* formOf(const QWidget* w);

// The user's form colour `_xFormrgb` (red + 256 green + 65536 blue; the
// default 14215660 when the settings hold none).
QColor formColor(const shell::RuntimeContext& ctx);

}  // namespace kv::framework
