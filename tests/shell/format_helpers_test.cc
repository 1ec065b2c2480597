// Input masks, comma pictures and texts, month lengths, English dates and the
// date texts of each date order.
#include <gtest/gtest.h>

#include "shell/format_helpers.h"

using namespace kv::shell;
using kv::Date;
using kv::Decimal;

namespace {

Decimal dec(const char* s) { return *Decimal::parse(s); }
Date ymd(int y, int m, int d) { return *Date::fromYmd(y, m, d); }

TEST(Getimk, MasksByDecimalsCharacter) {
  struct Case { int width; const char* dec; std::string want; } cases[] = {
      {13, "2", std::string(10, '9') + ".99"},
      {13, "0", std::string(13, '9')},
      {13, " ", std::string(13, '9')},
      {13, "", std::string(13, '9')},
      {13, "A", std::string(12, '9') + "."},  // a letter counts 0 decimals
      {14, "4", std::string(9, '9') + ".9999"},
      {3, "4", ".9999"},                        // too narrow: no nines in front
  };
  for (const Case& c : cases) EXPECT_EQ(getimk(c.width, c.dec), c.want) << c.width << " '" << c.dec << "'";
}

TEST(Getpiccomma, TakesTheRightEndOfTheGroupedPicture) {
  EXPECT_EQ(getpiccomma(10, 2), "999,999.99");
  EXPECT_EQ(getpiccomma(8, 0), "9,999,999");  // would begin with a comma: one more 9
  EXPECT_EQ(getpiccomma(3, 0), "999");
  EXPECT_EQ(getpiccomma(40, 0), "9,999,999,999,999,999,999");
  EXPECT_EQ(getpiccomma(6, 3), "99.999");
}

TEST(Getcomma, GroupsRoundsAndAligns) {
  struct Case { const char* value; int width, decimals; std::string want; } cases[] = {
      {"-1234.5", 10, 2, "   -1,234.50"},
      {"1234.6", 10, 0, std::string(7, ' ') + "1,235"},
      {"-0.5", 10, 0, std::string(10, ' ') + "-1"},
      {"-0.004", 10, 2, std::string(8, ' ') + "0.00"},
      {"1234567.125", 12, 2, "  1,234,567.13"},
      {"0", 5, 0, "     0"},  // room for one comma: 6 wide
      // Too wide to hold a point in a field of 6 (7): a whole number, no commas.
      {"123456.78", 6, 2, "123457"},
      {"-123456.78", 7, 2, " -123457"},
      // Longer than width + commas: cut on the left.
      {"123456789", 4, 0, ",789"},
      {"123456.78", 5, 2, "23457"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getcomma(dec(c.value), c.width, c.decimals), c.want) << c.value << " " << c.width << "." << c.decimals;
}

TEST(GetMmaxday, MonthLengthsInEveryDateOrder) {
  for (const char* order : {"0", "1", "2", "3", " "}) {
    EXPECT_EQ(GetMmaxday(order, "2024", "02"), 29) << order;
    EXPECT_EQ(GetMmaxday(order, "2023", "02"), 28) << order;
    EXPECT_EQ(GetMmaxday(order, "2024", "12"), 31) << order;
    EXPECT_EQ(GetMmaxday(order, "2024", "04"), 30) << order;
    EXPECT_EQ(GetMmaxday(order, "1900", "02"), 28) << order;
    EXPECT_EQ(GetMmaxday(order, "2000", "02"), 29) << order;
  }
  EXPECT_EQ(GetMmaxday("1", "20x4", "02"), 0);
  EXPECT_EQ(GetMmaxday("1", "2024", "00"), 0);
}

TEST(Capdate, EnglishDateText) {
  EXPECT_EQ(capdate(ymd(2024, 3, 5)), "MAR. 5 ,2024");
  EXPECT_EQ(capdate(ymd(2024, 5, 17)), "MAY 17 ,2024");
  EXPECT_EQ(capdate(ymd(999, 12, 31)), "DEC. 31 ,0999");
  EXPECT_EQ(capdate(Date()), "  ,    ");
}

TEST(DateText, EachOrderWritesAndReadsBack) {
  Date d = ymd(2024, 3, 5);
  struct Case { const char* pos31; DateOrder order; const char* text; } cases[] = {
      {"0", DateOrder::kYmdDot, "2024.03.05"}, {" ", DateOrder::kYmdDot, "2024.03.05"},
      {"1", DateOrder::kMdy, "03/05/2024"},    {"2", DateOrder::kYmd, "2024/03/05"},
      {"3", DateOrder::kDmy, "05/03/2024"},    {"9", DateOrder::kYmdDot, "2024.03.05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateOrderOf(c.pos31), c.order) << c.pos31;
    EXPECT_EQ(dateText(d, c.order), c.text);
    EXPECT_EQ(parseDateText(c.text, c.order), d) << c.text;
  }
  EXPECT_TRUE(parseDateText("02/30/2024", DateOrder::kMdy).isEmpty());
  EXPECT_TRUE(parseDateText("2024/03/05", DateOrder::kYmdDot).isEmpty());
  EXPECT_TRUE(parseDateText("  /  /    ", DateOrder::kMdy).isEmpty());
  EXPECT_EQ(dateText(Date(), DateOrder::kMdy), "  /  /    ");
}

// A typed date: the order's text or its eight digits alone; a blank text (or
// the separators between blanks that an empty date shows) is the empty date;
// anything else reads as nothing, never as an empty date.
TEST(DateText, TypedDatesWithOrWithoutSeparators) {
  const Date christmas = ymd(2026, 12, 25);
  struct Case { DateOrder order; const char* text; std::optional<Date> want; } cases[] = {
      {DateOrder::kYmdDot, "20261225", christmas},   {DateOrder::kYmd, "20261225", christmas},
      {DateOrder::kMdy, "12252026", christmas},      {DateOrder::kDmy, "25122026", christmas},
      {DateOrder::kYmdDot, " 20261225 ", christmas}, {DateOrder::kYmdDot, "2026.12.25", christmas},
      {DateOrder::kYmdDot, "2026. 1. 5", ymd(2026, 1, 5)},
      {DateOrder::kMdy, "12/25/2026", christmas},    {DateOrder::kDmy, "25/12/2026", christmas},
      {DateOrder::kYmdDot, "", Date()},              {DateOrder::kYmdDot, "    .  .  ", Date()},
      {DateOrder::kMdy, "  /  /    ", Date()},       {DateOrder::kYmd, "   ", Date()},
      // The digits of another order, a day that does not exist, too few or
      // too many digits, letters, a wrong or a missing separator.
      {DateOrder::kYmdDot, "12252026", std::nullopt}, {DateOrder::kMdy, "20261225", std::nullopt},
      {DateOrder::kYmdDot, "20260230", std::nullopt}, {DateOrder::kYmdDot, "2026122", std::nullopt},
      {DateOrder::kYmdDot, "202612250", std::nullopt}, {DateOrder::kYmdDot, "abc", std::nullopt},
      {DateOrder::kYmdDot, "2026/12/25", std::nullopt}, {DateOrder::kYmdDot, "2026.1225", std::nullopt},
      {DateOrder::kYmdDot, "2026.12.", std::nullopt},  {DateOrder::kYmdDot, "2026.12.25.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" order " << static_cast<int>(c.order));
    EXPECT_EQ(readDateText(c.text, c.order), c.want);
    EXPECT_EQ(parseDateText(c.text, c.order), c.want.value_or(Date()));
  }
}

}  // namespace
