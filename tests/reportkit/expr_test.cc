// The layout expression language: values, functions, null rules and errors.
#include <gtest/gtest.h>

#include <QDate>
#include <QHash>

#include "reportkit/expr.h"

namespace kv::report {
namespace {

// A scope over a fixed set of names.
class MapScope : public ExprScope {
 public:
  MapScope() {
    add("ctmname", QStringLiteral("  王小明  "));
    add("Amount", 1234567.891);
    add("qty", 3);
    add("neg", -42.5);
    add("zero", 0);
    add("tradedate", QDate(2026, 3, 9));
    add("closemk", QStringLiteral("1"));
    add("nullval", QVariant());
    add("flag", true);
    add("code", QStringLiteral("A001      "));
  }
  void add(const QString& name, const QVariant& v) {
    names_ << name.toLower();
    values_ << v;
  }
  int resolve(const QString& lower) const override { return int(names_.indexOf(lower)); }
  QVariant fetch(int slot) const override { return values_.at(slot); }

 private:
  QStringList names_;
  QVariantList values_;
};

QString evalText(const QString& text) {
  auto e = Expression::parse(text);
  if (!e) return QStringLiteral("PARSE: ") + QString::fromStdString(e.status().message());
  MapScope scope;
  Expression x = e.value();
  const QStringList unknown = x.bind(scope);
  if (!unknown.isEmpty()) return QStringLiteral("UNKNOWN: ") + unknown.join(',');
  try {
    const QVariant v = x.eval(scope);
    if (!v.isValid()) return QStringLiteral("<null>");
    return displayText(v);
  } catch (const ExprError& err) {
    return QStringLiteral("ERROR: ") + QString::fromUtf8(err.what());
  }
}

struct Case {
  const char* expr;
  const char* want;
};

TEST(ExprTest, ValuesFunctionsAndOperators) {
  const Case cases[] = {
      // literals, names without letter case, concatenation and arithmetic
      {"123", "123"},
      {"12.50", "12.5"},
      {"'單引號' + \"雙引號\"", "單引號雙引號"},
      {"ALLTRIM(CTMNAME) + '先生'", "王小明先生"},
      {"qty * 2 + 1", "7"},
      {"-neg / 2", "21.25"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3.5"},
      // trims, case, substrings
      {"'[' + LTRIM(ctmname) + ']'", "[王小明  ]"},
      {"'[' + RTRIM(ctmname) + ']'", "[  王小明]"},
      {"'[' + TRIM(code) + ']'", "[A001]"},
      {"UPPER('abc') + LOWER('XY')", "ABCxy"},
      {"LEN(ALLTRIM(ctmname))", "3"},
      {"LEFT('abcdef', 2) + RIGHT('abcdef', 2)", "abef"},
      {"SUBSTR('abcdef', 2, 3)", "bcd"},
      {"SUBSTR('abcdef', 4)", "def"},
      {"PADL('7', 3, '0') + PADR('x', 3) + '|'", "007x  |"},
      {"'[' + SPACE(2) + ']'", "[  ]"},
      // STR: width, decimals, rounding half away from zero, overflow
      {"STR(42)", "        42"},
      {"STR(3.14159, 6, 2)", "  3.14"},
      {"STR(2.675, 5, 2)", " 2.68"},
      {"STR(-2.5, 4)", "  -3"},
      {"STR(123456, 3)", "***"},
      {"STR(3.14159, 4, 2)", "3.14"},
      {"VAL('12.5abc') + 1", "13.5"},
      {"ROUND(2.345, 2)", "2.35"},
      {"INT(-7.9)", "-7"},
      {"ABS(neg)", "42.5"},
      // dates with four-digit years
      {"DTOC(tradedate)", "2026/03/09"},
      {"DTOS(tradedate)", "20260309"},
      {"YEAR(tradedate) * 100 + MONTH(tradedate)", "202603"},
      {"DAY(tradedate + 30)", "8"},
      {"tradedate - {tradedate}", "PARSE: column 13: unexpected '{'"},
      {"TTOC(tradedate)", "2026/03/09 00:00:00"},
      // TRANSFORM pictures
      {"TRANSFORM(Amount, '999,999,999.99')", "  1,234,567.89"},
      {"TRANSFORM(1234.5, '999,999.99')", "  1,234.50"},
      {"TRANSFORM(12.5, '999,999.99')", "     12.50"},
      {"TRANSFORM(neg, '9,999.9')", "  -42.5"},
      {"TRANSFORM(1234567, '999,999')", "*******"},
      {"TRANSFORM(-999, '999')", "***"},
      {"TRANSFORM(0, '@Z 999.99') + '|'", "      |"},
      {"TRANSFORM(0.5, '999.99')", "  0.50"},
      {"TRANSFORM('a1b2', '@!')", "A1B2"},
      {"TRANSFORM('0912345678', '9999-999-999')", "0912-345-678"},
      {"TRANSFORM(tradedate)", "2026/03/09"},
      {"TRANSFORM(qty)", "3"},
      // conditions
      {"IIF(closemk = '1', '完服', '未完服')", "完服"},
      {"IIF(qty > 5, 1/zero, 'lazy')", "lazy"},
      {"code = 'A001'", ".T."},
      {"code == 'A001'", ".F."},
      {"code <> 'A002' AND qty >= 3", ".T."},
      {"qty < 3 OR NOT flag", ".F."},
      {"qty != 3 .OR. .NOT. .F.", ".T."},
      {"qty # 4", ".T."},
      {"'小明' $ ctmname", ".T."},
      {"tradedate > tradedate - 1", ".T."},
      {"EMPTY(zero) AND EMPTY('   ') AND EMPTY(nullval) AND NOT EMPTY(qty)", ".T."},
      // null rules
      {"nullval", "<null>"},
      {"nullval + '文字'", "文字"},
      {"nullval + 1", "<null>"},
      {"ALLTRIM(nullval)", "<null>"},
      {"nullval = nullval", ".F."},
      {"ISNULL(nullval) AND NOT ISNULL(qty)", ".T."},
      {"NVL(nullval, '無')", "無"},
      {"IIF(nullval, 'y', 'n')", "n"},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(QString::fromUtf8(c.expr)).toStdString(), c.want) << c.expr;
}

TEST(ExprTest, ErrorsNameTheirCause) {
  const Case cases[] = {
      {"", "PARSE: column 1: value expected at the end"},
      {"1 +", "PARSE: column 4: value expected at the end"},
      {"'open", "PARSE: column 1: text not closed"},
      {"(1 + 2", "PARSE: column 7: ')' expected"},
      {"FOO(1)", "PARSE: column 1: unknown function FOO()"},
      {"STR()", "PARSE: column 1: STR() takes 1 to 3 argument(s), not 0"},
      {"IIF(1, 2)", "PARSE: column 1: IIF() takes 3 argument(s), not 2"},
      {"1 2", "PARSE: column 3: unexpected '2'"},
      {"qty AND", "PARSE: column 8: value expected at the end"},
      {"nosuchfield + 1", "UNKNOWN: nosuchfield"},
      {"ctmname * 2", "ERROR: * needs a number"},
      {"qty + 'x'", "ERROR: + cannot join a text with a number"},
      {"qty / zero", "ERROR: division by zero"},
      {"DTOC(qty)", "ERROR: DTOC() needs a date"},
      {"qty < 'a'", "ERROR: cannot compare a number with a text"},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(QString::fromUtf8(c.expr)).toStdString(), c.want) << c.expr;
}

TEST(ExprTest, BindingOneCopyLeavesOthersAlone) {
  auto parsed = Expression::parse(QStringLiteral("qty + 1"));
  ASSERT_TRUE(parsed.ok());
  Expression a = parsed.value(), b = parsed.value();
  MapScope full;
  class Empty : public ExprScope {
    int resolve(const QString&) const override { return -1; }
    QVariant fetch(int) const override { return {}; }
  } none;
  EXPECT_TRUE(a.bind(full).isEmpty());
  EXPECT_EQ(b.bind(none), QStringList{QStringLiteral("qty")});
  EXPECT_EQ(a.eval(full).toDouble(), 4.0);
}

}  // namespace
}  // namespace kv::report
