#pragma once

// notesweep's command line.

#include <expected>

#include "cli/run.hpp"
#include "common/cli.hpp"

namespace notesweep {

// The exit status of a run that found a marker at the --fail-on priority or above.
inline constexpr int kFailOnStatus = 3;

// What --help prints and the manual page says.
extern const common::cli::Tool kTool;

// The options of a valid command line, or the stop (help, version, usage error) it asks for.
[[nodiscard]] std::expected<RunOptions, common::cli::Stop> parse_command_line(int argc,
                                                                              char** argv);

}  // namespace notesweep
