// Identity check digits and cost code letters.
#include <gtest/gtest.h>

#include "shell/id_check.h"

using kv::shell::chkid;
using kv::shell::ntop;

namespace {

TEST(Chkid, CompanyAndPersonalNumbers) {
  struct Case { const char* kind; const char* number; bool want; } cases[] = {
      {"C", "04595257", true},     // sum 40
      {"C", "04595258", false},    // last digit changed
      {"C", " 22099131 ", true},   // blanks trimmed
      {"C", "0459525", false},     // 7 characters
      {"C", "045952570", false},   // 9 characters
      {"C", "12345675", true},     // seventh digit 7, sum 39: valid by the +1 rule
      {"C", "04595256", false},    // seventh digit 2, sum 39
      {"C", "0459525A", false},    // a letter is no digit (never counted as 0)
      {"C", "0459 257", false},
      {"P", "A123456789", true},
      {"P", "a123456789", true},   // lower case as upper
      {"P", "A123456788", false},  // last digit changed
      {"P", "F131104093", true},
      {"P", "1123456789", false},  // begins with a digit
      {"P", "A12345678", false},   // 9 characters
      {"P", "A1234567890", false}, // 11 characters
      {"P", "A12345678X", false},  // a letter where a digit belongs
      {"X", "A123456789", false},  // any other kind
      {"", "04595257", false},
  };
  for (const Case& c : cases) EXPECT_EQ(chkid(c.kind, c.number), c.want) << c.kind << " '" << c.number << "'";
}

TEST(Ntop, MapsEachCharacterOnce) {
  const auto d = [](const char* s) { return *kv::Decimal::parse(s); };
  struct Case { const char* value; const char* code; const char* dec; std::string want; } cases[] = {
      {"1234.5", "ABCDEFGHIJ.+-", "1", "BCDE.F"},
      {"1234.5", "ABCDEFGHIJ.+-", "0", "BCDF"},       // rounded half away from zero
      {"-12.25", "ABCDEFGHIJ.+-", "1", "-BC.D"},      // minus code first; 12.25 -> 12.3
      {"-3", "ABCDEFGHIJPQM", "0", "MD"},
      // A code string of digits and signs: chained replacement would turn
      // "0" into "9" and back; the single pass keeps one code per character.
      {"90.1", "9876543210-+.", "1", "09-8"},
      {"7", "ABC", "0", " "},                         // short code strings are blank-padded
      {"0.5", "ABCDEFGHIJ.+-", "x", "B"},             // a decimals text that is no digit counts 0
  };
  for (const Case& c : cases) EXPECT_EQ(ntop(d(c.value), c.code, c.dec), c.want) << c.value << " " << c.code;
}

}  // namespace
