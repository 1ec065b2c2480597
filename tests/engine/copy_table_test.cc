// Copy of a cursor's rows to a temporary table and to CSV, and append from a
// table file by field name.
#include <fstream>
#include <sstream>

#include "engine/table_copy.h"
#include "engine/text.h"
#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;

namespace {

// Seeds the first database with two rows in descending tradeno order, so a test that expects A0001
// first relies on the view's ordering and not on the order in the file. Their ctmno texts hold
// quotes, a comma and two-byte characters for the CSV test.
class Copy : public TwoDatabases {
 protected:
  void SetUp() override {
    TwoDatabases::SetUp();
    addRows(qz + "/QZCRM", {
        {{"tradeno", T("A0002")}, {"tradedate", D("20260105")}, {"ctmno", T("a\"b\",c")}, {"closemk", N(2)}},
        {{"tradeno", T("A0001")}, {"tradedate", D("20260104")}, {"ctmno", T(big5::lit("陳先生"))}, {"closemk", N(1)}},
    });
  }
};

// Binary mode keeps the carriage returns, so line ends are compared byte for byte.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(Copy, CursorRowsGoToATemporaryTableInCursorOrderWithBufferedChanges) {
  Workspace& ws = newWorkspace();
  auto h = ws.useView(qzcrmTv(), {.noData = true}).value();
  h->setParameter("pkeyvalue", D("20260105"));
  ASSERT_TRUE(h->requery().ok());
  auto v = ws.useView(qzcrmV(), {.buffering = Buffering::kOptimisticTable}).value();
  ASSERT_TRUE(v->goBottom().ok());
  // Changes A0002 from 2 to 1 in the cursor's buffer only; no update is sent to the table before
  // the copy.
  ASSERT_TRUE(v->set("closemk", N(1)).ok());
  ASSERT_TRUE(v->goTop().ok());
  auto n = copyToTable(*v, root + "/x123");
  ASSERT_TRUE(n.ok()) << n.status().message();
  EXPECT_EQ(n.value(), 2u);
  EXPECT_EQ(txt(v, "tradeno"), "A0001") << "the cursor stays where it was";
  // The copy was named x123 and is read back as X123, so file names are matched without regard to
  // case.
  auto rows = dump(root + "/X123");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 5), "A0001");
  // The copied row shows the buffered 1, not the 2 that was seeded.
  EXPECT_NE(rows[1].find("|1|"), std::string::npos) << rows[1];
  EXPECT_EQ(dump(qz + "/QZCRM").size(), 2u);
}

TEST_F(Copy, CsvHasANameLineAndQuotedTextsWithQuotesDoubled) {
  Workspace& ws = newWorkspace();
  auto v = ws.useView(qzcrmV()).value();
  ASSERT_TRUE(copyToCsv(*v, root + "/out.csv").ok());
  // Texts are quoted even when empty, dates are bare digits, and an unset number is written as 0.
  // The text a"b",c becomes "a""b"",c".
  std::string expect = "tradeno,tradedate,ctmno,closemk,tradetime,costamo,salcno\r\n"
                       "\"A0001\",20260104,\"" + big5::lit("陳先生") + "\",1,\"\",0,\"\"\r\n"
                       "\"A0002\",20260105,\"a\"\"b\"\",c\",2,\"\",0,\"\"\r\n";
  EXPECT_EQ(slurp(root + "/out.csv"), expect);
  // An independent reader agrees on the fields.
  std::string cmd = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1],encoding='latin-1'))); "
                    "print(r[2][2])\" " + root + "/out.csv";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[128] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
  ::pclose(p);
  // Row 2, column 2, counted from zero with the name line as row 0, is the ctmno of A0002. Reading
  // as latin-1 maps each byte to one character, so the Big5 bytes of the other row cannot fail to
  // decode.
  EXPECT_EQ(std::string(buf), "a\"b\",c\n");
}

TEST_F(Copy, AppendFromMatchesFieldsByNameWideningAndCuttingAtCharacterBoundaries) {
  makeTable(root + "/SRC", {{"name", 'C', 7}, {"code", 'C', 3}, {"extra", 'C', 4}, {"qty", 'N', 5}, {"day", 'C', 8}}, {});
  // Seven bytes: "ab" then 陳 (2 bytes) then 先生 would need 4 more: the cut
  // to five must not split 先.
  addRows(root + "/SRC", {{{"name", T("ab" + big5::lit("陳先"))}, {"code", T("XY")}, {"extra", T("drop")},
                           {"qty", N(42)}, {"day", T("20260105")}}});
  // Each field tests one rule: name is cut, code widened, qty gains decimals, day turns from text
  // into a date, missing has no source and stays blank, and the source's extra has no target and
  // is dropped.
  makeTable(root + "/DST", {{"name", 'C', 5}, {"code", 'C', 6}, {"qty", 'N', 8, 2}, {"day", 'D'}, {"missing", 'C', 3}}, {});
  auto dst = Table::open(root + "/DST", Table::Mode::kExclusive);
  ASSERT_TRUE(dst.ok());
  auto n = appendFrom(*dst.value(), root + "/SRC");
  ASSERT_TRUE(n.ok()) << n.status().message();
  EXPECT_EQ(n.value(), 1u);
  ASSERT_TRUE(dst.value()->close().ok());
  // "ab" and 陳 take four bytes. The fifth would be the first half of 先, so it is left out.
  EXPECT_EQ(dump(root + "/DST"), (std::vector<std::string>{"ab" + big5::lit("陳") + "|XY|42|20260105|"}));

  // A number too wide for the target fails the append and adds nothing.
  makeTable(root + "/NARROW", {{"qty", 'N', 1}}, {});
  auto nt = Table::open(root + "/NARROW", Table::Mode::kExclusive);
  // 42 needs two digits and the target has one.
  EXPECT_EQ(appendFrom(*nt.value(), root + "/SRC").status().code(), Code::kOverflow);
  ASSERT_TRUE(nt.value()->close().ok());
  EXPECT_TRUE(dump(root + "/NARROW").empty());
}

TEST_F(Copy, AppendIntoAnIntegerFieldRefusesWhatItsThirtyTwoBitsCannotHold) {
  // The cases sit on both sides of the 32-bit limits and past the 64-bit one, where a conversion
  // through a narrower integer could wrap: 5000000000 cut to 32 bits would pass as 705032704.
  // Fractions are cut toward zero, so -12.7 gives -12.
  struct Case {
    const char* source;  // the value as a numeric (or character) source field holds it
    char type;
    int decimals;        // of the numeric source field, 20 wide
    bool fits;
    const char* stored;  // the integer read back when it fits
  } cases[] = {
      {"2147483647", 'N', 0, true, "2147483647"},
      {"-2147483648", 'N', 0, true, "-2147483648"},
      {"12.7", 'N', 1, true, "12"},
      {"-12.7", 'N', 1, true, "-12"},
      {"2147483648", 'N', 0, false, ""},
      {"5000000000", 'N', 0, false, ""},
      {"-5000000000", 'N', 0, false, ""},
      {"9223372036854775808", 'N', 0, false, ""},
      {"99999999999999999999", 'N', 0, false, ""},
      {"-9999999999999999999", 'N', 0, false, ""},
      {"5000000000", 'C', 0, false, ""},
      {"42", 'C', 0, true, "42"},
  };
  // Gives every case its own pair of tables, so no rows carry over from the case before.
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " from " + c.type);
    const std::string src = root + "/ISRC" + std::to_string(k), dst = root + "/IDST" + std::to_string(k);
    ++k;
    if (c.type == 'N') {
      makeTable(src, {{"qty", 'N', 20, c.decimals}}, {});
      // Parsed as a decimal from its text, so a value with 20 digits reaches the source field
      // without passing through a machine integer.
      addRows(src, {{{"qty", Value::decimal(*Decimal::parse(c.source))}}});
    } else {
      makeTable(src, {{"qty", 'C', 20}}, {});
      addRows(src, {{{"qty", T(c.source)}}});
    }
    makeTable(dst, {{"qty", 'I', 4}}, {});
    auto t = Table::open(dst, Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok());
    auto n = appendFrom(*t.value(), src);
    if (c.fits) {
      ASSERT_TRUE(n.ok()) << n.status().message();
      // The target is open exclusively, so it is closed before dump reads it.
      ASSERT_TRUE(t.value()->close().ok());
      EXPECT_EQ(dump(dst), (std::vector<std::string>{c.stored}));
    } else {
      EXPECT_EQ(n.status().code(), Code::kOverflow) << n.status().message();
      // The message must name the field at fault; upper-casing it leaves the spelling of the name
      // open.
      EXPECT_NE(text::upper(n.status().message()).find("QTY"), std::string::npos) << n.status().message();
      ASSERT_TRUE(t.value()->close().ok());
      EXPECT_TRUE(dump(dst).empty());
    }
  }
}

TEST_F(Copy, AppendFromChoosesRowsAndFillsARenamedField) {
  makeTable(root + "/OLD", {{"no", 'C', 3}, {"desc", 'C', 6}}, {});
  addRows(root + "/OLD", {{{"no", T("1")}, {"desc", T("one")}}, {{"no", T("2")}, {"desc", T("two")}},
                          {{"no", T("3")}, {"desc", T("three")}}});
  makeTable(root + "/NEW", {{"no", 'C', 3}, {"desc1", 'C', 6}}, {});
  auto dst = Table::open(root + "/NEW", Table::Mode::kExclusive);
  ASSERT_TRUE(dst.ok());
  AppendOptions o;
  // Source name first, then target name. DESC finds the source field desc, so case does not
  // matter.
  o.renamed = {{"DESC", "desc1"}};
  // Called with the source's record number; returning false skips the row. Skipped rows are not in
  // the returned count, so three rows give 2.
  o.accept = [](Table&, uint32_t recno, std::string_view) { return recno != 2; };
  auto n = appendFrom(*dst.value(), root + "/OLD", o);
  ASSERT_TRUE(n.ok()) << n.status().message();
  EXPECT_EQ(n.value(), 2u);
  ASSERT_TRUE(dst.value()->close().ok());
  EXPECT_EQ(dump(root + "/NEW"), (std::vector<std::string>{"1|one", "3|three"}));
}

TEST_F(Copy, HoldExclusiveSaysWhenSomebodyHoldsTheTableEvenWhenItCannotBeRead) {
  makeTable(root + "/HELD", {{"no", 'C', 3}}, {});
  {
    // Lives only in this block. The shared hold has to be gone before the exclusive one is tried
    // further down.
    auto shared = Table::open(root + "/HELD", Table::Mode::kShared);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(Table::holdExclusive(root + "/held").status().code(), Code::kInUse);
  }
  // A header the engine rejects still lets the table be held, and held it
  // keeps every opener out.
  {
    // Opened for both input and output, because output alone would truncate the file; only one
    // header byte is replaced.
    std::fstream f(root + "/HELD.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.put(9);
  }
  auto held = Table::holdExclusive(root + "/HELD");
  ASSERT_TRUE(held.ok()) << held.status().message();
  // The answer is kInUse although the header is damaged too, so the opener meets the lock before
  // it judges the header.
  EXPECT_EQ(Table::open(root + "/HELD", Table::Mode::kShared).status().code(), Code::kInUse);
  EXPECT_EQ(Table::holdExclusive(root + "/NONE").status().code(), Code::kNotFound);
}

TEST_F(Copy, ResultTablesKeepNullsApartFromBlanksAndOtherReadersStillReadThem) {
  std::vector<FieldSpec> fields = {{"tradeno", 'C', 10}, {"ctmname", 'C', 20}, {"qty", 'N', 8, 2}, {"day", 'D'}};
  {
    auto t = createResultTable(root + "/R1", fields);
    ASSERT_TRUE(t.ok()) << t.status().message();
    // A ticket whose customer had no match: null name, and a blank quantity.
    std::string r = t.value()->blankRecord();
    // Values go into the record string by field index. Index 2, qty, is never set in this row,
    // which makes it the blank to tell apart from the nulls at 1 and 3.
    ASSERT_TRUE(setValue(*t.value(), r, 0, T("A0001")).ok());
    ASSERT_TRUE(setValue(*t.value(), r, 1, Value::null()).ok());
    ASSERT_TRUE(setValue(*t.value(), r, 3, Value::null()).ok());
    ASSERT_TRUE(t.value()->append(r).ok());
    // A fresh blank record, so the null marks of the first row do not carry over; its day is left
    // blank and must not read as null.
    std::string r2 = t.value()->blankRecord();
    ASSERT_TRUE(setValue(*t.value(), r2, 0, T("A0002")).ok());
    ASSERT_TRUE(setValue(*t.value(), r2, 1, T("Chen")).ok());
    ASSERT_TRUE(t.value()->append(r2).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }
  Workspace& ws = newWorkspace();
  auto c = ws.useTable(root + "/R1");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_EQ(c.value()->fields().size(), 4u) << "the null flags are not a field of the cursor";
  EXPECT_TRUE(c.value()->get("ctmname").value().isNull());
  EXPECT_TRUE(c.value()->get("day").value().isNull());
  EXPECT_FALSE(c.value()->get("qty").value().isNull()) << "a blank is not a null";
  ASSERT_TRUE(c.value()->skip().ok());
  EXPECT_EQ(txt(c.value(), "ctmname"), "Chen");
  EXPECT_FALSE(c.value()->get("day").value().isNull());

  // Copied on as a result table the nulls stay; into an ordinary table they
  // become blanks.
  ASSERT_TRUE(c.value()->goTop().ok());
  // The last argument chooses between a result table, which can hold nulls, and an ordinary one.
  ASSERT_TRUE(copyToTable(*c.value(), root + "/R2", true).ok());
  ASSERT_TRUE(copyToTable(*c.value(), root + "/R3", false).ok());
  auto c2 = ws.useTable(root + "/R2").value();
  EXPECT_TRUE(c2->get("ctmname").value().isNull());
  auto c3 = ws.useTable(root + "/R3").value();
  // The null name reads back as an empty text, and isNull is false as well, since an empty text
  // alone would not show that the null is gone.
  EXPECT_EQ(txt(c3, "ctmname"), "");
  EXPECT_FALSE(c3->get("ctmname").value().isNull());

  // A separate DBF library must still find both rows and the right tradeno, which shows that the
  // stored null flags do not upset a reader other than the engine.
  std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys; print([r['TRADENO'] for r in dbfread.DBF(sys.argv[1])])\" " +
                    root + "/R1.DBF";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[128] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
  ::pclose(p);
  EXPECT_EQ(std::string(buf), "['A0001', 'A0002']\n");
}
