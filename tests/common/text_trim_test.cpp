#include "common/text_trim.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

}  // namespace
