// Report benchmark: the period ticket list over 1,000,000 tickets.
//   1. gathering (date range, the five joins that keep a ticket without a
//      match, order by date, time and handler, the data-group filter) into
//      a result table, against SQLite running the same joins and filters
//      into a table (CREATE TABLE AS SELECT) over the same rows;
//   2. the dry run (page count) of the layout rpdayqzcrm over the result.
// Each run is a child process of its own, so the peak memory printed is
// that run's.  Usage: report_bench [folder] [tickets] [days in range] [reuse]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/bench_line.h"
#include "bench/in_child.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "reportkit/cursor_source.h"
#include "reportkit/layout.h"
#include "reportkit/report.h"
#include "reports/pdayqzcrm.h"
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

// Customer codes run from C000000 to C049999. buildOurs and buildSqlite both loop to this count,
// so a change here reaches both stores, but tables kept by "reuse" still hold the old number.
constexpr int kCustomers = 50000;
constexpr int kDays = 1000;
// Day offset 0. Ticket dates lie at offsets 0 to kDays - 1 from here, and main counts its query
// range from the same day.
const kv::Date kFirstDay = kv::Date::fromDtos("20220101");

// The generated values of one ticket, unpadded. Each builder adds whatever padding or type
// conversion its store needs.
struct TicketRow {
  std::string tradeno, ctmno, tradetime, salesno, csno, skno, supkindno;
  kv::Date date;
  int closemk;
};

// Works from the index alone, with no random source or state, so buildOurs and buildSqlite get
// identical rows although they call it separately. Anything that made the result depend on earlier
// calls would break the comparison of the two results.
TicketRow ticketRow(int i) {
  char b[32];
  TicketRow r;
  std::snprintf(b, sizeof b, "T%07d", i);
  r.tradeno = b;
  const int c = (i * 7919) % (kCustomers + kCustomers / 50);  // 2% without a customer row
  std::snprintf(b, sizeof b, "C%06d", c);
  r.ctmno = b;
  // Hours run from 08 to 18 and minutes from 00 to 59. Ticket 25 gets 8 + 3 = 11 and 325 % 60 =
  // 25, so "11:25". The fixed two digits make text order the same as time order.
  std::snprintf(b, sizeof b, "%02d:%02d", 8 + i % 11, (i * 13) % 60);
  r.tradetime = b;
  std::snprintf(b, sizeof b, "S%02d", i % 20);
  r.salesno = b;
  r.csno = "W" + std::to_string(i % 5);
  r.skno = "K" + std::to_string(i % 7);
  r.supkindno = "P" + std::to_string(i % 9);
  // 31 and 1000 share no factor, so any 1000 consecutive tickets fall on 1000 different days;
  // ticket 40 lands on offset 1240 % 1000 = 240. Neighbouring rows are therefore not in date
  // order, and both engines have real sorting to do.
  r.date = kFirstDay.addDays((i * 31) % kDays);
  r.closemk = 1 + i % 2;
  return r;
}

// The last digit of the customer number picks one of ten groups, so customer 13 is in G3. Each
// group holds a tenth of the customers.
std::string dtgOf(int c) { return "G" + std::to_string(c % 10); }

// ---- Data ----------------------------------------------------------------------------

void buildOurs(const std::string& folder, int tickets) {
  for (const char* n : {"qzcrm", "qzctm", "sktype", "supkind", "ctmsource"})
    die(kv::schema::makeTable(*kv::schema::findTable(kv::schema::qzCatalog(), n), folder, ""), n);
  // This definition comes from the other catalog, yet the table goes into the same folder, because
  // runOurs opens all six tables from there.
  die(kv::schema::makeTable(*kv::schema::findTable(kv::schema::yqCatalog(), "sales"), folder, ""), "sales");
  auto T = [](const std::string& s) { return kv::Value::text(s); };
  {
    // The block ends the table's lifetime right after its close, before the next table is opened.
    auto t = openEx(folder, "qzctm");
    for (int c = 0; c < kCustomers; ++c) {
      char b[16];
      std::snprintf(b, sizeof b, "C%06d", c);
      // Text is converted from UTF-8 to Big5 before it is stored. Adding 10000000 keeps the
      // telephone number at ten digits: customer 7 gets "0910000007".
      append(*t, {{"ctmno", T(b)},
                  {"ctmname", T(kv::big5::fromUtf8("客戶") + std::to_string(c))},
                  {"motel", T("09" + std::to_string(10000000 + c))},
                  {"dtgno", T(dtgOf(c))}});
    }
    die(t->close(), "qzctm");
  }
  {
    auto t = openEx(folder, "sales");
    // Twenty codes, S00 to S19, cover the i % 20 of ticketRow, so each ticket finds its row here.
    // Raising that modulus without this count would leave tickets unmatched.
    for (int s = 0; s < 20; ++s) {
      char b[8];
      std::snprintf(b, sizeof b, "S%02d", s);
      append(*t, {{"salesno", T(b)}, {"salesname", T(kv::big5::fromUtf8("處理") + std::to_string(s))}});
    }
    die(t->close(), "sales");
  }
  {
    // The three lists below hold 5, 7 and 9 rows, the same numbers ticketRow uses as moduli for
    // csno, skno and supkindno, so these joins find a match for each ticket.
    auto cs = openEx(folder, "ctmsource");
    for (int i = 0; i < 5; ++i) append(*cs, {{"csno", T("W" + std::to_string(i))}, {"csname", T(kv::big5::fromUtf8("來源"))}});
    die(cs->close(), "ctmsource");
    auto sk = openEx(folder, "sktype");
    for (int i = 0; i < 7; ++i) append(*sk, {{"skno", T("K" + std::to_string(i))}, {"skname", T(kv::big5::fromUtf8("膚質"))}});
    die(sk->close(), "sktype");
    auto sp = openEx(folder, "supkind");
    for (int i = 0; i < 9; ++i)
      append(*sp, {{"line_no", kv::Value::decimal(kv::Decimal::fromInt(i + 1))},
                   {"supkindno", T("P" + std::to_string(i))},
                   {"skindname", T(kv::big5::fromUtf8("廠商類別"))}});
    die(sp->close(), "supkind");
  }
  auto t = openEx(folder, "qzcrm");
  for (int i = 0; i < tickets; ++i) {
    TicketRow r = ticketRow(i);
    append(*t, {{"tradeno", T(r.tradeno)},
                {"ctmno", T(r.ctmno)},
                {"tradedate", kv::Value::date(r.date)},
                {"tradetime", T(r.tradetime)},
                {"salesno", T(r.salesno)},
                {"csno", T(r.csno)},
                {"skno", T(r.skno)},
                {"supkindno", T(r.supkindno)},
                {"closemk", kv::Value::decimal(kv::Decimal::fromInt(r.closemk))},
                {"remark", T("remark text of the ticket")}});
  }
  die(t->close(), "qzcrm");
}

// The same rows in SQLite: qzcrm and qzctm with every field of ours (texts
// padded as stored) and an index on the codes our tags index; the four small
// lists with the fields the list reads.
void buildSqlite(const std::string& path, int tickets) {
  // Removing a file that does not exist is no error, so a first run passes here too. Starting from
  // an empty file also lets the CREATE TABLE statements below succeed.
  fs::remove(path);
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  // Without a journal or syncing, the load is quicker but cannot be rolled back and may not
  // survive a crash. That is acceptable for a file that can be built again from ticketRow.
  sq(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  // The column list comes from the same definition that buildOurs creates its table from. Columns
  // therefore stand in the order of q.fields, which the bind positions further down rely on.
  const kv::schema::TableDef& q = *kv::schema::findTable(kv::schema::qzCatalog(), "qzcrm");
  std::string cols, marks;
  for (const auto& f : q.fields) {
    // The comma operator puts both appends under the one if, so names and question marks stay
    // equal in number.
    if (!cols.empty()) cols += ",", marks += ",";
    cols += std::string(f.name) + (f.type == 'N' ? " NUMERIC" : " TEXT");
    marks += "?";
  }
  sq(db, "CREATE TABLE qzcrm(" + cols + ")");
  // The customers at their full width too, keyed as our index tag keys them.
  const kv::schema::TableDef& ctmDef = *kv::schema::findTable(kv::schema::qzCatalog(), "qzctm");
  std::string ccols, cmarks;
  for (const auto& f : ctmDef.fields) {
    if (!ccols.empty()) ccols += ",", cmarks += ",";
    ccols += std::string(f.name) + (f.type == 'N' ? " NUMERIC" : " TEXT");
    cmarks += "?";
  }
  sq(db, "CREATE TABLE qzctm(" + ccols + ")");
  // The keys of the four small lists are stored without padding, unlike the codes in qzcrm, which
  // is why runSqlite trims the ticket's side of those joins. PRIMARY KEY gives each list the index
  // the lookups use.
  sq(db, "CREATE TABLE sales(salesno TEXT PRIMARY KEY, salesname TEXT)");
  sq(db, "CREATE TABLE ctmsource(csno TEXT PRIMARY KEY, csname TEXT)");
  sq(db, "CREATE TABLE sktype(skno TEXT PRIMARY KEY, skname TEXT)");
  sq(db, "CREATE TABLE supkind(supkindno TEXT PRIMARY KEY, skindname TEXT)");
  // One transaction spans all inserts up to the COMMIT; otherwise SQLite would run each INSERT as
  // a transaction of its own.
  sq(db, "BEGIN");
  // Pads with spaces on the right and never cuts: "S07" at width 10 gains seven spaces, while a
  // text already longer than the width stays whole.
  auto pad = [](std::string s, size_t w) {
    s.resize(std::max(s.size(), w), ' ');
    return s;
  };
  {
    sqlite3_stmt* cs;
    sqlite3_prepare_v2(db, ("INSERT INTO qzctm VALUES(" + cmarks + ")").c_str(), -1, &cs, nullptr);
    for (int c = 0; c < kCustomers; ++c) {
      char b[16];
      std::snprintf(b, sizeof b, "C%06d", c);
      for (size_t k = 0; k < ctmDef.fields.size(); ++k) {
        const auto& f = ctmDef.fields[k];
        // Fields not named below keep this default: spaces over the full width for type C, an
        // empty text for other non-numeric types. Numeric fields are bound as 0.
        std::string v(f.type == 'C' ? f.width : 0, ' ');
        if (f.name == "ctmno") v = pad(b, 10);
        if (f.name == "ctmname") v = pad(kv::big5::fromUtf8("客戶") + std::to_string(c), 50);
        if (f.name == "motel") v = pad("09" + std::to_string(10000000 + c), 20);
        if (f.name == "dtgno") v = pad(dtgOf(c), f.width);
        if (f.type == 'N')
          sqlite3_bind_int(cs, k + 1, 0);
        else
          sqlite3_bind_text(cs, k + 1, v.c_str(), v.size(), SQLITE_TRANSIENT);
      }
      sqlite3_step(cs);
      // A reset statement can be run again but keeps its bindings. Nothing leaks from one customer
      // to the next because the loop binds every column anew.
      sqlite3_reset(cs);
    }
    sqlite3_finalize(cs);
  }
  // The extra "0" below ten reproduces the two-digit codes of ticketRow, S07 rather than S7;
  // without it the first ten codes would match no ticket.
  for (int s = 0; s < 20; ++s) sq(db, "INSERT INTO sales VALUES('S" + std::string(s < 10 ? "0" : "") + std::to_string(s) + "','n')");
  for (int i = 0; i < 5; ++i) sq(db, "INSERT INTO ctmsource VALUES('W" + std::to_string(i) + "','n')");
  for (int i = 0; i < 7; ++i) sq(db, "INSERT INTO sktype VALUES('K" + std::to_string(i) + "','n')");
  for (int i = 0; i < 9; ++i) sq(db, "INSERT INTO supkind VALUES('P" + std::to_string(i) + "','n')");
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, ("INSERT INTO qzcrm VALUES(" + marks + ")").c_str(), -1, &st, nullptr);
  // Gives the position of a column as a bind index. SQLite counts parameters from 1, hence the +
  // 1, and 0 is not the index of any parameter.
  auto col = [&](const char* name) {
    for (size_t k = 0; k < q.fields.size(); ++k)
      if (q.fields[k].name == name) return static_cast<int>(k) + 1;
    return 0;
  };
  const int cNo = col("tradeno"), cCtm = col("ctmno"), cDate = col("tradedate"), cTime = col("tradetime"),
            cSales = col("salesno"), cCs = col("csno"), cSk = col("skno"), cSup = col("supkindno"),
            cClose = col("closemk"), cRem = col("remark");
  for (int i = 0; i < tickets; ++i) {
    TicketRow r = ticketRow(i);
    // Every column first gets a blank of its type and width, then the known ones are bound over
    // it. The order matters, since the last binding before the step is the one stored.
    for (size_t k = 0; k < q.fields.size(); ++k) {
      const auto& f = q.fields[k];
      if (f.type == 'N')
        sqlite3_bind_int(st, k + 1, 0);
      else if (f.type == 'C')
        sqlite3_bind_text(st, k + 1, std::string(f.width, ' ').c_str(), f.width, SQLITE_TRANSIENT);
      else
        sqlite3_bind_text(st, k + 1, "", 0, SQLITE_TRANSIENT);
    }
    // The padded copy dies when the lambda returns, so SQLITE_TRANSIENT is needed to make SQLite
    // take its own copy during the bind.
    auto text = [&](int c, const std::string& v, size_t w) {
      std::string p = pad(v, w);
      sqlite3_bind_text(st, c, p.c_str(), p.size(), SQLITE_TRANSIENT);
    };
    text(cNo, r.tradeno, 10);
    text(cCtm, r.ctmno, 10);
    // Dates are kept as eight-digit year, month, day text, which sorts like the dates themselves;
    // the BETWEEN and the ORDER BY in runSqlite depend on it.
    text(cDate, r.date.dtos(), 8);
    text(cTime, r.tradetime, 10);
    text(cSales, r.salesno, 10);
    text(cCs, r.csno, 10);
    text(cSk, r.skno, 10);
    text(cSup, r.supkindno, 10);
    text(cRem, "remark text of the ticket", 100);
    sqlite3_bind_int(st, cClose, r.closemk);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sq(db, "COMMIT");
  // Creating the indexes after the load spares the inserts from maintaining them. One serves the
  // date range, the other the customer join, whose codes are padded to 10 on both sides and so
  // compare without trimming.
  sq(db, "CREATE INDEX qzcrmd ON qzcrm(tradedate)");
  sq(db, "CREATE INDEX qzctmn ON qzctm(ctmno)");
  sqlite3_close(db);
}

// ---- The runs -------------------------------------------------------------------------

struct Range {
  // Both ends belong to the range, as in SQL BETWEEN.
  kv::Date from, to;
};

// Five of the ten groups of dtgOf, so half the customers qualify. runSqlite spells out the same
// five in its IN list, and the two must change together or the row counts will differ.
std::string dtglist() { return "G1,G2,G3,G4,G5"; }

// Returns the milliseconds of the gathering alone. The dry run happens only when dryMs is not
// null; otherwise pages is left untouched.
double runOurs(const std::string& folder, Range range, int* rows, int* pages, double* dryMs) {
  kv::shell::RuntimeContext ctx;
  ctx._xDtgmark = 1;
  ctx._xDtglist = dtglist();
  kv::Workspace ws;
  auto use = [&](const char* n) {
    auto c = ws.useTable(folder + "/" + n, kv::OpenOptions{n});
    die(c.ok() ? kv::Status::Ok() : c.status(), n);
    return c.value();
  };
  // The tables are passed by position, so their order must follow the members of PdayqzcrmTables.
  // They are opened before the clock starts, which keeps the opening out of the measured time.
  kv::reports::PdayqzcrmTables t{use("qzcrm"), use("qzctm"), use("sktype"), use("supkind"), use("sales"), use("ctmsource")};
  kv::reports::PdayqzcrmCriteria cr;
  cr.fromDate = range.from;
  cr.toDate = range.to;
  const std::string out = folder + "/result";
  auto start = Clock::now();
  auto n = kv::reports::gatherPdayqzcrm(ctx, t, cr, out);
  die(n.ok() ? kv::Status::Ok() : n.status(), "gather");
  const double ms = msSince(start);
  *rows = static_cast<int>(n.value());
  if (dryMs) {
    auto layout = kv::report::loadLayoutByName(QStringLiteral("rpdayqzcrm"), {QStringLiteral(KV_SOURCE_DIR)});
    die(layout.ok() ? kv::Status::Ok() : layout.status(), "layout");
    // The gathered table is opened again as the source of rows for the layout. Loading the layout
    // and opening this table both come before t0, so dryMs covers only the reading of rows and the
    // page count.
    auto c = ws.useTable(out, kv::OpenOptions{"result"});
    die(c.ok() ? kv::Status::Ok() : c.status(), "result");
    auto t0 = Clock::now();
    kv::report::CursorRowSource src(*c.value());
    kv::report::Variables vars = kv::reports::pdayqzcrmVariables(cr);
    vars.set(QStringLiteral("nTotpage"), 0);
    auto p = kv::report::countPages(layout.value(), src, vars);
    die(p.ok() ? kv::Status::Ok() : p.status(), "dry run");
    *dryMs = msSince(t0);
    *pages = p.value();
  }
  return ms;
}

double runSqlite(const std::string& path, Range range, int* rows) {
  sqlite3* db;
  sqlite3_open(path.c_str(), &db);
  sq(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; DROP TABLE IF EXISTS result;");
  std::string in;
  // Builds 'G1','G2','G3','G4','G5', with a comma before each entry but the first.
  for (int g = 1; g <= 5; ++g) in += std::string(g > 1 ? "," : "") + "'G" + std::to_string(g) + "'";
  // A ticket without a customer has a null dtgno, for which IN is not true, so the test for a null
  // c.ctmno is what keeps it. In the small joins rtrim stands on the ticket's side only, leaving
  // the list's key bare so that its index can serve.
  const std::string sql =
      "CREATE TABLE result AS SELECT q.*, c.dtgno, c.ctmname, c.motel, s.salesname, cs.csname, k.skname, "
      "p.skindname FROM qzcrm q LEFT JOIN qzctm c ON c.ctmno = q.ctmno LEFT JOIN sales s ON s.salesno = rtrim(q.salesno) "
      "LEFT JOIN ctmsource cs ON cs.csno = rtrim(q.csno) LEFT JOIN sktype k ON k.skno = rtrim(q.skno) "
      "LEFT JOIN supkind p ON p.supkindno = rtrim(q.supkindno) "
      "WHERE q.tradedate BETWEEN '" + range.from.dtos() + "' AND '" + range.to.dtos() + "' "
      "AND (c.ctmno IS NULL OR rtrim(c.dtgno) IN (" + in + ")) "
      "ORDER BY q.tradedate, q.tradetime, q.salesno";
  auto start = Clock::now();
  sq(db, sql);
  const double ms = msSince(start);
  // The rows are counted after the time is taken, so the count does not weigh on the SQLite
  // figure.
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM result", -1, &st, nullptr);
  sqlite3_step(st);
  *rows = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ms;
}

// What one child run reports. The runs fill in times, rows and pages but not peakKb, which is no
// part of their own work. Plain numbers only, with no pointers or strings, suit a value that
// crosses from one process to another.
struct Measure {
  double ms = 0, dryMs = 0;
  int rows = 0, pages = 0;
  long peakKb = 0;
};


}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : (fs::temp_directory_path() / "report_bench").string();
  // atoi turns text that is not a number into 0, which gives empty ticket tables rather than an
  // error.
  const int tickets = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const int days = argc > 3 ? std::atoi(argv[3]) : 100;
  // Set before any QGuiApplication exists, as Qt reads it on construction. The child processes
  // inherit it, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  fs::create_directories(folder);
  const std::string sqlitePath = folder + "/peer.sqlite";
  std::printf("period list over %d tickets, %d of %d days in the range, data groups on\n", tickets, days, kDays);
  // "reuse" as the fourth argument keeps the tables of an earlier run of the
  // same size.
  if (!(argc > 4 && std::strcmp(argv[4], "reuse") == 0)) {
    auto t0 = Clock::now();
    buildOurs(folder, tickets);
    std::printf("  tables built in %.1f s\n", msSince(t0) / 1000);
    t0 = Clock::now();
    buildSqlite(sqlitePath, tickets);
    std::printf("  SQLite peer built in %.1f s\n", msSince(t0) / 1000);
  }
  // With the default 100 days this covers offsets 200 to 299, or 2022-07-20 to 2022-10-27. A
  // million tickets put 1000 on each day, so 100,000 fall in the range before the group filter.
  // Beyond 800 days the range passes the last ticket date and gains no more rows.
  const Range range{kFirstDay.addDays(200), kFirstDay.addDays(200 + days - 1)};

  constexpr int kRounds = 3;
  // One time per round for each side. The two sides take turns within a round, so a slow spell of
  // the machine is less likely to hit only one of them.
  std::vector<double> ours, peer;
  Measure lastOurs, lastPeer;
  for (int r = 0; r < kRounds; ++r) {
    lastOurs = kv::bench::inChild<Measure>([&] {
      // Only the dry run lays out text and needs the application object;
      // the rounds that gather only run without it, as the peer does.
      int argc1 = 1;
      // QGuiApplication keeps references to argc and argv, so these are declared before app and
      // outlive it.
      char arg0[] = "report_bench";
      char* argv1[] = {arg0, nullptr};
      std::unique_ptr<QGuiApplication> app;
      if (r == 0) app = std::make_unique<QGuiApplication>(argc1, argv1);
      Measure m;
      m.ms = runOurs(folder, range, &m.rows, &m.pages, r == 0 ? &m.dryMs : nullptr);
      return m;
    });
    // Printed in round 0 because the next round overwrites lastOurs with a measure whose pages and
    // dryMs are 0. The peak shown here includes Qt and the layout work.
    if (r == 0) {
      std::printf("  dry run of rpdayqzcrm: %d pages in %.0f ms; peak memory of gathering and dry run %ld MB\n",
                  lastOurs.pages, lastOurs.dryMs, lastOurs.peakKb / 1024);
    }
    lastPeer = kv::bench::inChild<Measure>([&] {
      Measure m;
      m.ms = runSqlite(sqlitePath, range, &m.rows);
      return m;
    });
    ours.push_back(lastOurs.ms);
    peer.push_back(lastPeer.ms);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  // The middle of the sorted times, index 3 / 2 = 1. Rounds of 900, 950 and 1400 ms give 950, so
  // one slow round does not move the result. An even kRounds would pick the upper of the two
  // middle values.
  const double o = ours[kRounds / 2], s = peer[kRounds / 2];
  std::printf("  gathering   ours %8.0f ms  %7d rows   SQLite %8.0f ms  %7d rows   ratio %.2f (target <= 1.5)\n", o,
              lastOurs.rows, s, lastPeer.rows, o / s);
  // These peaks come from the last round, not from the median one. That round only gathers,
  // without the application object, so the two sides are comparable.
  std::printf("  peak memory of the gathering: ours %ld MB, SQLite %ld MB\n", lastOurs.peakKb / 1024,
              lastPeer.peakKb / 1024);
  kv::bench::line("period list gathering", kv::bench::figure(o, "ms", 0), kv::bench::figure(s, "ms", 0), o / s,
                  "<= 1.0");
  // The ratio is taken from the kilobyte figures, so the rounding to one decimal in the printed
  // megabytes does not affect it.
  kv::bench::line("period list gathering, peak memory", kv::bench::figure(lastOurs.peakKb / 1024.0, "MB", 1),
                  kv::bench::figure(lastPeer.peakKb / 1024.0, "MB", 1),
                  static_cast<double>(lastOurs.peakKb) / static_cast<double>(lastPeer.peakKb), "<= 1.0");
  // Times compare fairly only if both sides kept the same tickets. A difference is printed but
  // leaves the exit code at 0, so a script has to look for the text.
  if (lastOurs.rows != lastPeer.rows) std::printf("  WARNING: the two runs gathered different row counts\n");
  return 0;
}
