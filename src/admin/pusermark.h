// The user rights print `pusermark` ("使用者密碼列印視窗"): the user shown in
// the users form with that user's rights rows, through the layout rpumark.
// A record print: it works on the users form's open cursors (`usermark_v`
// on the user shown, `useritem_v` with that user's rows) in the users form's
// workspace.
//
// The print routine, for each output button: the user's fields are read
// from the current `usermark_v` row into the layout's variables; the live
// rows of `useritem_v` are copied, in its order, into a temporary result
// table (tempfile "F") without the password field; the pages are counted
// with a dry run into nTotpage; the result is printed through xReport2 and
// then closed and erased, and `usermark_v` is made current again.  A user
// without rights rows still prints (the user's data and no rows): there is
// no empty-result check.  The password (its hash) reaches neither the result
// table nor any variable.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "reports/report_form.h"
#include "reports/report_frame.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::framework {
class getkey;
class prtseter;
}  // namespace kv::framework

namespace kv::admin {

inline constexpr const char* kPusermarkFormSet = "pusermark";
inline constexpr const char* kPusermarkCaption = "使用者密碼列印視窗";
inline constexpr const char* kPusermarkLayout = "rpumark";

// The fields of the result table, in order (types as in `useritem`).
inline constexpr const char* kPusermarkFields[] = {"logno", "funno", "funname", "ok0", "ok1", "ok2", "ok3",
                                                   "ok4",   "ok5",   "ok6",     "ok7", "ok8", "ok9", "usright",
                                                   "menucol", "menurow", "rem"};

// The variables of the layout read from the user row on which `users`
// stands: cLogno, cLogname, cDeptno, cAddress, cTel, cLogname2 ... cLogname5,
// cRem (trimmed texts).  Nothing else of the row is read.
kv::report::Variables pusermarkVariables(kv::Cursor& users);

// Copies the live rows of `items`, in its order, into a new result table at
// `resultPath` (a path without extension); answers the rows copied.  The
// cursor is left on its first row.
kv::Result<uint64_t> gatherPusermark(kv::Cursor& items, const std::string& resultPath);

// The whole print routine for one output button, over the cursors
// `usermark_v` and `useritem_v` of `ws`.  Failures are shown ("W...") and
// returned; nothing is left behind.
kv::Result<reports::PrintOutcome> printPusermark(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                                 kv::Workspace& ws, const kv::shell::OutputRequest& outputRequest);

// The window: modal, in the users form's workspace, full rights, no
// minimise or maximise button; the disabled box "使用識別碼" shows the
// identity of the user shown (userId(), read when the window is made; the
// layout reads it as cLogno from the user row), over
// the print bar Prtseter1 whose output buttons run printPusermark.  Open it
// with create() and exec(); the users form makes `usermark_v` current again
// when it closes.
class pusermarkForm : public reports::ReportForm {
  Q_OBJECT
 public:
  pusermarkForm(kv::shell::RuntimeContext& ctx, kv::Workspace& callerWs, kv::shell::ReportOutput& output,
                QWidget* parent = nullptr);

  void runbtn(const kv::shell::OutputRequest& outputRequest) override;

  const std::string& userId() const { return userId_; }
  kv::framework::getkey* logBox() const { return box_; }

 protected:
  void createControls() override;

 private:
  kv::Workspace& callerWs_;
  std::string userId_;
  kv::framework::getkey* box_ = nullptr;
};

}  // namespace kv::admin
