// Input masks, comma pictures, comma-grouped number texts, month lengths,
// English date texts, and the date texts of the program's date order.
// All pure functions of their arguments; none touches a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/date.h"
#include "engine/decimal.h"

namespace kv::shell {

// Input mask `width` characters long: all "9" when `decimals` is "0", blank
// or empty; otherwise width - d - 1 nines, a point and d nines, d being the
// character's digit value (a character that is not a digit counts 0).  A
// width too small for the point and decimals gives as many nines in front as
// fit (none).
std::string getimk(int width, std::string_view decimals);

// Display picture: the last `width` characters of
// "9,999,999,999,999,999,999" followed, for decimals > 0, by a point and that
// many "9"; a picture that would begin with a comma gets one more "9" in
// front.  decimals is clamped to 0..7.
std::string getpiccomma(int width, int decimals);

// The value rounded half away from zero to `decimals`, written with thousands
// commas and right-aligned in width + (width - decimals - 2) / 3 characters
// (cut on the left when longer).  A value too wide for a field of `width`
// to hold its point is written as a whole number without commas.  A value
// that rounds to zero carries no sign.
std::string getcomma(const kv::Decimal& value, int width, int decimals);

// Days of the month `month` ("01".."12") of the year `year` (four digits),
// found as the day before the first of the next month, written and read back
// in the date order `order` (see dateText).  0 when year or month is not a
// number or the month is below 1.
int GetMmaxday(std::string_view order, std::string_view year, std::string_view month);

// "MAR. 5 ,2024": the month's English abbreviation ("MAY" without a point),
// a blank, the day without a leading zero, " ," and the four-digit year.  An
// empty date gives "  ,    ".
std::string capdate(const kv::Date& d);

// The date order of settings position 31.
enum class DateOrder { kYmdDot, kMdy, kYmd, kDmy };
// "1" MDY, "2" YMD, "3" DMY; anything else ("0", blank) year.month.day.
DateOrder dateOrderOf(std::string_view positionValue);

// A date as shown in an order, always with four-digit years: "2024.03.05",
// "03/05/2024", "2024/03/05", "05/03/2024".  An empty date gives the
// separators between blanks ("    .  .  ", "  /  /    ").
std::string dateText(const kv::Date& d, DateOrder order);
// Reads a date typed in an order: the order's text (blanks around the parts
// allowed) or its eight digits alone, without separators ("20240305" for the
// year-first orders, "03052024" month first, "05032024" day first).  An empty
// date for a blank text (also the separators between blanks, as dateText
// writes an empty date); nothing for a text that is no date of the order.
std::optional<kv::Date> readDateText(std::string_view text, DateOrder order);
// The same, with an empty date also for a text that is no date.
kv::Date parseDateText(std::string_view text, DateOrder order);

}  // namespace kv::shell
