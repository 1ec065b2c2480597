// The customer print "客戶基本資料列印" (form set pqzctm, opened by the
// customer form's print button) and its tick list ctmcho "對象代號選擇列印",
// without their windows.
//
// Print routine, for each output button, with the criteria as the form
// holds them at the click:
//   - The gathering: every field of the customers whose number lies in the
//     range and whose address holds the fragment, in number order, with
//     skindname, skname, csname, gradename and salesname (empty when the
//     code has no entry in its list) and qty N(2) (1: print the row).
//     With a birth month chosen, the customers born in another month, and
//     those without a birth date, go.  Supplier category, skin type,
//     handler, grade, source and postal area, each when chosen; whole
//     codes, trailing blanks ignored.  "排除無效客戶" ticked: invalid
//     customers (deathmk 1) go; "Call Out" ticked: call-out customers
//     (cout 1) go.  Then the data-group filter.
//   - qty is 1 on every row and the confirmation "1"; the tick list edits
//     the result table.
//   - Confirmed ("1"): the rows with qty 1, sorted by customer number, make
//     the print table, which goes to the report output with the layout of
//     the print mode (rpmeb, rpmeb1, rpmeb3) and its page count; an empty
//     print table is printed too (there is no empty-result message).
//   - Quit ("2"): nothing is printed.
// Every temporary table is erased in both cases.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "reports/customer_rows.h"
#include "reports/report_frame.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPqzctmFormSet = "pqzctm";
inline constexpr const char* kPqzctmCaption = "客戶基本資料列印";
inline constexpr const char* kCtmchoCaption = "對象代號選擇列印";

// The layout of a print mode ("一 般" 1, "地 址" 2, "電話加傳真" 3); the first
// for a number outside 1..3.
const char* pqzctmLayout(int printMode);

struct PqzctmCriteria {
  std::string firstCustomerNo, lastCustomerNo;  // the first ten characters of each box
  std::string addressFragment;                  // trimmed
  int printMode = 1;
  std::string postalAreaCode;
  std::string birthMonth;  // "1" to "12"; blank: any
  std::string supplierCategory, skinTypeCode, sourceCode, gradeCode, handlerCode;
  bool excludeInvalid = true;    // "排除無效客戶"
  bool excludeCallOut = false;   // "Call Out"
};

struct PqzctmTables {
  kv::Cursor* qzctm = nullptr;  // the customer form's: left on its row
  kv::Cursor* supkind = nullptr;
  kv::Cursor* sktype = nullptr;
  kv::Cursor* ctmsource = nullptr;
  kv::Cursor* ctmgrade = nullptr;
  kv::Cursor* sales = nullptr;
};

// The gathering into a new result table at `path`, every row ticked;
// answers its rows.
kv::Result<uint64_t> gatherPqzctm(const kv::shell::RuntimeContext& ctx, const PqzctmTables& tables,
                                  const PqzctmCriteria& criteria, const std::string& path);

// The tick list's "..." button: when the first row is ticked every tick is
// cleared, otherwise every row is ticked.
kv::Status toggleTicks(kv::Cursor& result);

// The print table at `path`: the rows of `result` (buffered changes
// included) with qty 1, sorted by customer number; answers its rows.
kv::Result<uint64_t> makePrintTable(kv::Cursor& result, const std::string& path);

kv::report::Variables pqzctmVariables(const PqzctmCriteria& criteria);

struct PqzctmOutcome {
  uint64_t gathered = 0;
  std::string confirmation;
  PrintOutcome print;  // rows: the print table's
  std::string layout;
};

kv::Result<PqzctmOutcome> printPqzctm(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const PqzctmTables& tables, const PqzctmCriteria& criteria,
                                      const kv::shell::OutputRequest& outputRequest,
                                      const ResultConfirmFn& confirm);

}  // namespace kv::reports
