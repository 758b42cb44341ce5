#pragma once

// Ignore patterns as a .gitignore spells them, decided the way git decides them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

// Whether `text` matches the glob `pattern` with git's pathname rules: "*", "?" and
// classes never match "/", "**" between slashes (or at an end) matches any number of
// directories, a backslash quotes the character after it.
bool glob_matches(std::string_view pattern, std::string_view text);

// The patterns of one ignore file, in file order, relative to one directory.
class IgnoreList {
 public:
  // With `fold_case` (core.ignoreCase), patterns match whatever the case of ASCII letters.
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

  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string glob;
    bool negative;
    bool directory_only;
    bool basename_only;  // no "/" but a trailing one: matched against the last name alone
  };
  std::vector<Pattern> patterns_;
  bool fold_case_;
};

}  // namespace notesweep
