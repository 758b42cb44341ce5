#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_line_suite.hpp"
#include "golden.hpp"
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
const std::string kSummary =
    "\n=== 代码生成完成 ===\n"
    "生成的ARM64前端代码: arm64_frontend_generated.rs\n"
    "生成的RISC-V前端代码: riscv_frontend_generated.rs\n"
    "\n=== 代码重复分析 ===\n"
    "1. 指令结构体: 两个架构使用相同的结构模式\n"
    "2. 解码器结构体: 两个架构使用相同的缓存机制\n"
    "3. 解码实现: 两个架构使用相同的解码流程\n"
    "4. 错误处理: 两个架构使用相同的错误处理方式\n"
    "\n通过使用前端代码生成器，我们成功地:\n"
    "- 减少了重复代码\n"
    "- 提高了代码一致性\n"
    "- 简化了维护工作\n"
    "- 支持轻松添加新架构\n";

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
  testing_support::make_dirs(dir / kArm64File);
  const auto run = run_tool("isaforge", dir.path());
  EXPECT_EQ(run.err, "Failed to generate ARM64 frontend: Is a directory (os error 21)\n");
  EXPECT_EQ(run.out, kRiscvDone + kSummary);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::snapshot(dir.path()),
            (Files{{std::string(kRiscvFile), golden(GOLDEN_DIR, kRiscvFile)}}));
  EXPECT_TRUE(fs::is_directory(dir / kArm64File));
}

TEST(IsaforgeRun, ReportsBothFailuresInTheOrderOfTheRun) {
  TempDir dir;
  const std::string locked = dir / "locked";
  testing_support::make_dirs(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  testing_support::RunOptions options;
  options.unprivileged = true;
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
  fs::permissions(dir / "real/arm64.rs", fs::perms(0640));
  fs::create_symlink("real/arm64.rs", dir / kArm64File);
  testing_support::write_file(dir / kRiscvFile, "old\n");
  fs::permissions(dir / kRiscvFile, fs::perms(0600));

  ASSERT_EQ(run_tool("isaforge", dir.path()).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / kArm64File));
  EXPECT_EQ(testing_support::read_file(dir / "real/arm64.rs"), golden(GOLDEN_DIR, kArm64File));
  EXPECT_EQ(fs::status(dir / "real/arm64.rs").permissions(), fs::perms(0640));
  EXPECT_EQ(testing_support::read_file(dir / kRiscvFile), golden(GOLDEN_DIR, kRiscvFile));
  EXPECT_EQ(fs::status(dir / kRiscvFile).permissions(), fs::perms(0600));
}

// With --check as well, the diff is that of --diff alone and the status says whether a
// file would change: none there yet, both as a run writes them, one line edited.
TEST(IsaforgeRun, DiffWithCheckPrintsTheDiffAndExitsThreeOnAChange) {
  TempDir dir;
  const std::string edited = golden(GOLDEN_DIR, kRiscvFile) + "// edited\n";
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
    EXPECT_EQ(both.out.empty(), c.status == 0) << c.name;
    EXPECT_EQ(both.err, "") << c.name;
    EXPECT_EQ(both.status, c.status) << c.name;
    EXPECT_EQ(testing_support::snapshot(dir.path()), before) << c.name;
  }
}

}  // namespace

namespace {

using command_line_suite::CommandLine;

INSTANTIATE_TEST_SUITE_P(Isaforge, CommandLine,
                         testing::Values(command_line_suite::CommandLineTool{
                             .name = "isaforge",
                             .workspace = SAMPLE_WORKSPACE,
                             .run_dir = "tools",
                             .apply_dir = "tools",
                             .broken = "tools/arm64_frontend_generated.rs",
                             .broken_as_directory = true,
                         }),
                         command_line_suite::tool_name);

}  // namespace
