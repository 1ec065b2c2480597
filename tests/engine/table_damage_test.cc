// Damaged table and memo files give distinct, clear errors, never a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/table.h"

namespace kv {
namespace {

using testutil::readFile;
using testutil::ScratchDir;
using testutil::writeFile;

// A good table of 3 rows with a memo; returns the bytes of its .DBF.
std::string makeGood(const ScratchDir& dir) {
  // The code field takes 4 bytes and the memo field 4 more, so with the leading flag byte a record
  // is 9 bytes: code starts at byte 1, note at byte 5. The tests below rely on these offsets.
  auto t = Table::create(dir.file("good"), {{"code", 'C', 4, 0}, {"note", 'M', 0, 0}});
  EXPECT_TRUE(t.ok());
  for (int i = 0; i < 3; ++i) {
    std::string r = (*t)->blankRecord();
    EXPECT_TRUE((*t)->set(r, "note", Value::text("memo " + std::to_string(i))).ok());
    EXPECT_TRUE((*t)->append(r).ok());
  }
  EXPECT_TRUE((*t)->close().ok());
  // The bytes are read back only after close, and under the capital name that create gives the
  // file.
  return readFile(dir.file("GOOD.DBF"));
}

struct Damage {
  const char* what;
  std::function<void(std::string& dbf, std::string& fpt)> harm;
  Code code;
  const char* message;  // a part of the message
};

TEST(TableDamage, EachKindOfDamageHasItsOwnError) {
  ScratchDir dir;
  const std::string good = makeGood(dir);
  const std::string goodFpt = readFile(dir.file("GOOD.FPT"));
  const uint16_t headerLength = dbf::le16(good.data() + 8);
  const uint16_t recordLength = dbf::le16(good.data() + 10);

  // Offsets follow the header: the count starts at byte 4, and byte 32 + 16 is the first field's
  // length. Setting that to 100 makes the fields need 1 + 100 + 4 = 105 bytes in a 9-byte record.
  // A header length of 80 ends inside the second descriptor, which covers bytes 64 to 95.
  const std::vector<Damage> cases = {
      {"count larger than the rows", [](std::string& d, std::string&) { d[4] = 5; }, Code::kCorrupt,
       "表頭的記錄筆數 5 與檔案大小不符(3 筆完整記錄)"},
      {"record length 0", [](std::string& d, std::string&) { d[10] = d[11] = 0; }, Code::kCorrupt,
       "記錄長度為 0"},
      {"descriptor past the header",
       [](std::string& d, std::string&) {
         // Header length cut to hold the first descriptor only: the second runs past it.
         dbf::putLe16(d.data() + 8, 32 + 32 + 16);
       },
       Code::kCorrupt, "欄位描述超出表頭"},
      {"fields longer than the record", [](std::string& d, std::string&) { d[32 + 16] = 100; },
       Code::kCorrupt, "欄位需要"},
      {"unknown type byte", [](std::string& d, std::string&) { d[0] = 0x04; }, Code::kUnsupported,
       "不明的資料表類型位元組 0x04"},
      {"header shorter than 32 bytes", [](std::string& d, std::string&) { d.resize(20); }, Code::kCorrupt,
       "表頭不足 32 位元組"},
      {"file shorter than its header", [&](std::string& d, std::string&) { d.resize(headerLength - 10); },
       Code::kCorrupt, "比其表頭長度"},
      {"missing memo file", [](std::string&, std::string& f) { f = "<none>"; }, Code::kCorrupt,
       "找不到備註檔"},
      {"memo file shorter than its header", [](std::string&, std::string& f) { f.resize(5); },
       Code::kCorrupt, "備註檔比其表頭還短"},
  };
  for (const Damage& c : cases) {
    std::string d = good, f = goodFpt;
    c.harm(d, f);
    writeFile(dir.file("BAD.DBF"), d);
    // The previous case's memo file must go first, or the missing-memo case would still find one.
    // In the first round there is nothing to remove, so the result is ignored.
    std::remove(dir.file("BAD.FPT").c_str());
    if (f != "<none>") writeFile(dir.file("BAD.FPT"), f);
    auto t = Table::open(dir.file("bad"), Table::Mode::kShared);
    ASSERT_FALSE(t.ok()) << c.what;
    EXPECT_EQ(t.status().code(), c.code) << c.what << ": " << t.status().message();
    // Most cases share kCorrupt, so only the message text proves that the intended check caught
    // the damage.
    EXPECT_NE(t.status().message().find(c.message), std::string::npos) << c.what << ": " << t.status().message();
  }

  // A partial last record (a torn append) is not counted, as the repair counts.
  std::string d = good;
  // Half a record is 9 / 2 = 4 bytes, put in before the final end-of-file byte. Three whole rows
  // remain, which agrees with the header's count of 3.
  d.insert(d.size() - 1, std::string(recordLength / 2, ' '));
  writeFile(dir.file("BAD.DBF"), d);
  // The last case left a 5-byte memo file behind, so the good one has to be restored for this open
  // to succeed.
  writeFile(dir.file("BAD.FPT"), goodFpt);
  EXPECT_TRUE(Table::open(dir.file("bad"), Table::Mode::kShared).ok());
}

TEST(TableDamage, MemoBlocksPastTheEndAreReportedWhenRead) {
  ScratchDir dir;
  makeGood(dir);
  std::string fpt = readFile(dir.file("GOOD.FPT"));
  // Row 3's memo sits in the last block: cut the file inside it.
  writeFile(dir.file("GOOD.FPT"), fpt.substr(0, fpt.size() - 60));
  // A cut memo does not stop the table from opening; the error comes from get on the row
  // concerned, and row 1 still reads.
  auto t = Table::open(dir.file("good"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ((*t)->get(1, "note")->asText(), "memo 0");
  auto v = (*t)->get(3, "note");
  EXPECT_EQ(v.status().code(), Code::kCorrupt);
  EXPECT_NE(v.status().message().find("超出備註檔的結尾"), std::string::npos) << v.status().message();
  // A block number far beyond the file.
  std::string rec = (*t)->readRecord(1).value();
  // Byte 5 of the record holds the memo's block number. Only this copy in memory changes, and get
  // is then given the record itself instead of a record number.
  dbf::putLe32(rec.data() + 5, 99999);
  EXPECT_EQ((*t)->get(rec, 1).status().code(), Code::kCorrupt);
  EXPECT_EQ((*t)->get(99, 0).status().code(), Code::kNotFound);
}

TEST(TableDamage, GarbageInANumericFieldIsAnErrorNotAZero) {
  ScratchDir dir;
  auto t = Table::create(dir.file("t"), {{"n", 'N', 5, 0}});
  ASSERT_TRUE(t.ok());
  std::string r = (*t)->blankRecord();
  // Writing the bytes directly, past the flag byte, avoids set and its checks. append takes them
  // as they are, so the error appears on reading.
  std::memcpy(r.data() + 1, "*****", 5);
  ASSERT_TRUE((*t)->append(r).ok());
  EXPECT_EQ((*t)->get(1, "n").status().code(), Code::kCorrupt);
}

TEST(TableDamage, WriteFailuresAreReportedAndLeaveTheCountAlone) {
  ScratchDir dir;
  auto t = Table::open(dir.file("GOOD"), Table::Mode::kShared);
  ASSERT_EQ(t.status().code(), Code::kNotFound);
  makeGood(dir);
  t = Table::open(dir.file("good"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  int writes = 0;
  // Only writes to the .DBF fail; other operations and files pass through. The hook holds a
  // reference to the local counter, so it is cleared right after the append.
  setFaultHook([&](const std::string& path, std::string_view op, uint64_t, size_t) {
    if (op == "write" && path.find("GOOD.DBF") != std::string::npos) {
      ++writes;
      return Status(Code::kIoError, "injected");
    }
    return Status::Ok();
  });
  auto appended = (*t)->appendBlank();
  setFaultHook(nullptr);
  EXPECT_EQ(appended.status().code(), Code::kIoError);
  // One write means that the append gave up at the first failure and wrote nothing more to the
  // table file.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ((*t)->recordCount(), 3u);
  // The count is checked before and after refresh, so that neither the open table nor the file may
  // have counted the failed row.
  ASSERT_TRUE((*t)->refresh().ok());
  EXPECT_EQ((*t)->recordCount(), 3u);
  EXPECT_TRUE(Table::open(dir.file("good"), Table::Mode::kShared).ok());
}

}  // namespace
}  // namespace kv
