// The conversion of a ticket into a sales order of the inventory database:
// the order number, the header `salc`, one order line `sitem` per stored
// goods line of the ticket, the ticket's `salcno`, and the inventory
// customer `ctm` when the inventory customers lack the ticket's customer,
// all stored in one transaction over both databases.
//
// The number is taken under the counter's file lock before the transaction
// (a failed transaction leaves a gap in the numbering); in the date and
// month modes it is always above the largest order of its period already in
// `salc`, and a number another program stored meanwhile is passed over, so
// the conversion only ever writes lines under an order it creates itself.
//
// Works in the workspace of the ticket window (the ticket cursors of
// openTicketCursors open there, standing on the ticket); it opens the order
// tables there when they are not open.  Messages go through ctx.msgbox.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/status.h"
#include "shell/numbering.h"
#include "shell/runtime_context.h"

namespace kv {
class Workspace;
}

namespace kv::tickets {

// Messages of the conversion.
inline constexpr const char* kAlreadyConverted = "S已轉訂單,請至訂單系統修改";
inline constexpr const char* kNoOrderLines = "S無訂購貨品資料,無法轉訂單";
inline constexpr const char* kOrderAdded = "S訂單新增成功!";
inline constexpr const char* kInventoryCustomerAdded = "S客戶新增成功!";
// A lock another workstation holds: wait on (Retry) or give the conversion
// up (Cancel: nothing is written, the ticket stays unconverted).
inline constexpr const char* kLockedGiveUp = "R目前檔案被鎖定,請重試\n(按「取消」放棄轉訂單,不寫入任何資料)";

struct ConversionOptions {
  shell::NumberingTables where;      // yqFolder holds seqno, sseqno and salc
  shell::NumberingParams numbering;  // its workspace is set to the ticket workspace
};

struct ConversionResult {
  enum class Outcome {
    kRefused,    // already converted, no stored line, no ticket, or no number: nothing written
    kCommitted,  // order, lines, ticket (and customer) stored
    kReverted,   // the transaction failed: nothing stored
  };
  Outcome outcome = Outcome::kRefused;
  std::string salcno;           // the number taken (stored bytes, 10 wide); empty when none was
  bool customerAdded = false;   // a new inventory customer was stored
  kv::Status status;            // the fault of a reverted conversion
  bool abandoned = false;       // the user gave up a lock wait: nothing written
};

// Opens salc (order salcn), sitem (sitemng) and ctm (ctmn) of YQ in `ws`
// where they are not open yet.
kv::Status openOrderTables(kv::Workspace& ws);

// The order's remark: "送貨:" delivery, " 時段:" time slot, " 轉交:" transfer
// staff, and " 補充:" remark when the remark is not blank; each value
// trimmed.  Stored bytes in and out.
std::string orderRemark(std::string_view sendtype, std::string_view secname, std::string_view tsalesno,
                        std::string_view remark);
// The inventory customer's remark: "付款方式" and the payment method when it
// is not blank, then "照片描述(n)" and each photo description that is not
// blank; each value trimmed, joined without separators.  Stored bytes.
std::string inventoryCustomerRemark(std::string_view payment, const std::array<std::string, 8>& descriptions);

// Converts the ticket on which qzcrm_v of `ws` stands, its goods lines read
// from the table qzcitem (not the window's buffer).  Shows the refusals,
// "S存檔不成功,請重存!" on a failed transaction, and "S訂單新增成功!" (and
// "S客戶新增成功!" when an inventory customer was added) on success.  A
// wait for a lock that shows the retry message between its tries (the
// workspace's or the numbering's) asks kLockedGiveUp instead, and Cancel
// ends the conversion with nothing written.
ConversionResult convertTicket(shell::RuntimeContext& ctx, kv::Workspace& ws, const ConversionOptions& options);

}  // namespace kv::tickets
