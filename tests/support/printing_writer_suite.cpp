/*
 * Each test runs the tool named by its parameter in a fresh temporary directory and checks what
 * the run leaves there. What a test puts at the output path beforehand decides the case: nothing,
 * a longer file, a directory, a short old file or a symbolic link. The golden text is the written
 * file byte for byte, while standard output carries one more line feed.
 */
#include "printing_writer_suite.hpp"

#include <filesystem>
#include <map>

#include "same_text.hpp"
#include "workspace.hpp"

namespace printing_writer_suite {

namespace {

namespace fs = std::filesystem;
using testing_support::run_tool;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kFailure = "Failed to write generated ARM64 frontend code: ";

TEST_P(PrintingWriterRun, PrintsTheTextWritesItAndReplacesALongerFileWhole) {
  const PrintingWriter& tool = GetParam();
  const std::string golden = testing_support::read_file(tool.golden);
  TempDir dir;
  const auto first = run_tool(tool.name, dir.path());
  EXPECT_SAME_TEXT(first.out, golden + "\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{tool.file, golden}}));

  // The filler must be longer than the golden text: a tool that overwrote without truncating would
  // then leave a tail of x bytes.
  testing_support::write_file(dir / tool.file, std::string(9000, 'x'));
  const auto second = run_tool(tool.name, dir.path());
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{tool.file, golden}}));
}

TEST_P(PrintingWriterRun, StopsFatallyAfterPrintingWhenTheWriteFails) {
  const PrintingWriter& tool = GetParam();
  const std::string golden = testing_support::read_file(tool.golden);
  TempDir dir;
  // A directory under the output's own name makes the write fail even for root, whom permission
  // bits would not stop.
  testing_support::make_dirs(dir / tool.file);
  const std::string diagnostic =
      std::string(kFailure) + "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";

  const auto run = run_tool(tool.name, dir.path());
  EXPECT_SAME_TEXT(run.out, golden + "\n");
  EXPECT_EQ(run.err, diagnostic);
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(fs::is_directory(dir / tool.file));

  // On one stream the diagnostic follows the whole text.
  testing_support::RunOptions merged;
  merged.merge_stderr = true;
  EXPECT_SAME_TEXT(run_tool(tool.name, dir.path(), merged).out, golden + "\n" + diagnostic);
}

TEST_P(PrintingWriterRun, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  const PrintingWriter& tool = GetParam();
  TempDir dir;
  testing_support::write_file(dir / tool.file, "old\n");
  testing_support::RunOptions limited;
  // The golden text has to exceed this limit, or the write would succeed.
  limited.file_size_limit = 1000;
  const auto run = run_tool(tool.name, dir.path(), limited);
  EXPECT_EQ(run.err, std::string(kFailure) +
                         "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n");
  EXPECT_EQ(run.status, 101);
  // The whole tree is compared, so a temporary file left beside the old one fails too.
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{tool.file, "old\n"}}));
}

TEST_P(PrintingWriterRun, KeepsASymbolicLinkAndThePermissionBits) {
  const PrintingWriter& tool = GetParam();
  TempDir dir;
  testing_support::write_file(dir / "real/out.rs", "old\n");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement with default bits shows.
  fs::permissions(dir / "real/out.rs", fs::perms(0640));
  // The link text resolves from the link's own directory, so tool.file must sit directly in the
  // working directory.
  fs::create_symlink("real/out.rs", dir / tool.file);
  ASSERT_EQ(run_tool(tool.name, dir.path()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / tool.file));
  EXPECT_EQ(testing_support::read_file(dir / "real/out.rs"),
            testing_support::read_file(tool.golden));
  EXPECT_EQ(fs::status(dir / "real/out.rs").permissions(), fs::perms(0640));
}

}  // namespace

}  // namespace printing_writer_suite
