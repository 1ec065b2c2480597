// Statistics benchmark: two gatherings of the statistics pad against SQLite
// doing the same grouping over the same rows in the same run.
//   1. the sales ranking (psaltot): 3,000,000 delivery lines joined to their
//      1,000,000 documents, each line's amount in local currency without the
//      tax of tax mark 2, rounded, summed per salesperson and ranked;
//   2. the skin-type cross table (pdskpro, third format) over 1,000,000
//      tickets with their customers' data groups, and the customers per
//      skin type beside each pair.
// Each run is a child process of its own, so the peak memory printed is
// that run's.  SQLite holds the columns the queries read (texts padded as
// stored) with an index on the join keys.
// Usage: statistics_bench [folder] [tickets] [reuse]  (delivery lines are
// three times the tickets; the default is the full size)
#include <sqlite3.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "bench/bench_tables.h"
#include "bench/in_child.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "reports/sales_statistics.h"
#include "reports/statistics.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "shell/runtime_context.h"

namespace fs = std::filesystem;
using kv::bench::append;
using kv::bench::Clock;
using kv::bench::die;
using kv::bench::msSince;
using kv::bench::openEx;
using kv::bench::sq;

namespace {

// The row generators below depend only on a row index and on these constants, with no random
// source, so buildOurs and buildSqlite can call them separately and still store the same rows.
// After changing a count, both sides have to be built again before a "reuse" run.
constexpr int kCustomers = 50000;
constexpr int kSales = 50;
constexpr int kDays = 1000;
// Generated dates are this day plus 0 to 999 days, so the last one is 26 September 2024. main
// derives its query range from the same two constants.
const kv::Date kFirstDay = kv::Date::fromDtos("20220101");
// Written here in UTF-8. Both builders convert the text to Big5 before storing it, so the two
// sides group on the same bytes.
const char* const kStates[] = {"明顯改善", "稍有改善", "無改善", "惡化", ""};

// Pads n with zeros to at least `digits` places: code("S", 7, 2) gives "S07". A longer number is
// not cut but lengthens the code, so the widths passed must suit the row counts for text order to
// follow number order.
std::string code(const char* head, int n, int digits) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%0*d", head, digits, n);
  return b;
}

// ---- The rows -------------------------------------------------------------------------

struct Document {
  std::string tradeno, salesno;
  int taxmark;
};
// Every third document has tax mark 2, the case in which the ranking takes the tax off. Document
// 51, for instance, is D0000051 of salesperson S01 (51 % 50), with tax mark 2 because 51 divides
// by 3.
Document document(int d) { return {code("D", d, 7), code("S", d % kSales, 2), d % 3 == 0 ? 2 : 1}; }

struct Line {
  std::string tradeno;
  kv::Date date;
  int qty;
  std::string price, exrate;
};
Line line(int i) {
  static const char* const prices[] = {"105", "99.5", "12.25", "250", "0.75"};
  static const char* const rates[] = {"0", "1", "0", "31.5"};
  return {code("D", i / 3, 7), kFirstDay.addDays((i * 7) % kDays), 1 + i % 4, prices[i % 5], rates[i % 4]};
}

struct Ticket {
  std::string ctmno, salesno, skno, state;
  kv::Date date;
  int closemk;
};
Ticket ticket(int i) {
  const int c = (i * 7919) % (kCustomers + kCustomers / 50);  // 2% without a customer row
  // The skin type changes with each ticket and the state after every seven, so any 35 consecutive
  // tickets cover all 7 x 5 pairs once.
  return {code("C", c, 6), code("S", i % kSales, 2), "K" + std::to_string(i % 7), kStates[(i / 7) % 5],
          kFirstDay.addDays((i * 31) % kDays), 1 + i % 2};
}
// Ten groups, of which the cross table selects G1 to G5. Group and skin type both follow the
// customer number, so their parities agree: an odd skin type meets G1, G3 and G5, an even one only
// G2 and G4. Of the 6,250 customers per skin type, that leaves 3,750 or 2,500.
std::string dtgOf(int c) { return "G" + std::to_string(c % 10); }
std::string skinOf(int c) { return "K" + std::to_string(c % 8); }  // K7: customers without tickets

// ---- Our tables -------------------------------------------------------------------------

kv::Value T(const std::string& s) { return kv::Value::text(s); }
// The parse result is dereferenced without a test, so the text has to be a valid number, as the
// literals in line() are.
kv::Value N(const char* s) { return kv::Value::decimal(*kv::Decimal::parse(s)); }
kv::Value N(int n) { return kv::Value::decimal(kv::Decimal::fromInt(n)); }

// Makes all five tables first, then fills them one at a time, since openEx relies on the tables
// being there. Each table is closed, and the status of the close checked, before the next is
// opened, because the measured children open the finished files by name.
void buildOurs(const std::string& folder, int tickets) {
  for (const char* n : {"qzcrm", "qzctm"})
    die(kv::schema::makeTable(*kv::schema::findTable(kv::schema::qzCatalog(), n), folder, ""), n);
  for (const char* n : {"sales", "outp", "opitem"})
    die(kv::schema::makeTable(*kv::schema::findTable(kv::schema::yqCatalog(), n), folder, ""), n);
  {
    auto t = openEx(folder, "sales");
    for (int s = 0; s < kSales; ++s) append(*t, {{"salesno", T(code("S", s, 2))}, {"salesname", T("name")}});
    die(t->close(), "sales");
  }
  {
    auto t = openEx(folder, "qzctm");
    for (int c = 0; c < kCustomers; ++c)
      append(*t, {{"ctmno", T(code("C", c, 6))},
                  {"ctmname", T(kv::big5::fromUtf8("客戶") + std::to_string(c))},
                  {"dtgno", T(dtgOf(c))},
                  {"skno", T(skinOf(c))},
                  {"datadate", kv::Value::date(kFirstDay.addDays(c % kDays))}});
    die(t->close(), "qzctm");
  }
  {
    auto t = openEx(folder, "qzcrm");
    for (int i = 0; i < tickets; ++i) {
      const Ticket r = ticket(i);
      append(*t, {{"tradeno", T(code("T", i, 7))},
                  {"ctmno", T(r.ctmno)},
                  {"tradedate", kv::Value::date(r.date)},
                  {"salesno", T(r.salesno)},
                  {"skno", T(r.skno)},
                  {"gtypename", T(kv::big5::fromUtf8(r.state))},
                  {"closemk", N(r.closemk)},
                  {"remark", T("remark text of the ticket")}});
    }
    die(t->close(), "qzcrm");
  }
  {
    auto t = openEx(folder, "outp");
    for (int d = 0; d < tickets; ++d) {
      const Document r = document(d);
      append(*t, {{"tradeno", T(r.tradeno)},
                  {"salesno", T(r.salesno)},
                  {"taxmark", N(r.taxmark)},
                  {"tradedate", kv::Value::date(kFirstDay.addDays((d * 21) % kDays))}});
    }
    die(t->close(), "outp");
  }
  auto t = openEx(folder, "opitem");
  for (int i = 0; i < 3 * tickets; ++i) {
    const Line r = line(i);
    append(*t, {{"tradeno", T(r.tradeno)},
                {"tradedate", kv::Value::date(r.date)},
                {"tradeqty", N(r.qty)},
                {"saleprice", N(r.price.c_str())},
                {"exrate", N(r.exrate.c_str())}});
  }
  die(t->close(), "opitem");
}

// ---- The SQLite peer ---------------------------------------------------------------------

std::string pad(std::string s, size_t w) {
  // Widens only: a text longer than w stays whole. Widths count bytes, so a Big5 character takes
  // two. Join keys are padded alike in both tables and compare equal as they are, while
  // comparisons with bare literals such as 'G1' need rtrim in the queries.
  s.resize(std::max(s.size(), w), ' ');
  return s;
}

// Deletes the old file first, since CREATE TABLE would fail on tables that already exist. The rows
// go in within one transaction and the join indexes are built after the load, which costs less
// than maintaining them on each insert.
void buildSqlite(const std::string& path, int tickets) {
  fs::remove(path);
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  sq(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  sq(db, "CREATE TABLE qzctm(ctmno TEXT, dtgno TEXT, skno TEXT, datadate TEXT, deathmk NUMERIC)");
  sq(db, "CREATE TABLE qzcrm(tradeno TEXT, ctmno TEXT, tradedate TEXT, salesno TEXT, skno TEXT, gtypename TEXT, "
         "closemk NUMERIC, supkindno TEXT)");
  sq(db, "CREATE TABLE outp(tradeno TEXT, salesno TEXT, taxmark NUMERIC)");
  sq(db, "CREATE TABLE opitem(tradeno TEXT, tradedate TEXT, tradeqty NUMERIC, saleprice NUMERIC, exrate NUMERIC)");
  sq(db, "BEGIN");
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return st;
  };
  auto text = [](sqlite3_stmt* st, int c, const std::string& v, size_t w) {
    const std::string p = pad(v, w);
    // The padded copy dies when this lambda returns, before the statement is stepped, so SQLite
    // has to take its own copy.
    sqlite3_bind_text(st, c, p.c_str(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
  };
  auto step = [](sqlite3_stmt* st) {
    // The reset makes the statement ready for the next row. It keeps the old bindings, so each
    // loop binds every parameter again before stepping.
    sqlite3_step(st);
    sqlite3_reset(st);
  };
  sqlite3_stmt* st = prepare("INSERT INTO qzctm VALUES(?,?,?,?,0)");
  for (int c = 0; c < kCustomers; ++c) {
    text(st, 1, code("C", c, 6), 10);
    text(st, 2, dtgOf(c), 10);
    text(st, 3, skinOf(c), 10);
    text(st, 4, kFirstDay.addDays(c % kDays).dtos(), 8);
    step(st);
  }
  sqlite3_finalize(st);
  st = prepare("INSERT INTO qzcrm VALUES(?,?,?,?,?,?,?,?)");
  for (int i = 0; i < tickets; ++i) {
    const Ticket r = ticket(i);
    text(st, 1, code("T", i, 7), 10);
    text(st, 2, r.ctmno, 10);
    text(st, 3, r.date.dtos(), 8);
    text(st, 4, r.salesno, 10);
    text(st, 5, r.skno, 10);
    text(st, 6, kv::big5::fromUtf8(r.state), 40);
    sqlite3_bind_int(st, 7, r.closemk);
    text(st, 8, "", 10);
    step(st);
  }
  sqlite3_finalize(st);
  st = prepare("INSERT INTO outp VALUES(?,?,?)");
  for (int d = 0; d < tickets; ++d) {
    const Document r = document(d);
    text(st, 1, r.tradeno, 10);
    text(st, 2, r.salesno, 10);
    sqlite3_bind_int(st, 3, r.taxmark);
    step(st);
  }
  sqlite3_finalize(st);
  st = prepare("INSERT INTO opitem VALUES(?,?,?,?,?)");
  for (int i = 0; i < 3 * tickets; ++i) {
    const Line r = line(i);
    text(st, 1, r.tradeno, 10);
    text(st, 2, r.date.dtos(), 8);
    sqlite3_bind_int(st, 3, r.qty);
    // Prices and rates become binary doubles here, while buildOurs parses the same text into
    // decimals. Sums may therefore differ slightly where a line amount lies on a rounding edge;
    // report compares row counts, not sums.
    sqlite3_bind_double(st, 4, std::atof(r.price.c_str()));
    sqlite3_bind_double(st, 5, std::atof(r.exrate.c_str()));
    step(st);
  }
  sqlite3_finalize(st);
  sq(db, "COMMIT");
  sq(db, "CREATE INDEX qzctmn ON qzctm(ctmno)");
  sq(db, "CREATE INDEX outpn ON outp(tradeno)");
  sqlite3_close(db);
}

// ---- The runs -------------------------------------------------------------------------------

struct Range {
  // Both ends are included, as the peer's BETWEEN does.
  kv::Date from, to;
};
// peerCross spells out the same five groups in its own loop, so the two have to change together or
// the sides will count different tickets.
const char* const kDtglist = "G1,G2,G3,G4,G5";

struct Measure {
  double ms = 0;
  int rows = 0;
  // The run functions return ms and rows and leave this at 0; the value that report prints has to
  // come from inChild.
  long peakKb = 0;
};

// Stops the run if the table cannot be opened. The callers keep the workspace alive until the
// gathering has ended, as the cursor was handed out by it.
kv::Cursor* useIn(kv::Workspace& ws, const std::string& folder, const char* n) {
  auto c = ws.useTable(folder + "/" + n, kv::OpenOptions{n});
  die(c.ok() ? kv::Status::Ok() : c.status(), n);
  return c.value();
}

// The tables are opened before the clock starts, so the time covers the gathering and the writing
// of its result, as the CREATE TABLE AS does on the peer's side.
Measure oursSales(const std::string& folder, Range range) {
  kv::Workspace ws;
  kv::reports::SalesTables t;
  t.opitem = useIn(ws, folder, "opitem");
  t.outp = useIn(ws, folder, "outp");
  t.sales = useIn(ws, folder, "sales");
  kv::reports::PsaltotCriteria cr;
  cr.firstDate = range.from;
  cr.lastDate = range.to;
  // Whole units, matching round(..., 0) in the peer's query.
  cr.amountDecimals = "0";
  const auto start = Clock::now();
  auto n = kv::reports::gatherPsaltot(t, cr, folder + "/result_sales");
  die(n.ok() ? kv::Status::Ok() : n.status(), "sales ranking");
  return {msSince(start), static_cast<int>(n.value())};
}

Measure oursCross(const std::string& folder, Range range) {
  kv::shell::RuntimeContext ctx;
  // The mark and the list together restrict the tickets to the chosen data groups; the peer puts
  // the same condition into its WHERE clause.
  ctx._xDtgmark = 1;
  ctx._xDtglist = kDtglist;
  kv::Workspace ws;
  kv::reports::StatTables t;
  t.qzcrm = useIn(ws, folder, "qzcrm");
  t.qzctm = useIn(ws, folder, "qzctm");
  kv::reports::PdskproCriteria cr;
  cr.firstDate = range.from;
  cr.lastDate = range.to;
  cr.reportFormat = 3;
  const auto start = Clock::now();
  auto n = kv::reports::gatherPdskpro(ctx, t, cr, folder + "/result_cross");
  die(n.ok() ? kv::Status::Ok() : n.status(), "cross table");
  return {msSince(start), static_cast<int>(n.value())};
}

int count(sqlite3* db, const char* table) {
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st, nullptr);
  sqlite3_step(st);
  const int n = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return n;
}

Measure peerSales(const std::string& path, Range range) {
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  sq(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; DROP TABLE IF EXISTS result_sales;");
  const std::string sql =
      "CREATE TABLE result_sales AS SELECT o.salesno, sum(round(l.tradeqty * l.saleprice * "
      "(CASE WHEN l.exrate = 0 THEN 1 ELSE l.exrate END) / (CASE WHEN o.taxmark = 2 THEN 1.05 ELSE 1 END), 0)) AS "
      "saleprice FROM opitem l JOIN outp o ON o.tradeno = l.tradeno WHERE l.tradedate BETWEEN '" +
      range.from.dtos() + "' AND '" + range.to.dtos() + "' GROUP BY o.salesno ORDER BY saleprice DESC, o.salesno";
  const auto start = Clock::now();
  sq(db, sql);
  // Members in a braced list are evaluated from left to right, so the time is taken before the
  // count query runs and does not include it.
  Measure m{msSince(start), count(db, "result_sales")};
  sqlite3_close(db);
  return m;
}

Measure peerCross(const std::string& path, Range range) {
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  sq(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; DROP TABLE IF EXISTS result_cross;");
  std::string in;
  // Builds 'G1','G2','G3','G4','G5' for the two IN lists.
  for (int g = 1; g <= 5; ++g) in += std::string(g > 1 ? "," : "") + "'G" + std::to_string(g) + "'";
  const std::string from = range.from.dtos(), to = range.to.dtos();
  // Subquery p counts tickets per skin type and state; k counts customers per skin type, and its
  // figure repeats beside each of that type's pairs. The left join from p gives 0 for a type
  // without matching customers and drops types without tickets. Tickets whose customer has no row
  // pass through the IS NULL branch, whatever the groups chosen.
  const std::string sql =
      "CREATE TABLE result_cross AS SELECT p.sk, p.gt, coalesce(k.n, 0) AS qty, p.n AS qty2 FROM "
      "(SELECT rtrim(q.skno) AS sk, rtrim(q.gtypename) AS gt, count(*) AS n FROM qzcrm q "
      "LEFT JOIN qzctm c ON c.ctmno = q.ctmno WHERE q.tradedate BETWEEN '" + from + "' AND '" + to + "' "
      "AND (c.ctmno IS NULL OR rtrim(c.dtgno) IN (" + in + ")) GROUP BY sk, gt) p "
      "LEFT JOIN (SELECT rtrim(skno) AS sk, count(*) AS n FROM qzctm WHERE deathmk = 0 AND datadate BETWEEN '" + from +
      "' AND '" + to + "' AND rtrim(dtgno) IN (" + in + ") GROUP BY sk) k ON k.sk = p.sk ORDER BY p.sk, p.gt";
  const auto start = Clock::now();
  sq(db, sql);
  Measure m{msSince(start), count(db, "result_cross")};
  sqlite3_close(db);
  return m;
}

// Sorts by time and returns the middle run whole, so its rows and peak memory belong to the time
// shown: of 410, 395 and 520 ms it returns the 410 ms run. Three rounds keep one slow outlier from
// deciding the figure.
template <class Fn>
Measure median(Fn fn) {
  constexpr int kRounds = 3;
  std::vector<Measure> runs;
  for (int r = 0; r < kRounds; ++r) runs.push_back(kv::bench::inChild<Measure>(fn));
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.ms < b.ms; });
  return runs[kRounds / 2];
}

// The ratio is our time over SQLite's, so 1.2 means a fifth longer. Differing row counts print a
// warning but neither stop the run nor change the exit code.
void report(const char* what, const Measure& o, const Measure& s) {
  std::printf("  %-13s ours %7d rows, SQLite %7d rows; peak memory ours %ld MB, SQLite %ld MB\n", what, o.rows,
              s.rows, o.peakKb / 1024, s.peakKb / 1024);
  if (o.rows != s.rows) std::printf("  WARNING: the two runs gathered different row counts\n");
  kv::bench::line(what, kv::bench::figure(o.ms, "ms", 0), kv::bench::figure(s.ms, "ms", 0), o.ms / s.ms, "<= 1.5");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : (fs::temp_directory_path() / "statistics_bench").string();
  const int tickets = argc > 2 ? std::atoi(argv[2]) : 1000000;
  // Set before the first child starts, so that the children inherit it and Qt needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  fs::create_directories(folder);
  const std::string sqlitePath = folder + "/peer.sqlite";
  std::printf("statistics over %d tickets, %d delivery lines of %d documents, data groups on\n", tickets,
              3 * tickets, tickets);
  // The arguments are positional, so "reuse" needs the folder and ticket count before it. The
  // count should be the one the tables were built with, because the heading prints the argument,
  // not what is stored.
  if (!(argc > 3 && std::strcmp(argv[3], "reuse") == 0)) {
    auto t0 = Clock::now();
    buildOurs(folder, tickets);
    std::printf("  tables built in %.1f s\n", msSince(t0) / 1000);
    t0 = Clock::now();
    buildSqlite(sqlitePath, tickets);
    std::printf("  SQLite peer built in %.1f s\n", msSince(t0) / 1000);
  }
  // Covers day 0 to day 999, so the date filters run on every row but exclude none.
  const Range all{kFirstDay, kFirstDay.addDays(kDays - 1)};
  // C++ leaves the order of the two arguments open, so either side may be measured first; each
  // finishes its three rounds before the other begins.
  report("sales ranking", median([&] { return oursSales(folder, all); }),
         median([&] { return peerSales(sqlitePath, all); }));
  report("cross table", median([&] { return oursCross(folder, all); }),
         median([&] { return peerCross(sqlitePath, all); }));
  return 0;
}
