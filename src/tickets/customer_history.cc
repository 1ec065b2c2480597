/*
 * Collects the rows behind one history button and turns them into the UTF-8 cells of its viewer.
 * gatherHistory scans whole tables through eachRow, keeps the rows that belong to the customer,
 * resolves codes and documents with maps built before the main scan, and sorts in memory. Its
 * result goes to historyView, which must be given the same kind, since the other vectors are
 * empty. Texts stay stored bytes until historyView converts them. A table that cannot be opened or
 * walked ends the gathering with its status, so a half-filled history is not returned.
 */
#include "tickets/customer_history.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/field_values.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "shell/format_helpers.h"
#include "shell/temp_files.h"

namespace kv::tickets {

namespace {

// Takes both numeric kinds, so an integer 3 becomes the decimal 3. A failed read or a value of
// another kind gives the default Decimal, which means that one bad field does not stop a scan.
kv::Decimal decimalOf(kv::Cursor& c, const char* field) {
  kv::Result<kv::Value> v = c.get(field);
  if (!v.ok()) return {};
  if (v->kind() == kv::Value::Kind::kDecimal) return v->asDecimal();
  if (v->kind() == kv::Value::Kind::kInt) return kv::Decimal::fromInt(v->asInt());
  return {};
}
// Trims the end only: "A01" equals "A01  ", while a leading blank still makes a difference. Two
// blank codes are equal.
bool sameCode(std::string_view a, std::string_view b) { return kv::text::rtrim(a) == kv::text::rtrim(b); }

// Runs `row` on every live row of the table `name` ("yq!opitem"), read in
// `ws` through a cursor of its own in `order` (empty: record order), which is
// closed again with the selection put back.
kv::Status eachRow(shell::RuntimeContext& ctx, kv::Workspace& ws, const char* name, const char* order,
                   const std::function<kv::Status(kv::Cursor&)>& row) {
  // The selection is remembered by alias. An empty string stands for no selection, and then
  // nothing is selected again at the end.
  const std::string before = ws.selected() ? ws.selected()->alias() : std::string();
  kv::OpenOptions o;
  // A generated alias keeps this cursor apart from one the workspace may already have on the same
  // table, whose position must not move.
  o.alias = shell::tempfile(ctx, "C");
  o.order = order;
  kv::Result<kv::Cursor*> opened = ws.useTable(name, o);
  if (!opened.ok()) return opened.status();
  kv::Cursor& c = **opened;
  // The table may be open in the workspace already: rows stored since by
  // other workstations are read too.
  kv::Status st = c.refresh();
  if (st.ok()) st = c.goTop();
  // An error from goTop, skip or `row` ends the loop and stays in `st`. The loop breaks rather
  // than returns, because a return from here would leave the temporary cursor open and the
  // selection changed.
  for (; st.ok() && !c.eof(); st = c.skip(1)) {
    st = row(c);
    if (!st.ok()) break;
  }
  (void)ws.close(o.alias);
  // The results of closing and selecting are dropped, so they cannot replace the status of the
  // scan.
  if (!before.empty()) (void)ws.select(before);
  return st;
}

// code -> name of a small code table.
kv::Result<std::unordered_map<std::string, std::string>> names(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                               const char* table, const char* key,
                                                               const char* field) {
  // Keys are held without trailing blanks and nameOf trims its argument the same way; trimming on
  // one side alone would make padded codes miss. The names themselves stay as stored.
  std::unordered_map<std::string, std::string> out;
  kv::Status st = eachRow(ctx, ws, table, "", [&](kv::Cursor& c) {
    out.emplace(kv::text::rtrim(textOf(c, key)), textOf(c, field));  // the first row of a code wins
    return kv::Status::Ok();
  });
  if (!st.ok()) return st;
  return out;
}

std::string nameOf(const std::unordered_map<std::string, std::string>& m, const std::string& code) {
  auto it = m.find(kv::text::rtrim(code));
  // An unknown code gives an empty name, so the row is still listed, with a blank name cell.
  return it == m.end() ? std::string() : it->second;
}

// Stable orders: rows of one key keep the order they were read in.
template <class Row, class Key>
void orderBy(std::vector<Row>& rows, Key key) {
  // `key` runs twice for each comparison, so it must be cheap and give the same answer for the
  // same row.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
}

// The delivery lines (opitem) or return lines (obitem) of the customer.
kv::Result<std::vector<SalesHistoryRow>> salesLines(shell::RuntimeContext& ctx, kv::Workspace& ws, const char* table,
                                                    const std::string& ctmno, bool isReturn,
                                                    const std::unordered_map<std::string, std::string>& goods) {
  std::vector<SalesHistoryRow> out;
  kv::Status st = eachRow(ctx, ws, table, "", [&](kv::Cursor& c) {
    // The whole table is read and filtered here; testing the customer first spares the other field
    // reads on rows that are not wanted.
    if (!sameCode(textOf(c, "ctmno"), ctmno)) return kv::Status::Ok();
    SalesHistoryRow r;
    r.tradeno = textOf(c, "tradeno");
    r.salcno = textOf(c, "salcno");
    r.unit = textOf(c, "unit");
    r.goodno = textOf(c, "goodno");
    r.goodname = nameOf(goods, r.goodno);
    r.tradedate = dateOf(c, "tradedate");
    r.tradeqty = decimalOf(c, "tradeqty");
    r.saleprice = decimalOf(c, "saleprice");
    r.isReturn = isReturn;
    out.push_back(std::move(r));
    return kv::Status::Ok();
  });
  if (!st.ok()) return st;
  // Sorted per table by day number. The scan used record order, so lines of the same day stay in
  // that order.
  orderBy(out, [](const SalesHistoryRow& r) { return r.tradedate.julian(); });
  return out;
}

// The documents (outp or outback) of the customer by number, with the
// fields the payment rows take.
struct Document {
  // Which fields are filled depends on `returns`: a return gets paymark and keeps default amounts
  // in moneypay and discount, a delivery gets those two and keeps paymark 0.
  kv::Date tradedate;
  kv::Decimal tamount, moneypay, discount;
  int64_t paymark = 0;
};
kv::Result<std::unordered_map<std::string, Document>> documents(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                                const char* table, const std::string& ctmno,
                                                                bool returns) {
  std::unordered_map<std::string, Document> out;
  kv::Status st = eachRow(ctx, ws, table, "", [&](kv::Cursor& c) {
    if (!sameCode(textOf(c, "ctmno"), ctmno)) return kv::Status::Ok();
    Document d;
    d.tradedate = dateOf(c, "tradedate");
    d.tamount = decimalOf(c, "tamount");
    if (returns) {
      d.paymark = decimalOf(c, "paymark").toInt64();
    } else {
      d.moneypay = decimalOf(c, "moneypay");
      d.discount = decimalOf(c, "discount");
    }
    // The key is trimmed because the payment scans look it up trimmed. If two documents of the
    // customer share a number, emplace keeps the first one read.
    out.emplace(kv::text::rtrim(textOf(c, "tradeno")), d);
    return kv::Status::Ok();
  });
  if (!st.ok()) return st;
  return out;
}

}  // namespace

const char* historyEmptyMessage(HistoryKind kind) {
  switch (kind) {
    case HistoryKind::kTickets: return "S無歷史客服記錄";
    case HistoryKind::kSales: return "S無銷貨記錄";
    case HistoryKind::kOrders: return "S無訂購記錄";
    case HistoryKind::kPayments: return "S無帳款記錄";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind lacks a case.
  return "";
}

// After gatherHistory only the gathered kind can be above zero; asking for another kind gives 0
// even if the customer has such rows.
size_t CustomerHistory::size(HistoryKind kind) const {
  switch (kind) {
    case HistoryKind::kTickets: return tickets.size();
    case HistoryKind::kSales: return sales.size();
    case HistoryKind::kOrders: return orders.size();
    case HistoryKind::kPayments: return payments.size();
  }
  return 0;
}

kv::Result<CustomerHistory> gatherHistory(shell::RuntimeContext& ctx, kv::Workspace& ws, HistoryKind kind,
                                          const std::string& ctmno) {
  CustomerHistory h;
  switch (kind) {
    case HistoryKind::kTickets: {
      // The name map is complete before the ticket scan starts, so a ticket needs one lookup in
      // memory and no second cursor. The row function refers to the map and to `h`, and both
      // outlive the scan.
      auto sales = names(ctx, ws, "yq!sales", "salesno", "salesname");
      if (!sales.ok()) return sales.status();
      KV_RETURN_IF_ERROR(eachRow(ctx, ws, "qz!qzcrm", "", [&](kv::Cursor& c) {
        if (!sameCode(textOf(c, "ctmno"), ctmno)) return kv::Status::Ok();
        TicketHistoryRow r;
        r.tradeno = textOf(c, "tradeno");
        r.tradedate = dateOf(c, "tradedate");
        r.askmemo = textOf(c, "askmemo");
        r.ansmemo = textOf(c, "ansmemo");
        r.skno = textOf(c, "skno");
        r.pdumemo = textOf(c, "pdumemo");
        r.gtypename = textOf(c, "gtypename");
        r.wkname = textOf(c, "wkname");
        r.salesno = textOf(c, "salesno");
        r.salesname = nameOf(*sales, r.salesno);
        h.tickets.push_back(std::move(r));
        return kv::Status::Ok();
      }));
      orderBy(h.tickets, [](const TicketHistoryRow& r) { return r.tradedate.julian(); });
      break;
    }
    case HistoryKind::kSales: {
      auto goods = names(ctx, ws, "yq!goods", "goodno", "goodname");
      if (!goods.ok()) return goods.status();
      auto out = salesLines(ctx, ws, "yq!opitem", ctmno, false, *goods);
      if (!out.ok()) return out.status();
      auto back = salesLines(ctx, ws, "yq!obitem", ctmno, true, *goods);
      if (!back.ok()) return back.status();
      // The returns are appended after each part has been sorted: a return of 1 March stands below
      // a delivery of 5 March. One common sort would mix the two parts.
      h.sales = std::move(*out);
      h.sales.insert(h.sales.end(), back->begin(), back->end());
      break;
    }
    case HistoryKind::kOrders: {
      auto goods = names(ctx, ws, "yq!goods", "goodno", "goodname");
      if (!goods.ok()) return goods.status();
      KV_RETURN_IF_ERROR(eachRow(ctx, ws, "yq!sitem", "", [&](kv::Cursor& c) {
        if (!sameCode(textOf(c, "ctmno"), ctmno)) return kv::Status::Ok();
        OrderHistoryRow r;
        r.salcno = textOf(c, "salcno");
        r.goodno = textOf(c, "goodno");
        r.unit = textOf(c, "unit");
        r.goodname = nameOf(*goods, r.goodno);
        r.datadate = dateOf(c, "datadate");
        r.shipdate = dateOf(c, "shipdate");
        r.tradeqty = decimalOf(c, "tradeqty");
        r.saleprice = decimalOf(c, "saleprice");
        h.orders.push_back(std::move(r));
        return kv::Status::Ok();
      }));
      // The order is by datadate, but the viewer shows shipdate, so the dates on screen need not
      // ascend.
      orderBy(h.orders, [](const OrderHistoryRow& r) { return r.datadate.julian(); });
      break;
    }
    case HistoryKind::kPayments: {
      // An allocation whose document is missing or another customer's is
      // not shown.
      auto deliveries = documents(ctx, ws, "yq!outp", ctmno, false);
      if (!deliveries.ok()) return deliveries.status();
      auto returns = documents(ctx, ws, "yq!outback", ctmno, true);
      if (!returns.ok()) return returns.status();
      // The two scans below test no customer number themselves: the maps hold only this customer's
      // documents, and a tradeno found there is proof enough. Several allocations of one document
      // give several rows.
      std::vector<PaymentHistoryRow> paid, refunded;
      KV_RETURN_IF_ERROR(eachRow(ctx, ws, "yq!cashtra", "", [&](kv::Cursor& c) {
        const std::string tradeno = textOf(c, "tradeno");
        auto d = deliveries->find(kv::text::rtrim(tradeno));
        if (d == deliveries->end()) return kv::Status::Ok();
        PaymentHistoryRow r;
        r.cashino = textOf(c, "cashino");
        r.tradeno = tradeno;
        r.tradedate = d->second.tradedate;
        // These amounts belong to the whole document, not to this allocation: two receipts against
        // one delivery of 1000 both show 1000 and the same outstanding amount.
        r.tamount = d->second.tamount;
        r.moneypay = d->second.moneypay;
        r.discount = d->second.discount;
        paid.push_back(std::move(r));
        return kv::Status::Ok();
      }));
      KV_RETURN_IF_ERROR(eachRow(ctx, ws, "yq!cashtrb", "", [&](kv::Cursor& c) {
        const std::string tradeno = textOf(c, "tradeno");
        auto d = returns->find(kv::text::rtrim(tradeno));
        // The mark is tested here and not in documents(), so `returns` also holds returns with
        // other marks. A paymark that could not be read counts as 0 and drops out too.
        if (d == returns->end() || d->second.paymark != 2) return kv::Status::Ok();
        PaymentHistoryRow r;
        r.cashino = textOf(c, "cashino");
        r.tradeno = tradeno;
        r.tradedate = d->second.tradedate;
        r.tamount = d->second.tamount;
        r.isRefund = true;
        refunded.push_back(std::move(r));
        return kv::Status::Ok();
      }));
      // Receipt numbers compare as stored text, not as numbers, so "10" comes before "9".
      auto byReceipt = [](const PaymentHistoryRow& r) { return r.cashino; };
      orderBy(paid, byReceipt);
      orderBy(refunded, byReceipt);
      h.payments = std::move(paid);
      h.payments.insert(h.payments.end(), refunded.begin(), refunded.end());
      break;
    }
  }
  return h;
}

namespace {

// Blanks are trimmed on the stored bytes, before the conversion. The result is UTF-8 and must not
// be passed through here again.
std::string u8(std::string_view stored) { return kv::big5::toUtf8(kv::text::rtrim(stored)); }

// The first `n` bytes of a text without surrounding blanks, never half a
// character.
std::string head(const std::string& stored, size_t n) {
  // The inner trim runs first so that leading blanks use up none of the `n` bytes; the outer one
  // removes blanks left at the cut. The cut precedes the conversion because `n` counts stored
  // bytes: with n = 50, thirty two-byte characters become 25, and with one ASCII letter ahead of
  // them only 24 fit.
  return u8(kv::text::trim(kv::text::cut(kv::text::trim(stored), n)));
}

int digit(const std::string& setting) {
  // "2" gives 2, an empty setting or one that starts with another character gives 0, and of "12"
  // only the 1 is used.
  return !setting.empty() && setting[0] >= '0' && setting[0] <= '9' ? setting[0] - '0' : 0;
}

std::string number(const kv::Decimal& d, int decimals) {
  // If the rounded value cannot be formatted, the unrounded value is shown in full rather than an
  // empty cell.
  kv::Result<std::string> t = d.round(decimals).format(24, decimals);
  return kv::text::trim(t.ok() ? t.value() : d.toString());
}

}  // namespace

HistoryView historyView(const shell::RuntimeContext& ctx, HistoryKind kind, const CustomerHistory& h) {
  HistoryView v;
  const int qd = digit(ctx.cQtydec), pd = digit(ctx.cPridec), ad = digit(ctx.cAmodec);
  const shell::DateOrder order = shell::dateOrderOf(ctx.getmark(31, 1));
  // An empty date becomes an empty cell and never reaches dateText.
  auto date = [&](const kv::Date& d) { return d.isEmpty() ? std::string() : shell::dateText(d, order); };
  switch (kind) {
    case HistoryKind::kTickets:
      v.caption = "客服歷史記錄";
      v.headers = {"服務單號", "服務日期", "問題說明", "解決方法", "膚質", "產品摘要", "改善情況", "處理狀況", "處理員"};
      // Both numbers count from 0 into `headers` and into a row of `cells`, so a column inserted
      // ahead of them shifts them.
      v.askColumn = 2;
      v.ansColumn = 3;
      for (const TicketHistoryRow& r : h.tickets) {
        v.cells.push_back({u8(r.tradeno), date(r.tradedate), head(r.askmemo, 50), head(r.ansmemo, 50), u8(r.skno),
                           u8(r.pdumemo), u8(r.gtypename), u8(r.wkname), u8(r.salesname)});
        // The whole texts run parallel to `cells`: entry i belongs to row i, whose own cell holds
        // at most the first 50 bytes. Reordering one without the others would open the wrong memo.
        v.askmemo.push_back(u8(r.askmemo));
        v.ansmemo.push_back(u8(r.ansmemo));
      }
      break;
    case HistoryKind::kSales:
      v.caption = "銷貨記錄";
      // The second column shows the line's date (the rows' order) under a
      // header that says so.
      v.headers = {"銷貨/銷退單號", "銷貨/銷退日期", "單位", "銷貨數量", "貨品代號", "貨品名稱", "單價", "總價", "*"};
      // The total multiplies unrounded values: 3 times 1.25 is 3.75 and shows as 3.8 with one
      // decimal, while a price first rounded to 1.3 would give 3.9. A return's quantity keeps its
      // stored sign; only the last column marks it.
      for (const SalesHistoryRow& r : h.sales)
        v.cells.push_back({u8(r.tradeno), date(r.tradedate), u8(r.unit), number(r.tradeqty, qd), u8(r.goodno),
                           u8(r.goodname), number(r.saleprice, pd), number(r.tradeqty * r.saleprice, ad),
                           r.isReturn ? "退" : ""});
      break;
    case HistoryKind::kOrders:
      v.caption = "訂單記錄";
      v.headers = {"訂單單號", "貨品代號", "單位", "數量", "貨品名稱", "預交日期", "單價", "總價"};
      for (const OrderHistoryRow& r : h.orders)
        v.cells.push_back({u8(r.salcno), u8(r.goodno), u8(r.unit), number(r.tradeqty, qd), u8(r.goodname),
                           date(r.shipdate), number(r.saleprice, pd), number(r.tradeqty * r.saleprice, ad)});
      break;
    case HistoryKind::kPayments:
      v.caption = "帳款記錄";
      // The outstanding amount is the document's amount less what was paid and discounted: 1000
      // with 300 paid and 50 discount shows 650. An unset amount counts as zero.
      v.headers = {"沖帳單號", "銷貨/退貨單號", "銷貨/退貨金額", "目前未收金額", "銷貨/退貨日期", "*"};
      // A refund has no outstanding amount: its cell stays empty.
      for (const PaymentHistoryRow& r : h.payments)
        v.cells.push_back({u8(r.cashino), u8(r.tradeno), number(r.tamount, ad),
                           r.isRefund ? std::string()
                                      : number(r.tamount - r.moneypay.value_or(kv::Decimal()) -
                                                   r.discount.value_or(kv::Decimal()),
                                               ad),
                           date(r.tradedate), r.isRefund ? "退" : ""});
      break;
  }
  return v;
}

}  // namespace kv::tickets
