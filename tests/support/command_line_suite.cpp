/*
 * Runs the built binary of each tool given as a test parameter and compares its exit status, its
 * output and its effect on files with what is expected. Each run happens in a throwaway copy of
 * the tool's workspace, so one case cannot influence another. Where file changes matter, a test
 * takes a snapshot of the tree, runs the tool and compares a later snapshot, so the first one has
 * to be taken before the run it is judged against.
 */
#include "command_line_suite.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "common/version.hpp"
#include "golden.hpp"
#include "workspace.hpp"

namespace command_line_suite {

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using Tree = std::map<std::string, std::string>;

// A scratch copy of the tool's workspace, broken on request.
class Copy {
 public:
  // Keeps a reference to the tool, which must therefore outlive the copy. The run directory is
  // created in case the workspace does not bring one. To break the copy, the file is removed
  // first, because a directory cannot be created at a path that a file still holds.
  Copy(const CommandLineTool& tool, bool broken) : tool_(tool) {
    fs::copy(tool.workspace, dir_.path(), fs::copy_options::recursive);
    ts::make_dirs(dir_ / tool.run_dir);
    if (broken) {
      fs::remove(dir_ / tool.broken);
      if (tool.broken_as_directory) ts::make_dirs(dir_ / tool.broken);
    }
  }
  ts::RunResult run(const std::vector<std::string>& args,
                    const ts::RunOptions& options = {}) const {
    return ts::run_tool(tool_.name, dir_ / tool_.run_dir, args, options);
  }
  Tree tree() const { return ts::snapshot(dir_.path()); }
  std::string operator/(std::string_view relative) const { return dir_ / relative; }

 private:
  const CommandLineTool& tool_;
  ts::TempDir dir_;
};

// Applies a patch with git in the given directory; git's exit status.
int git_apply(const std::string& dir, const std::string& patch_path) {
  const std::string command =
      "cd '" + dir + "' && git apply --whitespace=nowarn '" + patch_path + "' 2>&1";
  // std::system returns a wait status rather than a plain exit code, so on Linux an exit code of 1
  // arrives as 256. Only the comparison with 0 is meaningful to callers.
  return std::system(command.c_str());
}

// The paths, relative to the run directory, whose content differs between two trees.
std::string changed_paths(const Tree& before, const Tree& after, const std::string& run_dir) {
  std::set<std::string> paths;
  // Walks only the later tree, so new and altered files are found, while a path that exists only
  // in the earlier tree is not listed. With run directory "tools", a changed "src/a.rs" is listed
  // as "../src/a.rs".
  for (const auto& [path, content] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != content) paths.insert(path);
  }
  std::string listing;
  for (const std::string& path : paths) {
    listing += fs::path(path).lexically_relative(run_dir).string() + "\n";
  }
  return listing;
}

// The lines of a text in any order.
std::set<std::string> line_set(std::string_view text) {
  // Repeated lines collapse into one, so a comparison of two sets tells which lines occur, not how
  // often.
  const std::vector<std::string> lines = ts::lines_of(text);
  return {lines.begin(), lines.end()};
}

}  // namespace

std::string golden_help(std::string_view tool) {
  return ts::golden(std::string(SOURCE_DIR) + "/tests/" + std::string(tool) + "/golden",
                    "help.txt");
}

TEST_P(CommandLine, HelpVersionAndUsageErrorsTouchNothing) {
  const CommandLineTool& tool = GetParam();
  const std::string help = golden_help(tool.name);
  const std::string version =
      tool.name + " " + std::string(common::version) + "\n" + std::string(ts::kCopyrightLines);
  const std::string usage_tail = "Try '" + tool.name + " --help' for more information.\n";
  // The cases also fix precedence: help wins over a stray operand after it, and --version wins
  // over an unknown option before it. The operand with an escape byte must come back quoted as
  // $'\033[2J', so that the raw byte never reaches the terminal.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, help, ""},
      {{"--check", "-h", "stray"}, 0, help, ""},
      {{"--version"}, 0, version, ""},
      {{"--bogus", "--version"}, 0, version, ""},
      {{"--bogus"}, 2, "", tool.name + ": unrecognized option '--bogus'\n" + usage_tail},
      {{"stray"}, 2, "", tool.name + ": extra operand 'stray'\n" + usage_tail},
      {{"\x1b[2J"}, 2, "", tool.name + ": extra operand $'\\033[2J'\n" + usage_tail},
  };
  for (const auto& c : cases) {
    Copy copy(tool, false);
    const Tree before = copy.tree();
    const ts::RunResult run = copy.run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(copy.tree(), before) << c.args[0];
  }
}

// Applied to a pristine copy, the diff leaves what a run leaves, also where the run stops
// at a file error part way.
TEST_P(CommandLine, DiffAppliedEqualsARun) {
  const CommandLineTool& tool = GetParam();
  if (!ts::have("git")) GTEST_SKIP() << "git is not installed, so a diff cannot be applied";
  for (bool broken : {false, true}) {
    Copy ran(tool, broken);
    Copy previewed(tool, broken);
    const Tree pristine = previewed.tree();
    const ts::RunResult run = ran.run({});
    const ts::RunResult diff = previewed.run({"--diff"});
    EXPECT_EQ(diff.status, run.status) << "broken " << broken;
    EXPECT_EQ(previewed.tree(), pristine) << "--diff wrote a file";
    EXPECT_EQ(diff.err, run.err) << "broken " << broken;
    // An empty diff is not handed to git, which rejects a patch without content. It is right only
    // if the real run left its copy unchanged too.
    if (diff.out.empty()) {
      EXPECT_EQ(ran.tree(), pristine);
      continue;
    }
    // Outside the tree it patches, and apart from every other test's patch.
    const ts::TempDir patch_dir;
    const std::string patch = patch_dir / "preview.patch";
    ts::write_file(patch, diff.out);
    ASSERT_EQ(git_apply(previewed / tool.apply_dir, patch), 0) << diff.out;
    EXPECT_EQ(previewed.tree(), ran.tree()) << "broken " << broken;
  }
}

// --check lists exactly the files the next run changes, before the first run and after it.
TEST_P(CommandLine, CheckListsWhatTheNextRunChanges) {
  const CommandLineTool& tool = GetParam();
  Copy copy(tool, false);
  // The second round starts from the tree the first run left. If that run settled everything, the
  // expected listing is empty and --check must exit with 0; any file still to change calls for 3.
  for (int round = 0; round < 2; ++round) {
    const Tree before = copy.tree();
    const ts::RunResult check = copy.run({"--check"});
    EXPECT_EQ(copy.tree(), before);
    ASSERT_EQ(copy.run({}).status, 0);
    const std::string expected = changed_paths(before, copy.tree(), tool.run_dir);
    EXPECT_EQ(line_set(check.out), line_set(expected)) << "round " << round;
    EXPECT_EQ(check.status, expected.empty() ? 0 : 3) << "round " << round;
    EXPECT_EQ(check.err, "");
  }
}

TEST_P(CommandLine, AFailedWriteToStandardOutputStopsWith101) {
  const CommandLineTool& tool = GetParam();
  ts::RunOptions full;
  full.stdout_path = "/dev/full";
  ts::RunOptions closed;
  closed.stdout_closed = true;
  // On Linux, each write to /dev/full fails with error 28, while a pipe without a reader gives
  // error 32. Both a plain run and --help are tried, since either one prints.
  const struct {
    ts::RunOptions options;
    std::string err;
  } cases[] = {
      {full,
       "failed printing to stdout: Os { code: 28, kind: StorageFull, message: \"No space left on "
       "device\" }\n"},
      {closed,
       "failed printing to stdout: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
      Copy copy(tool, false);
      const ts::RunResult run = copy.run(args, c.options);
      EXPECT_EQ(run.status, 101) << c.err;
      EXPECT_EQ(run.err, c.err);
    }
  }
}

}  // namespace command_line_suite
