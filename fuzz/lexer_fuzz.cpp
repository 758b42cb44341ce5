// The typed run's lexer, for every syntax row: it reads no byte past the text and always
// ends, each record points into a real line, and in a text with nothing that could open a
// string, a heredoc or a block comment it finds every marker of the plain line rule that
// opens a line: the leader, a blank and a word standing alone.
#include <cstdint>
#include <string>
#include <vector>

#include "reference.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/file_types.hpp"

namespace {

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The bytes a sanitized text keeps: nothing that opens a string or a block but the row's
// leaders can.
std::string kept_bytes(const notesweep::Syntax& syntax) {
  std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \t\r\n,.:";
  for (std::string_view leader : syntax.line) kept.append(leader);
  return kept;
}

// Whether a row's blocks could still open in a sanitized text: then the property is not
// checked for it.
bool blocks_can_open(const notesweep::Syntax& syntax, std::string_view kept) {
  for (const notesweep::BlockComment& block : syntax.blocks) {
    if (block.open.empty()) continue;
    bool all = true;
    for (char c : block.open) all = all && in(kept, c);
    if (all) return true;
  }
  return false;
}

void check_records(std::string_view text, const notesweep::Records& records) {
  const std::vector<std::string_view> lines = reference::lines(text);
  for (const notesweep::TodoInfo& r : records) {
    reference::require(r.line_number >= 1 && r.line_number <= lines.size(),
                       "a record's line is a line of the text");
    reference::require(r.column >= 1 && r.column <= lines[r.line_number - 1].size(),
                       "a record's column lies in its line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t row = static_cast<std::uint8_t>(data[0] % notesweep::kFileTypeCount);
  const bool ignore_case = (data[1] & 1) != 0;
  const notesweep::Syntax& syntax = *notesweep::kFileTypes[row].syntax;
  const notesweep::MarkerWords words({}, ignore_case);
  // A copy of exactly the input's bytes: a sanitizer sees any read past them.
  const std::string raw(reference::as_text(data + 2, size - 2));
  notesweep::Records records;
  notesweep::scan_comments(raw, "f", syntax, row, words, records);
  check_records(raw, records);

  const std::string kept = kept_bytes(syntax);
  if (blocks_can_open(syntax, kept)) return 0;
  std::string text;
  for (char c : raw) {
    if (in(kept, c)) text.push_back(c);
  }
  notesweep::Records found;
  notesweep::scan_comments(text, "f", syntax, row, words, found);
  check_records(text, found);
  std::uint64_t number = 0;
  for (std::string_view line : reference::lines(text)) {
    ++number;
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
      trimmed.remove_prefix(1);
    }
    for (std::string_view leader : syntax.line) {
      if (leader.empty() || !trimmed.starts_with(leader)) continue;
      const std::string_view rest = trimmed.substr(leader.size());
      if (!rest.starts_with(' ')) continue;
      std::string_view after = rest.substr(1);
      while (after.starts_with(' ') || after.starts_with('\t')) after.remove_prefix(1);
      for (std::string_view word : {"TODO", "FIXME", "XXX", "HACK", "BUG"}) {
        if (!after.starts_with(word)) continue;
        if (after.size() > word.size() && is_word_byte(after[word.size()])) continue;
        bool listed = false;
        for (const notesweep::TodoInfo& r : found) listed = listed || r.line_number == number;
        reference::require(listed, "a line comment's marker outside strings is found");
      }
    }
  }
  return 0;
}
