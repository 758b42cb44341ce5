#pragma once

// Trimming white space.

#include <string_view>

namespace common {

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim(std::string_view text);

}  // namespace common
