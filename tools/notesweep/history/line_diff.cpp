#include "history/line_diff.hpp"

#include "common/diff.hpp"
#include "history/repository_state.hpp"

#include <git2.h>

#include <algorithm>
#include <cstring>

namespace notesweep::history {

namespace {

// git's blame compares texts without their common end, cut in whole blocks of this size and
// given back up to a line's end: the same cut keeps git's alignment, and skips most of a
// long file that changed near its top.
constexpr std::size_t kTailBlock = 1024;

std::size_t common_tail(std::string_view a, std::string_view b) {
  const std::size_t smaller = std::min(a.size(), b.size());
  std::size_t trimmed = 0;
  while (trimmed + kTailBlock <= smaller &&
         std::memcmp(a.data() + a.size() - trimmed - kTailBlock,
                     b.data() + b.size() - trimmed - kTailBlock, kTailBlock) == 0) {
    trimmed += kTailBlock;
  }
  const char* cut = a.data() + a.size() - trimmed;
  std::size_t recovered = 0;
  while (recovered < trimmed) {
    if (cut[recovered++] == '\n') break;
  }
  return trimmed - recovered;
}

}  // namespace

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
  const std::size_t tail = common_tail(old_text, new_text);
  old_text.remove_suffix(tail);
  new_text.remove_suffix(tail);
  LIBGIT2(git_diff_buffers)
  (old_text.data(), old_text.size(), nullptr, new_text.data(), new_text.size(), nullptr, &options,
   nullptr, nullptr, on_hunk, nullptr, &hunks);
}

void minimal_diff_lines(std::string_view old_text, std::string_view new_text,
                        std::vector<LineHunk>& hunks) {
  hunks.clear();
  const common::EditScript script = common::compare_texts(old_text, new_text);
  std::size_t at = 0;
  std::uint32_t old_line = 0;
  std::int64_t delta = 0;  // new lines less old ones before `at`
  auto lines_in = [](std::string_view text) {
    return static_cast<std::uint32_t>(std::ranges::count(text, '\n') +
                                      (!text.empty() && text.back() != '\n' ? 1 : 0));
  };
  for (const common::EditScript::Edit& edit : script.edits()) {
    old_line += static_cast<std::uint32_t>(
        std::count(old_text.begin() + static_cast<std::ptrdiff_t>(at),
                   old_text.begin() + static_cast<std::ptrdiff_t>(edit.begin), '\n'));
    const std::uint32_t old_count = lines_in(old_text.substr(edit.begin, edit.end - edit.begin));
    const std::uint32_t new_count = lines_in(script.new_lines(edit));
    hunks.push_back({old_line, old_count, static_cast<std::uint32_t>(old_line + delta), new_count});
    old_line += old_count;
    delta += static_cast<std::int64_t>(new_count) - old_count;
    at = edit.end;
  }
}

}  // namespace notesweep::history
