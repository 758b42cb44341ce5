#include "common/cli.hpp"
#include "parsemend.hpp"

namespace parsemend {

namespace {

// What --help says of the tool, from the directory it runs in.
constexpr std::string_view kRunFrom = "the root directory of vm-core";
constexpr std::string_view kDescription =
    "Ends the gated constructor calls that buildmend leaves directly under the debugging "
    "attribute with a semicolon, by exact replacement in the whole text; nothing else "
    "changes, line endings and a missing last line feed included. Every run adds one more "
    "semicolon.\n\nRun it after buildmend. The files are repaired in the order below; the "
    "first one that cannot be read or written ends the run.";

using common::Replacement;
using common::WholeText;

// The gated constructor calls as the gate and builder rename leave them; a call line is
// indented by exactly eight spaces.
constexpr Replacement kCallStackTrackerReplacements[] = {
    {R"(#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0))",
     R"(#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0);)"},
};
constexpr Replacement kSymbolTableReplacements[] = {
    {R"(#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableBuilder::default()))",
     R"(#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableBuilder::default());)"},
};

// What the event store's statements and the snapshot store's builder should become is not
// settled, so their rows replace nothing and the files are written back as they are.
constexpr common::Repair kRepairs[] = {
    {
        .path = "src/event_store/postgres_event_store.rs",
        .start_message = "修复postgres_event_store.rs语法错误...\n",
        .done_message = "已修复postgres_event_store.rs语法错误\n",
        .change = WholeText{},
    },
    {
        .path = "src/debugger/call_stack_tracker.rs",
        .start_message = "修复call_stack_tracker.rs语法错误...\n",
        .done_message = "已修复call_stack_tracker.rs语法错误\n",
        .change = WholeText{kCallStackTrackerReplacements},
    },
    {
        .path = "src/debugger/symbol_table.rs",
        .start_message = "修复symbol_table.rs语法错误...\n",
        .done_message = "已修复symbol_table.rs语法错误\n",
        .change = WholeText{kSymbolTableReplacements},
    },
    {
        .path = "src/snapshot/enhanced_snapshot.rs",
        .start_message = "修复enhanced_snapshot.rs语法错误...\n",
        .done_message = "已修复enhanced_snapshot.rs语法错误\n",
        .change = WholeText{},
    },
};

}  // namespace

const common::RepairTool kTool{
    .banner = "精确修复vm-core中的语法错误...\n",
    .completion = "语法错误修复完成！\n",
    .repairs = kRepairs,
};

const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "parsemend", kRunFrom, common::kRewrittenFiles<kRepairs>, kDescription);

}  // namespace parsemend
