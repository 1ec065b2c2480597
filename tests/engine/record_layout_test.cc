/*
 * Checks that field lookup ignores letter case, returns the index, and gives -1 for a partial
 * name.
 */
#include "engine/record_layout.h"

#include <gtest/gtest.h>

TEST(RecordLayout, FindsFieldsInAnyLetterCase) {
  kv::RecordLayout l;
  l.fields.push_back({"TRADENO", 'C', 1, 10, 0, 0});
  l.fields.push_back({"CTMNO", 'C', 11, 10, 0, 0});
  EXPECT_EQ(l.find("tradeno"), 0);
  EXPECT_EQ(l.find("CtmNo"), 1);
  EXPECT_EQ(l.find("ctm"), -1);
}
