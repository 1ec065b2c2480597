// Conversion of texts and whole tables between the Traditional-Chinese Big5
// code page (950, the tables' own) and the Simplified-Chinese code page 936
// (GB2312 and its extension), with the mapping between traditional and
// simplified characters.
//
// Big5 bytes become Unicode through the one Big5 codec (engine/big5.h);
// code page 936 is read and written through iconv ("CP936"); the character
// mapping is OpenCC's (its "t2s" and "s2t" conversions from Debian's
// libopencc-data).  A character that the target code page cannot hold
// becomes "?".
#pragma once

#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv::shell {
struct RuntimeContext;
}

namespace kv::admin {

// Big5 bytes to code page 936 bytes; with `simplified` the traditional
// characters are mapped to simplified ones first.
std::string big2gb(std::string_view big5, bool simplified);
// Code page 936 bytes to Big5 bytes, simplified characters mapped to
// traditional ones.
std::string gb2big(std::string_view gb);

// The same mappings on UTF-8 text (OpenCC); the text unchanged when the
// mapping's data cannot be loaded.
std::string toSimplified(std::string_view utf8);
std::string toTraditional(std::string_view utf8);

// Converts every character, varchar and memo field of every row of the table
// `ctablename` (opened exclusively, shell::openonly) by the code, upper-cased:
// "BIG" with gb2big, "GB" with big2gb and simplification, "GB2" with big2gb
// without it.  Any other code, or an iconv conversion or OpenCC mapping that
// cannot be opened, is refused before the table is opened, with nothing
// written.  The table's files are first copied into `keepFolder` (made when
// missing); a failure part way puts them back, and after a crash the copy is
// there to restore.
kv::Status setdb_code(const shell::RuntimeContext& ctx, std::string_view ctablename, std::string_view code,
                      const std::string& keepFolder);

// What the conversion opens: the iconv name of code page 936 and the OpenCC
// configurations of the two mappings.
struct CodePageLibraries {
  std::string gbCharset = "CP936";
  std::string simplifying = "t2s.json";
  std::string traditionalising = "s2t.json";
};
kv::Status setdb_code(const shell::RuntimeContext& ctx, std::string_view ctablename, std::string_view code,
                      const std::string& keepFolder, const CodePageLibraries& libs);

}  // namespace kv::admin
