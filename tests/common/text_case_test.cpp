/*
 * Checks that to_lower and to_upper map beyond ASCII, where a result may have more characters than
 * its input, and leave caseless characters alone.
 */
#include "common/text_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CaseMapping, UsesFullUnicodeMappings) {
  EXPECT_EQ(common::to_lower("FIXME: Crash"), "fixme: crash");
  EXPECT_EQ(common::to_upper("straße"), "STRASSE");
  EXPECT_EQ(common::to_lower("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(common::to_lower("ÀÉÎ 中文"), "àéî 中文");
  EXPECT_EQ(common::to_upper("arm64"), "ARM64");
  EXPECT_EQ(common::to_lower(""), "");
}

}  // namespace
