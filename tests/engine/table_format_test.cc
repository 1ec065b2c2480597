// The table file as bytes: header, descriptors, backlink, record encodings,
// blanks, cutting and refusing values, names in any letter case, replacing
// and erasing every file of a name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "engine/dbf_format.h"
#include "engine/engine_test_util.h"
#include "engine/table.h"
#include "engine/temp_names.h"

namespace kv {
namespace {

using testutil::ScratchDir;
using testutil::readFile;

std::vector<FieldSpec> allTypes() {
  return {{"tradeno", 'C', 10, 0}, {"amount", 'N', 14, 3}, {"closemk", 'N', 1, 0},
          {"tradedate", 'D', 0, 0}, {"btime", 'T', 0, 0},  {"pmark", 'L', 0, 0},
          {"askmemo", 'M', 0, 0},  {"qty", 'I', 0, 0}};
}

uint32_t le32(const std::string& s, size_t at) { return dbf::le32(s.data() + at); }
uint16_t le16(const std::string& s, size_t at) { return dbf::le16(s.data() + at); }

// The parse result is used unchecked, so pass only literals known to be valid numbers.
Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(TableFormat, HeaderOfADatabaseTableFollowsThePublishedLayout) {
  ScratchDir dir;
  Table::CreateOptions opt;
  opt.database = "QZ.DBC";
  auto t = Table::create(dir.file("qzcrm"), allTypes(), opt);
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE((*t)->appendBlank().ok());
  ASSERT_TRUE((*t)->close().ok());

  EXPECT_EQ(dir.list(), (std::vector<std::string>{"QZCRM.DBF", "QZCRM.FPT"}));
  const std::string f = readFile(dir.file("QZCRM.DBF"));
  const size_t n = 8;
  // 32 bytes of fixed header, 32 for each field, the 0x0D terminator and 263 for the backlink: 32
  // + 256 + 1 + 263 = 552.
  const size_t headerLength = 32 + 32 * n + 1 + 263;
  ASSERT_GE(f.size(), headerLength);
  EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x30);
  Date today = Date::today();
  // The year is kept in one byte as years since 1900, so 2024 is stored as 124.
  EXPECT_EQ(static_cast<uint8_t>(f[1]), today.year() - 1900);
  EXPECT_EQ(static_cast<uint8_t>(f[2]), today.month());
  EXPECT_EQ(static_cast<uint8_t>(f[3]), today.day());
  EXPECT_EQ(le32(f, 4), 1u);
  EXPECT_EQ(le16(f, 8), headerLength);
  const uint32_t recordLength = 1 + 10 + 14 + 1 + 8 + 8 + 1 + 4 + 4;
  EXPECT_EQ(le16(f, 10), recordLength);
  EXPECT_EQ(static_cast<uint8_t>(f[28]), dbf::kFlagMemo);
  EXPECT_EQ(static_cast<uint8_t>(f[29]), 0x78);  // code page 950
  // Descriptors: name, type, offset, length, decimals.
  EXPECT_EQ(std::string(f.data() + 32, 7), "TRADENO");
  EXPECT_EQ(f[32 + 7], '\0');
  EXPECT_EQ(f[32 + 11], 'C');
  EXPECT_EQ(le32(f, 32 + 12), 1u);
  EXPECT_EQ(static_cast<uint8_t>(f[32 + 16]), 10);
  EXPECT_EQ(f[64 + 11], 'N');
  // Field offsets count from the flag byte at 0: the first field starts at 1 and is 10 wide, so
  // the second starts at 11.
  EXPECT_EQ(le32(f, 64 + 12), 11u);
  EXPECT_EQ(static_cast<uint8_t>(f[64 + 16]), 14);
  EXPECT_EQ(static_cast<uint8_t>(f[64 + 17]), 3);
  EXPECT_EQ(f[32 + 32 * n], 0x0D);
  EXPECT_EQ(std::string(f.data() + 32 + 32 * n + 1, 6), "QZ.DBC");
  EXPECT_EQ(f[32 + 32 * n + 7], '\0');
  // One blank record, then the end-of-file byte.
  ASSERT_EQ(f.size(), headerLength + recordLength + 1);
  EXPECT_EQ(f.back(), 0x1A);
  const std::string rec = f.substr(headerLength, recordLength);
  // These 11 spaces are the flag byte and the blank 10-byte tradeno. A blank number is not spaces
  // but a right-aligned zero with its decimals, as the next lines show.
  EXPECT_EQ(rec.substr(0, 11), std::string(11, ' '));
  EXPECT_EQ(rec.substr(11, 14), "         0.000");
  EXPECT_EQ(rec.substr(25, 1), "0");
  EXPECT_EQ(rec.substr(26, 8), std::string(8, ' '));
  EXPECT_EQ(rec.substr(34, 8), std::string(8, '\0'));
  EXPECT_EQ(rec.substr(42, 1), "F");
  // Two fields are checked at once: the memo's block number and the integer, 4 zero bytes each.
  EXPECT_EQ(rec.substr(43, 8), std::string(8, '\0'));
  // The memo file: next free block 8 (512-byte header in blocks of 64).
  const std::string m = readFile(dir.file("QZCRM.FPT"));
  ASSERT_EQ(m.size(), 512u);
  // Unlike the table header, these numbers are big-endian: block 8 times 64 bytes is 512, just
  // past the header. The explicit length 8 keeps the string from ending at its first zero byte.
  EXPECT_EQ(std::string(m.data(), 8), std::string("\0\0\0\x08\0\0\0\x40", 8));
}

TEST(TableFormat, AFreeTableHasAnEmptyBacklinkAndNoMemoFile) {
  ScratchDir dir;
  auto t = Table::create(dir.file("Seqno1.dbf"), {{"seqno", 'N', 10, 0}});
  ASSERT_TRUE(t.ok()) << t.status().message();
  EXPECT_EQ((*t)->database(), "");
  ASSERT_TRUE((*t)->close().ok());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"SEQNO1.DBF"}));
  const std::string f = readFile(dir.file("SEQNO1.DBF"));
  EXPECT_EQ(le16(f, 8), 32 + 32 + 1 + 263);
  // The backlink starts at byte 32 + 32 + 1 = 65, after the single descriptor and the terminator.
  EXPECT_EQ(f.substr(65, 263), std::string(263, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(f[28]), 0);
}

TEST(TableFormat, EveryTypeRoundTripsThroughTheFile) {
  ScratchDir dir;
  auto created = Table::create(dir.file("qzcrm"), allTypes());
  ASSERT_TRUE(created.ok());
  Table& t = **created;
  std::string rec = t.blankRecord();
  const std::string big5Name = "\xAB\xC8\xA4\xE1";  // two Big5 characters
  // The time part is given in milliseconds since midnight, here 13:05:07 on a leap day.
  const DateTime when = DateTime::fromParts(*Date::fromYmd(2024, 2, 29), 13 * 3600000 + 5 * 60000 + 7000);
  ASSERT_TRUE(t.set(rec, "tradeno", Value::text(big5Name)).ok());
  ASSERT_TRUE(t.set(rec, "amount", Value::decimal(dec("-1234.5"))).ok());
  ASSERT_TRUE(t.set(rec, "closemk", Value::decimal(dec("2"))).ok());
  ASSERT_TRUE(t.set(rec, "tradedate", Value::date(*Date::fromYmd(2026, 12, 27))).ok());
  ASSERT_TRUE(t.set(rec, "btime", Value::dateTime(when)).ok());
  ASSERT_TRUE(t.set(rec, "pmark", Value::boolean(true)).ok());
  ASSERT_TRUE(t.set(rec, "askmemo", Value::text("problem " + big5Name)).ok());
  ASSERT_TRUE(t.set(rec, "qty", Value::integer(-7)).ok());
  // The value is filled out to the field's 3 decimals and right-aligned in 14 bytes.
  EXPECT_EQ(rec.substr(11, 14), "     -1234.500");
  EXPECT_EQ(rec.substr(26, 8), "20261227");
  auto recno = t.append(rec);
  ASSERT_TRUE(recno.ok());
  ASSERT_TRUE(t.appendBlank().ok());
  ASSERT_TRUE(t.close().ok());

  // The table was closed and is opened afresh, so the values below come from the files and not
  // from the record built above.
  auto opened = Table::open(dir.file("qzcrm"), Table::Mode::kShared);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Table& u = **opened;
  ASSERT_EQ(u.recordCount(), 2u);
  // Character fields come back at full width: 4 bytes of Big5 text and 6 spaces make 10.
  EXPECT_EQ(u.get(1, "tradeno")->asText(), big5Name + "      ");
  EXPECT_EQ(u.get(1, "amount")->asDecimal(), dec("-1234.5"));
  EXPECT_EQ(u.get(1, "closemk")->asDecimal(), dec("2"));
  EXPECT_EQ(u.get(1, "tradedate")->asDate(), *Date::fromYmd(2026, 12, 27));
  EXPECT_EQ(u.get(1, "btime")->asDateTime(), when);
  EXPECT_TRUE(u.get(1, "pmark")->asBool());
  EXPECT_EQ(u.get(1, "askmemo")->asText(), "problem " + big5Name);
  EXPECT_EQ(u.get(1, "qty")->asInt(), -7);
  // The blank row: blanks, zeros, false, empty dates, empty memo.
  for (int i = 0; i < static_cast<int>(u.layout().fields.size()); ++i) {
    auto v = u.get(2, i);
    ASSERT_TRUE(v.ok()) << v.status().message();
    const char type = u.layout().fields[static_cast<size_t>(i)].type;
    Value blank = Value::blankOf(type);
    // Character blanks depend on the field's width, which blankOf is not given. Of these fields
    // only tradeno has type C, hence the fixed 10.
    if (type == 'C') blank = Value::text(std::string(10, ' '));
    EXPECT_EQ(*v, blank) << u.layout().fields[static_cast<size_t>(i)].name << " " << v->toString();
  }
}

TEST(TableFormat, TextIsCutAtACharacterBoundaryAndNumbersThatDoNotFitAreRefused) {
  ScratchDir dir;
  auto t = Table::create(dir.file("t"), {{"code", 'C', 3, 0}, {"n", 'N', 5, 2}, {"i", 'I', 0, 0}});
  ASSERT_TRUE(t.ok());
  std::string rec = (*t)->blankRecord();
  // "a" + two two-byte characters: the second character would be split.
  ASSERT_TRUE((*t)->set(rec, "code", Value::text("a\xA4\xA4\xA4\xE5")).ok());
  EXPECT_EQ(rec.substr(1, 3), "a\xA4\xA4");
  ASSERT_TRUE((*t)->set(rec, "code", Value::text("\xA4\xA4\xA4\xE5")).ok());
  // The third byte would be the first half of the next character, so it is dropped and a space
  // fills the field.
  EXPECT_EQ(rec.substr(1, 3), "\xA4\xA4 ");

  // The field is 5 wide with 2 decimals, sign and point included. 99.99 just fits, while 100
  // becomes 100.00 and -10 becomes -10.00, 6 characters each. 1.005 is rounded to 1.01, and
  // 999.999 is refused, not cut down to fit.
  struct Case {
    const char* value;
    bool fits;
    const char* stored;
  } cases[] = {{"99.99", true, "99.99"}, {"-9.99", true, "-9.99"}, {"1.005", true, " 1.01"},
               {"100", false, nullptr},  {"-10", false, nullptr},  {"999.999", false, nullptr}};
  for (const Case& c : cases) {
    std::string r = rec;
    Status st = (*t)->set(r, "n", Value::decimal(dec(c.value)));
    if (c.fits) {
      ASSERT_TRUE(st.ok()) << c.value << ": " << st.message();
      EXPECT_EQ(r.substr(4, 5), c.stored) << c.value;
    } else {
      EXPECT_EQ(st.code(), Code::kOverflow) << c.value;
      EXPECT_EQ(r, rec) << "a refused value leaves the record as it was";
    }
  }
  std::string r = rec;
  EXPECT_EQ((*t)->set(r, "i", Value::decimal(dec("3000000000"))).code(), Code::kOverflow);
  // An integer field refuses a fraction, whereas the numeric field above rounds extra decimals
  // away. The 3000000000 before it is beyond the signed 32-bit limit of 2147483647.
  EXPECT_EQ((*t)->set(r, "i", Value::decimal(dec("1.5"))).code(), Code::kOverflow);
  EXPECT_EQ((*t)->set(r, "n", Value::text("12")).code(), Code::kInvalid);
  EXPECT_EQ((*t)->set(r, "nosuch", Value::integer(1)).code(), Code::kNotFound);
}

TEST(TableFormat, BlankNumericBytesReadAsZero) {
  ScratchDir dir;
  auto t = Table::create(dir.file("t"), {{"n", 'N', 6, 2}});
  ASSERT_TRUE(t.ok());
  std::string rec = (*t)->blankRecord();
  // A blank record from this library holds a written zero, so the spaces are put in by hand. All
  // spaces read as zero, unlike other text that is no number.
  std::memset(rec.data() + 1, ' ', 6);
  ASSERT_TRUE((*t)->append(rec).ok());
  auto v = (*t)->get(1, "n");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->asDecimal().isZero());
}

TEST(TableFormat, NamesAreFoundInAnyLetterCaseAndWrittenInCapitals) {
  ScratchDir dir;
  ASSERT_TRUE(Table::create(dir.file("QzCtm"), {{"ctmno", 'C', 10, 0}}).ok());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"QZCTM.DBF"}));
  for (const char* spelling : {"qzctm", "QZCTM", "qzctm.dbf", "QzCtm.DBF"}) {
    auto t = Table::open(dir.file(spelling), Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << spelling << ": " << t.status().message();
    // The path gives the name as it stands on disk, whatever spelling was used to open it.
    EXPECT_EQ((*t)->path(), dir.file("QZCTM.DBF"));
    EXPECT_EQ((*t)->fieldIndex("CtmNo"), 0);
  }
  // The whole name has to match: qzct is only the beginning of QZCTM and finds nothing.
  EXPECT_EQ(Table::open(dir.file("qzct"), Table::Mode::kShared).status().code(), Code::kNotFound);

  // The folder is found in any letter case as well.
  std::filesystem::create_directory(dir.file("DATA"));
  ASSERT_TRUE(Table::create(dir.file("data/seqno1"), {{"seqno", 'N', 10, 0}}).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.file("DATA/SEQNO1.DBF")));
  EXPECT_TRUE(Table::open(dir.file("Data/Seqno1"), Table::Mode::kShared).ok());
  ASSERT_TRUE(Table::erase(dir.file("data/SEQNO1")).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.file("DATA/SEQNO1.DBF")));
  // A missing folder is reported and not created.
  EXPECT_EQ(Table::create(dir.file("nofolder/x"), {{"x", 'C', 1, 0}}).status().code(), Code::kNotFound);
}

TEST(TableFormat, CreateReplacesEveryFileOfTheNameAndEraseRemovesThem) {
  ScratchDir dir;
  // The first four share the base name in mixed letter case and must go; qzcrmx and qzcitem merely
  // begin alike and must survive both create and erase.
  for (const char* name : {"qzcrm.dbf", "QZCRM.CDX", "qzcrm.bak", "Qzcrm.fpt", "qzcrmx.dbf", "qzcitem.dbf"}) {
    testutil::writeFile(dir.file(name), "old");
  }
  // The old qzcrm.dbf is no table; replacing it still works because nobody uses it.
  auto t = Table::create(dir.file("qzcrm"), {{"tradeno", 'C', 10, 0}, {"askmemo", 'M', 0, 0}});
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE((*t)->close().ok());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"QZCRM.DBF", "QZCRM.FPT", "qzcitem.dbf", "qzcrmx.dbf"}));

  // An extension that is no part of a table is erased too, since erase goes by the base name
  // alone.
  testutil::writeFile(dir.file("qzcrm.txt"), "x");
  ASSERT_TRUE(Table::erase(dir.file("Qzcrm")).ok());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"qzcitem.dbf", "qzcrmx.dbf"}));
}

TEST(TableFormat, ReplacingOrErasingATableInUseIsRefused) {
  ScratchDir dir;
  // The table is created in shared mode and stays open, so that a second opener can join it.
  auto t = Table::create(dir.file("seqno1"), {{"seqno", 'N', 10, 0}}, {"", Table::Mode::kShared, {}});
  ASSERT_TRUE(t.ok());
  // Another opener (another Table, as another workstation would be) holds it.
  auto other = Table::open(dir.file("seqno1"), Table::Mode::kShared);
  ASSERT_TRUE(other.ok()) << other.status().message();
  EXPECT_EQ(Table::open(dir.file("seqno1"), Table::Mode::kExclusive).status().code(), Code::kInUse);
  EXPECT_EQ(Table::create(dir.file("seqno1"), {{"x", 'C', 1, 0}}).status().code(), Code::kInUse);
  EXPECT_EQ(Table::erase(dir.file("seqno1")).code(), Code::kInUse);
  EXPECT_EQ((*other)->pack().code(), Code::kInUse);
  EXPECT_EQ((*other)->zap().code(), Code::kInUse);
  // Resetting destroys each Table and so ends its hold on the file. Both must go before the
  // exclusive open can succeed, which in turn keeps shared openers out.
  t->reset();
  other->reset();
  auto ex = Table::open(dir.file("seqno1"), Table::Mode::kExclusive);
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(Table::open(dir.file("seqno1"), Table::Mode::kShared).status().code(), Code::kInUse);
}

TEST(TableFormat, StructureListingNamesEveryField) {
  ScratchDir dir;
  auto t = Table::create(dir.file("t"), {{"tradeno", 'C', 10, 0}, {"amount", 'N', 14, 3}});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->structureListing(), "TRADENO     C   10   0\nAMOUNT      N   14   3\n");
}

TEST(TableFormat, BadFieldDefinitionsAreRefused) {
  ScratchDir dir;
  // In order: no fields, an empty name, an 11-character name that leaves no room for the zero byte
  // before the type at byte 11, widths of 0 and 255 for text and 21 for numbers, 2 decimals in a
  // width of 3, which leaves no digit before the point, the same name in two letter cases, and an
  // unknown type.
  const std::vector<std::vector<FieldSpec>> bad = {
      {},
      {{"", 'C', 1, 0}},
      {{"elevenchars", 'C', 1, 0}},
      {{"a", 'C', 0, 0}},
      {{"a", 'C', 255, 0}},
      {{"a", 'N', 21, 0}},
      {{"a", 'N', 3, 2}},
      {{"a", 'C', 1, 0}, {"A", 'C', 1, 0}},
      {{"a", 'X', 1, 0}},
  };
  for (const auto& fields : bad) {
    EXPECT_FALSE(Table::create(dir.file("t"), fields).ok()) << (fields.empty() ? "" : fields[0].name);
  }
}

TEST(TempNames, NamesAreTenCharactersAndUniqueAndReservedInTheFolder) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string n = newTempName();
    ASSERT_EQ(n.size(), 10u);
    EXPECT_EQ(n[0], '_');
    for (char c : n.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << n;
    // insert reports false in second when the name was drawn before.
    EXPECT_TRUE(seen.insert(n).second) << n;
  }
  ScratchDir dir;
  auto a = reserveTempName(dir.path());
  auto b = reserveTempName(dir.path());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  // A reservation is a real file in the folder, named with .TMP, so two reservations show up as
  // two files.
  EXPECT_EQ(dir.list().size(), 2u);
  // A table made at the reserved name replaces the reservation; erase removes all.
  ASSERT_TRUE(Table::create(dir.file(*a), {{"x", 'C', 1, 0}}).ok());
  ASSERT_TRUE(Table::erase(dir.file(*a)).ok());
  // create cleared the .TMP file of the first name along with its other files, and erase then
  // removed the table. The second reservation is untouched.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{*b + ".TMP"}));
}

TEST(TempNames, ForkedProcessesDrawDifferentNames) {
  testutil::ScratchDir dir;
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    // The children inherit the same memory at the fork, so any name state copied from the parent
    // must not lead them to the same names. A child reports failure through its return value,
    // which the parent checks with waitChild.
    kids.push_back(testutil::forkChild([&] {
      for (int i = 0; i < 50; ++i) {
        if (!reserveTempName(dir.path()).ok()) return 1;
      }
      return 0;
    }));
  }
  for (pid_t p : kids) EXPECT_EQ(testutil::waitChild(p), 0);
  // Counted only after all children have ended: 4 times 50 reservations give 200 files, and a name
  // shared by two of them would leave fewer.
  EXPECT_EQ(dir.list().size(), 200u);
}

}  // namespace
}  // namespace kv
