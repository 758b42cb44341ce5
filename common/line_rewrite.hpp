#pragma once

#include "common/fs_error.hpp"
#include "common/line_rules.hpp"

namespace common {

// Prints the start message, rewrites the file at the repair's path in place and prints
// the done message; a failed read or write is returned unchanged.
[[nodiscard]] FsResult<void> rewrite_lines(const LineRepair& repair);

}  // namespace common
