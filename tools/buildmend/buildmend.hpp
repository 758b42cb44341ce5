#pragma once

#include "common/line_rewrite.hpp"

namespace buildmend {

using common::FsResult;

// The repairs in the order the entry runs them.
extern const common::LineRepair kPostgresEventStoreRepair;
extern const common::LineRepair kEnhancedSnapshotRepair;
extern const common::LineRepair kEventSourcingRepair;
extern const common::LineRepair kEnhancedBreakpointsRepair;
extern const common::LineRepair kCallStackTrackerRepair;
extern const common::LineRepair kSymbolTableRepair;
extern const common::LineRepair kUnifiedDebuggerRepair;
extern const common::LineRepair kIntegrationRepair;
extern const common::LineRepair kEnhancedGdbServerRepair;
extern const common::LineRepair kMultiThreadDebugRepair;

[[nodiscard]] FsResult<void> fix_postgres_event_store();
[[nodiscard]] FsResult<void> fix_enhanced_snapshot();
[[nodiscard]] FsResult<void> fix_event_sourcing();
[[nodiscard]] FsResult<void> fix_enhanced_breakpoints();
[[nodiscard]] FsResult<void> fix_call_stack_tracker();
[[nodiscard]] FsResult<void> fix_symbol_table();
[[nodiscard]] FsResult<void> fix_unified_debugger();
[[nodiscard]] FsResult<void> fix_integration();
[[nodiscard]] FsResult<void> fix_enhanced_gdb_server();
[[nodiscard]] FsResult<void> fix_multi_thread_debug();

// Banner, the ten repairs, completion message; stops at the first error.
[[nodiscard]] FsResult<void> run();

}  // namespace buildmend
