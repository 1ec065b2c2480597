// Structural index against SQLite with the same indexes on the same rows, in
// the same run: building the indexes over N rows, random exact seeks, an
// ordered scan of a key range, and appending rows with two tags kept.  Rows
// are shaped like the ticket header `qzcrm` (its leading fields); the tags
// are those of `qzcrm`: `qzcrmn` on tradeno (the primary key) and `qzcrmd`
// on tradedate.  Prints each time and the ratio engine / SQLite (below 1.0:
// the engine is faster).
//
//   index_bench [rows (1000000)] [folder (/tmp)]
//
// Loading the rows is not measured.  The seeks, the range scan and the
// appends run with the table opened shared, so every operation takes the
// locks that several workstations need (the index's read lock and change
// counter, the table's write lock); SQLite runs each statement in its own
// transaction (journal_mode=WAL, synchronous=OFF: neither side syncs).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "engine/structural_index.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace {

using Clock = std::chrono::steady_clock;

// A record built from this list holds fourteen fixed-width fields, but fill sets only tradeno,
// ctmno, tradedate and remark. The others keep what blankRecord put there.
const std::vector<kv::FieldSpec> kFields = {
    {"tradeno", 'C', 10, 0},  {"salcno", 'C', 10, 0},  {"ctmno", 'C', 10, 0},    {"tradedate", 'D', 8, 0},
    {"recpno", 'C', 10, 0},   {"addresss", 'C', 50, 0}, {"amount", 'N', 14, 3},  {"salesno", 'C', 10, 0},
    {"remark", 'C', 100, 0},  {"payment", 'C', 40, 0}, {"supkindno", 'C', 10, 0}, {"wkname", 'C', 40, 0},
    {"closemk", 'N', 1, 0},   {"bkindno", 'C', 40, 0},
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Ends the process with status 1. It is not marked noreturn, but callers rely on it: code after a
// failed check uses the result as if it were valid.
void die(const std::string& what) {
  std::fprintf(stderr, "index_bench: %s\n", what.c_str());
  std::exit(1);
}
void check(const kv::Status& st, const char* what) {
  if (!st.ok()) die(std::string(what) + ": " + st.message());
}
void sq(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) die(std::string(sql) + ": " + (err ? err : ""));
}

// Nine zero-padded digits make text order equal number order, which the range scan depends on: 42
// gives T000000042. The result fills the ten-character field exactly while n stays below
// 1,000,000,000.
std::string tradeno(uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "T%09u", n);
  return b;
}
// Turns a number into a valid YYYYMMDD date. The year turns over every 25 steps, the month every
// 300 and the day every 8,400, and days stop at 28 so that each month has them. For 310: year 2000
// + 10, month 1 + 12 % 12 = 1, day 1 + 1 = 2, so 20100102.
std::string ymd(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%04u%02u%02u", 2000 + i % 25, 1 + i / 25 % 12, 1 + i / 300 % 28);
  return b;
}

// One generated row as plain text, handed to fill for the engine and to bind for SQLite, so both
// sides store the same values.
struct Row {
  std::string tradeno, ctmno, date, remark;
};

// Everything but the ticket number follows from i, so the same arguments rebuild the same row for
// either side. The 32-bit multiplication wraps and scatters neighbouring rows over the dates: i =
// 1 gives 2654435761 % 10000 = 5761, which ymd turns into 20110320. At most 8,400 dates exist, so
// qzcrmd holds many duplicate keys in a large table.
Row makeRow(uint32_t no, uint32_t i) {
  return Row{tradeno(no), "C" + std::to_string(i % 50000), ymd(i * 2654435761u % 10000), "remark " + std::to_string(i)};
}

// Writes into the caller's record buffer, which is reused from row to row; all four fields are set
// each time, so no value of the previous row stays behind.
void fill(kv::Table& t, std::string& rec, const Row& r) {
  check(t.set(rec, "tradeno", kv::Value::text(r.tradeno)), "set");
  check(t.set(rec, "ctmno", kv::Value::text(r.ctmno)), "set");
  check(t.set(rec, "tradedate", kv::Value::date(kv::Date::fromDtos(r.date))), "set");
  check(t.set(rec, "remark", kv::Value::text(r.remark)), "set");
}

// SQLITE_TRANSIENT makes SQLite copy the text. Callers pass a temporary Row that is gone before
// sqlite3_step runs, so SQLITE_STATIC would leave dangling pointers.
void bind(sqlite3_stmt* s, const Row& r) {
  sqlite3_bind_text(s, 1, r.tradeno.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, r.ctmno.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 3, r.date.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 4, r.remark.c_str(), -1, SQLITE_TRANSIENT);
}

void report(const char* what, double ours, double theirs) {
  std::printf("%-34s engine %8.3f s   sqlite %8.3f s   ratio %5.2f\n", what, ours, theirs, ours / theirs);
}

void line(const std::string& path, double ours, double theirs) {
  kv::bench::line(path, kv::bench::figure(ours, "s"), kv::bench::figure(theirs, "s"), ours / theirs, "<= 1.0");
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  // The process id keeps simultaneous runs apart and confines the remove_all at the end to this
  // run's own folder.
  const std::string root = (argc > 2 ? argv[2] : "/tmp") + std::string("/index_bench_") + std::to_string(getpid());
  std::filesystem::create_directories(root);
  const std::string base = root + "/qzcrm";
  // Both counts are capped at n, so a small table gets a proportionally short run.
  const uint32_t seeks = std::min<uint32_t>(100000, n);
  const uint32_t appends = std::min<uint32_t>(100000, n);

  // Ticket numbers in a shuffled order, so that neither side gets sorted input.
  std::vector<uint32_t> nos(n);
  // Only even numbers are loaded, from 0 to 2n - 2. The odd ones stay free, and the appended rows
  // take theirs from above this range.
  for (uint32_t i = 0; i < n; ++i) nos[i] = i * 2;
  // The fixed seed repeats the same row order and, as the probes draw from the same generator
  // later, the same seeks on each run.
  std::mt19937 rng(42);
  std::shuffle(nos.begin(), nos.end(), rng);

  // --- load the rows (not measured) ---------------------------------------
  {
    auto t = kv::Table::create(base, kFields);
    if (!t.ok()) die(t.status().message());
    std::string rec = (*t)->blankRecord();
    for (uint32_t i = 0; i < n; ++i) {
      fill(**t, rec, makeRow(nos[i], i));
      if (!(*t)->append(rec).ok()) die("append");
    }
    check((*t)->close(), "close");
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((root + "/peer.db").c_str(), &db) != SQLITE_OK) die("sqlite open");
  sq(db, "PRAGMA journal_mode=WAL");
  sq(db, "PRAGMA synchronous=OFF");
  sq(db, "CREATE TABLE qzcrm (tradeno TEXT, ctmno TEXT, tradedate TEXT, remark TEXT)");
  {
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(db, "INSERT INTO qzcrm VALUES (?,?,?,?)", -1, &ins, nullptr);
    // One transaction around the whole load; otherwise each insert would commit by itself.
    sq(db, "BEGIN");
    for (uint32_t i = 0; i < n; ++i) {
      bind(ins, makeRow(nos[i], i));
      if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(ins);
    }
    sq(db, "COMMIT");
    sqlite3_finalize(ins);
  }
  std::printf("%u rows of %zu fields; %u seeks; %u appends\n", n, kFields.size(), seeks, appends);

  // --- build --------------------------------------------------------------
  double oursBuild, theirsBuild;
  {
    auto t = kv::Table::open(base, kv::Table::Mode::kExclusive);
    if (!t.ok()) die(t.status().message());
    // The engine's time covers both creating the index file and attaching it to the table; closing
    // the table falls outside.
    auto a = Clock::now();
    auto idx = kv::createStructuralIndex(root + "/QZCRM.CDX", (*t)->layout(),
                                         {{"qzcrmd", "tradedate", false}, {"qzcrmn", "tradeno", true}});
    if (!idx.ok()) die(idx.status().message());
    check((*t)->attachStructuralIndex(std::move(*idx)), "attach");
    oursBuild = seconds(a, Clock::now());
    check((*t)->close(), "close");
    a = Clock::now();
    sq(db, "CREATE INDEX qzcrmd ON qzcrm (tradedate)");
    // UNIQUE matches the true flag given for qzcrmn above; tradedate repeats, so qzcrmd is not
    // unique on either side.
    sq(db, "CREATE UNIQUE INDEX qzcrmn ON qzcrm (tradeno)");
    theirsBuild = seconds(a, Clock::now());
  }
  report("build both indexes", oursBuild, theirsBuild);
  line("build both indexes of " + std::to_string(n) + " rows", oursBuild, theirsBuild);

  auto t = kv::Table::open(base, kv::Table::Mode::kShared);
  if (!t.ok()) die(t.status().message());
  kv::Table& table = **t;
  // The field is looked up once, so the timed loops read the record bytes directly instead of
  // searching by name.
  const int ctmField = table.fieldIndex("ctmno");
  const uint32_t ctmOffset = table.layout().fields[static_cast<size_t>(ctmField)].offset;

  // --- random exact seeks ---------------------------------------------------
  std::vector<std::string> probes;
  // Probes are drawn with repetition from the loaded numbers, so each must be found and a miss
  // ends the run.
  for (uint32_t i = 0; i < seeks; ++i) probes.push_back(tradeno(nos[rng() % n]));
  double oursSeek, theirsSeek;
  size_t sink = 0;
  {
    kv::TableOrder o(table);
    check(o.setOrder("qzcrmn"), "order");
    auto a = Clock::now();
    for (const std::string& p : probes) {
      auto f = o.seek(kv::Value::text(p), kv::TableOrder::SeekMode::kExact);
      if (!f.ok() || !*f) die("seek missed " + p);
      auto rec = table.recordView(o.recno());
      if (!rec.ok()) die("read");
      // Reads the first digit after the C of ctmno. Both sides add the same byte to sink, which is
      // printed at the end, so the compiler cannot drop the reads.
      sink += static_cast<unsigned char>((*rec)[ctmOffset + 1]);
    }
    oursSeek = seconds(a, Clock::now());
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT ctmno FROM qzcrm WHERE tradeno = ?", -1, &s, nullptr);
    a = Clock::now();
    for (const std::string& p : probes) {
      // No copy is needed here, because probes outlives the statement's use of the text.
      sqlite3_bind_text(s, 1, p.c_str(), static_cast<int>(p.size()), SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_ROW) die("sqlite seek missed " + p);
      sink += static_cast<unsigned char>(sqlite3_column_text(s, 0)[1]);
      // The statement must be reset before the next probe can be bound.
      sqlite3_reset(s);
    }
    theirsSeek = seconds(a, Clock::now());
    sqlite3_finalize(s);
  }
  report("random exact seeks", oursSeek, theirsSeek);
  line("random exact seeks", oursSeek, theirsSeek);

  // --- ordered scan of a key range (a tenth of the keys) ----------------------
  double oursScan, theirsScan;
  size_t oursRows = 0, theirsRows = 0;
  {
    // With n = 1,000,000 the range runs from T000500000 to T000700000, both ends included, which
    // holds 100,001 even numbers.
    const std::string lo = tradeno(n / 2), hi = tradeno(n / 2 + n / 5);  // every second number exists
    kv::TableOrder o(table);
    check(o.setOrder("qzcrmn"), "order");
    auto a = Clock::now();
    // When n / 2 is odd, lo itself is not in the table, so the seek is a near one and only its
    // status is checked, not whether it found the key.
    auto f = o.seek(kv::Value::text(lo), kv::TableOrder::SeekMode::kNear);
    if (!f.ok()) die("seek");
    // Comparing keys as text is enough, since they all have the same width. The end-of-file test
    // comes first, so no key is read past the last row.
    for (; !o.eof() && o.currentKey() <= hi; check(o.skip(), "skip")) {
      auto rec = table.recordView(o.recno());
      if (!rec.ok()) die("read");
      sink += static_cast<unsigned char>((*rec)[ctmOffset + 1]);
      ++oursRows;
    }
    oursScan = seconds(a, Clock::now());
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT ctmno FROM qzcrm WHERE tradeno BETWEEN ? AND ? ORDER BY tradeno", -1, &s, nullptr);
    a = Clock::now();
    sqlite3_bind_text(s, 1, lo.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, hi.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
      sink += static_cast<unsigned char>(sqlite3_column_text(s, 0)[1]);
      ++theirsRows;
    }
    theirsScan = seconds(a, Clock::now());
    sqlite3_finalize(s);
    // The times are comparable only if both sides visited the same number of rows.
    if (oursRows != theirsRows) die("range scans disagree: " + std::to_string(oursRows) + " vs " + std::to_string(theirsRows));
  }
  char label[64];
  std::snprintf(label, sizeof label, "ordered range scan (%zu rows)", oursRows);
  report(label, oursScan, theirsScan);
  line("ordered range scan", oursScan, theirsScan);

  // --- appends with both tags kept ----------------------------------------------
  double oursAppend, theirsAppend;
  {
    std::string rec = table.blankRecord();
    auto a = Clock::now();
    for (uint32_t i = 0; i < appends; ++i) {
      // Continues with odd numbers above the loaded ones: for n = 1,000,000 the first is
      // 2,000,001. No append can collide with an existing key in the unique index.
      fill(table, rec, makeRow(2 * n + 2 * i + 1, n + i));
      if (!table.append(rec).ok()) die("indexed append");
    }
    oursAppend = seconds(a, Clock::now());
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(db, "INSERT INTO qzcrm VALUES (?,?,?,?)", -1, &ins, nullptr);
    a = Clock::now();
    for (uint32_t i = 0; i < appends; ++i) {
      bind(ins, makeRow(2 * n + 2 * i + 1, n + i));
      if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(ins);
    }
    theirsAppend = seconds(a, Clock::now());
    sqlite3_finalize(ins);
  }
  report("appends, two indexes kept", oursAppend, theirsAppend);
  line("indexed appends, two tags kept", oursAppend, theirsAppend);

  // Every prepared statement has been finalized by now; sqlite3_close would refuse to close the
  // connection otherwise.
  sqlite3_close(db);
  check(table.close(), "close");
  std::filesystem::remove_all(root);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
