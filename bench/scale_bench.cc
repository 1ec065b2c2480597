// The program at a million tickets against the same at ten thousand: each
// path timed through the forms' own logic, on two installations laid out as
// the program lays out an empty folder and filled through the engine's bulk
// path (rows appended to the tables opened exclusively with their index
// detached, every tag then built from the rows at once):
//
//   small: 10,000 tickets, 30,000 lines, 1,000 customers, 100 goods
//   big:   1,000,000 tickets, 3,000,000 lines, 100,000 customers, 1,000 goods
//
// The tickets' service dates spread evenly over 2021-2023 (a month holds
// about 28,000 tickets of the big installation).  Both installations are
// kept between runs under <folder> (default: scale_data beside this
// program, in the build folder) and built again only when missing or made
// by another version of this program.
//
// Each path runs in a child process of its own (its peak memory is its
// own; an address-space limit keeps a path that does not scale from taking
// the machine down: it then shows as failed):
//   * the ticket query by number (the query window's echo of the number and
//     its OK) for the newest stored ticket;
//   * the ticket browse window opened and shown, its resident growth;
//   * the customer browse opened over the customer cursor as the customer
//     form opens it, and shown, 100,000 customers against 1,000;
//   * the goods browse opened as the goods form's browse button opens it,
//     and shown, 1,000 goods against 100;
//   * the period ticket list: its criteria window opened as its menu opens
//     it (the range boxes filled), and the preview of one month pressed
//     (the gathering, the page count and the preview window shown), with
//     the resident growth once the window has closed;
//   * the one-time ticket reorganisation over a copy of the ticket table,
//     its peak memory;
//   * the ticket form's save through the TicketController.
//
// Usage: scale_bench [folder] [big tickets]; KV_SCALE_ONLY (below) picks paths.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "bench/bench_tables.h"
#include "bench/ticket_rig.h"
#include "catalog/goods_logic.h"
#include "catalog/goods_query.h"
#include "customers/customer_master.h"
#include "customers/customer_master_form.h"
#include "engine/dbc.h"
#include "engine/text.h"
#include "engine/structural_index.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reportkit/preview.h"
#include "reports/pdayqzcrm_form.h"
#include "schema/install.h"
#include "shell/format_helpers.h"
#include "shell/report_output.h"
#include "shell/ticket_reorganisation.h"
#include "tickets/ticket_controller.h"
#include "tickets/ticket_query.h"
#include "tickets/ticket_query_windows.h"

namespace fs = std::filesystem;
using namespace kv;
using kv::bench::Clock;
using kv::bench::die;
using kv::bench::msSince;
using kv::bench::number;
using kv::bench::residentKb;

namespace {

// Bumped whenever the installation this program builds changes.
constexpr const char* kBuildVersion = "scale installation 1";
constexpr int kLinesPerTicket = 3;
constexpr int kDays = 1095;  // 2021-01-01 .. 2023-12-31
const Date kFirstDay = Date::fromDtos("20210101");
// The month the preview lists.
const Date kMonthFrom = Date::fromDtos("20230601");
const Date kMonthTo = Date::fromDtos("20230630");
// The address space a measuring child may take.
constexpr rlim_t kChildAddressSpace = rlim_t(8) << 30;

struct Size {
  uint32_t tickets, customers, goods;
};

Date dateOf(uint32_t ticket, uint32_t tickets) {
  return kFirstDay.addDays(static_cast<int>(static_cast<uint64_t>(ticket - 1) * kDays / tickets));
}

// Appends `rows` rows made by `fill` to `<data>/<name>` opened exclusively
// with its structural index detached, then attaches the index again, which
// builds every tag from the rows in one sorted pass.
template <typename Fill>
void bulkFill(const std::string& data, const char* name, uint64_t rows, Fill fill) {
  std::unique_ptr<Table> t = kv::bench::openEx(data, name);
  const std::string dbf = t->path();
  const std::string cdx = dbf.substr(0, dbf.size() - 4) + ".CDX";
  die(t->attachStructuralIndex(nullptr), name);
  const std::string blank = t->blankRecord();
  std::string r;
  for (uint64_t i = 1; i <= rows; ++i) {
    r = blank;
    fill(*t, r, i);
    auto a = t->append(r);
    die(a.ok() ? Status::Ok() : a.status(), name);
  }
  die(t->flush(), name);
  auto idx = openStructuralIndex(cdx, t->layout());
  die(idx.ok() ? Status::Ok() : idx.status(), name);
  if (!*idx) die(Status(Code::kNotFound, "no structural index file"), name);
  die(t->attachStructuralIndex(std::move(*idx)), name);
  die(t->close(), name);
}

void setText(Table& t, std::string& r, const char* f, const std::string& v) { (void)t.set(r, f, Value::text(v)); }
void setNumber(Table& t, std::string& r, const char* f, int64_t v) {
  (void)t.set(r, f, Value::decimal(Decimal::fromInt(v)));
}

void buildInstallation(const std::string& start, const Size& n) {
  fs::remove_all(start);
  die(schema::layOutInstallation(start), "layout");
  const std::string data = start + "/data";
  bulkFill(data, "qzctm", n.customers, [](Table& t, std::string& r, uint64_t i) {
    setText(t, r, "ctmno", number('C', static_cast<uint32_t>(i)));
    setText(t, r, "ctmname", "customer " + std::to_string(i));
    setText(t, r, "gradeno", "G0");
  });
  bulkFill(data, "goods", n.goods, [](Table& t, std::string& r, uint64_t i) {
    setText(t, r, "goodno", "G" + std::to_string(i));
    setText(t, r, "goodname", "goods " + std::to_string(i));
    setNumber(t, r, "listprice", 100);
    setNumber(t, r, "scost", 40);
    setNumber(t, r, "cost", 40);
  });
  bulkFill(data, "qzcrm", n.tickets, [&](Table& t, std::string& r, uint64_t i) {
    const auto k = static_cast<uint32_t>(i);
    setText(t, r, "tradeno", number('B', k));
    setText(t, r, "ctmno", number('C', k % n.customers + 1));
    (void)t.set(r, "tradedate", Value::date(dateOf(k, n.tickets)));
    char time[8];
    std::snprintf(time, sizeof time, "%02u:%02u", 8 + k % 10, k % 60);
    setText(t, r, "tradetime", time);
    setNumber(t, r, "closemk", 1 + k % 2);
    setText(t, r, "remark", "stored ticket");
    setNumber(t, r, "tamount", 300);
  });
  bulkFill(data, "qzcitem", static_cast<uint64_t>(n.tickets) * kLinesPerTicket,
           [&](Table& t, std::string& r, uint64_t i) {
             const auto k = static_cast<uint32_t>((i + kLinesPerTicket - 1) / kLinesPerTicket);
             setText(t, r, "tradeno", number('B', k));
             setText(t, r, "ctmno", number('C', k % n.customers + 1));
             setNumber(t, r, "line_no", static_cast<int64_t>((i - 1) % kLinesPerTicket + 1));
             (void)t.set(r, "tradedate", Value::date(dateOf(k, n.tickets)));
             setText(t, r, "goodno", "G" + std::to_string(i % n.goods + 1));
             setNumber(t, r, "saleprice", 100);
             setNumber(t, r, "tradeqty", 1);
             setNumber(t, r, "cost", 40);
           });
  ::sync();
}

std::string versionOf(const Size& n) {
  return std::string(kBuildVersion) + " " + std::to_string(n.tickets) + " " + std::to_string(n.customers) + " " +
         std::to_string(n.goods);
}

// The installation at `start`, built unless a complete one of this version
// is there already.
void ensureInstallation(const std::string& start, const Size& n) {
  const std::string mark = start + "/built.txt";
  {
    std::ifstream in(mark);
    std::string line;
    if (std::getline(in, line) && line == versionOf(n)) {
      std::printf("%9u tickets: reusing %s\n", n.tickets, start.c_str());
      return;
    }
  }
  const auto t0 = Clock::now();
  buildInstallation(start, n);
  std::ofstream(mark) << versionOf(n) << "\n";
  std::printf("%9u tickets: built in %.1f s (%u customers, %u goods, %llu lines)\n", n.tickets, msSince(t0) / 1000,
              n.customers, n.goods, static_cast<unsigned long long>(n.tickets) * kLinesPerTicket);
  std::fflush(stdout);
}

// What a measuring child hands back.
struct Figure {
  bool ok = false;
  double ms = 0;
  long growthKb = 0;  // resident growth the path left
  long peakKb = 0;    // the child's peak (from the kernel)
  long rows = 0;      // what the path showed (a check of the work)
};

// Runs `fn` in a child limited to kChildAddressSpace.
Figure inChild(const std::function<Figure()>& fn) {
  if (std::getenv("KV_SCALE_NOFORK")) {  // for a debugger
    Figure f = fn();
    f.ok = true;
    return f;
  }
  int p[2];
  if (pipe(p) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    struct rlimit lim {kChildAddressSpace, kChildAddressSpace};
    setrlimit(RLIMIT_AS, &lim);
    Figure f = fn();
    f.ok = true;
    if (write(p[1], &f, sizeof f) != sizeof f) _exit(1);
    std::fflush(stdout);
    _exit(0);
  }
  close(p[1]);
  Figure f;
  if (read(p[0], &f, sizeof f) != sizeof f) f.ok = false;
  close(p[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  f.peakKb = ru.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.ok = false;
  return f;
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "scale_bench";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The ticket form's workspace as the form opens it.
struct TicketWorkspace {
  Environment env;
  std::unique_ptr<Workspace> ws;
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  explicit TicketWorkspace(const std::string& start) {
    kv::bench::useInstallation(ctx, messages, start);
    die(env.openDatabase(start + "/data/QZ").status(), "open QZ");
    die(env.openDatabase(start + "/data/YQ").status(), "open YQ");
    (void)env.setCurrent("qz");
    ws = std::make_unique<Workspace>(&env);
    die(tickets::openTicketCursors(*ws), "openTicketCursors");
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Figure ticketQuery(const std::string& start, uint32_t tickets) {
  TicketWorkspace t(start);
  const std::string wanted = number('B', tickets);
  std::vector<double> times;
  Figure f;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    auto echo = tickets::echoOfNumber(*t.ws->cursor("qzcrm"), *t.ws->cursor("qzctm"), wanted);
    die(echo.ok() ? Status::Ok() : echo.status(), "echo of the number");
    tickets::TicketCriteria c;
    c.number = wanted;
    auto got = tickets::runTicketQuery(t.ctx, *t.ws, c, nullptr);
    die(got.ok() ? Status::Ok() : got.status(), "ticket query");
    times.push_back(msSince(t0));
    if (!echo->found || text::rtrim(*got) != wanted) die(Status(Code::kNotFound, "the ticket was not found"), "query");
    f.rows = 1;
  }
  f.ms = median(times);
  return f;
}

// The browse as the ticket form opens it (openTicketBrowse, modal): timed
// until it is shown, closed at once; the growth is what stays after it
// closed.
Figure ticketBrowse(const std::string& start) {
  app();
  TicketWorkspace t(start);
  settle();
  const long before = residentKb();
  Figure f;
  const auto t0 = Clock::now();
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<tickets::lookqzcrmbrs*>(QApplication::activeModalWidget());
    if (!w) return;
    f.ms = msSince(t0);
    f.rows = w->grid() ? w->grid()->rowCount() : 0;
    w->close();
  });
  tickets::openTicketBrowse(t.ctx, *t.ws);
  settle();

  if (f.rows == 0) {
    for (const std::string& m : t.messages.lines()) std::fprintf(stderr, "%s\n", m.c_str());
    die(Status(Code::kNotFound, "the browse did not open"), "ticket browse");
  }
  f.growthKb = residentKb() - before;
  return f;
}

Figure customerBrowse(const std::string& start) {
  app();
  TicketWorkspace t(start);
  settle();
  Cursor* customers = t.ws->cursor("qzctm");
  (void)t.ws->select("qzctm");
  const auto t0 = Clock::now();
  Figure f;
  {
    customers::lookqzctmbrs w(t.ctx, *t.ws, *customers);
    w.create();
    w.show();
    settle();
    f.ms = msSince(t0);
    f.rows = w.grid() ? w.grid()->rowCount() : 0;
    w.hide();
  }
  return f;
}

// The goods browse as the goods form's browse button opens it
// (runGoodsBrowse, modal, over the form's tables): timed until it is shown,
// then quit.
Figure goodsBrowse(const std::string& start) {
  app();
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  kv::bench::useInstallation(ctx, messages, start);
  Environment env;
  die(env.openDatabase(start + "/data/YQ").status(), "open YQ");
  (void)env.setCurrent("yq");
  Workspace ws(&env);
  die(catalog::openGoodsTables(ws), "openGoodsTables");
  settle();
  Figure f;
  const auto t0 = Clock::now();
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<catalog::lookgoodbrs*>(QApplication::activeModalWidget());
    if (!w) return;
    f.ms = msSince(t0);
    f.rows = w->grid() ? w->grid()->rowCount() : 0;
    w->quit();
  });
  (void)catalog::runGoodsBrowse(ctx, ws, nullptr);
  if (f.rows == 0) {
    for (const std::string& m : messages.lines()) std::fprintf(stderr, "%s\n", m.c_str());
    die(Status(Code::kNotFound, "the goods browse did not open"), "goods browse");
  }
  return f;
}

// The period list's criteria window as its menu opens it, and (`preview`)
// its preview of one month pressed.
Figure periodList(const std::string& start, bool preview) {
  app();
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  kv::bench::useInstallation(ctx, messages, start);
  ctx.searchPath = {KV_SOURCE_DIR};  // the shipped layouts, rpt/ of the sources
  Environment env;
  shell::ReportOutput output(ctx);
  long pages = 0;
  // The preview window as the program shows it: laid out page by page.
  output.hooks.previewPages = [&pages](report::PageSource& doc, const QString& title) {
    report::PreviewDialog d(doc, nullptr, title);
    d.show();
    settle();
    pages = d.shownPage() ? doc.frame().pageCount : 0;
    d.close();
  };
  Figure f;
  settle();
  long before = residentKb();
  auto t0 = Clock::now();
  auto* form = new reports::PdayqzcrmForm(ctx, &env, output, {}, nullptr);
  form->create({});
  form->show();
  settle();
  if (!preview) {
    f.ms = msSince(t0);
    f.growthKb = residentKb() - before;
    auto* range = form->findChild<framework::pchoice_x*>(QStringLiteral("Pchoice_x1"));
    f.rows = range && !range->xbeginno()->text().trimmed().isEmpty() ? 1 : 0;
    form->close();
    delete form;
    return f;
  }
  auto* range = form->findChild<framework::pchoice_x*>(QStringLiteral("Pchoice_x1"));
  auto* bar = form->findChild<framework::prtseter*>(QStringLiteral("Prtseter2"));
  if (!range || !bar) die(Status(Code::kNotFound, "the criteria window lacks its range or its bar"), "period list");
  range->setValue(1, Value::date(kMonthFrom));
  range->setValue(2, Value::date(kMonthTo));
  QAbstractButton* button = bar->button("prvbtn");
  if (!button) die(Status(Code::kNotFound, "no preview button"), "period list");
  settle();
  before = residentKb();
  t0 = Clock::now();
  button->click();
  settle();
  f.ms = msSince(t0);
  f.growthKb = residentKb() - before;
  f.rows = pages;
  if (pages == 0) {
    for (const std::string& m : messages.lines()) std::fprintf(stderr, "  message: %s\n", big5::toUtf8(m).c_str());
    die(Status(Code::kNotFound, "the preview showed no page"), "period list");
  }
  form->close();
  delete form;
  return f;
}

// The reorganisation over a copy of the installation's ticket tables.
Figure reorganisation(const std::string& start, const std::string& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch + "/data");
  fs::create_directories(scratch + "/upd");
  for (const auto& e : fs::directory_iterator(start + "/data")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("QZCITEM", 0) == 0 || !e.is_regular_file()) continue;
    fs::copy_file(e.path(), scratch + "/data/" + name);
  }
  ::sync();
  Figure f = inChild([&] {
    shell::RuntimeContext ctx;
    shell::ScriptedMessages messages;
    kv::bench::useInstallation(ctx, messages, scratch);
    const auto t0 = Clock::now();
    shell::ReorganiseOutcome out = shell::reorganiseTickets(ctx);
    Figure g;
    g.ms = msSince(t0);
    if (out.kind != shell::ReorganiseOutcome::kDone) die(Status(Code::kInvalid, out.message), "reorganisation");
    return g;
  });
  fs::remove_all(scratch);
  return f;
}

Figure saves(const std::string& start) {
  TicketWorkspace t(start);
  kv::bench::SaveRig rig(start, *t.ws, LockWait::forMs(5000), "scale#1");
  std::vector<double> times;
  for (int s = 0; s < 21; ++s) {
    rig.prepare(static_cast<uint32_t>(s % 1000 + 1));
    const auto t0 = Clock::now();
    tickets::SaveResult r = rig.ticket->save();
    times.push_back(msSince(t0));
    rig.check(r, s);
  }
  Figure f;
  f.ms = median(times);
  f.rows = 21;
  return f;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void show(const char* what, uint32_t tickets, const Figure& f) {
  if (!f.ok) {
    std::printf("%9u tickets: %-34s FAILED (peak %.0f MB)\n", tickets, what, mb(f.peakKb));
  } else {
    std::printf("%9u tickets: %-34s %10.1f ms  growth %8.1f MB  peak %8.1f MB  (%ld shown)\n", tickets, what, f.ms,
                mb(f.growthKb), mb(f.peakKb), f.rows);
  }
  std::fflush(stdout);
}

// A time row: big against small; a failed side prints as missed.
void timeRow(const std::string& path, const Figure& big, const Figure& small, const char* target) {
  if (!big.ok || !small.ok) {
    kv::bench::line(path, big.ok ? kv::bench::figure(big.ms, "ms", 3) : "failed",
                    small.ok ? kv::bench::figure(small.ms, "ms", 3) : "failed", 999, target);
    return;
  }
  kv::bench::line(path, kv::bench::figure(big.ms, "ms", 3), kv::bench::figure(small.ms, "ms", 3),
                  big.ms / std::max(small.ms, 0.001), target);
}

// A memory row: the figure in MB (its "ratio"), against the small's.
void memoryRow(const std::string& path, double bigMb, double smallMb, bool ok, const char* target) {
  kv::bench::line(path, ok ? kv::bench::figure(bigMb, "MB", 1) : "failed", kv::bench::figure(smallMb, "MB", 1),
                  ok ? bigMb : 99999, target);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // KV_SCALE_ONLY and QT_QPA_PLATFORM=xcb under Xvfb: the window system's own path
  const std::string root =
      argc > 1 ? argv[1] : (fs::absolute(fs::path(argv[0])).parent_path() / "scale_data").string();
  const uint32_t bigTickets = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 1000000;
  const Size sizes[2] = {{10000, 1000, 100}, {bigTickets, std::max<uint32_t>(bigTickets / 10, 1000), 1000}};
  fs::create_directories(root);
  std::string start[2];
  for (int k = 0; k < 2; ++k) {
    start[k] = root + "/t" + std::to_string(sizes[k].tickets);
    // Built in a child, so that the measuring children (forked from here)
    // start without the build's memory.
    if (!inChild([&] {
           ensureInstallation(start[k], sizes[k]);
           return Figure();
         }).ok)
      return 1;
  }

  enum Path { kQuery, kBrowse, kCustomers, kCriteria, kPreview, kReorg, kSave, kGoods, kPaths };
  const char* names[kPaths] = {"ticket query by number",  "ticket browse open",   "customer browse open",
                               "period list criteria open", "period list preview",  "reorganisation",
                               "ticket form save",          "goods browse open"};
  // KV_SCALE_ONLY="query browse customers criteria preview reorg save goods"
  // measures only the paths named.
  const char* shortNames[kPaths] = {"query", "browse", "customers", "criteria", "preview", "reorg", "save", "goods"};
  const char* only = std::getenv("KV_SCALE_ONLY");
  Figure fig[2][kPaths];
  for (int k = 0; k < 2; ++k) {
    const std::string& s = start[k];
    const uint32_t n = sizes[k].tickets;
    auto run = [&](Path p, const std::function<Figure()>& fn) {
      if (!only || std::strstr(only, shortNames[p])) fig[k][p] = fn();
    };
    run(kQuery, [&] { return inChild([&] { return ticketQuery(s, n); }); });
    run(kBrowse, [&] { return inChild([&] { return ticketBrowse(s); }); });
    run(kCustomers, [&] { return inChild([&] { return customerBrowse(s); }); });
    run(kCriteria, [&] { return inChild([&] { return periodList(s, false); }); });
    run(kPreview, [&] { return inChild([&] { return periodList(s, true); }); });
    run(kReorg, [&] { return reorganisation(s, root + "/reorg"); });
    run(kSave, [&] { return inChild([&] { return saves(s); }); });
    run(kGoods, [&] { return inChild([&] { return goodsBrowse(s); }); });
    for (int p = 0; p < kPaths; ++p) show(names[p], n, fig[k][p]);
  }

  const Figure* small = fig[0];
  const Figure* big = fig[1];
  const std::string against = std::to_string(sizes[1].tickets) + " tickets against " + std::to_string(sizes[0].tickets);
  const std::string atBig = std::to_string(sizes[1].tickets) + " tickets";
  timeRow("ticket query by number, " + against, big[kQuery], small[kQuery], "<= 2.0");
  timeRow("ticket browse open, " + against, big[kBrowse], small[kBrowse], "<= 2.0");
  memoryRow("ticket browse memory growth, " + atBig, mb(big[kBrowse].growthKb), mb(small[kBrowse].growthKb),
            big[kBrowse].ok, "<= 100");
  timeRow("customer browse open, " + std::to_string(sizes[1].customers) + " customers against " +
              std::to_string(sizes[0].customers),
          big[kCustomers], small[kCustomers], "<= 2.0");
  timeRow("period list criteria open, " + against, big[kCriteria], small[kCriteria], "<= 2.0");
  timeRow("period list preview of one month, " + against, big[kPreview], small[kPreview], "<= 2.0");
  memoryRow("period list preview memory growth, " + atBig, mb(big[kPreview].growthKb), mb(small[kPreview].growthKb),
            big[kPreview].ok, "<= 100");
  memoryRow("reorganisation, " + atBig + ", peak memory", mb(big[kReorg].peakKb), mb(small[kReorg].peakKb),
            big[kReorg].ok, "<= 200");
  timeRow("ticket form save on the scale installation, " + against, big[kSave], small[kSave], "<= 1.5");
  timeRow("goods browse open, " + std::to_string(sizes[1].goods) + " goods against " + std::to_string(sizes[0].goods),
          big[kGoods], small[kGoods], "<= 2.0");
  return 0;
}
