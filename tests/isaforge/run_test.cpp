/*
 * Runs the isaforge tool as a process in a temporary directory and compares its output streams,
 * its exit status and the files it leaves with golden texts. The runs cover plain writing, failed
 * writes, links and permission bits, and the --diff and --check options. The last test calls
 * isaforge::finish directly with made-up outcomes, which reaches combinations of mode and result
 * that are hard to bring about on a real disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "golden.hpp"
#include "isaforge.hpp"
#include "same_text.hpp"
#include "workspace.hpp"

namespace {

using testing_support::golden;
using testing_support::lines_of;

namespace fs = std::filesystem;
using testing_support::run_tool;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kArm64File = "arm64_frontend_generated.rs";
constexpr std::string_view kRiscvFile = "riscv_frontend_generated.rs";

const std::string kArm64Done = "Successfully generated ARM64 frontend code\n";
const std::string kRiscvDone = "Successfully generated RISC-V frontend code\n";
// What a run prints after the outcomes.
const std::string kSummary = golden(GOLDEN_DIR, "summary.txt");

Files both_files() {
  return {{std::string(kArm64File), golden(GOLDEN_DIR, kArm64File)},
          {std::string(kRiscvFile), golden(GOLDEN_DIR, kRiscvFile)}};
}

TEST(IsaforgeRun, WritesBothFrontEndsAndTheSummary) {
  TempDir dir;
  const auto first = run_tool("isaforge", dir.path());
  EXPECT_EQ(first.out, kArm64Done + kRiscvDone + kSummary);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  // Comparing the whole directory also rules out stray files beside the two front ends.
  EXPECT_EQ(testing_support::snapshot(dir.path()), both_files());

  // A longer earlier file leaves no tail, and a second run gives the same bytes.
  testing_support::write_file(dir / kArm64File, std::string(9000, 'x'));
  const auto second = run_tool("isaforge", dir.path());
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(testing_support::snapshot(dir.path()), both_files());
}

TEST(IsaforgeRun, ReportsAFailedWriteGoesOnAndExitsWithOne) {
  TempDir dir;
  // A directory under the output file's name makes that one write fail with EISDIR, while the rest
  // of the folder stays writable for the RISC-V file.
  testing_support::make_dirs(dir / kArm64File);
  const auto run = run_tool("isaforge", dir.path());
  EXPECT_EQ(run.err, "Failed to generate ARM64 frontend: Is a directory (os error 21)\n");
  EXPECT_EQ(run.out, kRiscvDone + kSummary);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::snapshot(dir.path()),
            (Files{{std::string(kRiscvFile), golden(GOLDEN_DIR, kRiscvFile)}}));
  // Checked apart because the snapshot above has no entry for this directory.
  EXPECT_TRUE(fs::is_directory(dir / kArm64File));
}

TEST(IsaforgeRun, ReportsBothFailuresInTheOrderOfTheRun) {
  TempDir dir;
  const std::string locked = dir / "locked";
  testing_support::make_dirs(locked);
  // Mode 0555 allows listing and entering the folder but not creating files in it, so both writes
  // fail with EACCES, number 13.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  testing_support::RunOptions options;
  // Permission bits do not hold root back, so a test run as root would otherwise see both writes
  // succeed.
  options.unprivileged = true;
  // One merged stream shows the order across both outputs: the two failures, then the summary.
  options.merge_stderr = true;
  const auto run = run_tool("isaforge", locked, options);
  EXPECT_EQ(run.out,
            "Failed to generate ARM64 frontend: Permission denied (os error 13)\n"
            "Failed to generate RISC-V frontend: Permission denied (os error 13)\n" +
                kSummary);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST(IsaforgeRun, KeepsSymbolicLinksAndPermissionBits) {
  TempDir dir;
  testing_support::write_file(dir / "real/arm64.rs", "old\n");
  // Neither 0640 nor the 0600 below is the 0644 that a new file gets under the common umask 022,
  // so a file made anew instead of rewritten would be noticed.
  fs::permissions(dir / "real/arm64.rs", fs::perms(0640));
  // The target is relative to the link's own folder. Writing has to go through the link to the
  // file in real/ and leave the link in place.
  fs::create_symlink("real/arm64.rs", dir / kArm64File);
  testing_support::write_file(dir / kRiscvFile, "old\n");
  fs::permissions(dir / kRiscvFile, fs::perms(0600));

  ASSERT_EQ(run_tool("isaforge", dir.path()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / kArm64File));
  EXPECT_SAME_TEXT(testing_support::read_file(dir / "real/arm64.rs"),
                   golden(GOLDEN_DIR, kArm64File));
  EXPECT_EQ(fs::status(dir / "real/arm64.rs").permissions(), fs::perms(0640));
  EXPECT_SAME_TEXT(testing_support::read_file(dir / kRiscvFile), golden(GOLDEN_DIR, kRiscvFile));
  EXPECT_EQ(fs::status(dir / kRiscvFile).permissions(), fs::perms(0600));
}

// With --check as well, the diff is that of --diff alone and the status says whether a
// file would change: none there yet, both as a run writes them, one line edited.
TEST(IsaforgeRun, DiffWithCheckPrintsTheDiffAndExitsThreeOnAChange) {
  TempDir dir;
  const std::string edited = golden(GOLDEN_DIR, kRiscvFile) + "// edited\n";
  // The cases share one directory and build on each other. The first finds it empty, the second
  // fills in both files, and the third overwrites the RISC-V file alone, so the ARM64 file is
  // still current there and one edited line is enough for status 3.
  const struct {
    const char* name;
    Files files;
    int status;
  } cases[] = {
      {"none yet", {}, 3},
      {"as a run writes them", both_files(), 0},
      {"one edited", {{std::string(kRiscvFile), edited}}, 3},
  };
  for (const auto& c : cases) {
    for (const auto& [name, content] : c.files) testing_support::write_file(dir / name, content);
    const Files before = testing_support::snapshot(dir.path());
    const auto diff = run_tool("isaforge", dir.path(), std::vector<std::string>{"--diff"});
    const auto both =
        run_tool("isaforge", dir.path(), std::vector<std::string>{"--diff", "--check"});
    EXPECT_EQ(both.out, diff.out) << c.name;
    // The diff is empty exactly when nothing would change, which is the case with status 0.
    EXPECT_EQ(both.out.empty(), c.status == 0) << c.name;
    EXPECT_EQ(both.err, "") << c.name;
    EXPECT_EQ(both.status, c.status) << c.name;
    EXPECT_EQ(testing_support::snapshot(dir.path()), before) << c.name;
  }
}

// Filled by the two functions below and shared by all cases, so they have to be cleared before
// each call of finish.
std::string told_out;
std::string told_err;
void tell_out(std::string_view text) { told_out.append(text); }
void tell_err(std::string_view text) { told_err.append(text); }

// The status a report comes to is the library's, whatever main does with it.
TEST(IsaforgeFinish, TellsEachOutcomeAndGivesTheStatus) {
  using common::FsError;
  using common::Mode;
  using Result = common::FsResult<bool>;
  const Result unwritable = std::unexpected(FsError::os(EISDIR));
  const Result backed_up = std::unexpected(FsError::os(ENOSPC).with_backup("r.rs.backup"));
  const std::string arm64_failed =
      "Failed to generate ARM64 frontend: Is a directory (os error 21)\n";
  const std::string riscv_failed =
      "Failed to generate RISC-V frontend: No space left on device (os error 28)\n"
      "The old content is kept in r.rs.backup\n";
  // In the check modes a result of true means a change and gives 3, while false gives 0. A plain
  // run gives 0 for both, and so does Diff even with changes. A failure gives 1 and outranks a
  // change: Check with an unwritable ARM64 file and a changed RISC-V file comes to 1, not 3. The
  // done lines and the summary belong to Run alone.
  const struct {
    Mode mode;
    Result arm64, riscv;
    std::string output, out, err;
    int status;
  } cases[] = {
      {Mode::Run, true, false, "", kArm64Done + kRiscvDone + kSummary, "", 0},
      {Mode::Run, unwritable, true, "", kRiscvDone + kSummary, arm64_failed, 1},
      {Mode::Run, true, backed_up, "", kArm64Done + kSummary, riscv_failed, 1},
      {Mode::Check, false, false, "", "", "", 0},
      {Mode::Check, false, true, "r.rs\n", "r.rs\n", "", 3},
      {Mode::Check, unwritable, true, "r.rs\n", "r.rs\n", arm64_failed, 1},
      {Mode::Diff, true, true, "+x\n", "+x\n", "", 0},
      {Mode::DiffCheck, true, false, "+x\n", "+x\n", "", 3},
      {Mode::DiffCheck, false, false, "", "", "", 0},
  };
  for (const auto& c : cases) {
    const isaforge::Report report{
        {isaforge::Outcome{kArm64Done, "Failed to generate ARM64 frontend: ", c.arm64},
         isaforge::Outcome{kRiscvDone, "Failed to generate RISC-V frontend: ", c.riscv}},
        c.output};
    told_out.clear();
    told_err.clear();
    EXPECT_EQ(isaforge::finish(report, c.mode, tell_out, tell_err), c.status) << c.out;
    EXPECT_EQ(told_out, c.out);
    EXPECT_EQ(told_err, c.err);
  }
}

}  // namespace
