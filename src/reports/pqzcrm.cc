/*
 * Prints one service ticket with its customer and goods lines. printPqzcrm first asks
 * pqzcrmRefusal whether the ticket may be printed, and only an empty answer leads on to printList,
 * which calls gatherPqzcrm for the rows. Both steps move the same table cursors, so each seeks its
 * rows anew and relies on no earlier position. The result repeats the ticket and customer values
 * on each goods line.
 */
#include "reports/pqzcrm.h"

#include <algorithm>

#include "customers/customer_record.h"
#include "engine/text.h"
#include "engine/value.h"
#include "reports/list_gather.h"

namespace kv::reports {

namespace {

std::string padded(const std::string& number) { return kv::text::pad(kv::text::trim(number), 10); }

// Stands `c` on the row whose key `field` equals `code` (trimmed, whole);
// false when there is none or the code is blank.
kv::Result<bool> seekWhole(kv::Cursor& c, const char* field, const std::string& code, size_t width) {
  // A blank code is answered before the seek, so the cursor stays where it stood.
  if (kv::text::trim(code).empty()) return false;
  KV_RETURN_IF_ERROR(c.refresh());
  kv::Result<bool> found = c.seek({kv::Value::text(kv::text::pad(kv::text::trim(code), width))}, true);
  if (!found.ok() || !found.value()) return found;
  kv::Result<kv::Value> v = c.get(field);
  if (!v.ok()) return v.status();
  // The key is read back and compared whole, so a row that only begins with the code does not
  // count: looking for "A1" and landing on "A10" answers false. The cursor has moved all the same.
  return codeKey(v.value()) == kv::text::trim(code);
}

// The pointer leads into the cursor's own field list; the caller does not own it.
kv::Result<const kv::CursorField*> fieldOf(kv::Cursor& c, const char* table, const char* name) {
  const int i = c.fieldIndex(name);
  if (i < 0) return kv::Status(kv::Code::kNotFound, std::string(table) + " 沒有欄位 " + name);
  return &c.fields()[static_cast<size_t>(i)];
}

// The values of `fields` of the row `c` stands on, or nulls when `found`
// is false.
kv::Status take(kv::Cursor& c, bool found, const std::vector<const char*>& fields, std::vector<kv::Value>& row) {
  for (const char* f : fields) {
    // Nulls keep the row as wide as the field list, so the values that follow stay under their own
    // columns.
    if (!found) {
      row.push_back(kv::Value::null());
      continue;
    }
    kv::Result<kv::Value> v = c.get(f);
    if (!v.ok()) return v.status();
    row.push_back(std::move(v.value()));
  }
  return kv::Status::Ok();
}

const std::vector<const char*> kCustomerFields = {"ctmname", "birthdate", "motel2", "addressc", "tel1", "email", "fax1"};
// These lists fix the column order of both the field list and the rows. gatherPqzcrm also reads
// line_no as value 0 and goodno as value 1, so those two must stay in front.
const std::vector<const char*> kLineFields = {"line_no", "goodno", "shipdate", "tradeqty", "saleprice"};
const std::vector<const char*> kGoodsFields = {"goodname", "unit"};

}  // namespace

// Three answers are possible: an empty text lets the ticket print, any other text is the message
// to show, and a failed status means that a table could not be read.
kv::Result<std::string> pqzcrmRefusal(const kv::shell::RuntimeContext& ctx, const PqzcrmTables& t,
                                      const std::string& ticketNo) {
  if (!t.qzcrm || !t.qzctm) return kv::Status(kv::Code::kInvalid, "qzcrm 或 qzctm 未開啟");
  kv::Result<bool> ticket = seekWhole(*t.qzcrm, "tradeno", ticketNo, 10);
  if (!ticket.ok()) return ticket.status();
  if (!ticket.value()) return std::string(kNoRowsMessage);
  kv::Result<kv::Value> ctmno = t.qzcrm->get("ctmno");
  if (!ctmno.ok()) return ctmno.status();
  kv::Result<bool> customer = seekWhole(*t.qzctm, "ctmno", codeKey(ctmno.value()), 10);
  if (!customer.ok()) return customer.status();
  // A ticket whose customer is not found is not refused; it has no data group to test, and its
  // customer fields are printed as nulls.
  if (!customer.value()) return std::string();
  kv::Result<kv::Value> group = t.qzctm->get("dtgno");
  if (!group.ok()) return group.status();
  return std::string(kv::customers::dtgAllows(ctx, textOf(group.value())) ? "" : kPqzcrmOtherGroup);
}

kv::Result<uint64_t> gatherPqzcrm(const PqzcrmTables& t, const std::string& ticketNo,
                                  const std::string& resultPath) {
  if (!t.qzcrm || !t.qzctm || !t.qzcitem || !t.goods)
    return kv::Status(kv::Code::kInvalid, "客服紀錄單的資料表未開啟");
  kv::Result<CodeLookup> supkind = CodeLookup::load(t.supkind, "supkind", "supkindno", {"skindname"});
  if (!supkind.ok()) return supkind.status();
  kv::Result<CodeLookup> source = CodeLookup::load(t.ctmsource, "ctmsource", "csno", {"csname"});
  if (!source.ok()) return source.status();

  // The field list is complete before the ticket is looked up, so an unknown ticket still yields
  // an empty table with all its columns.
  ResultFields fields;
  fields.add(t.qzcrm->fields());
  fields.add(supkind->fields());
  fields.add(source->fields());
  const std::pair<kv::Cursor*, const std::vector<const char*>*> parts[] = {
      {t.qzctm, &kCustomerFields}, {t.qzcitem, &kLineFields}, {t.goods, &kGoodsFields}};
  for (const auto& [c, names] : parts)
    for (const char* name : *names) {
      kv::Result<const kv::CursorField*> f = fieldOf(*c, c->alias().c_str(), name);
      if (!f.ok()) return f.status();
      fields.add(*f.value());
    }

  std::vector<std::vector<kv::Value>> rows;
  kv::Result<bool> ticket = seekWhole(*t.qzcrm, "tradeno", ticketNo, 10);
  if (!ticket.ok()) return ticket.status();
  if (!ticket.value()) return writeResult(resultPath, fields, rows);

  // The ticket's own fields with its names and customer.
  std::vector<kv::Value> head;
  for (int i = 0; i < static_cast<int>(t.qzcrm->fields().size()); ++i) {
    kv::Result<kv::Value> v = t.qzcrm->get(i);
    if (!v.ok()) return v.status();
    head.push_back(std::move(v.value()));
  }
  // The lambda answers a copy. The joins below lengthen head, which can move its storage, so a
  // reference into it could go stale during the call.
  auto field = [&](const char* name) { return head[static_cast<size_t>(t.qzcrm->fieldIndex(name))]; };
  supkind->join(head, field("supkindno"));
  source->join(head, field("csno"));
  kv::Result<bool> customer = seekWhole(*t.qzctm, "ctmno", codeKey(field("ctmno")), 10);
  if (!customer.ok()) return customer.status();
  KV_RETURN_IF_ERROR(take(*t.qzctm, customer.value(), kCustomerFields, head));

  // The goods lines of the ticket, in line-number order.
  struct Line {
    std::vector<kv::Value> values;
    kv::Decimal lineNo;
  };
  std::vector<Line> lines;
  const std::string number = padded(ticketNo);
  KV_RETURN_IF_ERROR(t.qzcitem->refresh());
  kv::Result<bool> any = t.qzcitem->seek({kv::Value::text(number)}, false);
  if (!any.ok()) return any.status();
  // The walk starts at the first line found for the ticket and ends at the first row with another
  // number, so it depends on the lines of a ticket standing together in the cursor's order.
  while (any.value() && !t.qzcitem->eof()) {
    kv::Result<kv::Value> no = t.qzcitem->get("tradeno");
    if (!no.ok()) return no.status();
    if (textOf(no.value()) != number) break;
    Line l;
    KV_RETURN_IF_ERROR(take(*t.qzcitem, true, kLineFields, l.values));
    // A line number that is not a decimal, such as a null, leaves lineNo at its default value for
    // the sort.
    if (l.values[0].kind() == kv::Value::Kind::kDecimal) l.lineNo = l.values[0].asDecimal();
    // A line whose goods number is unknown is kept, with nulls for goodname and unit.
    kv::Result<bool> goods = seekWhole(*t.goods, "goodno", codeKey(l.values[1]), 20);
    if (!goods.ok()) return goods.status();
    KV_RETURN_IF_ERROR(take(*t.goods, goods.value(), kGoodsFields, l.values));
    lines.push_back(std::move(l));
    KV_RETURN_IF_ERROR(t.qzcitem->skip(1));
  }
  // Lines read as 3, 1, 2 come out as 1, 2, 3; lines with the same number keep the order in which
  // they were read.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.lineNo < b.lineNo; });
  // A ticket without goods lines still gets one row, with five line fields and two goods fields as
  // nulls, so that its own values are printed.
  if (lines.empty()) {
    std::vector<kv::Value> row = head;
    row.resize(row.size() + kLineFields.size() + kGoodsFields.size(), kv::Value::null());
    rows.push_back(std::move(row));
  }
  for (Line& l : lines) {
    std::vector<kv::Value> row = head;
    row.insert(row.end(), l.values.begin(), l.values.end());
    rows.push_back(std::move(row));
  }
  return writeResult(resultPath, fields, rows);
}

kv::report::Variables pqzcrmVariables(const kv::shell::RuntimeContext& ctx,
                                      const std::string& ticketNo) {
  kv::report::Variables v;
  setTextVariable(v, "lcTradeno", ticketNo);
  setTextVariable(v, "cQtydec", ctx.cQtydec);
  setTextVariable(v, "cPridec", ctx.cPridec);
  setTextVariable(v, "cAmodec", ctx.cAmodec);
  return v;
}

kv::Result<PrintOutcome> printPqzcrm(kv::shell::RuntimeContext& ctx,
                                     kv::shell::ReportOutput& output, kv::Workspace& ws,
                                     const PqzcrmTables& tables, const std::string& ticketNo,
                                     const kv::shell::OutputRequest& outputRequest) {
  // This comes before pqzcrmVariables, which reads the three decimal settings from the context.
  ctx.setDecimalGlobals();
  kv::Result<std::string> refused = pqzcrmRefusal(ctx, tables, ticketNo);
  if (!refused.ok()) {
    ctx.msgbox("W" + refused.status().message());
    return refused.status();
  }
  // A refusal is shown and ends the routine with an empty outcome, which counts as success; only a
  // failed read is returned as an error.
  if (!refused->empty()) {
    ctx.msgbox(*refused);
    return PrintOutcome{};
  }
  return printList(ctx, output, ws, kPqzcrmLayout, pqzcrmVariables(ctx, ticketNo), outputRequest,
                   [&](const std::string& path) { return gatherPqzcrm(tables, ticketNo, path); });
}

}  // namespace kv::reports
