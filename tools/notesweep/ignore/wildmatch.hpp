#pragma once

// Globs decided as git's wildmatch decides them.

#include <cstddef>
#include <string_view>

namespace notesweep {

// "*", "?" and classes take no "/"; "**" between slashes (or at an end) takes any number of
// directories, and "**/" none as well. Without it, every star takes anything.
inline constexpr unsigned kMatchPathname = 1;
// core.ignoreCase: the text's capitals are read as small letters, and so are the pattern's
// own letters outside classes; an escaped or a class's letter is kept as written.
inline constexpr unsigned kMatchFoldCase = 2;

// Where the first of "*", "?", "[" and "\\" stands in `pattern` from `from` on, or its size.
std::size_t first_wildcard(std::string_view pattern, std::size_t from = 0);

// Whether `text` matches the glob `pattern`; a backslash quotes the character after it.
// Time is bounded by the text's length times the smaller of the pattern's and twice the
// text's, and the memory by the text's length: the pattern is read in place.
bool glob_matches(std::string_view pattern, std::string_view text, unsigned flags = kMatchPathname);

}  // namespace notesweep
