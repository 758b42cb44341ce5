#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_error.hpp"
#include "marker_scan.hpp"

namespace notesweep {

// The walk of TodoScanner::scan_directory holding at most `descriptor_budget` directory
// descriptors at once (at least 1); a level whose descriptor was given up is opened again
// from the nearest one held, and must still be the same directory.
[[nodiscard]] common::FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir,
                                                                std::size_t descriptor_budget);

// As many directory descriptors as the walk holds under the process's limit on open files.
std::size_t default_descriptor_budget();

// Appends a name as path text: invalid bytes and C0 control characters (a line feed, a
// carriage return) become U+FFFD, so that a name cannot add lines to a report.
void append_path_text(std::string& text, std::string_view name);

}  // namespace notesweep
