/*
 * Describes six vm-core repairs that insert feature-gate attributes and leave the existing lines
 * as they are. Each row pairs a path with trigger strings and one of two gates: event sourcing for
 * the first three files, debugging for the others. The exported tool carries the rows to
 * run_repairs, and the help lists the same rows.
 */
#include "common/feature_gates.hpp"
#include "gatemend.hpp"

namespace gatemend {

namespace {

// What --help says of the tool, from the directory it runs in.
constexpr std::string_view kRunFrom = "the root directory of vm-core";
constexpr std::string_view kDescription =
    "Puts a feature-gate attribute above every line of six vm-core sources that names a "
    "feature-gated type or crate. Every run adds one more attribute line above each such "
    "line.\n\nThe files are repaired in the order below; the first one that cannot be read or "
    "written ends the run.";

using common::GateRule;
using common::kDebuggingGate;
using common::kEventSourcingGate;
using common::LinePass;

// Triggers are plain substrings, so sqlx::PgPool matches and the bare word sqlx does not. A line
// with both sqlx:: and chrono:: still counts as one line and gains one attribute per run.
constexpr std::string_view kPostgresTriggers[] = {"sqlx::", "serde_json::", "chrono::"};
constexpr std::string_view kSnapshotTriggers[] = {"serde_json::"};
// The second string ends at ::, so it covers every associated function of the service, not just
// new.
constexpr std::string_view kEventSourcingTriggers[] = {"EventSourcingConfig::",
                                                       "EnhancedEventSourcingService::"};
constexpr std::string_view kBreakpointTriggers[] = {"BreakpointCondition::"};
constexpr std::string_view kCallStackTriggers[] = {"CallStackConfig::"};
constexpr std::string_view kSymbolTableTriggers[] = {"SymbolTableConfig::"};

// Without rules a pass never removes the trigger text, so the same line matches again on the next
// run. That is why attributes accumulate with repeated runs.
constexpr common::Repair kRepairs[] = {
    {
        .path = "src/event_store/postgres_event_store.rs",
        .start_message = "修复postgres_event_store.rs...\n",
        .done_message = "已修复postgres_event_store.rs\n",
        .change = LinePass{.gate = GateRule{kPostgresTriggers, kEventSourcingGate}},
    },
    {
        .path = "src/snapshot/enhanced_snapshot.rs",
        .start_message = "修复enhanced_snapshot.rs...\n",
        .done_message = "已修复enhanced_snapshot.rs\n",
        .change = LinePass{.gate = GateRule{kSnapshotTriggers, kEventSourcingGate}},
    },
    {
        .path = "src/event_sourcing.rs",
        .start_message = "修复event_sourcing.rs...\n",
        .done_message = "已修复event_sourcing.rs\n",
        .change = LinePass{.gate = GateRule{kEventSourcingTriggers, kEventSourcingGate}},
    },
    {
        .path = "src/debugger/enhanced_breakpoints.rs",
        .start_message = "修复enhanced_breakpoints.rs...\n",
        .done_message = "已修复enhanced_breakpoints.rs\n",
        .change = LinePass{.gate = GateRule{kBreakpointTriggers, kDebuggingGate}},
    },
    {
        .path = "src/debugger/call_stack_tracker.rs",
        .start_message = "修复call_stack_tracker.rs...\n",
        .done_message = "已修复call_stack_tracker.rs\n",
        .change = LinePass{.gate = GateRule{kCallStackTriggers, kDebuggingGate}},
    },
    {
        .path = "src/debugger/symbol_table.rs",
        .start_message = "修复symbol_table.rs...\n",
        .done_message = "已修复symbol_table.rs\n",
        .change = LinePass{.gate = GateRule{kSymbolTableTriggers, kDebuggingGate}},
    },
};

}  // namespace

const common::RepairTool kTool{
    .banner = "修复vm-core中的条件编译问题...\n",
    .completion = "条件编译问题修复完成！\n",
    .repairs = kRepairs,
};

// The file list comes from kRepairs, so the help follows the row order.
const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "gatemend", kRunFrom, common::kRewrittenFiles<kRepairs>, kDescription);

}  // namespace gatemend
