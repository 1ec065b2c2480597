// The rules of the knowledge base without widgets: the form's tables and
// lists, positioning on a case number, the save of a new case with its
// number checked again under the table's lock, the query by number or
// supplier category, and the browse list.
//
// A case is a row of `wkway` (number `wayno` typed by the user, date, title,
// supplier-category code, the three service-category texts, problem
// `askmemo` and solution `wksos`).  Values are stored Big5 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/browse_list.h"
#include "catalog/stored_rows.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Cursor;
class Workspace;
struct LockWait;
}  // namespace kv

namespace kv::framework {
struct BarConfig;
}

namespace kv::catalog {

inline constexpr const char* kWkwayAlias = "wkway";
inline constexpr const char* kWkwayOrder = "wkwayn";
inline constexpr int kWaynoWidth = 10;
// What `cWayno` holds before a window opens, and after one found nothing.
inline constexpr std::string_view kNoCase = "          ";  // 10 blanks

// Opens the form's tables in `ws`: `wkway` (optimistic row buffering, number
// order) selected on its first case, `crbkind`, `crmkind` and `crskind` in
// line-number order and `supkind` in code order, which the form only reads.
// Only `wkway` is required.
kv::Status openWkwayTables(kv::Workspace& ws);

// The supplier categories of `supkind` in its present order (code and name,
// stored bytes, trimmed); none when it is not open.
struct SupplierCategory {
  std::string code, name;
};
std::vector<SupplierCategory> supplierCategories(kv::Workspace& ws);
// The name of the supplier category whose code equals `code` (trailing
// blanks aside); empty for a blank code, an unknown one, or no `supkind`.
std::string supplierCategoryName(kv::Workspace& ws, std::string_view code);
// The texts of the service-category list of `level` (1 `crbkind`, 2
// `crmkind`, 3 `crskind`), every row in its present order, trimmed.
std::vector<std::string> serviceCategories(kv::Workspace& ws, int level);

// Positions `wkway` on the case whose number is `wayno`; on the first case
// in number order when it is blank, "NOSHOW" or no case has it.
kv::Status positionOnCase(kv::Cursor& wkway, std::string_view wayno);

// The save of the case `wkway` stands on.  While adding with a number that is
// not blank, the table's file lock is taken first (waiting by `wait`, else as
// the run waits for a locked table, with "目前檔案被鎖定,請重試" between
// tries) and the stored cases are read again under it: a number another user
// stored since the number box was left is refused, and nothing is saved;
// otherwise `save` (the bar's save) runs with the lock still held, so that its
// commit, which takes the same lock, follows the check with no other
// workstation's commit in between.  With `bar` (the bar that `save` runs) the
// lock is given back as soon as the commit has ended, before the save's
// question "存檔完畢!是否繼續" waits for the user; in any case it is given
// back at the end (framework::saveNewKey).  Returns the refusal to show
// ("W此編號已存在檔內"), empty when `save` ran.
kv::Result<std::string> saveCase(shell::RuntimeContext& ctx, kv::Cursor& wkway, bool adding,
                                 const std::function<void()>& save, framework::BarConfig* bar = nullptr,
                                 const kv::LockWait* wait = nullptr);

// ---- The query window ----------------------------------------------------------

// The OK button of the query window over the form's workspace (`wkway`, and
// `supkind` when open).
struct CaseQueryAnswer {
  bool closes = true;   // false: the window stays open with what was typed
  std::string cWayno;   // what cWayno becomes when it closes
  std::string message;  // the message shown, if any
};
// A number that is not blank is the answer, padded or cut to 10 bytes.
// Otherwise, with a supplier category, the stored cases whose `supkindno`
// equals the code padded to 10 bytes go, in number order, into a temporary
// table (every field) current on its first row: none gives 10 blanks, one
// gives its number, more run `pick` over it (its answer: a number, or
// "NOSHOW").  With neither, "S 未輸入任何條件" is shown and the window stays
// open.
kv::Result<CaseQueryAnswer> runCaseSearch(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string_view wayno,
                                          std::string_view supkindno,
                                          const std::function<std::string(kv::Cursor& result)>& pick);

// The two criteria exclude each other as the goods query's do
// (enablesAfterChange of goods_query_logic.h: the number box is the number,
// the drop-down the others).

// ---- The browse ----------------------------------------------------------------

// The nine read-only columns of the browse and its six sort entries; a pick
// hands back the case number.
const BrowseSpec& caseBrowseSpec();
// The name column of the browse over the knowledge base itself: the
// category's name from the workspace's `supkind` (blank without it).
std::vector<NameColumn> caseBrowseNames(kv::Workspace& ws);

// Builds the browse list of the form in `ws`: every stored case with every
// field and the supplier-category name `skindname`, in number order, in a
// temporary table opened exclusively under its bare name and current on its
// first row while `browse` runs over it (`cTfilebrs` is the table's path);
// then the list is closed and erased and the caller's cursor selected again.
// Changes not yet saved are not in it.
kv::Result<std::string> withCaseBrowseList(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                           const std::function<std::string(const std::string& cTfilebrs)>& browse);

}  // namespace kv::catalog
