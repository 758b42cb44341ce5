/*
 * Compares the text blocks declared in blocks.hpp with a table of their expected shapes. Each
 * block is split by lines_of, then checked for its line count, its last line, forbidden text and
 * the exact width of its blank lines. A deliberate edit to a block therefore needs its table row
 * updated too.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.hpp"

namespace {

// The views point into the block's own storage and must not outlive it. The result has at least
// one element, and a final line feed adds an empty last line: "a\n" gives "a" and "".
std::vector<std::string_view> lines_of(std::string_view block) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    std::size_t lf = block.find('\n', at);
    // On the last line lf is npos, so the length is far too large and substr cuts it to what
    // remains.
    lines.push_back(block.substr(at, lf - at));
    if (lf == std::string_view::npos) return lines;
    at = lf + 1;
  }
}

// The shape each block is known to have, checked on the literal itself so that an editor
// that trims trailing blanks or turns spaces into tabs cannot slip a change past the
// golden files.
TEST(Blocks, HaveTheirLinesAndBlankLines) {
  const struct {
    const char* name;
    std::string_view block;
    std::size_t lines;
    // An entry beyond the block's line count would never be looked up, so keep these keys within
    // it.
    std::map<std::size_t, std::size_t> blank;  // 1-based line -> its number of spaces
    std::string_view last;
  } blocks[] = {
      {"framebuffer",
       stubfill::kFramebufferBlock,
       21,
       {{5, 8}, {10, 8}, {13, 8}, {17, 8}, {20, 8}},
       "        Ok(png_data)"},
      {"escape sequence",
       stubfill::kEscapeSequenceBlock,
       35,
       {{3, 8}, {6, 8}, {14, 20}, {23, 20}, {34, 8}},
       "        Ok(result.join(\"\"))"},
      {"1", stubfill::kCacheConfigBlock, 10, {{6, 12}}, "            }"},
      {"3", stubfill::kHotspotPrefetchBlock, 6, {}, "            }"},
      {"4", stubfill::kAllocationStrategyBlock, 6, {}, "            }"},
      {"5", stubfill::kRenamingBlock, 4, {}, "            }"},
      {"6", stubfill::kRenameRegistersBlock, 25, {{5, 12}, {15, 16}, {23, 12}}, "        }"},
      {"7", stubfill::kSchedulingStrategyBlock, 6, {}, "            }"},
      {"8", stubfill::kDependencyBlock, 4, {}, "            }"},
      {"9", stubfill::kReorderInstructionsBlock, 13, {{5, 12}, {8, 12}, {11, 12}}, "        }"},
      {"10",
       stubfill::kAggressiveOptimizationsBlock,
       16,
       {{5, 12}, {8, 12}, {11, 12}, {14, 12}},
       "        }"},
      {"11", stubfill::kConservativeOptimizationsBlock, 10, {{5, 12}, {8, 12}}, "        }"},
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.name);
    std::vector<std::string_view> lines = lines_of(b.block);
    // A wrong count ends the whole test here, so the blocks after it in the table go unchecked.
    ASSERT_EQ(lines.size(), b.lines);
    EXPECT_EQ(lines.back(), b.last);
    EXPECT_EQ(b.block.find('\t'), std::string_view::npos);
    EXPECT_EQ(b.block.find("TODO"), std::string_view::npos);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto blank = b.blank.find(i + 1);
      if (blank != b.blank.end()) {
        EXPECT_EQ(lines[i], std::string(blank->second, ' ')) << "line " << i + 1;
      } else {
        EXPECT_FALSE(lines[i].empty() || lines[i].ends_with(' ')) << "line " << i + 1;
      }
    }
  }
}

}  // namespace
