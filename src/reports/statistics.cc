/*
 * Produces six statistics reports over customers, tickets and goods lines. A print routine picks a
 * layout and its variables and passes on a callback, which runs the matching gather function with
 * the path of the result to write. A gather function loads its lookups into memory, scans the
 * tables, skips rows outside the criteria or the data groups, and accumulates counts or quantities
 * per group. Group totals then become rows whose values match the field list by position, so both
 * must change together. A failed load or scan returns its status before the result is written.
 */
#include "reports/statistics.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/big5.h"
#include "engine/text.h"
#include "reports/customer_rows.h"
#include "reports/list_gather.h"

namespace kv::reports {

namespace {

kv::Value num(int64_t n) { return kv::Value::decimal(kv::Decimal::fromInt(n)); }
kv::Value dec(const kv::Decimal& d) { return kv::Value::decimal(d); }
kv::Value txt(const std::string& s) { return kv::Value::text(s); }
kv::Value blank() { return kv::Value::text(""); }

// A decimal keeps its fraction, which the quantity sums and zero-amount tests here depend on; any
// other kind is read through wholeOf and so yields a whole number.
kv::Decimal decOf(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kDecimal) return v.asDecimal();
  return kv::Decimal::fromInt(wholeOf(v));
}

// A value that is not a date is tested as a default-constructed date, so dateInRange alone decides
// whether rows without a date belong to the period.
bool inPeriod(const kv::Value& v, const kv::Date& from, const kv::Date& to) {
  return dateInRange(v.kind() == kv::Value::Kind::kDate ? v.asDate() : kv::Date(), from, to);
}

bool inRange(const kv::Value& v, const std::string& from, const std::string& to) {
  return textInRange(textOf(v), from, to);
}

// Ranks rows already in ascending key order by a measure, largest first,
// equal measures keeping that order.
template <class Row, class Measure>
void rankByMeasure(std::vector<Row>& rows, Measure measure) {
  // The operands are swapped to sort downwards, and the comparison stays strict so that equal
  // measures count as equivalent. The stable sort then leaves them in the key order the caller's
  // map supplied.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return measure(b) < measure(a); });
}

// Both lists are positional: value i of a row belongs to field i of `specs`. Callers reuse source
// field names for unrelated figures, so the position, not the name, tells what a column holds.
kv::Result<uint64_t> write(const std::string& path, const std::vector<kv::FieldSpec>& specs,
                           const std::vector<std::vector<kv::Value>>& rows) {
  ResultFields fields;
  for (const kv::FieldSpec& s : specs) fields.add(s);
  return writeResult(path, fields, rows);
}

// The ticket numbers (trimmed) that have goods lines in the goods-line
// test of the source and call statistics.  `lineCustomer`: the customer
// range and the data group go by the line's own customer (source
// statistics); otherwise by the ticket's (call statistics).
kv::Result<std::unordered_set<std::string>> ticketsWithLines(const kv::shell::RuntimeContext& ctx,
                                                             const StatTables& t, const PcstotCriteria& cr,
                                                             bool lineCustomer, bool sourceRange) {
  // The order of the lookup fields fixes the indexes used below: 0 is the handler, 1 the customer
  // and 2 the source. Both tables are loaded before the scan so that each line needs just
  // in-memory finds.
  kv::Result<CodeLookup> crm = CodeLookup::load(t.qzcrm, "qzcrm", "tradeno", {"salesno", "ctmno", "csno"});
  if (!crm.ok()) return crm.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno"});
  if (!ctm.ok()) return ctm.status();
  std::unordered_set<std::string> out;
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcitem, "qzcitem", {"tradeno", "tradedate", "ctmno"},
      [&](const std::vector<kv::Value>& line) {
        // The date tested is the line's own, not the ticket's. A ticket inside the period whose
        // lines are all dated outside it therefore does not enter the set.
        if (!inPeriod(line[1], cr.firstDate, cr.lastDate)) return kv::Status::Ok();
        const std::vector<kv::Value>* ticket = crm.value().find(line[0]);
        if (!ticket) return kv::Status::Ok();
        const kv::Value& customer = lineCustomer ? line[2] : (*ticket)[1];
        if (!inRange((*ticket)[0], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !inRange(customer, cr.firstCustomerNo, cr.lastCustomerNo) ||
            (sourceRange && !inRange((*ticket)[2], cr.firstSourceNo, cr.lastSourceNo)))
          return kv::Status::Ok();
        // The data group belongs to the customer chosen above. If that customer is not on file, a
        // null group goes to dataGroupPasses, which decides whether the line still counts.
        const std::vector<kv::Value>* c = ctm.value().find(customer);
        if (!dataGroupPasses(ctx, c ? (*c)[0] : kv::Value::null())) return kv::Status::Ok();
        // Several lines of one ticket collapse into one entry. Callers must look tickets up
        // through codeKey too, or padded numbers would fail to match.
        out.insert(codeKey(line[0]));
        return kv::Status::Ok();
      }));
  return out;
}

// New customers of the period: valid, in the ranges, of the chosen supplier
// category and passing the data groups; counted by `key`.
template <class Key, class KeyOf>
kv::Result<std::map<Key, int64_t>> newCustomers(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                                const PcstotCriteria& cr, bool sourceRange, KeyOf keyOf) {
  std::map<Key, int64_t> out;
  // The column order is a contract with the `keyOf` callbacks, which index the same row: 2 is the
  // handler, 3 the source and 7 the call-out flag. Append new columns at the end, or change the
  // callbacks as well.
  KV_RETURN_IF_ERROR(scanRows(t.qzctm, "qzctm",
                              {"ctmno", "datadate", "salesno", "csno", "supkindno", "deathmk", "dtgno", "cout"},
                              [&](const std::vector<kv::Value>& c) {
                                if (inPeriod(c[1], cr.firstDate, cr.lastDate) &&
                                    inRange(c[2], cr.firstHandlerNo, cr.lastHandlerNo) &&
                                    inRange(c[0], cr.firstCustomerNo, cr.lastCustomerNo) &&
                                    (!sourceRange || inRange(c[3], cr.firstSourceNo, cr.lastSourceNo)) &&
                                    codeMatches(c[4], cr.supplierCategory) && wholeOf(c[5]) == 0 &&
                                    dataGroupPasses(ctx, c[6]))
                                  ++out[keyOf(c)];
                                return kv::Status::Ok();
                              }));
  return out;
}

}  // namespace

kv::Decimal shareOf(const kv::Decimal& part, const kv::Decimal& total) {
  // Groups whose quantities cancel out, and selections with nothing to count, reach this with a
  // zero total and get a share of zero instead of a division.
  if (total.isZero()) return kv::Decimal();
  // Multiplying by 100 before dividing, and rounding once at the end, keeps precision: 1 of 3
  // becomes 100 / 3 at full scale and then 33.33. Rounding the quotient first would give 33.00. A
  // division without a result also counts as zero.
  std::optional<kv::Decimal> q = (part * kv::Decimal::fromInt(100)).div(total, kv::Decimal::kMaxScale);
  return q ? q->round(2) : kv::Decimal();
}

// ---- pcstot ----------------------------------------------------------------------------

kv::Result<uint64_t> gatherPcstot(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                  const PcstotCriteria& cr, const std::string& resultPath) {
  // Keyed by codeKey of the customer's source, the same form as the ticket groups below, so the
  // two counts can be joined by a plain find.
  auto fresh = newCustomers<std::string>(ctx, t, cr, true, [](const std::vector<kv::Value>& c) { return codeKey(c[3]); });
  if (!fresh.ok()) return fresh.status();
  // The two flags select the line's own customer for the range and data group tests, and switch on
  // the source range, which is read from the ticket.
  auto withLines = ticketsWithLines(ctx, t, cr, true, true);
  if (!withLines.ok()) return withLines.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno"});
  if (!ctm.ok()) return ctm.status();
  auto names = listNames(t.ctmsource, "csno", "csname");
  if (!names.ok()) return names.status();

  // Tallies for one source. Tickets that are neither samples nor deals are not counted here but
  // derived when the row is built.
  struct Group {
    kv::Value csno;
    int64_t tickets = 0, samples = 0, deals = 0;
  };
  std::map<std::string, Group> groups;
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcrm, "qzcrm", {"tradeno", "tradedate", "salesno", "ctmno", "csno", "supkindno", "salcno", "tamount"},
      [&](const std::vector<kv::Value>& r) {
        if (!inPeriod(r[1], cr.firstDate, cr.lastDate) || !inRange(r[2], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !inRange(r[3], cr.firstCustomerNo, cr.lastCustomerNo) ||
            !inRange(r[4], cr.firstSourceNo, cr.lastSourceNo) || !codeMatches(r[5], cr.supplierCategory))
          return kv::Status::Ok();
        const std::vector<kv::Value>* c = ctm.value().find(r[3]);
        if (!dataGroupPasses(ctx, c ? (*c)[0] : kv::Value::null())) return kv::Status::Ok();
        Group& g = groups[codeKey(r[4])];
        // The first ticket of a group supplies the source value as stored, because the map key
        // holds just its normalised form.
        if (g.tickets++ == 0) g.csno = r[4];
        // A ticket counts as ordered when its salcno is not blank. The amount then separates deals
        // from samples.
        const bool ordered = !codeKey(r[6]).empty(), zero = decOf(r[7]).isZero();
        // The else makes the two classes exclusive. An ordered ticket with an amount is a deal,
        // with or without goods lines; one with a zero amount is a sample if it has a line in
        // `withLines`, and otherwise falls into the remainder.
        if (ordered && !zero) ++g.deals;
        else if (ordered && withLines.value().count(codeKey(r[0]))) ++g.samples;
        return kv::Status::Ok();
      }));
  std::vector<std::vector<kv::Value>> rows;
  // Rows come from the ticket groups in ascending source code. A source that has new customers but
  // no ticket in the selection gets no row.
  for (const auto& [code, g] : groups) {
    auto n = fresh.value().find(code);
    // The remainder cannot go negative because samples and deals exclude each other: 10 tickets
    // with 3 samples and 4 deals leave 3 others. LINE_NO is computed before the row is added, so
    // numbering starts at 1.
    rows.push_back({g.csno, blank(), num(0), blank(), nameOf(names.value(), g.csno), num(g.samples), num(g.deals),
                    num(g.tickets - g.samples - g.deals), num(static_cast<int64_t>(rows.size()) + 1), blank(),
                    num(n == fresh.value().end() ? 0 : n->second), blank(), blank()});
  }
  return write(resultPath,
               {{"csno", 'C', 10},
                {"supkindno", 'C', 10},
                {"tamount", 'N', 14, 3},
                {"salcno", 'C', 10},
                {"csname", 'C', 40},
                {"samamo", 'N', 14, 3},
                {"okamo", 'N', 14, 3},
                {"othamo", 'N', 14, 3},
                {"LINE_NO", 'N', 10, 0},
                {"tradeno", 'C', 10},
                {"fiqty", 'N', 14, 3},
                {"ctmno", 'C', 10},
                {"dtgno", 'C', 10}},
               rows);
}

// ---- pdctime -----------------------------------------------------------------------------

kv::Result<uint64_t> gatherPdctime(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                   const PdctimeCriteria& cr, const std::string& resultPath) {
  using Key = std::pair<std::string, int>;
  // The key pairs the customer's own handler with the call-out flag. Ticket groups below use the
  // ticket's handler instead, so the new customer count in a row follows the customer record, not
  // the tickets in that row.
  auto fresh = newCustomers<Key>(ctx, t, cr, false, [](const std::vector<kv::Value>& c) {
    return Key{codeKey(c[2]), static_cast<int>(wholeOf(c[7]))};
  });
  if (!fresh.ok()) return fresh.status();
  // Here the ticket's customer is tested, not the line's, and no source range applies. The new
  // customer count above leaves the source range out as well.
  auto withLines = ticketsWithLines(ctx, t, cr, false, false);
  if (!withLines.ok()) return withLines.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno", "cout"});
  if (!ctm.ok()) return ctm.status();

  // One handler and call-out flag pair. The three class counters may overlap, so `tickets` has to
  // be kept separately and cannot be obtained by adding them up.
  struct Group {
    kv::Value salesno;
    int64_t tickets = 0, minutes = 0, samples = 0, deals = 0, others = 0;
  };
  std::map<Key, Group> groups;
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcrm, "qzcrm", {"tradeno", "tradedate", "salesno", "ctmno", "supkindno", "salcno", "tamount", "fixtime"},
      [&](const std::vector<kv::Value>& r) {
        if (!inPeriod(r[1], cr.firstDate, cr.lastDate) || !inRange(r[2], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !inRange(r[3], cr.firstCustomerNo, cr.lastCustomerNo) || !codeMatches(r[4], cr.supplierCategory))
          return kv::Status::Ok();
        const std::vector<kv::Value>* c = ctm.value().find(r[3]);
        if (!dataGroupPasses(ctx, c ? (*c)[0] : kv::Value::null())) return kv::Status::Ok();
        // A ticket whose customer is gone has no call-out flag: flag 0.
        Group& g = groups[Key{codeKey(r[2]), c ? static_cast<int>(wholeOf((*c)[1])) : 0}];
        if (g.tickets++ == 0) g.salesno = r[2];
        g.minutes += wholeOf(r[7]);
        const bool ordered = !codeKey(r[5]).empty(), zero = decOf(r[6]).isZero();
        const bool lines = withLines.value().count(codeKey(r[0])) != 0;
        // The three classes are counted each on its own rule.
        if (zero && !ordered) ++g.others;
        // An order number is not required here. A ticket with lines, a zero amount and no order
        // number therefore counts both as a sample and among the others.
        if (lines && zero) ++g.samples;
        // Unlike in gatherPcstot, a deal needs goods lines. An ordered ticket with an amount but
        // no lines adds to the ticket and minute totals and to none of the three classes.
        if (lines && ordered && !zero) ++g.deals;
        return kv::Status::Ok();
      }));
  std::vector<std::vector<kv::Value>> rows;
  // The pair sorts by handler first and flag second, so the rows of one handler stay together with
  // flag 0 ahead of flag 1.
  for (const auto& [key, g] : groups) {
    auto n = fresh.value().find(key);
    rows.push_back({g.salesno, blank(), blank(), num(key.second), num(0), num(g.minutes), blank(), num(g.samples),
                    num(g.deals), num(g.others), num(g.tickets), blank(),
                    num(n == fresh.value().end() ? 0 : n->second), blank()});
  }
  return write(resultPath,
               {{"salesno", 'C', 10},
                {"supkindno", 'C', 10},
                {"ctmno", 'C', 10},
                {"cout", 'N', 1, 0},
                {"tamount", 'N', 14, 3},
                {"fixtime", 'N', 15, 0},
                {"salcno", 'C', 10},
                {"samamo", 'N', 14, 3},
                {"okamo", 'N', 14, 3},
                {"othamo", 'N', 14, 3},
                {"qty", 'N', 12, 0},
                {"tradeno", 'C', 10},
                {"fiqty", 'N', 12, 0},
                {"dtgno", 'C', 10}},
               rows);
}

// Also serves printPdctime, so a variable added or renamed here reaches both layouts.
kv::report::Variables pcstotVariables(const PcstotCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.firstDate);
  setDateVariable(v, "lcEdayno", cr.lastDate);
  // The table points into `cr` instead of copying its texts, which holds because it is used up
  // before the function returns.
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBsalesno", &cr.firstHandlerNo},  {"lcEsalesno", &cr.lastHandlerNo}, {"lcBctmno", &cr.firstCustomerNo},
      {"lcEctmno", &cr.lastCustomerNo},    {"lcBcsno", &cr.firstSourceNo},    {"lcEcsno", &cr.lastSourceNo},
      {"lcSupkindno", &cr.supplierCategory}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  return v;
}

// ---- pdctmage -----------------------------------------------------------------------------

int bandAge(const kv::Value& birthdate, const kv::Date& today) {
  // Without a birthdate the age is 0, so ageBand puts the customer in the first band and the
  // customer is still counted.
  if (birthdate.kind() != kv::Value::Kind::kDate || birthdate.asDate().isEmpty()) return 0;
  // Just the calendar years are subtracted; month and day play no part. Someone born in December
  // 1990 counts as 34 from 1 January 2024 on.
  return today.year() - birthdate.asDate().year();
}

// Maps an age to a row of the table: 0 to 15 is band 0, five-year bands follow from 16, and 81
// upwards is band 14. Age 37 gives (37 - 16) / 5 + 1 = 5, the band 36 to 40; age 80 gives 13. A
// negative age, from a birth year after today's, yields -1, which callers must reject before
// indexing.
int ageBand(int age) {
  if (age < 0) return -1;
  if (age <= 15) return 0;
  if (age >= 81) return 14;
  return (age - 16) / 5 + 1;
}

kv::Result<uint64_t> gatherPdctmage(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PdctmageCriteria& cr, const std::string& resultPath) {
  // Rows are the bands from ageBand and columns the grades A to G. Changing the number of bands
  // means changing this size, ageBand and the row loop together.
  int64_t cells[15][7] = {};
  KV_RETURN_IF_ERROR(scanRows(
      t.qzctm, "qzctm",
      {"ctmno", "datadate", "salesno", "deathmk", "dtgno", "csno", "supkindno", "gradeno", "birthdate"},
      [&](const std::vector<kv::Value>& c) {
        if (!inPeriod(c[1], cr.firstDate, cr.lastDate) || !inRange(c[2], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !inRange(c[0], cr.firstCustomerNo, cr.lastCustomerNo) || wholeOf(c[3]) != 0 ||
            !codeMatches(c[5], cr.customerSource) || !codeMatches(c[6], cr.supplierCategory) ||
            !codeMatches(c[7], cr.customerGrade) || !dataGroupPasses(ctx, c[4]))
          return kv::Status::Ok();
        const std::string grade = codeKey(c[7]);
        const int band = ageBand(bandAge(c[8], cr.today));
        // This test guards both array indexes. Customers with a blank grade, a longer code or a
        // letter outside A to G pass the filters but appear in no cell.
        if (band >= 0 && grade.size() == 1 && grade[0] >= 'A' && grade[0] <= 'G') ++cells[band][grade[0] - 'A'];
        return kv::Status::Ok();
      }));
  std::vector<std::vector<kv::Value>> rows;
  // All 15 bands are written, empty ones included, so the table keeps its shape whatever the
  // selection finds.
  for (int b = 0; b < 15; ++b) {
    // The inverse of ageBand: band 5 gives low 16 + 5 * 4 = 36 and high 40. The two formulas must
    // stay in step, or the labels would no longer describe the counts beside them.
    const int low = b == 0 ? 0 : 16 + 5 * (b - 1), high = b == 0 ? 15 : low + 4;
    // The last band is open-ended, so its computed upper limit of 85 is not used. Its label needs
    // converting to Big5; the others are plain ASCII, which reads the same in both encodings.
    const std::string label = b == 14 ? kv::big5::fromUtf8("81 以上") : std::to_string(low) + " ~ " + std::to_string(high);
    // The label is the seventh value and so lands in the tradeno field. The values before it fill
    // columns that carry no figure in this report.
    std::vector<kv::Value> r = {blank(), blank(), blank(), blank(), kv::Value::date(kv::Date()), num(0), txt(label)};
    for (int g = 0; g < 7; ++g) r.push_back(num(cells[b][g]));
    // The closing number rises from band to band: 15, 20 and so on to 80, then 81 for the open
    // band.
    r.push_back(num(b == 14 ? 81 : high));
    rows.push_back(std::move(r));
  }
  return write(resultPath,
               {{"dtgno", 'C', 10},
                {"csno", 'C', 10},
                {"supkindno", 'C', 10},
                {"gradeno", 'C', 10},
                {"birthdate", 'D', 8},
                {"tamount", 'N', 6, 0},
                {"tradeno", 'C', 10},
                {"qtya", 'N', 10, 0},
                {"qtyb", 'N', 10, 0},
                {"qtyc", 'N', 10, 0},
                {"qtyd", 'N', 10, 0},
                {"qtye", 'N', 10, 0},
                {"qtyf", 'N', 10, 0},
                {"qtyg", 'N', 10, 0},
                {"qty", 'N', 5, 0}},
               rows);
}

// The date variables start with "ld" here and with "lc" in pcstotVariables, so the two sets cannot
// be swapped between layouts.
kv::report::Variables pdctmageVariables(const PdctmageCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "ldBdayno", cr.firstDate);
  setDateVariable(v, "ldEdayno", cr.lastDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBctmno", &cr.firstCustomerNo}, {"lcEctmno", &cr.lastCustomerNo},       {"lcBsalesno", &cr.firstHandlerNo},
      {"lcEsalesno", &cr.lastHandlerNo}, {"lcCsno", &cr.customerSource},         {"lcSupkindno", &cr.supplierCategory},
      {"lcGradeno", &cr.customerGrade}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  return v;
}

// ---- psupques -----------------------------------------------------------------------------

namespace {

// State 1 keeps entries with an order number, 2 those without one, and any other value keeps both.
bool dealChoice(const kv::Value& salcno, int dealState) {
  const bool deal = !codeKey(salcno).empty();
  return dealState == 1 ? deal : dealState == 2 ? !deal : true;
}

// The first `n` bytes of a stored text, padded with blanks to `n`.
std::string firstBytes(const kv::Value& v, size_t n) {
  std::string s = textOf(v).substr(0, n);
  s.resize(n, ' ');
  return s;
}

}  // namespace

kv::Result<uint64_t> gatherPsupques(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PsupquesCriteria& cr, const std::string& resultPath, int64_t* countedLines) {
  kv::Result<CodeLookup> crm = CodeLookup::load(
      t.qzcrm, "qzcrm", "tradeno",
      {"salcno", "supkindno", "csno", "salesno", "wkname", "bkindno", "mkindno", "skindno"});
  if (!crm.ok()) return crm.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno"});
  if (!ctm.ok()) return ctm.status();
  // Names the positions in the field list passed to CodeLookup::load for the tickets above. The
  // two orders must match, or the filters would silently read the wrong columns.
  enum { kSalc, kSup, kCs, kSales, kWk, kBig, kMid, kSmall };
  struct Group {
    std::vector<kv::Value> first;  // the group's first line in category order
    std::string order;             // its whole category texts
    int64_t lines = 0;
  };
  // Keyed by the fixed-width category texts, so iteration gives ascending category order, which
  // later settles ties in the ranking.
  std::map<std::string, Group> groups;
  int64_t total = 0;
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcitem, "qzcitem", {"tradeno", "tradedate", "goodno", "ctmno"}, [&](const std::vector<kv::Value>& line) {
        if (!inPeriod(line[1], cr.firstDate, cr.lastDate) || !inRange(line[2], cr.firstGoodsNo, cr.lastGoodsNo))
          return kv::Status::Ok();
        // A line whose ticket is not on file is dropped, since its categories come from the
        // ticket. A customer not on file is treated differently below: the data group is just
        // passed on as null.
        const std::vector<kv::Value>* tk = crm.value().find(line[0]);
        if (!tk) return kv::Status::Ok();
        const std::vector<kv::Value>& k = *tk;
        if (!inRange(k[kSales], cr.firstHandlerNo, cr.lastHandlerNo) || !codeMatches(k[kCs], cr.customerSource) ||
            !codeMatches(k[kSup], cr.supplierCategory) || !codeMatches(k[kWk], cr.handlingState))
          return kv::Status::Ok();
        const std::vector<kv::Value>* c = ctm.value().find(line[3]);
        const kv::Value dtgno = c ? (*c)[0] : kv::Value::null();
        if (!dataGroupPasses(ctx, dtgno) || !dealChoice(k[kSalc], cr.dealState)) return kv::Status::Ok();
        // Categories are grouped on their first 30 bytes each. Padding every part to full width
        // keeps the parts from running together: "AB" with "C" and "A" with "BC" give different
        // keys.
        const std::string key = firstBytes(k[kBig], 30) + firstBytes(k[kMid], 30) + firstBytes(k[kSmall], 30);
        // The output fields are 40 bytes wide, so texts that agree in the first 30 can still
        // differ. This longer form decides which of them represents the group.
        const std::string order = firstBytes(k[kBig], 40) + firstBytes(k[kMid], 40) + firstBytes(k[kSmall], 40);
        Group& g = groups[key];
        // Counts each accepted line across all groups, and serves as the base of every percentage.
        ++total;
        // The line with the smallest category texts supplies the whole row, so the ticket, goods
        // and customer group shown belong to one real line. On equal texts the earlier scanned
        // line stays.
        if (g.lines++ == 0 || order < g.order) {
          g.order = order;
          // Positions 3 and 4 hold the place of the count and the share, which are not known until
          // the scan ends. The order follows the field list at the end of the function.
          g.first = {k[kBig],  k[kMid], k[kSmall], kv::Value::null(), kv::Value::null(), line[0], line[1],
                     line[2],  k[kSalc], k[kSup],  k[kCs],            k[kSales],         k[kWk],  dtgno};
        }
        return kv::Status::Ok();
      }));
  // Set before the ranking and the cut, so the caller gets the number of all lines counted, not
  // just those in the rows kept.
  if (countedLines) *countedLines = total;
  std::vector<std::vector<kv::Value>> rows;
  for (auto& [key, g] : groups) {
    g.first[3] = num(g.lines);
    g.first[4] = dec(shareOf(kv::Decimal::fromInt(g.lines), kv::Decimal::fromInt(total)));
    rows.push_back(std::move(g.first));
  }
  // The measure is the share already rounded to two decimals. Of 100,000 lines, groups with 1,234
  // and 1,230 both show 1.23 and so stay in category order. Ranking has to come before keepPlaces,
  // which works on the leading places.
  rankByMeasure(rows, [](const std::vector<kv::Value>& r) { return r[4].asDecimal(); });
  keepPlaces(rows, cr.places);
  return write(resultPath,
               {{"bkindno", 'C', 40},
                {"mkindno", 'C', 40},
                {"skindno", 'C', 40},
                {"line_no", 'N', 12, 1},
                {"rate", 'N', 10, 2},
                {"tradeno", 'C', 10},
                {"tradedate", 'D', 8},
                {"goodno", 'C', 20},
                {"salcno", 'C', 10},
                {"supkindno", 'C', 10},
                {"csno", 'C', 10},
                {"salesno", 'C', 10},
                {"wkname", 'C', 40},
                {"dtgno", 'C', 10}},
               rows);
}

// Shared with printPgoodord, whose criteria are passed here as well, so both layouts see the same
// variable names.
kv::report::Variables psupquesVariables(const PsupquesCriteria& cr) {
  kv::report::Variables v;
  setDateVariable(v, "ldBdayno", cr.firstDate);
  setDateVariable(v, "ldEdayno", cr.lastDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBgoodno", &cr.firstGoodsNo},     {"lcEgoodno", &cr.lastGoodsNo},          {"lcBsalesno", &cr.firstHandlerNo},
      {"lcEsalesno", &cr.lastHandlerNo},   {"lcBctmno", &cr.firstCustomerNo},       {"lcEctmno", &cr.lastCustomerNo},
      {"lcCsno", &cr.customerSource},      {"lcSupkindno", &cr.supplierCategory},   {"lcWkname", &cr.handlingState}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  v.set(QStringLiteral("lnSctype"), cr.dealState);
  v.set(QStringLiteral("lnStype"), cr.dealState);
  v.set(QStringLiteral("lnOrdtype"), cr.places);
  static const char* const kLabels[] = {"成交", "未成交", "全部"};
  // The clamp keeps the index between 0 and 2 whatever number the criteria carry, and the labels
  // are in the order of the states: 1 takes the first and 3 the last.
  v.set(QStringLiteral("lcSctype"), QString::fromUtf8(kLabels[std::clamp(cr.dealState, 1, 3) - 1]));
  return v;
}

// ---- pgoodord ------------------------------------------------------------------------------

kv::Result<uint64_t> gatherPgoodord(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                    const PgoodordCriteria& cr, const std::string& resultPath) {
  kv::Result<CodeLookup> crm = CodeLookup::load(t.qzcrm, "qzcrm", "tradeno", {"supkindno", "csno", "salesno"});
  if (!crm.ok()) return crm.status();
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno"});
  if (!ctm.ok()) return ctm.status();
  auto goods = listNames(t.goods, "goodno", "goodname");
  if (!goods.ok()) return goods.status();
  // One article: the quantities of lines with a zero sale price go to `plain`, the rest to
  // `priced`. `first` is the row template and is empty until a line arrives.
  struct Group {
    std::vector<kv::Value> first;
    kv::Decimal plain, priced;
  };
  std::map<std::string, Group> groups;
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcitem, "qzcitem", {"tradeno", "tradedate", "goodno", "salcno", "tradeqty", "saleprice", "ctmno"},
      [&](const std::vector<kv::Value>& l) {
        if (!inPeriod(l[1], cr.firstDate, cr.lastDate) || !inRange(l[2], cr.firstGoodsNo, cr.lastGoodsNo) ||
            !inRange(l[6], cr.firstCustomerNo, cr.lastCustomerNo))
          return kv::Status::Ok();
        const std::vector<kv::Value>* tk = crm.value().find(l[0]);
        if (!tk || !inRange((*tk)[2], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !codeMatches((*tk)[1], cr.customerSource) || !codeMatches((*tk)[0], cr.supplierCategory))
          return kv::Status::Ok();
        const std::vector<kv::Value>* c = ctm.value().find(l[6]);
        const kv::Value dtgno = c ? (*c)[0] : kv::Value::null();
        // The deal test reads the line's own salcno here, whereas gatherPsupques takes it from the
        // ticket.
        if (!dataGroupPasses(ctx, dtgno) || !dealChoice(l[3], cr.dealState)) return kv::Status::Ok();
        Group& g = groups[codeKey(l[2])];
        // The first accepted line in scan order supplies the descriptive columns. The three empty
        // values reserve the places for the two quantities and the rate.
        if (g.first.empty())
          g.first = {l[2], nameOf(goods.value(), l[2]), {}, {}, {}, l[0], l[1], l[3], l[5], l[6],
                     (*tk)[0], (*tk)[1], (*tk)[2], dtgno};
        (decOf(l[5]).isZero() ? g.plain : g.priced) += decOf(l[4]);
        return kv::Status::Ok();
      }));
  std::vector<std::vector<kv::Value>> rows;
  for (auto& [code, g] : groups) {
    g.first[2] = dec(g.plain);
    g.first[3] = dec(g.priced);
    // The rate is the priced part of the article's own quantity, not its part in the whole report:
    // 30 plain and 10 priced give 25.00.
    g.first[4] = dec(shareOf(g.priced, g.plain + g.priced));
    rows.push_back(std::move(g.first));
  }
  // Ranking uses the rounded rate, and articles with equal rates stay in ascending order of their
  // code.
  rankByMeasure(rows, [](const std::vector<kv::Value>& r) { return r[4].asDecimal(); });
  keepPlaces(rows, cr.places);
  return write(resultPath,
               {{"goodno", 'C', 20},
                {"goodname", 'C', 40},
                {"tradeqty", 'N', 18, 3},
                {"tradeqty2", 'N', 18, 3},
                {"rate", 'N', 10, 2},
                {"tradeno", 'C', 10},
                {"tradedate", 'D', 8},
                {"salcno", 'C', 10},
                {"saleprice", 'N', 14, 4},
                {"ctmno", 'C', 10},
                {"supkindno", 'C', 10},
                {"csno", 'C', 10},
                {"salesno", 'C', 10},
                {"dtgno", 'C', 10}},
               rows);
}

// ---- pdskpro -------------------------------------------------------------------------------

kv::Result<uint64_t> gatherPdskpro(const kv::shell::RuntimeContext& ctx, const StatTables& t,
                                   const PdskproCriteria& cr, const std::string& resultPath, PdskproTotals* totals) {
  kv::Result<CodeLookup> ctm = CodeLookup::load(t.qzctm, "qzctm", "ctmno", {"dtgno"});
  if (!ctm.ok()) return ctm.status();
  // The ticket set, grouped by the format's key: the skin type, the
  // improvement state, or the pair of both.
  using Key = std::pair<std::string, std::string>;
  // One group of tickets with the fields of its first ticket. The position comment on `first` is
  // the index map for the row builders below, where 3 is the improvement state and 4 the skin
  // type.
  struct Group {
    std::vector<kv::Value> first;  // ctmno salesno supkindno gtypename skno closemk dtgno
    int64_t tickets = 0;
  };
  std::map<Key, Group> groups;
  int64_t tickets = 0;
  // Any number outside 1 to 3 falls back to the nearest format. printPdskpro clamps in the same
  // way, so the layout and the fields written agree.
  const int format = std::clamp(cr.reportFormat, 1, 3);
  KV_RETURN_IF_ERROR(scanRows(
      t.qzcrm, "qzcrm", {"tradedate", "salesno", "ctmno", "supkindno", "gtypename", "skno", "closemk"},
      [&](const std::vector<kv::Value>& r) {
        if (!inPeriod(r[0], cr.firstDate, cr.lastDate) || !inRange(r[1], cr.firstHandlerNo, cr.lastHandlerNo) ||
            !inRange(r[2], cr.firstCustomerNo, cr.lastCustomerNo) || !closeStateMatches(r[6], cr.closeState))
          return kv::Status::Ok();
        const std::vector<kv::Value>* c = ctm.value().find(r[2]);
        const kv::Value dtgno = c ? (*c)[0] : kv::Value::null();
        if (!dataGroupPasses(ctx, dtgno) || !codeMatches(r[4], cr.improvementState) ||
            !codeMatches(r[5], cr.skinType) || !codeMatches(r[3], cr.supplierCategory))
          return kv::Status::Ok();
        // The part that the format does not group by is left empty, so one map type serves all
        // three formats. In format 3 the pair sorts by skin type first, which the cross table
        // relies on.
        const Key key{format == 2 ? std::string() : codeKey(r[5]), format == 1 ? std::string() : codeKey(r[4])};
        Group& g = groups[key];
        if (g.tickets++ == 0) g.first = {r[2], r[1], r[3], r[4], r[5], r[6], dtgno};
        ++tickets;
        return kv::Status::Ok();
      }));
  // The customer count per skin type.
  std::map<std::string, int64_t> customers;
  int64_t customerTotal = 0;
  // Format 2 has no customer column and skips this second scan, leaving the total at 0. The counts
  // come from customers dated in the period, independent of whether they have tickets.
  if (format != 2)
    KV_RETURN_IF_ERROR(scanRows(t.qzctm, "qzctm", {"datadate", "salesno", "ctmno", "skno", "supkindno", "deathmk", "dtgno"},
                                [&](const std::vector<kv::Value>& c) {
                                  if (wholeOf(c[5]) == 0 && inPeriod(c[0], cr.firstDate, cr.lastDate) &&
                                      inRange(c[1], cr.firstHandlerNo, cr.lastHandlerNo) &&
                                      inRange(c[2], cr.firstCustomerNo, cr.lastCustomerNo) &&
                                      codeMatches(c[3], cr.skinType) &&
                                      codeMatches(c[4], cr.supplierCategory) && dataGroupPasses(ctx, c[6])) {
                                    ++customers[codeKey(c[3])];
                                    ++customerTotal;
                                  }
                                  return kv::Status::Ok();
                                }));
  // Looks up with find instead of the index operator, so asking for a skin type without customers
  // returns 0 and adds no entry to the map.
  auto customersOf = [&](const std::string& skin) {
    auto it = customers.find(skin);
    return it == customers.end() ? int64_t(0) : it->second;
  };
  const kv::Decimal all = kv::Decimal::fromInt(tickets);
  // The first total follows the format: customers in the cross table, tickets otherwise. The
  // second is the ticket total in all formats.
  if (totals) *totals = {.countTotal = format == 3 ? customerTotal : tickets, .ticketTotal = tickets};
  std::vector<std::vector<kv::Value>> rows;
  std::vector<kv::FieldSpec> specs;
  const std::vector<kv::FieldSpec> tail = {{"ctmno", 'C', 10}, {"salesno", 'C', 10}, {"supkindno", 'C', 10}};
  auto share = [&](int64_t n) { return shareOf(kv::Decimal::fromInt(n), all); };
  if (format == 1 || format == 2) {
    for (auto& [key, g] : groups) {
      const std::vector<kv::Value>& f = g.first;
      // Formats 1 and 2 share this code. The grouping field leads the row and the other one moves
      // behind the customer, handler and category columns, where it shows the value of the group's
      // first ticket.
      std::vector<kv::Value> r = {format == 1 ? f[4] : f[3], num(g.tickets), dec(share(g.tickets))};
      if (format == 1) r.push_back(num(customersOf(key.first)));
      r.insert(r.end(), {f[0], f[1], f[2], format == 1 ? f[3] : f[4], f[5], f[6]});
      rows.push_back(std::move(r));
    }
    // The share is at index 2 in both formats. The cross table is not ranked, because reordering
    // it would separate the rows of a skin type.
    rankByMeasure(rows, [](const std::vector<kv::Value>& r) { return r[2].asDecimal(); });
    specs = {format == 1 ? kv::FieldSpec{"skno", 'C', 10} : kv::FieldSpec{"gtypename", 'C', 40},
             {"qty", 'N', 12, 0},
             {"rate", 'N', 6, 2}};
    if (format == 1) specs.push_back({"fiqty", 'N', 12, 0});
    specs.insert(specs.end(), tail.begin(), tail.end());
    specs.push_back(format == 1 ? kv::FieldSpec{"gtypename", 'C', 40} : kv::FieldSpec{"skno", 'C', 10});
  } else {
    // The cross table: a skin type's customer figures on its first row only;
    // the very first row keeps them whatever its skin type.
    std::optional<std::string> shown;
    // Includes customers whose skin type has no ticket and therefore no row, so the customer
    // percentages can add up to less than 100.
    const kv::Decimal people = kv::Decimal::fromInt(customerTotal);
    for (auto& [key, g] : groups) {
      const std::vector<kv::Value>& f = g.first;
      // Comparing with the previous row is enough because the map keeps equal skin types next to
      // each other. `shown` starts without a value, so a blank skin type in the first row is not
      // mistaken for a repeat.
      const bool repeat = shown && *shown == key.first;
      if (!repeat) shown = key.first;
      // Repeated rows carry 0, so summing the column counts each skin type's customers once. With
      // 8 customers and three improvement states the column reads 8, 0, 0.
      const int64_t n = repeat ? 0 : customersOf(key.first);
      rows.push_back({repeat ? blank() : f[4], f[3], num(n), dec(repeat ? kv::Decimal() : shareOf(kv::Decimal::fromInt(n), people)),
                      num(g.tickets), dec(share(g.tickets)), f[0], f[1], f[2], f[5], f[6]});
    }
    specs = {{"skno", 'C', 10}, {"gtypename", 'C', 40}, {"qty", 'N', 12, 0}, {"rate", 'N', 6, 2},
             {"QTY2", 'N', 12, 0}, {"rate2", 'N', 6, 2}};
    specs.insert(specs.end(), tail.begin(), tail.end());
  }
  // closemk and dtgno close every format's rows.
  specs.push_back({"closemk", 'N', 1, 0});
  specs.push_back({"dtgno", 'C', 10});
  return write(resultPath, specs, rows);
}

// Called twice per print: first with empty totals to build the request, then with the gathered
// ones. It builds the complete set each time, so the second result can replace the first outright.
kv::report::Variables pdskproVariables(const PdskproCriteria& cr, const PdskproTotals& totals) {
  kv::report::Variables v;
  setDateVariable(v, "lcBdayno", cr.firstDate);
  setDateVariable(v, "lcEdayno", cr.lastDate);
  const std::pair<const char*, const std::string*> texts[] = {
      {"lcBsalesno", &cr.firstHandlerNo},  {"lcEsalesno", &cr.lastHandlerNo},       {"lcBctmno", &cr.firstCustomerNo},
      {"lcEctmno", &cr.lastCustomerNo},    {"lcGtypename", &cr.improvementState}, {"lcSkno", &cr.skinType},
      {"lcSupkindno", &cr.supplierCategory}};
  for (const auto& [name, value] : texts) setTextVariable(v, name, *value);
  v.set(QStringLiteral("lnPtype"), cr.closeState);
  v.set(QStringLiteral("lnPtype2"), cr.reportFormat);
  v.set(QStringLiteral("nTcount"), static_cast<qlonglong>(totals.countTotal));
  v.set(QStringLiteral("nTcount2"), static_cast<qlonglong>(totals.ticketTotal));
  return v;
}

// ---- Print routines -----------------------------------------------------------------------

kv::Result<PrintOutcome> printPcstot(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                     kv::Workspace& ws, const StatTables& t, const PcstotCriteria& cr, const kv::shell::OutputRequest& outputRequest) {
  // This report needs no figure from the gathering among its variables, so they can be built up
  // front and handed to printList.
  return printList(ctx, output, ws, kPcstotLayout, pcstotVariables(cr), outputRequest,
                   [&](const std::string& path) { return gatherPcstot(ctx, t, cr, path); });
}

kv::Result<PrintOutcome> printPdctime(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const StatTables& t, const PdctimeCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest) {
  // The criteria go through pcstotVariables, since both layouts take the same variable names.
  return printList(ctx, output, ws, kPdctimeLayout, pcstotVariables(cr), outputRequest, [&](const std::string& path) { return gatherPdctime(ctx, t, cr, path); });
}

kv::Result<PrintOutcome> printPdctmage(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PdctmageCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPdctmageLayout, pdctmageVariables(cr), outputRequest, [&](const std::string& path) { return gatherPdctmage(ctx, t, cr, path); });
}

kv::Result<PrintOutcome> printPsupques(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PsupquesCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest) {
  // The request is built here instead of through printList because one variable, the line count,
  // is known after gathering and has to be added from the callback.
  PrintRequest req = listRequest(outputRequest, kPsupquesLayout, psupquesVariables(cr));
  return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) {
    int64_t n = 0;
    auto rows = gatherPsupques(ctx, t, cr, path, &n);
    // The callback captures `req` by reference and changes the same object that was passed to
    // runPrintRoutine. If the scan fails, `n` is still 0 and the status travels back in `rows`.
    req.vars.set(QStringLiteral("nTcount"), static_cast<qlonglong>(n));
    return rows;
  });
}

kv::Result<PrintOutcome> printPgoodord(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                       kv::Workspace& ws, const StatTables& t, const PgoodordCriteria& cr,
                                       const kv::shell::OutputRequest& outputRequest) {
  return printList(ctx, output, ws, kPgoodordLayout, psupquesVariables(cr), outputRequest, [&](const std::string& path) { return gatherPgoodord(ctx, t, cr, path); });
}

kv::Result<PrintOutcome> printPdskpro(kv::shell::RuntimeContext& ctx, kv::shell::ReportOutput& output,
                                      kv::Workspace& ws, const StatTables& t, const PdskproCriteria& cr,
                                      const kv::shell::OutputRequest& outputRequest) {
  // The layout list is indexed from 0 while formats count from 1, so format 3 takes entry 2.
  const char* layout = kPdskproLayouts[std::clamp(cr.reportFormat, 1, 3) - 1];
  PrintRequest req = listRequest(outputRequest, layout, pdskproVariables(cr, {}));
  return runPrintRoutine(ctx, output, ws, req, [&](const std::string& path) {
    PdskproTotals totals;
    auto rows = gatherPdskpro(ctx, t, cr, path, &totals);
    // Replaces the variables built with empty totals, now that the scan has supplied the ticket
    // and customer counts.
    req.vars = pdskproVariables(cr, totals);
    return rows;
  });
}

}  // namespace kv::reports
