// Reading the value of a Result that holds an error stops the process with
// the error's message, whatever the build (the shipped build has no asserts),
// by every way the value is reached.
#include <gtest/gtest.h>

#include <string>

#include "engine/status.h"

namespace kv {
namespace {

Result<std::string> damaged() { return Status(Code::kCorrupt, "memo block 99 lies past the end of the file"); }

TEST(ResultValueDeathTest, TheValueOfAnErrorStopsTheProcessWithTheErrorsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* said = "Result::value\\(\\) on an error: memo block 99 lies past the end of the file";
  Result<std::string> r = damaged();
  const Result<std::string> c = damaged();
  EXPECT_DEATH((void)r.value().size(), said);
  EXPECT_DEATH((void)c.value().size(), said);
  EXPECT_DEATH((void)damaged().value().size(), said);
  EXPECT_DEATH((void)r->size(), said);
  EXPECT_DEATH((void)c->size(), said);
  EXPECT_DEATH((void)(*r).size(), said);
}

TEST(ResultValueDeathTest, AValueIsReadAsBefore) {
  Result<std::string> r(std::string("A00001"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "A00001");
  EXPECT_EQ(r->size(), 6u);
  std::string moved = std::move(r).value();
  EXPECT_EQ(moved, "A00001");
}

}  // namespace
}  // namespace kv
