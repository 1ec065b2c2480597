// The several-workstation soak: eight processes on one data folder, each
// doing a mixed ticket workload for a bounded time (KV_SOAK_SECONDS, 20 by
// default): new tickets with lines (numbers taken from the shared counter),
// edits that add a line, deletes, edits of a reference list and the period
// report's gathering over the tickets the others are writing.  Each process
// writes what it committed to a journal of its own; afterwards every table
// must hold exactly what the journals say (nothing lost, nothing twice, every
// number unique), every index must equal a rebuild from the rows, and the
// independent readers (python3-dbfread, the Perl XBase module's index_dump)
// must read the same rows and index entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "engine/big5.h"
#include "engine/cdx.h"
#include "engine/cursor.h"
#include "engine/engine_test_util.h"
#include "engine/index_check_util.h"
#include "engine/table.h"
#include "engine/text.h"
#include "reports/pdayqzcrm.h"
#include "tickets/tickets_util.h"

namespace kv::tickets::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = SaveResult::Outcome;

constexpr int kProcs = 8;

int soakSeconds() {
  const char* s = std::getenv("KV_SOAK_SECONDS");
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : 20;
}

// One process's workload.  Writes "N <number> <lines>", "E <number> <lines>",
// "D <number>" and "L <code> <name>" to `journal` after each commit; returns
// 0, or the step that failed.
int work(Installation& in, const std::string& data, int p, const std::string& journal,
         std::chrono::steady_clock::time_point end) {
  Workstation station(in);
  if (!station.ok()) return 40;
  Workspace& ws = station.ws();
  TicketController& t = station.ticket();
  shell::RuntimeContext reportCtx = in.ctx();
  reportCtx.tempFolder = data + "/tmp" + std::to_string(p);
  fs::create_directories(reportCtx.tempFolder);

  std::ofstream out(journal);
  Cursor* list = nullptr;
  reports::PdayqzcrmTables tables;
  std::map<std::string, int> mine;  // own live tickets and their line counts
  auto addLine = [](Cursor* it, const char* goodno) {
    return it->append().ok() && it->set("goodno", Value::text(goodno)).ok() &&
           it->set("tradeqty", Value::decimal(Decimal::fromInt(1))).ok();
  };
  auto committed = [&](SaveResult r) {
    if (r.outcome == Outcome::kCommitted && r.status.ok()) return true;
    fprintf(stderr, "process %d: save: %s\n", p, r.status.message().c_str());
    return false;
  };
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const int step = i % 6;
    in.messages().clear();  // the answers of this step only; nothing kept from the last
    if (step <= 1 || mine.empty()) {
      // A new ticket with one to three lines, for the shared or its own customer.
      if (!t.newTicket().ok() || !t.leaveServiceDate()) return 10;
      if (!t.chooseCustomer(i % 2 ? "C1" : "K" + std::to_string(p), false)) return 11;
      const int lines = 1 + i % 3;
      for (int l = 0; l < lines; ++l)
        if (!addLine(t.items(), l % 2 ? "G2" : "G1")) return 12;
      in.messages().answer(shell::kNo);
      if (!committed(t.save())) return 13;
      const std::string number = kv::text::trim(t.header()->get("tradeno").value().asText());
      mine[number] = lines;
      out << "N " << number << " " << lines << std::endl;
    } else if (step == 2) {
      // An edit of an own ticket: one line more.
      const auto [number, lines] = *std::next(mine.begin(), i % mine.size());
      if (!t.showTicket(number).ok() || !t.editTicket().ok()) return 20;
      if (!addLine(t.items(), "G2")) return 21;
      in.messages().answer(shell::kNo);
      if (!committed(t.save())) return 22;
      mine[number] = lines + 1;
      out << "E " << number << " " << lines + 1 << std::endl;
    } else if (step == 3) {
      // A delete of an own ticket.
      const std::string number = std::next(mine.begin(), i % mine.size())->first;
      if (!t.showTicket(number).ok()) return 30;
      in.messages().answer(shell::kYes);
      if (std::string outcome = t.deleteTicket(); outcome != "COMMIT") {
        const auto shown = in.messages().lines();
        fprintf(stderr, "process %d: delete of %s: %s (%s)\n", p, number.c_str(), outcome.c_str(),
                shown.empty() ? "" : shown.back().c_str());
        return 31;
      }
      mine.erase(number);
      out << "D " << number << std::endl;
    } else if (step == 4) {
      // The reference list: an entry of its own added, or renamed, in a
      // transaction of its own.
      if (!list) {
        auto c = ws.useTable("qz!sktype", {.alias = "soaklist", .order = "sktypen", .buffering = Buffering::kOptimisticRow});
        if (!c.ok()) return 50;
        list = c.value();
        (void)ws.select(t.header()->alias());
      }
      const std::string code = "S" + std::to_string(p) + "-" + std::to_string(i % 4);
      const std::string name = "n" + std::to_string(i);
      if (!list->refresh().ok()) return 51;
      auto found = list->seek({Value::text(code)}, true);
      if (!found.ok()) return 51;
      if (!found.value() && !list->append().ok()) return 52;
      if (!list->set("skno", Value::text(code)).ok() || !list->set("skname", Value::text(name)).ok()) return 53;
      Status st = ws.begin();
      if (st.ok()) st = list->send(Scope::kCurrentRow, true);
      if (st.ok()) st = ws.commit();
      if (!st.ok()) {
        fprintf(stderr, "process %d: list: %s\n", p, st.message().c_str());
        return 54;
      }
      out << "L " << code << " " << name << std::endl;
    } else {
      // The period report gathered over every ticket while the others write.
      if (!tables.qzcrm) {
        auto use = [&](const char* name, const char* order) -> Cursor* {
          auto c = ws.useTable(name, {.alias = std::string("r_") + std::string(name).substr(3), .order = order});
          if (!c.ok()) fprintf(stderr, "process %d: %s: %s\n", p, name, c.status().message().c_str());
          return c.ok() ? c.value() : nullptr;
        };
        tables.qzcrm = use("qz!qzcrm", "qzcrmn");
        tables.qzctm = use("qz!qzctm", "qzctmn");
        tables.sktype = use("qz!sktype", "sktypen");
        tables.supkind = use("qz!supkind", "supkindn");
        tables.sales = use("yq!sales", "salesn");
        tables.ctmsource = use("qz!ctmsource", "");
        if (!tables.qzcrm || !tables.qzctm || !tables.sktype || !tables.supkind || !tables.sales || !tables.ctmsource)
          return 60;
        (void)ws.select(t.header()->alias());
      }
      for (Cursor* c : {tables.qzcrm, tables.qzctm, tables.sktype})
        if (!c->refresh().ok()) return 60;
      reports::PdayqzcrmCriteria criteria;
      criteria.fromDate = *Date::fromYmd(2000, 1, 1);
      criteria.toDate = *Date::fromYmd(2099, 12, 31);
      const std::string path = reportCtx.tempFolder + "/gather" + std::to_string(i);
      auto rows = reports::gatherPdayqzcrm(reportCtx, tables, criteria, path);
      if (!rows.ok()) {
        fprintf(stderr, "process %d: gather: %s\n", p, rows.status().message().c_str());
        return 61;
      }
      for (const char* ext : {".DBF", ".dbf", ".FPT", ".fpt", ".CDX", ".cdx"}) fs::remove(path + ext);
    }
  }
  ws.closeAll();
  return 0;
}

// Every live row's `field` (trimmed), read by python3-dbfread.
std::vector<std::string> dbfreadColumn(const std::string& dbf, const std::string& field) {
  auto r = testutil::runPython(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp950', char_decode_errors='replace')
for row in t:
    print(str(row[sys.argv[2].upper()]).strip())
)",
                               {dbf, field}, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Ours: every live row's `field`, trimmed, as UTF-8 (as python3-dbfread
// gives it).
std::vector<std::string> ourColumn(const std::string& table, const std::string& field) {
  std::vector<std::string> out;
  auto t = Table::open(table, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << table;
  if (!t.ok()) return out;
  for (uint32_t rec = 0;;) {
    auto next = (*t)->nextLive(rec);
    if (!next.ok() || (rec = next.value()) == 0) break;
    out.push_back(kv::big5::toUtf8(kv::text::trim((*t)->get(rec, field).value().asText())));
  }
  return out;
}

// The name of the first character field of `table`; empty when none.
std::string firstCharField(const std::string& table) {
  auto t = Table::open(table, Table::Mode::kShared);
  if (!t.ok()) return {};
  for (const FieldInfo& f : (*t)->layout().fields)
    if (f.type == 'C') return f.name;
  return {};
}

// Every tag of `table` holds what a rebuild from its rows gives, and the
// Perl XBase module's index_dump lists the same record numbers per tag.
void expectIndexesSound(const std::string& table) {
  SCOPED_TRACE(table);
  testutil::expectIndexesEqualReindex(table);
  auto live = Table::open(table, Table::Mode::kShared);
  ASSERT_TRUE(live.ok()) << live.status().message();
  auto* idx = dynamic_cast<CdxIndex*>((*live)->structuralIndex());
  ASSERT_NE(idx, nullptr);
  for (size_t tag = 0; tag < idx->tags().size(); ++tag) {
    const std::string& name = idx->tags()[tag].name;
    auto ours = idx->file().dump(static_cast<int>(tag));
    ASSERT_TRUE(ours.ok()) << ours.status().message();
    const std::vector<std::string> argv = {"/usr/bin/index_dump",
                                           std::string("--type=") + (idx->tags()[tag].expr.isCharacter() ? "char" : "num"),
                                           table + ".CDX", name};
    auto dump = testutil::runProgram(argv, 120);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::vector<uint32_t> theirs;
    std::istringstream in(dump.out);
    for (std::string l; std::getline(in, l);)
      theirs.push_back(static_cast<uint32_t>(std::stoul(l.substr(l.find_last_of(' ') + 1))));
    EXPECT_EQ(theirs, ours.value().recnos) << name;
  }
}

TEST(Soak, EightWorkstationsOfMixedTicketWorkKeepEveryTableWhole) {
  Installation in("0");
  in.addGoods("G1", "A", "10", "1");
  in.addGoods("G2", "B", "20", "2");
  in.addCustomer("C1");
  for (int p = 0; p < kProcs; ++p) in.addCustomer("K" + std::to_string(p));
  const std::string data = in.dataFolder();
  std::map<std::string, fs::file_time_type> before;  // each table's last change before the work
  for (const auto& e : fs::directory_iterator(data)) before[e.path().string()] = fs::last_write_time(e.path());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(soakSeconds());
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::_exit(work(in, data, p, data + "/soak" + std::to_string(p) + ".txt", end));
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  // A process still running two minutes past the end waits on a lock nobody frees.
  const auto giveUp = end + std::chrono::seconds(120);
  for (pid_t k : kids) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    const int code = testutil::waitChild(k, static_cast<int>(std::max<int64_t>(1, left.count())));
    EXPECT_EQ(code, 0) << (code == -1 ? std::string("a workstation did not finish: a deadlock")
                                      : "failed at step " + std::to_string(code));
  }

  // What the journals say must be stored.
  std::map<std::string, int> tickets;  // number -> lines
  std::set<std::string> issued;
  std::map<std::string, std::string> list;  // code -> name
  std::map<std::string, std::string> history;
  int news = 0, edits = 0, deletes = 0, listEdits = 0;
  for (int p = 0; p < kProcs; ++p) {
    std::ifstream j(data + "/soak" + std::to_string(p) + ".txt");
    std::string op, a, b;
    while (j >> op >> a) {
      if (op == "N" || op == "E") {
        j >> b;
        tickets[a] = std::stoi(b);
        history[a] += op + b + "(" + std::to_string(p) + ") ";
        if (op == "N") {
          EXPECT_TRUE(issued.insert(a).second) << "number " << a << " given twice";
          ++news;
        } else {
          ++edits;
        }
      } else if (op == "D") {
        EXPECT_EQ(tickets.erase(a), 1u) << a;
        ++deletes;
      } else if (op == "L") {
        j >> b;
        list[a] = b;
        ++listEdits;
      }
    }
  }
  EXPECT_GT(news, kProcs);
  EXPECT_GT(edits, 0);
  EXPECT_GT(deletes, 0);
  EXPECT_GT(listEdits, 0);

  std::vector<std::string> numbers = in.storedTickets();
  std::multiset<std::string> stored(numbers.begin(), numbers.end());
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), numbers.size()) << "a ticket number stored twice";
  std::set<std::string> expected;
  for (const auto& [n, lines] : tickets) expected.insert(n);
  EXPECT_EQ(distinct, expected);
  std::map<std::string, int> lineCounts;
  for (const std::string& n : ourColumn(data + "/QZCITEM", "tradeno")) ++lineCounts[n];
  for (const auto& [n, lines] : tickets) {
    std::string d;
    for (auto& l : in.storedLines(n)) d += std::to_string(l.lineNo) + l.goodno + " ";
    EXPECT_EQ(lineCounts[n], lines) << n << " " << history[n] << " stored " << d;
  }
  for (const auto& [n, count] : lineCounts) EXPECT_TRUE(tickets.count(n)) << "lines of a deleted ticket " << n;
  std::map<std::string, std::string> storedList;
  {
    std::vector<std::string> codes = ourColumn(data + "/SKTYPE", "skno"), names = ourColumn(data + "/SKTYPE", "skname");
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i].empty() || codes[i][0] != 'S') continue;
      EXPECT_TRUE(storedList.emplace(codes[i], names[i]).second) << "list entry twice: " << codes[i];
    }
  }
  EXPECT_EQ(storedList, list);

  // The independent readers see the same rows; every index equals a rebuild
  // and reads the same in the Perl XBase module.
  EXPECT_EQ(dbfreadColumn(data + "/QZCRM.DBF", "tradeno"), ourColumn(data + "/QZCRM", "tradeno"));
  EXPECT_EQ(dbfreadColumn(data + "/QZCITEM.DBF", "tradeno"), ourColumn(data + "/QZCITEM", "tradeno"));
  EXPECT_EQ(dbfreadColumn(data + "/SKTYPE.DBF", "skno"), ourColumn(data + "/SKTYPE", "skno"));
  EXPECT_EQ(dbfreadColumn(data + "/QZCTM.DBF", "ctmno"), ourColumn(data + "/QZCTM", "ctmno"));
  // Every other table the work changed (the counters, the log ...): the same
  // live rows for python3-dbfread and its indexes sound.
  int changed = 0;
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".DBF" && ext != ".dbf") continue;
    if (auto was = before.find(e.path().string()); was != before.end() && was->second == fs::last_write_time(e.path()))
      continue;
    const std::string stem = (e.path().parent_path() / e.path().stem()).string();
    SCOPED_TRACE(e.path().filename().string());
    ++changed;
    const std::string first = firstCharField(stem);
    if (!first.empty()) EXPECT_EQ(dbfreadColumn(e.path().string(), first), ourColumn(stem, first));
    if (fs::exists(stem + ".CDX")) expectIndexesSound(stem);
  }
  EXPECT_GE(changed, 4);
}

}  // namespace
}  // namespace kv::tickets::testing
