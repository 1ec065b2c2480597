// The report form frame: what every report form shares apart from its
// window — the family of report forms, the criteria conventions, and the
// print routine's fixed steps around a member's gathering.
//
// A report form reads its criteria into variables, then runPrintRoutine()
// takes a temporary name (tempfile "F"), lets the member gather into a
// result table of that name (the member's query, post-filters and the
// data-group filter, using the helpers below), shows "S 查無資料" and stops
// when no row is left, counts the pages with a dry run into nTotpage,
// selects the result table on its first row, calls xReport2, and closes
// and erases the table.  Every output button runs it afresh.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::reports {

// ---- The family --------------------------------------------------------------

enum class ReportKind {
  kMenuReport,   // opened from a menu with (pad, bar): modeless, private workspace, the position's rights
  kRecordPrint,  // opened by a data form's print button: modal, the caller's workspace, full rights
};

struct ReportMember {
  std::string_view formSet;  // "pdayqzcrm"
  ReportKind kind;
  int pad = 0, bar = 0;      // menu position; 0, 0 for record prints
  bool pictureMenu = false;  // also opened from the picture menu
  std::string_view openedBy; // for record prints: the data form
};
// The twenty report forms, in the family's order.
const std::vector<ReportMember>& reportMembers();
const ReportMember* findReportMember(std::string_view formSet);

// ---- Conventions ---------------------------------------------------------------

inline constexpr const char* kBlankMeansAll = "(空白表全部)";
inline constexpr const char* kZeroMeansAll = "(0 表全部)";
inline constexpr const char* kNoRowsMessage = "S 查無資料";

// The export script of a form set: "ex_" + the trimmed name.
std::string exportScriptName(std::string_view formSet);

// A text range of the gathering: texts compare only as far as the shorter of
// the two, so a blank end is open and a key that begins with the to value is
// inside.  Stored bytes.
bool textInRange(std::string_view value, std::string_view from, std::string_view to);
// Dates compare plainly, both ends included (an empty date is the smallest).
bool dateInRange(const kv::Date& value, const kv::Date& from, const kv::Date& to);
// A code or list-text criterion: blank (after trimming) passes everything;
// else equal with trailing blanks ignored.  A null value fails a non-blank
// criterion.
bool codeMatches(const kv::Value& value, std::string_view criterion);
// A name fragment: blank passes; else the row's text holds the trimmed
// fragment at a character boundary (Big5 double-byte characters are never
// split; letter case counts).  A null value fails.
bool nameContains(const kv::Value& value, std::string_view fragment);
// The closing state option group: 1 "完服" keeps closemk 1, 2 "未完服"
// closemk 2, 3 "全部" keeps all.
bool closeStateMatches(const kv::Value& closemk, int closeState);
// The data-group filter: passes when the restriction is off (_xDtgmark 0)
// or the row has no customer (a null group: the customer row is gone);
// else the trimmed group code must be one of the non-empty items of
// _xDtglist (a blank code is in no list).
bool dataGroupPasses(const kv::shell::RuntimeContext& ctx, const kv::Value& dtgno);

// ---- Opening ----------------------------------------------------------------------

// Opens the table `name` ("qz!qzcrm") shared in `ws` under `alias` in the
// order `order`; null when it does not open.  The first failure is kept in
// `failure` (while it is ok): `opened`, the opening of the databases, when
// that failed (the cause of its tables' failure), else the table's own.
kv::Cursor* useReportTable(kv::Workspace& ws, const std::string& name, const char* alias, const char* order,
                           const kv::Status& opened, kv::Status& failure);

// ---- The print routine -----------------------------------------------------------

// Asked by a gathering at each row: ok while the run goes on, a failure with
// kCancelledMessage once the user stopped it (shell/work_progress.h); the
// gathering returns it, and the routine then erases the result and shows
// nothing more.
kv::Status workGoesOn(uint64_t done, uint64_t total);

struct PrintRequest {
  kv::shell::OutputRequest target;  // where to, which pages, the export script
  std::string layout;        // "rpdayqzcrm"
  // The routine's variables: the criteria (nTotpage is set here).
  kv::report::Variables vars;
  // Count the pages with a dry run (false: nTotpage -1, the output counts).
  bool countPages = true;
  // nTotpage when the pages are not counted (-1: the output counts them).
  int uncountedPages = -1;
  // Stop with `emptyMessage` when the gathering found no row (false: a
  // record print such as a user's rights, which prints its heading even then).
  bool stopWhenEmpty = true;
  std::string emptyMessage = kNoRowsMessage;
};

// Gathers into a new result table at `resultPath` (a path without
// extension); answers the rows it holds after every filter.
using GatherFn = std::function<kv::Result<uint64_t>(const std::string& resultPath)>;

struct PrintOutcome {
  uint64_t rows = 0;
  int totalPages = 0;    // the layout's nTotpage; set when rows were found
  bool printed = false;  // xReport2 was called
  bool cancelled = false;  // the user stopped the run: nothing was printed, shown or written
};

// The print routine's fixed steps around the gathering (the result table's
// name, the gathering, the empty stop, the page count, the output and the
// clean-up), under a progress bar that appears once the run
// has taken a second and stops it on its cancel button or Escape: the
// gathering, the page count and the rendering ask it as they go, and a
// stopped run erases its result table and leaves no output (a print, a
// preview, an export file).  `ws` is the form's workspace (the result table is
// opened there under its temporary alias and closed again).  Failures of the
// gathering are returned (nothing printed, nothing left behind).
kv::Result<PrintOutcome> runPrintRoutine(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                         kv::Workspace& ws, PrintRequest& request, const GatherFn& gather);

}  // namespace kv::reports
