#pragma once

#include <string_view>

#include "common/cli.hpp"
#include "common/fs_error.hpp"
#include "common/sink.hpp"

namespace armsketch {

inline constexpr std::string_view kWriteFailure = "Failed to write generated ARM64 frontend code";

extern const common::cli::Tool kCommandLine;

// A run sends the fixed ARM64 front-end followed by a line feed to `out` and writes it to
// "arm64_frontend_simple.rs"; --diff and --check send what a run would change instead.
// Returns whether the file changed or would, or the error of the write or read.
[[nodiscard]] common::FsResult<bool> run(common::Mode mode, common::Sink out);

}  // namespace armsketch
