// The header repairs over damaged copies of table and memo files, the byte
// helpers they use, and the code-page conversions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "admin/codepage.h"
#include "admin/table_repair.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/runtime_context.h"

namespace kv::admin {
namespace {

// The process id in the directory name keeps test runs going on at the same time apart. Within one
// run the same name gives the same path, so a later case overwrites the file of an earlier one.
std::string scratch(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  const std::string dir = std::string(root ? root : "/tmp") + "/repair-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next call can open the file. Truncating matters because cases reuse one path: a shorter file
  // must not keep the tail of a longer one.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, not as an error, so callers that
  // compare two reads must know that the file was there.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A table file: 32-byte prefix (type, count, header length, record length),
// the rest of the header, `records` records and the end mark.
std::string dbfBytes(uint8_t type, uint32_t count, uint16_t headerLength, uint16_t recordLength, int records,
                     bool endMark = true) {
  std::string h(headerLength, '\0');
  h[0] = static_cast<char>(type);
  // The count and both lengths are stored low byte first: a count of 3 becomes 03 00 00 00, and a
  // header length of 328 (0x0148) becomes 48 01.
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
  h[8] = static_cast<char>(headerLength & 0xff);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength & 0xff);
  h[11] = static_cast<char>(recordLength >> 8);
  for (int r = 0; r < records; ++r) h += std::string(recordLength, 'x');
  if (endMark) h += '\x1a';
  return h;
}

// A repair returns the table's type byte (0x30 is 48), a count that is already right returns 0,
// and a refusal returns its own code and leaves the file alone. The count comes from the file
// size: 328 + 3 * 10 + 1 is 359 bytes, and (359 - 328) / 10 gives 3 whole records, the end mark
// being dropped by the division. Four stray bytes in place of the end mark give 34 / 10, still 3.
TEST(Ufixdbf, CountsWholeRecordsAndRefusesHeadersItCannotJudge) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    int countAfter;  // -1: the file must be unchanged
  } cases[] = {
      {"0 in the header, 3 records follow", dbfBytes(0x30, 0, 328, 10, 3), 48, 3},
      {"count already right", dbfBytes(0x30, 3, 328, 10, 3), 0, -1},
      {"count beyond the records", dbfBytes(0x03, 9, 100, 10, 2), 3, 2},
      {"partial last record not counted", dbfBytes(0x30, 0, 328, 10, 3, false) + "xxxx", 48, 3},
      {"64 bytes long", std::string(64, '\x30'), kFixTooShort, -1},
      {"type byte 0x04", dbfBytes(0x04, 0, 328, 10, 3), kFixBadType, -1},
      {"header length 64", dbfBytes(0x30, 0, 64, 10, 3), kFixBadHeaderLength, -1},
      {"header length past the end", dbfBytes(0x30, 0, 328, 10, 0).substr(0, 200), kFixBadHeaderLength, -1},
      {"record length 0", dbfBytes(0x30, 5, 328, 0, 0) + std::string(40, 'x'), kFixZeroRecordLength, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch("t.dbf");
    writeFile(path, c.bytes);
    EXPECT_EQ(UFIXDBF(path), c.result);
    const std::string after = readFile(path);
    if (c.countAfter < 0) {
      EXPECT_EQ(after, c.bytes);
    } else {
      // The four count bytes are two words, low word first, each low byte first, so 3 is expected
      // as 03 00 00 00.
      EXPECT_EQ(after.substr(4, 4), ToMSBLSB(static_cast<uint32_t>(c.countAfter), 4).substr(0, 0) +
                                        Dec2Word(c.countAfter & 0xffff) + Dec2Word(c.countAfter >> 16));
      EXPECT_EQ(after.substr(8), c.bytes.substr(8)) << "only the count changes";
      EXPECT_EQ(UFIXDBF(path), 0) << "a second call finds it right";
    }
  }
  // A system error comes back as the negated error number, which keeps it apart from the positive
  // type byte of a repair.
  EXPECT_EQ(UFIXDBF(scratch("missing.dbf")), -kFileNotFound);
}

TEST(Ufixdbf, TheRepairedTableOpens) {
  // A table the engine made, whose count says more rows than it holds.
  const std::string path = scratch("OPENS");
  {
    auto t = Table::create(path, {{"name", 'C', 8}});
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.value()->appendBlank().ok());
    // The table must be closed before its bytes are read and patched from outside the engine, or
    // the file might not yet hold all that was appended.
    ASSERT_TRUE(t.value()->close().ok());
  }
  std::string bytes = readFile(path + ".DBF");
  // Byte 4 is the lowest byte of the record count. The other three are already zero for 3 rows, so
  // this one change makes the header claim 7.
  bytes[4] = 7;
  writeFile(path + ".DBF", bytes);
  // The engine refuses a count the file cannot hold, which proves that the damage took effect.
  // Without this step the successful open below would say nothing about the repair.
  EXPECT_EQ(Table::open(path, Table::Mode::kExclusive).status().code(), Code::kCorrupt);
  EXPECT_EQ(UFIXDBF(path + ".DBF"), 0x30);
  auto t = Table::open(path, Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ(t.value()->recordCount(), 3u);
}

TEST(Ufixfpt, NextFreeBlockIsRoundedUpAndShortFilesAreLeftAlone) {
  auto memo = [](uint16_t blockSize, size_t size) {
    std::string m(size, 'm');
    // The header starts with the next free block (4 bytes), two filler bytes and the block size,
    // high byte first. The first six bytes are deliberately non-zero, so that the test can see the
    // repair replace the pointer and clear bytes 4 and 5. The replacement is 8 bytes long and
    // keeps the file size as given.
    m.replace(0, 8, std::string("\xff\xff\xff\xff\x12\x34", 6) + ToMSBLSB(blockSize, 2));
    return m;
  };
  // The next free block is the file size divided by the block size, rounded up: 640 / 64 is 10,
  // while 650 / 64 leaves 10 bytes over and gives 11. A block size of 0 is treated as 1, so 700
  // bytes give 700.
  struct Case {
    const char* what;
    uint16_t blockSize;
    size_t size;
    int result;
    uint32_t next;
  } cases[] = {
      {"640 bytes, blocks of 64", 64, 640, 0, 10},
      {"650 bytes: the partial block counts", 64, 650, 0, 11},
      {"block size 0 counts bytes", 0, 700, 0, 700},
      {"shorter than the header", 64, 300, kFixMemoTooShort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch("t.fpt");
    const std::string before = memo(c.blockSize, c.size);
    writeFile(path, before);
    EXPECT_EQ(UFIXFPT(path), c.result);
    const std::string after = readFile(path);
    if (c.result != 0) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(after.substr(0, 4), ToMSBLSB(c.next, 4));
    EXPECT_EQ(after.substr(4, 2), std::string(2, '\0'));
    EXPECT_EQ(after.substr(6), before.substr(6)) << "block size and contents unchanged";
  }
  EXPECT_EQ(UFIXFPT(scratch("missing.fpt")), -kFileNotFound);
}

// 258 is 0x0102, so its two bytes differ and a swapped order shows. ToMSBLSB puts the high byte
// first and Dec2Word the low byte first. Asked for a single byte, ToMSBLSB keeps the lowest one,
// 02. Literals that hold zero bytes need their explicit length, or the string would end at the
// first zero.
TEST(HeaderBytes, NumbersAndBytesBothWays) {
  EXPECT_EQ(ToMSBLSB(258, 2), std::string("\x01\x02", 2));
  EXPECT_EQ(ToMSBLSB(258), std::string("\x02", 1));
  EXPECT_EQ(UnMSBLSB(std::string("\x01\x02", 2)), 258u);
  EXPECT_EQ(UnMSBLSB(""), 0u);
  EXPECT_EQ(Word2Dec(std::string("\x02\x01", 2)), 258u);
  EXPECT_EQ(Word2Dec(std::string("\x02", 1)), 2u);
  EXPECT_EQ(Dec2Word(258), std::string("\x02\x01", 2));
  // A 32-bit value is written as two words, low word first: 65536 is low word 0 and high word 1,
  // hence 00 00 01 00. The next line takes the largest value one word can hold.
  EXPECT_EQ(Dec2Word(65536 & 0xffff) + Dec2Word(65536 >> 16), std::string("\x00\x00\x01\x00", 4));
  EXPECT_EQ(Dec2Word(65535) + Dec2Word(0), std::string("\xff\xff\x00\x00", 4));
}

TEST(CodePages, Big5AndGb2312RoundTrips) {
  const std::string big5 = big5::fromUtf8("資料庫備份完成");
  // The flag chooses whether characters are also simplified or just re-encoded. gb2big has to
  // return the same Big5 text from either form, so it maps simplified characters back and leaves
  // traditional ones as they are.
  const std::string simplified = big2gb(big5, true);
  // The code-page-936 bytes of the simplified text.
  EXPECT_EQ(simplified, "\xd7\xca\xc1\xcf\xbf\xe2\xb1\xb8\xb7\xdd\xcd\xea\xb3\xc9");
  EXPECT_EQ(gb2big(simplified), big5) << "back to the traditional characters";
  const std::string traditionalGb = big2gb(big5, false);
  EXPECT_NE(traditionalGb, simplified) << "without simplification the characters stay traditional";
  EXPECT_EQ(gb2big(traditionalGb), big5);
  EXPECT_EQ(toSimplified("電話行銷"), "电话行销");
  EXPECT_EQ(toTraditional("电话行销"), "電話行銷");
  EXPECT_EQ(big2gb("ABC 123", true), "ABC 123");
}

TEST(CodePages, ATableConvertedToSimplifiedAndBack) {
  const std::string path = scratch("CONV");
  {
    auto t = Table::create(path, {{"name", 'C', 20}, {"note", 'M', 4}, {"qty", 'N', 5}});
    ASSERT_TRUE(t.ok());
    std::string rec = t.value()->blankRecord();
    ASSERT_TRUE(t.value()->set(rec, "name", Value::text(big5::fromUtf8("電話行銷"))).ok());
    ASSERT_TRUE(t.value()->set(rec, "note", Value::text(big5::fromUtf8("資料庫備份完成"))).ok());
    ASSERT_TRUE(t.value()->set(rec, "qty", Value::decimal(Decimal::fromInt(12))).ok());
    ASSERT_TRUE(t.value()->append(rec).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }
  shell::RuntimeContext ctx;
  const std::string keep = scratch("keep");
  // Opens the table anew for each read, so the value comes from the converted files, and the
  // handle is released before the next conversion starts. Text loses the padding of its fixed
  // width; other kinds are compared in printed form.
  auto field = [&](const char* f) {
    auto t = Table::open(path, Table::Mode::kShared);
    EXPECT_TRUE(t.ok());
    auto v = t.value()->get(1, f);
    return v.value().kind() == Value::Kind::kText ? std::string(text::rtrim(v.value().asText())) : v.value().toString();
  };
  // The code is accepted in lower case here and in upper case below. The number field must come
  // through unchanged, as only text is converted.
  ASSERT_TRUE(setdb_code(ctx, path, "gb", keep).ok());
  EXPECT_EQ(field("name"), "\xb5\xe7\xbb\xb0\xd0\xd0\xcf\xfa") << "电话行销 in code page 936";
  EXPECT_EQ(field("note"), big2gb(big5::fromUtf8("資料庫備份完成"), true));
  EXPECT_EQ(field("qty"), "12");
  EXPECT_TRUE(std::filesystem::exists(keep + "/CONV.DBF")) << "the table was copied first";
  // The keep folder already holds the copy made by the first conversion, and this one must succeed
  // all the same.
  ASSERT_TRUE(setdb_code(ctx, path, "BIG", keep).ok());
  EXPECT_EQ(field("name"), big5::fromUtf8("電話行銷"));
  EXPECT_EQ(field("note"), big5::fromUtf8("資料庫備份完成"));
  EXPECT_EQ(setdb_code(ctx, path, "XX", keep).code(), Code::kInvalid) << "another code is refused";
  EXPECT_EQ(field("name"), big5::fromUtf8("電話行銷")) << "and changes nothing";
}

// A conversion that cannot be done is refused before any row is rewritten:
// the table's files stay byte for byte, and no copy is made of them.
TEST(CodePages, AConversionThatCannotBeOpenedRewritesNothing) {
  const std::string path = scratch("CONVNO");
  {
    auto t = Table::create(path, {{"name", 'C', 20}, {"note", 'M', 4}});
    ASSERT_TRUE(t.ok());
    std::string rec = t.value()->blankRecord();
    ASSERT_TRUE(t.value()->set(rec, "name", Value::text(big5::fromUtf8("電話行銷"))).ok());
    ASSERT_TRUE(t.value()->set(rec, "note", Value::text(big5::fromUtf8("資料庫備份完成"))).ok());
    ASSERT_TRUE(t.value()->append(rec).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }
  auto bytes = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string dbf = bytes(path + ".DBF"), fpt = bytes(path + ".FPT");
  // A missing file would read as empty both before and after, and the comparisons below would then
  // pass without testing anything.
  ASSERT_FALSE(dbf.empty());
  ASSERT_FALSE(fpt.empty());
  // Each of these breaks a single dependency and leaves the others at their defaults, so a refusal
  // can be traced to that one.
  CodePageLibraries noCharset, noSimplifying, noTraditionalising;
  noCharset.gbCharset = "NO-SUCH-CODEPAGE";
  noSimplifying.simplifying = "no-such-mapping.json";
  noTraditionalising.traditionalising = "no-such-mapping.json";
  struct Case {
    const char* code;
    CodePageLibraries libs;
    Code expected;
  } cases[] = {
      {"XX", {}, Code::kInvalid},
      {"", {}, Code::kInvalid},
      {"GB", noCharset, Code::kUnsupported},
      {"GB2", noCharset, Code::kUnsupported},
      {"BIG", noCharset, Code::kUnsupported},
      {"GB", noSimplifying, Code::kUnsupported},
      {"BIG", noTraditionalising, Code::kUnsupported},
  };
  shell::RuntimeContext ctx;
  // The cases share one table and never rebuild it. That works because each must leave both files
  // byte for byte as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.libs.gbCharset + " " + c.libs.simplifying + " " + c.libs.traditionalising);
    const std::string keep = scratch("keepno");
    const Status st = setdb_code(ctx, path, c.code, keep, c.libs);
    EXPECT_EQ(st.code(), c.expected) << st.message();
    EXPECT_FALSE(st.message().empty());
    EXPECT_EQ(bytes(path + ".DBF"), dbf);
    EXPECT_EQ(bytes(path + ".FPT"), fpt);
    EXPECT_FALSE(std::filesystem::exists(keep + "/CONVNO.DBF"));
  }
  // The mapping that is there still converts.
  const std::string keep = scratch("keepok");
  // The same broken library set made "GB" fail above. Success here shows that the refusal depends
  // on what the chosen code needs, not on the set as a whole.
  EXPECT_TRUE(setdb_code(ctx, path, "GB2", keep, noSimplifying).ok()) << "GB2 needs no character mapping";
  EXPECT_NE(bytes(path + ".DBF"), dbf);
}

// Memo damage that each memo read alone cannot always see: two rows on one
// memo block, a length running over the memos after it, a pointer into the
// middle of a memo.  The read shows what the memo file's layout shows (a
// length over another memo's header, a block that is no memo's start), and
// the repair run's table check lists every damaged row.
TEST(MemoLayoutCheck, EveryRowWhoseMemoOverlapsAnotherIsListed) {
  const std::string path = scratch("MEMOS");
  // Builds both files afresh, so that the damage of one case does not carry over into the next.
  auto make = [&] {
    std::filesystem::remove(path + ".DBF");
    std::filesystem::remove(path + ".FPT");
    auto t = Table::create(path, {{"code", 'C', 4, 0}, {"note", 'M', 0, 0}});
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 4; ++i) {
      std::string r = t.value()->blankRecord();
      ASSERT_TRUE(t.value()->set(r, "code", Value::text("R" + std::to_string(i + 1))).ok());
      // 100 bytes: two blocks of 64 each, at blocks 8, 10, 12 and 14.
      ASSERT_TRUE(t.value()->set(r, "note", Value::text(std::string(100, static_cast<char>('a' + i)))).ok());
      ASSERT_TRUE(t.value()->append(r).ok());
    }
    ASSERT_TRUE(t.value()->close().ok());
  };
  auto pointTo = [&](int row, uint32_t block) {
    std::string d = readFile(path + ".DBF");
    // Finds the row's memo pointer: the header length from bytes 8 and 9, plus the record length
    // from bytes 10 and 11 for each row before it, plus 5 for the deletion flag and the 4-byte
    // code. The pointer is written low byte first.
    const size_t at = (static_cast<unsigned char>(d[8]) | static_cast<unsigned char>(d[9]) << 8) +
                      static_cast<size_t>(row - 1) * (static_cast<unsigned char>(d[10]) | static_cast<unsigned char>(d[11]) << 8) + 5;
    for (int b = 0; b < 4; ++b) d[at + static_cast<size_t>(b)] = static_cast<char>(block >> (8 * b));
    writeFile(path + ".DBF", d);
  };
  auto lengthOf = [&](uint32_t block, uint32_t len) {
    std::string f = readFile(path + ".FPT");
    const std::string be = ToMSBLSB(len, 4);
    // A memo block begins with a 4-byte type and then a 4-byte length, high byte first, so the
    // length of the memo at block 8 lies at byte 8 * 64 + 4 = 516. The text itself stays as it
    // was.
    f.replace(block * 64 + 4, 4, be);
    writeFile(path + ".FPT", f);
  };
  struct Case {
    const char* what;
    std::function<void()> harm;
    std::vector<std::string> reads;  // each row's memo: its first letter, or "error"
    std::vector<uint32_t> listed;    // the rows the check lists
    const char* readError;           // a part of the read's message ("" when no read fails)
  };
  // With its 8-byte block header a length of 300 takes 308 bytes, five blocks from 8 to 12, and so
  // covers the starts of rows 2 and 3. A length of 130 takes 138 bytes, three blocks from 12 to
  // 14, and touches row 4. Two rows on one block both read without error, so that damage shows in
  // the layout check alone, which lists both.
  const std::vector<Case> cases = {
      {"undamaged", [] {}, {"a", "b", "c", "d"}, {}, ""},
      {"row 2 points at row 4's block", [&] { pointTo(2, 14); }, {"a", "d", "c", "d"}, {2, 4}, ""},
      {"row 1's length runs over rows 2 and 3", [&] { lengthOf(8, 300); }, {"error", "b", "c", "d"}, {1},
       "備註檔損壞(MEMOS.FPT): 區塊 8 的備註長度 300 跨過區塊 10 起的另一筆備註"},
      {"row 3's length reaches into row 4's first block", [&] { lengthOf(12, 130); }, {"a", "b", "error", "d"}, {3},
       "跨過區塊 14"},
      {"row 4 points into the middle of row 3's memo", [&] { pointTo(4, 13); }, {"a", "b", "c", "error"}, {4},
       "不是備註的開頭"},
  };
  for (const Case& c : cases) {
    make();
    c.harm();
    // Memo damage does not stop the table from opening; it appears when the row's memo is read or
    // the layout is checked.
    auto t = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.status().message();
    for (uint32_t r = 1; r <= 4; ++r) {
      auto v = t.value()->get(r, "note");
      std::string seen = v.ok() ? v.value().asText().substr(0, 1) : "error";
      EXPECT_EQ(seen, c.reads[r - 1]) << c.what << ": row " << r;
      // An empty readError matches any message, so in a case that expects no failure it is the
      // comparison above that reports one.
      if (!v.ok()) EXPECT_NE(v.status().message().find(c.readError), std::string::npos) << c.what << ": " << v.status().message();
      if (v.ok()) EXPECT_EQ(v.value().asText().size(), 100u) << c.what << ": row " << r << " reads no other row's text";
    }
    auto faults = checkMemoLayout(*t.value());
    ASSERT_TRUE(faults.ok()) << c.what << ": " << faults.status().message();
    std::vector<uint32_t> listed;
    for (const MemoFault& f : *faults) {
      listed.push_back(f.recno);
      EXPECT_EQ(f.field, "NOTE") << c.what;
      EXPECT_FALSE(f.what.empty()) << c.what;
    }
    // The vectors are compared in order, so the check has to report rows by ascending record
    // number, with one entry for each damaged row.
    EXPECT_EQ(listed, c.listed) << c.what;
  }
}

}  // namespace
}  // namespace kv::admin
