/*
 * Supplies data to two parameterised suites and holds no test bodies of its own. One function
 * builds the full record of the tool, with its messages and expected trees, for RepairToolRun.
 * RepairToolDiff gets two workspaces that refer to the tool by the string "gatemend", so the
 * record and these cases are linked by that spelling alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "repair_tool_suite.hpp"

namespace {

using repair_tool_suite::DiffWorkspace;
using repair_tool_suite::RepairTool;
using repair_tool_suite::RepairToolDiff;
using repair_tool_suite::RepairToolRun;

RepairTool gatemend_tool() {
  const std::string data = DATA_DIR;
  // Designated initialisers have to follow the order in which the members are declared, so a new
  // field goes in at its declared place.
  return {
      .name = "gatemend",
      .run_dir = ".",
      .banner = "修复vm-core中的条件编译问题...\n",
      .completion = "条件编译问题修复完成！\n",
      .files =
          {
              {"src/event_store/postgres_event_store.rs", "修复postgres_event_store.rs...\n",
               "已修复postgres_event_store.rs\n"},
              {"src/snapshot/enhanced_snapshot.rs", "修复enhanced_snapshot.rs...\n",
               "已修复enhanced_snapshot.rs\n"},
              {"src/event_sourcing.rs", "修复event_sourcing.rs...\n", "已修复event_sourcing.rs\n"},
              {"src/debugger/enhanced_breakpoints.rs", "修复enhanced_breakpoints.rs...\n",
               "已修复enhanced_breakpoints.rs\n"},
              {"src/debugger/call_stack_tracker.rs", "修复call_stack_tracker.rs...\n",
               "已修复call_stack_tracker.rs\n"},
              {"src/debugger/symbol_table.rs", "修复symbol_table.rs...\n",
               "已修复symbol_table.rs\n"},
          },
      .input = data + "/input",
      .first_run = data + "/expected",
      // Every run puts one more attribute line above each triggering line.
      .second_run = data + "/expected-second",
  };
}

// GoogleTest needs the generated names to be unique within a suite, so another tool added here
// needs its own name.
INSTANTIATE_TEST_SUITE_P(Gatemend, RepairToolRun, testing::Values(gatemend_tool()),
                         repair_tool_suite::tool_name);

// DATA_DIR is joined to "/input" by literal concatenation, which compiles only while the macro
// expands to a string literal. In each case run_dir and apply_dir agree: the root for the fixture,
// vm-core for the sample.
INSTANTIATE_TEST_SUITE_P(Gatemend, RepairToolDiff,
                         testing::Values(DiffWorkspace{.name = "Fixture",
                                                       .tool = "gatemend",
                                                       .workspace = DATA_DIR "/input",
                                                       .run_dir = ".",
                                                       .apply_dir = "."},
                                         DiffWorkspace{.name = "Sample",
                                                       .tool = "gatemend",
                                                       .workspace = SAMPLE_WORKSPACE,
                                                       .run_dir = "vm-core",
                                                       .apply_dir = "vm-core"}),
                         repair_tool_suite::case_name);

}  // namespace
