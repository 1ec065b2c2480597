// The one converter between stored Big5 (code page 950) bytes and Unicode.
//
// Character and memo values in the engine are the stored bytes; this module is
// the only place that turns them into Unicode text and back.  The conversion is
// lossless for every byte sequence a table may hold:
//   - ASCII 0x00-0x7F maps to itself.
//   - A lead byte 0x81-0xFE with a trail byte 0x40-0x7E or 0xA1-0xFE is one
//     two-byte code.  Codes of code page 950 map as the system's CP950 table
//     maps them; the user-defined areas map to the private-use area row by row
//     in code order, 157 codes a row:
//       0xFA40-0xFEFE -> U+E000-U+E310
//       0x8E40-0xA0FE -> U+E311-U+EEB7
//       0x8140-0x8DFE -> U+EEB8-U+F6B0
//       0xC6A1-0xC8FE -> U+F6B1-U+F848
//   - Anything else (a byte pair that maps to nothing, a single byte 0x80 or
//     0xFF, a lead byte at the end or before a byte that cannot trail, and of
//     two codes that map to the same character the one that the CP950
//     converter does not write for it, such as 0xA2CC beside 0xA451 for
//     U+5341) is carried as the supplementary private-use code point
//     U+F0000 + value: a single byte b as U+F0000 + b, a pair 0xHHLL as
//     U+F0000 + 0xHHLL.  fromUtf8 turns these back into the same bytes, so
//     toUtf8 followed by fromUtf8 gives back exactly the stored bytes.
// The tables are built once, on first use, thread-safely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::big5 {

// Stored bytes to UTF-8 text.  Never fails; see above for the mapping.
std::string toUtf8(std::string_view stored);

// UTF-8 text to stored bytes.  A character Big5 cannot hold becomes '?'; a
// malformed UTF-8 sequence becomes one '?' per bad byte.
std::string fromUtf8(std::string_view utf8);

// True for a byte that starts a two-byte character.
inline bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// True for a byte that may follow a lead byte.
inline bool isTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// A Chinese literal in source code (UTF-8) as stored bytes, for code that
// compares stored data with a literal.  Same as fromUtf8; the name reads better
// at the call site.  Convert once and keep the result where it is used often.
std::string lit(std::string_view utf8);

// The Unicode code point of one two-byte code (lead, trail), or of one single
// byte when trail < 0; what toUtf8 would produce for it.
char32_t toUnicode(unsigned char lead, int trail);

// The stored code of one Unicode code point: 0x00-0xFF for one byte,
// 0x8140-0xFEFE for two, or -1 when Big5 cannot hold it.
int32_t fromUnicode(char32_t cp);

}  // namespace kv::big5
