// The checked field reads: a failed read passes its fault on (never a blank
// value), and each kind asked takes only its own values.
#include <gtest/gtest.h>

#include "engine/field_values.h"

namespace {

using kv::readBool;
using kv::readText;
using kv::readWhole;

TEST(CheckedFieldReads, AFailedReadPassesItsFaultOn) {
  // A Status converts to a failed Result, which stands for a field read that went wrong.
  const kv::Result<kv::Value> failed = kv::Status(kv::Code::kIoError, "讀取失敗 ctm.dbf");
  const kv::Status seen[] = {readText(failed).status(), readWhole(failed).status(), readBool(failed).status()};
  for (const kv::Status& st : seen) {
    EXPECT_EQ(st.code(), kv::Code::kIoError);
    // The message is compared whole, so a reader that added to it or reworded it would fail.
    EXPECT_EQ(st.message(), "讀取失敗 ctm.dbf");
  }
}

TEST(CheckedFieldReads, EachKindTakesOnlyItsOwnValues) {
  struct Case {
    const char* what;
    kv::Value value;
    std::string text;
    int64_t whole;
    bool logical;
  };
  // Each row lists what all three readers give for one value. The decimal 42 reads as whole 42,
  // but as empty text and false. A null gives the blank of every kind.
  const Case cases[] = {
      {"text with its blanks", kv::Value::text("A01  "), "A01  ", 0, false},
      {"a decimal's whole part", kv::Value::decimal(kv::Decimal::fromInt(42)), "", 42, false},
      {"an integer", kv::Value::integer(-7), "", -7, false},
      {"a logical", kv::Value::boolean(true), "", 0, true},
      {"a null", kv::Value::null(), "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kv::Result<kv::Value> read = c.value;
    kv::Result<std::string> text = readText(read);
    kv::Result<int64_t> whole = readWhole(read);
    kv::Result<bool> logical = readBool(read);
    // Asking for the wrong kind is not an error: the read stays ok and gives a blank, unlike the
    // failed read above.
    ASSERT_TRUE(text.ok() && whole.ok() && logical.ok());
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(*whole, c.whole);
    EXPECT_EQ(*logical, c.logical);
  }
}

}  // namespace
