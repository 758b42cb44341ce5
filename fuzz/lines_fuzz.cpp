// Line splitting keeps every byte that is not part of a line ending, and the scanner
// numbers lines the way the splitting counts them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "reference.hpp"
#include "scan/marker_sieve.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  const std::string_view text = reference::as_text(data, size);

  // The views tile the text: each line is followed by "\n", "\r\n" or the end.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (std::string_view line : common::Lines(text)) {
    require(line.data() == text.data() + at, "a line starts where the previous ending stops");
    at += line.size();
    std::string_view rest = text.substr(at);
    if (rest.starts_with("\r\n")) {
      at += 2;
    } else if (rest.starts_with("\n")) {
      at += 1;
    } else {
      require(rest.empty(), "a line ends at a line ending or at the end of the text");
    }
    lines.push_back(line);
  }
  require(at == text.size(), "the lines and their endings cover the whole text");
  require(lines == reference::lines(text), "the lines are those of the byte-wise split");
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  require(lines.size() == feeds + (!text.empty() && text.back() != '\n'),
          "one line per line feed, and one more for an unterminated end");

  // The scanner reads valid UTF-8 only; its numbers name lines of this split.
  const std::string valid = common::lossy_utf8(text);
  const std::vector<std::string_view> valid_lines = reference::lines(valid);
  notesweep::Records records;
  notesweep::scan_text(valid, "f.rs", records);
  for (const notesweep::TodoInfo& record : records) {
    require(record.line_number >= 1 && record.line_number <= valid_lines.size(),
            "a record names an existing line");
    const std::string_view line = valid_lines[record.line_number - 1];
    require(line.find(record.todo_type) != std::string_view::npos,
            "the named line holds the record's marker word");
  }
  return 0;
}
