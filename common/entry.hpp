#pragma once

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

// Ends the process at once with status 101 after "<message>: <debug rendering>" on
// standard error.
[[noreturn]] void fatal_stop(std::string_view message, const FsError& error);

}  // namespace common
