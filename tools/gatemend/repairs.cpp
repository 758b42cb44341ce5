#include "common/entry.hpp"
#include "gatemend.hpp"

namespace gatemend {

namespace {

using common::GateRule;
using common::LineRepair;

constexpr std::string_view kDebugging = R"(#[cfg(feature = "enhanced-debugging")])";
constexpr std::string_view kEventSourcing = R"(#[cfg(feature = "enhanced-event-sourcing")])";

constexpr std::string_view kPostgresTriggers[] = {"sqlx::", "serde_json::", "chrono::"};
constexpr std::string_view kSnapshotTriggers[] = {"serde_json::"};
constexpr std::string_view kEventSourcingTriggers[] = {"EventSourcingConfig::",
                                                       "EnhancedEventSourcingService::"};
constexpr std::string_view kBreakpointTriggers[] = {"BreakpointCondition::"};
constexpr std::string_view kCallStackTriggers[] = {"CallStackConfig::"};
constexpr std::string_view kSymbolTableTriggers[] = {"SymbolTableConfig::"};

}  // namespace

constexpr LineRepair kPostgresEventStoreRepair{
    .path = "src/event_store/postgres_event_store.rs",
    .start_message = "修复postgres_event_store.rs...\n",
    .done_message = "已修复postgres_event_store.rs\n",
    .gate = GateRule{kPostgresTriggers, kEventSourcing},
    .rules = {},
};
constexpr LineRepair kEnhancedSnapshotRepair{
    .path = "src/snapshot/enhanced_snapshot.rs",
    .start_message = "修复enhanced_snapshot.rs...\n",
    .done_message = "已修复enhanced_snapshot.rs\n",
    .gate = GateRule{kSnapshotTriggers, kEventSourcing},
    .rules = {},
};
constexpr LineRepair kEventSourcingRepair{
    .path = "src/event_sourcing.rs",
    .start_message = "修复event_sourcing.rs...\n",
    .done_message = "已修复event_sourcing.rs\n",
    .gate = GateRule{kEventSourcingTriggers, kEventSourcing},
    .rules = {},
};
constexpr LineRepair kEnhancedBreakpointsRepair{
    .path = "src/debugger/enhanced_breakpoints.rs",
    .start_message = "修复enhanced_breakpoints.rs...\n",
    .done_message = "已修复enhanced_breakpoints.rs\n",
    .gate = GateRule{kBreakpointTriggers, kDebugging},
    .rules = {},
};
constexpr LineRepair kCallStackTrackerRepair{
    .path = "src/debugger/call_stack_tracker.rs",
    .start_message = "修复call_stack_tracker.rs...\n",
    .done_message = "已修复call_stack_tracker.rs\n",
    .gate = GateRule{kCallStackTriggers, kDebugging},
    .rules = {},
};
constexpr LineRepair kSymbolTableRepair{
    .path = "src/debugger/symbol_table.rs",
    .start_message = "修复symbol_table.rs...\n",
    .done_message = "已修复symbol_table.rs\n",
    .gate = GateRule{kSymbolTableTriggers, kDebugging},
    .rules = {},
};

FsResult<void> fix_postgres_event_store() {
  return common::rewrite_lines(kPostgresEventStoreRepair);
}
FsResult<void> fix_enhanced_snapshot() { return common::rewrite_lines(kEnhancedSnapshotRepair); }
FsResult<void> fix_event_sourcing() { return common::rewrite_lines(kEventSourcingRepair); }
FsResult<void> fix_enhanced_breakpoints() {
  return common::rewrite_lines(kEnhancedBreakpointsRepair);
}
FsResult<void> fix_call_stack_tracker() { return common::rewrite_lines(kCallStackTrackerRepair); }
FsResult<void> fix_symbol_table() { return common::rewrite_lines(kSymbolTableRepair); }

namespace {

using common::Repair;
constexpr Repair kSequence[] = {fix_postgres_event_store, fix_enhanced_snapshot,
                                fix_event_sourcing,       fix_enhanced_breakpoints,
                                fix_call_stack_tracker,   fix_symbol_table};

}  // namespace

FsResult<void> run() {
  return common::run_repairs("修复vm-core中的条件编译问题...\n", kSequence,
                             "条件编译问题修复完成！\n");
}

}  // namespace gatemend
