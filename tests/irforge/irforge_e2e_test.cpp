/*
 * Runs irforge as a process in a fresh temporary directory and compares its streams, its exit
 * status and the files it leaves with one golden text. The file must hold that text exactly, while
 * standard output carries it with one more line feed. The failure cases fix the order of the run,
 * printing before writing, and that a failed write keeps what stood there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::run_tool;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kFile = "arm64_frontend_standalone.rs";

std::string golden() {
  return testing_support::read_file(std::string(GOLDEN_DIR) + "/" + std::string(kFile));
}

TEST(IrforgeRun, PrintsTheTextAndWritesIt) {
  TempDir dir;
  const auto first = run_tool("irforge", dir.path());
  EXPECT_EQ(first.out, golden() + "\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{std::string(kFile), golden()}}));

  // Filler as the old content shows that a second run replaces the file, neither adding to it nor
  // skipping it.
  testing_support::write_file(dir / kFile, std::string(9000, 'x'));
  const auto second = run_tool("irforge", dir.path());
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{std::string(kFile), golden()}}));
}

TEST(IrforgeRun, StopsFatallyAfterPrintingWhenTheWriteFails) {
  TempDir dir;
  // A directory in the file's place makes the write fail even for root, which permission bits
  // would not stop.
  testing_support::make_dirs(dir / kFile);
  const std::string diagnostic =
      "Failed to write generated ARM64 frontend code: "
      "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";

  const auto run = run_tool("irforge", dir.path());
  EXPECT_EQ(run.out, golden() + "\n");
  EXPECT_EQ(run.err, diagnostic);
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(fs::is_directory(dir / kFile));

  testing_support::RunOptions merged;
  merged.merge_stderr = true;
  EXPECT_EQ(run_tool("irforge", dir.path(), merged).out, golden() + "\n" + diagnostic);
}

TEST(IrforgeRun, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  TempDir dir;
  testing_support::write_file(dir / kFile, "old\n");
  testing_support::RunOptions limited;
  // The limit makes the write itself fail, not the opening; the snapshot then rules out both a cut
  // text and a leftover temporary file.
  limited.file_size_limit = 1000;
  const auto run = run_tool("irforge", dir.path(), limited);
  EXPECT_EQ(run.err,
            "Failed to write generated ARM64 frontend code: "
            "Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(testing_support::snapshot(dir.path()), (Files{{std::string(kFile), "old\n"}}));
}

TEST(IrforgeRun, KeepsASymbolicLinkAndThePermissionBits) {
  TempDir dir;
  testing_support::write_file(dir / "real/out.rs", "old\n");
  fs::permissions(dir / "real/out.rs", fs::perms(0640));
  fs::create_symlink("real/out.rs", dir / kFile);
  ASSERT_EQ(run_tool("irforge", dir.path()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / kFile));
  EXPECT_EQ(testing_support::read_file(dir / "real/out.rs"), golden());
  EXPECT_EQ(fs::status(dir / "real/out.rs").permissions(), fs::perms(0640));
}

}  // namespace
