// The one-ticket print "客服紀錄單列印" (form set pqzcrm, opened by the ticket
// form's print button and the registration board with a ticket number): its
// checks, its gathering and its layout rpqzcrm.
//
// Checks, before anything is gathered: a number that no stored ticket has
// (a blank one included) shows "S 查無資料"; with data groups in force a
// ticket whose customer is outside the user's groups shows "S 非群組無權限,
// 故不可異動" (a ticket without a customer row passes).  Nothing is printed
// then.
//
// Gathering: one row per goods line of the stored ticket (qzcitem by
// tradeno), in line-number order, or one row whose goods fields are null
// when the ticket has none.  Each join keeps the ticket when the other row
// is missing (null fields).  Result fields in this order: every field of
// qzcrm; skindname (supkind by supkindno); csname (ctmsource by csno);
// ctmname, birthdate, motel2, addressc, tel1, email, fax1 (qzctm by ctmno);
// line_no, goodno, shipdate, tradeqty, saleprice (the line); goodname and
// unit (goods by goodno), which the form prints beside each line.
#pragma once

#include <string>

#include "engine/cursor.h"
#include "engine/status.h"
#include "reportkit/report.h"
#include "reports/report_frame.h"
#include "shell/runtime_context.h"

namespace kv::reports {

inline constexpr const char* kPqzcrmFormSet = "pqzcrm";
inline constexpr const char* kPqzcrmCaption = "客服紀錄單列印";
inline constexpr const char* kPqzcrmLayout = "rpqzcrm";
inline constexpr const char* kPqzcrmOtherGroup = "S 非群組無權限,故不可異動";

// The tables it reads (cursors of the form's workspace, each in the order
// named: qzcrm by qzcrmn, qzctm by qzctmn, qzcitem by qzcitemn, goods by
// goodn; the two lists in any order).
struct PqzcrmTables {
  kv::Cursor* qzcrm = nullptr;
  kv::Cursor* qzctm = nullptr;
  kv::Cursor* ctmsource = nullptr;
  kv::Cursor* supkind = nullptr;
  kv::Cursor* qzcitem = nullptr;
  kv::Cursor* goods = nullptr;
};

// The refusal of the checks for the ticket `ticketNo`, or empty.
kv::Result<std::string> pqzcrmRefusal(const kv::shell::RuntimeContext& ctx,
                                      const PqzcrmTables& tables, const std::string& ticketNo);

// Gathers into a new result table at `resultPath`; answers its row count
// (0 for a number no stored ticket has).
kv::Result<uint64_t> gatherPqzcrm(const PqzcrmTables& tables, const std::string& ticketNo,
                                  const std::string& resultPath);

// The variables the layout reads: lcTradeno, cQtydec, cPridec, cAmodec.
kv::report::Variables pqzcrmVariables(const kv::shell::RuntimeContext& ctx,
                                      const std::string& ticketNo);

// The print routine for one output button: the decimal settings read
// again, the checks (their message, nothing printed), then the frame's
// steps around the gathering.  `printed` tells whether the output ran.
kv::Result<PrintOutcome> printPqzcrm(kv::shell::RuntimeContext& ctx,
                                     kv::shell::ReportOutput& output, kv::Workspace& ws,
                                     const PqzcrmTables& tables, const std::string& ticketNo,
                                     const kv::shell::OutputRequest& outputRequest);

}  // namespace kv::reports
