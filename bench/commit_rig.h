// The commit benchmark's installation and save as it drives them
// without a window: a freshly laid-out installation filled with stored
// tickets, customers and goods, and a workstation's ticket saves through the
// TicketController (new ticket, customer, goods lines, the save's
// transaction).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "schema/install.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
#include "tickets/ticket_controller.h"

namespace kv::bench {

inline std::string number(char head, uint32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%c%09u", head, n);
  return b;
}

constexpr uint32_t kCustomers = 1000;
constexpr uint32_t kGoods = 100;
constexpr int kLinesPerTicket = 3;

// Opens `<data>/<name>` exclusively and appends `rows` rows made by `fill`.
template <typename Fill>
inline void bulkAppend(const std::string& data, const char* name, uint64_t rows, Fill fill) {
  auto t = Table::open(data + "/" + name, Table::Mode::kExclusive);
  die(t.status(), name);
  Table& tab = *t.value();
  if (!tab.structuralIndex()) {
    std::fprintf(stderr, "%s: no structural index attached\n", name);
    std::exit(1);
  }
  const std::string blank = tab.blankRecord();
  std::string r;
  for (uint64_t i = 1; i <= rows; ++i) {
    r = blank;
    fill(tab, r, i);
    die(tab.append(r).status(), name);
  }
  die(tab.close(), name);
}

// A fresh installation under `start` with `tickets` stored tickets (numbers
// B000000001.., so that the serial numbering's "A" tickets of the saves sort
// apart), three lines each, 1,000 customers and 100 goods.
inline double buildInstallation(const std::string& start, uint32_t tickets) {
  std::filesystem::remove_all(start);
  die(schema::layOutInstallation(start), "layout");
  const std::string data = start + "/data";
  auto t0 = Clock::now();
  const Value date = Value::date(Date::fromDtos("20240301"));
  bulkAppend(data, "qzctm", kCustomers, [](Table& t, std::string& r, uint64_t i) {
    (void)t.set(r, "ctmno", Value::text(number('C', static_cast<uint32_t>(i))));
    (void)t.set(r, "ctmname", Value::text("customer " + std::to_string(i)));
    (void)t.set(r, "gradeno", Value::text("G0"));
  });
  bulkAppend(data, "goods", kGoods, [](Table& t, std::string& r, uint64_t i) {
    (void)t.set(r, "goodno", Value::text("G" + std::to_string(i)));
    (void)t.set(r, "goodname", Value::text("goods " + std::to_string(i)));
    (void)t.set(r, "listprice", Value::decimal(Decimal::fromInt(100)));
    (void)t.set(r, "scost", Value::decimal(Decimal::fromInt(40)));
    (void)t.set(r, "cost", Value::decimal(Decimal::fromInt(40)));
  });
  bulkAppend(data, "qzcrm", tickets, [&](Table& t, std::string& r, uint64_t i) {
    (void)t.set(r, "tradeno", Value::text(number('B', static_cast<uint32_t>(i))));
    (void)t.set(r, "ctmno", Value::text(number('C', static_cast<uint32_t>(i % kCustomers + 1))));
    (void)t.set(r, "tradedate", date);
    (void)t.set(r, "tradetime", Value::text("10:00"));
    (void)t.set(r, "closemk", Value::decimal(Decimal::fromInt(2)));
    (void)t.set(r, "remark", Value::text("stored ticket"));
    (void)t.set(r, "tamount", Value::decimal(Decimal::fromInt(300)));
  });
  bulkAppend(data, "qzcitem", static_cast<uint64_t>(tickets) * kLinesPerTicket,
             [&](Table& t, std::string& r, uint64_t i) {
               const uint32_t ticket = static_cast<uint32_t>((i + kLinesPerTicket - 1) / kLinesPerTicket);
               (void)t.set(r, "tradeno", Value::text(number('B', ticket)));
               (void)t.set(r, "ctmno", Value::text(number('C', ticket % kCustomers + 1)));
               (void)t.set(r, "line_no", Value::decimal(Decimal::fromInt((i - 1) % kLinesPerTicket + 1)));
               (void)t.set(r, "tradedate", date);
               (void)t.set(r, "goodno", Value::text("G" + std::to_string(i % kGoods + 1)));
               (void)t.set(r, "saleprice", Value::decimal(Decimal::fromInt(100)));
               (void)t.set(r, "tradeqty", Value::decimal(Decimal::fromInt(1)));
               (void)t.set(r, "cost", Value::decimal(Decimal::fromInt(40)));
             });
  const double ms = msSince(t0);
  // The measured processes start on written-out files: a first save's sync
  // does not pay for the build's pages still in the cache.
  ::sync();
  return ms;
}

// The window's part of a save, without a window.
class QuietHost : public framework::BarHost {
 public:
  void refreshForm() override {}
  void setButtons(const std::vector<std::string>&) override {}
  void navigator(const std::vector<std::string>&) override {}
  void navigatorOff() override {}
  void focusKeyBox() override {}
  void pressNew() override {}
  void pressEdit() override {}
  void hideDenied(framework::BarButton) override {}
};

// A workstation's ticket saves through the controller, without a window.
struct SaveRig {
  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  framework::FormState state;
  QuietHost host;
  std::unique_ptr<framework::CommandBarLogic> bar;
  std::unique_ptr<tickets::TicketController> ticket;

  SaveRig(const std::string& start, Workspace& ws, const LockWait& wait, const std::string& machine) {
    ctx.normaliseMarks();
    ctx.setmark(244, "0");
    ctx.setmark(245, "A");
    ctx.setDecimalGlobals();
    ctx.messages = &messages;
    ctx.startFolder = start;
    ctx.tempFolder = start + "/tmp";
    std::filesystem::create_directories(ctx.tempFolder);
    ctx._xToday = *Date::fromYmd(2024, 3, 5);
    ws.setLockWait(wait);
    bar = std::make_unique<framework::CommandBarLogic>(ctx, state, host);
    tickets::TicketController::Options o;
    o.where = {start + "/data", start + "/data"};
    o.numbering.lockWait = wait;
    o.log.folder = start;
    o.log.machineId = machine;
    ticket = std::make_unique<tickets::TicketController>(ctx, ws, state, *bar, host, o);
  }
  // A new ticket for customer `customer` with its goods lines, ready to save.
  void prepare(uint32_t customer) {
    die(ticket->newTicket(), "new ticket");
    if (!ticket->leaveServiceDate()) die(Status(Code::kInvalid, "service date refused"), "new ticket");
    if (!ticket->chooseCustomer(number('C', customer), false))
      die(Status(Code::kInvalid, "customer refused"), "customer");
    Cursor* it = ticket->items();
    for (int l = 1; l <= kLinesPerTicket; ++l) {
      die(it->append(), "line");
      die(it->set("goodno", Value::text("G" + std::to_string(l))), "line");
      die(ticket->leaveGoodsCell(), "goods cell");
      die(it->set("tradeqty", Value::decimal(Decimal::fromInt(l))), "line");
      die(it->set("line_no", Value::decimal(Decimal::fromInt(l))), "line");
    }
    die(ticket->refreshTotals(), "totals");
    messages.answer(shell::kNo);  // "Y存檔完成,是否繼續": no
  }
  void check(const tickets::SaveResult& r, int s) {
    if (r.outcome == tickets::SaveResult::Outcome::kCommitted) return;
    std::fprintf(stderr, "save %d: %s %s\n", s, r.lcLog_Savetype.c_str(), r.status.message().c_str());
    for (const std::string& m : messages.lines()) std::fprintf(stderr, "  message: %s\n", big5::toUtf8(m).c_str());
    std::exit(1);
  }
};

}  // namespace kv::bench
