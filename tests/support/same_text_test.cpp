/*
 * Checks same_text on made-up texts: one where a single line among 500000 differs, one that stops
 * early and one with an overlong line. The failed comparisons are read back through their
 * messages, since wording and size are what is tested.
 */
#include "same_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string numbered_lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(SameText, NamesTheFirstDifferingLineAndShowsItsNeighboursOnly) {
  const std::string expected = numbered_lines(500000);  // 6.4 MB
  std::string actual = expected;
  actual.replace(actual.find("line 250000\n"), 11, "line 25000X");
  EXPECT_TRUE(testing_support::same_text(expected, expected));
  const auto result = testing_support::same_text(actual, expected);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_LT(message.size(), 1000u) << message;
  for (const char* part :
       {"from line 250000 ", "  > 250000: line 25000X\n", "  > 250000: line 250000\n",
        "    249997: line 249997\n", "    250003: line 250003\n"}) {
    EXPECT_NE(message.find(part), std::string::npos) << part << " in\n" << message;
  }
  EXPECT_EQ(message.find("249996"), std::string::npos) << message;
}

TEST(SameText, TellsAShorterTextAndCutsALongLine) {
  const auto shorter = testing_support::same_text("a\nb\n", "a\nb\nc\n");
  ASSERT_FALSE(shorter);
  EXPECT_NE(std::string(shorter.message()).find("(the text ends before line 3)\nexpected:"),
            std::string::npos)
      << shorter.message();
  // 1048576 bytes, so the message stays below 1000 only if the line is cut.
  const std::string long_line(1 << 20, 'x');
  const auto cut = testing_support::same_text(long_line + "y", long_line);
  ASSERT_FALSE(cut);
  EXPECT_LT(std::string(cut.message()).size(), 1000u);
  EXPECT_NE(std::string(cut.message()).find("[no line feed]"), std::string::npos);
}

}  // namespace
