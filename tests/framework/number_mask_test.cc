/*
 * Checks number masks in both directions: which typed text a mask accepts, and how a value is
 * written out under it. Each test runs a table of cases through parseNumberMask.
 */
#include "framework/number_mask.h"

#include <gtest/gtest.h>

namespace kv::framework {
namespace {

// "12345" has too many whole digits and "1.234" too many decimals for 9999.99. A mask without
// decimals refuses even the point, and an empty mask limits nothing.
TEST(NumberMask, TypingIsLimitedToTheMasksDigits) {
  struct Case {
    const char* mask;
    const char* typed;
    bool fits;
  } cases[] = {
      {"9999.99", "1234.56", true},  {"9999.99", "12345", false},  {"9999.99", "1.234", false},
      {"9999.99", "-12.5", true},    {"9999.99", "", true},        {"9999.99", ".", true},
      {"9999.99", "1..2", false},    {"9999.99", "1a", false},     {"9999999999999", "1.5", false},
      {"999.", "123", true},         {"999.", "12.", false},       {"", "anything", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitsNumberMask(c.typed, parseNumberMask(c.mask)), c.fits) << c.mask << " / " << c.typed;
}

// Halves round up, so 2.5 becomes 3, and -0.00004 rounds to zero without its minus sign.
TEST(NumberMask, ShownWithTheMasksDecimals) {
  struct Case {
    const char* mask;
    const char* value;
    const char* shown;
  } cases[] = {
      {"99999999999.99", "12.345", "12.35"}, {"99999999999.99", "7", "7.00"}, {"9999999999999", "2.5", "3"},
      {"9999999999999.", "2.4", "2"},        {"999999999.9999", "-0.00004", "0.0000"},
      {"", "1.50", "1.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(maskedNumberText(*Decimal::parse(c.value), parseNumberMask(c.mask)), c.shown) << c.mask << " / " << c.value;
}

}  // namespace
}  // namespace kv::framework
