/*
 * Checks decimal numbers mainly through text: D parses a literal, an operation runs, and toString
 * or format gives the text to compare. Tables of cases run in loops, with a SCOPED_TRACE naming
 * the row that fails. The expected texts fix the rules a change must keep: at most 18 decimals,
 * halves rounded away from zero, no trailing zeros from toString, and a refusal instead of a wrong
 * value for bad text, too narrow a width or a zero divisor.
 */
#include "engine/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A literal that is
// refused records a failure and the test goes on with zero.
Decimal D(const char* text) {
  std::optional<Decimal> d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

TEST(Decimal, Parse) {
  struct Case {
    const char* in;
    const char* value;  // toString, or nullptr when refused
  };
  // Blank text counts as zero, but a lone sign or point is refused. Blanks may surround a number,
  // not stand inside it.
  const Case cases[] = {
      {"-1.50", "-1.5"},
      {".5", "0.5"},
      {"+3", "3"},
      {"  42  ", "42"},
      {"7.", "7"},
      {"", "0"},
      {"     ", "0"},
      {"-0.00", "0"},
      {"0.000001", "0.000001"},
      {"  -12345678901234.5678", "-12345678901234.5678"},
      {"1.0000000000000000005", "1.000000000000000001"},  // beyond 18 decimals: rounded
      {"-0.0000000000000000005", "-0.000000000000000001"},
      {"99999999999999999999.99", "99999999999999999999.99"},
      {"1e5", nullptr},
      {"12a", nullptr},
      {"1.2.3", nullptr},
      {"-", nullptr},
      {".", nullptr},
      {"- 5", nullptr},
      {"1 000", nullptr},
      {"*****", nullptr},                                // what another program writes on overflow
      {"123456789012345678901234567890123456789", nullptr},  // 39 digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::optional<Decimal> d = Decimal::parse(c.in);
    // ASSERT ends the whole test at the first row whose acceptance is wrong, so later rows are not
    // reported.
    ASSERT_EQ(d.has_value(), c.value != nullptr);
    if (d) {
      EXPECT_EQ(d->toString(), c.value);
    }
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the literal's full length. As a plain C string it would end at the first
  // NUL and test only the empty text.
  EXPECT_EQ(Decimal::parse("\0\0\0"sv), Decimal());           // a NUL-filled field
  EXPECT_EQ(Decimal::parse(" 12.5\0"sv), D("12.5"));
  // A NUL between digits is refused, unlike one at the end. The literal is split because "\02"
  // would be read as a single octal escape.
  EXPECT_FALSE(Decimal::parse("1\0" "2"sv).has_value());
}

TEST(Decimal, FormatToAFieldWidth) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* out;  // nullptr: overflow
  };
  // The width covers sign, digits and point. 12.50 takes five places and gets one blank in a width
  // of 6; -12.50 fills all six and overflows in 5. Rounding comes before the width is checked:
  // 99999.995 becomes 100000.00, nine characters for a width of 8.
  const Case cases[] = {
      {"12.5", 6, 2, " 12.50"},
      {"-12.5", 6, 2, "-12.50"},          // the sign counts
      {"-12.5", 5, 2, nullptr},
      {"123.456", 6, 2, "123.46"},
      {"123.455", 6, 2, "123.46"},        // half away from zero
      {"-123.455", 7, 2, "-123.46"},
      {"-0.004", 5, 2, " 0.00"},          // rounds to zero: no sign
      {"-0.005", 5, 2, "-0.01"},
      {"2.5", 3, 0, "  3"},
      {"-2.5", 3, 0, " -3"},
      {"0", 4, 0, "   0"},
      {"0.5", 3, 2, ".50"},               // leading zero dropped only to fit
      {"-0.5", 3, 2, nullptr},
      {"-0.5", 4, 2, "-.50"},
      {"99999.995", 8, 2, nullptr},       // rounding carries into a new digit
      {"99999.994", 8, 2, "99999.99"},
      {"1234", 3, 0, nullptr},
      {"1", 0, 0, nullptr},
      {"7", 10, 4, "    7.0000"},
      {"12345678901234567890", 20, 0, "12345678901234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.width) + "." + std::to_string(c.decimals));
    Result<std::string> r = D(c.value).format(c.width, c.decimals);
    ASSERT_EQ(r.ok(), c.out != nullptr) << (r.ok() ? r.value() : r.status().message());
    if (r.ok()) {
      EXPECT_EQ(r.value(), c.out);
    } else {
      // The refusal must carry this code; another error would not do.
      EXPECT_EQ(r.status().code(), Code::kOverflow);
    }
  }
}

TEST(Decimal, RoundAndTrunc) {
  struct Case {
    const char* value;
    int decimals;
    const char* rounded;
    const char* truncated;
  };
  // round takes halves away from zero while trunc cuts toward it: 1.005 at two decimals gives 1.01
  // and 1.00, the latter printed as "1". A result of zero loses its sign.
  const Case cases[] = {
      {"2.5", 0, "3", "2"},
      {"-2.5", 0, "-3", "-2"},
      {"2.4999", 0, "2", "2"},
      {"-2.4999", 0, "-2", "-2"},
      {"1.005", 2, "1.01", "1"},
      {"-1.005", 2, "-1.01", "-1"},
      {"0.0000005", 6, "0.000001", "0"},
      {"12.5", 3, "12.5", "12.5"},       // fewer decimals than asked: unchanged
      {"-0.4", 0, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " @" + std::to_string(c.decimals));
    EXPECT_EQ(D(c.value).round(c.decimals).toString(), c.rounded);
    EXPECT_EQ(D(c.value).trunc(c.decimals).toString(), c.truncated);
  }
}

TEST(Decimal, Arithmetic) {
  EXPECT_EQ((D("0.1") + D("0.2")).toString(), "0.3");
  EXPECT_EQ((D("1.005") - D("2")).toString(), "-0.995");
  EXPECT_EQ((D("1.5") * D("-0.25")).toString(), "-0.375");
  EXPECT_EQ((D("123456789.123456") * D("1000")).toString(), "123456789123.456");
  EXPECT_EQ((-D("3.10")).toString(), "-3.1");
  Decimal sum;
  // 0.001 has no exact binary form, so a sum kept in doubles could drift; here a thousand steps
  // must give exactly 1.
  for (int i = 0; i < 1000; ++i) sum += D("0.001");
  EXPECT_EQ(sum, Decimal::fromInt(1));
  // A product keeps its decimals up to 18.
  EXPECT_EQ((D("0.000001") * D("0.000001")).toString(), "0.000000000001");
  // The exact product is 0.0000000000000000015, which needs 19 decimals, so it is rounded at the
  // 18th and the half goes up to 2.
  EXPECT_EQ((D("0.0000000001") * D("0.000000015")).toString(), "0.000000000000000002");
  // Large operands give up decimals rather than overflow.
  Decimal big = D("12345678901234567890.123456");
  // Rounding to 3 makes the check independent of how many decimals the product kept, provided it
  // kept at least three.
  EXPECT_EQ((big * Decimal::fromInt(1000)).round(3).toString(), "12345678901234567890123.456");
}

TEST(Decimal, Division) {
  struct Case {
    const char* a;
    const char* b;
    int scale;
    const char* q;
  };
  // The quotient has as many decimals as the largest of the scale asked for and the decimals of
  // both operands. 1 / 0.0000003 asks for 6 but gets 7. The last place is rounded, so 1 / 8 =
  // 0.125 gives 0.13 at scale 2.
  const Case cases[] = {
      {"1", "3", 6, "0.333333"},
      {"2", "3", 6, "0.666667"},
      {"-2", "3", 6, "-0.666667"},      // half away from zero on either side
      {"1", "8", 2, "0.13"},
      {"-1", "8", 2, "-0.13"},
      {"10", "4", 0, "3"},
      {"1.23456789", "1", 6, "1.23456789"},  // more decimals in an operand: kept
      {"1", "0.0000003", 6, "3333333.3333333"},  // the divisor's 7 decimals
      {"100", "7", 18, "14.285714285714285714"},
      {"170141183460469231731.68730371", "0.00000001", 6, "17014118346046923173168730371"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    std::optional<Decimal> q = D(c.a).div(D(c.b), c.scale);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->toString(), c.q);
  }
  // A zero divisor gives an empty optional, for 0 / 0 too and however many decimals the zero was
  // written with.
  EXPECT_FALSE(D("1").div(Decimal()).has_value());
  EXPECT_FALSE(Decimal().div(D("0.000")).has_value());
}

TEST(Decimal, OrderingIsByValue) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("-0.000"), Decimal());
  // Neighbours differ in their number of decimals, so comparing bare mantissas would fail: -1.5 is
  // below -1.25 although -15 is above -125.
  const char* ascending[] = {"-100", "-1.5", "-1.25", "-1", "-0.000000000000000001", "0",
                             "0.000001", "0.5", "1", "1.000001", "2", "10.1", "99999999999999999999"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(D(ascending[i]), D(ascending[i + 1]));
    EXPECT_GT(D(ascending[i + 1]), D(ascending[i]));
    EXPECT_NE(D(ascending[i]), D(ascending[i + 1]));
  }
}

TEST(Decimal, Conversions) {
  struct Case {
    double v;
    int scale;
    const char* out;
  };
  // The scale sets where the double is rounded: 0.1 + 0.2 is slightly above 0.3 in binary and
  // comes out as 0.3 at six decimals, while 1e-300 vanishes to zero.
  const Case cases[] = {
      {2.675, 2, "2.68"},        // as written, though the binary value is just below
      {-2.675, 2, "-2.68"},
      {1.0 / 3.0, 6, "0.333333"},
      {0.1 + 0.2, 6, "0.3"},
      {-0.0000005, 6, "-0.000001"},
      {1e-300, 6, "0"},
      {123456789.0, 0, "123456789"},
      {1e20, 2, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Decimal::fromDouble(c.v, c.scale).toString(), c.out);
  }
  EXPECT_DOUBLE_EQ(D("-12.375").toDouble(), -12.375);
  // The fraction is cut toward zero, so -12.9 gives -12 and not -13.
  EXPECT_EQ(D("-12.9").toInt64(), -12);
  EXPECT_EQ(D("12.9").toInt64(), 12);
  // The value is the mantissa divided by ten to the scale: 0.25 is 25 with scale 2.
  EXPECT_EQ(D("0.25").scale(), 2);
  EXPECT_EQ(static_cast<int64_t>(D("0.25").mantissa()), 25);
  EXPECT_EQ(D("-0.25").sign(), -1);
  EXPECT_TRUE(D("0.00").isZero());
  EXPECT_EQ(Decimal::fromParts(-1234, 3).toString(), "-1.234");
  // 15 with scale 19 is 1.5 units of the 18th decimal, which rounds to 2.
  EXPECT_EQ(Decimal::fromParts(15, 19).toString(), "0.000000000000000002");  // scale above 18 rounds
}

}  // namespace
}  // namespace kv
