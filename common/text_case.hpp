#pragma once

// Unicode case mapping.

#include <string>
#include <string_view>

namespace common {

// Full Unicode default case mapping (one character may become several). Where ICU
// cannot map a text, the ASCII letters alone are mapped.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

}  // namespace common
