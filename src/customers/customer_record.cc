/*
 * Draws and checks customer numbers, tests data groups and searches the stored customer rows. The
 * searches by number and by duplicate value share one walk, forEachStored, which hands live
 * records to a visitor until the visitor returns true. checkManualNumber and storedCustomerField
 * build on findStoredCustomer, so both compare numbers in the same way. Read errors travel up as a
 * failed Result, while a customer that is not found is an empty optional, and callers must keep
 * the two apart.
 */
#include "customers/customer_record.h"

#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/transaction.h"

namespace kv::customers {

CustomerNumbering customerNumbering(const shell::RuntimeContext& ctx, std::string qzFolder) {
  CustomerNumbering n;
  n.where.qzFolder = std::move(qzFolder);
  n.params.lockWait = shell::counterLockWait(ctx);
  n.open = std::make_shared<shell::NumberingTablesOpen>();
  // A plain pointer into the object that `open` owns. Code that copies `params` alone must not
  // outlive the last CustomerNumbering that shares `open`.
  n.params.keepOpen = n.open.get();
  return n;
}

shell::NumberMode customerNumberMode(const shell::SavedSettings& s) {
  return shell::numberMode(s, shell::DocumentKind::kCustomer);
}

kv::Result<std::string> customerNumber(const shell::SavedSettings& s, const CustomerNumbering& n, bool take,
                                       const Date& date) {
  return shell::documentNumber(s, n.where, shell::DocumentKind::kCustomer, take, date, n.params);
}

kv::Status applyMasterFormDefaults(kv::Cursor& customers) {
  // Stops at the first field that cannot be set; the fields before it keep their new 1.
  for (const char* f : {"sex", "blood", "marrymk", "militatemk"})
    KV_RETURN_IF_ERROR(customers.set(f, kv::Value::decimal(kv::Decimal::fromInt(1))));
  return kv::Status::Ok();
}

// "A12" becomes "A12" and seven blanks; a twelve-character entry loses its last two characters.
std::string padCtmno(std::string_view typed) { return kv::text::pad(typed, kCtmnoWidth); }

namespace {

// Walks the live stored rows of the cursor's table; `visit` returns true to
// stop.  The table is refreshed first so rows stored by other workstations
// are seen.
template <typename F>
kv::Status forEachStored(kv::Cursor& customers, F&& visit) {
  kv::Table& t = *customers.handle().table;
  if (kv::Status st = t.refresh(); !st.ok()) return st;
  uint32_t r = 0;
  for (;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    r = *next;
    // Record number 0 marks the end of the table, so an empty table ends here on the first pass
    // without calling `visit`.
    if (r == 0) return kv::Status::Ok();
    kv::Result<std::string_view> rec = t.recordView(r);
    if (!rec.ok()) return rec.status();
    // The visitor gets its own copy of the record bytes, not the table's view of them.
    kv::Result<bool> stop = visit(t, r, std::string(*rec));
    if (!stop.ok()) return stop.status();
    if (*stop) return kv::Status::Ok();
  }
}

kv::Result<int> tableField(kv::Cursor& customers, std::string_view field) {
  // A negative index means the table has no such field; it becomes a failed Result so that no
  // caller reads with it.
  const int i = customers.handle().table->fieldIndex(field);
  if (i < 0) return kv::Status(kv::Code::kNotFound, "客戶資料表沒有欄位 " + std::string(field));
  return i;
}

}  // namespace

kv::Result<std::optional<uint32_t>> findStoredCustomer(kv::Cursor& customers, std::string_view ctmno) {
  kv::Result<int> f = tableField(customers, "ctmno");
  if (!f.ok()) return f.status();
  std::optional<uint32_t> found;
  kv::Status st = forEachStored(customers, [&](kv::Table& t, uint32_t r, const std::string& rec) -> kv::Result<bool> {
    kv::Result<kv::Value> v = t.get(rec, *f);
    if (!v.ok()) return v.status();
    if (kv::text::equal(v->asText(), ctmno)) {
      found = r;
      return true;
    }
    return false;
  });
  if (!st.ok()) return st;
  return found;
}

kv::Result<std::optional<kv::Value>> storedCustomerField(kv::Cursor& customers, std::string_view ctmno,
                                                         std::string_view field) {
  // The field is resolved before the customer is searched, so an unknown field name fails even
  // when the customer does not exist.
  kv::Result<int> f = tableField(customers, field);
  if (!f.ok()) return f.status();
  kv::Result<std::optional<uint32_t>> r = findStoredCustomer(customers, ctmno);
  if (!r.ok()) return r.status();
  if (!*r) return std::optional<kv::Value>();
  kv::Result<kv::Value> v = customers.handle().table->get(**r, *f);
  if (!v.ok()) return v.status();
  return std::optional<kv::Value>(*v);
}

kv::Result<std::string> checkManualNumber(kv::Cursor& customers, std::string_view typed) {
  if (kv::text::trim(typed).empty()) return std::string("S客戶代號不得為空白,請重新輸入!");
  // Padding comes first, so an entry longer than ten characters is compared by its first ten.
  kv::Result<std::optional<uint32_t>> r = findStoredCustomer(customers, padCtmno(typed));
  if (!r.ok()) return r.status();
  if (*r) return std::string(kNumberExists);
  return std::string();
}

bool dtgAllows(const shell::RuntimeContext& ctx, std::string_view dtgno) {
  if (ctx._xDtgmark != 1) return true;
  const std::string code = kv::text::trim(dtgno);
  if (code.empty()) return true;
  std::string_view list = ctx._xDtglist;
  for (;;) {
    const size_t comma = list.find(',');
    // With the list "A1, B2" and the code "B2", the first piece "A1" differs, the prefix up to the
    // comma is dropped, and " B2" trimmed matches. The code "B" matches neither piece.
    if (kv::text::trim(list.substr(0, comma)) == code) return true;
    // No comma left means the last piece has been tested; an empty list also ends here and refuses
    // the code.
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

kv::Result<std::optional<std::string>> findDuplicate(kv::Cursor& customers, std::string_view field,
                                                     std::string_view value) {
  if (kv::text::trim(value).empty()) return std::optional<std::string>();
  kv::Result<int> f = tableField(customers, field);
  if (!f.ok()) return f.status();
  kv::Result<int> key = tableField(customers, "ctmno");
  if (!key.ok()) return key.status();
  // The width comes from the table's own layout, so the search follows a change of the field's
  // length.
  const size_t width = customers.handle().table->layout().fields[*f].length;
  const std::string wanted = kv::text::pad(value, width);
  std::optional<std::string> found;
  kv::Status st = forEachStored(customers, [&](kv::Table& t, uint32_t, const std::string& rec) -> kv::Result<bool> {
    kv::Result<kv::Value> v = t.get(rec, *f);
    if (!v.ok()) return v.status();
    // Plain equality rather than text::equal: both sides are full-width texts, so `wanted` must be
    // padded first or a short value would never match.
    if (v->asText() == wanted) {
      kv::Result<kv::Value> no = t.get(rec, *key);
      if (!no.ok()) return no.status();
      found = no->asText();
      return true;
    }
    return false;
  });
  if (!st.ok()) return st;
  return found;
}

}  // namespace kv::customers
