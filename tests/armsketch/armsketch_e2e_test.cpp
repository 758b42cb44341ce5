/*
 * Runs the armsketch tool in temporary directories and checks what it prints, how it exits and
 * which files it leaves. A test prepares the directory, starts the tool through run_tool and reads
 * the directory back, with golden giving the expected text. The tests cover a good run and its
 * repeat, a write refused because a directory is in the way, one cut off by a size limit, and a
 * target reached through a symbolic link.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::run_tool;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kFile = "arm64_frontend_simple.rs";

std::string golden() {
  return testing_support::read_file(std::string(GOLDEN_DIR) + "/" + std::string(kFile));
}

// Each line feed ends a line, and text after the last one is dropped: "a\nb" gives just "a". A
// missing final line feed therefore shows up as one line too few.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  return lines;
}

TEST(ArmsketchRun, PrintsTheFixedTextAndWritesIt) {
  TempDir dir;
  const auto first = run_tool("armsketch", dir.path());
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  const std::string written = testing_support::read_file(dir / kFile);
  EXPECT_EQ(written.size(), 3599u);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 138);
  EXPECT_EQ(written, golden());
  EXPECT_EQ(first.out, written + "\n");

  const std::vector<std::string> lines = lines_of(written);
  ASSERT_EQ(lines.size(), 138u);
  EXPECT_EQ(lines[11], "//! ```");
  // These numbers count from 1 and the index from 0, so 13 looks at lines[12].
  for (std::size_t empty : {13, 33, 81}) EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  EXPECT_EQ(lines[13], "/// ARM64 指令表示");
  EXPECT_EQ(lines[33], "/// ARM64 解码器，支持解码缓存优化");
  EXPECT_EQ(lines[81], "impl Arm64Decoder {");
  EXPECT_EQ(lines[137], "}");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "use std::collections::HashMap;"), 0);

  // The old content is longer than the 3599 bytes of the new, so a write that did not cut the file
  // would leave a tail of x.
  testing_support::write_file(dir / kFile, std::string(9000, 'x'));
  const auto second = run_tool("armsketch", dir.path());
  EXPECT_EQ(second.out, first.out);
  // Comparing the whole directory also catches a temporary file left behind.
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{std::string(kFile), golden()}}));
}

TEST(ArmsketchRun, StopsFatallyAfterPrintingWhenTheWriteFails) {
  TempDir dir;
  testing_support::make_dirs(dir / kFile);
  const std::string diagnostic =
      "Failed to write generated ARM64 frontend code: "
      "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";

  const auto run = run_tool("armsketch", dir.path());
  EXPECT_EQ(run.out, golden() + "\n");
  EXPECT_EQ(run.err, diagnostic);
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(fs::is_directory(dir / kFile));

  // With both streams in one, the order shows too: the text has to be out before the diagnostic.
  testing_support::RunOptions merged;
  merged.merge_stderr = true;
  EXPECT_EQ(run_tool("armsketch", dir.path(), merged).out, golden() + "\n" + diagnostic);
}

TEST(ArmsketchRun, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  TempDir dir;
  testing_support::write_file(dir / kFile, "old\n");
  testing_support::RunOptions limited;
  // The limit lies below the 3599 bytes of the text, so the write cannot complete.
  limited.file_size_limit = 1000;
  const auto run = run_tool("armsketch", dir.path(), limited);
  EXPECT_EQ(run.err,
            "Failed to write generated ARM64 frontend code: "
            "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{std::string(kFile), "old\n"}}));
}

TEST(ArmsketchRun, KeepsASymbolicLinkAndThePermissionBits) {
  TempDir dir;
  testing_support::write_file(dir / "real/out.rs", "old\n");
  // A mode unlike the usual 0644 shows whether a newly made file took the old one's place.
  fs::permissions(dir / "real/out.rs", fs::perms(0640));
  fs::create_symlink("real/out.rs", dir / kFile);
  ASSERT_EQ(run_tool("armsketch", dir.path()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / kFile));
  EXPECT_EQ(testing_support::read_file(dir / "real/out.rs"), golden());
  EXPECT_EQ(fs::status(dir / "real/out.rs").permissions(), fs::perms(0640));
}

}  // namespace
