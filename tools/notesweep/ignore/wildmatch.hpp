#pragma once

// Globs decided as git's wildmatch decides them.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace notesweep {

// "*", "?" and classes take no "/"; "**" between slashes (or at an end) takes any number of
// directories, and "**/" none as well. Without it, every star takes anything.
inline constexpr unsigned kMatchPathname = 1;
// core.ignoreCase: the text's capitals are read as small letters, and so are the pattern's
// own letters outside classes; an escaped or a class's letter is kept as written.
inline constexpr unsigned kMatchFoldCase = 2;

// Whether `a` and `b` are the same text, read as kMatchFoldCase reads them where `fold`:
// a glob without wildcards, compared whole.
inline bool same_text(std::string_view a, std::string_view b, bool fold) {
  if (!fold) return a == b;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Where the first of "*", "?", "[" and "\\" stands in `pattern` from `from` on, or its size.
std::size_t first_wildcard(std::string_view pattern, std::size_t from = 0);

// Whether `text` matches the glob `pattern`; a backslash quotes the character after it.
// Time is bounded by the text's length times the smaller of the pattern's and twice the
// text's, and the memory by the text's length: the pattern is read in place.
bool glob_matches(std::string_view pattern, std::string_view text, unsigned flags = kMatchPathname);

}  // namespace notesweep
