#pragma once

#include "common/line_rewrite.hpp"

namespace gatemend {

using common::FsResult;

// The repairs in the order the entry runs them; each is a gate with no line rules.
extern const common::LineRepair kPostgresEventStoreRepair;
extern const common::LineRepair kEnhancedSnapshotRepair;
extern const common::LineRepair kEventSourcingRepair;
extern const common::LineRepair kEnhancedBreakpointsRepair;
extern const common::LineRepair kCallStackTrackerRepair;
extern const common::LineRepair kSymbolTableRepair;

[[nodiscard]] FsResult<void> fix_postgres_event_store();
[[nodiscard]] FsResult<void> fix_enhanced_snapshot();
[[nodiscard]] FsResult<void> fix_event_sourcing();
[[nodiscard]] FsResult<void> fix_enhanced_breakpoints();
[[nodiscard]] FsResult<void> fix_call_stack_tracker();
[[nodiscard]] FsResult<void> fix_symbol_table();

// Banner, the six repairs, completion message; stops at the first error.
[[nodiscard]] FsResult<void> run();

}  // namespace gatemend
