// The customer's record behind the ticket form's four history buttons,
// without widgets: the rows each button gathers and what its viewer shows.
//
//   "客服歷史記錄"  the customer's tickets (qzcrm), by service date
//   "銷貨記錄"      delivery lines (opitem), then return lines (obitem) marked
//                  "退", each part by date, with the goods' names
//   "訂購記錄"      sales-order lines (sitem) by order date, with goods names
//   "帳款記錄"      receipt allocations (cashtra) of the customer's deliveries
//                  (outp), then refund allocations (cashtrb) of the
//                  customer's returns (outback) with paymark 2, marked "退",
//                  each part by receipt number
//
// The inventory tables are read through the "yq!" names of the workspace's
// environment, so a linked installation reads the sibling product's own
// tables.  Every table is read through a cursor of its own that is closed
// again; the workspace's cursors are neither moved nor reselected.  The rows
// are held in memory while the viewer is open; nothing is written.  A
// customer number is compared whole with trailing blanks ignored, so a
// ticket without a customer lists the rows that have none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/status.h"
#include "shell/runtime_context.h"

namespace kv {
class Workspace;
}

namespace kv::tickets {

enum class HistoryKind { kTickets, kSales, kOrders, kPayments };

// The empty message of a kind ("S無歷史客服記錄" ...).
const char* historyEmptyMessage(HistoryKind kind);

// Texts are stored bytes.
struct TicketHistoryRow {
  std::string tradeno, askmemo, ansmemo, skno, pdumemo, gtypename, wkname, salesno;
  std::string salesname;  // the handler's name, empty when the code is not in `sales`
  kv::Date tradedate;
};
struct SalesHistoryRow {
  std::string tradeno, salcno, unit, goodno, goodname;
  kv::Date tradedate;
  kv::Decimal tradeqty, saleprice;
  bool isReturn = false;  // the row mark "退"
};
struct OrderHistoryRow {
  std::string salcno, goodno, unit, goodname;
  kv::Date datadate, shipdate;
  kv::Decimal tradeqty, saleprice;
};
struct PaymentHistoryRow {
  std::string cashino, tradeno;
  kv::Date tradedate;
  kv::Decimal tamount;
  // The delivery's paid and discount amounts; none on a refund row.
  std::optional<kv::Decimal> moneypay, discount;
  bool isRefund = false;  // the row mark "退"
};

struct CustomerHistory {
  std::vector<TicketHistoryRow> tickets;
  std::vector<SalesHistoryRow> sales;
  std::vector<OrderHistoryRow> orders;
  std::vector<PaymentHistoryRow> payments;
  size_t size(HistoryKind kind) const;
};

// Gathers the rows of one button for the customer `ctmno` in `ws`; only the
// member of `kind` is filled.
kv::Result<CustomerHistory> gatherHistory(shell::RuntimeContext& ctx, kv::Workspace& ws, HistoryKind kind,
                                          const std::string& ctmno);

// What a viewer shows: its caption, column headers and cells (UTF-8).
struct HistoryView {
  std::string caption;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> cells;
  // The history viewer's columns whose double-click opens a memo window
  // (problem, solution), and the whole texts per row (UTF-8).
  int askColumn = -1, ansColumn = -1;
  std::vector<std::string> askmemo, ansmemo;
};

// The viewer of `kind` over `h`.  Quantities, unit prices and amounts are
// shown to the decimals of ctx.cQtydec, cPridec and cAmodec (one digit
// each), a half taken away from zero; a line total is the stored quantity
// times the stored price, rounded only at the end.  Dates in the run's date
// order.
HistoryView historyView(const shell::RuntimeContext& ctx, HistoryKind kind, const CustomerHistory& h);

}  // namespace kv::tickets
