#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "repair_tool_suite.hpp"

namespace {

using repair_tool_suite::DiffWorkspace;
using repair_tool_suite::RepairedFile;
using repair_tool_suite::RepairTool;
using repair_tool_suite::RepairToolDiff;
using repair_tool_suite::RepairToolRun;

// A folder of a tool's fixture, tests/<tool>/data/<dir>.
std::string data(std::string_view tool, std::string_view dir) {
  return std::string(TESTS_DIR) + "/" + std::string(tool) + "/data/" + std::string(dir);
}

// A tool that runs in `run_dir` on its fixture: the input, the tree after one run and, in
// `second_run`, the tree after two.
RepairTool on_fixture(const std::string& name, const std::string& run_dir,
                      const std::string& banner, const std::string& completion,
                      const std::vector<RepairedFile>& files,
                      std::string_view second_run = "expected-second") {
  return {
      .name = name,
      .run_dir = run_dir,
      .banner = banner,
      .completion = completion,
      .files = files,
      .input = data(name, "input"),
      .first_run = data(name, "expected"),
      .second_run = data(name, second_run),
  };
}

// The files buildmend and gatemend both repair first, in this order and with these messages.
std::vector<RepairedFile> vm_core_files(std::vector<RepairedFile> more = {}) {
  // clang-format off
  std::vector<RepairedFile> files = {
      {"src/event_store/postgres_event_store.rs", "修复postgres_event_store.rs...\n", "已修复postgres_event_store.rs\n"},
      {"src/snapshot/enhanced_snapshot.rs", "修复enhanced_snapshot.rs...\n", "已修复enhanced_snapshot.rs\n"},
      {"src/event_sourcing.rs", "修复event_sourcing.rs...\n", "已修复event_sourcing.rs\n"},
      {"src/debugger/enhanced_breakpoints.rs", "修复enhanced_breakpoints.rs...\n", "已修复enhanced_breakpoints.rs\n"},
      {"src/debugger/call_stack_tracker.rs", "修复call_stack_tracker.rs...\n", "已修复call_stack_tracker.rs\n"},
      {"src/debugger/symbol_table.rs", "修复symbol_table.rs...\n", "已修复symbol_table.rs\n"},
  };
  // clang-format on
  files.insert(files.end(), more.begin(), more.end());
  return files;
}

// The repair tools, each with the files it repairs in its order and the messages it prints
// about each: what it must print is stated here, not taken from its table.
std::vector<RepairTool> repair_tools() {
  // clang-format off
  return {
      //         name         run_dir  banner                              completion
      on_fixture("buildmend", ".",     "全面修复vm-core中的编译错误...\n", "编译错误修复完成！\n",
                 vm_core_files({
                     {"src/debugger/unified_debugger.rs", "修复unified_debugger.rs...\n", "已修复unified_debugger.rs\n"},
                     {"src/debugger/integration.rs", "修复integration.rs...\n", "已修复integration.rs\n"},
                     {"src/debugger/enhanced_gdb_server.rs", "修复enhanced_gdb_server.rs...\n", "已修复enhanced_gdb_server.rs\n"},
                     {"src/debugger/multi_thread_debug.rs", "修复multi_thread_debug.rs...\n", "已修复multi_thread_debug.rs\n"},
                 })),
      // Every run puts one more attribute line above each triggering line.
      on_fixture("gatemend",  ".",     "修复vm-core中的条件编译问题...\n", "条件编译问题修复完成！\n",
                 vm_core_files()),
      // The new text begins with the old, so every run adds one more semicolon.
      on_fixture("parsemend", ".",     "精确修复vm-core中的语法错误...\n", "语法错误修复完成！\n",
                 {
                     {"src/event_store/postgres_event_store.rs", "修复postgres_event_store.rs语法错误...\n", "已修复postgres_event_store.rs语法错误\n"},
                     {"src/debugger/call_stack_tracker.rs", "修复call_stack_tracker.rs语法错误...\n", "已修复call_stack_tracker.rs语法错误\n"},
                     {"src/debugger/symbol_table.rs", "修复symbol_table.rs语法错误...\n", "已修复symbol_table.rs语法错误\n"},
                     {"src/snapshot/enhanced_snapshot.rs", "修复enhanced_snapshot.rs语法错误...\n", "已修复enhanced_snapshot.rs语法错误\n"},
                 }),
      // No block holds a trigger, so a second run changes nothing.
      on_fixture("stubfill",  "tools", "开始解决关键TODO项...\n",          "关键TODO项解决完成！\n",
                 {
                     {"vm-engine-jit/src/performance_optimizer.rs", "修复vm-engine-jit中的性能优化TODO项...\n", "已修复vm-engine-jit中的性能优化TODO项\n"},
                     {"vm-desktop/src/display.rs", "修复vm-desktop中的显示TODO项...\n", "已修复vm-desktop中的显示TODO项\n"},
                 },
                 "expected"),
  };
  // clang-format on
}

INSTANTIATE_TEST_SUITE_P(Tools, RepairToolRun, testing::ValuesIn(repair_tools()),
                         repair_tool_suite::tool_name);

// Each tool's --diff on its own fixture and on the sample workspace.
std::vector<DiffWorkspace> diff_workspaces() {
  const std::string sample = SAMPLE_WORKSPACE;
  // clang-format off
  return {
      // name     tool         workspace                   run_dir    apply_dir  run_first
      {"Fixture", "buildmend", data("buildmend", "input"), ".",       "."},
      {"Sample",  "buildmend", sample,                     "vm-core", "vm-core"},
      {"Fixture", "gatemend",  data("gatemend", "input"),  ".",       "."},
      {"Sample",  "gatemend",  sample,                     "vm-core", "vm-core"},
      {"Fixture", "parsemend", data("parsemend", "input"), ".",       "."},
      // The sample holds what parsemend mends only once buildmend has run.
      {"Sample",  "parsemend", sample,                     "vm-core", "vm-core", {"buildmend"}},
      {"Fixture", "stubfill",  data("stubfill", "input"),  "tools",   "."},
      {"Sample",  "stubfill",  sample,                     "tools",   "."},
  };
  // clang-format on
}

INSTANTIATE_TEST_SUITE_P(Tools, RepairToolDiff, testing::ValuesIn(diff_workspaces()),
                         repair_tool_suite::case_name);

}  // namespace
