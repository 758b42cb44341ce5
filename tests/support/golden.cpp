/*
 * Loads expected texts and offers the small text operations that tests need to compare them.
 */
#include "golden.hpp"

#include "workspace.hpp"

namespace testing_support {

std::string golden(std::string_view dir, std::string_view name) {
  return read_file(std::string(dir) + "/" + std::string(name));
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  // "a\n\nb\n" gives "a", "" and "b"; the final line feed adds no empty line.
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) return out.append(text.substr(at));
    out.append(text.substr(at, hit - at)).append(to);
    // Resumes after the match, so inserted text is not searched again: replacing "aa" with "b" in
    // "aaa" gives "ba". An empty `from` would never advance.
    at = hit + from.size();
  }
}

}  // namespace testing_support
