#pragma once

// Which entries the marker walk enters and reads. The walk and the benchmark programs that
// model it share these rules, so that a change to one reaches all of them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "scan/file_types.hpp"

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

// The chosen file types by the names they claim: a name goes to the first chosen row, in
// table order, that claims it.
class TypeSelection {
 public:
  explicit TypeSelection(std::span<const std::uint8_t> rows) {
    for (std::uint8_t row : rows) {
      for_each_word(kFileTypes[row].globs, [&](std::string_view glob) {
        auto& by = glob.starts_with("*.") ? extensions_ : names_;
        const std::string_view key = glob.starts_with("*.") ? glob.substr(2) : glob;
        auto [at, added] = by.try_emplace(key, row);
        if (!added) at->second = std::min(at->second, row);
      });
    }
  }

  std::optional<std::uint8_t> row_of(std::string_view name) const {
    std::optional<std::uint8_t> row;
    if (auto extension = extension_of(name)) {
      if (auto at = extensions_.find(*extension); at != extensions_.end()) row = at->second;
    }
    if (!names_.empty()) {
      if (auto at = names_.find(name); at != names_.end() && (!row || at->second < *row)) {
        row = at->second;
      }
    }
    return row;
  }

 private:
  std::unordered_map<std::string_view, std::uint8_t> extensions_;
  std::unordered_map<std::string_view, std::uint8_t> names_;
};

// `path_text` is the whole path as the walk spells it, root included.
constexpr bool is_excluded(std::string_view path_text) {
  return std::ranges::any_of(kExcludedFragments,
                             [&](std::string_view f) { return path_text.contains(f); });
}

}  // namespace notesweep
