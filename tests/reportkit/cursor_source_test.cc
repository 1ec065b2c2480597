// The report data source over a cursor: values converted at the boundary,
// nulls kept, rows read in any order, deleted rows left out, and a report
// rendered over a result table.
#include "reportkit/cursor_source.h"

#include <gtest/gtest.h>

#include <QDate>

#include "engine/big5.h"
#include "engine/table_copy.h"
#include "engine/workspace.h"
#include "reportkit_util.h"

namespace kv::report {
namespace {

using testing::ensureApp;
using testing::mustParse;
using testing::mustRender;
using testing::pageTexts;
using testing::scratchDir;

std::string b5(const char* utf8) { return kv::big5::fromUtf8(utf8); }

class CursorSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    dir_ = scratchDir(QStringLiteral("cursor_source")).toStdString();
    path_ = dir_ + "/rows";
    auto t = kv::createResultTable(path_, {{"name", 'C', 12},
                                           {"amount", 'N', 10, 2},
                                           {"qty", 'N', 5, 0},
                                           {"day", 'D', 8},
                                           {"done", 'L', 1},
                                           {"note", 'M', 4}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    struct Row {
      kv::Value name, amount, qty, day, done, note;
    };
    const std::vector<Row> rows = {
        {kv::Value::text(b5("王小明")), kv::Value::decimal(*kv::Decimal::parse("12.50")),
         kv::Value::decimal(kv::Decimal::fromInt(3)), kv::Value::date(*kv::Date::fromYmd(2024, 2, 29)),
         kv::Value::boolean(true), kv::Value::text(b5("第一行\r\n第二行"))},
        // A row a join left without a match: nulls, not blanks.
        {kv::Value::null(), kv::Value::null(), kv::Value::null(), kv::Value::null(), kv::Value::null(),
         kv::Value::null()},
        {kv::Value::text("abc"), kv::Value::decimal(*kv::Decimal::parse("-0.05")),
         kv::Value::decimal(kv::Decimal::fromInt(-7)), kv::Value::date(kv::Date()), kv::Value::boolean(false),
         kv::Value::text("")},
        {kv::Value::text(b5("刪除")), kv::Value::null(), kv::Value::null(), kv::Value::null(),
         kv::Value::null(), kv::Value::null()},
    };
    for (const Row& r : rows) {
      std::string rec = t.value()->blankRecord();
      const kv::Value* vs[] = {&r.name, &r.amount, &r.qty, &r.day, &r.done, &r.note};
      for (int f = 0; f < 6; ++f) ASSERT_TRUE(kv::setValue(*t.value(), rec, f, *vs[f]).ok());
      ASSERT_TRUE(t.value()->append(rec).ok());
    }
    ASSERT_TRUE(t.value()->setDeleted(4, true).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }

  std::string dir_, path_;
};

TEST_F(CursorSourceTest, ValuesAreConvertedAndNullsKept) {
  kv::Workspace ws;
  auto c = ws.useTable(path_);
  ASSERT_TRUE(c.ok()) << c.status().message();
  CursorRowSource src(*c.value());
  ASSERT_TRUE(src.error().ok()) << src.error().message();
  ASSERT_EQ(src.rowCount(), 3);  // the deleted row is not shown
  ASSERT_EQ(src.fieldCount(), 6);
  EXPECT_EQ(src.fieldIndex(QStringLiteral("AMOUNT")), 1);

  // Read backwards first: every row must answer in any order.
  EXPECT_EQ(src.value(2, 0).toString(), QStringLiteral("abc         "));
  EXPECT_DOUBLE_EQ(src.value(2, 1).toDouble(), -0.05);
  EXPECT_EQ(src.value(2, 2).metaType(), QMetaType::fromType<kv::Decimal>());
  EXPECT_EQ(src.value(2, 2).toLongLong(), -7);
  EXPECT_EQ(src.value(2, 3).typeId(), QMetaType::QDate);
  EXPECT_FALSE(src.value(2, 3).toDate().isValid());  // the empty date
  EXPECT_EQ(src.value(2, 4), QVariant(false));

  EXPECT_EQ(src.value(0, 0).toString().trimmed(), QStringLiteral("王小明"));
  EXPECT_EQ(src.value(0, 1).metaType(), QMetaType::fromType<kv::Decimal>());
  EXPECT_EQ(src.value(0, 1).toString(), QStringLiteral("12.5"));
  EXPECT_DOUBLE_EQ(src.value(0, 1).toDouble(), 12.5);
  EXPECT_EQ(src.value(0, 3).toDate(), QDate(2024, 2, 29));
  EXPECT_EQ(src.value(0, 4), QVariant(true));
  EXPECT_EQ(src.value(0, 5).toString(), QStringLiteral("第一行\r\n第二行"));

  for (int f = 0; f < 6; ++f) EXPECT_FALSE(src.value(1, f).isValid()) << "field " << f;
  EXPECT_TRUE(src.error().ok());
}

// A row's fields are decoded as they are asked for; one asked for after the
// cursor was moved away (another row read, or the cursor moved by its
// owner between two pages) is still the field of its own row.
TEST_F(CursorSourceTest, FieldsAskedLaterAreTheirOwnRows) {
  kv::Workspace ws;
  auto c = ws.useTable(path_);
  ASSERT_TRUE(c.ok()) << c.status().message();
  CursorRowSource src(*c.value());
  ASSERT_EQ(src.rowCount(), 3);
  EXPECT_EQ(src.value(0, 0).toString().trimmed(), QStringLiteral("王小明"));
  ASSERT_TRUE(c.value()->goTop().ok());
  ASSERT_TRUE(c.value()->skip(2).ok());  // the owner moves it to the third row
  EXPECT_EQ(src.value(0, 1).toString(), QStringLiteral("12.5"));
  EXPECT_EQ(src.value(0, 5).toString(), QStringLiteral("第一行\r\n第二行"));
  EXPECT_EQ(src.value(2, 0).toString(), QStringLiteral("abc         "));
  ASSERT_TRUE(c.value()->goTop().ok());
  EXPECT_EQ(src.value(2, 2).toLongLong(), -7);
  EXPECT_EQ(src.value(2, 4), QVariant(false));
  EXPECT_TRUE(src.error().ok()) << src.error().message();
}

// Numbers reach the report as the exact decimals stored, even where a
// double could not hold them (the widest numeric fields).
TEST_F(CursorSourceTest, WidestNumbersArriveExactly) {
  const std::string path = dir_ + "/wide";
  const char* stored[][2] = {{"99999999999999999.99", "99999999999999999999"},
                             {"12345678901234567.89", "-9999999999999999999"},
                             {"-0.01", "0"}};
  {
    auto t = kv::createResultTable(path, {{"amount", 'N', 20, 2}, {"count", 'N', 20, 0}});
    ASSERT_TRUE(t.ok()) << t.status().message();
    for (const auto& row : stored) {
      std::string rec = t.value()->blankRecord();
      for (int f = 0; f < 2; ++f)
        ASSERT_TRUE(kv::setValue(*t.value(), rec, f, kv::Value::decimal(*kv::Decimal::parse(row[f]))).ok());
      ASSERT_TRUE(t.value()->append(rec).ok());
    }
    ASSERT_TRUE(t.value()->close().ok());
  }
  kv::Workspace ws;
  auto c = ws.useTable(path);
  ASSERT_TRUE(c.ok()) << c.status().message();
  CursorRowSource src(*c.value());
  ASSERT_EQ(src.rowCount(), 3);
  Layout layout = mustParse(QStringLiteral(
      "kvreport 1\n"
      "total s sum : amount\n"
      "band detail height=6\n"
      "  field x=0 y=0 w=180 h=6 : STR(amount, 20, 2) + \"|\" + STR(count, 20)\n"
      "end\n"
      "band summary height=6\n"
      "  field x=0 y=0 w=180 h=6 : STR(s, 20, 2)\n"
      "end\n"));
  const auto texts = pageTexts(mustRender(layout, src));
  ASSERT_EQ(texts.size(), 1u);
  QStringList want;
  for (const auto& row : stored)
    want << QString::fromLatin1(row[0]).rightJustified(20) + "|" + QString::fromLatin1(row[1]).rightJustified(20);
  // The sum, 112345678901234567.87, needs 21 places: in 20 STR gives it
  // with the one decimal that fits.
  want << QStringLiteral("112345678901234567.9");
  EXPECT_EQ(texts[0], want);
}

TEST_F(CursorSourceTest, ReportOverTheCursorPrintsTheRowsInOrder) {
  kv::Workspace ws;
  auto c = ws.useTable(path_);
  ASSERT_TRUE(c.ok());
  CursorRowSource src(*c.value());
  Layout layout = mustParse(QStringLiteral(
      "kvreport 1\n"
      "page size=A4\n"
      "total n count :\n"
      "total s sum : amount\n"
      "band detail height=6\n"
      "  field x=0 y=0 w=40 h=6 : IIF(ISNULL(name), \"(無)\", ALLTRIM(name))\n"
      "end\n"
      "band summary height=6\n"
      "  field x=0 y=0 w=80 h=6 : \"共\" + STR(n,2) + \"筆 \" + STR(s,8,2)\n"
      "end\n"));
  Document doc = mustRender(layout, src);
  auto texts = pageTexts(doc);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (QStringList{QStringLiteral("王小明"), QStringLiteral("(無)"), QStringLiteral("abc"),
                                   QStringLiteral("共 3筆    12.45")}));
}

}  // namespace
}  // namespace kv::report
