#pragma once

// Which entries the marker walk enters and reads, and as which type. The walk and the
// benchmark programs that model it share these rules, so that a change to one reaches all.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scan/file_types.hpp"

namespace notesweep {

// The workspace job's rules, for a run without --type. Build output and version-control data
// hold no notes of the workspace.
inline constexpr std::array<std::string_view, 2> kSkippedDirectories = {"target", ".git"};
inline constexpr std::array<std::string_view, 2> kScannedExtensions = {"rs", "md"};
// Paths holding one of these are examples, tests or earlier reports: never read.
inline constexpr std::array<std::string_view, 4> kExcludedFragments = {
    "examples/", "test_", "TODO_", "FRONTEND_CODEGEN.md"};
// A typed run reads what a search of the tree would: only version-control data is skipped.
inline constexpr std::string_view kTypedSkippedDirectory = ".git";

constexpr bool is_skipped_directory(std::string_view name) {
  return std::ranges::find(kSkippedDirectories, name) != kSkippedDirectories.end();
}

constexpr bool is_scanned_extension(std::string_view name) {
  const std::optional<std::string_view> extension = extension_of(name);
  return extension && std::ranges::find(kScannedExtensions, *extension) != kScannedExtensions.end();
}

// `path_text` is the whole path as the walk spells it, root included.
constexpr bool is_excluded(std::string_view path_text) {
  return std::ranges::any_of(kExcludedFragments,
                             [&](std::string_view f) { return path_text.contains(f); });
}

// Extensions that several rows claim and a file's first lines tell apart; a selection that
// holds more than one row claiming one of them gives kByContent + its index here.
inline constexpr std::string_view kAmbiguousExtensions[] = {"h", "m", "pp", "cl", "inc", "v"};

// Globs that --type-add gives a row, blank-separated, as the table spells them. They count
// where the row is chosen; `alone`, they choose the row for themselves, without its own
// globs (a new type's name chosen with --type).
struct AddedGlob {
  std::uint8_t row;
  std::string globs;
  bool alone = false;
};
using AddedGlobs = std::vector<AddedGlob>;

// The chosen file types by the names they claim: a name goes to the first chosen row, in
// table order, that claims it, or to kByContent + i where its first lines choose among
// several, or kByInterpreter where it has no extension and a chosen row has interpreters.
class TypeSelection {
 public:
  explicit TypeSelection(std::span<const std::uint8_t> rows, const AddedGlobs& added = {});
  // The maps point into added_, whose strings stay where they are when it moves.
  TypeSelection(const TypeSelection&) = delete;
  TypeSelection& operator=(const TypeSelection&) = delete;
  TypeSelection(TypeSelection&&) = default;

  std::optional<std::uint8_t> row_of(std::string_view name) const;
  // The type of a file whose name gave kByContent or kByInterpreter, from its first bytes;
  // none where its #! line names no chosen type.
  std::optional<std::uint8_t> resolve(std::uint8_t by, std::string_view name,
                                      std::string_view text) const;
  // The first chosen row that claims a name, first lines unread.
  std::optional<std::uint8_t> first_claiming(std::string_view name) const;
  bool is_chosen(std::uint8_t row) const { return row < kFileTypeCount && chosen_[row]; }

 private:
  using Rows = std::vector<std::uint8_t>;  // in table order
  void add(std::uint8_t row, std::string_view glob);
  std::optional<std::uint8_t> of_rows(const Rows* rows, std::string_view extension) const;
  const Rows* rows_of(std::string_view name) const;

  std::unordered_map<std::string_view, Rows> extensions_;
  std::unordered_map<std::string_view, Rows> names_;
  std::vector<std::pair<std::string_view, std::uint8_t>> prefixes_;  // "Dockerfile." ...
  std::bitset<256> chosen_;
  bool interpreters_ = false;
  std::vector<std::string> added_;  // the --type-add globs the maps point into
};

}  // namespace notesweep
