#include "common/diff.hpp"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstring>

namespace common {

namespace {

constexpr std::size_t kContext = 3;
constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// Where the line after the one at `pos` starts.
std::size_t next_line(std::string_view text, std::size_t pos) {
  const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
  return lf == nullptr ? text.size() : static_cast<const char*>(lf) - text.data() + 1;
}

// Where the line before the one at `pos` starts; `pos` is a line's start and not 0.
std::size_t previous_line(std::string_view text, std::size_t pos) {
  if (pos < 2) return 0;
  const void* lf = ::memrchr(text.data(), '\n', pos - 1);
  return lf == nullptr ? 0 : static_cast<const char*>(lf) - text.data() + 1;
}

std::size_t count_lines(std::string_view lines) {
  std::size_t count = static_cast<std::size_t>(std::ranges::count(lines, '\n'));
  if (!lines.empty() && lines.back() != '\n') ++count;
  return count;
}

// Appends each line of `lines` behind `mark`; a last line without a line feed gets the
// marker that says so.
void append_marked(std::string& out, char mark, std::string_view lines) {
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t next = next_line(lines, pos);
    out.push_back(mark);
    out.append(lines.substr(pos, next - pos));
    if (lines[next - 1] != '\n') {
      out.push_back('\n');
      out.append(kNoNewline);
    }
    pos = next;
  }
}

void append_range(std::string& out, std::size_t start, std::size_t count) {
  // An empty side names the line before it.
  out.append(std::to_string(count == 0 ? start - 1 : start));
  if (count != 1) {
    out.push_back(',');
    out.append(std::to_string(count));
  }
}

}  // namespace

EditScript compare_texts(std::string_view old_text, std::string_view new_text) {
  auto lines_of = [](std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t next = next_line(text, pos);
      lines.push_back(text.substr(pos, next - pos));
      pos = next;
    }
    return lines;
  };
  const std::vector<std::string_view> old_lines = lines_of(old_text);
  const std::vector<std::string_view> new_lines = lines_of(new_text);
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(old_lines, new_lines);
  diff.compose();

  EditScript script;
  std::size_t old_pos = 0;  // byte offset of the next old line
  std::size_t edit_begin = std::string_view::npos;
  std::string added;
  auto flush = [&] {
    if (edit_begin != std::string_view::npos) script.replace(edit_begin, old_pos, added);
    edit_begin = std::string_view::npos;
    added.clear();
  };
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    switch (info.type) {
      case dtl::SES_COMMON:
        flush();
        old_pos += line.size();
        break;
      case dtl::SES_DELETE:
        if (edit_begin == std::string_view::npos) edit_begin = old_pos;
        old_pos += line.size();
        break;
      case dtl::SES_ADD:
        if (edit_begin == std::string_view::npos) edit_begin = old_pos;
        added.append(line);
        break;
    }
  }
  flush();
  return script;
}

void append_unified_diff(std::string& out, std::string_view path, bool old_exists,
                         std::string_view old_text, const EditScript& script,
                         std::size_t flush_size, void (*flush)(std::string&)) {
  const auto& edits = script.edits();
  if (edits.empty()) return;
  out.append(old_exists ? "--- a/" : "--- /dev/null");
  if (old_exists) out.append(path);
  out.append("\n+++ b/");
  out.append(path);
  out.push_back('\n');

  // Line numbers advance with one count over the text between edits, so the whole
  // diff costs one pass over the old text.
  std::size_t counted_to = 0;
  std::size_t line_no = 1;  // of the old line starting at counted_to
  auto line_at = [&](std::size_t pos) {
    line_no += static_cast<std::size_t>(
        std::count(old_text.begin() + counted_to, old_text.begin() + pos, '\n'));
    counted_to = pos;
    return line_no;
  };
  std::ptrdiff_t shift = 0;  // new line number minus old line number

  std::size_t first = 0;
  while (first < edits.size()) {
    // The edits whose unchanged lines between them are few enough to share a hunk.
    std::size_t last = first;
    std::size_t after_end = edits[first].end;
    while (last + 1 < edits.size()) {
      std::size_t pos = edits[last].end;
      std::size_t gap = 0;
      while (pos < edits[last + 1].begin && gap <= 2 * kContext) {
        pos = next_line(old_text, pos);
        ++gap;
      }
      if (gap > 2 * kContext) break;
      ++last;
    }
    std::size_t start = edits[first].begin;
    for (std::size_t i = 0; i < kContext && start > 0; ++i) start = previous_line(old_text, start);
    std::size_t end = edits[last].end;
    for (std::size_t i = 0; i < kContext && end < old_text.size(); ++i) {
      end = next_line(old_text, end);
    }
    after_end = end;

    std::size_t old_count = count_lines(old_text.substr(start, end - start));
    std::size_t new_count = old_count;
    for (std::size_t i = first; i <= last; ++i) {
      new_count += count_lines(script.new_lines(edits[i]));
      new_count -= count_lines(old_text.substr(edits[i].begin, edits[i].end - edits[i].begin));
    }
    const std::size_t old_start = line_at(start);
    out.append("@@ -");
    append_range(out, old_start, old_count);
    out.append(" +");
    append_range(out, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_start) + shift),
                 new_count);
    out.append(" @@\n");

    std::size_t pos = start;
    for (std::size_t i = first; i <= last; ++i) {
      append_marked(out, ' ', old_text.substr(pos, edits[i].begin - pos));
      append_marked(out, '-', old_text.substr(edits[i].begin, edits[i].end - edits[i].begin));
      append_marked(out, '+', script.new_lines(edits[i]));
      pos = edits[i].end;
    }
    append_marked(out, ' ', old_text.substr(pos, after_end - pos));
    shift += static_cast<std::ptrdiff_t>(new_count) - static_cast<std::ptrdiff_t>(old_count);
    first = last + 1;
    if (flush != nullptr && out.size() > flush_size) flush(out);
  }
}

}  // namespace common
