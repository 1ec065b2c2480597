// Input masks of number boxes and grid columns: nines with at most one point
// ("99999999999.99": eleven digits before the point, two after).  A mask
// limits what may be typed and fixes how many decimals the value shows.
#pragma once

#include <string>
#include <string_view>

#include "engine/decimal.h"

namespace kv::framework {

struct NumberMask {
  int whole = 0;        // digits before the point
  int decimals = 0;     // digits after the point
  bool point = false;   // the mask holds a point (also a bare one at its end)
  bool empty() const { return whole == 0 && !point; }
};

// "9999.99" -> {4, 2, true}; characters other than nines and the first point
// are ignored.  An empty mask is empty (no limit).
NumberMask parseNumberMask(std::string_view mask);

// The text the user may have typed so far: an optional minus, at most
// `whole` digits, and when the mask has decimals an optional point with at
// most `decimals` digits.  An empty mask takes anything.
bool fitsNumberMask(std::string_view typed, const NumberMask& m);

// The value as the box shows it: rounded to the mask's decimals and written
// with exactly that many (a bare-point mask shows none).  An empty mask
// writes the value's own shortest text.
std::string maskedNumberText(const kv::Decimal& value, const NumberMask& m);

}  // namespace kv::framework
