#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

// End-to-end checks of the command line that every repair tool and generator shares, run
// on the built binary in a scratch copy of a workspace.
namespace command_line_suite {

struct CommandLineTool {
  std::string name;
  std::string workspace;  // the tree copied for each case
  std::string run_dir;    // relative to the workspace
  std::string apply_dir;  // where its diff applies, relative to the workspace
  // A file whose absence (repair tools) or replacement by a directory (generators) makes a
  // run stop or fail part way, relative to the workspace.
  std::string broken;
  bool broken_as_directory = false;
};

// The exact --help of a tool, from its folder of the tests.
std::string golden_help(std::string_view tool);

inline void PrintTo(const CommandLineTool& tool, std::ostream* os) { *os << tool.name; }

class CommandLine : public testing::TestWithParam<CommandLineTool> {};

inline std::string tool_name(const testing::TestParamInfo<CommandLineTool>& info) {
  return info.param.name;
}

}  // namespace command_line_suite
