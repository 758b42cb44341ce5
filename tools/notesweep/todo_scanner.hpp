#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs_error.hpp"
#include "marker_scan.hpp"

namespace notesweep {

// What a run scans and passes over.
struct ScanOptions {
  // Directories and files in command-line order; none means "..".
  std::vector<std::string> operands;
  // Lines of a .gitignore at each directory operand.
  std::vector<std::string> excludes;
  // Also what git's ignore files ignore, inside a git work tree.
  bool gitignore = false;
  // Threads for the walk, the reads and the scan; 0 is one per processor.
  std::size_t jobs = 1;
  // Marker words found besides the five types, with every chosen comment syntax.
  std::vector<std::string> marker_words;
  // Rows of the file-type table whose files are scanned, each with its own comment syntax;
  // none is a plain run's *.rs and *.md files with the seven markers.
  std::vector<std::uint8_t> file_types;
  // The file the run writes its report to (device, inode): passed over whatever its name.
  std::optional<std::pair<dev_t, ino_t>> own_report;
};

// Every marker below the operands, operand after operand. An operand that cannot be
// opened is the error, as is running out of descriptors or memory anywhere in the walk;
// what cannot be read below an operand is passed over.
[[nodiscard]] common::FsResult<std::vector<TodoInfo>> scan_operands(const ScanOptions& options);

// Why an operand cannot be scanned: it cannot be opened for reading, or is neither a
// directory nor a regular file.
[[nodiscard]] common::FsResult<void> check_operand(const std::string& path);

// The walk of TodoScanner::scan_directory holding at most `descriptor_budget` directory
// descriptors at once (at least 1); a level whose descriptor was given up is opened again
// from the nearest one held, and must still be the same directory.
[[nodiscard]] common::FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir,
                                                                std::size_t descriptor_budget);
// As scan_tree, with the other options of a run (jobs, ignore rules) applied to `dir`.
[[nodiscard]] common::FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir,
                                                                std::size_t descriptor_budget,
                                                                const ScanOptions& options);

// As many directory descriptors as the walk holds under the process's limit on open files.
std::size_t default_descriptor_budget();

// The threads that `jobs` asks for: itself, or one per processor this process may run on.
std::size_t thread_count(std::size_t jobs);

// Appends a name as path text: invalid bytes and C0 control characters (a line feed, a
// carriage return) become U+FFFD, so that a name cannot add lines to a report.
void append_path_text(std::string& text, std::string_view name);

// Appends the markers of a candidate file open at `fd`, read into `buffer`, as records of
// `text` (and `raw`, its bytes where the text replaced some). A file that yields no records
// need not be shown to be regular or UTF-8; one that yields some and is neither gives none.
// Only a resource error is returned: any other failure makes the file contribute nothing.
[[nodiscard]] common::FsResult<void> scan_candidate(int fd, std::string& buffer,
                                                    const std::string& text, std::string_view raw,
                                                    std::vector<TodoInfo>& out);

// Whether an error is the system running out of something (descriptors, memory) rather
// than a part of the tree that cannot be read: such an error ends the walk.
bool is_resource_error(const common::FsError& error);

}  // namespace notesweep
