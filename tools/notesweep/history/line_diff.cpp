#include "history/line_diff.hpp"

#include <git2.h>

namespace notesweep::history {

void diff_lines(std::string_view old_text, std::string_view new_text,
                std::vector<LineHunk>& hunks) {
  hunks.clear();
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // As git's blame: its diff's defaults (the indent heuristic on), text whatever the bytes.
  options.flags = GIT_DIFF_FORCE_TEXT | GIT_DIFF_INDENT_HEURISTIC;
  options.context_lines = 0;
  options.interhunk_lines = 0;
  auto on_hunk = [](const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
    // A side without lines names the line before the change.
    auto start = [](int line, int count) {
      return static_cast<std::uint32_t>(count == 0 ? line : line - 1);
    };
    static_cast<std::vector<LineHunk>*>(payload)->push_back(
        {start(hunk->old_start, hunk->old_lines), static_cast<std::uint32_t>(hunk->old_lines),
         start(hunk->new_start, hunk->new_lines), static_cast<std::uint32_t>(hunk->new_lines)});
    return 0;
  };
  git_diff_buffers(old_text.data(), old_text.size(), nullptr, new_text.data(), new_text.size(),
                   nullptr, &options, nullptr, nullptr, on_hunk, nullptr, &hunks);
}

}  // namespace notesweep::history
