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
  // The blanks and types here are chosen for the tables below. ctmname has two blanks on each
  // side, so LTRIM and RTRIM give different results, and code is filled with blanks to ten
  // characters, which is what makes code = 'A001' true and code == 'A001' false. closemk is the
  // text "1", not a number, because it is compared with '1' and comparing a number with a text is
  // an error.
  MapScope() {
    add("ctmname", QStringLiteral("  王小明  "));
    add("Amount", 1234567.891);
    add("qty", 3);
    add("neg", -42.5);
    add("zero", 0);
    add("tradedate", QDate(2026, 3, 9));
    add("closemk", QStringLiteral("1"));
    // An invalid QVariant is the null of the language; the null rules are tested through this
    // name.
    add("nullval", QVariant());
    add("flag", true);
    add("code", QStringLiteral("A001      "));
  }
  // The two lists grow together, so a name's position in names_ is also the slot of its value in
  // values_. Names are stored in lower case because resolve() is asked with lower-case names.
  void add(const QString& name, const QVariant& v) {
    names_ << name.toLower();
    values_ << v;
  }
  // indexOf() gives -1 for a name that was not added, and bind() then lists that name as unknown.
  // The comparison minds letter case, so CTMNAME is found only because the expression asks for
  // ctmname.
  int resolve(const QString& lower) const override { return int(names_.indexOf(lower)); }
  // The slot must be one that resolve() gave; at() does not accept -1. evalText() keeps to this by
  // returning before eval() when a name is unknown.
  QVariant fetch(int slot) const override { return values_.at(slot); }

 private:
  QStringList names_;
  QVariantList values_;
};

// Runs parse, bind and eval, and turns whatever happens into one text, so that values and errors
// fit the same tables. The prefix shows which step stopped: PARSE for the grammar, UNKNOWN for
// names, ERROR for the evaluation.
QString evalText(const QString& text) {
  auto e = Expression::parse(text);
  if (!e) return QStringLiteral("PARSE: ") + QString::fromStdString(e.status().message());
  MapScope scope;
  Expression x = e.value();
  // Binding comes before eval() because it ties the names to the slots that fetch() reads.
  const QStringList unknown = x.bind(scope);
  if (!unknown.isEmpty()) return QStringLiteral("UNKNOWN: ") + unknown.join(',');
  try {
    const QVariant v = x.eval(scope);
    // Null has its own mark, so a case that expects null cannot pass with an empty text.
    if (!v.isValid()) return QStringLiteral("<null>");
    return displayText(v);
  } catch (const ExprError& err) {
    return QStringLiteral("ERROR: ") + QString::fromUtf8(err.what());
  }
}

// want is the text evalText() gives, prefix included. Both members are UTF-8: expr is decoded with
// fromUtf8, and want is compared with the bytes of toStdString().
struct Case {
  const char* expr;
  const char* want;
};

// Some results need working out. 1250 rounds to 1300 and -1249 to -1200 at two places left of the
// point, so their sum is 100. 2.675 gives 2.68 although the nearest double lies just below it, so
// a result of 2.67 means the rounding was done in binary. 2026-03-09 plus 30 days is 8 April. In
// IIF(qty > 5, 1/zero, 'lazy') the division must not be evaluated, or the row would show an error.
TEST(ExprTest, ValuesFunctionsAndOperators) {
  // A numeric picture fixes the width of the result: 1,234.50 takes 8 of the 10 places of
  // '999,999.99' and gets two blanks in front, and for 12.50 the unused comma turns blank too. The
  // sign needs a place of its own, so -999 in '999' gives stars.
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
      // No nudge that grows with the value: what a user typed is what rounds.
      {"STR(50000000, 18, 2)", "       50000000.00"},
      {"STR(4999999.99, 18, 2)", "        4999999.99"},
      {"ROUND(50000000, 2)", "50000000"},
      {"ROUND(1250, -2) + ROUND(-1249, -2)", "100"},
      {"STR(Amount, 12, 3)", " 1234567.891"},  // a double read as the decimal it stands for
      {"0.1 + 0.2 = 0.3", ".T."},
      {"1 / 3 * 3", "1"},  // shown with six decimals at most
      {"STR(1 / 3, 20, 18)", "0.333333333333333333"},
      {"VAL('12.5abc') + 1", "13.5"},
      {"ROUND(2.345, 2)", "2.35"},
      {"INT(-7.9)", "-7"},
      {"ABS(neg)", "42.5"},
      // dates with four-digit years
      {"DTOC(tradedate)", "2026/03/09"},
      {"DTOS(tradedate)", "20260309"},
      {"YEAR(tradedate) * 100 + MONTH(tradedate)", "202603"},
      {"DAY(tradedate + 30)", "8"},
      {"tradedate - {tradedate}", "PARSE: 第 13 字:多出的 '{'"},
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

// Positions count characters from 1, and a missing value is reported just past the end: "1 +" has
// three characters, so the message says 4. A wrong function name or argument count is found by the
// parser, an unknown field when binding, and a wrong type or a zero divisor only when evaluating.
TEST(ExprTest, ErrorsNameTheirCause) {
  // The limit of 38 digits shows at two steps: a literal of 39 digits is refused by the parser,
  // while two literals of 20 digits parse and their product of 40 digits fails in eval().
  const Case cases[] = {
      {"", "PARSE: 第 1 字:結尾缺少值"},
      {"1 +", "PARSE: 第 4 字:結尾缺少值"},
      {"'open", "PARSE: 第 1 字:文字的引號沒有結束"},
      {"(1 + 2", "PARSE: 第 7 字:缺少 ')'"},
      {"FOO(1)", "PARSE: 第 1 字:不明的函數 FOO()"},
      {"STR()", "PARSE: 第 1 字:STR() 需要 1 到 3 個參數,不是 0 個"},
      {"IIF(1, 2)", "PARSE: 第 1 字:IIF() 需要 3 個參數,不是 2 個"},
      {"1 2", "PARSE: 第 3 字:多出的 '2'"},
      {"qty AND", "PARSE: 第 8 字:結尾缺少值"},
      {"nosuchfield + 1", "UNKNOWN: nosuchfield"},
      {"ctmname * 2", "ERROR: * 需要數字"},
      {"qty + 'x'", "ERROR: + 無法連接文字與數字"},
      {"qty / zero", "ERROR: 除數為零"},
      {"DTOC(qty)", "ERROR: DTOC() 需要日期"},
      {"qty < 'a'", "ERROR: 無法比較數字與文字"},
      {"99999999999999999999 * 99999999999999999999", "ERROR: * 的結果超出 38 位數"},
      {"123456789012345678901234567890123456789", "PARSE: 第 1 字:數字 '123456789012345678901234567890123456789' 錯誤"},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(QString::fromUtf8(c.expr)).toStdString(), c.want) << c.expr;
}

// A negative count gives an empty text. Without the max() the cast to size_t would turn it into a
// huge length.
std::string digits(int n, char c) { return std::string(size_t(std::max(n, 0)), c); }

// Pads on the left as STR does; a text already as wide as the field comes back unchanged.
std::string right(const std::string& s, int width) { return digits(width - int(s.size()), ' ') + s; }

// Values near every power of ten up to the widest numeric field (20
// positions): STR, ROUND and TRANSFORM round half away from zero on the
// decimal digits, and arithmetic stays exact, at 1 digit as at 17.
TEST(ExprTest, RoundingIsExactNearEveryPowerOfTen) {
  // x is pasted into the expression without quotes, so the parser reads the digits themselves and
  // no double of the test stands between.
  struct Near {
    std::string x;     // as typed
    std::string want;  // rounded to 2 decimals
  };
  // n is the number of digits before the point. It stops at 17 because 17 digits, the point and
  // two decimals fill the 20 positions exactly.
  for (int n = 1; n <= 17; ++n) {
    const std::string p = "1" + digits(n - 1, '0');  // 10^(n-1), n digits
    const std::string nines = digits(n, '9');
    // For n = 3 the rows are 100.005 to 100.01, 100.0049999 to 100.00, 999.994 to 999.99, 500 to
    // 500.00, 499.99 unchanged and 499.985 to 499.99.
    std::vector<Near> near = {
        {p + ".005", p + ".01"},
        {p + ".0049999", p + ".00"},
        {nines + ".994", nines + ".99"},
        {"5" + digits(n - 1, '0'), "5" + digits(n - 1, '0') + ".00"},
        {"4" + digits(n - 1, '9') + ".99", "4" + digits(n - 1, '9') + ".99"},
        {"4" + digits(n - 1, '9') + ".985", "4" + digits(n - 1, '9') + ".99"},
    };
    // These results are one character longer, by a carry (99.995 becomes 100.00) or by a sign.
    // With n = 16 they fill the 20 positions; with 17 they would overflow into stars.
    if (n <= 16) {
      near.push_back({nines + ".995", "1" + digits(n, '0') + ".00"});
      near.push_back({"-" + p + ".005", "-" + p + ".01"});
      near.push_back({"-" + p + ".0049", "-" + p + ".00"});
    }
    // A carry and a sign together cost two characters, so this row ends at n = 15.
    if (n <= 15) near.push_back({"-" + nines + ".995", "-1" + digits(n, '0') + ".00"});
    for (const Near& c : near) {
      SCOPED_TRACE(c.x);
      const QString x = QString::fromStdString(c.x);
      EXPECT_EQ(evalText("STR(" + x + ", 20, 2)").toStdString(), right(c.want, 20));
      // The comparison is made inside the language, so this checks the rounded number itself and
      // not the way it is displayed.
      EXPECT_EQ(evalText("ROUND(" + x + ", 2) = " + QString::fromStdString(c.want)).toStdString(), ".T.");
      // The picture is 17 nines, a point and two nines, 20 places in all, so the text must equal
      // that of STR with width 20.
      EXPECT_EQ(evalText("TRANSFORM(" + x + ", '" + QString::fromStdString(digits(17, '9')) + ".99')").toStdString(),
                right(c.want, 20));
    }
    // Sums and differences at the power itself.
    const std::string below = n == 1 ? "0.99" : digits(n - 1, '9') + ".99";
    // Crossing the power changes the number of digits: for n = 3, 100 - 0.01 gives 99.99, and
    // adding 0.01 leads back to 100.00. n = 1 is written as 0.99 because an empty run of nines
    // would lack the leading zero. At n = 17 the values have 19 significant digits, more than a
    // double can hold.
    EXPECT_EQ(evalText(QString::fromStdString("STR(" + p + " - 0.01, 20, 2)")).toStdString(), right(below, 20)) << n;
    EXPECT_EQ(evalText(QString::fromStdString("STR(" + below + " + 0.01, 20, 2)")).toStdString(), right(p + ".00", 20))
        << n;
  }
  // The widest integer field: 20 digits.
  const Case widest[] = {
      {"STR(99999999999999999999, 20)", "99999999999999999999"},
      {"STR(-9999999999999999999, 20)", "-9999999999999999999"},
      {"STR(9999999999999999999.5, 20)", "10000000000000000000"},
      {"STR(99999999999999999999.5, 20)", "********************"},
      {"STR(12345678901234567890 - 1, 20)", "12345678901234567889"},
      {"STR(99999999999999999.99, 20, 2)", "99999999999999999.99"},
  };
  // Nineteen nines and a half round up to 20 digits and still fit; twenty nines and a half round
  // up to 21 and give stars. A sign takes one of the 20 positions, so the negative row has 19
  // digits.
  for (const Case& c : widest) EXPECT_EQ(evalText(QString::fromUtf8(c.expr)).toStdString(), c.want) << c.expr;
}

// Texts as wide as a call asks are made only up to the widest character
// field; a wider one is refused before anything is made, naming the call.
TEST(ExprTest, HugeWidthsAreRefusedNamingTheCall) {
  // The limit is on the width one call asks for, not on the result: two texts of 254 join to 508.
  // A width may be computed, as qty * 1000 = 3000, so the refusal comes from eval(), and the
  // message quotes the call as written along with the value. A negative width counts as zero. Too
  // many decimals are cut to what fits instead of being refused.
  const Case cases[] = {
      {"LEN(SPACE(254))", "254"},
      {"LEN(PADR('x', 254) + PADL('y', 254))", "508"},
      {"LEN(STR(1, 254, 2))", "254"},
      {"SPACE(-5) + '|'", "|"},
      {"'a' + SPACE(2000000000)", "ERROR: 運算式 SPACE(2000000000) 的寬度 2000000000 超過上限 254 字元"},
      {"SPACE(255)", "ERROR: 運算式 SPACE(255) 的寬度 255 超過上限 254 字元"},
      {"STR(qty, 99999999)", "ERROR: 運算式 STR(qty, 99999999) 的寬度 99999999 超過上限 254 字元"},
      {"PADL(ctmname, 1000000000000000000000000)",
       "ERROR: 運算式 PADL(ctmname, 1000000000000000000000000) 的寬度 1000000000000000000000000 超過上限 254 字元"},
      {"PADR('x', qty * 1000, '*')", "ERROR: 運算式 PADR('x', qty * 1000, '*') 的寬度 3000 超過上限 254 字元"},
      {"REPLICATE('x', 2000000000)", "PARSE: 第 1 字:不明的函數 REPLICATE()"},
      {"STR(1, 10, 99999999)", "1.00000000"},
      {"ROUND(1.5, 99999999)", "1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(QString::fromUtf8(c.expr)).toStdString(), c.want) << c.expr;
}

TEST(ExprTest, BindingOneCopyLeavesOthersAlone) {
  auto parsed = Expression::parse(QStringLiteral("qty + 1"));
  ASSERT_TRUE(parsed.ok());
  // Both copies are taken before either is bound, so anything they share from the parser would
  // show in the checks below.
  Expression a = parsed.value(), b = parsed.value();
  MapScope full;
  class Empty : public ExprScope {
    int resolve(const QString&) const override { return -1; }
    QVariant fetch(int) const override { return {}; }
  } none;
  // The order matters: b is bound after a, to a scope without qty. If the copies shared their
  // slots, this second binding would spoil a's, and the last line would not get 3 + 1 = 4.
  EXPECT_TRUE(a.bind(full).isEmpty());
  EXPECT_EQ(b.bind(none), QStringList{QStringLiteral("qty")});
  EXPECT_EQ(a.eval(full).toDouble(), 4.0);
}

}  // namespace
}  // namespace kv::report
