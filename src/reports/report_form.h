// The window every report form is built on: the run's environment and report
// output, the form's workspace, its criteria (or its record's box) above a
// print bar whose hidden run button is the form's print routine, and the
// failure of the opening or of the latest run.  A member form keeps only what
// is its own: its tables and controls, reading its criteria, and the call of
// its print routine in runbtn().
//
// Its frame says how the window stands: modeless from a menu or modal as a
// record print, without minimise and maximise buttons, and in data-entry
// state 3 for its whole life, so every criterion takes input and nothing is
// ever saved (the user rights print, whose one box is disabled, stays as it
// opens).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "framework/stdforms.h"
#include "shell/form_registry.h"
#include "shell/report_output.h"

class QLayout;
class QVBoxLayout;

namespace kv {
class Environment;
}
namespace kv::framework {
class prtseter;
}

namespace kv::reports {

class ReportForm : public kv::framework::stdforms {
  Q_OBJECT
 public:
  kv::framework::prtseter* printBar() const { return bar_; }
  // The failure of the opening or of the latest run; ok when it printed or
  // found no rows.
  const kv::Status& lastStatus() const { return last_; }
  // The print routine (the print bar's runbtn): reads the criteria and runs
  // the member's print routine over them.
  virtual void runbtn(const kv::shell::OutputRequest& outputRequest) = 0;

 protected:
  // How the window stands on the desktop.
  struct Frame {
    bool modal = false;           // a record print waits for its window to close
    bool dialogTitleBar = true;   // no minimise or maximise button
    bool criteriaTakeInput = true;  // data-entry state 3 for the window's whole life
  };

  // `env` is the run's environment (null: the window keeps one of its own
  // when it opens a private workspace); `output` the run's report output.
  ReportForm(kv::shell::RuntimeContext& ctx, const char* formSet, const char* caption, kv::Environment* env,
             kv::shell::ReportOutput& output, QWidget* parent, Frame frame);
  ReportForm(kv::shell::RuntimeContext& ctx, const char* formSet, const char* caption, kv::Environment* env,
             kv::shell::ReportOutput& output, QWidget* parent)
      : ReportForm(ctx, formSet, caption, env, output, parent, Frame{}) {}
  void initFormSet(const std::vector<std::string>& args) override;

  // A private workspace over the run's databases: each of `databases` is
  // opened in the run's environment unless it is open; the first failure goes
  // into `opened` when given (else the opening is refused).  The lookup
  // windows of the criteria read through that environment too.
  kv::Workspace& usePrivateRunWorkspace(std::initializer_list<std::string_view> databases,
                                        kv::Status* opened = nullptr);

  // Opens `name` ("qz!qzcrm") shared in `ws` under `alias` in the order
  // `order`; null when it does not open, the failure kept (unless one is kept
  // already): `opened`, the opening of the databases, when that failed (the
  // cause of its tables' failure), else the table's own.
  kv::Cursor* openTable(kv::Workspace& ws, const std::string& name, const char* alias, const char* order,
                        const kv::Status& opened = kv::Status::Ok());

  // Puts the criteria above the print bar `barName`, whose run button is
  // runbtn().
  void layOut(QLayout* criteria, const char* barName);
  void layOut(QWidget* criteria, const char* barName);

  // Shows why the routine cannot run when `missing` (a table did not open)
  // or the form has no workspace: the failure kept, else `why`.
  bool refuseWhen(bool missing, const char* why = "資料表未開啟");

  // Keeps `st` as the form's failure unless one is kept already.
  void keepFirstFailure(const kv::Status& st) {
    if (!st.ok() && last_.ok()) last_ = st;
  }
  void setLastStatus(const kv::Status& st) { last_ = st; }
  // Keeps the outcome of a run: a failure stops it (already shown; nothing
  // is printed or left).  True when it ran.
  template <class T>
  bool keepRunStatus(const kv::Result<T>& run) {
    last_ = run.ok() ? kv::Status::Ok() : run.status();
    return run.ok();
  }

  kv::shell::ReportOutput& output() const { return output_; }

 private:
  // The print bar `barName` wired to runbtn(), and the window's top layout.
  QVBoxLayout* addPrintBar(const char* barName);

  kv::Environment* env_;
  kv::shell::ReportOutput& output_;
  bool criteriaTakeInput_;
  kv::framework::prtseter* bar_ = nullptr;
  kv::Status last_;
};

// Adds the report form `Form`, made as Form(ctx, env, output, parent), under
// its form set `name`; it opens with the arguments of its opening (a menu
// report's pad and bar).  `output` must outlive the forms.
template <class Form>
void addReportForm(kv::shell::FormRegistry& forms, const char* name, kv::shell::ReportOutput& output,
                   kv::Environment* env) {
  forms.add(name, [env, &output](kv::shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                 QWidget* parent) -> QWidget* {
    auto* f = new Form(ctx, env, output, parent);
    f->create(args);
    return f;
  });
}

}  // namespace kv::reports
