// Text helpers over stored Big5 bytes.
//
// A "character" is a lead byte 0x81-0xFE followed by a trail byte (0x40-0x7E
// or 0xA1-0xFE), or else one single byte, exactly as the Big5 codec splits
// the value.  Character boundaries are found by walking from the start of the
// value, because a trail byte may look like ASCII (a letter, '\\', '@').
// Widths count bytes, as field widths do.  None of these functions ever
// splits a two-byte character or treats a trail byte as a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::text {

inline constexpr size_t npos = std::string_view::npos;

// Width of the value in bytes (positions of a character field).
size_t width(std::string_view s);

// At most n bytes of s, cut at a character boundary: when the character at
// byte n-1 is a lead byte whose trail would be cut, that byte becomes ' ' (so
// the result is exactly n bytes when s is at least n bytes long).
std::string cut(std::string_view s, size_t n);

// cut to n, then blank-padded on the right to exactly n bytes.
std::string pad(std::string_view s, size_t n);

// Without trailing / leading / both kinds of blanks (' ' only; stored character
// fields are padded with spaces).
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
std::string trim(std::string_view s);

// Whole-value comparison with trailing blanks ignored ("abc" == "abc  ").
bool equal(std::string_view a, std::string_view b);

// Query-condition comparison: both right-trimmed, compared over the length of
// the shorter, so an empty (or blank) operand matches everything.
bool prefixEqual(std::string_view a, std::string_view b);

// Byte order as stored (unsigned), the shorter treated as padded with blanks.
// Returns <0, 0 or >0.
int compare(std::string_view a, std::string_view b);

// Position of the first occurrence of needle in hay that starts at a character
// boundary of hay and ends at one, or npos.  An empty needle is found at 0.
size_t find(std::string_view hay, std::string_view needle);
bool contains(std::string_view hay, std::string_view needle);

// ASCII letters changed in case; trail bytes of two-byte characters never are.
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// True when pos starts a character of s, or pos == s.size().
bool isBoundary(std::string_view s, size_t pos);

// Bytes of the character that starts at s[pos] (1 or 2); 0 when pos >= size.
size_t charSize(std::string_view s, size_t pos);

}  // namespace kv::text
