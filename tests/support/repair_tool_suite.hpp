#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// End-to-end checks that hold for every repair tool, run on its built binary against a
// fixture workspace: the input tree, the tree after one run and after two.
namespace repair_tool_suite {

struct RepairedFile {
  std::string path;  // relative to the fixture workspace
  std::string start_message;
  std::string done_message;
};

struct RepairTool {
  std::string name;
  std::string run_dir;  // relative to the fixture workspace; made when missing
  std::string banner;
  std::string completion;
  std::vector<RepairedFile> files;  // in the order the tool repairs them
  std::string input;
  std::string first_run;
  std::string second_run;
};

inline void PrintTo(const RepairTool& tool, std::ostream* os) { *os << tool.name; }

class RepairToolRun : public testing::TestWithParam<RepairTool> {};

inline std::string tool_name(const testing::TestParamInfo<RepairTool>& info) {
  return info.param.name;
}

}  // namespace repair_tool_suite
