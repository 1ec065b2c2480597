// Appends: buffered under exclusive use and visible at once to this Table,
// written by flush or close; rewrites and delete marks of rows not yet
// written; tables of the older layout whose memos this engine does not read.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/table.h"

namespace kv {
namespace {

using testutil::readFile;
using testutil::ScratchDir;

TEST(TableAppend, ExclusiveAppendsAreReadBackBeforeTheyAreWrittenAndKeptByClose) {
  ScratchDir dir;
  auto created = Table::create(dir.file("t"), {{"n", 'N', 6, 0}, {"m", 'M', 0, 0}});
  ASSERT_TRUE(created.ok());
  Table& t = **created;
  ASSERT_EQ(t.mode(), Table::Mode::kExclusive);
  constexpr int kRows = 5000;  // more than one batch
  for (int i = 1; i <= kRows; ++i) {
    std::string r = t.blankRecord();
    ASSERT_TRUE(t.set(r, "n", Value::integer(i)).ok());
    if (i % 100 == 0) {
      ASSERT_TRUE(t.set(r, "m", Value::text("memo " + std::to_string(i))).ok());
    }
    auto recno = t.append(r);
    ASSERT_TRUE(recno.ok());
    ASSERT_EQ(*recno, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(t.recordCount(), static_cast<uint32_t>(kRows));
  // Rows still in memory read, change and take delete marks like the others.
  EXPECT_EQ(t.get(kRows, "n")->asDecimal(), Decimal::fromInt(kRows));
  std::string last = t.readRecord(kRows).value();
  ASSERT_TRUE(t.set(last, "n", Value::integer(-1)).ok());
  ASSERT_TRUE(t.writeRecord(kRows, last).ok());
  ASSERT_TRUE(t.setDeleted(kRows - 1, true).ok());
  EXPECT_EQ(t.get(kRows, "n")->asDecimal(), Decimal::fromInt(-1));
  EXPECT_EQ(t.get(kRows, "m")->asText(), "memo 5000");

  // Close writes what is pending, the header count and the memo header.
  ASSERT_TRUE(t.close().ok());
  const std::string bytes = readFile(dir.file("T.DBF"));
  EXPECT_EQ(dbf::le32(bytes.data() + 4), static_cast<uint32_t>(kRows));
  const uint16_t hl = dbf::le16(bytes.data() + 8), rl = dbf::le16(bytes.data() + 10);
  EXPECT_EQ(bytes.size(), hl + static_cast<size_t>(kRows) * rl + 1);
  auto again = Table::open(dir.file("t"), Table::Mode::kShared);
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_TRUE((*again)->isDeleted(kRows - 1).value());
  EXPECT_EQ((*again)->get(kRows, "n")->asDecimal(), Decimal::fromInt(-1));
  EXPECT_EQ((*again)->get(2500, "m")->asText(), "memo 2500");
  // New memos go after the ones written under exclusive use.
  std::string r = (*again)->blankRecord();
  ASSERT_TRUE((*again)->set(r, "m", Value::text("shared")).ok());
  ASSERT_TRUE((*again)->append(r).ok());
  EXPECT_EQ((*again)->get(kRows + 1, "m")->asText(), "shared");
  EXPECT_EQ((*again)->get(kRows, "m")->asText(), "memo 5000");
}

TEST(TableAppend, AFailedFlushIsReportedByClose) {
  ScratchDir dir;
  auto created = Table::create(dir.file("t"), {{"n", 'N', 6, 0}});
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE((*created)->appendBlank().ok());
  setFaultHook([](const std::string&, std::string_view op, uint64_t, size_t) {
    return op == "write" ? Status(Code::kIoError, "disk full (injected)") : Status::Ok();
  });
  Status st = (*created)->close();
  setFaultHook(nullptr);
  EXPECT_EQ(st.code(), Code::kIoError);
  EXPECT_NE(st.message().find("disk full"), std::string::npos);
}

TEST(TableAppend, AnOlderLayoutTableWithDbtMemosOpensAndTakesNewRows) {
  ScratchDir dir;
  // Type byte 0x83: the older layout with a .DBT memo file.
  const std::string header = testutil::plainHeader(0x83, {{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, 1);
  testutil::writeFile(dir.file("OLD.DBF"), header + " abc         1" + "\x1A");
  testutil::writeFile(dir.file("OLD.DBT"), std::string(1024, '\0'));

  auto t = Table::open(dir.file("old"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ((*t)->get(1, "code")->asText(), "abc");
  EXPECT_EQ((*t)->get(1, "note").status().code(), Code::kUnsupported);
  std::string r = (*t)->blankRecord();
  EXPECT_EQ(r.substr(4, 10), std::string(10, ' '));  // no memo: blanks in a 10-wide block field
  EXPECT_EQ((*t)->set(r, "note", Value::text("x")).code(), Code::kUnsupported);
  ASSERT_TRUE((*t)->set(r, "code", Value::text("new")).ok());
  ASSERT_TRUE((*t)->append(r).ok());
  auto again = Table::open(dir.file("old"), Table::Mode::kShared);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->recordCount(), 2u);
  EXPECT_EQ((*again)->get(2, "code")->asText(), "new");
}

}  // namespace
}  // namespace kv
