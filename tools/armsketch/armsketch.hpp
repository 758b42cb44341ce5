#pragma once

#include <string_view>

#include "common/fs_error.hpp"

namespace armsketch {

inline constexpr std::string_view kWriteFailure = "Failed to write generated ARM64 frontend code";

// Prints the fixed ARM64 front-end followed by a line feed and writes it to
// "arm64_frontend_simple.rs"; returns the error of the write.
[[nodiscard]] common::FsResult<void> run();

}  // namespace armsketch
