// Where the report's paths and the report itself go: paths from the top of the work tree
// for GitHub, the report never scanned, the output path checked first, documents on
// standard output, the step summary.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell.hpp"
#include "workspace.hpp"

namespace {

using json = nlohmann::ordered_json;
using testing_support::have_git;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

// One marker per file, so a scanned file shows up in the output and its path can be collected from
// there.
constexpr const char* kMarker = "// TODO x\n";

// A work tree "repo" with crates/hir and crates/ide, and a folder beside it.
class InWorkTree : public testing::Test {
 protected:
  // HOME points into the temporary folder and git's system configuration is switched off, so the
  // settings of the machine running the test can't change what git or the tool sees.
  // GITHUB_STEP_SUMMARY is cleared because the tool inherits it and would write there.
  void SetUp() override {
    ::setenv("HOME", root.path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("GITHUB_STEP_SUMMARY");
    // Two sibling crates inside the work tree and one file outside it. From crates/hir the outside
    // folder is three levels up, "../../../outside".
    write_file(root / "repo/crates/hir/src/a.rs", kMarker);
    write_file(root / "repo/crates/ide/src/b.rs", kMarker);
    write_file(root / "outside/c.rs", kMarker);
    // A skip in SetUp also keeps the test body from running, so no test here meets a folder that
    // isn't a work tree.
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    ASSERT_EQ(std::system(("git init -q '" + (root / "repo") + "'").c_str()), 0);
  }

  // Runs the tool in `cwd` and returns the distinct artifact URIs of its SARIF results. Several
  // markers in one file collapse into one entry. If `base` is given, it receives the URI and the
  // description of SRCROOT, joined by one space.
  std::set<std::string> sarif_uris(const std::string& cwd, const std::vector<std::string>& paths,
                                   std::string* base = nullptr) {
    std::vector<std::string> args = {"--format", "sarif"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto run = run_tool("notesweep", cwd, args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Without --output the log goes to standard output, and parsing all of it throws if anything
    // else was printed there.
    const json log = json::parse(run.out);
    std::set<std::string> uris;
    for (const json& result : log.at("runs").at(0).at("results")) {
      uris.insert(
          result.at("locations").at(0).at("physicalLocation").at("artifactLocation").at("uri"));
    }
    if (base != nullptr) {
      // This local name hides the fixture's `root` folder inside the block.
      const json& root = log.at("runs").at(0).at("originalUriBaseIds").at("SRCROOT");
      *base = root.at("uri").get<std::string>() + " " +
              root.at("description").at("text").get<std::string>();
    }
    return uris;
  }

  // The same question put to the GitHub format, whose lines carry the path as "file=PATH,". An
  // empty `paths` runs the tool without a PATH, here as in sarif_uris.
  std::set<std::string> github_files(const std::string& cwd,
                                     const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"--format", "github"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto run = run_tool("notesweep", cwd, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> files;
    // The path starts 5 characters after the match, past "file=", and ends before the next comma.
    // With "file=" at offset 10 and the comma at 20, that is substr(15, 5). Stepping `at` by one
    // is enough to leave this match behind.
    for (std::size_t at = 0; (at = run.out.find("file=", at)) != std::string::npos; ++at) {
      files.insert(run.out.substr(at + 5, run.out.find(',', at) - at - 5));
    }
    return files;
  }

  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // there for the next.
  TempDir root;
};

// Runs from crates/hir, below the top, so that a path relative to the working directory can't pass
// for one relative to the work tree.
TEST_F(InWorkTree, SarifAndGithubPathsAreFromTheTopOfTheWorkTree) {
  const std::string hir = root / "repo/crates/hir";
  // Symbolic links are resolved because the temporary folder may itself be reached through one,
  // while the expected base is the resolved path.
  const std::string top = std::filesystem::canonical(root / "repo").string();
  struct Case {
    std::vector<std::string> paths;
    std::set<std::string> expected;
  };
  // Each spelling of a path must come out normalised: "../ide" seen from crates/hir is crates/ide,
  // and "./src/../src/./a.rs" is src/a.rs below crates/hir. With no PATH the scan covers the
  // parent of the working directory, here crates, which is why both files are expected.
  const Case cases[] = {
      {{"."}, {"crates/hir/src/a.rs"}},
      {{"../ide"}, {"crates/ide/src/b.rs"}},
      {{top + "/crates/ide"}, {"crates/ide/src/b.rs"}},
      {{"./src/../src/./a.rs"}, {"crates/hir/src/a.rs"}},
      {{".//src/"}, {"crates/hir/src/a.rs"}},
      {{}, {"crates/hir/src/a.rs", "crates/ide/src/b.rs"}},
      // Outside the work tree, as they were: relative to the working directory.
      {{"../../../outside"}, {"../../../outside/c.rs"}},
  };
  for (const Case& c : cases) {
    std::string base;
    EXPECT_EQ(sarif_uris(hir, c.paths, &base), c.expected) << testing::PrintToString(c.paths);
    // The base stays the top of the work tree in every case, even when the scanned folder lies
    // outside it.
    EXPECT_EQ(base, "file://" + top + "/ The top of the git work tree the scan ran in.");
    EXPECT_EQ(github_files(hir, c.paths), c.expected) << testing::PrintToString(c.paths);
  }
  // Outside any work tree nothing changes.
  EXPECT_EQ(github_files(root / "outside", {"."}), (std::set<std::string>{"c.rs"}));
}

TEST_F(InWorkTree, ItemsMadeOnTheWalksThreadsAreThoseOfOneThread) {
  // Enough directories and files for subtrees and batches on other threads, equal markers
  // in one file (SARIF numbers them), every priority.
  const std::string ide = root / "repo/crates/ide";
  // 12 folders of 70 files with 4 markers each make 3360 markers. In each folder 24 files lie
  // directly in it, 23 in s1 and 23 in s2.
  for (int d = 0; d < 12; ++d) {
    for (int f = 0; f < 70; ++f) {
      // A third beside the subdirectories: the walk's own records lie around theirs.
      const std::string dir = f % 3 == 0 ? "" : "/s" + std::to_string(f % 3);
      write_file(ide + "/m" + std::to_string(d) + dir + "/f" + std::to_string(f) + ".rs",
                 "// TODO same\n// TODO same\n// FIXME security " + std::to_string(f) +
                     "\n// HACK: docs\n");
    }
  }
  for (const char* format : {"markdown", "json", "sarif", "github", "line"}) {
    // No PATH scans the parent, crates, and "." scans ide alone, so the paths are made from two
    // different starting points.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{}, std::vector<std::string>{"."}}) {
      // "--output -" keeps the report out of the scanned tree, so the first run can't change what
      // the second one reads.
      std::vector<std::string> args = {"--format", format, "--output", "-"};
      args.insert(args.end(), paths.begin(), paths.end());
      std::vector<std::string> one = {"-j", "1"};
      one.insert(one.end(), args.begin(), args.end());
      // The options are the same but for "-j 1". The other run leaves the number of threads to the
      // tool.
      const auto serial = run_tool("notesweep", ide, one);
      const auto threads = run_tool("notesweep", ide, args);
      ASSERT_EQ(serial.status, 0) << serial.err;
      EXPECT_EQ(threads.out, serial.out) << format << " " << paths.size();
      EXPECT_EQ(threads.err, serial.err) << format;
      // Two equal but empty outputs would satisfy the comparisons above. This file is the last of
      // s2 in the last folder: d = 11, f = 68, and 68 % 3 = 2.
      EXPECT_NE(serial.out.find("m11/s2/f68.rs"), std::string::npos) << format;
    }
  }
}

TEST_F(InWorkTree, TheReportIsNeverScannedWhateverItsName) {
  const std::string hir = root / "repo/crates/hir";
  // Two markers, whose report holds one of its own, under a name the walk reads.
  write_file(hir + "/src/a.rs", "// TODO note // FIXME inner\n");
  // The first run creates notes.md inside the scanned folder. Only the second one finds a report
  // already there that it has to leave out.
  auto first = run_tool("notesweep", hir, {"--output", "notes.md", "."});
  EXPECT_EQ(first.status, 0) << first.err;
  auto second = run_tool("notesweep", hir, {"--output", "notes.md", "."});
  EXPECT_NE(second.out.find("找到 2 个TODO项"), std::string::npos) << second.out;

  // Through a hard link and a symbolic link in the scanned tree, and named as a PATH.
  std::filesystem::create_hard_link(hir + "/notes.md", hir + "/src/linked.md");
  // A relative link target is resolved from the folder of the link, so "../notes.md" in src is the
  // report in crates/hir.
  std::filesystem::create_symlink("../notes.md", hir + "/src/named.md");
  // The report must be recognised both on a single thread and when the work is shared out.
  for (const char* jobs : {"1", "4"}) {
    auto run =
        run_tool("notesweep", hir, {"-j", jobs, "--output", "notes.md", ".", "src/linked.md"});
    EXPECT_NE(run.out.find("找到 2 个TODO项"), std::string::npos) << run.out;
  }
  // Written elsewhere, the report and its other names are files like any other.
  auto other = run_tool("notesweep", hir, {"--output", "other.md", "."});
  // Two markers from a.rs and one from each of the three names of the old report: notes.md,
  // src/linked.md and src/named.md.
  EXPECT_NE(other.out.find("找到 5 个TODO项"), std::string::npos) << other.out;
}

// Each unusable output path must end the run with status 1 and a single line on standard error.
// Comparing both streams whole also shows that no progress message was printed before the check.
TEST(OutputPath, IsCheckedBeforeTheScanAndNamed) {
  TempDir root;
  write_file(root / "src/a.rs", kMarker);
  write_file(root / "file", "x");
  testing_support::make_dirs(root / "locked");
  ::chmod((root / "locked").c_str(), 0555);
  // `unprivileged` is for the case that depends on permission bits, which root is not held to.
  struct Case {
    std::string output;
    std::string error;
    bool unprivileged = false;
  };
  // Different ways for opening the file to fail: a missing folder, a path that is itself a folder,
  // a regular file used as a folder, and a folder without write permission.
  const Case cases[] = {
      {"/nonexistent-dir/x.md", "No such file or directory"},
      {".", "Is a directory"},
      {"src", "Is a directory"},
      {"file/x.md", "Not a directory"},
      {"locked/x.md", "Permission denied", true},
  };
  const auto before = testing_support::snapshot(root.path());
  for (const Case& c : cases) {
    testing_support::RunOptions options;
    options.unprivileged = c.unprivileged;
    for (const char* format : {"markdown", "sarif"}) {
      auto run = run_tool("notesweep", root.path(), {"--format", format, "--output", c.output, "."},
                          options);
      EXPECT_EQ(run.status, 1) << c.output;
      EXPECT_EQ(run.out, "") << c.output;
      EXPECT_EQ(run.err, "notesweep: " + c.output + ": " + c.error + "\n") << c.output;
    }
  }
  // A refused run leaves nothing behind, not even an empty output file.
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

TEST(Documents, JsonAndSarifGoToStandardOutputWithoutOutput) {
  TempDir root;
  write_file(root / "src/a.rs", "// TODO urgent\n// HACK x\n");
  // An empty folder to run in. The scan covers its parent and so reaches src/a.rs.
  testing_support::make_dirs(root / "tools");
  ::unsetenv("GITHUB_STEP_SUMMARY");
  const auto before = testing_support::snapshot(root.path());
  for (const char* format : {"json", "sarif"}) {
    auto run = run_tool("notesweep", root / "tools", {"--format", format});
    EXPECT_EQ(run.status, 0);
    const json document = json::parse(run.out);  // the whole output is the document
    // Progress goes to standard error here, which keeps standard output a document that parses.
    EXPECT_EQ(run.err, "扫描TODO项...\n找到 2 个TODO项\nTODO解决报告已写到标准输出\n");
    if (std::string(format) == "json") {
      std::vector<std::string> levels;
      for (const json& todo : document.at("todos")) levels.push_back(todo.at("level"));
      EXPECT_EQ(levels, (std::vector<std::string>{"high", "medium"}));
    }
  }
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

// Compares the summary byte for byte, through a plain run, a run against a baseline, a failing run
// and an unwritable target.
TEST(StepSummary, GetsTheStatisticsTablesAppended) {
  TempDir root;
  write_file(root / "src/a.rs", "// TODO urgent\n// HACK x\n// TODO y\n");
  testing_support::make_dirs(root / "tools");
  // Earlier content has to survive, since other steps may have written to the same file.
  write_file(root / "summary.md", "before\n");
  ::setenv("GITHUB_STEP_SUMMARY", (root / "summary.md").c_str(), 1);
  auto run = run_tool("notesweep", root / "tools", {"--format", "github"});
  EXPECT_EQ(run.status, 0);
  const std::string tables =
      "## notesweep\n\n找到 3 个TODO项\n\n"
      "### 按标记类型统计\n\n| 类型 | 数量 |\n|---|---:|\n| TODO | 2 |\n| HACK | 1 |\n\n"
      "### 按优先级统计\n\n| 优先级 | 数量 |\n|---|---:|\n| 高 | 1 |\n| 中 | 1 |\n| 低 | 1 |\n\n"
      "### 按类别统计\n\n| 类别 | 数量 |\n|---|---:|\n| 通用 | 3 |\n\n"
      "### 结论\n\n**通过**\n\n";
  EXPECT_EQ(testing_support::read_file(root / "summary.md"), "before\n" + tables);
  // Against a baseline the states are counted too; one marker gone, one added.
  ASSERT_EQ(
      run_tool("notesweep", root / "tools", {"--format", "json", "--output", "base.json"}).status,
      0);
  write_file(root / "src/a.rs", "// TODO urgent\n// HACK x\n// FIXME z\n");
  // Emptied so that the comparison sees the tables of the next run alone.
  write_file(root / "summary.md", "");
  run = run_tool("notesweep", root / "tools", {"--baseline", "base.json", "-j", "4"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing_support::read_file(root / "summary.md"),
            "## notesweep\n\n找到 3 个TODO项\n\n"
            "### 按标记类型统计\n\n| 类型 | 数量 |\n|---|---:|\n"
            "| TODO | 1 |\n| FIXME | 1 |\n| HACK | 1 |\n\n"
            "### 按优先级统计\n\n| 优先级 | 数量 |\n|---|---:|\n| 高 | 2 |\n| 中 | 1 |\n\n"
            "### 按类别统计\n\n| 类别 | 数量 |\n|---|---:|\n| 通用 | 3 |\n\n"
            "### 按基线统计\n\n| 状态 | 数量 |\n|---|---:|\n"
            "| 新增 | 1 |\n| 未变 | 2 |\n| 已解决 | 1 |\n\n"
            "### 新增标记\n\n| 位置 | 类型 | 内容 |\n|---|---|---|\n| src/a.rs:3 | FIXME | z |\n\n"
            "### 结论\n\n**通过**\n\n");
  // The first hundred new markers, a count of the rest, and which option failed the run.
  std::string many = "// TODO urgent\n// HACK x\n// FIXME z\n";
  for (int i = 0; i < 103; ++i) many += "// BUG n" + std::to_string(i) + "|x\n";
  write_file(root / "src/a.rs", many);
  write_file(root / "summary.md", "");
  run = run_tool("notesweep", root / "tools",
                 {"--baseline", "base.json", "--fail-on=high", "--require-reference"});
  // The failed conditions give status 3, and the summary is written nonetheless.
  EXPECT_EQ(run.status, 3);
  const std::string summary = testing_support::read_file(root / "summary.md");
  EXPECT_NE(summary.find("| src/a.rs:102 | BUG | n98\\|x |\n\n另有 4 个新增标记未列出。\n\n"),
            std::string::npos)
      << summary;
  // Both options report 104. The two markers known from the baseline have no reference either but
  // are not counted.
  EXPECT_TRUE(
      summary.ends_with("### 结论\n\n**未通过**\n\n"
                        "- `--fail-on high`：104 个新增标记达到该优先级\n"
                        "- `--require-reference`：104 个新增标记没有引用\n\n"))
      << summary;
  // A missing file is said and fails nothing; the report is written all the same.
  ::setenv("GITHUB_STEP_SUMMARY", (root / "gone/summary.md").c_str(), 1);
  run = run_tool("notesweep", root / "tools");
  EXPECT_EQ(run.status, 0);
  // The warning is all there is on standard error, as the progress of a Markdown run goes to
  // standard output.
  EXPECT_EQ(run.err, "notesweep: warning: GITHUB_STEP_SUMMARY: " + (root / "gone/summary.md") +
                         ": No such file or directory\n");
  EXPECT_TRUE(testing_support::exists(root / "tools/TODO_RESOLUTION_REPORT.md"));
  ::unsetenv("GITHUB_STEP_SUMMARY");
}

}  // namespace
