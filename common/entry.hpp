#pragma once

#include <span>
#include <string_view>

#include "common/fs_error.hpp"

namespace common {

// Writes a text to standard output at once; every message ends in a line feed, so
// output is flushed line by line and keeps its order with standard error.
void print(std::string_view text);
// The same for standard error.
void print_error(std::string_view text);

// The exit status for an entry's result: 0 on success; otherwise "Error: " and the
// error's debug rendering on standard error, and 1.
int exit_status(const FsResult<void>& result);

// One repair of a repair tool: rewrites one fixed file.
using Repair = FsResult<void> (*)();

// The entry of a repair tool: the banner, each repair in order, the completion message.
// The first repair that fails ends the run and its error is returned unchanged.
[[nodiscard]] FsResult<void> run_repairs(std::string_view banner, std::span<const Repair> repairs,
                                         std::string_view completion);

// Ends the process at once with status 101 after "<message>: <debug rendering>" on
// standard error.
[[noreturn]] void fatal_stop(std::string_view message, const FsError& error);

}  // namespace common
