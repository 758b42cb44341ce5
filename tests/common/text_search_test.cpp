#include "common/text_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(AppendReplaced, ScansLeftToRightWithoutRescanningInsertedText) {
  const struct {
    std::string_view text, from, to, expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"VcpuStateContainerContainer", "VcpuStateContainer", "VcpuState", "VcpuStateContainer"},
      {"x.y.z", ".", "::", "x::y::z"},
      {"none", "q", "r", "none"},
      {"abc", "", "r", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    std::string out = "kept|";
    common::append_replaced(out, c.text, c.from, c.to);
    EXPECT_EQ(out, "kept|" + std::string(c.expected)) << c.text;
  }
}

TEST(Contains, FindsAnUnbrokenRunOfBytes) {
  EXPECT_TRUE(common::contains("latest", "test"));
  EXPECT_TRUE(common::contains("anything", ""));
  EXPECT_FALSE(common::contains("clean this up", "cleanup"));
  EXPECT_FALSE(common::contains("Test", "test"));
}

TEST(Find, AgreesWithTheStandardFindOnEveryPathOfTheSearch) {
  // Texts around the 64-byte blocks and the 256 bytes below which the plain search runs,
  // fragments of one byte, of the block paths and longer than 64, matches anywhere.
  const std::string long_fragment = "L" + std::string(70, 'o') + "ng";
  struct Case {
    std::size_t size;
    std::string fragment;
    std::size_t at;  // where the fragment is planted; npos for nowhere
  };
  const std::size_t none = std::string::npos;
  std::vector<Case> cases;
  for (std::size_t size : {63, 64, 65, 255, 256, 257, 320, 1000}) {
    for (const std::string& fragment :
         {std::string("x"), std::string("ab"), std::string("abc"), std::string("marker text"),
          std::string(64, 'q'), long_fragment}) {
      if (fragment.size() > size) continue;
      for (std::size_t at :
           {std::size_t{0}, std::size_t{1}, size / 2, size - fragment.size(), none}) {
        cases.push_back({size, fragment, at});
      }
    }
  }
  for (const Case& c : cases) {
    // A text of near misses: the fragment's first and last bytes without the middle.
    std::string text(c.size, '.');
    for (std::size_t i = 0; i + c.fragment.size() <= c.size; i += 7) {
      text[i] = c.fragment.front();
      if (c.fragment.size() > 2) text[i + c.fragment.size() - 1] = c.fragment.back();
    }
    if (c.fragment.size() <= 2) std::ranges::replace(text, c.fragment.front(), '.');
    if (c.at != none) text.replace(c.at, c.fragment.size(), c.fragment);
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, c.size / 2}) {
      EXPECT_EQ(common::find(text, c.fragment, from), text.find(c.fragment, from))
          << c.size << " " << c.fragment.size() << " at " << c.at << " from " << from;
    }
  }
  EXPECT_EQ(common::find("abc", "", 3), 3u);
  EXPECT_EQ(common::find("abc", "c", 4), std::string::npos);
  const std::string text = std::string(300, '.') + "end";
  EXPECT_EQ(common::find(text, "end"), 300u);  // the last position there is
  EXPECT_EQ(common::find(text, "d"), 302u);
}

}  // namespace
