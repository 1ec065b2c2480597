/*
 * Holds the customer master's rules apart from its window: opening the tables, starting and
 * numbering a new customer, warning of duplicates, placing the cursor and feeding the browse.
 * Browse rows are made from one column table, whose order is also the order of a row's cells, so a
 * sort entry is resolved to a column index and that index picks the cell. Sorting, sort keys and
 * quick find share this lookup and the same split between numeric and text keys, and must stay in
 * step. Where the user's groups limit what may be seen, dtgAllows decides row by row.
 */
#include "customers/customer_master.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "customers/new_customer.h"
#include "engine/decimal.h"
#include "engine/field_values.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/numbering.h"

namespace kv::customers {
namespace {


// A value of another kind, such as text in a number column, counts as 0 rather than as an error.
double numberOf(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kDecimal) return v.asDecimal().toDouble();
  if (v.kind() == kv::Value::Kind::kInt) return v.asInt();
  return 0;
}


// The columns of the browse: header, field, and how the cell and its key
// are made.
enum class Cell { kText, kDate, kNumber };
struct Column {
  const char* header;
  const char* field;
  Cell cell;
  bool sortable;
};
// A column's place here is its cell index in CustomerBrowseRow and is what the two constants below
// refer to, so inserting a column means moving them as well. Headers double as sort entries and
// are matched by their text, so those of sortable columns must differ.
const std::array<Column, kBrowseColumnCount>& columns() {
  static const std::array<Column, kBrowseColumnCount> c = {{
      {"客戶代號", "ctmno", Cell::kText, true},
      {"客戶名稱", "ctmname", Cell::kText, true},
      {"廠商類別", "supkindno", Cell::kText, true},
      {"膚質", "skno", Cell::kText, true},
      {"客戶來源", "csno", Cell::kText, true},
      {"出生日期", "birthdate", Cell::kDate, true},
      {"性別", "sex", Cell::kNumber, false},
      {"客戶等級", "gradeno", Cell::kText, true},
      {"身份證字號", "idno", Cell::kText, true},
      {"拜訪週期", "visitcycle", Cell::kNumber, true},
      {"最後拜訪日", "lastvisit", Cell::kDate, true},
      {"無效客戶", "deathmk", Cell::kNumber, false},
      {"處理人員", "salesno", Cell::kText, true},
      {"電子郵件", "email", Cell::kText, false},
      {"聯絡人", "attention", Cell::kText, true},
      {"電話", "tel1", Cell::kText, true},
      {"行動電話", "motel2", Cell::kText, true},
      {"通訊地址", "addressc", Cell::kText, true},
      {"緊急聯絡人", "clamanter", Cell::kText, true},
      {"緊急聯絡電話", "clamtel", Cell::kText, false},
      {"Call Out", "cout", Cell::kNumber, true},
  }};
  return c;
}

constexpr int kVisitcycleColumn = 9;
constexpr int kCoutColumn = 20;

// These are the sortable number columns. Their cells hold plain digits, which would sort "10"
// before "9", so they are compared by the doubles kept in the row. Another number column made
// sortable has to be added here and in numericKeyOf.
bool numericKey(int column) { return column == kVisitcycleColumn || column == kCoutColumn; }
// Whatever is not the visitcycle column yields cout, so callers test numericKey first.
double numericKeyOf(const CustomerBrowseRow& r, int column) {
  return column == kVisitcycleColumn ? r.visitcycle : r.cout;
}

}  // namespace

// Failure to open the customer table ends the opening, but a lookup table that does not open is
// passed over. The customer table is selected last, so that it is the current one afterwards.
kv::Status openMasterTables(kv::Workspace& ws) {
  kv::OpenOptions o;
  o.order = kCustomerOrder;
  o.buffering = kv::Buffering::kOptimisticRow;
  kv::Result<kv::Cursor*> customers = ws.useTable("qz!qzctm", o);
  if (!customers.ok()) return customers.status();
  const std::pair<const char*, const char*> lists[] = {
      {"qz!supkind", "supkindn"}, {"qz!sktype", "sktypen"},   {"qz!ctmsource", "ctmsourcen"},
      {"qz!ctmgrade", "ctmgraden"}, {"qz!job", "jobn"},       {"qz!posin", "posinn"},
      {"qz!ctmarea", "ctmarean"}, {"qz!dtg", "dtgn"},        {"yq!sales", ""}};
  for (const auto& [table, tag] : lists) {
    kv::OpenOptions l;
    l.order = tag;
    (void)ws.useTable(table, l);
  }
  return ws.select(kCustomerAlias);
}

// The result keeps a pointer to ws, so the workspace must outlive it.
CustomerNumbering masterNumbering(const shell::RuntimeContext& ctx, kv::Workspace& ws) {
  CustomerNumbering n = customerNumbering(ctx, ctx.startFolder + "/data");
  n.where.yqFolder = n.where.qzFolder;
  n.params.workspace = &ws;
  return n;
}

// The defaults go in first because the values set after them must win. Outside manual numbering
// datadate is set to today, and the numbering calls below read that date. dtgno is written in
// either case, as empty text when the group box is not shown.
kv::Status startNewCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers) {
  KV_RETURN_IF_ERROR(applyMasterFormDefaults(customers));
  if (customerNumberMode(ctx) != shell::NumberMode::kManual)
    KV_RETURN_IF_ERROR(customers.set("datadate", kv::Value::date(ctx._xToday)));
  if (!kv::text::trim(ctx._xPuser).empty()) KV_RETURN_IF_ERROR(customers.set("salesno", kv::Value::text(ctx._xPuser)));
  const std::string group = groupBoxShown(ctx) ? ctx._xNowdtgno : std::string();
  return customers.set("dtgno", kv::Value::text(group));
}

// Makes the same call as takeMasterNumber but passes false and leaves the record's ctmno alone.
kv::Result<std::string> previewMasterNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n,
                                            kv::Cursor& customers) {
  return customerNumber(ctx, n, false, dateOf(customers, "datadate"));
}

// In manual mode ctmno stays as entered. Otherwise it is written after the number has been
// obtained, so a failed numbering leaves the record unchanged.
kv::Status takeMasterNumber(const shell::RuntimeContext& ctx, const CustomerNumbering& n, kv::Cursor& customers) {
  if (customerNumberMode(ctx) == shell::NumberMode::kManual) return kv::Status::Ok();
  kv::Result<std::string> taken = customerNumber(ctx, n, true, dateOf(customers, "datadate"));
  if (!taken.ok()) return taken.status();
  return customers.set("ctmno", kv::Value::text(*taken));
}

// Returns the message with the number of the first match in record order, or empty text when there
// is none, the value is blank or the field is not listed. Each field is compared with itself
// alone: a motel value is not looked for in motel2.
kv::Result<std::string> masterDuplicateWarning(kv::Cursor& customers, std::string_view field, std::string_view value,
                                               std::string_view ownNo) {
  static const std::pair<const char*, const char*> messages[] = {
      {"ctmname", "S 有相同之客戶名稱,客戶代號為 "},
      {"motel", "S 有相同之行動電話,客戶代號為 "},
      {"tel1", "S 有相同之電話,客戶代號為 "},
      {"motel2", "S 有相同之行動電話,客戶代號為 "}};
  const char* message = nullptr;
  for (const auto& [f, m] : messages)
    if (field == f) message = m;
  if (!message || kv::text::trim(value).empty()) return std::string();
  // Every stored row, read as stored: a customer being edited is skipped by
  // its number, never by the row under the cursor.
  kv::Table& t = *customers.handle().table;
  KV_RETURN_IF_ERROR(t.refresh());
  const int f = t.fieldIndex(field), key = t.fieldIndex("ctmno");
  if (f < 0 || key < 0) return kv::Status(kv::Code::kNotFound, "客戶檔 qzctm 缺少欄位 " + std::string(field));
  // Stored text comes back at full field width, so the value is brought to that width too: in a
  // field 10 wide, "ABC" is compared as "ABC" and seven blanks.
  const std::string wanted = kv::text::pad(kv::text::cut(value, t.layout().fields[f].length), t.layout().fields[f].length);
  const std::string own = padCtmno(ownNo);
  for (uint32_t r = 0;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    r = *next;
    // Record number 0 both starts the walk and marks its end.
    if (r == 0) return std::string();
    kv::Result<kv::Value> v = t.get(r, f);
    if (!v.ok()) return v.status();
    if (v->asText() != wanted) continue;
    kv::Result<kv::Value> no = t.get(r, key);
    if (!no.ok()) return no.status();
    if (no->asText() == own) continue;
    return std::string(message) + kv::text::rtrim(no->asText());
  }
}

// Looks at the first row alone. If its group is barred, the cursor is left past the last row
// instead of searching on, unlike firstVisibleCustomer.
kv::Status openingPosition(const shell::RuntimeContext& ctx, kv::Cursor& customers) {
  KV_RETURN_IF_ERROR(customers.goTop());
  if (ctx._xDtgmark != 1 || customers.eof() || dtgAllows(ctx, textOf(customers, "dtgno"))) return kv::Status::Ok();
  KV_RETURN_IF_ERROR(customers.goBottom());
  return customers.skip();
}

namespace {

// The first customer the user may see; past the last when none is.
kv::Status firstVisibleCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers) {
  for (kv::Status st = customers.goTop(); !customers.eof(); st = customers.skip()) {
    KV_RETURN_IF_ERROR(st);
    if (dtgAllows(ctx, textOf(customers, "dtgno"))) return kv::Status::Ok();
  }
  return kv::Status::Ok();
}

}  // namespace

// With a blank number the cursor stays put unless the user comes from the browse. A customer in a
// barred group is treated like one not found, and both lead to the first visible customer.
kv::Status positionOnCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers, std::string_view ctmno,
                              bool afterBrowse) {
  if (kv::text::trim(ctmno).empty()) return afterBrowse ? firstVisibleCustomer(ctx, customers) : kv::Status::Ok();
  kv::Result<bool> found = customers.seek({kv::Value::text(padCtmno(ctmno))}, true);
  if (!found.ok()) return found.status();
  if (*found && dtgAllows(ctx, textOf(customers, "dtgno"))) return kv::Status::Ok();
  return firstVisibleCustomer(ctx, customers);
}

// ---- The customer browse -------------------------------------------------------

namespace {

// One browse row from a reader of its fields.
template <class Get>
kv::Result<CustomerBrowseRow> browseRowFrom(Get get, shell::DateOrder order) {
  CustomerBrowseRow row;
  for (const Column& c : columns()) {
    kv::Result<kv::Value> v = get(c.field);
    if (!v.ok()) return v.status();
    switch (c.cell) {
      case Cell::kText: row.cells.push_back(v->kind() == kv::Value::Kind::kText ? v->asText() : std::string()); break;
      case Cell::kDate:
        row.cells.push_back(shell::dateText(v->kind() == kv::Value::Kind::kDate ? v->asDate() : kv::Date(), order));
        break;
      // The cell drops the fraction, so 7.5 shows as 7; the doubles set below keep it for sorting.
      case Cell::kNumber: row.cells.push_back(std::to_string(static_cast<long long>(numberOf(*v)))); break;
    }
  }
  kv::Result<kv::Value> cycle = get("visitcycle"), cout = get("cout");
  if (cycle.ok()) row.visitcycle = numberOf(*cycle);
  if (cout.ok()) row.cout = numberOf(*cout);
  return row;
}

}  // namespace

// Visits the permitted rows in the cursor's current order and then returns to the top. The
// callback must not move the cursor, since the walk goes on from its position, and must copy a row
// it wants to keep.
kv::Status forEachCustomerBrowseRow(const shell::RuntimeContext& ctx, kv::Cursor& customers, shell::DateOrder order,
                                    const std::function<void(uint32_t recno, const CustomerBrowseRow& row)>& visit) {
  for (kv::Status st = customers.goTop(); !customers.eof(); st = customers.skip()) {
    KV_RETURN_IF_ERROR(st);
    if (!dtgAllows(ctx, textOf(customers, "dtgno"))) continue;
    kv::Result<CustomerBrowseRow> row = browseRowFrom([&](const char* f) { return customers.get(f); }, order);
    if (!row.ok()) return row.status();
    visit(customers.recno(), *row);
  }
  return customers.goTop();
}

kv::Result<std::vector<CustomerBrowseRow>> customerBrowseRows(const shell::RuntimeContext& ctx, kv::Cursor& customers,
                                                              shell::DateOrder order) {
  std::vector<CustomerBrowseRow> rows;
  KV_RETURN_IF_ERROR(forEachCustomerBrowseRow(ctx, customers, order,
                                              [&](uint32_t, const CustomerBrowseRow& r) { rows.push_back(r); }));
  return rows;
}

// Moves no cursor and does not ask dtgAllows, so the caller has to check the group.
kv::Result<CustomerBrowseRow> customerBrowseRowAt(kv::Table& table, uint32_t recno, shell::DateOrder order) {
  return browseRowFrom([&](const char* f) { return table.get(recno, f); }, order);
}

// Gives a field name for sortable text columns alone; dates, numbers and unknown entries give
// empty text.
std::string customerBrowseField(std::string_view entry) {
  const int col = customerBrowseColumn(entry);
  if (col < 0 || numericKey(col)) return std::string();
  const Column& c = columns()[static_cast<size_t>(col)];
  return c.cell == Cell::kText ? c.field : std::string();
}

const std::vector<const char*>& customerBrowseHeaders() {
  static const std::vector<const char*> h = [] {
    std::vector<const char*> out;
    for (const Column& c : columns()) out.push_back(c.header);
    return out;
  }();
  return h;
}

std::vector<std::string> customerBrowseSortEntries() {
  std::vector<std::string> out;
  for (const Column& c : columns())
    if (c.sortable) out.emplace_back(c.header);
  return out;
}

// Returns -1 for a column that exists but is not sortable, just as for an unknown header.
int customerBrowseColumn(std::string_view entry) {
  for (size_t i = 0; i < columns().size(); ++i)
    if (columns()[i].sortable && entry == columns()[i].header) return static_cast<int>(i);
  return -1;
}

// Returns indexes into rows and leaves rows itself alone. Sorting starts from row order, so ties
// keep that order and not the one in current: visitcycle values 30, 7, 30 give 1, 0, 2.
std::vector<size_t> customerBrowseOrder(const std::vector<CustomerBrowseRow>& rows, std::string_view entry,
                                        const std::vector<size_t>& current) {
  const int col = customerBrowseColumn(entry);
  if (col < 0) return current;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const size_t c = static_cast<size_t>(col);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (numericKey(col)) return numericKeyOf(rows[a], col) < numericKeyOf(rows[b], col);
    return rows[a].cells[c] < rows[b].cells[c];  // byte order of the stored text
  });
  return order;
}

namespace {
// A number as digits that sort byte by byte as the numbers do.
std::string sortableNumber(double v) {
  char out[48];
  if (v < 0) std::snprintf(out, sizeof out, "-%030.6f", 1e12 + v);
  else std::snprintf(out, sizeof out, "0%030.6f", v);
  return out;
}
}  // namespace

// Comparing these keys byte by byte follows the comparison in customerBrowseOrder, down to the six
// decimals a numeric key keeps.
std::optional<std::string> customerSortKey(const CustomerBrowseRow& row, std::string_view entry) {
  const int col = customerBrowseColumn(entry);
  if (col < 0) return std::nullopt;
  if (numericKey(col)) return sortableNumber(numericKeyOf(row, col));
  return row.cells[static_cast<size_t>(col)];
}

// Builds its key the way customerSortKey does, so the two can be compared directly. Text that is
// no number looks for 0 in a numeric column.
std::optional<std::string> customerFindKey(std::string_view entry, std::string_view text) {
  const int col = customerBrowseColumn(entry);
  if (col < 0) return std::nullopt;
  const std::string wanted = kv::text::trim(text);
  if (!numericKey(col)) return wanted;
  std::optional<kv::Decimal> d = kv::Decimal::parse(wanted);
  return sortableNumber(d ? d->toDouble() : 0);
}

// Returns a position in order, not a row index, and needs order sorted by the same entry. With
// keys A01, A05, B02, the text A03 gives 1 and C gives 3, the size, meaning nothing at or after
// it. Blank text or an unknown entry gives 0.
size_t customerQuickFind(const std::vector<CustomerBrowseRow>& rows, const std::vector<size_t>& order,
                         std::string_view entry, std::string_view text) {
  const std::string wanted = kv::text::trim(text);
  if (wanted.empty()) return 0;
  const int col = customerBrowseColumn(entry);
  if (col < 0) return 0;
  double number = 0;
  if (numericKey(col)) {
    std::optional<kv::Decimal> d = kv::Decimal::parse(wanted);
    number = d ? d->toDouble() : 0;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const CustomerBrowseRow& r = rows[order[i]];
    // A cell with trailing blanks still matches its trimmed text, because the longer string
    // compares as greater.
    const bool atOrAfter = numericKey(col) ? numericKeyOf(r, col) >= number
                                           : r.cells[static_cast<size_t>(col)].compare(wanted) >= 0;
    if (atOrAfter) return i;
  }
  return order.size();
}

}  // namespace kv::customers
