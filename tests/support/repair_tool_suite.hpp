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

// A workspace on which a repair tool's --diff is held against diff's and applied.
struct DiffWorkspace {
  std::string name;  // of the case, among the tool's
  std::string tool;
  std::string workspace;  // the tree copied for the case
  std::string run_dir;    // relative to the workspace
  std::string apply_dir;  // where the diff applies, relative to the workspace
  // Run in `run_dir` first, so that the tool finds what they leave (parsemend after buildmend).
  std::vector<std::string> run_first = {};
};

inline void PrintTo(const DiffWorkspace& c, std::ostream* os) { *os << c.tool << '_' << c.name; }

class RepairToolDiff : public testing::TestWithParam<DiffWorkspace> {};

// The tool's name first, since one list holds every tool's cases.
inline std::string case_name(const testing::TestParamInfo<DiffWorkspace>& info) {
  return info.param.tool + "_" + info.param.name;
}

}  // namespace repair_tool_suite
