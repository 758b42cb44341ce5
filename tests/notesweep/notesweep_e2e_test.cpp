// Runs the built notesweep in temporary trees; it scans ".." of its working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

// Printed before the tree is read: when the root cannot be listed, this line is the whole output.
// The tests below tell how far a run got by which of the three progress lines appear.
constexpr std::string_view kScanning = "扫描TODO项...\n";
// Comes last, and only once the report is in place; the tests where writing fails expect the
// output to end with the count.
constexpr std::string_view kSaved = "TODO解决报告已保存到 TODO_RESOLUTION_REPORT.md\n";

std::string found(int n) { return "找到 " + std::to_string(n) + " 个TODO项\n"; }

// A std::string and not a view, like kPlan, because the expected report is joined with +. The
// counts by marker type follow directly after this text.
const std::string kHeadEmptyStats =
    "# TODO/FIXME标记解决报告\n\n## 统计信息\n\n### 按标记类型统计\n\n";

const std::string kPlan =
    "## 实施计划\n\n### 第一阶段：高优先级项（1-2周）\n\n"
    "1. 解决所有安全相关的TODO项\n2. 修复关键Bug\n3. 实现核心功能\n\n"
    "### 第二阶段：中优先级项（2-4周）\n\n1. 优化性能问题\n2. 实现次要功能\n3. 重构关键代码\n\n"
    "### 第三阶段：低优先级项（4-8周）\n\n1. 完善文档\n2. 添加测试\n3. 代码清理和重构\n\n";

// The tool runs in root/tools and scans "..", which is root, so reported paths start with "../".
// Each test gets a new fixture and with it a tree of its own.
class Notesweep : public testing::Test {
 protected:
  // The directory is made in the constructor because a derived SetUp, which runs later, changes
  // its owner.
  Notesweep() { testing_support::make_dirs(root / "tools"); }
  std::string cwd() const { return root / "tools"; }
  std::string report() const { return read_file(root / "tools/TODO_RESOLUTION_REPORT.md"); }
  TempDir root;
};

TEST_F(Notesweep, ReportsOnlyCandidateFilesOutsideSkippedAndExcludedPaths) {
  const std::string marker = "// FIXME planted\n";
  write_file(root / "vm-core/src/lib.rs",
             "fn a() {}\r\n    // FIXME: handle overflow   \r\n/* TODO: x */");
  // Each of these files holds a marker, so scanning any one would raise the expected count of 2.
  // The extension is compared with its case, which leaves out "notes.MD" and "lib.RS", and ".md"
  // is a bare name without an extension.
  for (const char* path :
       {"vm-core/target/debug/gen.rs", "vm-core/.git/hooks/x.rs", "vm-core/examples/demo.rs",
        "vm-core/tests/test_parser.rs", "vm-core/src/latest_state.rs", "docs/FRONTEND_CODEGEN.md",
        "docs/notes.MD", "docs/lib.RS", "docs/.md", "docs/script.py", "docs/README"}) {
    write_file(root / path, marker);
  }
  write_file(root / "vm-core/src/bad.rs", "// FIXME not utf-8 \xFF\n");
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md",
             "// FIXME in the old report, which is longer\n");
  // Opening a pipe for reading waits for a writer and none ever comes, so a tool that tried to
  // read this candidate name would hang.
  mkfifo((root / "vm-core/src/pipe.rs").c_str(), 0644);

  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(2) + std::string(kSaved));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // A priority with no items is missing from the statistics, yet its section heading stays: the
  // middle one is absent above and empty below.
  EXPECT_EQ(report(), kHeadEmptyStats +
                          "- TODO: 1\n- FIXME: 1\n"
                          "\n### 按优先级统计\n\n- 高: 1\n- 低: 1\n"
                          "\n### 按类别统计\n\n- 通用: 2\n"
                          "\n## 高优先级TODO项\n\n"
                          "### FIXME: ../vm-core/src/lib.rs:2\n\n**内容**: : handle overflow\n\n"
                          "**建议解决方案**: 高优先级项，建议尽快处理。分配专门资源解决。\n\n"
                          "## 中优先级TODO项\n\n"
                          "## 低优先级TODO项\n\n"
                          "### TODO: ../vm-core/src/lib.rs:3\n\n**内容**: : x */\n\n"
                          "**建议解决方案**: 低优先级项，可在有空闲时间时处理。\n\n" +
                          kPlan);

  // A second run gives the same report: the report itself is never scanned.
  const std::string first = report();
  auto again = run_tool("notesweep", cwd());
  EXPECT_EQ(again.out, run.out);
  EXPECT_EQ(report(), first);
}

TEST_F(Notesweep, EntersDirectoriesThatOnlyResembleSkippedOnes) {
  // Directory names to skip are compared whole and with their case, so "Target", "target2" and
  // ".github" are entered. These four files and examples.rs make the five expected.
  for (const char* dir : {"Target", "target2", ".github", "tools/sub"}) {
    write_file(root / (std::string(dir) + "/a.rs"), "// TODO in " + std::string(dir) + "\n");
  }
  write_file(root / "vm-core/examples.rs", "// XXX read: the fragment needs its slash\n");
  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(5) + std::string(kSaved));
  for (const char* heading :
       {"### TODO: ../Target/a.rs:1", "### TODO: ../target2/a.rs:1", "### TODO: ../.github/a.rs:1",
        "### TODO: ../tools/sub/a.rs:1", "### XXX: ../vm-core/examples.rs:1"}) {
    EXPECT_NE(report().find(heading), std::string::npos) << heading;
  }
}

TEST_F(Notesweep, FollowsLinksOnceAndPassesOverDanglingOnesAndCycles) {
  write_file(root / "real/src/lib.rs", "// BUG one\n");
  // A relative link target is resolved from the directory of the link, not from the working
  // directory of the test.
  fs::create_symlink("../real/src/lib.rs", root / "tools/linked.rs");
  fs::create_symlink("real", root / "alias");
  fs::create_symlink("nowhere.rs", root / "dangling.rs");
  fs::create_symlink("..", root / "real/src/up");  // back to an ancestor
  fs::create_symlink(root.path(), root / "tools/top");

  auto run = run_tool("notesweep", cwd());
  // The one real file is counted under its own path, through the directory link and through the
  // file link, which makes three. The dangling link adds nothing, and following "up" or "top"
  // would add more.
  EXPECT_EQ(run.out, std::string(kScanning) + found(3) + std::string(kSaved));
  EXPECT_EQ(run.status, 0);
  for (const char* heading : {"### BUG: ../real/src/lib.rs:1", "### BUG: ../alias/src/lib.rs:1",
                              "### BUG: ../tools/linked.rs:1"}) {
    EXPECT_NE(report().find(heading), std::string::npos) << heading;
  }
}

TEST_F(Notesweep, InvalidBytesInNamesBecomeReplacementCharacters) {
  write_file(root / "dir\xFF/a.rs", "// TODO x\n");
  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(1) + std::string(kSaved));
  // Only the printed path is altered. The file was still opened by its real name, or its marker
  // would not have been found.
  EXPECT_NE(report().find("### TODO: ../dir\uFFFD/a.rs:1\n"), std::string::npos);
}

TEST_F(Notesweep, ADirectoryAtTheReportPathEndsTheRunWithAnError) {
  write_file(root / "a.rs", "// TODO x\n");
  testing_support::make_dirs(root / "tools/TODO_RESOLUTION_REPORT.md");
  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(1));
  EXPECT_EQ(run.err, "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n");
  EXPECT_EQ(run.status, 1);
  // Nothing may be left inside the directory either, such as a half-written report.
  EXPECT_TRUE(fs::is_empty(root / "tools/TODO_RESOLUTION_REPORT.md"));

  // On one stream the error line comes after the progress lines.
  testing_support::RunOptions merged;
  // Output to a pipe is usually buffered while errors are not, so without a flush before the error
  // the lines could change places.
  merged.merge_stderr = true;
  auto both = run_tool("notesweep", cwd(), merged);
  EXPECT_EQ(both.out,
            std::string(kScanning) + found(1) +
                "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n");
}

TEST_F(Notesweep, AFailedWriteKeepsThePreviousReport) {
  write_file(root / "a.rs", std::string(200, 'x') + " // TODO a long enough line\n");
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md", "previous\n");
  testing_support::RunOptions limited;
  // The plan alone is longer than 100 bytes, so the write is bound to fail whatever the scan
  // finds.
  limited.file_size_limit = 100;
  auto run = run_tool("notesweep", cwd(), limited);
  EXPECT_EQ(run.out, std::string(kScanning) + found(1));
  EXPECT_EQ(run.err, "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n");
  EXPECT_EQ(run.status, 1);
  // Comparing the whole directory shows both that the old report is untouched and that no partial
  // file lies beside it.
  EXPECT_EQ(testing_support::snapshot(root / "tools"),
            (std::map<std::string, std::string>{{"TODO_RESOLUTION_REPORT.md", "previous\n"}}));
}

// Root reads everything, so these run as an unprivileged user.
class NotesweepUnprivileged : public Notesweep {
 protected:
  // When the tests run as an ordinary user the options stay as they are, since removed permissions
  // then bind the owner too.
  void SetUp() override {
    if (testing_support::is_root()) {
      options.unprivileged = true;
      // The unprivileged user must be able to write the report.
      ::chown((root / "tools").c_str(), 65534, 65534);
    }
  }
  testing_support::RunOptions options;
};

TEST_F(NotesweepUnprivileged, AnUnreadableSubdirectoryIsPassedOver) {
  write_file(root / "open/a.rs", "// TODO seen\n");
  write_file(root / "closed/deep/a.rs", "// TODO hidden\n");
  write_file(root / "unreadable.rs", "// TODO hidden too\n");
  ::chmod((root / "closed").c_str(), 0);
  ::chmod((root / "unreadable.rs").c_str(), 0);
  auto run = run_tool("notesweep", cwd(), options);
  // Neither the closed directory nor the unreadable file counts as an error: only the marker in
  // open/a.rs is reported, and the status is 0.
  EXPECT_EQ(run.out, std::string(kScanning) + found(1) + std::string(kSaved));
  EXPECT_EQ(run.status, 0);
}

TEST_F(NotesweepUnprivileged, AnUnreadableRootIsAnError) {
  write_file(root / "a.rs", "// TODO x\n");
  ::chmod(root.path().c_str(), 0311);  // can be passed through, not listed
  auto run = run_tool("notesweep", cwd(), options);
  // The run ends before the count, in contrast to a subdirectory that cannot be read, which is
  // passed over.
  EXPECT_EQ(run.out, kScanning);
  EXPECT_EQ(run.err,
            "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(testing_support::exists(root / "tools/TODO_RESOLUTION_REPORT.md"));
}

TEST_F(NotesweepUnprivileged, AWorkingDirectoryWithoutWritePermissionIsAnError) {
  ::chmod((root / "tools").c_str(), 0555);
  auto run = run_tool("notesweep", cwd(), options);
  // Scanning needs no write permission, so the count of 0 is still printed. The run fails only
  // when it comes to write the report, which is due even with no items.
  EXPECT_EQ(run.out, std::string(kScanning) + found(0));
  EXPECT_EQ(run.err,
            "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
