// The unified diff of any two texts, read back by a patch applier written here, turns the
// old text into the new one: hunks in order and apart, their counts and line numbers right,
// context and removed lines as the old text has them, a missing last line feed marked.
// Narrowing a script that replaces everything gives the same text, and for small texts both
// change exactly as many lines as the fewest that can.
//
// Input: the old text, a NUL byte, the new text (a missing NUL makes the new text empty).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/diff.hpp"
#include "reference.hpp"

namespace {

void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// "a" or "a,b" at `at`; the count left out is one.
void read_range(std::string_view header, std::size_t& at, std::size_t& start, std::size_t& count) {
  auto number = [&] {
    require(at < header.size() && header[at] >= '0' && header[at] <= '9', "a hunk range number");
    std::size_t n = 0;
    while (at < header.size() && header[at] >= '0' && header[at] <= '9') {
      n = n * 10 + static_cast<std::size_t>(header[at++] - '0');
    }
    return n;
  };
  start = number();
  count = 1;
  if (at < header.size() && header[at] == ',') {
    ++at;
    count = number();
  }
}

// Applies `patch`, a diff of one file, to `old_text`; counts its removed and added lines.
std::string apply(std::string_view old_text, std::string_view patch, std::size_t& changed) {
  const std::vector<std::string_view> old_lines = reference::lines_with_ends(old_text);
  std::vector<std::string_view> lines = reference::lines_with_ends(patch);
  std::string out;
  changed = 0;
  if (lines.empty()) return std::string(old_text);
  require(lines.size() >= 3 && lines[0] == "--- a/f\n" && lines[1] == "+++ b/f\n",
          "the file headers come first");
  std::size_t old_at = 0;  // old lines used so far
  std::size_t new_count = 0;
  std::size_t i = 2;
  while (i < lines.size()) {
    const std::string_view header = lines[i++];
    require(header.starts_with("@@ -") && header.ends_with(" @@\n"), "a hunk header");
    std::size_t at = 4;
    std::size_t old_start, old_count, new_start, new_count_in_hunk;
    read_range(header, at, old_start, old_count);
    require(header.substr(at, 2) == " +", "the new range follows the old one");
    at += 2;
    read_range(header, at, new_start, new_count_in_hunk);
    require(header.substr(at) == " @@\n", "nothing after the ranges");
    // An empty side names the line before it.
    const std::size_t first_old = old_count == 0 ? old_start : old_start - 1;
    const std::size_t first_new = new_count_in_hunk == 0 ? new_start : new_start - 1;
    require(first_old >= old_at && (old_at == 0 || first_old > old_at),
            "hunks come in order and apart");
    require(first_old <= old_lines.size(), "a hunk starts inside the old text");
    for (; old_at < first_old; ++old_at, ++new_count) out.append(old_lines[old_at]);
    require(first_new == new_count, "the new start counts the lines before it");
    std::size_t old_left = old_count;
    std::size_t new_left = new_count_in_hunk;
    std::size_t context_run = 0;  // context lines since the last change
    bool changes_seen = false;
    while (old_left > 0 || new_left > 0) {
      require(i < lines.size(), "the hunk holds as many lines as it says");
      std::string_view line = lines[i++];
      require(!line.empty() && line.back() == '\n', "every diff line ends in a line feed");
      const char mark = line[0];
      std::string_view content = line.substr(1);
      if (i < lines.size() && lines[i] == kNoNewline) {
        content.remove_suffix(1);
        ++i;
      }
      if (mark == ' ' || mark == '-') {
        require(old_left > 0 && old_at < old_lines.size() && old_lines[old_at] == content,
                "context and removed lines are the old text's");
        ++old_at;
        --old_left;
      }
      if (mark == ' ' || mark == '+') {
        require(new_left > 0, "no more new lines than the hunk says");
        out.append(content);
        ++new_count;
        --new_left;
      }
      require(mark == ' ' || mark == '-' || mark == '+', "a line marked as context, - or +");
      if (mark == ' ') {
        ++context_run;
        continue;
      }
      ++changed;
      // Three lines of context, fewer only at the start of the text; more than six
      // unchanged lines between two changes part the hunk.
      require(
          changes_seen ? context_run <= 6 : context_run == 3 || (context_run < 3 && first_old == 0),
          "three lines of context before a change, hunks parted past six");
      changes_seen = true;
      context_run = 0;
    }
    require(changes_seen, "a hunk changes something");
    require(context_run == 3 || (context_run < 3 && old_at == old_lines.size()),
            "three lines of context after the last change, fewer only at the end");
  }
  for (; old_at < old_lines.size(); ++old_at) out.append(old_lines[old_at]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view old_text = input.substr(0, nul);
  const std::string_view new_text =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const bool small = std::count(input.begin(), input.end(), '\n') < 400;

  std::string diff;
  common::append_unified_diff(diff, "f", true, old_text, common::compare_texts(old_text, new_text));
  require(diff.empty() == (old_text == new_text), "a diff exactly where the texts differ");
  std::size_t changed = 0;
  require(apply(old_text, diff, changed) == new_text, "the diff turns the old text into the new");
  if (small)
    require(changed == reference::fewest_changes(old_text, new_text),
            "no more changes than needed");

  common::EditScript whole;
  if (old_text != new_text) whole.replace(0, old_text.size(), new_text);
  common::narrow_edits(old_text, whole);
  std::string narrowed;
  common::append_unified_diff(narrowed, "f", true, old_text, whole);
  std::size_t narrowed_changed = 0;
  require(apply(old_text, narrowed, narrowed_changed) == new_text,
          "the narrowed script gives the same text");
  require(narrowed_changed == changed, "narrowing is as small as the diff of the two texts");
  return 0;
}
