// The forms of the system by name, and their open-form references.
//
// Every function of the menus is one form of another subsystem.  The shell
// opens those forms without including their code: each subsystem adds a
// factory for each of its forms under the form's file name ("qzcrm",
// "advmark", "setmark" ...) as its forms land, and the menus open them
// through this registry with their menu position.  A name without a factory
// is a form not built yet: the menus keep its item and area disabled.
//
// Opening a form by name makes the open-form reference of that name: it
// refers to the form while the form is open and to nothing once it is
// released (closed for good).  A second opening of the same name replaces
// the reference by the new form; the first form stays open, unreferenced.
// The menu bar greys out an item while its reference refers to a form.
//
// A subsystem registers a form of the form base like this (the form keeps
// the menu position it is created with):
//
//   forms.add("qzctm", [](RuntimeContext& ctx, const std::vector<std::string>& args, QWidget*
//   parent) {
//     auto* f = new CustomerForm(ctx, parent);  // a kv::framework::stdforms
//     f->setModal(true);                         // a modal form: the opener waits
//     f->create(args);
//     return f;
//   });
//
// Needs a QApplication.  Not thread-safe; used from the GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

struct RuntimeContext;

class FormRegistry {
 public:
  // Builds the form for its opening arguments (the menus pass the pad and
  // the bar as texts, "1" and "2") as a window of `parent` (the main window;
  // may be null) and returns it unshown; or returns null when the form could
  // not be made (it has shown its own message).  The registry takes the
  // form over: it is deleted when it is closed for good.  A QDialog that is
  // modal (QDialog::setModal or an application- or window-modal modality)
  // is run with exec() and the opener waits until it closes; any other form
  // is shown and the opener goes on.
  using Factory = std::function<QWidget*(RuntimeContext& ctx, const std::vector<std::string>& args,
                                         QWidget* parent)>;

  // Names are matched in any letter case; a second add replaces the first.
  void add(const std::string& name, Factory factory);
  bool has(std::string_view name) const;
  // The registered names in lower case, sorted.
  std::vector<std::string> names() const;

  // The parent window of the forms opened from now on (not owned).
  void setParent(QWidget* parent) { parent_ = parent; }
  QWidget* parent() const { return parent_; }

  // Opens the form: builds it, makes it the reference of its name and shows
  // or runs it.  False when no factory has that name, the factory gave no
  // form, or it threw (then "W" + the exception's text is shown through the
  // run's message service).  A modal form is closed again when this returns.
  bool open(std::string_view name, RuntimeContext& ctx, const std::vector<std::string>& args = {});

  // The form the reference of that name refers to: the latest form opened
  // under the name while it exists and is shown; null otherwise.
  QWidget* reference(std::string_view name) const;
  bool isOpen(std::string_view name) const { return reference(name) != nullptr; }

  // Deletes every form opened through the registry that still exists
  // (shut-down releases every form); the references become empty.
  void releaseAll();

 private:
  std::map<std::string, Factory> factories_;
  std::map<std::string, QPointer<QWidget>> references_;
  std::vector<QPointer<QWidget>> opened_;
  QPointer<QWidget> parent_;
};

}  // namespace kv::shell
