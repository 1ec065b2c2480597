// The spreadsheet list over a fixture table: the saved workbook read back
// cell by cell (values, fonts, borders, wrapping) with Python's zipfile and
// ElementTree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <map>

#include "engine/big5.h"
#include "shell/msgbox.h"
#include "shell/qt_app_util.h"
#include "shell/scratch_util.h"
#include "shell/xls_list.h"

namespace kv::shell {
namespace {

// Every cell of the first sheet: value (shared strings resolved; numbers as
// "n:<value>"), font name, size, bold, the borders drawn ("L", "R", "T", "B",
// lower case for medium lines) and "w" for wrapped text.
struct CellInfo {
  std::string value, font, size, bold, borders, wrap;
};

std::map<std::string, CellInfo> readCells(const std::string& path) {
  const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
shared = [''.join(t.text or '' for t in si.iter(m + 't')) for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall(m + 'si')] if 'xl/sharedStrings.xml' in z.namelist() else []
st = ET.fromstring(z.read('xl/styles.xml'))
fonts = []
for f in st.find(m + 'fonts').findall(m + 'font'):
    name = f.find(m + 'name'); sz = f.find(m + 'sz')
    fonts.append((name.get('val') if name is not None else '', sz.get('val') if sz is not None else '', '1' if f.find(m + 'b') is not None else '0'))
borders = []
for b in st.find(m + 'borders').findall(m + 'border'):
    s = ''
    for side, letter in (('left', 'L'), ('right', 'R'), ('top', 'T'), ('bottom', 'B')):
        e = b.find(m + side)
        if e is not None and e.get('style'):
            s += letter if e.get('style') == 'thin' else letter.lower()
    borders.append(s)
xfs = st.find(m + 'cellXfs').findall(m + 'xf')
for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(m + 'c'):
    xf = xfs[int(c.get('s', '0'))]
    f = fonts[int(xf.get('fontId', '0'))]
    al = xf.find(m + 'alignment')
    wrap = 'w' if al is not None and al.get('wrapText') == '1' else ''
    v = c.find(m + 'v')
    val = '' if v is None else (shared[int(v.text)] if c.get('t') == 's' else 'n:' + v.text)
    sys.stdout.write('\t'.join([c.get('r'), val, f[0], f[1], f[2], borders[int(xf.get('borderId', '0'))], wrap]) + '\n')
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromStdString(path)});
  p.waitForFinished(30000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::map<std::string, CellInfo> cells;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    if (f.size() < 7) continue;
    cells[f[0].toStdString()] = {f[1].toStdString(), f[2].toStdString(), f[3].toStdString(), f[4].toStdString(),
                                 f[5].toStdString(), f[6].toStdString()};
  }
  return cells;
}

class XlsListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureQtApp(); }
  void SetUp() override {
    ctx.tempFolder = testing::scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ctx.normaliseMarks();
    ctx._xTitle = kv::big5::fromUtf8("澄峰客服股份有限公司");
    ctx._xAddress = kv::big5::fromUtf8("台北市中山路1號");
    ctx._xTel = "02-1234";
    ctx._xFax = "02-5678";
    ctx._xToday = *kv::Date::fromYmd(2024, 3, 5);
    ctx.messages = &msgs;
  }
  // A list of three columns: code (grouped), name, amount summed with 2
  // decimals.
  std::unique_ptr<ExcelList> list() {
    auto l = std::make_unique<ExcelList>(ctx);
    l->nfieldn = 3;
    l->cFldtype = {"C,0,  10,12,12,00,代號,code", "C,0,  20,11,11,00,名稱,name", "S,2,  12,11,11,00,金額,amount"};
    l->nmidcol = 2;
    l->cfunction = "客戶銷售清單";
    l->ncontentline = 1;
    l->nlinetype = 3;
    l->open = [this](const std::string& path) {
      opened.push_back(path);
      return kv::Status::Ok();
    };
    return l;
  }
  // The same grouped by the code, with the standard subtotal and end lines.
  std::unique_ptr<ExcelList> groupedList() {
    auto l = list();
    l->cSubmark = "2";
    l->cSubtotprg = "*";
    l->cEndprg = "*";
    return l;
  }
  static kv::report::MemoryRowSource rowsOf(std::vector<std::vector<QVariant>> values) {
    kv::report::MemoryRowSource rows({QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("amount")});
    for (auto& v : values) rows.addRow(std::move(v));
    return rows;
  }
  RuntimeContext ctx;
  ScriptedMessages msgs;
  std::vector<std::string> opened;
};

TEST_F(XlsListTest, HeadingCaptionsAndLinesCellByCell) {
  auto l = list();
  const auto rows = rowsOf({{QStringLiteral("A"), QStringLiteral("王小明"), 10.5}, {QStringLiteral("B"), QStringLiteral("李"), 2}});
  auto end = l->eprint(rows);
  ASSERT_TRUE(end.ok()) << end.status().message();
  EXPECT_EQ(end.value(), 2);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(msgs.shown().size(), 1u);
  EXPECT_EQ(msgs.shown()[0].kind, BoxKind::kTransient);
  EXPECT_EQ(msgs.shown()[0].text, "MS.Excel資料轉檔中,請稍待...........");
  auto c = readCells(opened[0]);
  // Company block in the middle column, then the date row, the title, the captions.
  EXPECT_EQ(c["B1"].value, "澄峰客服股份有限公司");
  EXPECT_EQ(c["B1"].font, "標楷體");
  EXPECT_EQ(c["B1"].size, "18");
  EXPECT_EQ(c["B1"].bold, "1");
  EXPECT_EQ(c["B2"].value, "台北市中山路1號     TEL:02-1234     FAX:02-5678");
  EXPECT_EQ(c["B2"].size, "9");
  EXPECT_EQ(c["A3"].value, "列印日期:2024.03.05/頁次:0");
  EXPECT_EQ(c["B4"].value, "客戶銷售清單");
  EXPECT_EQ(c["B4"].size, "14");
  for (const char* cap : {"A5", "B5", "C5"}) EXPECT_EQ(c[cap].borders, "LRtb") << cap;  // thin sides, medium top and bottom
  EXPECT_EQ(c["A5"].value, "代號");
  EXPECT_EQ(c["A5"].bold, "1");  // style 2: bold
  EXPECT_EQ(c["C5"].value, "金額");
  // Lines, with line type 3 (a box round each cell) and a blank after the last column.
  EXPECT_EQ(c["A6"].value, "A");
  EXPECT_EQ(c["B6"].value, "王小明");
  EXPECT_EQ(c["B6"].font, "標楷體");
  EXPECT_EQ(c["C6"].value, "n:10.5");
  EXPECT_EQ(c["C6"].borders, "LRTB");
  EXPECT_EQ(c["D6"].value, " ");
  EXPECT_EQ(c["A7"].value, "B");
  EXPECT_EQ(c.count("A8"), 0u);  // no total line without cEndprg
}

TEST_F(XlsListTest, GroupsBlankTheKeyColumnsAndCloseWithSubtotals) {
  auto l = groupedList();
  const auto rows = rowsOf({{QStringLiteral("A"), QStringLiteral("甲"), 1.25},
                            {QStringLiteral("A"), QStringLiteral("乙"), QStringLiteral("12.344")},
                            {QStringLiteral("B"), QStringLiteral("丙"), 7}});
  ASSERT_TRUE(l->eprint(rows).ok());
  auto c = readCells(opened.at(0));
  EXPECT_EQ(c["A6"].value, "A");
  EXPECT_EQ(c["B6"].value, "甲");
  EXPECT_EQ(c["A7"].value, "");  // second A line: the first two columns are empty
  EXPECT_EQ(c["B7"].value, "");
  EXPECT_EQ(c["C7"].value, "12.344");  // the text is shown as it is, and summed as 12.34
  EXPECT_EQ(c["B8"].value, "小計:共   2 筆");
  EXPECT_EQ(c["C8"].value, "n:13.59");
  EXPECT_EQ(c["A8"].borders, "LTB");  // line type 2: a box round the line
  EXPECT_EQ(c["B8"].borders, "TB");
  EXPECT_EQ(c["C8"].borders, "RTB");
  EXPECT_EQ(c["A9"].value, "B");
  EXPECT_EQ(c["B10"].value, "小計:共   1 筆");
  EXPECT_EQ(c["C10"].value, "n:7");
  EXPECT_EQ(c["A11"].value, "總計:共   3 筆");
  EXPECT_EQ(c["C11"].value, "n:20.59");
  // exceloff cleared the hooks and the group depth.
  EXPECT_TRUE(l->cSubtotprg.empty());
  EXPECT_TRUE(l->cSubmark.empty());
  EXPECT_TRUE(l->cEndprg.empty());
}

// Each amount is rounded half away from zero on its decimal digits before
// it is summed (2.675 and 1.005 are held a little below in binary), and the
// sums are those of the rounded amounts.
TEST_F(XlsListTest, SumsRoundEachAmountOnItsDecimalDigits) {
  auto l = groupedList();
  const auto rows = rowsOf({{QStringLiteral("A"), QStringLiteral("甲"), 2.675},
                            {QStringLiteral("A"), QStringLiteral("乙"), 1.005},
                            {QStringLiteral("B"), QStringLiteral("丙"), -0.125}});
  ASSERT_TRUE(l->eprint(rows).ok());
  auto c = readCells(opened.at(0));
  EXPECT_EQ(c["C8"].value, "n:3.69");
  EXPECT_EQ(c["C10"].value, "n:-0.13");
  EXPECT_EQ(c["C11"].value, "n:3.56");
}

TEST_F(XlsListTest, NoGroupsWithoutADepthAndAListFromTheFifthRow) {
  for (const char* depth : {"0", ""}) {
    opened.clear();
    auto l = list();
    l->cSubmark = depth;
    l->cSubtotprg = "*";
    std::vector<std::vector<QVariant>> values;
    for (int i = 1; i <= 6; ++i) values.push_back({QStringLiteral("K"), QStringLiteral("r%1").arg(i), i});
    const auto rows = rowsOf(values);
    auto end = l->eprint(rows, 4);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.value(), 6);
    auto c = readCells(opened.at(0));
    EXPECT_EQ(c["B6"].value, "r5") << depth;
    EXPECT_EQ(c["A7"].value, "K") << depth;  // every line complete
    EXPECT_EQ(c["B7"].value, "r6");
    EXPECT_EQ(c.count("B8"), 0u) << depth;  // no subtotal line
  }
}

TEST_F(XlsListTest, HeadLinesAnEmptyAddressAndFiftyTwoColumns) {
  auto l = list();
  ctx._xAddress = std::string(70, ' ');
  l->nheadline = 2;
  l->cHead = {"!期間: 2024/01/01 - 2024/03/31", "業務: 全部"};
  l->nfieldn = 52;
  l->cFldtype.clear();
  for (int k = 1; k <= 52; ++k) l->cFldtype.push_back("C,0,   6,11,11,00,欄" + std::to_string(k) + ",name");
  l->nlinetype = -1;
  const auto rows = rowsOf({{QStringLiteral("A"), QStringLiteral("很長的名稱"), 1}});
  ASSERT_TRUE(l->eprint(rows).ok());
  auto c = readCells(opened.at(0));
  EXPECT_EQ(c["A2"].value, "列印日期:2024.03.05/頁次:0");  // no address row
  EXPECT_EQ(c["A4"].value, "期間: 2024/01/01 - 2024/03/31");
  EXPECT_EQ(c["A4"].wrap, "w");
  EXPECT_EQ(c["A5"].value, "業務: 全部");
  EXPECT_EQ(c["A5"].wrap, "");
  EXPECT_EQ(c["AZ6"].value, "欄52");
  EXPECT_EQ(c["AZ6"].borders, c["C6"].borders);
  EXPECT_EQ(c["AZ7"].borders, "LR");  // line type -1: left and right, wrapped
  EXPECT_EQ(c["AZ7"].wrap, "w");
  EXPECT_EQ(c["BA7"].value, " ");
}

TEST_F(XlsListTest, AMalformedColumnLayoutStopsBeforeAnyWorkbook) {
  auto l = list();
  l->cFldtype[1] = "C,0,  20,11,11,00,名稱";  // six commas
  auto r = l->eprint(rowsOf({{QStringLiteral("A"), QStringLiteral("x"), 1}}));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(msgs.shown().size(), 1u);
  EXPECT_EQ(msgs.shown()[0].kind, BoxKind::kWait);
  EXPECT_EQ(msgs.shown()[0].text, "W欄位設定格式錯誤!C,0,  20,11,11,00,名稱");
}

TEST_F(XlsListTest, HooksChangeLinesAndStopTheList) {
  auto l = list();
  l->cPlistprg = "ex_mark";
  l->cListprg = "ex_after";
  std::vector<std::string> ran;
  l->runHook = [&](const std::string& name, ExcelList& list) {
    ran.push_back(name);
    if (name == "ex_mark") list.csavedata = "#11,11,@第" + std::to_string(list.ncounter) + "筆#";
    if (name == "ex_after" && list.ncounter == 2) list.cexitmark = "1";
  };
  const auto rows = rowsOf({{QStringLiteral("A"), QStringLiteral("x"), 1}, {QStringLiteral("B"), QStringLiteral("y"), 2},
                            {QStringLiteral("C"), QStringLiteral("z"), 3}});
  auto end = l->eprint(rows);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), 2);  // stopped after the second row
  EXPECT_EQ(ran, (std::vector<std::string>{"ex_mark", "ex_after", "ex_mark", "ex_after"}));
  auto c = readCells(opened.at(0));
  EXPECT_EQ(c["A6"].value, "第1筆");
  EXPECT_EQ(c["B6"].value, "");  // the line ends at its empty item
  EXPECT_EQ(c["A7"].value, "第2筆");
  EXPECT_EQ(c.count("A8"), 0u);
  EXPECT_EQ(l->cexitmark, "");
}

TEST(XlsListSpec, ColumnLayoutsByPosition) {
  auto c = parseColumnSpec("S,2,  12,23,14,xx,金額,ROUND(amount,2)");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->type, 'S');
  EXPECT_EQ(c->decimals, 2);
  EXPECT_DOUBLE_EQ(c->width, 12);
  EXPECT_EQ(c->style, "23");
  EXPECT_EQ(c->size, 14);
  EXPECT_EQ(c->caption, "金額");
  EXPECT_EQ(c->expr, "ROUND(amount,2)");
  EXPECT_DOUBLE_EQ(parseColumnSpec("C,0,    ,11,11,00,x,f")->width, 8.38);
  EXPECT_DOUBLE_EQ(parseColumnSpec("X,0,  20,11,11,00,x,f")->width, 0.01);
  EXPECT_FALSE(parseColumnSpec("C,0,  20,11,11,00").ok());
}

}  // namespace
}  // namespace kv::shell
