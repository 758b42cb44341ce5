#include "repair_tool_suite.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "golden.hpp"
#include "workspace.hpp"

namespace repair_tool_suite {

namespace {

namespace fs = std::filesystem;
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

}  // namespace

}  // namespace repair_tool_suite
