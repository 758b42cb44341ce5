/*
 * Parses ignore patterns and decides a path against them. add_file cuts the text into lines,
 * add_line turns a line's markers into flags, and store packs the result: a flag byte and then the
 * glob in packed_, its start in starts_ and the length of its literal beginning in literals_.
 * These three must grow together, since decide walks them by one index, from the last pattern
 * back, and stops at the first match.
 */
#include "ignore/ignore_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/text_lines.hpp"

namespace notesweep {

namespace {

// Without its trailing spaces, as git trims them: a backslash quotes the byte after it, so
// `a\\ ` (an escaped backslash) loses its space and `a\ ` keeps it.
std::string_view trimmed(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
      continue;
    }
    // Steps over the quoted byte too, so a space after a backslash does not start a run to cut; a
    // lone backslash at the very end leaves the line uncut.
    if (line[i] == '\\' && ++i == line.size()) return line;
    last_space = std::string_view::npos;
  }
  if (last_space != std::string_view::npos) end = last_space;
  return line.substr(0, end);
}

}  // namespace

void IgnoreList::add_file(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  for (std::string_view line : common::Lines(text)) {
    // git keeps a line as a C string.
    add_line(line.substr(0, line.find('\0')));
  }
}

void IgnoreList::add_line(std::string_view line) {
  if (line.empty() || line.front() == '#') return;
  line = trimmed(line);
  Pattern pattern{{}, false, false, false};
  if (line.starts_with('!')) {
    pattern.negative = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/')) {
    pattern.directory_only = true;
    line.remove_suffix(1);
  }
  // Asked after the closing slash is gone but before the leading one is: "build/" is matched by
  // name alone, while "/build" is compared with the whole path.
  pattern.basename_only = line.find('/') == std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  if (line.empty()) return;
  pattern.glob = line;
  store(pattern);
}

void IgnoreList::store(const Pattern& pattern) {
  const std::size_t wildcard = first_wildcard(pattern.glob);
  // Marks globs such as "*.o", one star and then plain text, which decide can settle by comparing
  // endings; "*" alone does not qualify.
  const bool ends_with = wildcard == 0 && pattern.glob.size() > 1 && pattern.glob[0] == '*' &&
                         first_wildcard(pattern.glob, 1) == pattern.glob.size();
  starts_.push_back(packed_.size());
  literals_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(wildcard, UINT32_MAX)));
  packed_.push_back(static_cast<char>(
      (pattern.negative ? kNegative : 0) | (pattern.directory_only ? kDirectoryOnly : 0) |
      (pattern.basename_only ? kBasenameOnly : 0) |
      (wildcard == pattern.glob.size() ? kLiteral : 0) | (ends_with ? kEndsWith : 0)));
  packed_.append(pattern.glob);
}

std::optional<bool> IgnoreList::decide(std::string_view path, bool is_directory) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const unsigned fold = fold_case_ ? kMatchFoldCase : 0;
  const std::string_view packed = packed_;
  // "*.o" and then "!a.o" are packed at 0 and 4, 8 bytes in all: the later pattern is tried first
  // as bytes 4 to 8, then `end` becomes 4 for the earlier. So "a.o" gives false and "b.o" true.
  for (std::size_t i = starts_.size(), end = packed.size(); i > 0; end = starts_[--i]) {
    const std::size_t start = starts_[i - 1];
    const char flags = packed[start];
    if ((flags & kDirectoryOnly) != 0 && !is_directory) continue;
    const std::string_view glob = packed.substr(start + 1, end - start - 1);
    const bool base = (flags & kBasenameOnly) != 0;
    const std::string_view subject = base ? basename : path;
    bool matched;
    if ((flags & kLiteral) != 0) {
      matched = same_text(glob, subject, fold_case_);
    } else if (base && (flags & kEndsWith) != 0) {
      const std::size_t tail = glob.size() - 1;
      matched = subject.size() >= tail &&
                same_text(glob.substr(1), subject.substr(subject.size() - tail), fold_case_);
    } else if (base) {
      matched = glob_matches(glob, basename, fold);
    } else {
      const std::size_t literal = literals_[i - 1];
      matched = literal <= path.size() &&
                same_text(glob.substr(0, literal), path.substr(0, literal), fold_case_) &&
                glob_matches(glob.substr(literal), path.substr(literal), kMatchPathname | fold);
    }
    if (matched) return (flags & kNegative) == 0;
  }
  return std::nullopt;
}

}  // namespace notesweep
