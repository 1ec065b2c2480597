// Engine benchmark, against SQLite measured in the same run:
//   1. a ticket save (header, five lines, the customer row) as one
//      transaction with the journal synced, against SQLite doing the same
//      writes in one transaction (rollback journal, synchronous=FULL);
//   2. a navigator step of a `qzcrm_v`-shaped view (requery, find the
//      current number again, step one row) over 10,000 and 1,000,000
//      tickets, with the peak memory of each run, and the ticket form's
//      step (the same, then a requery of the ticket's lines in `qzcitem_v`
//      over five lines per ticket).
// Usage: view_bench [folder] [saves] [bigRows]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "engine/dbc.h"

using namespace kv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Scans the status text for the kernel's high-water mark of resident memory, in kB. The mark
// belongs to the calling process, so the figure covers one run only when that run has a process of
// its own.
long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Ends the whole process on a failed status. Inside a child the exit code 1 reaches the parent
// through `inChild`, which then stops the benchmark too.
void die(const Status& st, const char* what) {
  if (st.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
  std::exit(1);
}

// A table shape: its fields and index tags (name, expression, primary).
struct Shape {
  std::string name;
  std::vector<FieldSpec> fields;
  std::vector<IndexTagSpec> tags;
};

// The ticket tables at their stored widths: the header of 60 fields (about
// 900 bytes and three memos), the line of 29 fields, the customer row.
Shape ticketShape() {
  Shape s{"qzcrm", {{"tradeno", 'C', 10}, {"salcno", 'C', 10}, {"ctmno", 'C', 10}, {"tradedate", 'D'},
                    {"remark", 'C', 100}, {"tradetime", 'C', 10}, {"closemk", 'N', 1}, {"askmemo", 'M'},
                    {"ansmemo", 'M'}, {"pdumemo", 'M'}, {"btime", 'T'}, {"etime", 'T'}, {"costamo", 'N', 14, 3}},
          {{"qzcrmd", "tradedate"}, {"qzcrmn", "tradeno", true}}};
  // The loop bounds are totals, not numbers of fields to add: the 13 named fields are followed by
  // c0..c34 up to 48, then n0..n11 up to 60.
  for (int i = 0; s.fields.size() < 48; ++i) s.fields.push_back({"c" + std::to_string(i), 'C', 14});
  for (int i = 0; s.fields.size() < 60; ++i) s.fields.push_back({"n" + std::to_string(i), 'N', 14, 3});
  return s;
}
Shape lineShape() {
  // STR gives the line number a fixed width, blanks in front, so the text key sorts as the number
  // does: "  2.0" comes before " 10.0". The loop below adds n0..n21 to the seven named fields.
  Shape s{"qzcitem", {{"tradeno", 'C', 10}, {"ctmno", 'C', 10}, {"line_no", 'N', 5, 1}, {"tradedate", 'D'},
                      {"goodno", 'C', 20}, {"tradeqty", 'N', 13, 3}, {"rem", 'M'}},
          {{"qzcitemn", "tradeno+goodno"}, {"qzcitemng", "tradeno+STR(line_no,5,1)"}}};
  for (int i = 0; s.fields.size() < 29; ++i) s.fields.push_back({"n" + std::to_string(i), 'N', 14, 4});
  return s;
}
Shape customerShape() {
  Shape s{"qzctm", {{"ctmno", 'C', 10}, {"ctmname", 'C', 50}, {"grade", 'C', 10}, {"datadate", 'D'}},
          {{"qzctmn", "ctmno"}}};
  for (int i = 0; s.fields.size() < 40; ++i) s.fields.push_back({"c" + std::to_string(i), 'C', 20});
  return s;
}

// Sets no field list and no filter; a caller that needs a filter adds it to the returned spec, as
// `linesView` does. The names come in as string views, and the callers here pass only literals,
// which last for the whole run.
ViewSpec allFieldsView(std::string_view name, std::string_view table, std::vector<std::string_view> order,
                       std::vector<std::string_view> keys) {
  ViewSpec v;
  v.name = name;
  v.database = "qz";
  v.table = table;
  v.order = std::move(order);
  v.keyFields = std::move(keys);
  v.sendUpdates = true;
  return v;
}
ViewSpec headerView() { return allFieldsView("qzcrm_v", "qzcrm", {"tradeno"}, {"tradeno"}); }
ViewSpec linesView() {
  ViewSpec v = allFieldsView("qzcitem_v", "qzcitem", {"tradeno", "line_no"}, {"tradeno", "line_no"});
  // The value compared is read from the cursor `qzcrm_v`, so the header view has to be open under
  // that name, and the lines follow a move of the header only after a requery.
  v.filter = {{"tradeno", CompareOp::kEq, OperandKind::kCursorField, "qzcrm_v.tradeno"}};
  return v;
}

// Creates `table` of the catalogue in `dir`, appends `rows` rows made by
// `fill`, then builds its index tags.
template <typename Fill>
void makeTable(const std::string& dir, const Shape& def, uint32_t rows, Fill fill) {
  Table::CreateOptions o;
  o.mode = Table::Mode::kExclusive;
  std::string path = dir + "/" + def.name;
  auto t = Table::create(path, def.fields, o);
  die(t.status(), "create");
  // Rows are counted from 1, and the `fill` functions rely on it when they derive ticket and line
  // numbers from `i`.
  for (uint32_t i = 1; i <= rows; ++i) {
    // Each row starts from a fresh blank record, so a field that `fill` leaves alone does not keep
    // the previous row's value.
    std::string r = t.value()->blankRecord();
    fill(*t.value(), r, i);
    die(t.value()->append(r).status(), "append");
  }
  const std::vector<IndexTagSpec>& tags = def.tags;
  if (!tags.empty()) {
    std::string stem = dir + "/";
    // The index file takes the table's name in capitals, QZCRM.CDX for qzcrm, while the table's
    // own path keeps the small letters. The cast to unsigned char is there because toupper is
    // undefined for negative values.
    for (char c : def.name) stem.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    auto idx = createStructuralIndex(stem + ".CDX", t.value()->layout(), tags);
    die(idx.status(), "index");
    // The index is moved into the table, so `idx` must not be used after this. Attaching comes
    // before the close, while the table is still open exclusively.
    die(t.value()->attachStructuralIndex(std::move(idx.value())), "attach");
  }
  die(t.value()->close(), "close");
}

// Zero padding makes text order equal number order up to 999,999,999 and gives ten characters, the
// width of the key fields: 42 with 'A' becomes A000000042.
std::string number(char head, uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%c%09u", head, n);
  return b;
}

// ---- 1. ticket save ---------------------------------------------------------

void buildTicketTables(const std::string& dir, uint32_t tickets) {
  // Stored tickets carry the letter A and the saves use B, so a saved number cannot meet a stored
  // one in the primary tag. Customers run from 1 to 1000 in turn: ticket 999 gets customer 1000,
  // ticket 1000 gets customer 1.
  makeTable(dir, ticketShape(), tickets, [](Table& t, std::string& r, uint32_t i) {
    (void)t.set(r, "tradeno", Value::text(number('A', i)));
    (void)t.set(r, "ctmno", Value::text(number('C', i % 1000 + 1)));
  });
  // Five rows in a row belong to one ticket. Row 7 gives (7 + 4) / 5 = 2 and (7 - 1) % 5 + 1 = 2,
  // the second line of ticket 2.
  makeTable(dir, lineShape(), tickets * 5, [](Table& t, std::string& r, uint32_t i) {
    (void)t.set(r, "tradeno", Value::text(number('A', (i + 4) / 5)));
    (void)t.set(r, "line_no", Value::decimal(Decimal::fromInt((i - 1) % 5 + 1)));
    (void)t.set(r, "goodno", Value::text("G" + std::to_string(i % 97)));
  });
  // The 1000 rows match the modulus used for customer numbers above and in the saves, so each
  // number produced there has a row here.
  makeTable(dir, customerShape(), 1000, [](Table& t, std::string& r, uint32_t i) {
    (void)t.set(r, "ctmno", Value::text(number('C', i)));
  });
}

// Saves tickets B`first` onwards and returns the mean time of one. Each save edits three buffered
// cursors first and then sends them inside one transaction. The caller must pass a range not used
// before, since tradeno is the primary key, and `saves` must be above zero because the total is
// divided by it.
double engineSaves(const std::string& dir, uint32_t first, int saves) {
  Environment env;
  die(env.attachFolder("qz", dir).status(), "attach");
  Workspace ws(&env);
  // The variable only has to exist, whatever its value, to choose the lower durability. A run with
  // it set is not comparable with SQLite, which stays at synchronous=FULL.
  ws.setDurability(std::getenv("KV_BENCH_NOSYNC") ? Durability::kProcess : Durability::kFull);
  // The views are opened without data because the saves only append; filling them would bring
  // stored tickets into a run that never reads them. The header buffers one row, while the lines
  // buffer the table, as five new rows wait together for the send.
  auto h = ws.useView(headerView(), {.noData = true, .buffering = Buffering::kOptimisticRow});
  die(h.status(), "qzcrm_v");
  auto items = ws.useView(linesView(), {.noData = true, .buffering = Buffering::kOptimisticTable});
  die(items.status(), "qzcitem_v");
  auto ctm = ws.useTable("qz!qzctm", {.order = "qzctmn", .buffering = Buffering::kPessimisticTable});
  die(ctm.status(), "qzctm");
  // The clock starts after the cursors are open, so the figure holds the edits, sends and commits
  // but not the opening.
  auto t0 = Clock::now();
  for (int s = 0; s < saves; ++s) {
    std::string no = number('B', first + s);
    Cursor* hc = h.value();
    die(hc->append(), "append");
    die(hc->set("tradeno", Value::text(no)), "set");
    die(hc->set("ctmno", Value::text(number('C', s % 1000 + 1))), "set");
    die(hc->set("tradedate", Value::date(Date::fromDtos("20260105"))), "set");
    die(hc->set("remark", Value::text("benchmark ticket")), "set");
    die(hc->set("askmemo", Value::text(std::string(200, 'q'))), "set");
    for (int l = 1; l <= 5; ++l) {
      die(items.value()->append(), "append line");
      die(items.value()->set("tradeno", Value::text(no)), "set");
      die(items.value()->set("line_no", Value::decimal(Decimal::fromInt(l))), "set");
      die(items.value()->set("goodno", Value::text("G" + std::to_string(l))), "set");
      die(items.value()->set("tradeqty", Value::decimal(Decimal::fromInt(l))), "set");
    }
    // Uses the tag qzctmn set as the order when the table was opened. The number is built as in
    // the header above, so the ticket and the updated row name the same customer.
    auto f = ctm.value()->seek({Value::text(number('C', s % 1000 + 1))});
    die(f.status(), "seek");
    // The grade contains the ticket's own sequence number, so a customer met again in a later
    // round gets a new value and the update is a real change: customer 1 gets G1 in the first
    // round and G29 in the second when a round has 28 saves.
    die(ctm.value()->set("grade", Value::text("G" + std::to_string(first + s))), "set");
    die(ctm.value()->set("datadate", Value::date(Date::fromDtos("20260105"))), "set");
    // Header, lines and customer are sent between begin and commit so that they stand or fall
    // together. If a send fails, `die` ends the process before the commit is reached.
    die(ws.begin(), "begin");
    die(hc->send(Scope::kCurrentRow, true), "send header");
    die(items.value()->send(Scope::kAllRows, true), "send lines");
    die(ctm.value()->send(Scope::kAllRows, true), "send customer");
    die(ws.commit(), "commit");
  }
  return msSince(t0) / saves;
}

// sqlite3_exec runs the statements of a string one after another and stops at the first error,
// which is why callers may pass several at once.
void sqliteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n%s\n", err, sql.c_str());
    std::exit(1);
  }
}

// Only the type letter counts: N becomes NUMERIC, while characters, dates, times and memos all
// become TEXT. Widths are dropped, as SQLite does not enforce them.
std::string sqlColumns(const Shape& t) {
  std::string s;
  for (const auto& f : t.fields) {
    if (!s.empty()) s += ",";
    s += f.name + (f.type == 'N' ? " NUMERIC" : " TEXT");
  }
  return s;
}

// SQLite with the same tables, indexes and rows, doing the same writes.
struct SqlitePeer {
  // `setup` must run once before `saves`: it opens the database and prepares the three statements,
  // which are then bound, stepped and reset for every row instead of being parsed again.
  sqlite3* db = nullptr;
  sqlite3_stmt *ih = nullptr, *il = nullptr, *uc = nullptr;

  static void bindText(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries such as
    // `number('A', i)`, which are gone before the statement is stepped.
    sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT);
  }

  void setup(const std::string& dir, uint32_t tickets) {
    // The file lies in the same folder as the engine's tables, so both sides write to the same
    // disk. An older file is removed first, or CREATE TABLE would fail on the existing tables.
    std::string path = dir + "/peer.sqlite";
    fs::remove(path);
    sqlite3_open(path.c_str(), &db);
    // Both settings have to come before the first BEGIN, since SQLite does not change them inside
    // a transaction.
    sqliteExec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    sqliteExec(db, "CREATE TABLE qzcrm(" + sqlColumns(ticketShape()) + ")");
    sqliteExec(db, "CREATE INDEX qzcrmd ON qzcrm(tradedate); CREATE UNIQUE INDEX qzcrmn ON qzcrm(tradeno);");
    sqliteExec(db, "CREATE TABLE qzcitem(" + sqlColumns(lineShape()) + ")");
    sqliteExec(db, "CREATE INDEX qzcitemn ON qzcitem(tradeno, goodno); CREATE INDEX qzcitemng ON qzcitem(tradeno, line_no);");
    sqliteExec(db, "CREATE TABLE qzctm(" + sqlColumns(customerShape()) + ")");
    sqliteExec(db, "CREATE INDEX qzctmn ON qzctm(ctmno);");
    // Preparing looks up the tables and columns, so it can only follow the CREATE TABLE
    // statements.
    sqlite3_prepare_v2(db, "INSERT INTO qzcrm(tradeno,ctmno,tradedate,remark,askmemo) VALUES(?,?,?,?,?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO qzcitem(tradeno,line_no,goodno,tradeqty) VALUES(?,?,?,?)", -1, &il, nullptr);
    sqlite3_prepare_v2(db, "UPDATE qzctm SET grade=?, datadate=? WHERE ctmno=?", -1, &uc, nullptr);
    // The whole load is one transaction; otherwise each insert would commit and sync by itself and
    // the build would take far longer.
    sqliteExec(db, "BEGIN");
    for (uint32_t i = 1; i <= tickets; ++i) {
      bindText(ih, 1, number('A', i)); bindText(ih, 2, number('C', i % 1000 + 1)); bindText(ih, 3, "");
      bindText(ih, 4, ""); bindText(ih, 5, "");
      sqlite3_step(ih); sqlite3_reset(ih);
      for (int l = 1; l <= 5; ++l) {
        bindText(il, 1, number('A', i)); sqlite3_bind_int(il, 2, l); bindText(il, 3, "G"); sqlite3_bind_int(il, 4, 0);
        sqlite3_step(il); sqlite3_reset(il);
      }
    }
    sqlite3_stmt* ic;
    sqlite3_prepare_v2(db, "INSERT INTO qzctm(ctmno) VALUES(?)", -1, &ic, nullptr);
    for (uint32_t i = 1; i <= 1000; ++i) { bindText(ic, 1, number('C', i)); sqlite3_step(ic); sqlite3_reset(ic); }
    sqlite3_finalize(ic);
    sqliteExec(db, "COMMIT");
  }

  // Mirrors `engineSaves` write for write: one header, five lines and one customer update between
  // BEGIN and COMMIT, with the same numbers and values. The two must be changed together, or the
  // ratio no longer compares equal work.
  double saves(uint32_t first, int n) {
    auto t0 = Clock::now();
    for (int s = 0; s < n; ++s) {
      std::string no = number('B', first + s);
      sqliteExec(db, "BEGIN");
      bindText(ih, 1, no); bindText(ih, 2, number('C', s % 1000 + 1)); bindText(ih, 3, "20260105");
      bindText(ih, 4, "benchmark ticket"); bindText(ih, 5, std::string(200, 'q'));
      if (sqlite3_step(ih) != SQLITE_DONE) std::exit(2);
      // A statement must be reset before new values can be bound to it; without this the next
      // ticket's binds would be refused.
      sqlite3_reset(ih);
      for (int l = 1; l <= 5; ++l) {
        bindText(il, 1, no); sqlite3_bind_int(il, 2, l); bindText(il, 3, "G" + std::to_string(l)); sqlite3_bind_int(il, 4, l);
        sqlite3_step(il); sqlite3_reset(il);
      }
      bindText(uc, 1, "G" + std::to_string(first + s)); bindText(uc, 2, "20260105"); bindText(uc, 3, number('C', s % 1000 + 1));
      sqlite3_step(uc); sqlite3_reset(uc);
      sqliteExec(db, "COMMIT");
    }
    return msSince(t0) / n;
  }

  ~SqlitePeer() {
    // The statements go before the connection, because sqlite3_close refuses to close while any
    // are left. Finalizing a null pointer does nothing, so a peer that was never set up is also
    // destroyed correctly.
    sqlite3_finalize(ih); sqlite3_finalize(il); sqlite3_finalize(uc);
    if (db) sqlite3_close(db);
  }
};

// Sorts its own copy, so the caller's order stays. Seven values give index 3, the fourth smallest;
// an even count gives the upper of the two middle values. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- 2. view step -----------------------------------------------------------

// The `qzcrm_v` shape on a smaller record: the number, customer, date,
// state, time, a remark and a memo; ordered by number through the primary tag.
Shape bigDef() {
  return {"qzcrm",
          {{"tradeno", 'C', 10}, {"ctmno", 'C', 10}, {"tradedate", 'D'}, {"closemk", 'N', 1},
           {"tradetime", 'C', 10}, {"remark", 'C', 60}, {"askmemo", 'M'}},
          {{"qzcrmd", "tradedate"}, {"qzcrmn", "tradeno", true}}};
}

Shape bigLines() {
  // Unlike `lineShape`, there is no tag on ticket and line number here, only the one that begins
  // with the ticket number.
  return {"qzcitem",
          {{"tradeno", 'C', 10}, {"line_no", 'N', 5, 1}, {"goodno", 'C', 20}, {"tradeqty", 'N', 13, 3}},
          {{"qzcitemn", "tradeno+goodno"}}};
}

// Travels from child to parent as raw bytes through a pipe, so it may hold only plain values. A
// std::string member would arrive as a pointer into the child's memory, hence the character array.
struct StepResult {
  double openMs = 0, stepMs = 0, formStepMs = 0;
  long peakKb = 0;
  char last[16] = {0};  // the number on the last row: the view holds every ticket
};

// Times the opening, then `steps` header steps, then `steps` form steps, and reports means. It
// should run in a process of its own, because the peak memory it returns is that of the whole
// process.
StepResult viewSteps(const std::string& dir, int steps) {
  StepResult r;
  Environment env;
  die(env.attachFolder("qz", dir).status(), "attach");
  Workspace ws(&env);
  auto t0 = Clock::now();
  auto v = ws.useView(headerView(), {.buffering = Buffering::kOptimisticRow});
  die(v.status(), "open qzcrm_v");
  r.openMs = msSince(t0);
  Cursor* c = v.value();
  // The navigator's next button: remember the number, requery, find it
  // again, step forward.
  auto next = [&] {
    // The number is taken before the requery, which fills the view anew and so cannot be relied on
    // to keep the position.
    Value cur = c->get("tradeno").value();
    die(c->requery(), "requery");
    die(c->seek({cur}).status(), "seek");
    die(c->skip(1), "skip");
    // Stepping past the last ticket wraps to the first. From the top, 2,000 steps end on ticket
    // 2,001, so this matters only when fewer tickets than that are asked for.
    if (c->eof()) die(c->goTop(), "top");
  };
  t0 = Clock::now();
  for (int i = 0; i < steps; ++i) next();
  r.stepMs = msSince(t0) / steps;
  // The ticket form's step: the header step, then the lines of the ticket
  // it stands on.
  auto items = ws.useView(linesView(), {.buffering = Buffering::kOptimisticTable});
  die(items.status(), "open qzcitem_v");
  die(c->goTop(), "top");
  t0 = Clock::now();
  int lines = 0;
  for (int i = 0; i < steps; ++i) {
    // The header has to move first, since the line view's filter reads the ticket number from it
    // at the requery.
    next();
    die(items.value()->requery(), "requery lines");
    lines += static_cast<int>(items.value()->count().value());
  }
  r.formStepMs = msSince(t0) / steps;
  // Each ticket was built with five lines, so 2,000 steps must count 10,000. Another total means
  // the filter did not follow the header, and the timing would describe the wrong work.
  if (lines != 5 * steps) {
    std::fprintf(stderr, "the line view held %d lines over %d steps\n", lines, steps);
    std::exit(1);
  }
  // Done after the clock has been read, so the move to the last row does not count in the step
  // times, though it does count in the peak memory read below.
  die(c->goBottom(), "bottom");
  std::snprintf(r.last, sizeof r.last, "%s", c->get("tradeno").value().asText().c_str());
  r.peakKb = peakKb();
  return r;
}

template <typename F>
void inChild(F f) {
  // Text still in the buffer would be copied by the fork and printed twice, once by each process.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    f();
    std::fflush(stdout);
    // Leaves without running the exit handlers and static destructors that were inherited from the
    // parent.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Catches a child ended by a signal as well as one that left through `die` or another non-zero
  // exit, so no figure is printed after a failed part.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "child failed\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/tmp/kv_view_bench_" + std::to_string(getpid());
  int saves = argc > 2 ? std::atoi(argv[2]) : 200;
  uint32_t bigRows = argc > 3 ? static_cast<uint32_t>(std::atol(argv[3])) : 1000000;
  // The folder is emptied here and removed again at the end, so a folder given as the first
  // argument must not hold anything worth keeping.
  fs::remove_all(root);
  fs::create_directories(root + "/save");
  fs::create_directories(root + "/small");
  fs::create_directories(root + "/big");

  // 1. Ticket saves.
  const uint32_t tickets = 10000;
  inChild([&] { buildTicketTables(root + "/save", tickets); });
  double ours = 0, peer = 0;
  int pipefd[2];
  if (pipe(pipefd) != 0) return 1;
  // The child's variables are a separate copy, so the results come back through the pipe.
  // `inChild` waits for the end of the child before the parent reads, which works because the two
  // doubles fit into the pipe's buffer.
  inChild([&] {
    // Rounds of each, taken in turn, so that both see the same disk; the
    // medians are compared.
    SqlitePeer sql;
    sql.setup(root + "/save", tickets);
    std::vector<double> a, b;
    // The saves are shared out by whole division: 200 gives 28 a round and 196 in all. The lower
    // limit of 1 keeps a request below seven from dividing by zero.
    const int rounds = 7, per = std::max(1, saves / rounds);
    for (int r = 0; r < rounds; ++r) {
      // Each round starts where the last one ended, 1 to 28, then 29 to 56, so no ticket number is
      // saved twice on either side.
      a.push_back(engineSaves(root + "/save", 1 + r * per, per));
      // With the variable set, 1.0 stands in for SQLite's time, and the printed ratio is then
      // simply the engine's milliseconds. The peer's tables are still built.
      b.push_back(std::getenv("KV_BENCH_SKIP_PEER") ? 1.0 : sql.saves(1 + r * per, per));
    }
    double ab[2] = {median(a), median(b)};
    if (write(pipefd[1], ab, sizeof ab) != sizeof ab) _exit(1);
  });
  double ab[2];
  if (read(pipefd[0], ab, sizeof ab) != sizeof ab) return 1;
  ours = ab[0];
  peer = ab[1];
  std::printf("ticket save (header + 5 lines + customer, one transaction, synced), %u tickets stored:\n", tickets);
  std::printf("  engine %.3f ms/save   SQLite %.3f ms/save   ratio %.2fx\n", ours, peer, ours / peer);
  kv::bench::line("ticket save (header, five lines, customer), synced", kv::bench::figure(ours, "ms"),
                  kv::bench::figure(peer, "ms"), ours / peer, "<= 1.0");

  if (std::getenv("KV_BENCH_SAVE_ONLY")) {
    fs::remove_all(root);
    return 0;
  }

  // 2. View steps over 10,000 and 1,000,000 tickets.
  auto fill = [](Table& t, std::string& r, uint32_t i) {
    (void)t.set(r, "tradeno", Value::text(number('A', i)));
    (void)t.set(r, "ctmno", Value::text(number('C', i % 5000)));
    (void)t.set(r, "closemk", Value::decimal(Decimal::fromInt(1 + i % 2)));
    (void)t.set(r, "remark", Value::text("ticket " + std::to_string(i)));
  };
  auto t0 = Clock::now();
  auto fillLine = [](Table& t, std::string& r, uint32_t i) {
    (void)t.set(r, "tradeno", Value::text(number('A', (i + 4) / 5)));
    (void)t.set(r, "line_no", Value::decimal(Decimal::fromInt((i - 1) % 5 + 1)));
    (void)t.set(r, "goodno", Value::text("G" + std::to_string(i % 97)));
  };
  inChild([&] { makeTable(root + "/small", bigDef(), 10000, fill); });
  // The line tables need exactly five rows per ticket, 50,000 for 10,000, or the count check in
  // `viewSteps` stops the run. Each build has its own child, so its memory does not weigh on the
  // processes measured later.
  inChild([&] { makeTable(root + "/small", bigLines(), 50000, fillLine); });
  inChild([&] { makeTable(root + "/big", bigDef(), bigRows, fill); });
  // The product is a 32-bit unsigned number, so it holds up to 858,993,459 tickets.
  inChild([&] { makeTable(root + "/big", bigLines(), bigRows * 5, fillLine); });
  std::printf("built the view tables in %.1f s\n", msSince(t0) / 1000);
  StepResult small, big;
  int p2[2];
  if (pipe(p2) != 0) return 1;
  inChild([&] {
    StepResult s = viewSteps(root + "/small", 2000);
    if (write(p2[1], &s, sizeof s) != sizeof s) _exit(1);
  });
  // The small result is read before the second child starts, so the same pipe can serve both runs
  // without their records mixing.
  if (read(p2[0], &small, sizeof small) != sizeof small) return 1;
  inChild([&] {
    StepResult s = viewSteps(root + "/big", 2000);
    if (write(p2[1], &s, sizeof s) != sizeof s) _exit(1);
  });
  if (read(p2[0], &big, sizeof big) != sizeof big) return 1;
  std::printf("qzcrm_v navigator step (requery, seek, skip):\n");
  std::printf("  %7u tickets: open %.3f ms, step %.4f ms, peak memory %ld kB, last row %s\n", 10000u, small.openMs,
              small.stepMs, small.peakKb, small.last);
  std::printf("  %7u tickets: open %.3f ms, step %.4f ms, peak memory %ld kB, last row %s\n", bigRows, big.openMs,
              big.stepMs, big.peakKb, big.last);
  // The step ratio sets the larger table against the smaller: 0.03 ms against 0.02 ms would print
  // 1.50x, within the target.
  std::printf("  step ratio %.2fx (target <= 2x), memory ratio %.2fx\n", big.stepMs / small.stepMs,
              static_cast<double>(big.peakKb) / static_cast<double>(small.peakKb));
  kv::bench::line("navigator step, " + std::to_string(bigRows) + " tickets against 10,000",
                  kv::bench::figure(big.stepMs, "ms", 4), kv::bench::figure(small.stepMs, "ms", 4),
                  big.stepMs / small.stepMs, "<= 2.0");
  std::printf("ticket form step (header step, then requery of qzcitem_v, five lines per ticket):\n");
  std::printf("  %7u tickets: %.4f ms   %7u tickets: %.4f ms   ratio %.2fx\n", 10000u, small.formStepMs, bigRows,
              big.formStepMs, big.formStepMs / small.formStepMs);
  fs::remove_all(root);
  return 0;
}
