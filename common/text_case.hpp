#pragma once

// Case mapping as far as ASCII can tell: every keyword the tools compare a mapped text with
// is ASCII or has no case.

#include <string>
#include <string_view>

namespace common {

// The text with each character mapped whose full Unicode default case mapping holds an ASCII
// character (the ASCII letters, and U+0130 and U+212A for the lower case, U+00DF, U+0131,
// U+017F, the Latin ligatures, ... for the upper), exactly as that mapping maps it; every other
// character is left as it is. An ASCII keyword is then found in the result exactly where it
// is found in the fully mapped text. The tests hold the table to ICU's mapping.
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

}  // namespace common
