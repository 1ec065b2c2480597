/*
 * Finds service tickets in the stored qzcrm rows for the query window and the ticket browse, and
 * checks them against the user's data groups. A query with a typed number goes straight to the
 * group check; a blank number first collects matching rows, writes them to a temporary table and
 * lets the caller's pick function choose one. The browse either reads and sorts whole rows in
 * memory or walks an index, where single customers are checked and a start date is searched
 * instead. Both share the row scan and the customer lookups, and failures travel back as a status.
 */
#include "tickets/ticket_query.h"

#include <algorithm>
#include <map>
#include <optional>

#include "engine/index_lookup.h"
#include "engine/predicate.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/lookup_logic.h"
#include "shell/temp_files.h"

namespace kv::tickets {

namespace {

// A customer as the ticket lists need it.
struct CustomerInfo {
  std::string ctmname, dtgno;
};

// Every stored customer by its number (trailing blanks aside).
kv::Result<std::map<std::string, CustomerInfo>> storedCustomers(kv::Cursor& customers);

// The map is keyed by right-trimmed numbers, so the looked-up number is trimmed the same way. The
// pointer refers into `all` and is valid only while that map lives; null means no such customer is
// stored.
const CustomerInfo* customerOf(const std::map<std::string, CustomerInfo>& all, std::string_view ctmno) {
  auto it = all.find(kv::text::rtrim(ctmno));
  return it == all.end() ? nullptr : &it->second;
}

// The stored number, blank-padded to its width, and the trimmed typed one
// agree over the length of the shorter (a shorter typed number finds the
// longer numbers beginning with it; a blank stored number is never found).
// Equal bytes from the start keep character boundaries in step.
bool agreeOverShorter(std::string_view field, std::string_view value) {
  // Stored "A001      " and typed "A0" are compared over 2 bytes and agree; typed "A002" compares
  // 4 bytes and does not. An empty typed value gives n = 0 and agrees with everything, so the
  // caller must rule it out first.
  const size_t n = std::min(field.size(), value.size());
  return field.substr(0, n) == value.substr(0, n);
}

// Visits every live stored row of `t` with its raw record.
template <class F>
kv::Status eachRow(kv::Table& t, F&& f) {
  if (kv::Status st = t.refresh(); !st.ok()) return st;
  // Record number 0 serves both as the position before the first row and as the answer that no
  // live row is left, which ends the scan with an OK status.
  uint32_t r = 0;
  for (;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) return kv::Status();
    kv::Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    // A status that is not OK stops the scan and becomes its result. A callback that only wants to
    // skip a row must therefore return an OK status.
    if (kv::Status st = f(r, *rec); !st.ok()) return st;
  }
}

kv::Result<std::string> textField(kv::Table& t, const std::string& rec, int field) {
  kv::Result<kv::Value> v = t.get(rec, field);
  if (!v.ok()) return v.status();
  return v->asText();
}

kv::Result<std::map<std::string, CustomerInfo>> storedCustomers(kv::Cursor& customers) {
  kv::Table& t = *customers.handle().table;
  const int fNo = t.fieldIndex("ctmno"), fName = t.fieldIndex("ctmname"), fGroup = t.fieldIndex("dtgno");
  if (fNo < 0 || fName < 0 || fGroup < 0) return kv::Status(kv::Code::kNotFound, "customer fields missing");
  std::map<std::string, CustomerInfo> out;
  kv::Status st = eachRow(t, [&](uint32_t, const std::string& rec) -> kv::Status {
    kv::Result<std::string> no = textField(t, rec, fNo), name = textField(t, rec, fName),
                            group = textField(t, rec, fGroup);
    if (!no.ok()) return no.status();
    if (!name.ok()) return name.status();
    if (!group.ok()) return group.status();
    // emplace leaves an existing key alone, so among rows with the same number the first one wins.
    // storedCustomer relies on the same rule; overwriting here would make the lists and the single
    // lookups disagree.
    out.emplace(kv::text::rtrim(*no), CustomerInfo{*name, *group});
    return kv::Status();
  });
  if (!st.ok()) return st;
  return out;
}

// The stored customers when data groups apply (the only time the lists need
// them); an empty map otherwise.
kv::Result<std::map<std::string, CustomerInfo>> customersForGroups(const shell::RuntimeContext& ctx,
                                                                   kv::Cursor& customers) {
  // The empty map means "not read", not "no customers". Callers must test the group switch before
  // looking anyone up, or every ticket would seem to lack its customer.
  if (ctx._xDtgmark != 1) return std::map<std::string, CustomerInfo>();
  return storedCustomers(customers);
}

// The record of the first live row of `t` whose field `field` equals
// `value`: through the field's index when it has one, else by reading the
// rows.
kv::Result<std::optional<std::string>> firstRecordWith(kv::Table& t, const char* field, std::string_view value) {
  const int fi = t.fieldIndex(field);
  if (fi < 0) return kv::Status(kv::Code::kNotFound, std::string("no field ") + field);
  kv::Result<std::optional<uint32_t>> seek = kv::firstRowWithValue(t, field, value);
  if (!seek.ok()) return seek.status();
  // The lookup has three outcomes besides failure: no value means the field has no usable index
  // and the rows must be read; 0 means the index was searched and holds no such value; any other
  // number is the row found.
  if (*seek) {
    if (**seek == 0) return std::optional<std::string>();
    kv::Result<std::string> rec = t.readRecord(**seek);
    if (!rec.ok()) return rec.status();
    return std::optional<std::string>(*rec);
  }
  std::optional<std::string> found;
  kv::Status st = eachRow(t, [&](uint32_t, const std::string& rec) -> kv::Status {
    // eachRow can be ended early only by an error status, so once a match is held the remaining
    // rows are passed over and the first match is kept.
    if (found) return kv::Status();
    kv::Result<std::string> no = textField(t, rec, fi);
    if (!no.ok()) return no.status();
    if (kv::text::equal(*no, value)) found = rec;
    return kv::Status();
  });
  if (!st.ok()) return st;
  return found;
}

// The stored ticket of that number (whole value, trailing blanks aside).
kv::Result<std::optional<std::string>> storedTicket(kv::Cursor& tickets, std::string_view number) {
  return firstRecordWith(*tickets.handle().table, "tradeno", number);
}

// The stored customer of that number (the first row of it, as
// storedCustomers keeps it).
kv::Result<std::optional<CustomerInfo>> storedCustomer(kv::Cursor& customers, std::string_view ctmno) {
  kv::Table& t = *customers.handle().table;
  kv::Result<std::optional<std::string>> rec = firstRecordWith(t, "ctmno", kv::text::rtrim(ctmno));
  if (!rec.ok()) return rec.status();
  // A missing customer is an empty value and not an error, which lets each caller decide what it
  // means: groupChecked lets the ticket through, browseShowsCustomer hides it.
  if (!*rec) return std::optional<CustomerInfo>();
  kv::Result<std::string> name = textField(t, **rec, t.fieldIndex("ctmname")),
                          group = textField(t, **rec, t.fieldIndex("dtgno"));
  if (!name.ok()) return name.status();
  if (!group.ok()) return group.status();
  return std::optional<CustomerInfo>(CustomerInfo{*name, *group});
}

}  // namespace

std::string padTradeno(std::string_view s) {
  return kv::text::pad(s, kTradenoWidth);
}

// This is the strict test, under which a blank code fails. The browse uses
// framework::dataGroupPasses instead, which accepts a blank code, so the two are not
// interchangeable.
bool dtgMember(const shell::RuntimeContext& ctx, std::string_view dtgno) {
  return framework::dtgListHas(ctx._xDtglist, dtgno);
}

kv::Result<std::vector<uint32_t>> matchingTickets(const shell::RuntimeContext& ctx, kv::Cursor& tickets,
                                                  kv::Cursor& customers, const TicketCriteria& c) {
  kv::Table& t = *tickets.handle().table;
  // Trailing blanks must go because agreeOverShorter compares as many bytes as the typed number
  // has: "C12" finds "C12" and "C125", whereas "C12" with its padding would find only the exact
  // number.
  const std::string customer = kv::text::rtrim(kv::text::cut(c.customer, kTradenoWidth));
  const std::string handler = padTradeno(c.handler);

  // Both ends are inclusive, so equal dates select a single day, and a start later than the end
  // selects nothing.
  std::vector<kv::Predicate> typed = {
      kv::Predicate::compare("tradedate", kv::CompareOp::kGe, kv::Value::date(c.from)),
      kv::Predicate::compare("tradedate", kv::CompareOp::kLe, kv::Value::date(c.to)),
  };
  // The handler counts only when no customer was entered. It is already padded to ten characters
  // here, so an empty entry is ten blanks and has to be trimmed before the test.
  if (customer.empty() && !kv::text::trim(handler).empty())
    typed.push_back(kv::Predicate::equals("salesno", kv::Value::text(handler)));
  // Field names are turned into indexes once, before the scan, so evaluating a row only has to
  // fetch values by index.
  kv::Result<kv::Predicate::Bound> bound =
      kv::Predicate::allOf(typed).bind([&t](std::string_view name) { return t.fieldIndex(name); });
  if (!bound.ok()) return bound.status();

  const bool groups = ctx._xDtgmark == 1;
  kv::Result<std::map<std::string, CustomerInfo>> got = customersForGroups(ctx, customers);
  if (!got.ok()) return got.status();
  const std::map<std::string, CustomerInfo>& all = *got;
  const int fNo = t.fieldIndex("tradeno"), fDate = t.fieldIndex("tradedate"), fCtm = t.fieldIndex("ctmno");
  if (fNo < 0 || fDate < 0 || fCtm < 0) return kv::Status(kv::Code::kNotFound, "ticket fields missing");

  struct Hit {
    kv::Date date;
    std::string no;
    uint32_t row;
  };
  std::vector<Hit> hits;
  kv::Status st = eachRow(t, [&](uint32_t r, const std::string& rec) -> kv::Status {
    // Rejected rows leave through an OK status, which moves the scan on to the next row. The date
    // and handler test comes first, then the customer, then the group, and only rows passing all
    // of them have their sort values read.
    kv::Result<bool> ok = bound->eval([&](int f) { return t.get(rec, f); });
    if (!ok.ok()) return ok.status();
    if (!*ok) return kv::Status();
    kv::Result<std::string> ctm = textField(t, rec, fCtm);
    if (!ctm.ok()) return ctm.status();
    if (!customer.empty() && !agreeOverShorter(*ctm, customer)) return kv::Status();
    if (groups) {
      const CustomerInfo* who = customerOf(all, *ctm);
      if (!who || !dtgMember(ctx, who->dtgno)) return kv::Status();
    }
    kv::Result<kv::Value> d = t.get(rec, fDate);
    if (!d.ok()) return d.status();
    kv::Result<std::string> no = textField(t, rec, fNo);
    if (!no.ok()) return no.status();
    hits.push_back({d->asDate(), *no, r});
    return kv::Status();
  });
  if (!st.ok()) return st;
  // Date decides first and the ticket number breaks ties; rows equal in both keep their record
  // order because the sort is stable. The resulting order is also the order in which
  // writeTicketResult appends the rows.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.date != b.date) return a.date < b.date;
    return kv::text::compare(a.no, b.no) < 0;
  });
  std::vector<uint32_t> rows;
  rows.reserve(hits.size());
  for (const Hit& h : hits) rows.push_back(h.row);
  return rows;
}

kv::Result<std::string> groupChecked(const shell::RuntimeContext& ctx, kv::Cursor& tickets, kv::Cursor& customers,
                                     std::string_view number) {
  if (ctx._xDtgmark != 1) return std::string(number);
  kv::Result<std::optional<std::string>> rec = storedTicket(tickets, number);
  if (!rec.ok()) return rec.status();
  // A number without a stored ticket has no customer to check and comes back unchanged. This is
  // also how the "NOSHOW" answer of a quit pick list gets through the check.
  if (!*rec) return std::string(number);
  kv::Table& t = *tickets.handle().table;
  kv::Result<std::string> ctm = textField(t, **rec, t.fieldIndex("ctmno"));
  if (!ctm.ok()) return ctm.status();
  kv::Result<std::optional<CustomerInfo>> who = storedCustomer(customers, *ctm);
  if (!who.ok()) return who.status();
  // Only a stored customer with a non-blank code outside the list refuses the ticket.
  // matchingTickets is stricter and also drops missing customers and blank codes, so a typed
  // number can pass although the list would not offer it.
  if (*who && !kv::text::trim((*who)->dtgno).empty() && !dtgMember(ctx, (*who)->dtgno))
    return std::string(kTradenoWidth, ' ');
  return std::string(number);
}

kv::Status writeTicketResult(kv::Cursor& tickets, kv::Cursor& customers, kv::Cursor& supkinds,
                             const std::vector<uint32_t>& rows, const std::string& path) {
  kv::Table& src = *tickets.handle().table;
  kv::Table& ctm = *customers.handle().table;
  kv::Table& sk = *supkinds.handle().table;
  std::vector<kv::FieldSpec> specs;
  for (const kv::FieldInfo& f : src.layout().fields) {
    if (f.flags & 0x01) continue;  // system fields (null flags) are not copied
    specs.push_back({f.name, f.type, f.length, f.decimals});
  }
  // Takes the type and width from the table that owns the field, so a copied name or code fits its
  // column in the result.
  auto specOf = [](kv::Table& t, const char* name) -> kv::Result<kv::FieldSpec> {
    const int i = t.fieldIndex(name);
    if (i < 0) return kv::Status(kv::Code::kNotFound, std::string("no field ") + name);
    const kv::FieldInfo& f = t.layout().fields[i];
    return kv::FieldSpec{f.name, f.type, f.length, f.decimals};
  };
  // Marks how many leading specs come from qzcrm itself. The copy loop below stops at this count,
  // so the three looked-up columns must be added after it.
  const size_t own = specs.size();
  for (auto [t, name] : {std::pair<kv::Table*, const char*>{&ctm, "ctmname"}, {&ctm, "dtgno"}, {&sk, "skindname"}}) {
    kv::Result<kv::FieldSpec> s = specOf(*t, name);
    if (!s.ok()) return s.status();
    specs.push_back(*s);
  }

  // Read whether or not data groups apply, unlike in matchingTickets, because the result always
  // carries the customer's name.
  kv::Result<std::map<std::string, CustomerInfo>> all = storedCustomers(customers);
  if (!all.ok()) return all.status();
  std::map<std::string, std::string> kinds;
  const int fKind = sk.fieldIndex("supkindno"), fKindName = sk.fieldIndex("skindname");
  kv::Status st = eachRow(sk, [&](uint32_t, const std::string& rec) -> kv::Status {
    kv::Result<std::string> k = textField(sk, rec, fKind), n = textField(sk, rec, fKindName);
    if (!k.ok()) return k.status();
    if (!n.ok()) return n.status();
    kinds.emplace(kv::text::rtrim(*k), *n);
    return kv::Status();
  });
  if (!st.ok()) return st;

  // The file is created only after both lookup lists were read, so a failure in reading them
  // leaves nothing at `path`.
  kv::Result<std::unique_ptr<kv::Table>> made = kv::Table::create(path, specs);
  if (!made.ok()) return made.status();
  kv::Table& dst = **made;
  const int fCtm = src.fieldIndex("ctmno"), fSup = src.fieldIndex("supkindno");
  for (uint32_t r : rows) {
    kv::Result<std::string> rec = src.readRecord(r);
    if (!rec.ok()) return rec.status();
    // Starting from a blank record is what leaves ctmname, dtgno and skindname blank when the
    // customer or the category is not found below.
    std::string out = dst.blankRecord();
    for (size_t i = 0; i < own; ++i) {
      // The source field is found by name because skipped system fields shift the positions: if
      // field 2 of qzcrm is skipped, specs[2] describes its field 3.
      kv::Result<kv::Value> v = src.get(*rec, src.fieldIndex(specs[i].name));
      if (!v.ok()) return v.status();
      if (kv::Status s = dst.set(out, specs[i].name, *v); !s.ok()) return s;
    }
    kv::Result<std::string> c = textField(src, *rec, fCtm), k = textField(src, *rec, fSup);
    if (!c.ok()) return c.status();
    if (!k.ok()) return k.status();
    if (const CustomerInfo* who = customerOf(*all, *c)) {
      if (kv::Status s = dst.set(out, "ctmname", kv::Value::text(who->ctmname)); !s.ok()) return s;
      if (kv::Status s = dst.set(out, "dtgno", kv::Value::text(who->dtgno)); !s.ok()) return s;
    }
    if (auto it = kinds.find(kv::text::rtrim(*k)); it != kinds.end())
      if (kv::Status s = dst.set(out, "skindname", kv::Value::text(it->second)); !s.ok()) return s;
    kv::Result<uint32_t> a = dst.append(out);
    if (!a.ok()) return a.status();
  }
  // Closing is part of the result, so a failure here is reported too. The table must be closed by
  // now because it is next opened exclusively for the pick.
  return dst.close();
}

kv::Result<kv::Cursor*> openBeside(kv::Workspace& ws, const char* alias, const char* table, const char* tag) {
  // A cursor that is already open is handed back as it stands; `table` and `tag` are then ignored
  // and its current order is kept.
  if (kv::Cursor* open = ws.cursor(alias)) return open;
  kv::Cursor* caller = ws.selected();
  const std::string callerAlias = caller ? caller->alias() : std::string();
  kv::OpenOptions o;
  o.alias = alias;
  o.order = tag;
  kv::Result<kv::Cursor*> opened = ws.useTable(table, o);
  // Runs before the outcome of the opening is looked at, so the caller's cursor is selected again
  // even when the opening failed. If nothing was selected before, there is nothing to restore.
  if (!callerAlias.empty()) (void)ws.select(callerAlias);
  return opened;
}

kv::Result<std::string> runTicketQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, const TicketCriteria& c,
                                       const std::function<std::string(kv::Cursor& result)>& pick) {
  kv::Cursor* tickets = ws.cursor("qzcrm");
  kv::Cursor* customers = ws.cursor("qzctm");
  if (!tickets || !customers) return kv::Status(kv::Code::kNotFound, "qzcrm and qzctm must be open");
  std::string number = padTradeno(c.number);
  // Only a blank number brings the dates, customer and handler into play; with a number typed they
  // are ignored.
  if (kv::text::trim(number).empty()) {
    kv::Result<kv::Cursor*> opened = openBeside(ws, "supkind", "qz!supkind", "supkinds");
    if (!opened.ok()) return opened.status();
    kv::Cursor* kinds = *opened;
    kv::Result<std::vector<uint32_t>> rows = matchingTickets(ctx, *tickets, *customers, c);
    if (!rows.ok()) return rows.status();
    kv::Result<std::string> picked = shell::withTempTable(
        ctx, ws, [&](const std::string& path) { return writeTicketResult(*tickets, *customers, *kinds, *rows, path); },
        pick);
    if (!picked.ok()) return picked.status();
    // The answer is not padded, so a quit pick list stays the six-character "NOSHOW" and remains
    // distinct from the ten-character value for quitting the query window.
    number = *picked;
  }
  kv::Result<std::string> checked = groupChecked(ctx, *tickets, *customers, number);
  if (!checked.ok()) return checked.status();
  // Reached only when every step succeeded; after an error ctx.cTradeno still holds its previous
  // value.
  ctx.cTradeno = *checked;
  if (ws.cursor("qzcrm_v")) (void)ws.select("qzcrm_v");
  return *checked;
}

kv::Result<NumberEcho> echoOfNumber(kv::Cursor& tickets, kv::Cursor& customers, std::string_view number) {
  NumberEcho e;
  // A blank or unknown number is an ordinary answer with `found` false and empty fields, not an
  // error.
  if (kv::text::trim(number).empty()) return e;
  kv::Result<std::optional<std::string>> rec = storedTicket(tickets, number);
  if (!rec.ok()) return rec.status();
  if (!*rec) return e;
  kv::Table& t = *tickets.handle().table;
  kv::Result<std::string> ctm = textField(t, **rec, t.fieldIndex("ctmno"));
  kv::Result<std::string> sales = textField(t, **rec, t.fieldIndex("salesno"));
  kv::Result<kv::Value> d = t.get(**rec, t.fieldIndex("tradedate"));
  if (!ctm.ok()) return ctm.status();
  if (!sales.ok()) return sales.status();
  if (!d.ok()) return d.status();
  kv::Result<std::optional<CustomerInfo>> who = storedCustomer(customers, *ctm);
  if (!who.ok()) return who.status();
  e.found = true;
  e.ctmno = *ctm;
  e.salesno = *sales;
  e.tradedate = d->asDate();
  // A ticket whose customer row is missing still counts as found; only the name stays empty.
  if (*who) e.ctmname = (*who)->ctmname;
  return e;
}

kv::Result<std::vector<uint32_t>> browseTickets(const shell::RuntimeContext& ctx, kv::Cursor& tickets,
                                                kv::Cursor& customers) {
  kv::Table& t = *tickets.handle().table;
  const bool groups = ctx._xDtgmark == 1;
  kv::Result<std::map<std::string, CustomerInfo>> got = customersForGroups(ctx, customers);
  if (!got.ok()) return got.status();
  const std::map<std::string, CustomerInfo>& all = *got;
  const int fNo = t.fieldIndex("tradeno"), fCtm = t.fieldIndex("ctmno");
  std::vector<std::pair<std::string, uint32_t>> hits;
  kv::Status st = eachRow(t, [&](uint32_t r, const std::string& rec) -> kv::Status {
    if (groups) {
      kv::Result<std::string> ctm = textField(t, rec, fCtm);
      if (!ctm.ok()) return ctm.status();
      const CustomerInfo* who = customerOf(all, *ctm);
      // A ticket without a stored customer is hidden while groups apply, but one whose customer
      // has a blank code is shown. browseShowsCustomer must keep the same rule, since it decides
      // for the browse read through an index.
      if (!who || !framework::dataGroupPasses(ctx, who->dtgno)) return kv::Status();
    }
    kv::Result<std::string> no = textField(t, rec, fNo);
    if (!no.ok()) return no.status();
    hits.push_back({*no, r});
    return kv::Status();
  });
  if (!st.ok()) return st;
  // Highest number first; rows with the same number stay in record order.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return kv::text::compare(a.first, b.first) > 0; });
  std::vector<uint32_t> rows;
  for (const auto& h : hits) rows.push_back(h.second);
  return rows;
}

// These texts are compared literally in browseKey, browseStartsAtLast and browseIndexedField, so a
// changed entry must be changed there as well. The list is built once and the reference stays
// valid.
const std::vector<std::string>& browseSortEntries() {
  static const std::vector<std::string> entries = {"服務單號", "服務日期", "客戶代號", "廠商類別", "處理人員",
                                                   "大分類",   "中分類",   "細分類",   "服務結果"};
  return entries;
}

// Sorting by an entry is ascending, so under the ticket number the last row is the one with the
// highest number.
bool browseStartsAtLast(std::string_view entry) { return entry == "服務單號"; }

std::optional<std::string> browseKey(std::string_view entry, const BrowseRowData& row, shell::DateOrder dateOrder) {
  if (entry == "服務單號") return row.tradeno;
  if (entry == "服務日期") {
    // The key is the displayed text, so rows sort as the date reads: shown month first, 2 January
    // 2025 comes before 31 December 2024.
    return shell::dateText(row.tradedate, dateOrder);
  }
  if (entry == "客戶代號") return row.ctmno;
  if (entry == "廠商類別") return row.skindname;
  if (entry == "處理人員") return row.salesname;
  if (entry == "大分類") return row.bkindno;
  if (entry == "中分類") return row.mkindno;
  if (entry == "細分類") return row.skindno;
  // Only the last decimal digit counts, so 1 and 11 both give the key "1".
  if (entry == "服務結果") return std::to_string(row.closemk % 10);
  return std::nullopt;
}

std::vector<size_t> browseOrder(const std::vector<BrowseRowData>& rows, std::string_view entry,
                                shell::DateOrder dateOrder) {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Whether a key exists depends on the entry alone, so an empty row serves as a probe. It also
  // guarantees that the dereference in the next loop has a value for each row.
  if (!browseKey(entry, BrowseRowData{}, dateOrder)) return order;
  std::vector<std::string> keys;
  for (const BrowseRowData& r : rows) keys.push_back(*browseKey(entry, r, dateOrder));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return kv::text::compare(keys[a], keys[b]) < 0; });
  return order;
}

size_t quickFind(const std::vector<BrowseRowData>& rows, const std::vector<size_t>& order, std::string_view entry,
                 shell::DateOrder dateOrder, std::string_view text) {
  const std::string wanted = kv::text::trim(text);
  if (wanted.empty()) return 0;
  // Expects `order` to be ascending by the same entry. With keys "0012", "0100", "0203" the text
  // "01" stops at position 1, and "015" at position 2, because "001" and "010" are both before it.
  for (size_t i = 0; i < order.size(); ++i) {
    std::optional<std::string> key = browseKey(entry, rows[order[i]], dateOrder);
    // An entry without a key of its own is searched by ticket number instead.
    if (!key) key = rows[order[i]].tradeno;
    // The key compared over the length of the text: "1" finds "1...".
    if (kv::text::compare(key->substr(0, std::min(key->size(), wanted.size())), wanted) >= 0) return i;
  }
  return order.size();
}

std::string browseIndexedField(std::string_view entry, shell::DateOrder dateOrder) {
  if (entry == "服務單號") return "tradeno";
  // Text order and date order agree only when the year leads. With day or month first the
  // tradedate index would give a different sequence from the one browseOrder produces.
  const bool yearFirst = dateOrder == shell::DateOrder::kYmd || dateOrder == shell::DateOrder::kYmdDot;
  if (entry == "服務日期" && yearFirst) return "tradedate";
  return std::string();
}

kv::Result<bool> browseShowsCustomer(const shell::RuntimeContext& ctx, kv::Cursor& customers,
                                     std::string_view ctmno) {
  if (ctx._xDtgmark != 1) return true;
  kv::Result<std::optional<CustomerInfo>> who = storedCustomer(customers, ctmno);
  if (!who.ok()) return who.status();
  // One customer lookup per call replaces the full map that browseTickets builds; a missing
  // customer gives false.
  return *who && framework::dataGroupPasses(ctx, (*who)->dtgno);
}

std::optional<kv::Date> firstDateFrom(std::string_view text, shell::DateOrder dateOrder) {
  const std::string wanted = kv::text::trim(text);
  auto atOrAfter = [&](int32_t jdn) {
    const std::string key = shell::dateText(kv::Date::fromJulian(jdn), dateOrder);
    return kv::text::compare(key.substr(0, std::min(key.size(), wanted.size())), wanted) >= 0;
  };
  // Year-first texts grow with the date: the first day that passes.
  int32_t lo = kv::Date::fromYmd(1, 1, 1)->julian(), hi = kv::Date::fromYmd(9999, 12, 31)->julian();
  // If even the last representable day is before the text, no date qualifies. Passing this test
  // also establishes what the loop needs: `hi` is a day that passes. A blank text passes for every
  // day and so yields 1 January of year 1.
  if (!atOrAfter(hi)) return std::nullopt;
  // Throughout, `hi` passes and every day before `lo` fails, so the two meet on the earliest
  // passing day. About 3.65 million days take at most 22 rounds. This holds only for year-first
  // orders, where passing never reverts to failing as dates grow.
  while (lo < hi) {
    // Rounding down keeps `mid` below `hi`, so each round shrinks the range: with 10 and 11, `mid`
    // is 10, and either `hi` becomes 10 or `lo` becomes 11.
    const int32_t mid = lo + (hi - lo) / 2;
    if (atOrAfter(mid)) hi = mid;
    else lo = mid + 1;
  }
  return kv::Date::fromJulian(lo);
}

const char* closeResultText(int closemk) { return closemk == 1 ? "完服" : "未完服"; }

}  // namespace kv::tickets
