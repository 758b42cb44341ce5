/*
 * Supplies the data for running two parameterized suites from repair_tool_suite.hpp on parsemend.
 * RepairToolRun receives the single description built by parsemend_tool, and RepairToolDiff
 * receives two workspaces, the tool's own fixture and the shared sample.
 */
#include <gtest/gtest.h>

#include <string>

#include "repair_tool_suite.hpp"

namespace {

using repair_tool_suite::DiffWorkspace;
using repair_tool_suite::RepairTool;
using repair_tool_suite::RepairToolDiff;
using repair_tool_suite::RepairToolRun;

// The banner, the completion line and the pair of messages for each file are spelled out by hand,
// so a change of wording in the tool has to be repeated here.
RepairTool parsemend_tool() {
  const std::string data = DATA_DIR;
  return {
      .name = "parsemend",
      .run_dir = ".",
      .banner = "精确修复vm-core中的语法错误...\n",
      .completion = "语法错误修复完成！\n",
      .files =
          {
              {"src/event_store/postgres_event_store.rs",
               "修复postgres_event_store.rs语法错误...\n",
               "已修复postgres_event_store.rs语法错误\n"},
              {"src/debugger/call_stack_tracker.rs", "修复call_stack_tracker.rs语法错误...\n",
               "已修复call_stack_tracker.rs语法错误\n"},
              {"src/debugger/symbol_table.rs", "修复symbol_table.rs语法错误...\n",
               "已修复symbol_table.rs语法错误\n"},
              {"src/snapshot/enhanced_snapshot.rs", "修复enhanced_snapshot.rs语法错误...\n",
               "已修复enhanced_snapshot.rs语法错误\n"},
          },
      .input = data + "/input",
      .first_run = data + "/expected",
      // The new text begins with the old, so every run adds one more semicolon.
      .second_run = data + "/expected-second",
  };
}

// The prefix can be the same as in the instantiation below because GoogleTest needs it to be
// unique only within one suite.
INSTANTIATE_TEST_SUITE_P(Parsemend, RepairToolRun, testing::Values(parsemend_tool()),
                         repair_tool_suite::tool_name);

// DATA_DIR must be a string literal, since it is joined to "/input" by literal concatenation. The
// run and apply directories change together: the top of the workspace for the fixture, vm-core for
// the sample.
INSTANTIATE_TEST_SUITE_P(
    Parsemend, RepairToolDiff,
    testing::Values(DiffWorkspace{.name = "Fixture",
                                  .tool = "parsemend",
                                  .workspace = DATA_DIR "/input",
                                  .run_dir = ".",
                                  .apply_dir = "."},
                    // The sample holds what parsemend mends only once buildmend has run.
                    DiffWorkspace{.name = "Sample",
                                  .tool = "parsemend",
                                  .workspace = SAMPLE_WORKSPACE,
                                  .run_dir = "vm-core",
                                  .apply_dir = "vm-core",
                                  .run_first = {"buildmend"}}),
    repair_tool_suite::case_name);

}  // namespace
