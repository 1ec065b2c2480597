// The mailing labels "客戶郵寄標籤列印" (form set plabelc, menu (5, 1))
// without their windows: the papers, the criteria, the gathering, the label
// table and the whole print routine.
//
// Print routine, for the printer (1) and the preview (2) only; the page
// numbers it is given are ignored and no page count is made:
//   - The criteria as the form holds them at the click; the company title
//     becomes the sender block (xTitle, xEtitle, xAddress, xEaddress1,
//     xEaddress2, xTel, xFax, xMail).
//   - The gathering: every field of the customers whose number lies in the
//     range and whose address holds the fragment, in number order, with
//     `credit` N(10) (the number of labels of the row) added.  A blank birth
//     date counts as today's; age = year of today minus the year of birth;
//     rows outside minAge..maxAge go.  Supplier category, data group, skin
//     type, grade, handler and birth month (0: any), each only when given;
//     whole codes, trailing blanks ignored.  With a handling state: only the
//     customers with a ticket in the same customer range, in the service
//     period, whose wkname matches it (the gathering's text comparison).
//   - No row: "S 查無資料".
//   - credit is 1 on every row and the confirmation "1"; the grid window
//     plabbroc edits the gathered table (the caller's `confirm`).
//   - Confirmed ("1"): one label row per copy, in the grid's row order, with
//     ctmno, ctmname, attention, addressc and areano (rows without a number
//     are dropped); the paper's label layout goes to the printer without a
//     dialog or to the preview.
//   - Quit ("2"): nothing is printed.
// Every temporary table is erased in both cases.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "engine/cursor.h"
#include "engine/date.h"
#include "engine/status.h"
#include "engine/workspace.h"
#include "reportkit/report.h"
#include "reports/customer_rows.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPlabelcFormSet = "plabelc";
inline constexpr const char* kPlabelcCaption = "客戶郵寄標籤列印";
inline constexpr const char* kPlabbrocCaption = "客戶標籤列印";
inline constexpr const char* kBirthMonthError = "S 輸入錯誤 , 請重新輸入";
inline constexpr size_t kCtmnoWidth = 10;

// One label paper of the option group "紙張格式".
struct LabelPaper {
  int option;
  const char* caption;  // the option's caption
  const char* hint;     // the size hint beside it
  const char* layout;   // rpt/<layout>.lbl
};
const std::array<LabelPaper, 4>& labelPapers();
// The paper of an option number; the first for a number outside 1..4.
const LabelPaper& labelPaper(int paperOption);

// A birth month the box accepts: 0 (any) or 1 to 12.
bool birthMonthAccepted(int birthMonth);

struct PlabelcCriteria {
  int paperOption = 1;
  std::string firstCustomerNo, lastCustomerNo;  // padded to ten characters
  std::string addressFragment;                  // trimmed
  std::string supplierCategory, skinTypeCode, gradeCode, handlerCode;
  int birthMonth = 0;  // 0: any
  int minAge = 0, maxAge = 99;
  kv::Date fromDate, toDate;     // service period of the handling-state test
  std::string handlingState;     // handling state; blank: no test
  kv::Date today;                // the computer's date (blank birth dates)
};

struct PlabelcTables {
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* qzcrm = nullptr;  // read by the handling-state test
};

// The gathering into a new gathered table at `path`; answers its rows.
kv::Result<uint64_t> gatherPlabelc(const kv::shell::RuntimeContext& ctx, const PlabelcTables& tables,
                                   const PlabelcCriteria& criteria, const std::string& path);

// The label table at `path` from the gathered cursor as it stands
// (buffered changes included), in its row order; answers the labels.
kv::Result<uint64_t> makeLabelTable(kv::Cursor& gathered, const std::string& path);

// The variables of the label layouts: the criteria and the sender block.
kv::report::Variables plabelcVariables(const kv::shell::RuntimeContext& ctx, const PlabelcCriteria& criteria);


struct PlabelcOutcome {
  uint64_t gathered = 0;  // rows after every filter
  uint64_t labels = 0;    // label rows made
  std::string confirmation;
  bool printed = false;   // the layout was sent to the printer or the preview
  std::string layout;
};

// The whole routine for one output button.  Failures are shown ("W...")
// and returned; nothing is left behind.
kv::Result<PlabelcOutcome> printPlabelc(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                        kv::Workspace& ws, const PlabelcTables& tables,
                                        const PlabelcCriteria& criteria, int mode, const ResultConfirmFn& confirm);

}  // namespace kv::reports
