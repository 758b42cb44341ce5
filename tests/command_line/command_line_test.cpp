#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_line_suite.hpp"
#include "workspace.hpp"

namespace {

using command_line_suite::CommandLine;
using command_line_suite::CommandLineTool;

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

// The manual pages are made from --help, so a change to it shows here, in review.
TEST(Help, IsEachToolsGoldenText) {
  for (std::string_view tool : {TOOL_LIST}) {
    testing_support::TempDir dir;
    const auto run =
        testing_support::run_tool(tool, dir.path(), std::vector<std::string>{"--help"});
    EXPECT_EQ(run.status, 0) << tool;
    EXPECT_EQ(run.out, command_line_suite::golden_help(tool)) << tool;
    EXPECT_EQ(run.err, "") << tool;
  }
}

}  // namespace
