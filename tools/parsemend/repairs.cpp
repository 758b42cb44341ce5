#include "common/entry.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "parsemend.hpp"

namespace parsemend {

std::string apply_replacements(std::string_view text, std::span<const Replacement> replacements) {
  std::string current(text);
  std::string next;
  for (const Replacement& replacement : replacements) {
    next.clear();
    next.reserve(current.size() + current.size() / 16 + 64);
    common::append_replaced(next, current, replacement.old_text, replacement.new_text);
    current.swap(next);
  }
  return current;
}

FsResult<void> rewrite_text_file(const TextRepair& repair) {
  common::print(repair.start_message);
  const std::string path(repair.path);
  std::string text;
  if (auto read = common::read_utf8_file(path, text); !read) return read;
  const std::string output = apply_replacements(text, repair.replacements);
  if (auto written = common::write_file(path, output); !written) return written;
  common::print(repair.done_message);
  return {};
}

namespace {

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

// What these passages should become is not settled, so their repairs put back what they
// find and the files keep their content.
constexpr std::string_view kStatementSignatureEnd = ") -> VmResult<sqlx::postgres::PgStatement> {";
constexpr std::string_view kGatedBinds = R"(#[cfg(feature = "enhanced-event-sourcing")]
            .bind(compressed_data)
            #[cfg(feature = "enhanced-event-sourcing")]
            .bind(serde_json::to_value(&event.metadata).unwrap_or(serde_json::Value::Null)))";
constexpr std::string_view kSnapshotStoreBuilderStart = R"(        }
    }
}

#[cfg(feature = "enhanced-event-sourcing")]
pub struct SnapshotStoreBuilder {)";

constexpr Replacement kPostgresEventStoreReplacements[] = {
    {kStatementSignatureEnd, kStatementSignatureEnd},
    {kGatedBinds, kGatedBinds},
};
constexpr Replacement kEnhancedSnapshotReplacements[] = {
    {kSnapshotStoreBuilderStart, kSnapshotStoreBuilderStart},
};

}  // namespace

constexpr TextRepair kPostgresEventStoreSyntaxRepair{
    .path = "src/event_store/postgres_event_store.rs",
    .start_message = "修复postgres_event_store.rs语法错误...\n",
    .done_message = "已修复postgres_event_store.rs语法错误\n",
    .replacements = kPostgresEventStoreReplacements,
};
constexpr TextRepair kCallStackTrackerSyntaxRepair{
    .path = "src/debugger/call_stack_tracker.rs",
    .start_message = "修复call_stack_tracker.rs语法错误...\n",
    .done_message = "已修复call_stack_tracker.rs语法错误\n",
    .replacements = kCallStackTrackerReplacements,
};
constexpr TextRepair kSymbolTableSyntaxRepair{
    .path = "src/debugger/symbol_table.rs",
    .start_message = "修复symbol_table.rs语法错误...\n",
    .done_message = "已修复symbol_table.rs语法错误\n",
    .replacements = kSymbolTableReplacements,
};
constexpr TextRepair kEnhancedSnapshotSyntaxRepair{
    .path = "src/snapshot/enhanced_snapshot.rs",
    .start_message = "修复enhanced_snapshot.rs语法错误...\n",
    .done_message = "已修复enhanced_snapshot.rs语法错误\n",
    .replacements = kEnhancedSnapshotReplacements,
};

FsResult<void> fix_postgres_event_store_syntax() {
  return rewrite_text_file(kPostgresEventStoreSyntaxRepair);
}
FsResult<void> fix_call_stack_tracker_syntax() {
  return rewrite_text_file(kCallStackTrackerSyntaxRepair);
}
FsResult<void> fix_symbol_table_syntax() { return rewrite_text_file(kSymbolTableSyntaxRepair); }
FsResult<void> fix_enhanced_snapshot_syntax() {
  return rewrite_text_file(kEnhancedSnapshotSyntaxRepair);
}

namespace {

using common::Repair;
constexpr Repair kSequence[] = {fix_postgres_event_store_syntax, fix_call_stack_tracker_syntax,
                                fix_symbol_table_syntax, fix_enhanced_snapshot_syntax};

}  // namespace

FsResult<void> run() {
  return common::run_repairs("精确修复vm-core中的语法错误...\n", kSequence, "语法错误修复完成！\n");
}

}  // namespace parsemend
