/*
 * Checks the calendar rules of Date and DateTime: day numbers, text form, valid days, arithmetic
 * and order. Most tests run a table of literal cases, and one walks four centuries day by day
 * against a running counter. ymd builds the dates and fails the running test if a day is refused.
 * The empty date is treated as an ordinary value throughout: unreadable text and day numbers of
 * zero or less lead to it, arithmetic keeps it empty, and it sorts before real days. The tests
 * share no state.
 */
#include "engine/date.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

Date ymd(int y, int m, int d) {
  std::optional<Date> r = Date::fromYmd(y, m, d);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void. A refused day therefore goes on as the empty date.
  EXPECT_TRUE(r.has_value()) << y << "-" << m << "-" << d;
  return r.value_or(Date());
}

// Day numbers checked against published Julian Day Numbers.
TEST(Date, KnownDays) {
  struct Case {
    int y, m, d;
    int32_t jdn;
    int weekday;  // 1 = Sunday
    int roc;
  };
  // The last column is the year minus 1911, with no special case at or below zero: 2024 gives 113,
  // 1911 gives 0 and year 1 gives -1910.
  const Case cases[] = {
      {2000, 1, 1, 2451545, 7, 89},
      {1970, 1, 1, 2440588, 5, 59},
      {1911, 1, 1, 2419038, 1, 0},
      {2024, 2, 29, 2460370, 5, 113},
      {2024, 3, 5, 2460375, 3, 113},
      {1, 1, 1, 1721426, 2, -1910},
      {9999, 12, 31, 5373484, 6, 8088},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    Date d = ymd(c.y, c.m, c.d);
    EXPECT_EQ(d.julian(), c.jdn);
    EXPECT_EQ(d.dayOfWeek(), c.weekday);
    EXPECT_EQ(d.rocYear(), c.roc);
    Date back = Date::fromJulian(c.jdn);
    EXPECT_EQ(back, d);
    EXPECT_EQ(back.year(), c.y);
    EXPECT_EQ(back.month(), c.m);
    EXPECT_EQ(back.day(), c.d);
  }
}

// Every day of four centuries goes through its day number and its text and back.
TEST(Date, EveryDayRoundTrips) {
  // Counts on by one for each day, so a skipped or doubled day number shows at once. It also
  // checks daysInMonth: a month too long makes ymd fail, and one too short puts the counter
  // behind. The range holds 2000, a leap year, and 1900, 2100 and 2200, which are not.
  int32_t expected = ymd(1900, 1, 1).julian();
  for (int y = 1900; y < 2300; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= Date::daysInMonth(y, m); ++d) {
        Date day = ymd(y, m, d);
        // gtest evaluates its arguments once, so the increment inside the macro is sound. ASSERT
        // stops at the first bad day instead of reporting every later one.
        ASSERT_EQ(day.julian(), expected++) << y << "-" << m << "-" << d;
        ASSERT_EQ(Date::fromDtos(day.dtos()), day);
        ASSERT_EQ(Date::fromJulian(day.julian()).dtos(), day.dtos());
      }
    }
  }
}

TEST(Date, InvalidAndLeapDays) {
  struct Case {
    int y, m, d;
    bool valid;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 does. Years run from
  // 1 to 9999, and the year on either side is refused.
  const Case cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 31, false}, {2024, 13, 1, false}, {2024, 0, 1, false},  {2024, 1, 0, false},
      {0, 1, 1, false},     {10000, 1, 1, false}, {2024, 12, 31, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Date::fromYmd(c.y, c.m, c.d).has_value(), c.valid) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(Date::daysInMonth(2024, 2), 29);
  EXPECT_EQ(Date::daysInMonth(2023, 2), 28);
  EXPECT_EQ(Date::daysInMonth(2024, 12), 31);
}

TEST(Date, Dtos) {
  struct Case {
    const char* text;
    const char* back;  // dtos of what it reads as
  };
  // Only exactly eight digits that name a real day are read. Anything else becomes the empty date,
  // which writes as eight blanks, so the text keeps its width.
  const Case cases[] = {
      {"20240305", "20240305"},
      {"        ", "        "},
      {"", "        "},
      {"20230229", "        "},   // no such day
      {"2024035 ", "        "},
      {"2024-3-5", "        "},
      {"202403050", "        "},
      {"00000000", "        "},
  };
  for (const Case& c : cases) EXPECT_EQ(Date::fromDtos(c.text).dtos(), c.back) << "'" << c.text << "'";
  EXPECT_EQ(ymd(5, 6, 7).dtos(), "00050607");
}

TEST(Date, EmptyDateIsAValue) {
  Date e;
  EXPECT_TRUE(e.isEmpty());
  EXPECT_EQ(e.julian(), 0);
  EXPECT_EQ(e.dtos(), "        ");
  EXPECT_TRUE(Date::fromJulian(0).isEmpty());
  EXPECT_TRUE(Date::fromJulian(-5).isEmpty());
  EXPECT_TRUE(e.addDays(10).isEmpty());
  EXPECT_TRUE(e.addMonths(1).isEmpty());
  // A difference with an empty side is 0, not the other day's number (2460311 here), so a result
  // of 0 does not prove that two dates are equal.
  EXPECT_EQ(ymd(2024, 1, 1).daysSince(e), 0);
  EXPECT_EQ(e.daysSince(ymd(2024, 1, 1)), 0);
  EXPECT_EQ(e.year(), 0);
  EXPECT_EQ(e.rocYear(), 0);
  EXPECT_EQ(e, Date());
  EXPECT_LT(e, ymd(1, 1, 1));  // empty sorts first
}

TEST(Date, DayAndMonthArithmetic) {
  struct Case {
    Date from;
    int days, months;
    const char* expected;
  };
  const Case cases[] = {
      {ymd(2024, 2, 28), 1, 0, "20240229"},
      {ymd(2023, 2, 28), 1, 0, "20230301"},
      {ymd(2024, 12, 31), 1, 0, "20250101"},
      {ymd(2024, 1, 1), -1, 0, "20231231"},
      {ymd(2024, 3, 1), -366, 0, "20230301"},
      {ymd(2024, 1, 31), 0, 1, "20240229"},   // clipped to the month's end
      {ymd(2023, 1, 31), 0, 1, "20230228"},
      {ymd(2024, 3, 31), 0, -1, "20240229"},
      {ymd(2024, 5, 15), 0, -17, "20221215"},
      {ymd(2024, 11, 30), 0, 14, "20260130"},
      {ymd(2024, 2, 29), 0, 12, "20250228"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.dtos() + " " + std::to_string(c.days) + "d " + std::to_string(c.months) + "m");
    // Each case leaves days or months at 0, so the order of the two calls does not matter here.
    Date r = c.from.addDays(c.days).addMonths(c.months);
    EXPECT_EQ(r.dtos(), c.expected);
    // Only day steps can be checked backwards; a month step covers a varying number of days and
    // may be clipped.
    if (c.months == 0) {
      EXPECT_EQ(r.daysSince(c.from), c.days);
    }
  }
  EXPECT_EQ(ymd(2025, 1, 1).daysSince(ymd(2024, 1, 1)), 366);
}

TEST(Date, TodayIsAValidDay) {
  // Read once and compared only with itself, so midnight passing during the test cannot make it
  // fail.
  Date t = Date::today();
  EXPECT_FALSE(t.isEmpty());
  EXPECT_EQ(Date::fromDtos(t.dtos()), t);
  EXPECT_EQ(DateTime::now().isEmpty(), false);
}

TEST(DateTime, PartsAndOrder) {
  Date d = ymd(2024, 3, 5);
  // 13:07:09.250 is 787 minutes, then 47229 seconds, then 47229250 milliseconds.
  DateTime t = DateTime::fromParts(d, ((13 * 60 + 7) * 60 + 9) * 1000 + 250);
  EXPECT_EQ(t.date(), d);
  EXPECT_EQ(t.hour(), 13);
  EXPECT_EQ(t.minute(), 7);
  EXPECT_EQ(t.second(), 9);
  EXPECT_EQ(t.hhmmss(), "13:07:09");
  EXPECT_EQ(t.msecOfDay(), 47229250);

  DateTime empty;
  EXPECT_TRUE(empty.isEmpty());
  // Without a date the time is dropped, so the result equals a default DateTime.
  EXPECT_TRUE(DateTime::fromParts(Date(), 5000).isEmpty());
  EXPECT_EQ(DateTime::fromParts(Date(), 5000), empty);
  // A time outside the day is clamped to its nearest end and never moves the date.
  EXPECT_EQ(DateTime::fromParts(d, -1).msecOfDay(), 0);
  EXPECT_EQ(DateTime::fromParts(d, DateTime::kMsecPerDay).hhmmss(), "23:59:59");

  // Neighbours differ by as little as one millisecond, and the last moment of 1999 stands before a
  // midnight in 2024, so the date must outweigh the time of day.
  const DateTime ascending[] = {empty, DateTime::fromParts(ymd(1999, 12, 31), DateTime::kMsecPerDay - 1),
                                DateTime::fromParts(d, 0), DateTime::fromParts(d, 1), t,
                                DateTime::fromParts(d.addDays(1), 0)};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
    EXPECT_NE(ascending[i], ascending[i + 1]) << i;
  }
}

}  // namespace
}  // namespace kv
