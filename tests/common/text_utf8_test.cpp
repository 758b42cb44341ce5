#include "common/text_utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
