#include "common/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u0085x\u3000", "x"},
      {"\u1680\u2000\u200a\u2028\u2029\u202f\u205fx\u205f", "x"},
      {"a\u2003b", "a\u2003b"},            // inside stays
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
      {"\u00a1x", "\u00a1x"},              // a neighbour of U+00A0 is not
      {"x\u2010", "x\u2010"},              // nor one of U+200A
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::trim(c.in), c.out) << "input: " << c.in;
  }
}

TEST(ReplaceAll, ScansLeftToRightWithoutRescanningInsertedText) {
  EXPECT_EQ(common::replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(common::replace_all("VcpuStateContainerContainer", "VcpuStateContainer", "VcpuState"),
            "VcpuStateContainer");
  EXPECT_EQ(common::replace_all("x.y.z", ".", "::"), "x::y::z");
  EXPECT_EQ(common::replace_all("none", "q", "r"), "none");
  EXPECT_EQ(common::replace_all("abc", "", "r"), "abc");
  EXPECT_EQ(common::replace_all("", "a", "b"), "");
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

TEST(CaseMapping, UsesFullUnicodeMappings) {
  EXPECT_EQ(common::to_lower("FIXME: Crash"), "fixme: crash");
  EXPECT_EQ(common::to_upper("straße"), "STRASSE");
  EXPECT_EQ(common::to_lower("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(common::to_lower("ÀÉÎ 中文"), "àéî 中文");
  EXPECT_EQ(common::to_upper("arm64"), "ARM64");
  EXPECT_EQ(common::to_lower(""), "");
}

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text that is longer than eight bytes", true},
      {"中文 ñ 😀", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong three-byte
      {"\xF0\x80\x80\xAF", false},  // overlong four-byte
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE4\xB8", false},  // truncated at the end
      {"abcdefgh\xE4\xB8"
       "abc",
       false},          // truncated in the middle
      {"\x80", false},  // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyRenderingReplacesEachMaximalInvalidSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ok", "ok"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE4\xB8"
       "x",
       r + "x"},                    // truncated sequence: one replacement
      {"\xF0\x9F\x98", r},          // truncated four-byte sequence
      {"\xC0\x80", r + r},          // C0 never starts a sequence
      {"\xED\xA0\x80", r + r + r},  // surrogate: each byte on its own
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\x80\x80", r + r},
      {"中\xE4文", "中" + r + "文"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
