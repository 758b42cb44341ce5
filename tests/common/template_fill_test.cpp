/*
 * Checks three text helpers against tables of inputs and expected results: frontend_names, which
 * derives upper-case, lower-case and decimal texts, and append_filled and append_indented, which
 * both add to a string the caller supplies.
 */
#include "common/template_fill.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrontendNames, MapsCaseOfEveryCharacterAndNothingElse) {
  struct Case {
    std::string_view architecture;
    // Streamed as it is, a std::uint8_t would come out as a character, so size_text pins the
    // decimal digits, up to the type's maximum of 255.
    std::uint8_t size;
    std::string_view upper, lower, size_text;
  };
  const Case cases[] = {
      {"ARM64", 4, "ARM64", "arm64", "4"},
      {"RISC-V", 4, "RISC-V", "risc-v", "4"},
      {"arm64", 2, "ARM64", "arm64", "2"},
      {"Mips_32 el", 0, "MIPS_32 EL", "mips_32 el", "0"},
      // Full mapping: one character may become several.
      {"straße", 255, "STRASSE", "straße", "255"},
      {"İx", 8, "İX", "i\u0307x", "8"},
      {"", 16, "", "", "16"},
  };
  for (const Case& c : cases) {
    common::FrontendNames names = common::frontend_names(c.architecture, c.size);
    EXPECT_EQ(names.upper, c.upper) << c.architecture;
    EXPECT_EQ(names.lower, c.lower) << c.architecture;
    EXPECT_EQ(names.size, c.size_text) << c.architecture;
  }
}

TEST(AppendFilled, ReplacesEveryMarkerInOnePass) {
  struct Case {
    std::string_view tmpl;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {"no markers here", "no markers here"},
      {"@A@Decoder for @a@, @A@!", "X-YDecoder for x-y, X-Y!"},
      {"@A@@a@@n@", "X-Yx-y4"},
      // A value holding a marker is not scanned again.
      {"[@v@] @n@", "[@A@ @n@] 4"},
      {"@unknown@ @A", "@unknown@ @A"},
  };
  for (const Case& c : cases) {
    // The earlier content shows that the function appends and does not overwrite.
    std::string out = "kept:";
    common::append_filled(out, c.tmpl,
                          {{"@A@", "X-Y"}, {"@a@", "x-y"}, {"@n@", "4"}, {"@v@", "@A@ @n@"}});
    EXPECT_EQ(out, "kept:" + std::string(c.expected)) << c.tmpl;
  }
}

// The indent follows each line feed, even a final one, so "ends\n" becomes "ends\n>>", while text
// without a line feed gets none.
TEST(AppendIndented, IndentsEveryLineButTheFirst) {
  const struct {
    std::string_view lines, expected;
  } cases[] = {
      {"", ""},
      {"one", "one"},
      {"one\ntwo\n    three", "one\n>>two\n>>    three"},
      {"ends\n", "ends\n>>"},
  };
  for (const auto& c : cases) {
    std::string out = "kept:";
    common::append_indented(out, c.lines, ">>");
    EXPECT_EQ(out, "kept:" + std::string(c.expected)) << c.lines;
  }
}

}  // namespace
