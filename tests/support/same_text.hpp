#pragma once

// Two documents compared line by line. A failure shows where they part and a few lines
// around it, never either whole: gtest's own message for two long texts (an edit script of
// every line) once ran 98 s and printed 52 MB.

#include <gtest/gtest.h>

#include <string_view>

namespace testing_support {

// Success where the texts are equal; else the number of the first line that differs, that line
// and its neighbours from each text, and both sizes.
testing::AssertionResult same_text(std::string_view actual, std::string_view expected);

}  // namespace testing_support

#define EXPECT_SAME_TEXT(actual, expected) \
  EXPECT_TRUE(::testing_support::same_text((actual), (expected)))
#define ASSERT_SAME_TEXT(actual, expected) \
  ASSERT_TRUE(::testing_support::same_text((actual), (expected)))
