/*
 * Runs armsketch in an empty directory and checks the file it writes and the text it prints
 * against the golden text and a few fixed landmarks. The same tool, file name and golden path are
 * then handed to the shared PrintingWriterRun suite, which runs its own tests on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "golden.hpp"
#include "printing_writer_suite.hpp"
#include "workspace.hpp"

namespace {

using testing_support::golden;
using testing_support::lines_of;

using printing_writer_suite::PrintingWriter;
using printing_writer_suite::PrintingWriterRun;
using testing_support::run_tool;
using testing_support::TempDir;

constexpr std::string_view kFile = "arm64_frontend_simple.rs";

TEST(ArmsketchRun, WritesTheFixedTextLineForLine) {
  TempDir dir;
  const auto first = run_tool("armsketch", dir.path());
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  const std::string written = testing_support::read_file(dir / kFile);
  EXPECT_EQ(written.size(), 3599u);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 138);
  EXPECT_EQ(written, golden(GOLDEN_DIR, kFile));
  // Standard output carries one line feed more than the file, which already ends with its own.
  EXPECT_EQ(first.out, written + "\n");

  const std::vector<std::string> lines = lines_of(written);
  ASSERT_EQ(lines.size(), 138u);
  EXPECT_EQ(lines[11], "//! ```");
  // Given as line numbers from 1, so that a failure names the line an editor shows; 33 is
  // lines[32].
  for (std::size_t empty : {13, 33, 81}) EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  EXPECT_EQ(lines[13], "/// ARM64 指令表示");
  EXPECT_EQ(lines[33], "/// ARM64 解码器，支持解码缓存优化");
  EXPECT_EQ(lines[81], "impl Arm64Decoder {");
  EXPECT_EQ(lines[137], "}");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "use std::collections::HashMap;"), 0);
}

// The suite's tests are named through tool_name, and the golden path is absolute or not just as
// GOLDEN_DIR is.
INSTANTIATE_TEST_SUITE_P(Armsketch, PrintingWriterRun,
                         testing::Values(PrintingWriter{
                             "armsketch", std::string(kFile),
                             std::string(GOLDEN_DIR) + "/" + std::string(kFile)}),
                         printing_writer_suite::tool_name);

}  // namespace
