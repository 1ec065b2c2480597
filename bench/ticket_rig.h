// What the benchmarks over a whole installation share: ticket numbers as
// the builders write them, the resident memory of the process, and a
// workstation's ticket saves through the TicketController without a window.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/workspace.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_controller.h"

namespace kv::bench {

// "B000000042": a letter and nine digits.
inline std::string number(char head, uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%c%09u", head, n);
  return b;
}

// The resident memory now (KB).
inline long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A run's context on the installation at `start` as a workstation has it:
// settings normalised, serial ticket numbers ("A"), scripted messages, the
// working date 2024-03-05.
inline void useInstallation(kv::shell::RuntimeContext& ctx, kv::shell::ScriptedMessages& messages,
                            const std::string& start) {
  ctx.normaliseMarks();
  ctx.setmark(244, "0");
  ctx.setmark(245, "A");
  ctx.setDecimalGlobals();
  ctx.messages = &messages;
  ctx.startFolder = start;
  ctx.tempFolder = start + "/tmp";
  std::filesystem::create_directories(ctx.tempFolder);
  ctx._xToday = *kv::Date::fromYmd(2024, 3, 5);
}

// The window's part of a save, without a window.
class QuietHost : public kv::framework::BarHost {
 public:
  void refreshForm() override {}
  void setButtons(const std::vector<std::string>&) override {}
  void navigator(const std::vector<std::string>&) override {}
  void navigatorOff() override {}
  void focusKeyBox() override {}
  void pressNew() override {}
  void pressEdit() override {}
  void hideDenied(kv::framework::BarButton) override {}
};

// A workstation's ticket saves through the controller, without a window:
// customers are numbered C000000001.., goods G1.., `lines` lines a ticket.
struct SaveRig {
  kv::shell::RuntimeContext ctx;
  kv::shell::ScriptedMessages messages;
  kv::framework::FormState state;
  QuietHost host;
  std::unique_ptr<kv::framework::CommandBarLogic> bar;
  std::unique_ptr<kv::tickets::TicketController> ticket;
  int lines = 3;

  SaveRig(const std::string& start, kv::Workspace& ws, const kv::LockWait& wait, const std::string& machine) {
    useInstallation(ctx, messages, start);
    ws.setLockWait(wait);
    bar = std::make_unique<kv::framework::CommandBarLogic>(ctx, state, host);
    kv::tickets::TicketController::Options o;
    o.where = {start + "/data", start + "/data"};
    o.numbering.lockWait = wait;
    o.log.folder = start;
    o.log.machineId = machine;
    ticket = std::make_unique<kv::tickets::TicketController>(ctx, ws, state, *bar, host, o);
  }
  // A new ticket for customer `customer` with its goods lines, ready to save.
  void prepare(uint32_t customer) {
    die(ticket->newTicket(), "new ticket");
    if (!ticket->leaveServiceDate()) die(kv::Status(kv::Code::kInvalid, "service date refused"), "new ticket");
    if (!ticket->chooseCustomer(number('C', customer), false))
      die(kv::Status(kv::Code::kInvalid, "customer refused"), "customer");
    kv::Cursor* it = ticket->items();
    for (int l = 1; l <= lines; ++l) {
      die(it->append(), "line");
      die(it->set("goodno", kv::Value::text("G" + std::to_string(l))), "line");
      die(ticket->leaveGoodsCell(), "goods cell");
      die(it->set("tradeqty", kv::Value::decimal(kv::Decimal::fromInt(l))), "line");
      die(it->set("line_no", kv::Value::decimal(kv::Decimal::fromInt(l))), "line");
    }
    die(ticket->refreshTotals(), "totals");
    messages.answer(kv::shell::kNo);  // "Y存檔完成,是否繼續": no
  }
  void check(const kv::tickets::SaveResult& r, int s) {
    if (r.outcome == kv::tickets::SaveResult::Outcome::kCommitted) return;
    std::fprintf(stderr, "save %d: %s %s\n", s, r.logOutcome.c_str(), r.status.message().c_str());
    for (const std::string& m : messages.lines()) std::fprintf(stderr, "  message: %s\n", kv::big5::toUtf8(m).c_str());
    std::exit(1);
  }
};

}  // namespace kv::bench
