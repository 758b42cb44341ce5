#pragma once

// The line diff git's blame uses, with git's alignment: the library's copy of git's diff
// with the indent heuristic, no context.

#include <cstddef>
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

// New lines followed through hunks to the old text, in ascending order.
class HunkMap {
 public:
  explicit HunkMap(const std::vector<LineHunk>& hunks) : hunks_(hunks) {}
  // The hunk that changed new line `line` (none below the line asked before); null where
  // none did, the old line it was then in `old_line`.
  const LineHunk* follow(std::uint32_t line, std::uint32_t& old_line) {
    while (at_ < hunks_.size() && hunks_[at_].new_start + hunks_[at_].new_count <= line) {
      offset_ += static_cast<std::int64_t>(hunks_[at_].old_count) - hunks_[at_].new_count;
      ++at_;
    }
    if (at_ < hunks_.size() && line >= hunks_[at_].new_start) return &hunks_[at_];
    old_line = static_cast<std::uint32_t>(line + offset_);
    return nullptr;
  }

 private:
  const std::vector<LineHunk>& hunks_;
  std::size_t at_ = 0;
  std::int64_t offset_ = 0;  // old lines less new ones before hunk `at_`
};

// The hunks that turn `old_text` into `new_text`, in order, in place of `hunks`' content.
// Every text is compared line by line, whatever bytes it holds.
void diff_lines(std::string_view old_text, std::string_view new_text, std::vector<LineHunk>& hunks);

// The same from the project's own minimal line diff, which aligns lines as git does only
// where there is one shortest alignment; measured against git's (bench/blame_floor).
void minimal_diff_lines(std::string_view old_text, std::string_view new_text,
                        std::vector<LineHunk>& hunks);

}  // namespace notesweep::history
