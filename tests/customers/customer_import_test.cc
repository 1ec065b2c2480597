// The customer import's rules on a fresh installation: the field map and the
// checks before a run; each file type (fixed-width text, CSV, an .xlsx
// written by openpyxl, an .xls written by xlwt) with Big5 text; fixed-width
// fields cut inside a double-byte character; CSV quoting; files that are
// missing, damaged or hold a value that does not fit, which store nothing;
// the two update modes, blank numbers and a failed store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "customers/customer_import.h"
#include "customers/customers_util.h"
#include "customers/sheet_reader.h"
#include "engine/cursor.h"
#include "engine/text.h"

namespace kv::customers {
namespace {

using testing::b5;
using testing::Installation;

// Binary mode keeps the CRLF pairs and the Big5 bytes as given. The stream closes when the
// function returns, so the whole file is on disk before the importer opens it.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs a Python script of Debian's python3 (openpyxl, xlwt) with `path`.
void runPython(const std::string& script, const std::string& path) {
  // The script lies beside its output, as the output path plus ".py", so it stays in the test's
  // own folder.
  const std::string file = path + ".py";
  writeFile(file, script);
  // The path reaches the script as sys.argv[1]. Joining stderr to stdout puts a Python traceback
  // in the test's output next to the failed command.
  const std::string cmd = "/usr/bin/python3 '" + file + "' '" + path + "' 2>&1";
  // ASSERT_EQ needs a function that returns void. A failure here leaves this helper, and the
  // calling test goes on to its next statement.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Names go in from slot 1 because slot 0 of the initial map already holds ctmno. names[0]
// therefore describes the second column of a file, and an empty list maps the customer number
// alone.
FieldMap mapOf(const std::vector<const char*>& names) {
  FieldMap m = initialMap();
  for (size_t i = 0; i < names.size(); ++i) m[i + 1].name = names[i];
  return m;
}

// Sends one file through the whole import with no progress or commit hook. A test that needs such
// a hook has to build its own ImportRequest.
ImportOutcome run(Installation& inst, ImportFileType type, const std::string& file, const std::vector<const char*>& names,
                  UpdateMode mode = UpdateMode::kReplace) {
  ImportRequest r;
  r.type = type;
  r.fileName = file;
  r.mode = mode;
  r.map = mapOf(names);
  return importCustomers(inst.customers(), r);
}

TEST(CustomerImport, FieldMapAndTheChecksBeforeARun) {
  Installation inst("import_map");
  const StructureList list = structureList(inst.customers());
  // The spaces around the name are part of the check: leaveMapName must trim before it looks the
  // field up. An empty return means accepted, with the type and width filled into the row.
  MapRow row{" tel1 "};
  EXPECT_EQ(leaveMapName(list, row), "");
  EXPECT_EQ(row.type, 'C');
  EXPECT_EQ(row.width, 20);
  MapRow age{"AGE"};
  EXPECT_EQ(leaveMapName(list, age), "");
  EXPECT_EQ(age.type, 'N');
  EXPECT_EQ(age.width, 3);
  MapRow part{"tel"};  // a name must match a whole field name
  EXPECT_EQ(leaveMapName(list, part), "S客戶基本資料無此欄位，請重新輸入");
  EXPECT_EQ(part.type, ' ');
  // Uses the row that already holds 'C' and 20, so the checks below show that a blank name clears
  // an earlier result. A blank name is an unused slot and gives no message.
  row.name = "  ";
  EXPECT_EQ(leaveMapName(list, row), "");
  EXPECT_EQ(row.type, ' ');
  EXPECT_EQ(row.width, 0);

  struct Ext {
    const char* name;
    ImportFileType type;
    bool ok;
  };
  // The expected values pin two looser matches: an .xlsx goes with kXls, and "/x.txt/a.dat" goes
  // with kTxt although the file's own name does not end in .txt.
  const Ext exts[] = {
      {"/tmp/a.txt", ImportFileType::kTxt, true},   {"/tmp/a.TXT", ImportFileType::kCsv, false},
      {"/x.txt/a.dat", ImportFileType::kTxt, true}, {"/tmp/a.csv", ImportFileType::kCsv, true},
      {"/tmp/a.xlsx", ImportFileType::kXls, true},  {"/tmp/a.csv", ImportFileType::kXls, false},
  };
  for (const Ext& e : exts) EXPECT_EQ(extensionMatches(e.name, e.type), e.ok) << e.name;

  // Names are compared without regard to case, and the message quotes the later entry as it was
  // typed: slot 3 "TEL1" clashes with slot 1 "tel1".
  EXPECT_EQ(fieldList(list, mapOf({"tel1", "ctmname", "TEL1"})).message, "S 欄位建立已有重複，請檢查TEL1");
  // The clash here is with slot 0, which mapOf leaves as ctmno, so the number field cannot be
  // mapped a second time.
  FieldMap gaps = mapOf({"", "ctmno"});
  EXPECT_EQ(fieldList(list, gaps).message, "S 欄位建立已有重複，請檢查ctmno");
  // Blank slots are dropped from the list: ctmno, tel1 and birthdate remain, which puts the date
  // at index 2. The name comes back in the table's upper case, not as typed.
  FieldList good = fieldList(list, mapOf({"", "tel1", "", "birthdate"}));
  ASSERT_EQ(good.message, "");
  ASSERT_EQ(good.fields.size(), 3u);
  EXPECT_EQ(good.fields[2].name, "BIRTHDATE");

  // Refusals change nothing and make nothing.
  ImportOutcome o = run(inst, ImportFileType::kCsv, inst.start() + "/a.txt", {"ctmname"});
  // No a.txt was ever written, so this message also shows that the extension is checked before the
  // file is opened. The repeated field below is likewise found without an a.csv.
  EXPECT_EQ(o.message, "S所選擇匯入的檔案,與選擇的標準型態不一致,無法匯入");
  o = run(inst, ImportFileType::kCsv, inst.start() + "/a.csv", {"tel1", "tel1"});
  EXPECT_EQ(o.message, "S 欄位建立已有重複，請檢查tel1");
  EXPECT_EQ(inst.storedCount(), 0);
}

// The same two customers from each kind of file.
TEST(CustomerImport, EachFileTypeStoresBig5Text) {
  const std::vector<const char*> names = {"ctmname", "age", "birthdate", "tel1"};
  // The two rows differ on purpose: a real date cell against the text "2001/2/3", a phone number
  // held as text against one held as a number, and an empty age. The empty append leaves a blank
  // row between them.
  const std::string xlsxScript = R"(import sys, datetime, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["ctmno", "ctmname", "age", "birthdate", "tel1"])
ws.append(["C001", "王小明", 35, datetime.datetime(1990, 5, 17), "02-2345678"])
ws.append([])
ws.append(["C002", "陳大華", None, "2001/2/3", 223456789])
wb.save(sys.argv[1])
)";
  // An .xls keeps a date as a plain number, so the cell needs a date format to be read as a date.
  // Row index 2 is never written, which gives the same blank row as in the .xlsx.
  const std::string xlsScript = R"(import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8"); ws = wb.add_sheet("s")
date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
for c, t in enumerate(["ctmno", "ctmname", "age", "birthdate", "tel1"]): ws.write(0, c, t)
for c, v in enumerate(["C001", "王小明", 35]): ws.write(1, c, v)
ws.write(1, 3, datetime.datetime(1990, 5, 17), date); ws.write(1, 4, "02-2345678")
for c, v in enumerate(["C002", "陳大華", "", "2001-02-03", 223456789]): ws.write(3, c, v)
wb.save(sys.argv[1])
)";
  struct Case {
    const char* name;
    ImportFileType type;
    std::string file;
    std::string bytes;   // written as they stand
    std::string script;  // or made by this script
  };
  // There is no heading line, and columns follow the map by byte width: 10 + 50 + 3 + 8 + 20. The
  // name's three characters take 6 bytes, so 44 spaces follow. The last phone number is not
  // padded, so that line ends inside its field.
  const std::string txt = "C001      " + text::pad(b5("王小明"), 50) + " 35" + "19900517" + text::pad("02-2345678", 20) +
                          "\r\n" + "C002      " + text::pad(b5("陳大華"), 50) + "   " + "20010203" + "223456789\r\n";
  // Covers a quoted and an unquoted name, an empty line between the rows, an empty age and a date
  // with dashes. The first line is a heading and is not imported.
  const std::string csv = "ctmno,ctmname,age,birthdate,tel1\r\nC001,\"" + b5("王小明") +
                          "\",35,19900517,02-2345678\r\n\r\nC002," + b5("陳大華") + ",,2001-02-03,223456789\r\n";
  const Case cases[] = {
      {"txt", ImportFileType::kTxt, "c.txt", txt, ""},
      {"csv", ImportFileType::kCsv, "c.csv", csv, ""},
      {"xlsx", ImportFileType::kXls, "c.xlsx", "", xlsxScript},
      {"xls", ImportFileType::kXls, "c.xls", "", xlsScript},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh installation per file type keeps the counts below at two; with a shared one the
    // second type would replace customers instead of adding them.
    Installation inst(std::string("import_each_") + c.name);
    const std::string path = inst.start() + "/" + c.file;
    if (c.script.empty()) writeFile(path, c.bytes);
    else runPython(c.script, path);
    // The blanks around the path check that the import trims the file name before it opens the
    // file.
    ImportOutcome o = run(inst, c.type, "  " + path + " ", names);
    EXPECT_EQ(o.message, "S 更新完成");
    EXPECT_TRUE(o.stored);
    EXPECT_EQ(o.added, 2u);
    EXPECT_EQ(inst.storedCount(), 2);
    EXPECT_EQ(inst.stored("C001", "ctmname"), b5("王小明"));
    EXPECT_EQ(inst.stored("C001", "age"), "35");
    EXPECT_EQ(inst.stored("C001", "birthdate"), "19900517");
    EXPECT_EQ(inst.stored("C001", "tel1"), "02-2345678");
    EXPECT_EQ(inst.stored("C002", "ctmname"), b5("陳大華"));
    // An empty age is stored as zero in the numeric field, whether it came as spaces, an empty CSV
    // field or an empty cell.
    EXPECT_EQ(inst.stored("C002", "age"), "0");
    // The forms 20010203, 2001-02-03 and 2001/2/3 end as the same stored date.
    EXPECT_EQ(inst.stored("C002", "birthdate"), "20010203");
    // In the workbooks this phone number is a numeric cell; it must arrive as plain digits,
    // without a decimal point or an exponent.
    EXPECT_EQ(inst.stored("C002", "tel1"), "223456789");
  }
}

TEST(CustomerImport, FixedWidthFieldsCutInsideADoubleByteCharacter) {
  Installation inst("import_cut");
  const std::string path = inst.start() + "/cut.txt";
  // shortname is 10 bytes wide: its fifth character straddles the edge and
  // belongs to neither field; the second line ends inside a character.
  const std::string wang = b5("王小明王小");
  // "A" and four characters fill 9 bytes, so the fifth character's first byte is byte 10 of
  // shortname and its second byte opens tel1. Both halves are dropped, leaving "0223". The second
  // line's last byte is wang[2], the first half of a character.
  writeFile(path, "C001      A" + wang + "0223\n" + "C002      " + b5("王").append(1, wang[2]) + "\n");
  ImportOutcome o = run(inst, ImportFileType::kTxt, path, {"shortname", "tel1"});
  ASSERT_EQ(o.message, "S 更新完成");
  EXPECT_EQ(inst.stored("C001", "shortname"), "A" + b5("王小明王"));
  EXPECT_EQ(inst.stored("C001", "tel1"), "0223");
  EXPECT_EQ(inst.stored("C002", "shortname"), b5("王"));
  EXPECT_EQ(inst.stored("C002", "tel1"), "");
}

TEST(CustomerImport, CsvQuotedFieldsWithQuotesCommasAndLineBreaks) {
  Installation inst("import_quotes");
  const std::string path = inst.start() + "/q.csv";
  // Within quotes a doubled quote stands for one, and commas and CRLF are data. So "" is an empty
  // field, while """" is a single quote character. C003 ends in two empty fields.
  writeFile(path, "ctmno,ctmname,rem,tel1\r\n"
                  "C001,\"" + b5("王\"\"小\"\"明") + "\",\"" + b5("第一行") + "\r\n" + b5("第二,行") + "\",0911\r\n"
                  "C002,\"\",\"\"\"\",\"02,3\"\r\n"
                  "C003,x,,\r\n");
  ImportOutcome o = run(inst, ImportFileType::kCsv, path, {"ctmname", "rem", "tel1"});
  ASSERT_EQ(o.message, "S 更新完成");
  EXPECT_EQ(inst.stored("C001", "ctmname"), b5("王\"小\"明"));
  EXPECT_EQ(inst.stored("C001", "rem"), b5("第一行") + "\r\n" + b5("第二,行"));
  EXPECT_EQ(inst.stored("C001", "tel1"), "0911");
  EXPECT_EQ(inst.stored("C002", "ctmname"), "");
  EXPECT_EQ(inst.stored("C002", "rem"), "\"");
  EXPECT_EQ(inst.stored("C002", "tel1"), "02,3");
  EXPECT_EQ(inst.stored("C003", "ctmname"), "x");

  // A row after a quoted line break is reported with the line it starts on.
  writeFile(path, "ctmno,ctmname,age\r\nC001,\"a\r\nb\",1\r\nC002,b,1000\r\n");
  o = run(inst, ImportFileType::kCsv, path, {"ctmname", "age"});
  EXPECT_EQ(o.message, "S匯入檔案 " + path + " 第 4 列,欄位 AGE:數值超過欄位大小 3,0,本次匯入未存入任何資料");
}

// Each bad file stops the run before anything is written: the stored
// customer keeps its values and no other appears.
TEST(CustomerImport, AMissingDamagedOrUnfittingFileStoresNothing) {
  // The cases share one installation, so a row that any of them stored would also upset the counts
  // of those after it.
  Installation inst("import_damaged");
  inst.addCustomer({{"ctmno", "C001"}, {"ctmname", b5("原來")}});
  const std::string dir = inst.start() + "/";
  // One byte more than the 50 that CTMNAME holds, the smallest length that must be refused.
  const std::string longName(51, 'x');
  struct Case {
    const char* name;
    ImportFileType type;
    std::string file;
    std::string bytes;  // written unless empty
    std::string want;   // the start of the message
  };
  // In the "too long" file the row for C001 is good and would rename the stored customer; the
  // fault comes one row later. That C001 keeps its name shows that rows before a bad one are not
  // kept. The text case splits as 10 + 50 + 8 + 3 bytes, which leaves " 4x" for the age.
  const Case cases[] = {
      {"missing", ImportFileType::kCsv, dir + "none.csv", "", "S無法讀取匯入檔案 " + dir + "none.csv"},
      {"too long", ImportFileType::kCsv, dir + "long.csv", "t\nC001,ok\nC002," + longName + "\n",
       "S匯入檔案 " + dir + "long.csv 第 3 列,欄位 CTMNAME:長度超過欄位寬度 50"},
      {"bad date", ImportFileType::kCsv, dir + "date.csv", "t\nC002,x,2024-13-01\n",
       "S匯入檔案 " + dir + "date.csv 第 2 列,欄位 BIRTHDATE:不是日期"},
      {"bad number", ImportFileType::kTxt, dir + "num.txt", "C002      " + std::string(50, ' ') + "20240101 4x\n",
       "S匯入檔案 " + dir + "num.txt 第 1 列,欄位 AGE:不是數值"},
      {"not a workbook", ImportFileType::kXls, dir + "bad.xls", "hello, world\n", "S無法讀取試算表檔案 " + dir + "bad.xls"},
      {"damaged xls", ImportFileType::kXls, dir + "dmg.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x01'),
       "S無法讀取試算表檔案 " + dir + "dmg.xls"},
      {"damaged xlsx", ImportFileType::kXls, dir + "dmg.xlsx", "PK\x03\x04 truncated", "S無法讀取試算表檔案 " + dir + "dmg.xlsx"},
      // An .xls on which the workbook library writes past a buffer of its
      // own (found by fuzzing): read apart, it is only refused.
      {"xls that breaks the reader", ImportFileType::kXls, dir + "overflow.xls",
       [] {
         std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/damaged/sheet/freexl-stack-underflow.xls", std::ios::binary);
         return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
       }(),
       "S無法讀取試算表檔案 " + dir + "overflow.xls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "missing" case has no bytes and so leaves its path without a file.
    if (!c.bytes.empty()) writeFile(c.file, c.bytes);
    ImportOutcome o = run(inst, c.type, c.file, {"ctmname", "birthdate", "age"});
    EXPECT_FALSE(o.stored);
    // Just the start is compared, since further text follows it; the next check looks for the
    // notice that nothing was stored.
    EXPECT_EQ(o.message.substr(0, c.want.size()), c.want) << o.message;
    EXPECT_NE(o.message.find("本次匯入未存入任何資料"), std::string::npos) << o.message;
    EXPECT_EQ(inst.storedCount(), 1);
    EXPECT_EQ(inst.stored("C001", "ctmname"), b5("原來"));
  }
  // An .xlsx cut short after a good start is refused the same way.
  const std::string good = dir + "good.xlsx";
  runPython("import sys, openpyxl\nwb = openpyxl.Workbook(); wb.active.append(['a']); wb.active.append(['C009'])\nwb.save(sys.argv[1])\n", good);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An .xlsx is a zip archive with its directory at the end, so the first half begins correctly
  // but has lost the list of its parts.
  writeFile(dir + "cut.xlsx", bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(readFirstSheet(dir + "cut.xlsx").ok());
  ImportOutcome o = run(inst, ImportFileType::kXls, dir + "cut.xlsx", {});
  EXPECT_FALSE(o.stored);
  EXPECT_EQ(inst.storedCount(), 1);
}

TEST(CustomerImport, UpdateModesRepeatedAndBlankNumbersAndAFailedStore) {
  // C002 comes twice to show which row wins, and the two blank numbers differ: one is empty, the
  // other is two spaces. Both count as blank.
  const std::string file = "ctmno,ctmname,tel1\n"
                           "C001,new1,\n"   // stored customer, empty tel1
                           "C002,first,t2\n"
                           ",blank,\n"
                           "C002,second,\n"
                           "  ,blank2,x\n";
  struct Case {
    UpdateMode mode;
    const char* c001name;
    const char* c001tel;
    const char* c002name;
    const char* c002tel;
  };
  // With kIgnore the stored C001 stays and the first C002 row wins. With kReplace the last C002
  // row wins whole: its empty tel1 is stored, not the "t2" of the earlier row, and C001's "0999"
  // is cleared too.
  const Case cases[] = {
      {UpdateMode::kIgnore, "old", "0999", "first", "t2"},
      {UpdateMode::kReplace, "new1", "", "second", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == UpdateMode::kIgnore ? "ignore" : "replace");
    Installation inst(c.mode == UpdateMode::kIgnore ? "import_ignore" : "import_replace");
    inst.addCustomer({{"ctmno", "C001"}, {"ctmname", "old"}, {"tel1", "0999"}, {"email", "a@b"}});
    const std::string path = inst.start() + "/m.csv";
    writeFile(path, file);
    ImportOutcome o = run(inst, ImportFileType::kCsv, path, {"ctmname", "tel1"}, c.mode);
    EXPECT_EQ(o.message, "S 更新完成,客戶代號空白的資料 2 筆未匯入");
    EXPECT_EQ(o.blankSkipped, 2u);
    EXPECT_EQ(inst.storedCount(), 2);
    EXPECT_EQ(inst.stored("C001", "ctmname"), c.c001name);
    EXPECT_EQ(inst.stored("C001", "tel1"), c.c001tel);
    EXPECT_EQ(inst.stored("C001", "email"), "a@b");  // not in the map: kept
    EXPECT_EQ(inst.stored("C002", "ctmname"), c.c002name);
    EXPECT_EQ(inst.stored("C002", "tel1"), c.c002tel);
    EXPECT_EQ(inst.stored("", "ctmname"), "<none>");
    // The run must hand the caller's cursor back unbuffered.
    EXPECT_EQ(inst.customers().buffering(), kv::Buffering::kNone);
  }

  Installation inst("import_store_fails");
  inst.addCustomer({{"ctmno", "C001"}, {"ctmname", "old"}});
  const std::string path = inst.start() + "/m.csv";
  writeFile(path, file);
  ImportRequest r;
  r.type = ImportFileType::kCsv;
  r.fileName = path;
  r.map = mapOf({"ctmname", "tel1"});
  // Stands in for the store step and fails it after the rows were read and accepted, so the checks
  // below are about undoing, not about refusing input.
  r.commit = [](kv::Workspace&) { return kv::Status(kv::Code::kIoError, "disk full"); };
  ImportOutcome o = importCustomers(inst.customers(), r);
  EXPECT_EQ(o.message, "S存檔不成功,請重存!");
  EXPECT_FALSE(o.stored);
  EXPECT_EQ(inst.storedCount(), 1);
  EXPECT_EQ(inst.stored("C001", "ctmname"), "old");
  // Changes left pending on the cursor would go out with the next store, so the failed run has to
  // drop them.
  EXPECT_FALSE(inst.customers().hasChanges());
  // The run can be made again and then stores.
  r.commit = nullptr;
  EXPECT_EQ(importCustomers(inst.customers(), r).message, "S 更新完成,客戶代號空白的資料 2 筆未匯入");
  // The request sets no mode, so the later C002 row winning also shows that kReplace is the
  // default.
  EXPECT_EQ(inst.stored("C002", "ctmname"), "second");
}

}  // namespace
}  // namespace kv::customers
