// Table engine against SQLite on the same rows, same machine, same run:
// bulk append, a full scan reading three fields, and random reads by record
// number, on rows shaped like the ticket header `qzcrm` (60 fields, three
// memos).  Prints each time and the ratio engine / SQLite (below 1.0: the
// engine is faster).
//
//   table_bench [rows (1000000)] [folder (/tmp)] [engine-only]
//
// Both sides append inside one bulk operation (the engine with the table
// opened exclusively, SQLite inside one transaction) and neither syncs to
// disk (SQLite with synchronous=OFF): the numbers compare the engines' own
// work on the operating system's page cache.  SQLite's reads run in one read
// transaction; the engine's reads take no lock either.
#include <sqlite3.h>

#include "bench/bench_line.h"
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/table.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides build their table from this list. The SQLite insert names no columns, so the order
// here decides which parameter fills which column. rowOf supplies nine of the fields; the others
// stay blank or zero. tradeno must hold at least 10 characters and ctmno 8, because the checksum
// reads those positions.
const std::vector<kv::FieldSpec> kQzcrm = {
    {"tradeno", 'C', 10, 0},
    {"salcno", 'C', 10, 0},
    {"ctmno", 'C', 10, 0},
    {"tradedate", 'D', 8, 0},
    {"recpno", 'C', 10, 0},
    {"addresss", 'C', 50, 0},
    {"taxmark", 'N', 1, 0},
    {"amount", 'N', 14, 3},
    {"tax", 'N', 10, 0},
    {"salesno", 'C', 10, 0},
    {"stno", 'C', 10, 0},
    {"moneypay", 'N', 14, 3},
    {"discount", 'N', 14, 3},
    {"tpay", 'N', 14, 3},
    {"tdis", 'N', 14, 3},
    {"clsmark", 'C', 1, 0},
    {"tamount", 'N', 14, 3},
    {"unpay", 'N', 13, 3},
    {"remark", 'C', 100, 0},
    {"monthsec", 'C', 4, 0},
    {"sendtype", 'C', 12, 0},
    {"signo", 'C', 2, 0},
    {"sender", 'C', 10, 0},
    {"discrate", 'N', 10, 4},
    {"accno", 'C', 10, 0},
    {"invono", 'C', 10, 0},
    {"curtype", 'C', 3, 0},
    {"exrate", 'N', 10, 4},
    {"oamount", 'N', 14, 4},
    {"payment", 'C', 40, 0},
    {"rpmonth", 'C', 6, 0},
    {"supkindno", 'C', 10, 0},
    {"csno", 'C', 10, 0},
    {"tradetime", 'C', 10, 0},
    {"gradeno", 'C', 10, 0},
    {"sendtime", 'C', 10, 0},
    {"skno", 'C', 10, 0},
    {"secname", 'C', 20, 0},
    {"gtypename", 'C', 40, 0},
    {"tsalesno", 'C', 10, 0},
    {"wkname", 'C', 40, 0},
    {"closemk", 'N', 1, 0},
    {"pmark", 'N', 1, 0},
    {"bkindno", 'C', 40, 0},
    {"mkindno", 'C', 40, 0},
    {"skindno", 'C', 40, 0},
    {"askmemo", 'M', 4, 0},
    {"ansmemo", 'M', 4, 0},
    {"gremark", 'C', 50, 0},
    {"pdumemo", 'M', 4, 0},
    {"fixtime", 'N', 5, 0},
    {"btime", 'T', 8, 0},
    {"etime", 'T', 8, 0},
    {"costamo", 'N', 14, 3},
    {"udfkey1", 'C', 20, 0},
    {"udfkey2", 'C', 20, 0},
    {"udfkey3", 'C', 20, 0},
    {"udfkey4", 'C', 20, 0},
    {"udfkey5", 'C', 20, 0},
    {"udfkey6", 'C', 20, 0}
};

// Indexed by a decimal's scale, so it serves scales 0 to 18. An amount with mantissa 28944704 and
// scale 3 is divided by 1e3 and gives 28944.704.
const double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The second number in statm is the resident set in pages; with 4096-byte pages, 2,500 pages are
// 10,000 KB. Returns 0 if the file cannot be opened or parsed, so the growth figures then say
// nothing, but the run goes on.
long rssKb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Exits at once without returning to main, so the run's folder and its files stay on disk after a
// failure.
void die(const std::string& what) {
  std::fprintf(stderr, "table_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(const kv::Status& st, const char* what) {
  if (!st.ok()) die(std::string(what) + ": " + st.message());
}

// Accepts the success codes of several calls: SQLITE_OK from exec and prepare, SQLITE_ROW and
// SQLITE_DONE from step. The message is the connection's latest error, so this has to be called
// before any other call on db.
void checkSql(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The values of row i: ticket and customer numbers, date, amount, states,
// handler, handling time, a problem description.
struct Row {
  std::string tradeno, ctmno, salesno, wkname, askmemo;
  int tradedateDay;
  // Thousandths as an integer, so the engine receives an exact decimal with three places and
  // SQLite the same number divided by 1000.
  long long amountMilli;
  int closemk, fixtime;
};

// Depends on i alone, so both sides store the same rows without keeping them in memory. Row 123456
// is ticket A000123456 of customer C0023456 and handler S016, dated 86 days after the base date,
// with amount 23456 * 1234 = 28,944,704 thousandths, closemk 1, fixtime 96 and wkname "closed".
Row rowOf(uint32_t i) {
  Row r;
  char buf[64];
  // One letter and nine digits fill the 10-byte field exactly, which holds for row numbers up to
  // 999,999,999.
  std::snprintf(buf, sizeof buf, "A%09u", i);
  r.tradeno = buf;
  std::snprintf(buf, sizeof buf, "C%07u", i % 50000);
  r.ctmno = buf;
  std::snprintf(buf, sizeof buf, "S%03u", i % 40);
  r.salesno = buf;
  r.wkname = (i % 3 == 0) ? "closed" : "waiting for the customer";
  std::snprintf(buf, sizeof buf, "customer %u asks about order %u", i % 50000, i);
  r.askmemo = buf;
  r.tradedateDay = static_cast<int>(i % 365);
  r.amountMilli = static_cast<long long>(i % 100000) * 1234;
  r.closemk = 1 + static_cast<int>(i % 2);
  r.fixtime = static_cast<int>(i % 120);
  return r;
}

struct Times {
  double append = 0, scan = 0, random = 0;
  long scanRssKb = 0;
  // Runs on through the scan and the random reads. It keeps the read values in use, so the reads
  // cannot be optimized away, and lets main compare what the two sides read.
  double checksum = 0;
};

// Creates and fills the table in an inner scope, then opens it again in shared mode for the reads.
// The reads thus work on a closed and reopened table rather than on the state the appends left
// behind.
Times runEngine(const std::string& dir, uint32_t rows, const std::vector<uint32_t>& picks) {
  Times out;
  const std::string path = dir + "/bench_qzcrm";
  const kv::Date base = *kv::Date::fromYmd(2025, 1, 1);
  {
    auto t = kv::Table::create(path, kQzcrm);
    if (!t.ok()) die(t.status().message());
    kv::Table& tb = **t;
    // Field positions are looked up once, outside the timed loop, so the append figure does not
    // include a search by name for each value.
    const int fTradeno = tb.fieldIndex("tradeno"), fCtmno = tb.fieldIndex("ctmno"),
              fDate = tb.fieldIndex("tradedate"), fAmount = tb.fieldIndex("amount"),
              fSalesno = tb.fieldIndex("salesno"), fWk = tb.fieldIndex("wkname"),
              fClose = tb.fieldIndex("closemk"), fFix = tb.fieldIndex("fixtime"),
              fAsk = tb.fieldIndex("askmemo");
    const std::string blank = tb.blankRecord();
    std::string rec;
    const auto start = Clock::now();
    for (uint32_t i = 1; i <= rows; ++i) {
      Row r = rowOf(i);
      // Starting again from the blank record clears the previous row's values and leaves the
      // fields not set below blank.
      rec = blank;
      check(tb.set(rec, fTradeno, kv::Value::text(r.tradeno)), "set");
      check(tb.set(rec, fCtmno, kv::Value::text(r.ctmno)), "set");
      check(tb.set(rec, fDate, kv::Value::date(base.addDays(r.tradedateDay))), "set");
      check(tb.set(rec, fAmount, kv::Value::decimal(kv::Decimal::fromParts(r.amountMilli, 3))), "set");
      check(tb.set(rec, fSalesno, kv::Value::text(r.salesno)), "set");
      check(tb.set(rec, fWk, kv::Value::text(r.wkname)), "set");
      check(tb.set(rec, fClose, kv::Value::decimal(kv::Decimal::fromInt(r.closemk))), "set");
      check(tb.set(rec, fFix, kv::Value::decimal(kv::Decimal::fromInt(r.fixtime))), "set");
      check(tb.set(rec, fAsk, kv::Value::text(r.askmemo)), "set");
      auto n = tb.append(rec);
      if (!n.ok()) die(n.status().message());
    }
    // Closing falls inside the timed part, so work put off until the close counts as append time,
    // just as the COMMIT does for SQLite.
    check(tb.close(), "close");
    out.append = seconds(start);
  }
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  if (!t.ok()) die(t.status().message());
  kv::Table& tb = **t;
  const int fTradeno = tb.fieldIndex("tradeno"), fCtmno = tb.fieldIndex("ctmno"),
            fAmount = tb.fieldIndex("amount");
  // Reads one record by its number, for both the scan and the random picks. A deleted record would
  // be skipped before it reached the checksum; this benchmark deletes none.
  auto readThree = [&](uint32_t r) {
    auto rec = tb.recordView(r);
    if (!rec.ok()) die(rec.status().message());
    if (tb.isDeleted(*rec)) return;
    auto a = tb.get(*rec, fTradeno);
    auto b = tb.get(*rec, fCtmno);
    auto c = tb.get(*rec, fAmount);
    if (!a.ok() || !b.ok() || !c.ok()) die("read failed");
    const kv::Decimal& amount = c->asDecimal();
    // Adds the last character of each code and the amount. For row 123456 that is '6' + '6' = 54 +
    // 54 = 108, plus 28944.704. The fixed positions 9 and 7 rely on the code lengths that rowOf
    // produces.
    out.checksum += static_cast<double>(a->asText()[9] + b->asText()[7]) +
                    static_cast<double>(amount.mantissa()) / kPow10[amount.scale()];
  };
  const long rssBefore = rssKb();
  auto start = Clock::now();
  // Record numbers start at 1, so the loop includes recordCount() itself.
  for (uint32_t r = 1; r <= tb.recordCount(); ++r) readThree(r);
  out.scan = seconds(start);
  out.scanRssKb = rssKb() - rssBefore;
  start = Clock::now();
  for (uint32_t r : picks) readThree(r);
  out.random = seconds(start);
  return out;
}

// Follows the same steps as runEngine: load, scan in storage order, then the same picks. Preparing
// statements and looking up columns stay outside the timed parts.
Times runSqlite(const std::string& dir, uint32_t rows, const std::vector<uint32_t>& picks) {
  Times out;
  const std::string path = dir + "/bench_qzcrm.sqlite";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  checkSql(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db, "pragma");
  std::string ddl = "CREATE TABLE qzcrm (";
  std::string insert = "INSERT INTO qzcrm VALUES (";
  for (size_t i = 0; i < kQzcrm.size(); ++i) {
    const kv::FieldSpec& f = kQzcrm[i];
    // A number with decimals becomes REAL and one without becomes INTEGER: amount (14,3) is REAL,
    // taxmark (1,0) INTEGER. Dates, times and memos are kept as TEXT.
    const char* type = f.type == 'N' ? (f.decimals ? "REAL" : "INTEGER")
                       : (f.type == 'I' || f.type == 'L') ? "INTEGER"
                                                          : "TEXT";
    ddl += (i ? ", " : "") + f.name + " " + type + " NOT NULL";
    insert += i ? ", ?" : "?";
  }
  ddl += ")";
  insert += ")";
  checkSql(sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* ins = nullptr;
  checkSql(sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr), db, "prepare");
  // Bind parameters count from 1, hence the + 1: tradeno is 1 and ctmno 3. An unknown name ends
  // the run in die; the return after it only satisfies the compiler.
  auto col = [&](const char* name) {
    for (size_t i = 0; i < kQzcrm.size(); ++i) {
      if (kQzcrm[i].name == name) return static_cast<int>(i) + 1;
    }
    die(name);
    return 0;
  };
  const int cTradeno = col("tradeno"), cCtmno = col("ctmno"), cDate = col("tradedate"), cAmount = col("amount"),
            cSalesno = col("salesno"), cWk = col("wkname"), cClose = col("closemk"), cFix = col("fixtime"),
            cAsk = col("askmemo");
  const kv::Date base = *kv::Date::fromYmd(2025, 1, 1);
  auto start = Clock::now();
  checkSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  for (uint32_t i = 1; i <= rows; ++i) {
    Row r = rowOf(i);
    // Every column gets a value (every field is not-null): blanks and zeros.
    for (size_t c = 0; c < kQzcrm.size(); ++c) {
      const char t = kQzcrm[c].type;
      if (t == 'N' || t == 'I' || t == 'L') sqlite3_bind_int(ins, static_cast<int>(c) + 1, 0);
      else sqlite3_bind_text(ins, static_cast<int>(c) + 1, "", 0, SQLITE_STATIC);
    }
    // Gives eight digits, so the length 8 below is exact: 86 days after the base date is 20250328.
    const std::string date = base.addDays(r.tradedateDay).dtos();
    // From here on, nine of the parameters are bound a second time, which replaces the blank or
    // zero from the loop above. The loop has to come first, or it would wipe these values. SQLite
    // copies the texts because r and date are gone by the next row, while the bindings outlast the
    // reset.
    sqlite3_bind_text(ins, cTradeno, r.tradeno.data(), static_cast<int>(r.tradeno.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, cCtmno, r.ctmno.data(), static_cast<int>(r.ctmno.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, cDate, date.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, cAmount, static_cast<double>(r.amountMilli) / 1000);
    sqlite3_bind_text(ins, cSalesno, r.salesno.data(), static_cast<int>(r.salesno.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, cWk, r.wkname.data(), static_cast<int>(r.wkname.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, cClose, r.closemk);
    sqlite3_bind_int(ins, cFix, r.fixtime);
    sqlite3_bind_text(ins, cAsk, r.askmemo.data(), static_cast<int>(r.askmemo.size()), SQLITE_TRANSIENT);
    checkSql(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  checkSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  // Taken after the COMMIT, so the figure includes writing the transaction out.
  out.append = seconds(start);
  sqlite3_finalize(ins);

  // Shared by the scan and the lookups, so both statements must select tradeno, ctmno and amount
  // in this order. Result columns count from 0, unlike bind parameters.
  auto readRow = [&](sqlite3_stmt* s) {
    const unsigned char* a = sqlite3_column_text(s, 0);
    const unsigned char* b = sqlite3_column_text(s, 1);
    out.checksum += static_cast<double>(a[9] + b[7]) + sqlite3_column_double(s, 2);
  };
  // The reads run inside one read transaction, as the engine's reads take no
  // lock: SQLite then does not lock and check the file for every statement.
  checkSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* scan = nullptr;
  checkSql(sqlite3_prepare_v2(db, "SELECT tradeno, ctmno, amount FROM qzcrm", -1, &scan, nullptr), db, "prepare");
  const long rssBefore = rssKb();
  start = Clock::now();
  int rc;
  while ((rc = sqlite3_step(scan)) == SQLITE_ROW) readRow(scan);
  // The loop ends on any code other than SQLITE_ROW; this tells the normal SQLITE_DONE from an
  // error that cut the scan short.
  checkSql(rc, db, "scan");
  out.scan = seconds(start);
  out.scanRssKb = rssKb() - rssBefore;
  sqlite3_finalize(scan);

  sqlite3_stmt* get = nullptr;
  // The table declares no primary key, so SQLite numbers the rows of this new table 1, 2, 3 in
  // insert order. Row i therefore has rowid i, the same number as the engine's record, and one
  // list of picks serves both sides.
  checkSql(sqlite3_prepare_v2(db, "SELECT tradeno, ctmno, amount FROM qzcrm WHERE rowid = ?", -1, &get, nullptr),
           db, "prepare");
  start = Clock::now();
  for (uint32_t r : picks) {
    sqlite3_bind_int64(get, 1, r);
    if (sqlite3_step(get) != SQLITE_ROW) die("sqlite row missing");
    readRow(get);
    // Ends the lookup after its single row, so the statement can take the next number.
    sqlite3_reset(get);
  }
  out.random = seconds(start);
  checkSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_finalize(get);
  sqlite3_close(db);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be at least 1, since the random record numbers are drawn from 1 to rows. An argument
  // that does not begin with a number reads as 0.
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const std::string parent = argc > 2 ? argv[2] : "/tmp";
  // The process id keeps two runs under the same parent from sharing files, and lets the cleanup
  // remove the whole folder.
  const std::string dir = parent + "/table_bench_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // A fixed seed repeats the same picks from run to run, which keeps the timings comparable.
  std::mt19937 gen(42);
  std::uniform_int_distribution<uint32_t> pick(1, rows);
  // The picks are drawn independently, so a record may occur more than once, and with few rows
  // many do.
  std::vector<uint32_t> picks(200000);
  for (uint32_t& p : picks) p = pick(gen);

  std::printf("rows: %u (qzcrm shape, 60 fields), random reads: %zu\n", rows, picks.size());
  const Times e = runEngine(dir, rows, picks);
  // Needs the row count and folder before it, as the arguments are positional. It leaves before
  // SQLite runs, so no ratio is printed.
  if (argc > 3 && std::string(argv[3]) == "engine-only") {  // for profiling
    std::printf("engine: append %.3f s, scan %.3f s, random %.3f s\n", e.append, e.scan, e.random);
    std::filesystem::remove_all(dir);
    return 0;
  }
  const Times s = runSqlite(dir, rows, picks);
  // Doubles can be compared exactly here: both sides add the same terms in the same order, and
  // each amount is the double nearest to the same decimal. A difference therefore means that
  // different values were read. It is reported, but the run continues.
  if (e.checksum != s.checksum) std::printf("warning: checksums differ (%.3f vs %.3f)\n", e.checksum, s.checksum);
  std::printf("%-34s %10s %10s %8s\n", "", "engine s", "sqlite s", "ratio");
  std::printf("%-34s %10.3f %10.3f %8.2f  (target <= 2.0)\n", "bulk append (one transaction)", e.append,
              s.append, e.append / s.append);
  std::printf("%-34s %10.3f %10.3f %8.2f  (target <= 1.0)\n", "full scan, three fields", e.scan, s.scan,
              e.scan / s.scan);
  std::printf("%-34s %10.3f %10.3f %8.2f  (target <= 1.0)\n", "random reads by record number", e.random,
              s.random, e.random / s.random);
  using kv::bench::figure;
  kv::bench::line("bulk append, 1,000,000 rows (one transaction)", figure(e.append, "s"), figure(s.append, "s"),
                  e.append / s.append, "<= 1.0");
  kv::bench::line("full scan, three fields", figure(e.scan, "s"), figure(s.scan, "s"), e.scan / s.scan, "<= 1.0");
  kv::bench::line("random reads by record number", figure(e.random, "s"), figure(s.random, "s"),
                  e.random / s.random, "<= 1.0");
  std::printf("memory growth during the scan: engine %ld KB, sqlite %ld KB\n", e.scanRssKb, s.scanRssKb);
  // The sizes must be read before the folder is removed below. The engine's path was given in
  // lower case, but its files are looked up under upper-case names; record and memo file are added
  // together, and MB means 1e6 bytes.
  std::printf("files: engine %.1f MB, sqlite %.1f MB\n",
              static_cast<double>(std::filesystem::file_size(dir + "/BENCH_QZCRM.DBF") +
                                  std::filesystem::file_size(dir + "/BENCH_QZCRM.FPT")) / 1e6,
              static_cast<double>(std::filesystem::file_size(dir + "/bench_qzcrm.sqlite")) / 1e6);
  std::filesystem::remove_all(dir);
  return 0;
}
