// Ticket form benchmark over a real installation (the builders' tables and
// index tags), at 10,000 tickets and at N tickets (3 goods lines each):
//   * opening the ticket form's views and tables in a workspace
//     (openTicketCursors: qzcrm_v filled, qzcitem_v on the first ticket);
//   * the navigator's next step as the ticket form runs it (qzcrm_v filled
//     anew, the current ticket found again, one row on, qzcitem_v filled
//     anew for that ticket);
//   * a ticket save through the TicketController (new ticket, customer,
//     three goods lines, the save's transaction with the journal synced);
// with the peak memory of each size (the process doing only that work), and
// the ratios big / small; the diagnostics of a step (each fill alone, a
// count and searches over the whole header view) run in a process of their
// own.  Targets:
// a step and a save each within 2x of their 10,000-ticket figures, and the
// memory not growing with the table.
//
// The big tables are filled by appending to the tables opened exclusively
// with their structural index attached (the index keeps up with each row).
//
// Then the throughput of ticket saves by one workstation and by eight at
// once (each for a customer of its own, and all for the same one), over the
// 10,000-ticket installation, as saves per second and eight against one.
//
// Usage: ticket_bench [N] [folder] [steps] [saves] [seconds of the throughput runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_line.h"
#include "bench/stored_tickets.h"
#include "bench/ticket_rig.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/dbc.h"
#include "engine/predicate.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "framework/fpointer_logic.h"
#include "schema/install.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_controller.h"

using namespace kv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kv::bench::number;
using kv::bench::residentKb;
using kv::bench::SaveRig;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void die(const Status& st, const char* what) {
  if (st.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
  std::exit(1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using kv::bench::buildInstallation;
using kv::bench::kCustomers;
using kv::bench::kGoods;
using kv::bench::kLinesPerTicket;

struct Figures {
  double openMs = 0, stepMs = 0, saveMs = 0;
  double headerMs = 0, linesMs = 0;  // the step's two fills, each alone
  double countMs = 0, locateMs = 0;  // the navigator's row count and its search for the current key
  double locateLastMs = 0;           // that search when the form stands on the last stored ticket
  double saveMinMs = 0, saveMaxMs = 0;
  double firstSaveMs = 0;  // the first save of the run (a cold start)
  long openKb = 0, stepsKb = 0;  // resident after the opening and after the steps
  long peakKb = 0;
};

// The form's work (`diagnostics` false): opening, the navigator's steps and
// the saves.  The diagnostics (true): the opening, then where a step's time
// goes, with scans of the whole header view that the form never makes; run
// in a process of their own so that their memory stays out of the form's
// peak.
Figures measure(const std::string& start, uint32_t tickets, int steps, int saves, bool diagnostics) {
  Figures f;
  const std::string data = start + "/data";
  Environment env;
  auto t0 = Clock::now();
  die(env.openDatabase(data + "/QZ").status(), "open QZ");
  die(env.openDatabase(data + "/YQ").status(), "open YQ");
  (void)env.setCurrent("qz");
  Workspace ws(&env);
  die(tickets::openTicketCursors(ws), "openTicketCursors");
  f.openMs = msSince(t0);
  f.openKb = residentKb();

  // The navigator as the ticket form sets it up.
  framework::NavigatorLogic nav;
  nav.config().ptablename = tickets::kHeaderAlias;
  nav.config().pitemtables[0] = tickets::kItemsAlias;
  nav.config().potom = true;
  nav.config().pviewdbf = true;
  nav.config().pmainkey = "tradeno";
  nav.setWorkspace(&ws);
  Cursor* header = ws.cursor(tickets::kHeaderAlias);
  Cursor* items = ws.cursor(tickets::kItemsAlias);
  // Where a step's time goes: qzcrm_v filled anew, and qzcitem_v filled
  // anew, each alone.
  if (diagnostics) {
    std::vector<double> h, l;
    for (int i = 0; i < std::max(1, steps / 4); ++i) {
      auto s0 = Clock::now();
      die(header->requery(), "requery qzcrm_v");
      h.push_back(msSince(s0));
      s0 = Clock::now();
      die(items->requery(), "requery qzcitem_v");
      l.push_back(msSince(s0));
    }
    f.headerMs = median(h);
    f.linesMs = median(l);
    std::vector<double> c, k;
    for (int i = 0; i < std::max(1, steps / 4); ++i) {
      auto s0 = Clock::now();
      die(header->count().status(), "count");
      c.push_back(msSince(s0));
      s0 = Clock::now();
      die(header->locate(Predicate::compare("tradeno", CompareOp::kGe, Value::text(number('B', 2)))).status(),
          "locate");
      k.push_back(msSince(s0));
    }
    f.countMs = median(c);
    f.locateMs = median(k);
    auto s0 = Clock::now();
    die(header->goTop(), "top");
    die(header->locate(Predicate::compare("tradeno", CompareOp::kGe, Value::text(number('B', tickets)))).status(),
        "locate");
    f.locateLastMs = msSince(s0);
    return f;
  }
  die(nav.top().status, "top");
  std::vector<double> stepTimes;
  uint32_t lineCount = 0;
  for (int i = 0; i < steps; ++i) {
    auto s0 = Clock::now();
    framework::NavResult r = nav.next();
    stepTimes.push_back(msSince(s0));
    die(r.status, "next");
    if (!r.moved) {
      std::fprintf(stderr, "the navigator did not move at step %d (%s)\n", i, r.message.c_str());
      std::exit(1);
    }
    lineCount += static_cast<uint32_t>(items->count().value());
  }
  f.stepMs = median(stepTimes);
  if (lineCount != static_cast<uint32_t>(steps * kLinesPerTicket)) {
    std::fprintf(stderr, "the line view held %u lines over %d steps\n", lineCount, steps);
    std::exit(1);
  }
  const std::string expect = number('B', static_cast<uint32_t>(steps + 1));
  if (header->get("tradeno").value().asText() != expect) {
    std::fprintf(stderr, "after %d steps the form stands on %s, not %s\n", steps,
                 header->get("tradeno").value().asText().c_str(), expect.c_str());
    std::exit(1);
  }

  f.stepsKb = residentKb();

  // Saves through the controller.
  SaveRig rig(start, ws, LockWait::forMs(5000), "bench#1");
  std::vector<double> saveTimes;
  for (int s = 0; s < saves; ++s) {
    rig.prepare(static_cast<uint32_t>(s % kCustomers + 1));
    auto s0 = Clock::now();
    tickets::SaveResult r = rig.ticket->save();
    saveTimes.push_back(msSince(s0));
    rig.check(r, s);
  }
  f.saveMs = median(saveTimes);
  f.firstSaveMs = saveTimes.front();
  f.saveMinMs = *std::min_element(saveTimes.begin(), saveTimes.end());
  f.saveMaxMs = *std::max_element(saveTimes.begin(), saveTimes.end());
  // The saved tickets are in the table.
  auto table = Table::open(data + "/qzcrm", Table::Mode::kShared);
  die(table.status(), "reopen");
  if (table.value()->recordCount() != tickets + static_cast<uint32_t>(saves)) {
    std::fprintf(stderr, "qzcrm holds %u rows, expected %u\n", table.value()->recordCount(),
                 tickets + static_cast<uint32_t>(saves));
    std::exit(1);
  }
  return f;
}

// Saves per second of `processes` workstations saving tickets at once for
// `seconds`, waiting for locks without limit: each for a customer of its own,
// or (`oneCustomer`) all for the same.
double savesPerSecond(const std::string& start, int processes, bool oneCustomer, double seconds) {
  int ready[2], go[2], counts[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(counts) != 0) std::exit(1);
  std::fflush(stdout);
  std::vector<pid_t> kids;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int saved = 0;
      {
        Environment env;
        die(env.openDatabase(start + "/data/QZ").status(), "open QZ");
        die(env.openDatabase(start + "/data/YQ").status(), "open YQ");
        (void)env.setCurrent("qz");
        Workspace ws(&env);
        die(tickets::openTicketCursors(ws), "openTicketCursors");
        SaveRig rig(start, ws, LockWait::unlimited(), "bench#" + std::to_string(p + 2));
        char b = 'r';
        if (write(ready[1], &b, 1) != 1 || read(go[0], &b, 1) != 1) _exit(1);
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (; Clock::now() < end; ++saved) {
          rig.prepare(oneCustomer ? 1 : static_cast<uint32_t>(p + 1));
          rig.check(rig.ticket->save(), saved);
        }
      }
      if (write(counts[1], &saved, sizeof saved) != sizeof saved) _exit(1);
      _exit(0);
    }
    kids.push_back(pid);
  }
  char b = 0;
  for (int p = 0; p < processes; ++p)
    if (read(ready[0], &b, 1) != 1) std::exit(1);
  const std::string gos(static_cast<size_t>(processes), 'g');
  if (write(go[1], gos.data(), gos.size()) != static_cast<ssize_t>(gos.size())) std::exit(1);
  long total = 0;
  for (pid_t k : kids) {
    int st = 0;
    waitpid(k, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      std::fprintf(stderr, "a saving process failed\n");
      std::exit(1);
    }
    int n = 0;
    if (read(counts[0], &n, sizeof n) == sizeof n) total += n;
  }
  for (int fd : {ready[0], ready[1], go[0], go[1], counts[0], counts[1]}) close(fd);
  return static_cast<double>(total) / seconds;
}

// Runs `f` in a child process and returns what it wrote into the pipe;
// `peakKb` (when given) receives the child's peak resident memory.
template <typename T, typename F>
T inChild(F f, long* peakKb = nullptr) {
  int fd[2];
  if (pipe(fd) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    T v = f();
    if (write(fd[1], &v, sizeof v) != sizeof v) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  T v{};
  const bool got = read(fd[0], &v, sizeof v) == sizeof v;
  close(fd[0]);
  int st = 0;
  struct rusage ru {};
  wait4(pid, &st, 0, &ru);
  if (peakKb) *peakKb = ru.ru_maxrss;
  if (!got || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "child failed\n");
    std::exit(1);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t big = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string root = argc > 2 ? argv[2] : "/tmp/kv_ticket_bench_" + std::to_string(getpid());
  const int steps = argc > 3 ? std::atoi(argv[3]) : 20;
  const int saves = argc > 4 ? std::atoi(argv[4]) : 21;
  const uint32_t small = 10000;
  const double throughputSeconds = argc > 5 ? std::atof(argv[5]) : 5;
  fs::create_directories(root);

  std::printf("ticket form: %d lines per ticket, %u customers, %d steps, %d saves (medians)\n", kLinesPerTicket,
              kCustomers, steps, saves);
  Figures fig[2];
  const uint32_t sizes[2] = {small, big};
  for (int k = 0; k < 2; ++k) {
    const std::string start = root + "/t" + std::to_string(sizes[k]);
    double buildMs = inChild<double>([&] { return buildInstallation(start, sizes[k]); });
    std::printf("%9u tickets: built in %.1f s (%u headers, %llu lines)\n", sizes[k], buildMs / 1000, sizes[k],
                static_cast<unsigned long long>(sizes[k]) * kLinesPerTicket);
    long peak = 0;
    fig[k] = inChild<Figures>([&] { return measure(start, sizes[k], steps, saves, false); }, &peak);
    fig[k].peakKb = peak;
    const Figures d = inChild<Figures>([&] { return measure(start, sizes[k], steps, saves, true); });
    fig[k].headerMs = d.headerMs;
    fig[k].linesMs = d.linesMs;
    fig[k].countMs = d.countMs;
    fig[k].locateMs = d.locateMs;
    fig[k].locateLastMs = d.locateLastMs;
    std::printf("%9u tickets: open %.2f ms   step %.3f ms   save %.3f ms   peak %ld KB\n", sizes[k], fig[k].openMs,
                fig[k].stepMs, fig[k].saveMs, fig[k].peakKb);
    std::printf("%9s  in a step: qzcrm_v fill %.3f ms, qzcitem_v fill %.3f ms, qzcrm_v count %.3f ms,"
                " locate of the second ticket %.3f ms (of the last %.3f ms)\n",
                "", fig[k].headerMs, fig[k].linesMs, fig[k].countMs, fig[k].locateMs, fig[k].locateLastMs);
    std::printf("%9s  saves %.3f .. %.3f ms, the first %.3f ms; resident %ld KB after the opening, %ld KB after the"
                " steps\n",
                "", fig[k].saveMinMs, fig[k].saveMaxMs, fig[k].firstSaveMs, fig[k].openKb, fig[k].stepsKb);
    if (k == 0) {
      // Workstations saving at once (the small installation): the rate of
      // eight against one.
      const double one = savesPerSecond(start, 1, false, throughputSeconds);
      const double own = savesPerSecond(start, 8, false, throughputSeconds);
      const double same = savesPerSecond(start, 8, true, throughputSeconds);
      std::printf("%9s  saves at once over %.0f s: 1 workstation %.1f/s; 8 workstations, each its own customer"
                  " %.1f/s (%.2fx), all one customer %.1f/s (%.2fx)\n",
                  "", throughputSeconds, one, own, own / one, same, same / one);
    }
    fs::remove_all(start);
  }
  const double stepRatio = fig[1].stepMs / fig[0].stepMs;
  const double saveRatio = fig[1].saveMs / fig[0].saveMs;
  const double memRatio = static_cast<double>(fig[1].peakKb) / static_cast<double>(fig[0].peakKb);
  std::printf("ratio %u / %u: open %.2fx   step %.2fx (target <= 2x)   save %.2fx (target <= 2x)   peak memory %.2fx"
              " (target: not growing)\n",
              big, small, fig[1].openMs / fig[0].openMs, stepRatio, saveRatio, memRatio);
  const std::string against = std::to_string(big) + " tickets against " + std::to_string(small);
  kv::bench::line("ticket form step, " + against, kv::bench::figure(fig[1].stepMs, "ms"),
                  kv::bench::figure(fig[0].stepMs, "ms"), stepRatio, "<= 2.0");
  kv::bench::line("ticket form save, " + against, kv::bench::figure(fig[1].saveMs, "ms"),
                  kv::bench::figure(fig[0].saveMs, "ms"), saveRatio, "<= 2.0");
  fs::remove_all(root);
  return 0;
}
