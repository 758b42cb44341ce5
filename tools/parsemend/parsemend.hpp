#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/fs_error.hpp"

namespace parsemend {

using common::FsResult;

struct Replacement {
  std::string_view old_text;  // may span lines; matched byte for byte
  std::string_view new_text;
};

// One repair of one file: its replacements act on the whole text, one after the other.
struct TextRepair {
  std::string_view path;
  std::string_view start_message;
  std::string_view done_message;
  std::span<const Replacement> replacements;
};

// The text with each replacement applied in turn, every occurrence, left to right, without
// scanning inserted text again. Nothing else changes: line endings stay as they are.
std::string apply_replacements(std::string_view text, std::span<const Replacement> replacements);

// Prints the start message, rewrites the file at the repair's path in place and prints
// the done message; a failed read or write is returned unchanged.
[[nodiscard]] FsResult<void> rewrite_text_file(const TextRepair& repair);

// The repairs in the order the entry runs them.
extern const TextRepair kPostgresEventStoreSyntaxRepair;
extern const TextRepair kCallStackTrackerSyntaxRepair;
extern const TextRepair kSymbolTableSyntaxRepair;
extern const TextRepair kEnhancedSnapshotSyntaxRepair;

[[nodiscard]] FsResult<void> fix_postgres_event_store_syntax();
[[nodiscard]] FsResult<void> fix_call_stack_tracker_syntax();
[[nodiscard]] FsResult<void> fix_symbol_table_syntax();
[[nodiscard]] FsResult<void> fix_enhanced_snapshot_syntax();

// Banner, the four repairs, completion message; stops at the first error.
[[nodiscard]] FsResult<void> run();

}  // namespace parsemend
