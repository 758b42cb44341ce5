#pragma once

// UTF-8 validity.

#include <string>
#include <string_view>

namespace common {

// Strict UTF-8: overlong forms, surrogates, values above U+10FFFF and truncated
// sequences are invalid.
bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace common
