// Parsing layouts: the statements, and clear messages with line numbers for
// every kind of mistake.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "reportkit/layout.h"
#include "reportkit/reportkit_util.h"

namespace kv::report {
namespace {

using testing::scratchDir;

// The order of the statements matters: the font stands before the band that names it, and the
// group before the total and the bands that refer to it. The comment in front of kvreport does not
// count as the first statement. This is a raw string that ends at the first closing parenthesis
// directly followed by a double quote, so a layout line with that pair would cut the text short.
const char* kGood = R"(# a period list
kvreport 1
page size=A4 orientation=landscape left=15 right=15 top=12 bottom=12
dateformat "yyyy-MM-dd"
font default size=10
font head family="AR PL UMing TW" size=16 bold
group day newpage repeat : tradedate
total daysum sum reset=day : amount
total rows count
band title height=12 newpage
  text x=0 y=0 w=180 h=10 align=center font=head : "期間: " + "x:y"
end
band groupheader day height=7
  field x=0 y=0 w=60 h=6 : "日期: " + DTOC(tradedate)
end
band detail height=6
  field x=32 y=0 w=100 h=6 stretch : ALLTRIM(ctmname)
  field x=140 y=0 w=40 h=6 align=right format="999,999.99" : amount
  box x=0 y=0 w=180 h=6 pen=0.1 fill=#eeeeee stretch
  line x=0 y=6 x2=180 y2=6 pen=0.3
  picture x=185 y=0 w=10 h=6 keep : photo
end
band groupfooter day height=8
  field x=140 y=1 w=40 h=6 align=right : daysum
end
band pagefooter height=8
  field x=0 y=2 w=180 h=6 align=center : "第 " + STR(_pageno,3) + " 頁 / 共 " + STR(nTotpage,3) + " 頁"
end
)";

TEST(LayoutTest, ParsesEveryStatement) {
  auto r = parseLayout(QString::fromUtf8(kGood), QStringLiteral("good.rpt"));
  ASSERT_TRUE(r.ok()) << r.status().message();
  const Layout& l = r.value();
  EXPECT_EQ(l.kind, Layout::Kind::kReport);
  EXPECT_TRUE(l.landscape);
  // A4 is 210 x 297 mm, and landscape makes the longer side the width. The tolerance accepts a
  // paper size that is not a whole number of millimetres.
  EXPECT_NEAR(l.pageWidth, 297, 0.5);
  EXPECT_NEAR(l.pageHeight, 210, 0.5);
  EXPECT_EQ(l.left, 15);
  EXPECT_EQ(l.dateFormat, QStringLiteral("yyyy-MM-dd"));
  // Sizes are asserted before the lists are indexed, so a missing entry ends the test instead of
  // reading past the end.
  ASSERT_EQ(l.groups.size(), 1u);
  EXPECT_TRUE(l.groups[0].newPage);
  EXPECT_TRUE(l.groups[0].repeatHeader);
  ASSERT_EQ(l.totals.size(), 2u);
  // reset=day has to be matched to a group already declared; an unknown name is one of the
  // mistakes tested below.
  EXPECT_EQ(l.totals[0].reset, Total::Reset::kGroup);
  EXPECT_EQ(l.totals[1].kind, Total::Kind::kCount);
  // count needs no expression, so its expr stays null. A sum without one is refused.
  EXPECT_TRUE(l.totals[1].expr.isNull());
  // The bands are optional and are checked before they are dereferenced. Group bands are stored by
  // the index of their group, so 0 is day.
  ASSERT_TRUE(l.title && l.detail && l.pageFooter && l.groupHeaders[0] && l.groupFooters[0]);
  EXPECT_FALSE(l.summary.has_value());
  EXPECT_TRUE(l.title->newPage);
  // The ':' inside quotes belongs to the text, not to the statement.
  EXPECT_EQ(l.title->elements[0].expr.text(), QStringLiteral("\"期間: \" + \"x:y\""));
  EXPECT_TRUE(l.title->elements[0].font.bold);
  // font=head has been resolved by the parser: the element holds the font's values and not just
  // its name.
  EXPECT_EQ(l.title->elements[0].font.size, 16);
  const auto& d = l.detail->elements;
  ASSERT_EQ(d.size(), 5u);
  // The band is marked as stretching because elements in it are, here the first field and the box;
  // the word is not written on the band itself.
  EXPECT_TRUE(l.detail->stretches);
  EXPECT_EQ(d[1].align, Qt::AlignRight);
  EXPECT_EQ(d[1].format, QStringLiteral("999,999.99"));
  EXPECT_EQ(d[2].kind, ElementKind::kBox);
  EXPECT_EQ(d[2].fill, QColor(0xee, 0xee, 0xee));
  EXPECT_EQ(d[3].kind, ElementKind::kLine);
  EXPECT_EQ(d[3].pen, 0.3);
  EXPECT_EQ(d[4].kind, ElementKind::kPicture);
  EXPECT_TRUE(d[4].keepAspect);
}

// The labels fit the A4 page: 5 + 2 x 100 = 205 of 210 mm across, and 18 + 7 x 38 = 284 of 297 mm
// down. One more in either direction would not.
TEST(LayoutTest, LabelLayout) {
  auto r = parseLayout(QStringLiteral("kvlabel 1\npage size=A4 left=5 top=18\n"
                                      "label width=100 height=38 across=2 down=7 hgap=0 vgap=0 order=down\n"
                                      "band label\n field x=2 y=2 w=90 h=6 : ctmname\nend\n"),
                       QStringLiteral("lplabelc.lbl"));
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r->kind, Layout::Kind::kLabel);
  EXPECT_EQ(r->label.across, 2);
  EXPECT_EQ(r->label.down, 7);
  EXPECT_FALSE(r->label.acrossFirst);
  // The label band gives no height of its own; it takes the height of the label statement.
  EXPECT_EQ(r->detail->height, 38);
}

// message is compared whole, so it fixes the file name, the line and the wording together.
struct BadCase {
  const char* text;
  const char* message;
};

// The line given is the one where the mistake becomes certain. A band without end is reported on
// the last line read, with its opening line in the text, and a missing detail band or label
// statement is also reported on the last line. Character positions count within the expression and
// not the line: "a =" has three characters, so its missing value is at 4.
TEST(LayoutTest, MistakesGiveLineAndReason) {
  // The sizes are worked out against the page. Margins of 120 + 100 = 220 mm exceed the 210 mm of
  // A4. A page 50 high with margins of 5 and 5 leaves 40, and a header of 20 plus a detail of 30
  // needs 50, which is reported where the detail band opens. Three labels of 100 mm need 300 of
  // 210 mm; down was not given and counts as 1.
  const BadCase cases[] = {
      {"", "bad.rpt 第 1 行:配置是空的:第一個敘述必須是 'kvreport 1' 或 'kvlabel 1'"},
      {"# only a comment\n\n", "bad.rpt 第 1 行:配置是空的:第一個敘述必須是 'kvreport 1' 或 'kvlabel 1'"},
      {"page size=A4\n", "bad.rpt 第 1 行:第一個敘述必須是 'kvreport 1' 或 'kvlabel 1',不是 'page'"},
      {"kvreport 2\n", "bad.rpt 第 1 行:不支援格式版本 2(本程式讀取版本 1)"},
      {"kvreport\n", "bad.rpt 第 1 行:'kvreport' 需要版本號碼"},
      {"kvreport 1\npage size=A9\n", "bad.rpt 第 2 行:不明的紙張大小 'a9'(A3 A4 A5 B5 Letter Legal,或 width= height=)"},
      {"kvreport 1\npage size=A4 left=abc\n", "bad.rpt 第 2 行:'left=' 需要數字,不是 'abc'"},
      {"kvreport 1\npage size=A4 left=120 right=100\n", "bad.rpt 第 2 行:邊界佔滿了整個頁面"},
      {"kvreport 1\npage colour=red\n", "bad.rpt 第 2 行:不明的屬性 'colour'"},
      {"kvreport 1\nband detial height=5\nend\n", "bad.rpt 第 2 行:不明的區段 'detial'"},
      {"kvreport 1\nband detail\nend\n", "bad.rpt 第 2 行:缺少 'height='"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=10 h=5 : 'a'\n", "bad.rpt 第 3 行:第 2 行開始的區段沒有 'end'"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=10 h=5 : ALLTRIM(name\nend\n",
       "bad.rpt 第 3 行:運算式:第 13 字:缺少 ')'"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=10 h=5\nend\n", "bad.rpt 第 3 行:field 的 ':' 後面需要運算式"},
      {"kvreport 1\nband detail height=5\n field x=0 w=10 h=5 : a\nend\n", "bad.rpt 第 3 行:缺少 'y='"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=10 h=5 align=middle : a\nend\n",
       "bad.rpt 第 3 行:align 應為 left、center 或 right,不是 'middle'"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=10 h=5 font=big : a\nend\n",
       "bad.rpt 第 3 行:沒有字型 'big'(請先以 'font' 宣告)"},
      {"kvreport 1\nband detail height=5\n circle x=0 y=0\nend\n",
       "bad.rpt 第 3 行:'circle' 不是元件(field、text、line、box、picture)也不是 'end'"},
      {"kvreport 1\nband detail height=5\n text x=0 y=0 w=1 h=1 : \"open\nend\n", "bad.rpt 第 3 行:運算式:第 1 字:文字的引號沒有結束"},
      {"kvreport 1\nband detail height=5\n box x=0 y=0 w=1 h=1 fill=purplish\nend\n",
       "bad.rpt 第 3 行:'purplish' 不是顏色(#RRGGBB)"},
      {"kvreport 1\nband detail height=5\n field x=0 y=0 w=1 h=1 title=\"a\nend\n", "bad.rpt 第 3 行:引號內的文字沒有結束"},
      {"kvreport 1\nend\n", "bad.rpt 第 2 行:'end' 前面沒有開始的區段"},
      {"kvreport 1\nband detail height=5\n line x=0 y=0 x2=1 y2=1 when=\"a =\"\nend\n",
       "bad.rpt 第 3 行:when 條件:第 4 字:結尾缺少值"},
      {"kvreport 1\nbands detail height=5\n", "bad.rpt 第 2 行:不明的敘述 'bands'"},
      {"kvreport 1\nband groupheader day height=5\nend\n", "bad.rpt 第 2 行:沒有群組 'day'(請先宣告群組)"},
      {"kvreport 1\ngroup day\n", "bad.rpt 第 2 行:group 的 ':' 後面需要運算式"},
      {"kvreport 1\ntotal s median : x\n", "bad.rpt 第 2 行:不明的統計種類 'median'(sum count avg min max)"},
      {"kvreport 1\ntotal s sum reset=day : x\n", "bad.rpt 第 2 行:reset=day:沒有這個群組(請先宣告群組)"},
      {"kvreport 1\ntotal s sum\n", "bad.rpt 第 2 行:total sum 的 ':' 後面需要運算式"},
      {"kvreport 1\nband detail height=5\nend\nband detail height=5\nend\n", "bad.rpt 第 4 行:區段 detail 重複定義"},
      {"kvreport 1\nband pageheader height=5\nend\n", "bad.rpt 第 3 行:配置沒有 detail 區段"},
      {"kvreport 1\npage width=100 height=50 top=5 bottom=5\nband pageheader height=20\nend\nband detail height=30\nend\n",
       "bad.rpt 第 5 行:頁首、頁尾與明細區段的高度超過頁面"},
      {"kvreport 1\nband detail height=5 newpage\nend\n",
       "bad.rpt 第 2 行:newpage 只用於 title 與 summary 區段(群組請寫在 'group' 上)"},
      {"kvreport 1\nlabel width=10 height=10\n", "bad.rpt 第 2 行:'label' 只能用在標籤配置(kvlabel 1)"},
      {"kvlabel 1\nband label\nend\n", "bad.rpt 第 3 行:標籤配置需要 'label' 敘述"},
      {"kvlabel 1\nlabel width=100 height=40 across=3\nband label\nend\n",
       "bad.rpt 第 2 行:3 x 1 張 100 x 40 mm 的標籤放不進頁面"},
      {"kvlabel 1\ngroup g : a\n", "bad.rpt 第 2 行:標籤配置不能有群組"},
      {"kvreport 1\ndateformat \"yy/MM/dd\"\n", "bad.rpt 第 2 行:dateformat 必須以四位數顯示年份(yyyy)"},
      {"kvreport 1\ndateformat \"MM/dd\"\n", "bad.rpt 第 2 行:dateformat 必須以四位數顯示年份(yyyy)"},
      {"kvlabel 1\nband detail height=5\nend\n", "bad.rpt 第 2 行:標籤配置只有一個區段:label"},
  };
  for (const BadCase& c : cases) {
    auto r = parseLayout(QString::fromUtf8(c.text), QStringLiteral("bad.rpt"));
    // Asserted, as a text that parses has no error message to compare; the failing text is printed
    // to find its row.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.status().message(), c.message) << c.text;
  }
}

// A name is looked up without regard to letter case and without its extension, in a directory of
// the path or in its rpt subdirectory.
TEST(LayoutTest, FoundByNameOnTheSearchPath) {
  const QString root = scratchDir(QStringLiteral("layout_find"));
  QDir(root).mkpath(QStringLiteral("a/rpt"));
  QDir(root).mkpath(QStringLiteral("b"));
  // The ASSERT leaves only this lambda, not the test. The file is closed when f goes out of scope,
  // so it is complete on disk before it is looked for, and WriteOnly empties a file left from an
  // earlier run.
  auto write = [](const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  // A UTF-8 file with a byte-order mark and CR LF line ends still parses.
  write(root + "/a/rpt/RPDAYQZCRM.rpt",
        "\xEF\xBB\xBFkvreport 1\r\nband detail height=5\r\n text x=0 y=0 w=9 h=5 : \"\xE6\x98\x8E\"\r\nend\r\n");
  write(root + "/b/lplabelt.lbl", "kvlabel 1\nlabel width=50 height=20\nband label\nend\n");
  // The first directory does not exist and must be passed over without an error.
  const QStringList path = {root + "/none", root + "/b", root + "/a"};
  // The path comes back with the letters the file has on disk, not those of the name asked for.
  EXPECT_EQ(findLayout("rpdayqzcrm", path), root + "/a/rpt/RPDAYQZCRM.rpt");
  EXPECT_EQ(findLayout("LPLABELT", path), root + "/b/lplabelt.lbl");
  // A name that is not found gives an empty path here; the error is made by loadLayoutByName().
  EXPECT_TRUE(findLayout("rpother", path).isEmpty());

  auto l = loadLayoutByName("rpdayqzcrm", path);
  ASSERT_TRUE(l.ok()) << l.status().message();
  // Only the quoted character is left, so the carriage return did not stick to the expression. The
  // byte-order mark did not stick to kvreport either, or the first statement would have been
  // refused.
  EXPECT_EQ(l->detail->elements[0].expr.text(), QStringLiteral("\"明\""));
  auto missing = loadLayoutByName("rpother", path);
  ASSERT_FALSE(missing.ok());
  // The code keeps a layout that does not exist apart from one that cannot be read.
  EXPECT_EQ(missing.status().code(), kv::Code::kNotFound);
  EXPECT_EQ(missing.status().message(), "搜尋路徑中找不到報表配置檔 rpother(.rpt 或 .lbl)");
}

}  // namespace
}  // namespace kv::report
