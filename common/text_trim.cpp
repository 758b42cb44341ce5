#include "common/text_trim.hpp"

#include <cstdint>

namespace common {

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the White_Space character at the start of s, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (is_ascii_space(b(0))) return 1;
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  std::uint32_t c = (b(0) << 16) | (b(1) << 8) | b(2);
  if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280A8 || c == 0xE280A9 ||
      c == 0xE280AF || c == 0xE2819F || c == 0xE38080) {
    return 3;
  }
  return 0;
}

// Length of the White_Space character at the end of s, or 0.
std::size_t trailing_space(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return 0;
  if (is_ascii_space(static_cast<unsigned char>(s[n - 1]))) return 1;
  if (n >= 2 && leading_space(s.substr(n - 2)) == 2) return 2;
  if (n >= 3 && leading_space(s.substr(n - 3)) == 3) return 3;
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace common
