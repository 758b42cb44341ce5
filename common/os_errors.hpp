#pragma once

#include <optional>
#include <string_view>

namespace common {

struct OsErrorInfo {
  std::string_view kind;     // e.g. "NotFound"
  std::string_view message;  // e.g. "No such file or directory"
};

// The kind name and system text of an error number, or nothing for a number the
// platform does not define.
std::optional<OsErrorInfo> os_error_info(int code);

}  // namespace common
