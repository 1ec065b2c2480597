// The memo file: write, replace in place, grow into new blocks, clear, the
// block size of foreign files, and compaction by pack.
#include <gtest/gtest.h>

#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/memo_file.h"
#include "engine/table.h"

namespace kv {
namespace {

using testutil::readFile;
using testutil::ScratchDir;

uint32_t be32(const std::string& s, size_t at) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data() + at);
  return (static_cast<uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

TEST(MemoFile, BlocksAreReusedWhenTheTextFitsAndAppendedWhenItGrows) {
  ScratchDir dir;
  auto m = MemoFile::create(dir.file("T.FPT"));
  ASSERT_TRUE(m.ok());
  MemoFile& f = **m;
  EXPECT_EQ(f.firstBlock(), 8u);
  auto a = f.write(0, std::string(50, 'a'));  // 58 bytes: one block
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 8u);
  auto b = f.write(0, std::string(100, 'b'));  // 108 bytes: two blocks
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*b, 9u);
  // Shorter text, same blocks.
  EXPECT_EQ(f.write(*b, "short").value(), 9u);
  EXPECT_EQ(f.read(9).value(), "short");
  // 120 bytes + 8 still fit the two blocks that memo 9 was given?  Its blocks
  // are counted from the length now stored (5 bytes: one block), so it moves.
  auto grown = f.write(9, std::string(120, 'c'));
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(*grown, 11u);
  EXPECT_EQ(f.read(8).value(), std::string(50, 'a'));
  EXPECT_EQ(f.read(11).value(), std::string(120, 'c'));
  EXPECT_EQ(f.write(8, "").value(), 0u);  // clearing stores block 0
  EXPECT_EQ(f.read(0).value(), "");

  const std::string bytes = readFile(dir.file("T.FPT"));
  EXPECT_EQ(be32(bytes, 0), 13u);  // next free block
  EXPECT_EQ(bytes.size(), 13u * 64);  // the last memo is padded to its block end
  EXPECT_EQ(be32(bytes, 8 * 64), 1u);  // type: text
  EXPECT_EQ(be32(bytes, 8 * 64 + 4), 50u);
}

TEST(MemoFile, TheBlockSizeOfAnExistingFileIsKept) {
  ScratchDir dir;
  {
    auto m = MemoFile::create(dir.file("B.FPT"), 512);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ((*m)->write(0, "x").value(), 1u);
  }
  auto m = MemoFile::open(dir.file("B.FPT"), File::Access::kReadWrite);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)->blockSize(), 512u);
  EXPECT_EQ((*m)->read(1).value(), "x");
  EXPECT_EQ((*m)->write(0, std::string(600, 'y')).value(), 2u);
  EXPECT_EQ(readFile(dir.file("B.FPT")).size(), 4u * 512);
}

// Counts what the table asks of its structural index.
class RecordingIndex : public StructuralIndex {
 public:
  std::vector<std::string> calls;
  uint32_t rebuiltCount = 0;
  std::vector<std::string> rebuiltRows;
  Status refuse;  // returned by checkUnique when set

  Status checkUnique(std::string_view record, uint32_t recno) override {
    calls.push_back("check " + std::to_string(recno));
    return refuse;
  }
  Status onAppend(uint32_t recno, std::string_view) override {
    calls.push_back("append " + std::to_string(recno));
    return Status::Ok();
  }
  Status onUpdate(uint32_t recno, std::string_view, std::string_view) override {
    calls.push_back("update " + std::to_string(recno));
    return Status::Ok();
  }
  Status onDeleteMark(uint32_t recno, std::string_view, bool deleted) override {
    calls.push_back(std::string(deleted ? "delete " : "recall ") + std::to_string(recno));
    return Status::Ok();
  }
  Status rebuild(uint32_t count, RecordReader read, void* ctx) override {
    calls.push_back("rebuild " + std::to_string(count));
    rebuiltRows.clear();
    for (uint32_t r = 1; r <= count; ++r) rebuiltRows.emplace_back(read(ctx, r).substr(1, 3));
    return Status::Ok();
  }
};

TEST(TablePack, PackRemovesDeletedRowsAndCompactsTheirMemos) {
  ScratchDir dir;
  auto created = Table::create(dir.file("kb"), {{"no", 'C', 3, 0}, {"ask", 'M', 0, 0}, {"ans", 'M', 0, 0}});
  ASSERT_TRUE(created.ok());
  Table& t = **created;
  auto index = std::make_unique<RecordingIndex>();
  RecordingIndex* idx = index.get();
  ASSERT_TRUE(t.attachStructuralIndex(std::move(index)).ok());
  for (int i = 1; i <= 6; ++i) {
    std::string r = t.blankRecord();
    ASSERT_TRUE(t.set(r, "no", Value::text(std::to_string(100 + i))).ok());
    ASSERT_TRUE(t.set(r, "ask", Value::text(std::string(static_cast<size_t>(40 * i), 'a' + static_cast<char>(i)))).ok());
    if (i % 2 == 0) {
      ASSERT_TRUE(t.set(r, "ans", Value::text("answer " + std::to_string(i))).ok());
    }
    ASSERT_TRUE(t.append(r).ok());
  }
  // Grow one memo (it moves to the end, leaving a hole) and delete rows 1, 4, 5.
  std::string r2 = t.readRecord(2).value();
  ASSERT_TRUE(t.set(r2, "ask", Value::text(std::string(500, 'z'))).ok());
  ASSERT_TRUE(t.writeRecord(2, r2).ok());
  for (uint32_t d : {1u, 4u, 5u}) ASSERT_TRUE(t.setDeleted(d, true).ok());
  ASSERT_TRUE(t.setDeleted(5, false).ok());
  ASSERT_TRUE(t.setDeleted(5, true).ok());
  EXPECT_TRUE(t.isDeleted(4).value());
  // Only live rows are visited.
  std::vector<uint32_t> live;
  for (uint32_t r = t.nextLive(0).value(); r != 0; r = t.nextLive(r).value()) live.push_back(r);
  EXPECT_EQ(live, (std::vector<uint32_t>{2, 3, 6}));
  ASSERT_TRUE(t.flush().ok());
  const size_t before = readFile(dir.file("KB.FPT")).size();

  idx->calls.clear();
  ASSERT_TRUE(t.pack().ok());
  EXPECT_EQ(idx->calls, (std::vector<std::string>{"rebuild 3"}));
  EXPECT_EQ(idx->rebuiltRows, (std::vector<std::string>{"102", "103", "106"}));
  ASSERT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.get(1, "ask")->asText(), std::string(500, 'z'));
  EXPECT_EQ(t.get(1, "ans")->asText(), "answer 2");
  EXPECT_EQ(t.get(2, "ask")->asText(), std::string(120, 'd'));
  EXPECT_EQ(t.get(2, "ans")->asText(), "");
  EXPECT_EQ(t.get(3, "ask")->asText(), std::string(240, 'g'));
  EXPECT_EQ(t.get(3, "ans")->asText(), "answer 6");
  ASSERT_TRUE(t.close().ok());

  // Exactly the live memos remain: 500+8 -> 8 blocks, 8+8 -> 1, 128 -> 2, 248 -> 4, 16 -> 1.
  const std::string fpt = readFile(dir.file("KB.FPT"));
  EXPECT_EQ(fpt.size(), (8u + 8 + 1 + 2 + 4 + 1) * 64);
  EXPECT_LT(fpt.size(), before);
  EXPECT_EQ(be32(fpt, 0), 24u);
  const std::string dbfBytes = readFile(dir.file("KB.DBF"));
  const uint16_t hl = dbf::le16(dbfBytes.data() + 8), rl = dbf::le16(dbfBytes.data() + 10);
  EXPECT_EQ(dbfBytes.size(), hl + 3u * rl + 1);
  EXPECT_EQ(dbfBytes.back(), 0x1A);

  // The packed table opens again and the header flag says it has an index.
  EXPECT_EQ(static_cast<uint8_t>(dbfBytes[28]), dbf::kFlagIndex | dbf::kFlagMemo);
}

TEST(TablePack, ZapEmptiesTableAndMemoAndTheIndexHooksFollowEveryChange) {
  ScratchDir dir;
  auto created = Table::create(dir.file("z"), {{"no", 'C', 3, 0}, {"m", 'M', 0, 0}},
                               {"", Table::Mode::kShared, {}});
  ASSERT_TRUE(created.ok());
  Table& t = **created;
  auto index = std::make_unique<RecordingIndex>();
  RecordingIndex* idx = index.get();
  ASSERT_TRUE(t.attachStructuralIndex(std::move(index)).ok());
  idx->calls.clear();
  std::string r = t.blankRecord();
  ASSERT_TRUE(t.set(r, "m", Value::text("memo")).ok());
  ASSERT_TRUE(t.append(r).ok());
  ASSERT_TRUE(t.writeRecord(1, r).ok());
  ASSERT_TRUE(t.setDeleted(1, true).ok());
  ASSERT_TRUE(t.setDeleted(1, false).ok());
  EXPECT_EQ(idx->calls, (std::vector<std::string>{"check 0", "append 1", "check 1", "update 1", "delete 1",
                                                  "check 1", "recall 1"}));
  // A refused key leaves the table unchanged.
  idx->refuse = Status(Code::kDuplicateKey, "duplicate");
  EXPECT_EQ(t.append(r).status().code(), Code::kDuplicateKey);
  EXPECT_EQ(t.recordCount(), 1u);
  idx->refuse = Status();

  EXPECT_EQ(t.zap().code(), Code::kInUse);  // shared: refused
  ASSERT_TRUE(t.close().ok());
  auto ex = Table::open(dir.file("z"), Table::Mode::kExclusive);
  ASSERT_TRUE(ex.ok()) << ex.status().message();
  ASSERT_TRUE((*ex)->zap().ok());
  EXPECT_EQ((*ex)->recordCount(), 0u);
  // The header keeps the index flag of the recording index, which left no
  // file: the reopened table refuses appends that would go unindexed.
  auto blank = (*ex)->appendBlank();
  EXPECT_EQ(blank.status().code(), Code::kCorrupt);
  EXPECT_NE(blank.status().message().find("索引檔遺失,請重建索引(Z.CDX)"), std::string::npos)
      << blank.status().message();
  ASSERT_TRUE((*ex)->close().ok());
  EXPECT_EQ(readFile(dir.file("Z.FPT")).size(), 512u);
}

// Sees every change before it is made.
class RecordingObserver : public WriteObserver {
 public:
  std::vector<std::string> seen;
  Status beforeWrite(File& f, uint64_t offset, size_t len) override {
    seen.push_back(baseName(f.path()) + " w " + std::to_string(offset) + "+" + std::to_string(len));
    return Status::Ok();
  }
  Status beforeTruncate(File& f, uint64_t size) override {
    seen.push_back(baseName(f.path()) + " t " + std::to_string(size));
    return Status::Ok();
  }
};

TEST(TableObserver, EveryWriteOfTableAndMemoIsSeenFirst) {
  ScratchDir dir;
  auto created = Table::create(dir.file("o"), {{"no", 'C', 3, 0}, {"m", 'M', 0, 0}},
                               {"", Table::Mode::kShared, {}});
  ASSERT_TRUE(created.ok());
  Table& t = **created;
  RecordingObserver obs;
  t.setWriteObserver(&obs);
  std::string r = t.blankRecord();
  ASSERT_TRUE(t.set(r, "m", Value::text("memo")).ok());
  ASSERT_TRUE(t.append(r).ok());
  const uint32_t hl = 32 + 64 + 1 + 263, rl = 8;
  EXPECT_EQ(obs.seen, (std::vector<std::string>{"O.FPT w 512+64", "O.FPT w 0+4",
                                                "O.DBF w " + std::to_string(hl) + "+" + std::to_string(rl + 1),
                                                "O.DBF w 1+7"}));
}

}  // namespace
}  // namespace kv
