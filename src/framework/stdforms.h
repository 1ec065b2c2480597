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
// (initFormSet: rights string from the arguments), then one refresh.
//
// A data form whose databases, tables or views do not open does not open:
// useRunEnvironment notes a database that fails (unless its caller takes the
// failure itself), and createControls hands any other failure of its
// opening to refuseOpening().  create() then shows
// the first failure with the advice to run the data repair of the
// maintenance menu, and stops; the window never shows (exec() returns
// Rejected at once, show() does nothing and a window the opener hands over
// for deletion on close is deleted).  Each
// activation of the window runs the rights activation while rights are in
// force.  A subclass that overrides initForm1 without calling the base runs
// no adjustment script.
//
// The window has no close box.  Where the desktop still offers one (and for
// Escape), the close request does exactly what the window's own close button
// does when that button is enabled (the button named by setCloseButton, else
// the command bar's `closebtn`, else a print bar's `exitbtn`, else the quit
// picture button `Quitbtn` of a query or pick window, else the quit button
// of a lookup window's grid), and nothing otherwise, so an entry in progress
// is never lost.  A close button whose handler itself closes the window
// (calls reject() or close()) closes it once: the request is not passed back
// to the button.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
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

  // Runs the creation order with the opening arguments (see above); false
  // when the opening was refused (the message has been shown).
  bool create(const std::vector<std::string>& args = {});

  // A database, table or view the window needs could not be opened: the
  // window will not open (see above).  The first failure is the one told.
  void refuseOpening(const kv::Status& why);
  bool openingRefused() const { return openingRefused_; }
  // The first failure handed to refuseOpening so far (Ok when none).
  const kv::Status& openingFailure() const { return openFailure_; }
  // The message of a refused opening: the failure and the repair advice.
  static std::string refusedOpeningMessage(const kv::Status& why);

  int exec() override;
  void setVisible(bool visible) override;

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
  // first failure goes into `failed` when given, and otherwise refuses the
  // opening (refuseOpening).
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
  // The button a close request (the desktop's close box, Escape) presses: the
  // one set here, else the command bar's `closebtn`, a print bar's
  // `exitbtn`, the quit picture button `Quitbtn` or a lookup window's quit
  // `Command2`; null when the window has none.
  QAbstractButton* closeButton() const { return ownCloseButton(); }
  // Names the window's own close button where it is none of those (a
  // picture button of a settings or maintenance window).
  void setCloseButton(QAbstractButton* b);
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
  // Enter that an entry box left to the window: on a window with ✔ the next
  // box, or ✔ from the last one (enterMovesOn); elsewhere the default
  // button, which only a button made default on purpose is.
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

  // Applies the background colour when psetbackcolor is not 0.
  void applyBackColor();
  // Runs the adjustment script when its file exists.
  void runAdjustmentScript();

 private:
  QAbstractButton* ownCloseButton() const;
  // Clicks the own close button when it is enabled and shown; false when
  // there is none to press.
  bool pressOwnCloseButton();

  shell::RuntimeContext& ctx_;
  FormState state_;
  QString formSetName_;
  kv::Workspace* workspace_ = nullptr;
  std::string shownRowFault_;  // the unreadable row's message already shown
  std::unique_ptr<kv::Environment> ownEnv_;  // before the workspace: destroyed after it
  std::unique_ptr<kv::Workspace> ownWorkspace_;
  bool released_ = false;
  bool pressingClose_ = false;  // inside the click of the own close button
  QPointer<QAbstractButton> closeButton_;
  kv::Status openFailure_;
  bool openingRefused_ = false;
};

// The window (form set) a widget stands on; null when none.
stdforms* formOf(const QWidget* w);

// The user's form colour `_xFormrgb` (red + 256 green + 65536 blue; the
// default 14215660 when the settings hold none).
QColor formColor(const shell::RuntimeContext& ctx);

}  // namespace kv::framework
