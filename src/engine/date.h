// Dates and datetimes as the tables hold them.
//
// A Date is empty or a day of the proleptic Gregorian calendar; an empty date
// is an ordinary value (a new row's date field holds it), not an error, and it
// sorts before every other date.  Days are counted as Julian Day Numbers, as a
// DBF datetime field stores them.  A DateTime is empty or a day plus the
// milliseconds since its midnight.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class Date {
 public:
  Date() = default;  // empty

  // nullopt unless 1 <= m <= 12, 1 <= d <= days of that month, 1 <= y <= 9999.
  static std::optional<Date> fromYmd(int y, int m, int d);
  // Julian Day Number as DBF 'T' fields store it; 0 (or below) -> empty.
  static Date fromJulian(int32_t jdn);
  int32_t julian() const { return jdn_; }  // 0 when empty

  // 8 digits "yyyymmdd"; blanks or anything invalid -> empty.
  static Date fromDtos(std::string_view yyyymmdd);
  // "yyyymmdd", 8 blanks when empty.
  std::string dtos() const;

  bool isEmpty() const { return jdn_ == 0; }
  // 0 when empty.
  int year() const;
  int month() const;
  int day() const;
  int dayOfWeek() const;  // 1 = Sunday ... 7 = Saturday; 0 when empty
  int rocYear() const;    // Republic of China year: year - 1911; 0 when empty

  // Days of month m (1..12) of year y; 0 for a month outside 1..12.
  static int daysInMonth(int y, int m);
  static bool isLeapYear(int y);

  Date addDays(int n) const;    // empty stays empty
  Date addMonths(int n) const;  // day clipped to the month's end; empty stays empty
  int daysSince(const Date& earlier) const;  // this - earlier in days; 0 if either is empty

  static Date today();  // local date (callers normally use the injected working date)

  std::strong_ordering operator<=>(const Date& o) const { return jdn_ <=> o.jdn_; }
  bool operator==(const Date& o) const { return jdn_ == o.jdn_; }

 private:
  explicit Date(int32_t jdn) : jdn_(jdn) {}
  int32_t jdn_ = 0;
};

class DateTime {
 public:
  static constexpr int32_t kMsecPerDay = 86'400'000;

  DateTime() = default;  // empty
  // An empty date gives an empty DateTime; msecOfDay is clamped to 0..86399999.
  static DateTime fromParts(Date d, int32_t msecOfDay);
  static DateTime now();  // local time

  Date date() const { return date_; }
  int32_t msecOfDay() const { return msec_; }
  bool isEmpty() const { return date_.isEmpty(); }
  int hour() const { return msec_ / 3'600'000; }
  int minute() const { return msec_ / 60'000 % 60; }
  int second() const { return msec_ / 1000 % 60; }
  std::string hhmmss() const;  // "hh:mm:ss" ("00:00:00" when empty)

  std::strong_ordering operator<=>(const DateTime& o) const;
  bool operator==(const DateTime& o) const { return date_ == o.date_ && msec_ == o.msec_; }

 private:
  Date date_;
  int32_t msec_ = 0;
};

}  // namespace kv
