// The one-time ticket reorganisation: the first live row of each number
// stays, in number order, with its memo; a ticket table open elsewhere is
// left alone; and a process killed at any write of the reorganisation leaves
// every ticket recoverable, the next run giving the same result.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "engine/os_file.h"
#include "engine/structural_index.h"
#include "engine/table_order.h"
#include "engine/table.h"
#include "engine/text.h"
#include "scratch_util.h"
#include "shell/ticket_reorganisation.h"

namespace fs = std::filesystem;
using namespace kv::shell;

namespace {

struct Row { std::string tradeno, note, memo; bool deleted; };

// Rows in physical order: number A1 three times (the first deleted), A3
// twice, A2 once; also a deleted row of a number no live row has.
const std::vector<Row> kRows = {
    {"A3", "first A3", "memo of first A3", false},
    {"A1", "deleted A1", "gone", true},
    {"A1", "second A1", "memo of second A1", false},
    {"A2", "only A2", "", false},
    {"A1", "third A1", "memo of third A1", false},
    {"A3", "second A3", "memo of second A3", false},
    {"Z9", "deleted Z9", "gone too", true},
};

// The ticket table at <folder>/data/qzcrm with kRows; `indexed`: with a
// structural index (tags over the number and over the note).
std::string makeInstallation(const std::string& name, bool indexed = false) {
  std::string folder = kv::shell::testing::scratchFolder(name);
  fs::create_directories(folder + "/data");
  fs::create_directories(folder + "/upd");
  auto t = kv::Table::create(folder + "/data/qzcrm",
                             {{"tradeno", 'C', 10}, {"note", 'C', 20}, {"askmemo", 'M', 4}});
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (indexed) {
    auto idx = kv::createStructuralIndex(folder + "/data/QZCRM.CDX", t.value()->layout(),
                                         {{"qzcrmn", "tradeno", false}, {"qzcrmt", "note", false}});
    EXPECT_TRUE(idx.ok()) << idx.status().message();
    EXPECT_TRUE(t.value()->attachStructuralIndex(std::move(idx.value())).ok());
  }
  for (const Row& r : kRows) {
    std::string rec = t.value()->blankRecord();
    EXPECT_TRUE(t.value()->set(rec, "tradeno", kv::Value::text(r.tradeno)).ok());
    EXPECT_TRUE(t.value()->set(rec, "note", kv::Value::text(r.note)).ok());
    EXPECT_TRUE(t.value()->set(rec, "askmemo", kv::Value::text(r.memo)).ok());
    auto n = t.value()->append(rec);
    EXPECT_TRUE(n.ok());
    if (r.deleted) EXPECT_TRUE(t.value()->setDeleted(n.value(), true).ok());
  }
  EXPECT_TRUE(t.value()->close().ok());
  return folder;
}

// The live rows of a table as "tradeno|note|memo".
std::vector<std::string> liveRows(const std::string& base) {
  auto t = kv::Table::open(base, kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return {};
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    if (t.value()->isDeleted(r).value()) continue;
    auto get = [&](const char* f) { return kv::text::rtrim(t.value()->get(r, f).value().asText()); };
    out.push_back(get("tradeno") + "|" + get("note") + "|" + get("askmemo"));
  }
  return out;
}

const std::vector<std::string> kReorganised = {"A1|second A1|memo of second A1", "A2|only A2|",
                                               "A3|first A3|memo of first A3"};
std::vector<std::string> originalLive() {
  std::vector<std::string> out;
  for (const Row& r : kRows)
    if (!r.deleted) out.push_back(r.tradeno + "|" + r.note + "|" + r.memo);
  return out;
}

TEST(TicketReorganisation, KeepsTheFirstLiveRowOfEachNumberInNumberOrder) {
  std::string folder = makeInstallation("reorg");
  RuntimeContext ctx;
  ctx.startFolder = folder;
  ReorganiseOutcome out = reorganiseTickets(ctx);
  ASSERT_EQ(out.kind, ReorganiseOutcome::kDone) << out.message;
  EXPECT_EQ(liveRows(folder + "/data/qzcrm"), kReorganised);
  // The original files are kept in upd/, and no unfinished copy is left.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(folder + "/upd")) kept.push_back(e.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("qzcrm_", 0), 0u);
  EXPECT_NE(kept[0], "qzcrm_reorg");
  EXPECT_EQ(liveRows(folder + "/upd/" + kept[0] + "/qzcrm"), originalLive());
  // Running it again changes nothing.
  out = reorganiseTickets(ctx);
  ASSERT_EQ(out.kind, ReorganiseOutcome::kDone) << out.message;
  EXPECT_EQ(liveRows(folder + "/data/qzcrm"), kReorganised);
}

TEST(TicketReorganisation, TicketTableOpenElsewhereIsLeftAlone) {
  std::string folder = makeInstallation("reorginuse");
  std::string before = kv::shell::testing::readAll(folder + "/data/QZCRM.DBF");
  auto other = kv::Table::open(folder + "/data/qzcrm", kv::Table::Mode::kShared);
  ASSERT_TRUE(other.ok());
  RuntimeContext ctx;
  ctx.startFolder = folder;
  EXPECT_EQ(reorganiseTickets(ctx).kind, ReorganiseOutcome::kInUse);
  EXPECT_EQ(kv::shell::testing::readAll(folder + "/data/QZCRM.DBF"), before);
  EXPECT_TRUE(fs::is_empty(folder + "/upd"));
}

// The rows of the order `tag` of the table at `base` as their numbers
// (trimmed), read through the index.
std::vector<std::string> inTagOrder(const std::string& base, const char* tag) {
  auto t = kv::Table::open(base, kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return {};
  kv::TableOrder o(*t.value());
  EXPECT_TRUE(o.setOrder(tag).ok());
  std::vector<std::string> out;
  EXPECT_TRUE(o.goTop().ok());
  while (!o.eof()) {
    out.push_back(kv::text::rtrim(t.value()->get(o.recno(), "tradeno").value().asText()));
    EXPECT_TRUE(o.skip(1).ok());
  }
  return out;
}

// A table larger than the steps' stride, with an index: the same rows as a
// map of first rows would keep, the index built anew over them, and the
// progress told for every step, rising within each.
TEST(TicketReorganisation, LargeIndexedTableStreamsWithItsProgress) {
  std::string folder = makeInstallation("reorglarge", /*indexed=*/true);
  std::map<std::string, std::string> firstNote;  // number -> note of its first live row
  {
    auto t = kv::Table::open(folder + "/data/qzcrm", kv::Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (auto [no, note] : std::vector<std::pair<std::string, std::string>>{{"A1", "second A1"}, {"A2", "only A2"},
                                                                            {"A3", "first A3"}})
      firstNote[no] = note;
    // 12,000 more rows: numbers N00000..N07999 in a scattered order, each
    // seen once or twice, every seventh row deleted.
    for (uint32_t i = 0; i < 12000; ++i) {
      char no[16], note[24];
      std::snprintf(no, sizeof no, "N%05u", (i * 7919) % 8000);
      std::snprintf(note, sizeof note, "row %u", i);
      std::string rec = t.value()->blankRecord();
      ASSERT_TRUE(t.value()->set(rec, "tradeno", kv::Value::text(no)).ok());
      ASSERT_TRUE(t.value()->set(rec, "note", kv::Value::text(note)).ok());
      auto n = t.value()->append(rec);
      ASSERT_TRUE(n.ok());
      if (i % 7 == 3) {
        ASSERT_TRUE(t.value()->setDeleted(n.value(), true).ok());
      } else {
        firstNote.emplace(no, note);
      }
    }
    ASSERT_TRUE(t.value()->close().ok());
  }
  std::vector<std::string> expected;
  for (const auto& [no, note] : firstNote) expected.push_back(no + "|" + note);

  std::map<ReorganiseStep, std::vector<uint64_t>> told;
  RuntimeContext ctx;
  ctx.startFolder = folder;
  ReorganiseOutcome out = reorganiseTickets(ctx, [&](ReorganiseStep step, uint64_t done, uint64_t total) {
    EXPECT_LE(done, total);
    told[step].push_back(done);
  });
  ASSERT_EQ(out.kind, ReorganiseOutcome::kDone) << out.message;

  std::vector<std::string> got, numbers;
  for (const std::string& row : liveRows(folder + "/data/qzcrm")) {
    got.push_back(row.substr(0, row.rfind('|')));
    numbers.push_back(row.substr(0, row.find('|')));
  }
  EXPECT_EQ(got, expected);
  // The index holds the new rows: its number order is the table's order.
  EXPECT_EQ(inTagOrder(folder + "/data/qzcrm", "qzcrmn"), numbers);
  EXPECT_EQ(inTagOrder(folder + "/data/qzcrm", "qzcrmt").size(), numbers.size());
  for (ReorganiseStep step : {ReorganiseStep::kReading, ReorganiseStep::kWriting, ReorganiseStep::kIndexing,
                              ReorganiseStep::kChecking}) {
    ASSERT_FALSE(told[step].empty()) << static_cast<int>(step);
    EXPECT_TRUE(std::is_sorted(told[step].begin(), told[step].end())) << static_cast<int>(step);
  }
}

class KilledReorganisation : public ::testing::TestWithParam<bool> {};

TEST_P(KilledReorganisation, AProcessKilledAtAnyWriteLeavesTheTicketsRecoverable) {
  int completedAt = 0;
  for (int killAt = 1; killAt < 4000 && completedAt == 0; killAt += (killAt < 40 ? 1 : 7)) {
    std::string folder = makeInstallation("reorgkill", /*indexed=*/GetParam());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int n = 0;
      kv::setFaultHook([&](const std::string&, std::string_view, uint64_t, size_t) {
        if (++n == killAt) ::_exit(7);
        return kv::Status::Ok();
      });
      RuntimeContext ctx;
      ctx.startFolder = folder;
      ::_exit(reorganiseTickets(ctx).kind == ReorganiseOutcome::kDone ? 0 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "failed without a fault at " << killAt;
    if (WEXITSTATUS(status) == 0) completedAt = killAt;

    // What the next start sees: after recovery, the tickets are either the
    // originals or the finished reorganisation, never anything else.
    ASSERT_TRUE(recoverReorganisation(folder).ok()) << killAt;
    std::vector<std::string> now = liveRows(folder + "/data/qzcrm");
    EXPECT_TRUE(now == originalLive() || now == kReorganised) << "killed at operation " << killAt;
    // And the next reorganisation finishes the work.
    RuntimeContext ctx;
    ctx.startFolder = folder;
    ReorganiseOutcome out = reorganiseTickets(ctx);
    ASSERT_EQ(out.kind, ReorganiseOutcome::kDone) << killAt << ": " << out.message;
    EXPECT_EQ(liveRows(folder + "/data/qzcrm"), kReorganised) << killAt;
  }
  EXPECT_GT(completedAt, 5) << "the reorganisation should make several writes";
  std::printf("reorganisation completed when allowed %d operations\n", completedAt);
}

INSTANTIATE_TEST_SUITE_P(PlainAndIndexed, KilledReorganisation, ::testing::Bool());

}  // namespace
