// Our table and memo files against independent readers and writers from
// Debian's packages: python3-dbfread and python3-dbf (run with
// /usr/bin/python3, the interpreter that has them).
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_test_util.h"
#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"

namespace kv {
namespace {

using testutil::runPython;
using testutil::ScratchDir;

// The text has to be a valid decimal literal: the parse result is dereferenced with no check of
// its own.
Decimal dec(const char* s) { return *Decimal::parse(s); }

// A table shaped like the ticket header's kinds of field, with Big5 text,
// a memo that needs several blocks, one replaced memo, a deleted row.
std::string makeTicketTable(const ScratchDir& dir) {
  Table::CreateOptions opt;
  opt.database = "QZ.DBC";
  auto t = Table::create(dir.file("qzcrm"),
                         {{"tradeno", 'C', 10, 0},
                          {"tradedate", 'D', 0, 0},
                          {"amount", 'N', 14, 3},
                          {"closemk", 'N', 1, 0},
                          {"pmark", 'L', 0, 0},
                          {"askmemo", 'M', 0, 0},
                          {"btime", 'T', 0, 0},
                          {"fixtime", 'I', 0, 0},
                          {"wkname", 'C', 40, 0}},
                         opt);
  EXPECT_TRUE(t.ok()) << t.status().message();
  Table& tb = **t;
  const std::string name = big5::fromUtf8("客服記錄");
  // In Big5 this is 108 bytes (100 plus four two-byte characters) but 104 characters once decoded,
  // which is the length python3-dbf reports further down.
  const std::string longMemo = big5::fromUtf8(std::string(100, 'x') + "問題描述");
  for (int i = 1; i <= 3; ++i) {
    std::string r = tb.blankRecord();
    EXPECT_TRUE(tb.set(r, "tradeno", Value::text("A" + std::to_string(i))).ok());
    EXPECT_TRUE(tb.set(r, "tradedate", Value::date(*Date::fromYmd(2026, 1, i))).ok());
    // Row 2 carries a sign and uses all three decimals of the field; the others check that 1000.5
    // comes back without its padding zeros mattering.
    EXPECT_TRUE(tb.set(r, "amount", Value::decimal(dec(i == 2 ? "-12.345" : "1000.5"))).ok());
    EXPECT_TRUE(tb.set(r, "closemk", Value::decimal(Decimal::fromInt(i))).ok());
    EXPECT_TRUE(tb.set(r, "pmark", Value::boolean(i != 2)).ok());
    EXPECT_TRUE(tb.set(r, "askmemo", Value::text(i == 1 ? longMemo : "short")).ok());
    // The time part is in milliseconds since midnight: 3723000 is 3600 + 120 + 3 seconds, so
    // readers must show 01:02:03.
    EXPECT_TRUE(tb.set(r, "btime",
                       Value::dateTime(DateTime::fromParts(*Date::fromYmd(2026, 1, i), 3723000))).ok());
    EXPECT_TRUE(tb.set(r, "fixtime", Value::integer(i * 10)).ok());
    EXPECT_TRUE(tb.set(r, "wkname", Value::text(name)).ok());
    EXPECT_TRUE(tb.append(r).ok());
  }
  // Replace the memo of row 3 with a longer one (new blocks) and delete row 2.
  auto r3 = tb.readRecord(3);
  EXPECT_TRUE(tb.set(*r3, "askmemo", Value::text(longMemo + "!")).ok());
  // The edit was made on a copy of the record, so row 3 refers to the longer memo only once that
  // copy is written back.
  EXPECT_TRUE(tb.writeRecord(3, *r3).ok());
  // Deleting marks the row and leaves its data in place, which is why readers can still list A2 as
  // deleted.
  EXPECT_TRUE(tb.setDeleted(2, true).ok());
  EXPECT_TRUE(tb.close().ok());
  return dir.file("QZCRM.DBF");
}

TEST(InteropDbf, DbfreadReadsOurTable) {
  ScratchDir dir;
  const std::string path = makeTicketTable(dir);
  // dbfread keeps live and deleted rows in separate lists, so A1 and A3 print first and A2 comes
  // last, not in file order.
  auto r = runPython(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp950', char_decode_errors='strict')
print('%#04x' % t.header.dbversion)
print(','.join(f.name + ':' + f.type for f in t.fields))
for rec in dbfread.DBF(sys.argv[1], encoding='cp950', load=True).records:
    print('|'.join(repr(v) for v in rec.values()))
for rec in dbfread.DBF(sys.argv[1], encoding='cp950', load=True).deleted:
    print('deleted', rec['TRADENO'])
)",
                     {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string longMemo = std::string(100, 'x') + "問題描述";
  // Field names are expected in upper case although the table was created with lower-case ones.
  // CLOSEMK has no decimals and reads as an int, while AMOUNT reads as a float.
  const std::string expected =
      "0x30\n"
      "TRADENO:C,TRADEDATE:D,AMOUNT:N,CLOSEMK:N,PMARK:L,ASKMEMO:M,BTIME:T,FIXTIME:I,WKNAME:C\n"
      "'A1'|datetime.date(2026, 1, 1)|1000.5|1|True|'" + longMemo +
      "'|datetime.datetime(2026, 1, 1, 1, 2, 3)|10|'客服記錄'\n"
      "'A3'|datetime.date(2026, 1, 3)|1000.5|3|True|'" + longMemo +
      "!'|datetime.datetime(2026, 1, 3, 1, 2, 3)|30|'客服記錄'\n"
      "deleted A2\n";
  EXPECT_EQ(r.out, expected);
}

TEST(InteropDbf, PerlXbaseDumpsOurTable) {
  ScratchDir dir;
  const std::string path = makeTicketTable(dir);
  auto r = testutil::runProgram({"/usr/bin/dbf_dump", "--fs", "|", "--fields", "tradeno,tradedate,amount,askmemo", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string longMemo = big5::fromUtf8(std::string(100, 'x') + "問題描述");
  // dbf_dump leaves out the deleted row and shows the stored bytes.
  EXPECT_EQ(r.out, "A1|20260101|1000.5|" + longMemo + "\nA3|20260103|1000.5|" + longMemo + "!\n");
}

TEST(InteropDbf, PythonDbfReadsOurTable) {
  ScratchDir dir;
  const std::string path = makeTicketTable(dir);
  // Iterating a python3-dbf table also yields deleted rows, so each line starts with the deletion
  // flag. The memo is printed as a length in characters, not bytes.
  auto r = runPython(R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(t.codepage.name if hasattr(t.codepage, 'name') else t.codepage)
for rec in t:
    print(dbf.is_deleted(rec), rec.tradeno.strip(), rec.tradedate, rec.amount, rec.closemk, rec.pmark,
          len(rec.askmemo), rec.btime, rec.fixtime, rec.wkname.strip())
t.close()
)",
                     {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The code page may print as a name or as another object, so the test looks just for the number
  // within the output.
  EXPECT_NE(r.out.find("950"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("False A1 2026-01-01 1000.5 1 True 104 2026-01-01 01:02:03 10 客服記錄\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("True A2 2026-01-02 -12.345 2 False 5 2026-01-02 01:02:03 20 客服記錄\n"),
            std::string::npos)
      << r.out;
  // One more than row 1's 104: the added exclamation mark shows that the replacement memo is the
  // one being read.
  EXPECT_NE(r.out.find("False A3 2026-01-03 1000.5 3 True 105 2026-01-03 01:02:03 30 客服記錄\n"),
            std::string::npos)
      << r.out;
}

TEST(InteropDbf, WeReadAndAppendToATableWrittenByPythonDbf) {
  ScratchDir dir;
  // The prepended snippet has to define TABLE_TYPE, which the script uses without setting it. The
  // append without arguments adds the blank second row that is checked below.
  auto r = runPython(std::string(testutil::kPythonDbfTableType) + R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'name C(10); amt N(10,2); d D; t T; l L; m M; i I; y Y; b B',
              dbf_type=TABLE_TYPE, codepage='cp950')
t.open(dbf.READ_WRITE)
t.append(('客戶', 12.5, datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 3, 4, 5), True,
          '備註 memo ' * 30, 42, 19.5, 2.25))
t.append()
t.close()
)",
                     {dir.file("pydbf.dbf")});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The file on disk is pydbf.dbf, so opening by this name relies on the lookup ignoring case and
  // adding the extension.
  auto opened = Table::open(dir.file("PYDBF"), Table::Mode::kShared);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Table& t = **opened;
  ASSERT_EQ(t.recordCount(), 2u);
  // The name fills 4 of the field's 10 bytes and the rest is padding. A space is never the second
  // byte of a Big5 character, so trimming before decoding cannot split one.
  EXPECT_EQ(big5::toUtf8(text::rtrim(t.get(1, "name")->asText())), "客戶");
  EXPECT_EQ(t.get(1, "amt")->asDecimal(), dec("12.5"));
  EXPECT_EQ(t.get(1, "d")->asDate(), *Date::fromYmd(2024, 1, 2));
  // 11045000 ms is 10800 + 240 + 5 seconds, that is 03:04:05.
  EXPECT_EQ(t.get(1, "t")->asDateTime(), DateTime::fromParts(*Date::fromYmd(2024, 1, 2), 11045000));
  EXPECT_TRUE(t.get(1, "l")->asBool());
  // Each repeat is 10 bytes in Big5, 300 in all. The comparison is made without trimming, so the
  // memo's final space must survive too.
  std::string memo;
  for (int i = 0; i < 30; ++i) memo += "備註 memo ";
  EXPECT_EQ(big5::toUtf8(t.get(1, "m")->asText()), memo);
  EXPECT_EQ(t.get(1, "i")->asInt(), 42);
  EXPECT_EQ(t.get(1, "y")->asDecimal(), dec("19.5"));
  // 2.25 has an exact binary form, so a value stored as a double can be compared exactly as a
  // decimal.
  EXPECT_EQ(t.get(1, "b")->asDecimal(), dec("2.25"));
  // Its blank row: blank numbers read as zero, blank logicals as false.
  EXPECT_TRUE(t.get(2, "amt")->asDecimal().isZero());
  EXPECT_FALSE(t.get(2, "l")->asBool());
  // A blank date is a value that reports itself empty, not a failed read.
  EXPECT_TRUE(t.get(2, "d")->asDate().isEmpty());
  EXPECT_EQ(t.get(2, "m")->asText(), "");

  // Append a row and change the memo of the first; python3-dbf reads both.
  std::string row = t.blankRecord();
  ASSERT_TRUE(t.set(row, "name", Value::text("ours")).ok());
  ASSERT_TRUE(t.set(row, "amt", Value::decimal(dec("-3.5"))).ok());
  ASSERT_TRUE(t.set(row, "m", Value::text(big5::fromUtf8("新的備註"))).ok());
  // The smallest step of a currency field, which holds four decimals, and negative, so both the
  // scaling and the sign are exercised.
  ASSERT_TRUE(t.set(row, "y", Value::decimal(dec("-0.0001"))).ok());
  ASSERT_TRUE(t.append(row).ok());
  // Starting from the stored record keeps the fields that are not set; the later check for the old
  // name and 12.5 beside the new memo depends on this.
  auto first = t.readRecord(1);
  ASSERT_TRUE(t.set(*first, "m", Value::text("replaced")).ok());
  ASSERT_TRUE(t.writeRecord(1, *first).ok());
  ASSERT_TRUE(t.close().ok());

  auto back = runPython(R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
for rec in t:
    print(repr(rec.name.strip()), rec.amt, repr(rec.m), rec.y)
t.close()
)",
                        {dir.file("pydbf.dbf")});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_NE(back.out.find("'客戶' 12.5 'replaced'"), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("'ours' -3.5 '新的備註' -0.0001"), std::string::npos) << back.out;
}

TEST(InteropDbf, DbfreadReadsAnOlderLayoutTableWeAppendedTo) {
  // A table of the older layout (type byte 0x03, no backlink) with an unknown field
  // type: we append to it and keep its bytes.
  ScratchDir dir;
  const std::string header = testutil::plainHeader(0x03, {{"CODE", 'C', 4}, {"QTY", 'N', 5}, {"RAW", 'X', 3}}, 1);
  // The record is 13 bytes: a space for "not deleted", then 4 for CODE, 5 for QTY right-aligned,
  // and 3 for RAW. The 0x1A after it is the end-of-file mark, which the appended row has to go in
  // front of.
  testutil::writeFile(dir.file("old.dbf"), header + " abcd   12xyz" + "\x1A");

  auto t = Table::open(dir.file("OLD"), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ((*t)->typeByte(), 0x03);
  // A field of unknown type is handed out as its stored bytes.
  EXPECT_EQ((*t)->get(1, "raw")->asText(), "xyz");
  auto rec = (*t)->readRecord(1);
  // Only QTY changes, so writing the record back must carry the RAW bytes through untouched.
  ASSERT_TRUE((*t)->set(*rec, "qty", Value::decimal(dec("99"))).ok());
  ASSERT_TRUE((*t)->writeRecord(1, *rec).ok());
  // QTY and RAW stay as the blank record has them, and the final check expects a right-aligned 0
  // and three spaces.
  std::string row = (*t)->blankRecord();
  ASSERT_TRUE((*t)->set(row, "code", Value::text("new")).ok());
  ASSERT_TRUE((*t)->append(row).ok());
  ASSERT_TRUE((*t)->close().ok());

  // dbfread rejects a field type its parser has no method for, hence parseX. Raw mode prints the
  // stored bytes, so padding and alignment are compared as well.
  auto r = runPython(R"(
import sys, dbfread
class Parser(dbfread.FieldParser):
    def parseX(self, field, data):
        return data
for rec in dbfread.DBF(sys.argv[1], encoding='cp950', raw=True, parserclass=Parser):
    print(rec['CODE'], rec['QTY'], rec['RAW'])
)",
                     {dir.file("old.dbf")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "b'abcd' b'   99' b'xyz'\nb'new ' b'    0' b'   '\n");
}

}  // namespace
}  // namespace kv
