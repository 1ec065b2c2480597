/*
 * Converts between calendar dates and Julian Day Numbers and does the date arithmetic on those
 * numbers. A day is held as one integer, with 0 for empty, so differences and comparisons are
 * plain integer operations, and the calendar parts are worked out again each time they are asked
 * for. The factory functions check their input and give an empty date or nullopt when it is out of
 * range, while the arithmetic stops at the first or last day of the range.
 */
#include "engine/date.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kv {
namespace {

// Julian Day Numbers of 0001-01-01 and 9999-12-31: the range of a date field.
constexpr int32_t kFirstJdn = 1721426;
constexpr int32_t kLastJdn = 5373484;

// Proleptic Gregorian calendar to Julian Day Number (Fliegel and Van Flandern).
int32_t toJdn(int y, int m, int d) {
  // The year is counted from March, so the leap day falls at its end: January and February give a
  // = 1 and join the previous year as months 10 and 11. For 2000-03-01, a = 0, yy = 6800 and mm =
  // 0, which gives 2451605.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int y, m, d;
};

// Inverse of toJdn: peels off 400-year cycles of 146097 days, then 4-year cycles of 1461, then
// months counted from March. An empty date's 0 is no real day here, so callers test isEmpty()
// first.
Ymd split(int32_t jdn) {
  int a = jdn + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int dd = (4 * c + 3) / 1461;
  int e = c - 1461 * dd / 4;
  int mm = (5 * e + 2) / 153;
  return {100 * b + dd - 4800 + mm / 10, mm + 3 - 12 * (mm / 10), e - (153 * mm + 2) / 5 + 1};
}

// Takes 64 bits so that a caller's sum cannot overflow before it is cut to the range.
int32_t clampJdn(int64_t j) { return j < kFirstJdn ? kFirstJdn : (j > kLastJdn ? kLastJdn : static_cast<int32_t>(j)); }

std::tm localNow(int32_t* msec) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (msec) {
    // The remainder is negative for a clock before 1970, hence the added 1000 below.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    *msec = ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 + static_cast<int32_t>(ms < 0 ? ms + 1000 : ms);
  }
  return tm;
}

}  // namespace

bool Date::isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int Date::daysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

std::optional<Date> Date::fromYmd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
  return Date(toJdn(y, m, d));
}

Date Date::fromJulian(int32_t jdn) {
  if (jdn < kFirstJdn || jdn > kLastJdn) return Date();
  return Date(jdn);
}

Date Date::fromDtos(std::string_view s) {
  if (s.size() != 8) return Date();
  int v[3] = {0, 0, 0};
  for (size_t i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return Date();
    // Characters 0-3 build the year, 4-5 the month and 6-7 the day.
    int& part = v[i < 4 ? 0 : (i < 6 ? 1 : 2)];
    part = part * 10 + (s[i] - '0');
  }
  return fromYmd(v[0], v[1], v[2]).value_or(Date());
}

std::string Date::dtos() const {
  if (isEmpty()) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year(), month(), day());
  return buf;
}

int Date::year() const { return isEmpty() ? 0 : split(jdn_).y; }
int Date::month() const { return isEmpty() ? 0 : split(jdn_).m; }
int Date::day() const { return isEmpty() ? 0 : split(jdn_).d; }

int Date::dayOfWeek() const { return isEmpty() ? 0 : (jdn_ + 1) % 7 + 1; }

int Date::rocYear() const { return isEmpty() ? 0 : year() - 1911; }

// Results beyond the range of a date field stop at its first or last day.
Date Date::addDays(int n) const {
  if (isEmpty()) return *this;
  return Date(clampJdn(static_cast<int64_t>(jdn_) + n));
}

Date Date::addMonths(int n) const {
  if (isEmpty()) return *this;
  auto [y, m, d] = split(jdn_);
  // Months are counted from year 0, so 0001-01 is 12. For 2024-01-31 plus one month: 24288 + 0 + 1
  // = 24289, which divides into year 2024, month 2, and day 31 is cut to 29.
  int64_t months = static_cast<int64_t>(y) * 12 + (m - 1) + n;
  if (months < 12) return Date(kFirstJdn);
  if (months > 9999LL * 12 + 11) return Date(kLastJdn);
  int ny = static_cast<int>(months / 12), nm = static_cast<int>(months % 12) + 1;
  int last = daysInMonth(ny, nm);
  return Date(toJdn(ny, nm, d > last ? last : d));
}

int Date::daysSince(const Date& earlier) const {
  if (isEmpty() || earlier.isEmpty()) return 0;
  return jdn_ - earlier.jdn_;
}

Date Date::today() {
  std::tm tm = localNow(nullptr);
  return Date(toJdn(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

DateTime DateTime::fromParts(Date d, int32_t msecOfDay) {
  DateTime t;
  if (d.isEmpty()) return t;
  t.date_ = d;
  t.msec_ = msecOfDay < 0 ? 0 : (msecOfDay >= kMsecPerDay ? kMsecPerDay - 1 : msecOfDay);
  return t;
}

DateTime DateTime::now() {
  int32_t msec = 0;
  std::tm tm = localNow(&msec);
  return fromParts(Date::fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(Date()), msec);
}

std::string DateTime::hhmmss() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour(), minute(), second());
  return buf;
}

std::strong_ordering DateTime::operator<=>(const DateTime& o) const {
  if (auto c = date_ <=> o.date_; c != 0) return c;
  return msec_ <=> o.msec_;
}

}  // namespace kv
