/*
 * Produces and reads the texts for numbers and dates: masks of nines, numbers with thousands
 * commas, and dates in four orders. The date functions meet in DateOrder: dateOrderOf derives it
 * from a setting, dateText writes in it and readDateText reads it back. parseDateText wraps that
 * reader for callers content with an empty date on bad input, and GetMmaxday uses it to find a
 * month's last day. No state is kept between calls.
 */
#include "shell/format_helpers.h"

#include <algorithm>
#include <cstdio>

namespace kv::shell {

namespace {

// Thousands commas into a string of digits.
std::string group(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // with 6 left and one with 3 left, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[static_cast<size_t>(i)];
  }
  return out;
}

bool allDigits(std::string_view s) {
  // Empty text is refused, so std::stoi is not handed an empty string after this check.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string four(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}

}  // namespace

// Width 8 with decimals "2" gives 5 nines, the point and 2 nines: 99999.99. The decimals are kept
// even when the width is too small: width 2 with "3" gives .999.
std::string getimk(int width, std::string_view decimals) {
  width = std::max(width, 0);
  char c = decimals.empty() ? ' ' : decimals[0];
  if (c == '0' || c == ' ') return std::string(static_cast<size_t>(width), '9');
  int d = (c >= '1' && c <= '9') ? c - '0' : 0;
  int front = std::max(width - d - 1, 0);
  return std::string(static_cast<size_t>(front), '9') + "." + std::string(static_cast<size_t>(d), '9');
}

std::string getpiccomma(int width, int decimals) {
  decimals = std::clamp(decimals, 0, 7);
  std::string pic = "9,999,999,999,999,999,999";
  if (decimals > 0) pic += "." + std::string(static_cast<size_t>(decimals), '9');
  if (width < 0) width = 0;
  // Cuts from the left, so the decimals survive: width 10 with 2 decimals leaves 999,999.99.
  if (static_cast<size_t>(width) < pic.size()) pic = pic.substr(pic.size() - static_cast<size_t>(width));
  // A cut that lands on a comma gets a leading nine and is one wider than asked: width 7 with 2
  // decimals gives 9,999.99.
  if (!pic.empty() && pic[0] == ',') pic.insert(0, "9");
  return pic;
}

std::string getcomma(const kv::Decimal& value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, kv::Decimal::kMaxScale);
  kv::Decimal r = value.round(decimals);
  kv::Decimal a = r.sign() < 0 ? -r : r;
  std::string absText = a.toString();  // "1234.5", "0.003", "12"
  std::string whole = absText.substr(0, absText.find('.'));
  std::string text;
  bool ownSign = false;
  if (decimals != 0) {
    // A field `width` wide holds the point when the whole part and the
    // point and at least one decimal fit.
    if (static_cast<int>(whole.size()) + 2 <= width) {
      std::string fixed = a.toString();
      size_t dot = fixed.find('.');
      std::string frac = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
      // Pads with zeros, so 1234.5 at two decimals ends in .50.
      frac.resize(static_cast<size_t>(decimals), '0');
      text = group(whole) + "." + frac;
    } else {
      // With no room for a decimal, the value becomes a whole number without commas: 12345.6 at
      // width 6 and 1 decimal gives 12346. This text brings its own minus sign, hence ownSign.
      text = r.round(0).toString();
      ownSign = true;
    }
  } else {
    text = group(whole);
  }
  if (!ownSign && r.sign() < 0) text.insert(0, "-");
  // The field grows by room for the commas. Width 12 with 2 decimals gives (12 - 2 - 2) / 3 = 2,
  // so 14 characters, and 1234567.89 is shown as 1,234,567.89 after two blanks.
  int c = (width - decimals - 2) / 3;  // truncated toward zero
  int out = std::max(width + c, 0);
  if (static_cast<int>(text.size()) > out) return text.substr(text.size() - static_cast<size_t>(out));
  return std::string(static_cast<size_t>(out) - text.size(), ' ') + text;
}

// Takes the first day of the following month and steps back one day: year 2024, month 2 goes
// through 1 March to 29. Answers 0 when no such date can be formed.
int GetMmaxday(std::string_view order, std::string_view year, std::string_view month) {
  std::string y = trimmed(year), m = trimmed(month);
  if (!allDigits(y) || !allDigits(m)) return 0;
  // The cut keeps the number within the range of int.
  int yy = std::stoi(y.substr(0, 6));
  int mm = std::stoi(m.substr(0, 4));
  if (mm < 1) return 0;
  // Months above 12 are treated like December.
  if (mm >= 12) {
    ++yy;
    mm = 1;
  } else {
    ++mm;
  }
  DateOrder o = dateOrderOf(order);
  std::string first;
  switch (o) {
    case DateOrder::kMdy: first = two(mm) + "/01/" + four(yy); break;
    case DateOrder::kYmd: first = four(yy) + "/" + two(mm) + "/01"; break;
    case DateOrder::kDmy: first = "01/" + two(mm) + "/" + four(yy); break;
    case DateOrder::kYmdDot: first = four(yy) + "." + two(mm) + ".01"; break;
  }
  // Written and read in the same order, so the order does not change the result. December 9999
  // leads to the five-digit year 10000, which the reader refuses, giving 0.
  kv::Date d = parseDateText(first, o);
  return d.isEmpty() ? 0 : d.addDays(-1).day();
}

std::string capdate(const kv::Date& d) {
  static const char* const kMonths[] = {"JAN.", "FEB.", "MAR.", "APR.", "MAY",  "JUN.",
                                        "JUL.", "AUG.", "SEP.", "OCT.", "NOV.", "DEC."};
  // Must come before the month is used as an index. A filled date looks like "MAY 3 ,2024".
  if (d.isEmpty()) return "  ,    ";
  return std::string(kMonths[d.month() - 1]) + " " + std::to_string(d.day()) + " ," + four(d.year());
}

DateOrder dateOrderOf(std::string_view v) {
  if (v == "1") return DateOrder::kMdy;
  if (v == "2") return DateOrder::kYmd;
  if (v == "3") return DateOrder::kDmy;
  return DateOrder::kYmdDot;
}

std::string dateText(const kv::Date& d, DateOrder order) {
  // The blank forms are ten characters wide like a filled date, and readDateText reads them back
  // as the empty date.
  if (d.isEmpty()) return order == DateOrder::kYmdDot ? "    .  .  "
                          : order == DateOrder::kYmd  ? "    /  /  "
                                                      : "  /  /    ";
  std::string y = four(d.year()), m = two(d.month()), dd = two(d.day());
  switch (order) {
    case DateOrder::kMdy: return m + "/" + dd + "/" + y;
    case DateOrder::kYmd: return y + "/" + m + "/" + dd;
    case DateOrder::kDmy: return dd + "/" + m + "/" + y;
    case DateOrder::kYmdDot: break;
  }
  return y + "." + m + "." + dd;
}

// Blank input yields an empty date, unreadable input nullopt. Blanks are skipped anywhere, so
// "2024/ 5/ 3" is readable in year-first order.
std::optional<kv::Date> readDateText(std::string_view text, DateOrder order) {
  const char sep = order == DateOrder::kYmdDot ? '.' : '/';
  std::string parts[3];
  int n = 0;
  for (char c : text) {
    if (c == sep) {
      // Refusing a third separator also keeps n within the three parts.
      if (++n > 2) return std::nullopt;
    } else if (c != ' ') {
      parts[n] += c;
    }
  }
  if (parts[0].empty() && parts[1].empty() && parts[2].empty()) return kv::Date();
  if (n == 0 && parts[0].size() == 8 && allDigits(parts[0])) {
    // The digits alone, split where the order's separators would stand.
    const std::string d = parts[0];
    const bool yearFirst = order == DateOrder::kYmd || order == DateOrder::kYmdDot;
    // 20240503 splits into 2024, 05, 03 when the year comes first; otherwise 05032024 splits into
    // 05, 03, 2024.
    parts[0] = yearFirst ? d.substr(0, 4) : d.substr(0, 2);
    parts[1] = yearFirst ? d.substr(4, 2) : d.substr(2, 2);
    parts[2] = yearFirst ? d.substr(6, 2) : d.substr(4, 4);
    n = 2;
  }
  if (n != 2) return std::nullopt;
  for (const std::string& p : parts)
    if (!allDigits(p) || p.size() > 4) return std::nullopt;
  // At most four digits each by now, so the conversions cannot overflow. A short year is passed on
  // as typed: 24 stays 24.
  const int a = std::stoi(parts[0]), b = std::stoi(parts[1]), c = std::stoi(parts[2]);
  std::optional<kv::Date> d;
  switch (order) {
    case DateOrder::kMdy: d = kv::Date::fromYmd(c, a, b); break;
    case DateOrder::kDmy: d = kv::Date::fromYmd(c, b, a); break;
    case DateOrder::kYmd:
    case DateOrder::kYmdDot: d = kv::Date::fromYmd(a, b, c); break;
  }
  return d;
}

// Blank and unreadable text look the same here; readDateText tells them apart.
kv::Date parseDateText(std::string_view text, DateOrder order) {
  return readDateText(text, order).value_or(kv::Date());
}

}  // namespace kv::shell
