#include "common/text_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>

namespace common {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The ASCII letters alone. Every keyword the tools compare a mapped text with is ASCII or
// has no case, so this gives the same verdicts where ICU cannot map a text.
std::string map_ascii(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  }
  return out;
}

// The root locale gives the default, language-independent mapping; opened once.
const UCaseMap* case_map() {
  static UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return map;
}

// On an ICU failure (no memory, a text beyond its 2^31 bytes) the mapping of the ASCII
// letters, not the text unchanged.
std::string map_case(std::string_view utf8, CaseFn fn, char from, char to) {
  const UCaseMap* map = case_map();
  if (map == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return map_ascii(utf8, from, to);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() + utf8.size() / 2 + 4, '\0');
  int32_t len = fn(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                   static_cast<int32_t>(utf8.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(len));
    len = fn(map, out.data(), len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  }
  if (U_FAILURE(status)) return map_ascii(utf8, from, to);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) return map_ascii(utf8, 'A', 'a');
  return map_case(utf8, ucasemap_utf8ToLower, 'A', 'a');
}

std::string to_upper(std::string_view utf8) {
  if (is_ascii(utf8)) return map_ascii(utf8, 'a', 'A');
  return map_case(utf8, ucasemap_utf8ToUpper, 'a', 'A');
}

}  // namespace common
