#include <gtest/gtest.h>

#include <string>

#include "buildmend.hpp"
#include "repair_tool_suite.hpp"

namespace {

using repair_tool_suite::DiffWorkspace;
using repair_tool_suite::RepairTool;
using repair_tool_suite::RepairToolDiff;
using repair_tool_suite::RepairToolRun;

RepairTool buildmend_tool() {
  const std::string data = DATA_DIR;
  return {
      .name = "buildmend",
      .run_dir = ".",
      .banner = "全面修复vm-core中的编译错误...\n",
      .completion = "编译错误修复完成！\n",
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
              {"src/debugger/unified_debugger.rs", "修复unified_debugger.rs...\n",
               "已修复unified_debugger.rs\n"},
              {"src/debugger/integration.rs", "修复integration.rs...\n", "已修复integration.rs\n"},
              {"src/debugger/enhanced_gdb_server.rs", "修复enhanced_gdb_server.rs...\n",
               "已修复enhanced_gdb_server.rs\n"},
              {"src/debugger/multi_thread_debug.rs", "修复multi_thread_debug.rs...\n",
               "已修复multi_thread_debug.rs\n"},
          },
      .input = data + "/input",
      .first_run = data + "/expected",
      .second_run = data + "/expected-second",
  };
}

INSTANTIATE_TEST_SUITE_P(Buildmend, RepairToolRun, testing::Values(buildmend_tool()),
                         repair_tool_suite::tool_name);

INSTANTIATE_TEST_SUITE_P(Buildmend, RepairToolDiff,
                         testing::Values(DiffWorkspace{.name = "Fixture",
                                                       .tool = "buildmend",
                                                       .workspace = DATA_DIR "/input",
                                                       .run_dir = ".",
                                                       .apply_dir = "."},
                                         DiffWorkspace{.name = "Sample",
                                                       .tool = "buildmend",
                                                       .workspace = SAMPLE_WORKSPACE,
                                                       .run_dir = "vm-core",
                                                       .apply_dir = "vm-core"}),
                         repair_tool_suite::case_name);

// The table a bench driver hands to the pass, reached from outside the tool.
TEST(SymbolTableRepair, GatesAndRenamesTheConfigurationCall) {
  const common::Repair* repair =
      common::find_repair(buildmend::kTool.repairs, "src/debugger/symbol_table.rs");
  ASSERT_NE(repair, nullptr);
  std::string out;
  common::rewrite_text("        Self::new(SymbolTableConfig::default())\r\n",
                       std::get<common::LinePass>(repair->change), out);
  EXPECT_EQ(out,
            "#[cfg(feature = \"enhanced-debugging\")]\n"
            "        Self::new(SymbolTableBuilder::default())\n");
}

}  // namespace
