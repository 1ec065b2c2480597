// A freshly laid-out installation filled with stored tickets, customers and
// goods through the engine's bulk path, as the ticket and commit benchmarks
// measure their saves over it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/bench_tables.h"
#include "bench/ticket_rig.h"
#include "engine/table.h"
#include "schema/install.h"

namespace kv::bench {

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

}  // namespace kv::bench
