#include "golden.hpp"

#include "workspace.hpp"

namespace testing_support {

std::string golden(std::string_view dir, std::string_view name) {
  return read_file(std::string(dir) + "/" + std::string(name));
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

}  // namespace testing_support
