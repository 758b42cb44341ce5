#pragma once

// The line diff git's blame uses, with git's alignment: the library's copy of git's diff
// with the indent heuristic, no context.

#include <cstdint>
#include <string_view>
#include <vector>

namespace notesweep::history {

// Old lines [old_start, old_start + old_count) became new lines [new_start, ...); 0-based.
struct LineHunk {
  std::uint32_t old_start;
  std::uint32_t old_count;
  std::uint32_t new_start;
  std::uint32_t new_count;
};

// The hunks that turn `old_text` into `new_text`, in order, in place of `hunks`' content.
// Every text is compared line by line, whatever bytes it holds.
void diff_lines(std::string_view old_text, std::string_view new_text, std::vector<LineHunk>& hunks);

// The same from the project's own minimal line diff, which aligns lines as git does only
// where there is one shortest alignment; measured against git's (bench/blame_floor).
void minimal_diff_lines(std::string_view old_text, std::string_view new_text,
                        std::vector<LineHunk>& hunks);

}  // namespace notesweep::history
