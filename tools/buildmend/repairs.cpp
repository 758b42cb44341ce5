/*
 * Describes the repairs of ten vm-core sources as constant tables and contains no functions of its
 * own. Each source has a table of line rules, and six also have a list of trigger strings that
 * call for a feature-gate attribute. The repair table joins these with a path and progress
 * messages. The entry point reaches it through the exported tool object, while the help text draws
 * its file list from the same rows.
 */
#include "buildmend.hpp"
#include "common/feature_gates.hpp"

namespace buildmend {

namespace {

// What --help says of the tool, from the directory it runs in.
constexpr std::string_view kRunFrom = "the root directory of vm-core";
// The order mentioned in the text is that of the file list, which preview_tool receives
// separately. No path is therefore spelled out here, but the promise to stop at the first failure
// must stay in step with run_repairs.
constexpr std::string_view kDescription =
    "Repairs compile errors of vm-core: renames configuration types to builder types, "
    "qualifies paths and impl headers, corrects snapshot statements and puts feature-gate "
    "attributes above the lines that use optional features. Every line it writes ends in a "
    "line feed.\n\nThe files are repaired in the order below; the first one that cannot be "
    "read or written ends the run, and the files before it keep their new content.";

using common::GateRule;
using common::kDebuggingGate;
using common::kEventSourcingGate;
using common::LinePass;
using common::LineRule;
using Test = common::LineTest;
using Action = common::LineAction;

// Event store, snapshot and event sourcing.

constexpr std::string_view kPostgresTriggers[] = {
    "sqlx::", "serde_json::", "chrono::", "DateTime::"};
// The order of the two rules does not matter, because neither replacement contains a string that
// the other rule looks for. Only the matched fragment changes, so arguments stay in place:
// PostgresEventStore::new(config) becomes PostgresEventStoreBuilder::default().build(config).
constexpr LineRule kPostgresRules[] = {
    {Test::contains("PostgresEventStoreConfig::"),
     Action::replace("PostgresEventStoreConfig::", "PostgresEventStoreBuilder::")},
    {Test::contains("PostgresEventStore::new"),
     Action::replace("PostgresEventStore::new", "PostgresEventStoreBuilder::default().build")},
};

// One of these strings anywhere in a line calls for the gate. The deserializing statement contains
// serde_json:: both before and after its rule below, so it is a trigger in either form. The rule
// for the lone metadata argument compares the whole trimmed line, because a contains test would
// also match loaded_metadata, the very text that the rule writes.
constexpr std::string_view kSnapshotTriggers[] = {"serde_json::", "chrono::"};
// The substitutes carry their own indentation; the attribute and the statement of the
// cut-off form one line.
constexpr LineRule kSnapshotRules[] = {
    {Test::contains("std::fs::write(&metadata_path, metadata_json)"),
     Action::substitute(R"(        std::fs::write(&metadata_path, &metadata_json))")},
    {Test::contains("let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json)"),
     Action::substitute(
         R"(        let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json))")},
    {Test::contains("if calculated_checksum != metadata.checksum"),
     Action::substitute(R"(        if calculated_checksum != loaded_metadata.checksum)")},
    {Test::contains("expected: metadata.checksum.clone()"),
     Action::substitute(R"(                expected: loaded_metadata.checksum.clone())")},
    {Test::trimmed_equals("metadata,"), Action::substitute(R"(            loaded_metadata,)")},
    {Test::contains("let cutoff_date = Utc::now() - "
                    "chrono::Duration::days(self.config.retention_days as i64)"),
     Action::substitute(
         R"(            #[cfg(feature = "enhanced-event-sourcing")]            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64))")},
};

// These are the same two strings that the rules below search for. The replacements contain neither
// of them, so a line that already uses the builder names draws no attribute from this list.
constexpr std::string_view kEventSourcingTriggers[] = {"EventSourcingConfig::",
                                                       "EnhancedEventSourcingService::new"};
// The trailing :: limits the first rule to paths through the type. EventSourcingConfig::default()
// becomes EventSourcingBuilder::default(), while a field declared as config: EventSourcingConfig
// keeps its type name.
constexpr LineRule kEventSourcingRules[] = {
    {Test::contains("EventSourcingConfig::"),
     Action::replace("EventSourcingConfig::", "EventSourcingBuilder::")},
    {Test::contains("EnhancedEventSourcingService::new"),
     Action::replace("EnhancedEventSourcingService::new", "EventSourcingBuilder::default().build")},
};

// Debugger modules.

constexpr std::string_view kBreakpointTriggers[] = {"BreakpointCondition::"};
// Each test compares the whole trimmed line, opening brace included, so a header with generics or
// a trailing comment is left alone. The substitutes start at column zero and therefore suit
// top-level impl blocks. None of these headers contains the trigger BreakpointCondition::, so the
// gate and the rules act on different lines.
constexpr LineRule kBreakpointRules[] = {
    {Test::trimmed_equals("impl Breakpoint {"),
     Action::substitute(R"(impl crate::debugger::breakpoint::Breakpoint {)")},
    {Test::trimmed_equals("impl BreakpointGroup {"),
     Action::substitute(R"(impl crate::debugger::breakpoint::BreakpointType {)")},
    {Test::trimmed_equals("impl Default for BreakpointManager {"),
     Action::substitute(R"(impl Default for crate::debugger::breakpoint::BreakpointManager {)")},
};

// The first rule below replaces this same string, so a line that already says CallStackBuilder::
// is no trigger.
constexpr std::string_view kCallStackTriggers[] = {"CallStackConfig::"};
// The two actions differ in reach. Replace exchanges the fragment and keeps the rest of the line,
// so indentation and arguments survive, whereas substitute supplies the complete line and must
// include the opening brace itself.
constexpr LineRule kCallStackRules[] = {
    {Test::contains("CallStackConfig::"),
     Action::replace("CallStackConfig::", "CallStackBuilder::")},
    {Test::trimmed_equals("impl Default for CallStackTracker {"),
     Action::substitute(
         R"(impl Default for crate::debugger::call_stack_tracker::CallStackTracker {)")},
};

// Because the :: is part of the trigger, a line that merely uses SymbolTableConfig as a type is
// not gated.
constexpr std::string_view kSymbolTableTriggers[] = {"SymbolTableConfig::"};
// The second rule matches only the Default impl; a plain impl SymbolTable header fails the
// whole-line comparison. Its substitute contains no SymbolTableConfig::, so the rewritten header
// is not a trigger either.
constexpr LineRule kSymbolTableRules[] = {
    {Test::contains("SymbolTableConfig::"),
     Action::replace("SymbolTableConfig::", "SymbolTableBuilder::")},
    {Test::trimmed_equals("impl Default for SymbolTable {"),
     Action::substitute(R"(impl Default for crate::debugger::symbol_table::SymbolTable {)")},
};

// These tests use full paths without a trailing ::, so they reach type positions as well as calls.
// A bare name, or one imported through a braced use list, does not match and stays as it is. No
// replacement contains any of the five searched strings, so the rules cannot feed one another and
// their order is free.
constexpr LineRule kUnifiedDebuggerRules[] = {
    {Test::contains("crate::debugger::enhanced_breakpoints::BreakpointConfig"),
     Action::replace("crate::debugger::enhanced_breakpoints::BreakpointConfig",
                     "crate::debugger::enhanced_breakpoints::BreakpointBuilder")},
    {Test::contains("crate::debugger::call_stack_tracker::CallStackConfig"),
     Action::replace("crate::debugger::call_stack_tracker::CallStackConfig",
                     "crate::debugger::call_stack_tracker::CallStackBuilder")},
    {Test::contains("crate::debugger::symbol_table::SymbolTableConfig"),
     Action::replace("crate::debugger::symbol_table::SymbolTableConfig",
                     "crate::debugger::symbol_table::SymbolTableBuilder")},
    {Test::contains("crate::debugger::enhanced_breakpoints::BreakpointStatistics"),
     Action::replace("crate::debugger::enhanced_breakpoints::BreakpointStatistics",
                     "crate::debugger::enhanced_breakpoints::BreakpointStats")},
    {Test::contains("crate::debugger::call_stack_tracker::CallStackStatistics"),
     Action::replace("crate::debugger::call_stack_tracker::CallStackStatistics",
                     "crate::debugger::call_stack_tracker::CallStackStats")},
};

// The new name is only the beginning of the old one, so the rewritten text does not match the rule
// again.
constexpr LineRule kIntegrationRules[] = {
    {Test::contains("VcpuStateContainer"), Action::replace("VcpuStateContainer", "VcpuState")},
};

// Changes a path relative to the parent module into one from the crate root. The leading super::
// is part of the test, so a path that is already absolute does not match and cannot gain a second
// prefix.
constexpr LineRule kEnhancedGdbServerRules[] = {
    {Test::contains("super::call_stack_tracker::VariableValue"),
     Action::replace("super::call_stack_tracker::VariableValue",
                     "crate::debugger::call_stack_tracker::VariableValue")},
};

// The test stops before the semicolon, but the substitute stands for the whole line and so has to
// bring its own. Only ThreadId stays imported; the thread module itself is no longer brought in by
// this line.
constexpr LineRule kMultiThreadDebugRules[] = {
    {Test::contains("use std::thread::{self, ThreadId}"),
     Action::substitute(R"(use std::thread::ThreadId;)")},
};

// Paths are relative to the vm-core root, so the tool has to be started there. The last four rows
// leave out the gate and only apply rules. A new row needs its own path, messages and pass, and
// its position decides which files have already been rewritten when it fails.
constexpr common::Repair kRepairs[] = {
    {
        .path = "src/event_store/postgres_event_store.rs",
        .start_message = "修复postgres_event_store.rs...\n",
        .done_message = "已修复postgres_event_store.rs\n",
        .change = LinePass{.gate = GateRule{kPostgresTriggers, kEventSourcingGate},
                           .rules = kPostgresRules},
    },
    {
        .path = "src/snapshot/enhanced_snapshot.rs",
        .start_message = "修复enhanced_snapshot.rs...\n",
        .done_message = "已修复enhanced_snapshot.rs\n",
        .change = LinePass{.gate = GateRule{kSnapshotTriggers, kEventSourcingGate},
                           .rules = kSnapshotRules},
    },
    {
        .path = "src/event_sourcing.rs",
        .start_message = "修复event_sourcing.rs...\n",
        .done_message = "已修复event_sourcing.rs\n",
        .change = LinePass{.gate = GateRule{kEventSourcingTriggers, kEventSourcingGate},
                           .rules = kEventSourcingRules},
    },
    {
        .path = "src/debugger/enhanced_breakpoints.rs",
        .start_message = "修复enhanced_breakpoints.rs...\n",
        .done_message = "已修复enhanced_breakpoints.rs\n",
        .change = LinePass{.gate = GateRule{kBreakpointTriggers, kDebuggingGate},
                           .rules = kBreakpointRules},
    },
    {
        .path = "src/debugger/call_stack_tracker.rs",
        .start_message = "修复call_stack_tracker.rs...\n",
        .done_message = "已修复call_stack_tracker.rs\n",
        .change = LinePass{.gate = GateRule{kCallStackTriggers, kDebuggingGate},
                           .rules = kCallStackRules},
    },
    {
        .path = "src/debugger/symbol_table.rs",
        .start_message = "修复symbol_table.rs...\n",
        .done_message = "已修复symbol_table.rs\n",
        .change = LinePass{.gate = GateRule{kSymbolTableTriggers, kDebuggingGate},
                           .rules = kSymbolTableRules},
    },
    {
        .path = "src/debugger/unified_debugger.rs",
        .start_message = "修复unified_debugger.rs...\n",
        .done_message = "已修复unified_debugger.rs\n",
        .change = LinePass{.rules = kUnifiedDebuggerRules},
    },
    {
        .path = "src/debugger/integration.rs",
        .start_message = "修复integration.rs...\n",
        .done_message = "已修复integration.rs\n",
        .change = LinePass{.rules = kIntegrationRules},
    },
    {
        .path = "src/debugger/enhanced_gdb_server.rs",
        .start_message = "修复enhanced_gdb_server.rs...\n",
        .done_message = "已修复enhanced_gdb_server.rs\n",
        .change = LinePass{.rules = kEnhancedGdbServerRules},
    },
    {
        .path = "src/debugger/multi_thread_debug.rs",
        .start_message = "修复multi_thread_debug.rs...\n",
        .done_message = "已修复multi_thread_debug.rs\n",
        .change = LinePass{.rules = kMultiThreadDebugRules},
    },
};

}  // namespace

// Gives the entry point access to the repair table, which is local to this source. The banner, the
// completion text and the row messages each carry their own line feed, so a new message needs one
// too.
const common::RepairTool kTool{
    .banner = "全面修复vm-core中的编译错误...\n",
    .completion = "编译错误修复完成！\n",
    .repairs = kRepairs,
};

// Passing the table as a template argument ties the help to it: a row added to kRepairs joins the
// file list without an edit here.
const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "buildmend", kRunFrom, common::kRewrittenFiles<kRepairs>, kDescription);

}  // namespace buildmend
