#include "common/text_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : common::Lines(text)) out.emplace_back(line);
  return out;
}

using Strings = std::vector<std::string>;

TEST(Lines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  struct Case {
    std::string text;
    Strings lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"a\rb"}},  // a lone carriage return stays in its line
      {"a\r", {"a\r"}},      // also at the very end
      {"a\r\r\n", {"a\r"}},  // only the one directly before the line feed goes
      {"\r\n\r\n", {"", ""}},
      {"\n\nx", {"", "", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.text), c.lines) << "text: " << c.text;
  }
}

}  // namespace
