// Fault injection on the built tools: each of the five tools that write a file is made to
// fail at its first write, or at the read before it, and must report the error the way
// every tool does while the files it was about to replace stay byte for byte as they were,
// with no temporary file left beside them. (A directory at the target path is covered by
// the repair tools' shared suite and by notesweep's own tests.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr std::string_view kFileTooLarge =
    "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
constexpr std::string_view kPermissionDenied =
    "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";
constexpr std::string_view kNotFound =
    "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";

// The first file a tool writes, and a workspace in which that write has something to do.
struct Target {
  std::string tool;
  std::string run_dir;  // relative to the workspace
  std::string path;     // relative to the workspace
  std::string content;  // what the target holds before the run
  Tree others;          // further files the run needs
};

std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const Target kTargets[] = {
    {"buildmend",
     "vm-core",
     "vm-core/src/event_store/postgres_event_store.rs",
     repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 40),
     {}},
    {"gatemend",
     "vm-core",
     "vm-core/src/event_store/postgres_event_store.rs",
     repeated("    let v = serde_json::to_value(&e)?;\n", 40),
     {}},
    {"parsemend",
     "vm-core",
     "vm-core/src/event_store/postgres_event_store.rs",
     repeated("    pool: sqlx::PgPool,\n", 40),
     {}},
    {"stubfill",
     "vm-cli",
     "vm-engine-jit/src/performance_optimizer.rs",
     repeated("        // TODO: 实现缓存配置调整\n", 10),
     {}},
    {"notesweep",
     "tools",
     "tools/TODO_RESOLUTION_REPORT.md",
     "the previous report\n",
     {{"vm-core/src/lib.rs", repeated("// FIXME: handle the overflow\n", 30)}}},
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.tool; }
std::string target_name(const testing::TestParamInfo<Target>& info) { return info.param.tool; }

class Fault : public testing::TestWithParam<Target> {
 protected:
  Fault() {
    const Target& t = GetParam();
    testing_support::make_dirs(ws / t.run_dir);
    testing_support::write_file(ws / t.path, t.content);
    for (const auto& [path, content] : t.others) testing_support::write_file(ws / path, content);
  }

  testing_support::RunResult run(const RunOptions& options = {}) const {
    return testing_support::run_tool(GetParam().tool, ws / GetParam().run_dir, options);
  }
  std::string target() const { return ws / GetParam().path; }
  Tree files() const { return testing_support::snapshot(ws.path()); }

  // The size of what the tool writes first, from a run on a copy of the workspace.
  std::size_t output_size() const {
    TempDir copy;
    fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
    testing_support::run_tool(GetParam().tool, copy / GetParam().run_dir);
    return testing_support::read_file(copy / GetParam().path).size();
  }

  // As the unprivileged user when the tests run as root, who could write anyway.
  RunOptions as_user() const {
    RunOptions options;
    options.unprivileged = testing_support::is_root();
    return options;
  }

  TempDir ws;
};

TEST_P(Fault, AWriteCutShortByTheFileSizeLimitLosesNothing) {
  // One byte short of the output: the write fails at its very end, past the target's own
  // size wherever the tool makes the file longer.
  const std::size_t size = output_size();
  ASSERT_GT(size, 0u);
  // A second name for the target makes the tool write it where it is rather than replace it.
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked target" : "plain target");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    const Tree before = files();
    RunOptions limited;
    limited.file_size_limit = size - 1;
    auto result = run(limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kFileTooLarge);
    EXPECT_EQ(files(), before);
  }
}

TEST_P(Fault, AReadOnlyTargetIsRefusedAndKept) {
  ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
  const Tree before = files();
  auto result = run(as_user());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kPermissionDenied);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ATargetInADirectoryThatTakesNoNewFileIsStillWrittenWhole) {
  // The tool may not put a temporary file beside the target, so it writes in place; a
  // write that the size limit cuts short must still leave the old content.
  const std::size_t size = output_size();
  const std::string dir = fs::path(target()).parent_path();
  ASSERT_EQ(::chmod(target().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  const Tree before = files();
  RunOptions options = as_user();
  options.file_size_limit = size - 1;
  auto result = run(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kFileTooLarge);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ALinkToAMissingFileIsReadAsMissingOrWrittenThrough) {
  const Target& t = GetParam();
  fs::remove(target());
  testing_support::make_dirs(ws / "elsewhere");
  const fs::path link_text =
      fs::relative(ws / "elsewhere/gone.rs", fs::path(target()).parent_path());
  fs::create_symlink(link_text, target());
  const Tree before = files();

  auto result = run();
  EXPECT_EQ(fs::read_symlink(target()), link_text);
  if (t.tool == "notesweep") {
    // The report is written, as a direct write would write it: through the link.
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::is_regular_file(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(testing_support::read_file(ws / "elsewhere/gone.rs").starts_with("# TODO"));
  } else {
    // A repair reads first, finds nothing, and creates nothing.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kNotFound);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(testing_support::exists(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(fs::is_empty(ws / "elsewhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Fault, testing::ValuesIn(kTargets), target_name);

}  // namespace
