#pragma once

// Which entries the marker walk enters and reads. The walk and the benchmark programs that
// model it share these rules, so that a change to one reaches all of them.

#include <algorithm>
#include <array>
#include <string_view>

namespace notesweep {

// Build output and version-control data hold no notes of the workspace.
inline constexpr std::array<std::string_view, 2> kSkippedDirectories = {"target", ".git"};
inline constexpr std::array<std::string_view, 2> kScannedExtensions = {"rs", "md"};
// Paths holding one of these are examples, tests or earlier reports: never read.
inline constexpr std::array<std::string_view, 4> kExcludedFragments = {
    "examples/", "test_", "TODO_", "FRONTEND_CODEGEN.md"};

constexpr bool is_skipped_directory(std::string_view name) {
  return std::ranges::find(kSkippedDirectories, name) != kSkippedDirectories.end();
}

constexpr bool is_scanned_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return std::ranges::find(kScannedExtensions, extension) != kScannedExtensions.end();
}

// `path_text` is the whole path as the walk spells it, root included.
constexpr bool is_excluded(std::string_view path_text) {
  return std::ranges::any_of(kExcludedFragments,
                             [&](std::string_view f) { return path_text.contains(f); });
}

}  // namespace notesweep
