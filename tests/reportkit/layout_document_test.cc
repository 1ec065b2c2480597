// The layout document the designer edits: statements split and joined
// back, edits that rewrite only their own line, elements added and removed,
// fonts, caption literals, and the sample rows of the preview.
#include <QDate>
#include <gtest/gtest.h>

#include "reportkit/expr.h"
#include "reportkit/layout_document.h"
#include "reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using Ref = LayoutDocument::ElementRef;

// Elements are addressed below as {band, element}, counted from 0 in the order of this text: band
// 0 is the group header, 1 the detail, 2 the group footer. The header's field is indented by four
// blanks and the others by two, so that the indent of an added element can be checked. The
// replaced lines and the field names expected further down repeat parts of this text and must
// change with it.
const QString kText = QStringLiteral(
    "kvreport 1\n"
    "# 期間報表\n"
    "page size=A4 left=15 right=15 top=12 bottom=12\n"
    "font default size=10\n"
    "group day : tradedate\n"
    "total daysum sum reset=day : amount\n"
    "band groupheader day height=7\n"
    "    field x=0 y=0 w=60 h=6 : \"日期: \" + DTOC(tradedate)\n"
    "end\n"
    "band detail height=6\n"
    "  field x=0 y=0 w=30 h=6 : tradeno\n"
    "  text x=32 y=0 w=40 h=6 : \"客戶\"\n"
    "  line x=0 y=5 x2=180 y2=5 pen=0.3\n"
    "  field x=140 y=0 w=40 h=6 align=right format=\"999,999.99\" when=\"amount > 0\" : amount\n"
    "end\n"
    "band groupfooter day height=8\n"
    "  field x=140 y=1 w=40 h=6 align=right : STR(daysum, 12, 2)\n"
    "end\n");

// The joined form puts the keyword first, then the bare words, then the attributes in their given
// order, then the expression. So stretch moves ahead of x= although it was written after h=.
// Attribute names become lower case while the keyword keeps its letters.
TEST(LayoutStatements, SplitAndJoinKeepWordsAttributesAndExpression) {
  struct Case {
    const char* line;
    const char* joined;
  };
  // Quotes are written only where the value needs them: yyyy/MM/dd loses its quotes, while a font
  // family with blanks keeps them. In the last row the value is a"b\c; the quote and the backslash
  // inside it are each escaped with a backslash, and they must survive the way back.
  const Case cases[] = {
      {"field x=0 y=0 w=30 h=6 : tradeno", "field x=0 y=0 w=30 h=6 : tradeno"},
      {"  FIELD X=1.5  y=0 w=3 h=6 stretch :  ALLTRIM(a) + \":\"", "FIELD stretch x=1.5 y=0 w=3 h=6 : ALLTRIM(a) + \":\""},
      {"font head family=\"AR PL UMing TW\" size=16 bold", "font head bold family=\"AR PL UMing TW\" size=16"},
      {"dateformat \"yyyy/MM/dd\"", "dateformat yyyy/MM/dd"},
      {"box x=0 y=0 w=1 h=1 when=\"a = 'x y'\" fill=#FF0000", "box x=0 y=0 w=1 h=1 when=\"a = 'x y'\" fill=#FF0000"},
      {"text x=0 y=0 w=1 h=1 format=\"a\\\"b\\\\c\" : 'q'", "text x=0 y=0 w=1 h=1 format=\"a\\\"b\\\\c\" : 'q'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto st = splitLayoutStatement(QString::fromUtf8(c.line));
    ASSERT_TRUE(st.ok()) << st.status().message();
    const QString joined = joinLayoutStatement(st.value());
    EXPECT_EQ(joined, QString::fromUtf8(c.joined));
    // Joining is stable: the joined line splits to the same statement.
    auto again = splitLayoutStatement(joined);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().words, st.value().words);
    EXPECT_EQ(again.value().attrs, st.value().attrs);
    EXPECT_EQ(again.value().expr, st.value().expr);
  }
  // The colon here lies inside the open quotes, so it must not be taken as the start of the
  // expression; the split fails instead.
  EXPECT_FALSE(splitLayoutStatement(QStringLiteral("text x=\"open : 1")).ok());
}

TEST(LayoutDocument, EditsRewriteOnlyTheirOwnLines) {
  auto d = LayoutDocument::fromText(kText, QStringLiteral("rpday.rpt"));
  ASSERT_TRUE(d.ok()) << d.status().message();
  LayoutDocument doc = std::move(d).value();
  // A document without edits gives back its text exactly, with the comment line and the uneven
  // indents.
  EXPECT_EQ(doc.text(), kText);
  EXPECT_FALSE(doc.modified());
  ASSERT_EQ(doc.bands().size(), 3u);
  EXPECT_EQ(doc.bands()[0].title, QStringLiteral("groupheader day"));
  EXPECT_EQ(doc.elementCount(1), 4);
  EXPECT_EQ(doc.kind({1, 2}), QStringLiteral("line"));
  // {1, 1} is a single quoted literal. {0, 0} also begins with one but goes on with +
  // DTOC(tradedate), so it is not a caption.
  EXPECT_TRUE(doc.isCaption({1, 1}));
  EXPECT_EQ(doc.caption({1, 1}), QStringLiteral("客戶"));
  EXPECT_FALSE(doc.isCaption({0, 0}));

  doc.setCaption({1, 1}, QStringLiteral("客戶名稱"));
  // The step of -10 would take y from 5 to -5, so it is cut to -5 and both ends land on 0. x and
  // x2 each move by 2.5.
  doc.moveBy({1, 2}, 2.5, -10);  // a line keeps its length and stays in the band
  // Numbers are written with one decimal, so 120.25 appears as 120.3 in the expected line.
  doc.setNumber({1, 3}, "x", 120.25);
  // A null text removes the attribute.
  doc.setAttr({1, 3}, "when", QString());
  doc.setFlag({1, 3}, "stretch", true);
  doc.setBandHeight(1, 7);
  EXPECT_TRUE(doc.modified());
  // The expected text is made from kText by swapping single lines, so a change to another line
  // fails the comparison. replace() does nothing when its search text is not found, so a line here
  // that no longer matches kText fails too.
  QString want = kText;
  want.replace(QStringLiteral("  text x=32 y=0 w=40 h=6 : \"客戶\""), QStringLiteral("  text x=32 y=0 w=40 h=6 : \"客戶名稱\""));
  want.replace(QStringLiteral("  line x=0 y=5 x2=180 y2=5 pen=0.3"), QStringLiteral("  line x=2.5 y=0 x2=182.5 y2=0 pen=0.3"));
  want.replace(QStringLiteral("  field x=140 y=0 w=40 h=6 align=right format=\"999,999.99\" when=\"amount > 0\" : amount"),
               QStringLiteral("  field stretch x=120.3 y=0 w=40 h=6 align=right format=999,999.99 : amount"));
  // Changing the height rewrites the band's opening line and leaves its elements as they are.
  want.replace(QStringLiteral("band detail height=6"), QStringLiteral("band detail height=7"));
  EXPECT_EQ(doc.text(), want);
  // The edited text must also still parse as a layout, which comparing texts alone would not show.
  ASSERT_TRUE(doc.layout().ok()) << doc.layout().status().message();
  EXPECT_TRUE(doc.layout().value().detail->elements[3].stretch);

  // An element added goes before its band's end, with the band's indent.
  const Ref added = doc.addElement(0, QStringLiteral("box"));
  EXPECT_EQ(added, (Ref{0, 1}));
  EXPECT_TRUE(doc.text().contains(QStringLiteral("    box x=0 y=0 w=30 h=6\nend\nband detail")));
  // Removing the box first brings band 0 back to one element, and the next removal is in band 1,
  // so neither reference is stale when used.
  doc.removeElement(added);
  doc.removeElement({1, 0});
  EXPECT_EQ(doc.elementCount(1), 3);
  // A reference is a position: with the first field gone, the text that was {1, 1} is now {1, 0}.
  EXPECT_EQ(doc.kind({1, 0}), QStringLiteral("text"));
  ASSERT_TRUE(doc.layout().ok());
}

// A new document already has the default font and an empty detail band, so it can be edited at
// once.
TEST(LayoutDocument, FontsAreChangedOrAddedBeforeTheBands) {
  LayoutDocument doc;
  EXPECT_EQ(doc.fontNames(), QStringList{QStringLiteral("default")});
  // head is set before default, yet the default line comes first in the text. The empty family of
  // the second font is left out of its statement.
  doc.setFont(QStringLiteral("head"), FontSpec{QStringLiteral("AR PL UMing TW"), 16, true, false});
  doc.setFont(QStringLiteral("default"), FontSpec{{}, 9, false, false});
  EXPECT_EQ(doc.fontNames(), (QStringList{QStringLiteral("default"), QStringLiteral("head")}));
  EXPECT_EQ(doc.font(QStringLiteral("head")), (FontSpec{QStringLiteral("AR PL UMing TW"), 16, true, false}));
  EXPECT_EQ(doc.text(), QStringLiteral("kvreport 1\n"
                                       "page size=A4 left=10 top=10 right=10 bottom=10\n"
                                       "font default size=9\n"
                                       "font head bold family=\"AR PL UMing TW\" size=16\n"
                                       "band detail height=6\n"
                                       "end\n"));
  // An element can only use a font declared above it, so this parses only because the font lines
  // stand before the band.
  const Ref t = doc.addElement(0, QStringLiteral("text"));
  doc.setAttr(t, "font", QStringLiteral("head"));
  auto layout = doc.layout();
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  EXPECT_EQ(layout.value().detail->elements[0].font.size, 16);
}

// The sample with both quote marks is the hard one, as neither mark can simply enclose it. The
// literal must parse and evaluate to the same text.
TEST(LayoutDocument, CaptionLiteralsHoldAnyText) {
  ensureApp();
  for (const QString& text : {QStringLiteral("客戶"), QStringLiteral("a \"b\""), QStringLiteral("it's"),
                              QStringLiteral("both \" and '"), QString()}) {
    SCOPED_TRACE(text.toStdString());
    auto e = Expression::parse(textLiteral(text));
    ASSERT_TRUE(e.ok()) << e.status().message();
    struct None : ExprScope {
      int resolve(const QString&) const override { return -1; }
      QVariant fetch(int) const override { return {}; }
    } none;
    Expression x = e.value();
    // No unknown names means that no part of the text slipped out of its quotes and was read as a
    // field.
    EXPECT_TRUE(x.bind(none).isEmpty());
    EXPECT_EQ(x.eval(none).toString(), text);
  }
}

// The type of a sample value follows from how the layout uses the name: tradedate goes into DTOC
// and must be a date, and amount is summed and compared with 0 and must be a number. tradeno is
// only printed, so it is a text made of the name and the row number from 1.
TEST(SampleRows, EveryNameTheLayoutReadsIsAFieldOfATypeThatEvaluates) {
  ensureApp();
  const Layout layout = testing::mustParse(kText);
  const MemoryRowSource rows = sampleRows(layout, 3);
  ASSERT_EQ(rows.rowCount(), 3);
  QStringList names;
  for (int f = 0; f < rows.fieldCount(); ++f) names << rows.fieldName(f);
  // Sorted so that the test does not depend on the order of the fields.
  names.sort();
  // daysum is a total, not a field.
  EXPECT_EQ(names, (QStringList{QStringLiteral("amount"), QStringLiteral("tradedate"), QStringLiteral("tradeno")}));
  EXPECT_EQ(rows.value(0, rows.fieldIndex("tradedate")).typeId(), QMetaType::QDate);
  EXPECT_TRUE(isNumber(rows.value(0, rows.fieldIndex("amount"))));
  EXPECT_EQ(rows.value(1, rows.fieldIndex("tradeno")).toString(), QStringLiteral("tradeno 2"));
  // The layout runs over them.
  const Document doc = testing::mustRender(layout, rows);
  // Row 0 carries "tradeno 1". Rendering evaluates the expressions with the sample values, so a
  // value of the wrong type would fail here.
  EXPECT_TRUE(testing::pageTexts(doc).front().contains(QStringLiteral("tradeno 1")));
}

}  // namespace
}  // namespace kv::report
