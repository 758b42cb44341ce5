#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_line_suite.hpp"
#include "printing_writer_suite.hpp"
#include "same_text.hpp"
#include "workspace.hpp"

namespace {

using command_line_suite::CommandLine;
using command_line_suite::CommandLineTool;
using printing_writer_suite::PrintingWriterRun;

// The tools with the preview options, each with the tree it runs in and the file that
// breaks its run part way.
const CommandLineTool kPreviewTools[] = {
    {"buildmend", SAMPLE_WORKSPACE, "vm-core", "vm-core", "vm-core/src/debugger/symbol_table.rs"},
    {"gatemend", SAMPLE_WORKSPACE, "vm-core", "vm-core", "vm-core/src/event_sourcing.rs"},
    {"parsemend", SOURCE_DIR "/tests/parsemend/data/input", ".", ".",
     "src/debugger/symbol_table.rs"},
    {"stubfill", SAMPLE_WORKSPACE, "tools", ".", "vm-desktop/src/display.rs"},
    {"isaforge", SAMPLE_WORKSPACE, "tools", "tools", "tools/arm64_frontend_generated.rs", true},
    {"irforge", SAMPLE_WORKSPACE, "tools", "tools", "tools/arm64_frontend_standalone.rs", true},
    {"armsketch", SAMPLE_WORKSPACE, "tools", "tools", "tools/arm64_frontend_simple.rs", true},
};

INSTANTIATE_TEST_SUITE_P(Tools, CommandLine, testing::ValuesIn(kPreviewTools),
                         command_line_suite::tool_name);

// The generators that print the text they write and stop at once when the write fails.
const printing_writer_suite::PrintingWriter kPrintingWriters[] = {
    {"irforge", "arm64_frontend_standalone.rs",
     SOURCE_DIR "/tests/irforge/golden/arm64_frontend_standalone.rs"},
    {"armsketch", "arm64_frontend_simple.rs",
     SOURCE_DIR "/tests/armsketch/golden/arm64_frontend_simple.rs"},
};

INSTANTIATE_TEST_SUITE_P(Tools, PrintingWriterRun, testing::ValuesIn(kPrintingWriters),
                         printing_writer_suite::tool_name);

// The manual pages are made from --help, so a change to it shows here, in review.
TEST(Help, IsEachToolsGoldenText) {
  for (std::string_view tool : {TOOL_LIST}) {
    testing_support::TempDir dir;
    const auto run =
        testing_support::run_tool(tool, dir.path(), std::vector<std::string>{"--help"});
    EXPECT_EQ(run.status, 0) << tool;
    EXPECT_SAME_TEXT(run.out, command_line_suite::golden_help(tool)) << tool;
    EXPECT_EQ(run.err, "") << tool;
  }
}

using testing_support::kSanitized;

std::string repeated_lines(std::string_view line, std::size_t count) {
  std::string text;
  text.reserve(line.size() * count);
  for (std::size_t i = 0; i < count; ++i) text.append(line);
  return text;
}

// Under an address-space limit (ulimit -v), at whatever point memory runs out, a tool ends
// with an error and status 1, never an abort.
TEST(OutOfMemory, EndsEveryToolWithAnErrorNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limits";
  const struct {
    std::string_view tool;
    std::string_view file;  // relative to the run directory, made large
    std::string_view line;
    std::size_t count;
    std::vector<std::string> args;
  } cases[] = {
      // A diff against a large old file is the most memory-hungry work there is.
      {"isaforge",
       "arm64_frontend_generated.rs",
       "let old = SymbolTableConfig::new();\n",
       100000,
       {"--diff"}},
      {"buildmend",
       "src/event_store/postgres_event_store.rs",
       "let t = SymbolTableConfig::new();\n",
       300000,
       {}},
      {"notesweep", "../src/big.rs", "// TODO: fix this soon\n", 50000, {"--output", "-"}},
  };
  bool ran_out = false;
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    // A repair tool needs every file of its table; the large one is first.
    std::filesystem::copy(SAMPLE_WORKSPACE "/vm-core", dir / "run",
                          std::filesystem::copy_options::recursive);
    const std::string run_dir = dir / "run";
    testing_support::write_file(run_dir + "/" + std::string(c.file),
                                repeated_lines(c.line, c.count));
    // From just above what the loader needs (about 6 MB) to more than any of them uses.
    for (rlim_t megabytes : {6, 7, 8, 12, 16, 24, 32, 48, 96}) {
      testing_support::RunOptions options;
      options.address_space_limit = megabytes << 20;
      const auto run = testing_support::run_tool(c.tool, run_dir, c.args, options);
      // Below what the loader needs, the tool never starts.
      if (run.status == 127) continue;
      if (run.status == 1) {
        ran_out = true;
        EXPECT_TRUE(run.err.ends_with("Cannot allocate memory\" }\n") ||
                    run.err.ends_with("Cannot allocate memory (os error 12)\n"))
            << c.tool << " at " << megabytes << " MB: " << run.err;
      } else {
        EXPECT_TRUE(run.status == 0 || run.status == 3)
            << c.tool << " at " << megabytes << " MB: status " << run.status << ", " << run.err;
      }
    }
  }
  EXPECT_TRUE(ran_out) << "no tool ran out of memory, so nothing was tried";
}

}  // namespace
