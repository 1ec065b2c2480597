// The customer import of a file of some thousands of rows, written row by
// row under one transaction: the customers it stores equal those of a store
// of the whole batch at once (same rows, same index order), and a run that
// ends part-way (cancelled, a bad row, a failed write or commit, the process
// killed) leaves the customer table as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "customers/customer_import.h"
#include "customers/customers_util.h"
#include "engine/cursor.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/transaction.h"
#include "engine/workspace.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

constexpr int kRows = 5000;
const char* const kFields[] = {"ctmname", "tel1", "birthdate", "age", "addressc", "idno", "rem"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Row `i` of the file: numbers repeat (every 7th row repeats one of 40 rows
// before it), every 500th number is blank, and the numbers of the stored
// customers (C0000010..C0000019) come back in the middle.
std::string csvLine(int i) {
  int no = i;
  if (i % 7 == 6 && i >= 40) no = i - 40;
  if (i >= 2000 && i < 2010) no = 10 + (i - 2000);  // stored ones
  char buf[512];
  const std::string number = i % 500 == 499 ? std::string() : "C" + std::to_string(1000000 + no).substr(1);
  std::snprintf(buf, sizeof buf, "%s,%s%d,02-%07d,%04d%02d%02d,%d,%s%d,ID%05d,%s%d\r\n", number.c_str(),
                b5("客戶").c_str(), i, (i * 7919) % 10000000, 1950 + i % 60, 1 + i % 12, 1 + i % 28, i % 100,
                b5("台北市").c_str(), (i * 31) % 997, i % 3000, b5("備註").c_str(), i);
  return buf;
}

std::string writeCsv(const std::string& path, int rows, int badRow = -1) {
  std::ofstream out(path, std::ios::binary);
  out << "ctmno,ctmname,tel1,birthdate,age,addressc,idno,rem\r\n";
  for (int i = 0; i < rows; ++i) {
    std::string line = csvLine(i);
    if (i == badRow) line = "C9999999,x,y,2024-13-01,1,a,b,c\r\n";
    out << line;
  }
  return path;
}

void addStored(Installation& inst) {
  for (int k = 0; k < 20; ++k) {
    const std::string no = "C" + std::to_string(1000000 + 10 + k).substr(1);
    inst.addCustomer({{"ctmno", no}, {"ctmname", "stored" + std::to_string(k)}, {"email", "kept@x"}, {"tel1", "0"}});
  }
}

ImportRequest requestFor(const std::string& file, UpdateMode mode) {
  ImportRequest r;
  r.type = ImportFileType::kCsv;
  r.fileName = file;
  r.mode = mode;
  for (size_t i = 0; i < std::size(kFields); ++i) r.map[i + 1].name = kFields[i];
  return r;
}

// The customer table in each tag's order: per tag, the rows in that order
// (record number and every field's text).
std::map<std::string, std::vector<std::string>> byEveryOrder(const std::string& dataFolder) {
  std::map<std::string, std::vector<std::string>> out;
  kv::Environment env;
  EXPECT_TRUE(env.openDatabase(dataFolder + "/QZ").ok());
  (void)env.setCurrent("qz");
  kv::Workspace ws(&env);
  auto c = ws.useTable("qz!qzctm");
  EXPECT_TRUE(c.ok());
  if (!c.ok()) return out;
  for (const char* tag : {"qzctmn", "qzctmm", "qzctmt", "qzctmad", "qzctmid"}) {
    EXPECT_TRUE((*c)->setOrder(tag).ok()) << tag;
    auto& rows = out[tag];
    for (bool more = (*c)->goTop().ok() && !(*c)->eof(); more; more = (*c)->skip(1).ok() && !(*c)->eof()) {
      std::string row = std::to_string((*c)->recno());
      for (size_t f = 0; f < (*c)->fields().size(); ++f) {
        auto v = (*c)->get(static_cast<int>(f));
        row += "|" + (v.ok() ? v->toString() : std::string("<error>"));
      }
      rows.push_back(row);
    }
  }
  return out;
}

struct Files {
  std::string dbf, fpt, cdx;
  bool operator==(const Files&) const = default;
};
Files filesOf(const std::string& dataFolder) {
  const std::string base = dataFolder + "/";
  auto find = [&](const char* ext) {
    for (const auto& e : std::filesystem::directory_iterator(base))
      if (text::lower(e.path().filename().string()) == std::string("qzctm") + ext) return slurp(e.path().string());
    return std::string("<missing>");
  };
  return {find(".dbf"), find(".fpt"), find(".cdx")};
}

// What the store of the whole batch at once makes of the file: the row that
// decides each number picked first (its first occurrence when stored
// customers are kept, its last when they are overwritten), then one
// transaction of updates and inserts in file order.
ImportOutcome storeAsOneBatch(Installation& inst, const std::string& file, UpdateMode mode) {
  ImportOutcome out;
  const StructureList structure = structureList(inst.customers());
  FieldList list = fieldList(structure, requestFor(file, mode).map);
  auto rows = readImportFile(file, ImportFileType::kCsv, list.fields);
  EXPECT_TRUE(rows.ok());
  std::vector<size_t> chosen;
  std::map<std::string, size_t> where;
  for (size_t i = 0; i < rows->size(); ++i) {
    const Value& n = (*rows)[i].values[0];
    const std::string number = n.isNull() ? std::string() : text::trim(n.asText());
    if (number.empty()) {
      ++out.blankSkipped;
      continue;
    }
    auto [it, fresh] = where.emplace(number, chosen.size());
    if (fresh) chosen.push_back(i);
    else if (mode == UpdateMode::kReplace) chosen[it->second] = i;
    else ++out.ignored;
  }
  kv::Cursor& c = inst.customers();
  kv::Transaction txn(inst.ws().transactionOptions());
  for (size_t i : chosen) {
    ImportRow& r = (*rows)[i];
    auto found = c.seek({Value::text(text::pad(text::trim(r.values[0].asText()), 10))}, true);
    EXPECT_TRUE(found.ok());
    kv::WriteOp op;
    op.target = &c.handle();
    if (*found && mode == UpdateMode::kIgnore) {
      ++out.ignored;
      continue;
    }
    for (size_t j = 0; j < list.fields.size(); ++j) {
      const int base = c.fields()[static_cast<size_t>(c.fieldIndex(list.fields[j].name))].baseIndex;
      op.values.emplace_back(base, r.values[j].isNull() ? Value::blankOf(list.fields[j].type) : r.values[j]);
    }
    if (*found) {
      op.kind = kv::WriteOp::Kind::kUpdate;
      op.recno = c.recno();
      ++out.replaced;
    } else {
      op.kind = kv::WriteOp::Kind::kInsert;
      ++out.added;
    }
    txn.add(std::move(op));
  }
  EXPECT_TRUE(txn.commit().ok());
  return out;
}

TEST(CustomerImportStream, StoresTheSameRowsInTheSameOrderAsOneBatch) {
  for (UpdateMode mode : {UpdateMode::kReplace, UpdateMode::kIgnore}) {
    SCOPED_TRACE(mode == UpdateMode::kReplace ? "replace" : "ignore");
    Installation streamed("stream_rows"), batched("batch_rows");
    addStored(streamed);
    addStored(batched);
    const std::string file = writeCsv(streamed.start() + "/many.csv", kRows);
    const ImportOutcome got = importCustomers(streamed.customers(), requestFor(file, mode));
    ASSERT_TRUE(got.stored) << got.message;
    const ImportOutcome want = storeAsOneBatch(batched, file, mode);
    EXPECT_EQ(got.added, want.added);
    EXPECT_EQ(got.replaced, want.replaced);
    EXPECT_EQ(got.ignored, want.ignored);
    EXPECT_EQ(got.blankSkipped, want.blankSkipped);
    EXPECT_GT(got.added, 4000u);
    EXPECT_EQ(got.replaced, mode == UpdateMode::kReplace ? 20u : 0u);
    const auto a = byEveryOrder(streamed.dataFolder()), b = byEveryOrder(batched.dataFolder());
    ASSERT_EQ(a.size(), 5u);
    for (const auto& [tag, rows] : b) {
      SCOPED_TRACE(tag);
      EXPECT_EQ(rows.size(), 20 + want.added);
      EXPECT_TRUE(a.at(tag) == rows);
    }
    // The cursor is back in number order on its first row.
    EXPECT_EQ(text::lower(streamed.customers().order()), "qzctmn");
    EXPECT_EQ(streamed.customers().buffering(), kv::Buffering::kNone);
  }
}

// A run that ends part-way in the process puts every file back byte for
// byte (appended rows cut off, rewritten records and index pages restored)
// and says why; the next run stores.
TEST(CustomerImportStream, ARunEndedPartWayLeavesTheFilesByteIdentical) {
  struct Case {
    const char* name;
    int cancelAfterRows;  // -1: never
    int badRow;           // -1: none
    long failWrite;       // -1: none
    bool failCommit;
    std::string want;  // the start of the message
  };
  const Case cases[] = {
      {"cancelled at once", 0, -1, -1, false, "S匯入已取消,本次匯入未存入任何資料"},
      {"cancelled late", 4500, -1, -1, false, "S匯入已取消,本次匯入未存入任何資料"},
      {"a bad row in the middle", -1, 3000, -1, false, "S匯入檔案 "},
      {"a write fails", -1, -1, 2500, false, "S存檔不成功,請重存!"},
      {"the commit fails", -1, -1, -1, true, "S存檔不成功,請重存!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("stream_undo");
    addStored(inst);
    const std::string file = writeCsv(inst.start() + "/many.csv", kRows, c.badRow);
    const Files before = filesOf(inst.dataFolder());
    ImportRequest r = requestFor(file, UpdateMode::kReplace);
    int rowsSeen = 0;
    if (c.cancelAfterRows >= 0) r.progress = [&](uint64_t, uint64_t) { return rowsSeen++ < c.cancelAfterRows; };
    if (c.failCommit) r.commit = [](kv::Workspace&) { return kv::Status(kv::Code::kIoError, "disk full"); };
    if (c.failWrite >= 0)
      kv::Transaction::setWriteFault([&](size_t n) {
        return static_cast<long>(n) == c.failWrite ? kv::Status(kv::Code::kIoError, "disk full") : kv::Status::Ok();
      });
    const ImportOutcome o = importCustomers(inst.customers(), r);
    kv::Transaction::setWriteFault(nullptr);
    EXPECT_FALSE(o.stored);
    EXPECT_EQ(o.message.substr(0, c.want.size()), c.want) << o.message;
    if (c.badRow >= 0)
      EXPECT_EQ(o.message, "S匯入檔案 " + file + " 第 " + std::to_string(c.badRow + 2) +
                               " 列,欄位 BIRTHDATE:不是日期,本次匯入未存入任何資料");
    EXPECT_EQ(o.added + o.replaced, 0u);
    EXPECT_TRUE(filesOf(inst.dataFolder()) == before);
    EXPECT_FALSE(std::filesystem::exists(inst.dataFolder() + "/KVTRANS.JNL") &&
                 std::filesystem::file_size(inst.dataFolder() + "/KVTRANS.JNL") > 0);
    EXPECT_EQ(text::lower(inst.customers().order()), "qzctmn");
    EXPECT_FALSE(inst.customers().hasChanges());
    // The workspace goes on: a good file stores now, over the same table.
    const std::string good = writeCsv(inst.start() + "/good.csv", 300);
    const ImportOutcome again = importCustomers(inst.customers(), requestFor(good, UpdateMode::kReplace));
    EXPECT_TRUE(again.stored) << again.message;
    EXPECT_EQ(inst.storedCount(), static_cast<int>(20 + again.added));
  }
}

// The importing process killed part-way: the next open of the database
// rolls the journal back and the customer table is as before, rows and
// every index order; killed after its commit point, everything is there.
// The import run as another workstation's program runs it, in a child
// process: tables of its own, killed where `c` says.  A child that is not
// killed writes the number of journal steps it took to `stepsFile`.
struct KillCase {
  std::string name;
  int killAfterRows;  // -1: not by rows
  bool killAtCommit;  // in the store, before the commit point
  long crashPoint;    // journal step, 0: none
};

int importInChild(const std::string& start, const std::string& file, const KillCase& c,
                  const std::string& stepsFile = {}) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    kv::Environment env;
    if (!env.openDatabase(start + "/data/QZ").ok()) _exit(2);
    (void)env.setCurrent("qz");
    kv::Workspace ws(&env);
    kv::OpenOptions o;
    o.order = "qzctmn";
    auto cur = ws.useTable("qz!qzctm", o);
    if (!cur.ok()) _exit(3);
    ImportRequest r = requestFor(file, UpdateMode::kReplace);
    int rows = 0;
    if (c.killAfterRows >= 0)
      r.progress = [&](uint64_t, uint64_t) {
        if (++rows > c.killAfterRows) _exit(86);
        return true;
      };
    if (c.killAtCommit) r.commit = [](kv::Workspace&) -> kv::Status { _exit(86); };
    kv::Journal::setCrashPoint(c.crashPoint);
    const ImportOutcome out = importCustomers(**cur, r);
    if (!stepsFile.empty()) std::ofstream(stepsFile) << kv::Journal::crashCounter();
    _exit(out.stored ? 0 : 4);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(CustomerImportStream, AKilledImportLeavesTheTablesAsBefore) {
  // A whole run, as the killed runs make it, to learn its journal steps and
  // its result.
  Installation reference("stream_reference");
  addStored(reference);
  const std::string refFile = writeCsv(reference.start() + "/many.csv", kRows);
  const std::string stepsFile = reference.start() + "/steps.txt";
  ASSERT_EQ(importInChild(reference.start(), refFile, {"whole", -1, false, 0}, stepsFile), 0);
  long steps = 0;
  std::ifstream(stepsFile) >> steps;
  ASSERT_GT(steps, 20);
  const auto stored = byEveryOrder(reference.dataFolder());

  const std::vector<KillCase> cases = {
      {"early", 100, false, 0},
      {"after the pages went out once", 3000, false, 0},
      {"in the store before the commit point", -1, true, 0},
      {"at the journal's first step", -1, false, 1},
      {"a third of the way", -1, false, steps / 3},
      {"two thirds of the way", -1, false, 2 * steps / 3},
      {"just before the commit point", -1, false, steps - 1},
      {"just after the commit point", -1, false, steps},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst("stream_kill");
    addStored(inst);
    const std::string file = writeCsv(inst.start() + "/many.csv", kRows);
    const Files before = filesOf(inst.dataFolder());
    const auto orderBefore = byEveryOrder(inst.dataFolder());
    ASSERT_EQ(importInChild(inst.start(), file, c), 86);
    // The next open (of another workstation) recovers.
    const auto orderAfter = byEveryOrder(inst.dataFolder());
    if (c.crashPoint == steps) {
      EXPECT_TRUE(orderAfter == stored);
      continue;
    }
    const Files after = filesOf(inst.dataFolder());
    EXPECT_EQ(after.dbf, before.dbf);
    EXPECT_EQ(after.fpt, before.fpt);
    EXPECT_TRUE(orderAfter == orderBefore);
  }
}

}  // namespace
}  // namespace kv::customers
