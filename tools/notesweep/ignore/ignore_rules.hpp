#pragma once

// Ignore patterns as a .gitignore spells them, decided the way git decides them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ignore/wildmatch.hpp"

namespace notesweep {

// The patterns of one ignore file, in file order, relative to one directory.
class IgnoreList {
 public:
  // With `fold_case` (core.ignoreCase), letters are folded as git's wildmatch folds them.
  explicit IgnoreList(bool fold_case = false) : fold_case_(fold_case) {}

  // Adds every line of an ignore file (line feeds, carriage returns before them, a
  // leading byte-order mark, comments and blank lines as git reads them; a NUL byte ends
  // its line).
  void add_file(std::string_view text);
  // Adds one line; a comment or a blank line adds nothing.
  void add_line(std::string_view line);

  // Whether the last pattern matching `path` (relative to the list's directory, "/"
  // between names) ignores it (true) or takes it back (false); nothing where none matches.
  [[nodiscard]] std::optional<bool> decide(std::string_view path, bool is_directory) const;

  bool empty() const { return starts_.empty(); }

 private:
  // A line as read: its glob points into the line.
  struct Pattern {
    std::string_view glob;
    bool negative;
    bool directory_only;
    bool basename_only;  // no "/" but a trailing one: matched against the last name alone
  };
  // kLiteral: no wildcard at all; kEndsWith: "*" and then none, as git marks them.
  enum Flag : char {
    kNegative = 1,
    kDirectoryOnly = 2,
    kBasenameOnly = 4,
    kLiteral = 8,
    kEndsWith = 16
  };
  void store(const Pattern& pattern);

  // Each pattern as a byte of its flags and its glob, one after another in one buffer, and
  // where each starts: a large ignore file costs little beyond its own bytes.
  std::string packed_;
  std::vector<std::uint64_t> starts_;
  // Each pattern's start before its first wildcard, which git compares as text first.
  std::vector<std::uint32_t> literals_;
  bool fold_case_;
};

}  // namespace notesweep
