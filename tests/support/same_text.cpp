#include "same_text.hpp"

#include <algorithm>
#include <string>

namespace testing_support {

namespace {

// Lines shown before and after the first that differs.
constexpr std::size_t kContext = 3;
// A line is cut to this many bytes in the message.
constexpr std::size_t kLineBytes = 200;

// The start of line `number` (from 0) at or after `from`, or npos where the text has fewer.
std::size_t line_start(std::string_view text, std::size_t number) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < number; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return at;
    ++at;
  }
  return at <= text.size() ? at : std::string_view::npos;
}

// Lines [first, last) of a text, each numbered and cut, the one that differs marked.
std::string excerpt(std::string_view text, std::size_t first, std::size_t last,
                    std::size_t differing) {
  std::string out;
  std::size_t at = line_start(text, first);
  for (std::size_t line = first; line < last && at != std::string_view::npos && at < text.size();
       ++line) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view shown = text.substr(at, std::min(end - at, kLineBytes));
    out.append(line == differing ? "  > " : "    ").append(std::to_string(line + 1)).append(": ");
    out.append(shown);
    if (end - at > kLineBytes)
      out.append(" [... ").append(std::to_string(end - at)).append(" bytes]");
    out.append(end == text.size() ? " [no line feed]\n" : "\n");
    at = end + 1;
  }
  if (line_start(text, differing) == std::string_view::npos ||
      line_start(text, differing) == text.size()) {
    out.append("    (the text ends before line ")
        .append(std::to_string(differing + 1))
        .append(")\n");
  }
  return out;
}

}  // namespace

testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const auto parted = std::ranges::mismatch(actual, expected);
  const std::size_t offset = static_cast<std::size_t>(parted.in1 - actual.begin());
  const std::size_t line =
      static_cast<std::size_t>(std::count(actual.begin(), actual.begin() + offset, '\n'));
  const std::size_t first = line > kContext ? line - kContext : 0;
  const std::size_t last = line + kContext + 1;
  return testing::AssertionFailure()
         << "the texts differ from line " << line + 1 << " (byte " << offset << "); actual "
         << actual.size() << " bytes, expected " << expected.size() << " bytes\n"
         << "actual:\n"
         << excerpt(actual, first, last, line) << "expected:\n"
         << excerpt(expected, first, last, line);
}

}  // namespace testing_support
