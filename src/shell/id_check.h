// Identity check digits and cost code letters: two pure functions offered to
// forms and reports.
#pragma once

#include <string>
#include <string_view>

#include "engine/decimal.h"

namespace kv::shell {

// Tests the check digit of an identity number, the number trimmed of blanks
// first.  Kind "C": a company uniform number, exactly eight digits, weights
// 1 2 1 2 1 2 4 1 with the digits of each product added, valid when the sum
// is a multiple of 10, or, with 7 as the seventh digit, when the sum plus 1
// is.  Kind "P": a national identification number, exactly one letter (either
// case) and nine digits, the letter's two-digit value (A..H 10..17, J..N
// 18..22, P..V 23..29, X 30, Y 31, W 32, Z 33, I 34, O 35) weighted 1 and 9,
// the digits 8 down to 1 and the last 1, valid when the sum is a multiple of
// 10.  A number of another shape, or any other kind, is false: a letter or
// blank where a digit belongs never counts as 0.
bool chkid(std::string_view kind, std::string_view number);

// A cost written in code characters: the value rounded half away from zero
// to `decimals` (its first character's digit; anything else counts 0) and
// each character of its text replaced, in one pass, by its code.  The code
// string, blank-padded or cut to 13 characters, holds the codes of "0".."9",
// ".", "+" and "-" in that order.  Every character is mapped once, so a code
// string that itself holds digits or signs still decodes unambiguously.
std::string ntop(const kv::Decimal& value, std::string_view code, std::string_view decimals);

}  // namespace kv::shell
