#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "golden.hpp"

namespace {

using testing_support::golden;
using testing_support::lines_of;

constexpr std::string_view kFile = "arm64_frontend_simple.rs";

// A run is compared with the golden text byte for byte; this pins the golden itself to
// the landmarks of the fixed text, so that a golden written anew from a wrong run shows.
TEST(ArmsketchGolden, HasTheFixedTextsLandmarks) {
  const std::string text = golden(GOLDEN_DIR, kFile);
  EXPECT_EQ(text.size(), 3599u);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 138u);
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(lines[11], "//! ```");
  for (std::size_t empty : {13, 33, 81}) EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  EXPECT_EQ(lines[13], "/// ARM64 指令表示");
  EXPECT_EQ(lines[33], "/// ARM64 解码器，支持解码缓存优化");
  EXPECT_EQ(lines[81], "impl Arm64Decoder {");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "use std::collections::HashMap;"), 0);
}

}  // namespace
