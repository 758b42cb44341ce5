#include "repair_tool_suite.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "golden.hpp"
#include "workspace.hpp"

namespace repair_tool_suite {

namespace {

namespace fs = std::filesystem;
using testing_support::have;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr std::string_view kNotFound = testing_support::kNotFoundLine;
constexpr std::string_view kInvalidData = testing_support::kInvalidDataLine;
constexpr std::string_view kIsADirectory = testing_support::kIsADirectoryLine;
constexpr std::string_view kFileTooLarge = testing_support::kFileTooLargeLine;
constexpr std::string_view kNotRegularFile = testing_support::kNotRegularFileLine;

// A scratch copy of the fixture's input tree.
class Workspace {
 public:
  explicit Workspace(const RepairTool& tool) : tool_(tool) {
    fs::copy(tool.input, dir_.path(), fs::copy_options::recursive);
    testing_support::make_dirs(dir_ / tool.run_dir);
  }
  std::string operator/(std::string_view relative) const { return dir_ / relative; }
  std::string file(std::size_t k) const { return dir_ / tool_.files[k].path; }
  RunResult run(const RunOptions& options = {}) const {
    return testing_support::run_tool(tool_.name, dir_ / tool_.run_dir, options);
  }
  Tree files() const { return testing_support::snapshot(dir_.path()); }

 private:
  const RepairTool& tool_;
  TempDir dir_;
};

// Standard output of a run in which the first `finished` repairs succeed and, unless all
// did, the next one fails.
std::string messages(const RepairTool& tool, std::size_t finished) {
  std::string out = tool.banner;
  for (std::size_t i = 0; i < finished; ++i) {
    out += tool.files[i].start_message + tool.files[i].done_message;
  }
  out += finished < tool.files.size() ? tool.files[finished].start_message : tool.completion;
  return out;
}

// The tree after a run stopped at repair k: earlier files repaired, the rest as they were.
Tree stopped_at(const RepairTool& tool, std::size_t k) {
  Tree tree = testing_support::snapshot(tool.input);
  const Tree repaired = testing_support::snapshot(tool.first_run);
  for (std::size_t i = 0; i < k; ++i) tree[tool.files[i].path] = repaired.at(tool.files[i].path);
  return tree;
}

TEST_P(RepairToolRun, RewritesEveryFileAndReportsEachRepair) {
  const RepairTool& tool = GetParam();
  Workspace ws(tool);
  RunResult run = ws.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, messages(tool, tool.files.size()));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ws.files(), testing_support::snapshot(tool.first_run));
}

TEST_P(RepairToolRun, SecondRunWorksOnWhatTheFirstLeft) {
  const RepairTool& tool = GetParam();
  Workspace ws(tool);
  ASSERT_EQ(ws.run().status, 0);
  RunResult run = ws.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, messages(tool, tool.files.size()));
  EXPECT_EQ(ws.files(), testing_support::snapshot(tool.second_run));
}

TEST_P(RepairToolRun, StopsAtTheFirstMissingFile) {
  const RepairTool& tool = GetParam();
  for (std::size_t k = 0; k < tool.files.size(); ++k) {
    SCOPED_TRACE(tool.files[k].path);
    Workspace ws(tool);
    fs::remove(ws.file(k));
    RunResult run = ws.run();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, messages(tool, k));
    EXPECT_EQ(run.err, kNotFound);
    Tree expected = stopped_at(tool, k);
    expected.erase(tool.files[k].path);
    EXPECT_EQ(ws.files(), expected);
  }
}

TEST_P(RepairToolRun, LeavesAFileThatIsNotUtf8Untouched) {
  const RepairTool& tool = GetParam();
  const std::size_t k = tool.files.size() - 1;
  Workspace ws(tool);
  std::string bytes = testing_support::read_file(ws.file(k)) + "let s = \"\xC3\x28\";\n";
  testing_support::write_file(ws.file(k), bytes);
  RunResult run = ws.run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, messages(tool, k));
  EXPECT_EQ(run.err, kInvalidData);
  Tree expected = stopped_at(tool, k);
  expected[tool.files[k].path] = bytes;
  EXPECT_EQ(ws.files(), expected);
}

TEST_P(RepairToolRun, StopsAtADirectoryInAFilesPlace) {
  const RepairTool& tool = GetParam();
  Workspace ws(tool);
  fs::remove(ws.file(0));
  fs::create_directory(ws.file(0));
  RunResult run = ws.run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, messages(tool, 0));
  EXPECT_EQ(run.err, kIsADirectory);
  Tree expected = stopped_at(tool, 0);
  expected.erase(tool.files[0].path);
  EXPECT_EQ(ws.files(), expected);
  EXPECT_TRUE(fs::is_directory(ws.file(0)));
}

TEST_P(RepairToolRun, StopsAtAFifoOrADeviceInAFilesPlaceWithoutWaitingOrReading) {
  const RepairTool& tool = GetParam();
  for (const bool fifo : {true, false}) {
    Workspace ws(tool);
    fs::remove(ws.file(0));
    if (fifo) {
      ASSERT_EQ(::mkfifo(ws.file(0).c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", ws.file(0));
    }
    RunResult run = ws.run();
    EXPECT_EQ(run.status, 1) << fifo;
    EXPECT_EQ(run.out, messages(tool, 0)) << fifo;
    EXPECT_EQ(run.err, kNotRegularFile) << fifo;
    Tree expected = stopped_at(tool, 0);
    expected.erase(tool.files[0].path);
    EXPECT_EQ(ws.files(), expected) << fifo;
    EXPECT_EQ(fs::symlink_status(ws.file(0)).type(),
              fifo ? fs::file_type::fifo : fs::file_type::symlink);
  }
}

TEST_P(RepairToolRun, KeepsSymbolicLinksAndPermissionBits) {
  const RepairTool& tool = GetParam();
  ASSERT_GE(tool.files.size(), 2u);
  Workspace ws(tool);
  // The first file becomes a relative link to a file outside the repaired tree.
  const std::string target = ws / "elsewhere/real.rs";
  testing_support::make_dirs(ws / "elsewhere");
  fs::rename(ws.file(0), target);
  const fs::path link_text = fs::relative(target, fs::path(ws.file(0)).parent_path());
  fs::create_symlink(link_text, ws.file(0));
  ASSERT_EQ(::chmod(ws.file(1).c_str(), 0604), 0);

  RunResult run = ws.run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(ws.file(0)));
  EXPECT_EQ(fs::read_symlink(ws.file(0)), link_text);
  struct stat st;
  ASSERT_EQ(::stat(ws.file(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  Tree expected = testing_support::snapshot(tool.first_run);
  EXPECT_EQ(testing_support::read_file(ws.file(0)), expected.at(tool.files[0].path));
  expected["elsewhere/real.rs"] = expected.at(tool.files[0].path);
  // Whether the snapshot lists the link under its own name is not at issue here.
  expected.erase(tool.files[0].path);
  Tree actual = ws.files();
  actual.erase(tool.files[0].path);
  EXPECT_EQ(actual, expected);
}

TEST_P(RepairToolRun, AFailedWriteLeavesTheFileWhole) {
  const RepairTool& tool = GetParam();
  // A file that the run leaves as it was is not written: the first write is of the first
  // file that changes.
  const Tree input = testing_support::snapshot(tool.input);
  const Tree repaired = testing_support::snapshot(tool.first_run);
  std::size_t first_written = 0;
  while (first_written < tool.files.size() &&
         input.at(tool.files[first_written].path) == repaired.at(tool.files[first_written].path)) {
    ++first_written;
  }
  // The tool ignores SIGXFSZ itself, so the error comes also where the caller does not.
  for (bool default_sigxfsz : {false, true}) {
    Workspace ws(tool);
    RunOptions options;
    options.file_size_limit = 16;  // every repaired file is longer
    options.default_sigxfsz = default_sigxfsz;
    RunResult run = ws.run(options);
    EXPECT_EQ(run.status, 1) << "SIGXFSZ left as it is: " << default_sigxfsz;
    EXPECT_EQ(run.out, messages(tool, first_written));
    EXPECT_EQ(run.err, kFileTooLarge);
    EXPECT_EQ(ws.files(), testing_support::snapshot(tool.input));
  }
}

// The removed and added lines of a unified diff, read from its hunks' counts so that a
// content line that looks like a file header is still counted.
std::size_t changed_lines(const std::string& diff) {
  std::size_t changed = 0;
  std::size_t old_left = 0;
  std::size_t new_left = 0;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    std::size_t end = diff.find('\n', pos);
    end = end == std::string::npos ? diff.size() : end + 1;
    const std::string_view line = std::string_view(diff).substr(pos, end - pos);
    pos = end;
    if (old_left == 0 && new_left == 0) {
      if (!line.starts_with("@@ -")) continue;
      // "@@ -a[,b] +c[,d] @@": a count left out is one.
      auto count_after = [&](char sign) {
        const std::size_t at = line.find(sign, 3);
        const std::size_t space = line.find(' ', at);
        const std::size_t comma = line.find(',', at);
        return comma < space ? std::stoul(std::string(line.substr(comma + 1, space - comma - 1)))
                             : 1ul;
      };
      old_left = count_after('-');
      new_left = count_after('+');
      continue;
    }
    if (line.starts_with('\\')) continue;  // no newline at the end of the file
    if (line.starts_with('-')) {
      ++changed;
      --old_left;
    } else if (line.starts_with('+')) {
      ++changed;
      --new_left;
    } else {
      --old_left;
      --new_left;
    }
  }
  return changed;
}

// A copy of the case's workspace with the tools it names run first, and `runs` runs of the
// tool itself.
class DiffCopy {
 public:
  DiffCopy(const DiffWorkspace& c, int runs) : case_(c) {
    fs::copy(c.workspace, dir_.path(), fs::copy_options::recursive);
    testing_support::make_dirs(dir_ / c.run_dir);
    for (const std::string& tool : c.run_first) EXPECT_EQ(run(tool).status, 0) << tool;
    for (int i = 0; i < runs; ++i) EXPECT_EQ(run(c.tool).status, 0);
  }
  RunResult run(const std::string& tool, const std::vector<std::string>& args = {}) const {
    return testing_support::run_tool(tool, dir_ / case_.run_dir, args);
  }
  std::string path() const { return dir_.path(); }
  std::string apply_dir() const { return dir_ / case_.apply_dir; }
  Tree files() const { return testing_support::snapshot(dir_.path()); }

 private:
  const DiffWorkspace& case_;
  TempDir dir_;
};

// Before any run and after one: the diff changes no more lines than diff's own minimal one
// between the trees before and after a run, and git and patch both turn the tree before
// into the tree after with it.
TEST_P(RepairToolDiff, IsNoLargerThanDiffsAndAppliesToWhatARunLeaves) {
  const DiffWorkspace& c = GetParam();
  if (!have("diff")) GTEST_SKIP() << "diff is not installed, so there is nothing to compare with";
  for (int runs : {0, 1}) {
    SCOPED_TRACE("after " + std::to_string(runs) + " runs");
    const DiffCopy before(c, runs);
    const DiffCopy after(c, runs + 1);
    const RunResult shown = before.run(c.tool, {"--diff"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    TempDir scratch;
    const std::string minimal = scratch / "minimal.diff";
    const std::string command =
        "diff -ru --minimal '" + before.path() + "' '" + after.path() + "' > '" + minimal + "'";
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_LE(changed_lines(shown.out), changed_lines(testing_support::read_file(minimal)))
        << shown.out;

    const std::string patch = scratch / "shown.diff";
    testing_support::write_file(patch, shown.out);
    const struct {
      const char* program;
      std::string command;
    } appliers[] = {
        {"git", "git apply --whitespace=nowarn '" + patch + "'"},
        {"patch", "patch -p1 -s --no-backup-if-mismatch < '" + patch + "'"},
    };
    for (const auto& applier : appliers) {
      if (!have(applier.program)) continue;
      SCOPED_TRACE(applier.program);
      const DiffCopy applied(c, runs);
      if (!shown.out.empty()) {
        const std::string apply = "cd '" + applied.apply_dir() + "' && " + applier.command;
        ASSERT_EQ(std::system(apply.c_str()), 0) << shown.out;
      }
      EXPECT_EQ(applied.files(), after.files());
    }
  }
}

// With --check as well the diff is the same, and the status says whether there is one.
TEST_P(RepairToolDiff, WithCheckPrintsTheDiffAndExitsThreeOnAChange) {
  const DiffWorkspace& c = GetParam();
  for (int runs : {0, 1}) {
    SCOPED_TRACE("after " + std::to_string(runs) + " runs");
    const DiffCopy copy(c, runs);
    const Tree tree = copy.files();
    const RunResult diff = copy.run(c.tool, {"--diff"});
    const RunResult both = copy.run(c.tool, {"--diff", "--check"});
    EXPECT_EQ(both.out, diff.out);
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(both.status, diff.out.empty() ? 0 : 3);
    EXPECT_EQ(copy.files(), tree);
  }
}

}  // namespace

}  // namespace repair_tool_suite
