/*
 * Runs repair_file and run_repairs on files in a fresh temporary directory and compares the
 * returned result, the captured standard output and the bytes left on disk. The single-file tests
 * go through run_pass, which puts a path into a copy of kRepair; the multi-row test builds its
 * rows from the same constant, so its messages and rules decide the expected texts.
 */
#include "common/repair_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/entry.hpp"
#include "workspace.hpp"

namespace {

using common::FsError;
using common::Repair;
using testing_support::TempDir;

constexpr std::string_view kAttribute = "#[cfg(x)]";
constexpr std::string_view kTriggers[] = {"GATE::"};
constexpr common::LineRule kRules[] = {
    {common::LineTest::contains("FIRST"), common::LineAction::replace("FIRST", "1st")},
};
constexpr Repair kRepair{"f.rs", "start\n", "done\n",
                         common::LinePass{common::GateRule{kTriggers, kAttribute}, kRules}};

struct Outcome {
  common::FsResult<void> result;
  std::string out;
};

Outcome run_pass(const std::string& path) {
  Repair repair = kRepair;
  repair.path = path;
  testing::internal::CaptureStdout();
  auto result = common::repair_file(repair, common::print);
  // The capture ends after repair_file has returned, so out also holds what a failing run printed.
  return {result, testing::internal::GetCapturedStdout()};
}

TEST(RepairFile, RewritesTheFileBetweenItsMessages) {
  TempDir dir;
  // The gate puts the attribute on a line above GATE::, CRLF becomes LF, and the last line gains
  // the line feed it lacked.
  testing_support::write_file(dir / "f.rs", "GATE::\r\nFIRST");
  Outcome run = run_pass(dir / "f.rs");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.out, "start\ndone\n");
  EXPECT_EQ(testing_support::read_file(dir / "f.rs"), "#[cfg(x)]\nGATE::\n1st\n");

  testing_support::write_file(dir / "empty.rs", "");
  run = run_pass(dir / "empty.rs");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.out, "start\ndone\n");
  EXPECT_EQ(testing_support::read_file(dir / "empty.rs"), "");
}

TEST(RepairFile, LeavesAFileThePassDoesNotChangeUntouchedWithBothMessages) {
  TempDir dir;
  // The text already has LF endings and a final line feed; without them the pass would change
  // bytes even where no rule matches.
  testing_support::write_file(dir / "f.rs", "kept\n1st\n");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "f.rs").c_str(), &before), 0);
  Outcome run = run_pass(dir / "f.rs");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.out, "start\ndone\n");
  struct stat after {};
  ASSERT_EQ(::stat((dir / "f.rs").c_str(), &after), 0);
  // A new file renamed over the old one would show in the inode, a write in place in the times.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST(RepairFile, ReturnsTheReadErrorAndWritesNothing) {
  TempDir dir;
  // \xC3 needs a continuation byte and \x28 is none; the trigger before it would bring a change if
  // the pass ran.
  testing_support::write_file(dir / "bad.rs", "GATE::\xC3\x28\n");
  std::filesystem::create_directory(dir / "dir.rs");
  const struct {
    std::string path;
    FsError error;
  } cases[] = {
      {dir / "missing.rs", FsError::os(ENOENT)},
      {dir / "bad.rs", FsError::invalid_utf8()},
      {dir / "dir.rs", FsError::os(EISDIR)},
  };
  for (const auto& c : cases) {
    Outcome run = run_pass(c.path);
    ASSERT_FALSE(run.result) << c.path;
    EXPECT_EQ(run.result.error(), c.error) << c.path;
    EXPECT_EQ(run.out, "start\n") << c.path;
  }
  EXPECT_FALSE(testing_support::exists(dir / "missing.rs"));
  EXPECT_EQ(testing_support::read_file(dir / "bad.rs"), "GATE::\xC3\x28\n");
  EXPECT_EQ(testing_support::snapshot(dir.path()).size(), 1u);
}

TEST(RunRepairs, StopsAtTheFirstFailureAndReturnsItsError) {
  TempDir dir;
  testing_support::write_file(dir / "a.rs", "FIRST\n");
  testing_support::write_file(dir / "c.rs", "FIRST\n");
  // b.rs does not exist yet, so the second row prints its start message and fails, and c.rs is
  // never reached.
  const std::string paths[] = {dir / "a.rs", dir / "b.rs", dir / "c.rs"};
  Repair rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = kRepair;
    rows[i].path = paths[i];
  }
  const common::RepairTool tool{"banner\n", "done all\n", rows};
  testing::internal::CaptureStdout();
  auto result = common::run_repairs(tool, common::Mode::Run, common::print);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\nstart\ndone\nstart\n");
  EXPECT_EQ(result.error(), FsError::os(ENOENT));
  EXPECT_EQ(testing_support::read_file(dir / "a.rs"), "1st\n");
  EXPECT_EQ(testing_support::read_file(dir / "c.rs"), "FIRST\n");

  // With b.rs present the same tool runs to its end; a.rs already reads 1st, yet still gets both
  // messages.
  testing_support::write_file(dir / "b.rs", "FIRST\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(common::run_repairs(tool, common::Mode::Run, common::print));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "banner\nstart\ndone\nstart\ndone\nstart\ndone\ndone all\n");
}

}  // namespace
