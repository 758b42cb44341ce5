#pragma once

#include <string_view>

namespace common {

// A file a tool touches, relative to the directory it runs from, as its --help lists it.
struct FileUse {
  std::string_view path;
  std::string_view use;  // "read", "written", "read and rewritten", ...
};

// The use of a file a generator writes anew on every run.
inline constexpr std::string_view kWrittenWhole = "written, replaced whole";

}  // namespace common
