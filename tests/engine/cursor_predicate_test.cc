// Conditions over row values: the comparison rules that view filters and
// locate rely on, and trees of conditions with bound values.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/predicate.h"

using namespace kv;

namespace {

Value T(std::string_view s) { return Value::text(s); }
// The parse result is dereferenced without a check, so s must be a well-formed decimal literal.
Value N(const char* s) { return Value::decimal(*Decimal::parse(s)); }
// Text that is not a real yyyymmdd day reads as the empty date instead of failing, so a mistyped
// literal would quietly change what a case tests.
Value D(const char* s) { return Value::date(Date::fromDtos(s)); }

}  // namespace

TEST(CursorPredicate, ComparisonRulesOfFiltersAndLocate) {
  struct Case {
    const char* what;
    Value field;
    CompareOp op;
    Value operand;
    bool expect;
  };
  // Text goes by its bytes: "B" (0x42) is above "A9999" because its first byte beats 0x41, and a
  // Big5 lead byte, 0x81 or more, is above "Z" (0x5A). With null on either side both kEq and kNe
  // give false, so kNe must not be computed as the negation of kEq.
  const Case cases[] = {
      {"trailing blanks do not count", T("A0001     "), CompareOp::kEq, T("A0001"), true},
      {"a longer key is not equal", T("A0001"), CompareOp::kEq, T("A00011"), false},
      {"a blank key value lets every row at or after it", T("A0001"), CompareOp::kGe, T(""), true},
      {"byte order of the stored text", T("B"), CompareOp::kGe, T("A9999"), true},
      {"Big5 bytes above ASCII sort after it", T(big5::lit("陳")), CompareOp::kGt, T("ZZZ"), true},
      {"a number literal against a numeric field", N("2"), CompareOp::kEq, T("2"), true},
      {"decimals compare by value", N("1.50"), CompareOp::kEq, N("1.5"), true},
      {"integer against decimal", Value::integer(3), CompareOp::kLt, N("3.1"), true},
      {"a date against a date parameter", D("20260105"), CompareOp::kEq, D("20260105"), true},
      {"a date against its text", D("20260105"), CompareOp::kLe, T("20260104"), false},
      {"the empty date sorts first", Value::date(Date()), CompareOp::kLt, D("19000101"), true},
      {"logicals", Value::boolean(true), CompareOp::kGt, Value::boolean(false), true},
      {"null is never equal", Value::null(), CompareOp::kEq, Value::null(), false},
      {"null is never different either", Value::null(), CompareOp::kNe, T("x"), false},
      {"kinds that cannot compare", Value::boolean(true), CompareOp::kEq, D("20260105"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(testValues(c.field, c.op, c.operand), c.expect) << c.what;
}

TEST(CursorPredicate, TreesBindToFieldsOnceAndFiltersResolveTheirOperandsAtFillTime) {
  // Reads as (tradeno = A1 and qty > 0) or not (closemk = 1).
  auto p = Predicate::anyOf({Predicate::allOf({Predicate::equals("TradeNo", T("A1")),
                                               Predicate::compare("qty", CompareOp::kGt, N("0"))}),
                             Predicate::negate(Predicate::equals("closemk", N("1")))});
  // Field names come back in lower case ("TradeNo" was given) and in the order in which the tree
  // mentions them.
  EXPECT_EQ(p.fields(), (std::vector<std::string>{"tradeno", "qty", "closemk"}));
  std::map<std::string, Value> row = {{"tradeno", T("A1")}, {"qty", N("0")}, {"closemk", N("1")}};
  auto get = [&](std::string_view f) -> Result<Value> { return row.at(std::string(f)); };
  // With qty 0 the first branch fails, and with closemk 1 the negated one fails too. Setting
  // closemk to 2 turns the negation true, which is enough for the whole tree.
  EXPECT_FALSE(p.eval(get).value());
  row["closemk"] = N("2");
  EXPECT_TRUE(p.eval(get).value());
  // The resolver knows only qty and answers -1 for the others; one unresolved name must fail the
  // whole bind.
  EXPECT_EQ(p.bind([](std::string_view f) { return f == "qty" ? 1 : -1; }).status().code(), Code::kNotFound);

  std::vector<FilterTerm> terms = {{"tradeno", CompareOp::kEq, OperandKind::kCursorField, "qzcrm_v.tradeno"},
                                   {"tradedate", CompareOp::kEq, OperandKind::kParameter, "pkeyvalue"},
                                   {"closemk", CompareOp::kEq, OperandKind::kLiteral, "2"}};
  std::string seenAlias, seenField;
  ParameterSource ps;
  ps.parameter = [](std::string_view n) -> Result<Value> {
    if (n == "pkeyvalue") return D("20260105");
    return Status(Code::kNotFound, "no " + std::string(n));
  };
  // The operand text "qzcrm_v.tradeno" arrives split at its dot. The lambda notes both halves so
  // that the test can check them.
  ps.cursorField = [&](std::string_view a, std::string_view f) -> Result<Value> {
    seenAlias = a;
    seenField = f;
    return T("A1");
  };
  // The operands are fetched here, while the filter is built: seenAlias and seenField are already
  // set before the first eval.
  auto f = predicateFromFilter(terms, ps);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(seenAlias, "qzcrm_v");
  EXPECT_EQ(seenField, "tradeno");
  std::map<std::string, Value> r2 = {{"tradeno", T("A1   ")}, {"tradedate", D("20260105")}, {"closemk", N("2")}};
  EXPECT_TRUE(f.value().eval([&](std::string_view n) -> Result<Value> { return r2.at(std::string(n)); }).value());
  // The other two terms still hold, so a false result shows that the terms are joined by "and".
  r2["closemk"] = N("1");
  EXPECT_FALSE(f.value().eval([&](std::string_view n) -> Result<Value> { return r2.at(std::string(n)); }).value());
  // An unset parameter fails the fill instead of selecting nothing silently.
  terms[1].text = "pother";
  EXPECT_EQ(predicateFromFilter(terms, ps).status().code(), Code::kNotFound);
}
