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
#include "scan/file_markers.hpp"
#include "scan/marker_sieve.hpp"
#include "walk/task_splice.hpp"

namespace notesweep {

// The operand of a run that names none.
inline constexpr const char* kScanRoot = "..";

// What a run scans and passes over.
struct ScanOptions {
  // Directories and files in command-line order; none means "..".
  std::vector<std::string> operands;
  // Lines of a .gitignore at each directory operand.
  std::vector<std::string> excludes;
  // Also what git's ignore files ignore, inside a git work tree.
  bool gitignore = false;
  // Threads for the walk, the reads and the scan; 0 is one per processor (the command
  // line's default).
  std::size_t jobs = 1;
  // Marker words found besides the five types, with every chosen comment syntax.
  std::vector<std::string> marker_words;
  // Rows of the file-type table whose files are scanned, each with its own comment syntax;
  // none is a plain run's *.rs and *.md files with the seven markers.
  std::vector<std::uint8_t> file_types;
  // A typed run's: marker words in any case, globs --type-add gives the rows, and how many
  // levels below an operand the walk goes (1: its own entries only).
  bool ignore_case = false;
  AddedGlobs added_globs;
  std::optional<std::size_t> max_depth;
  // The file the run writes its report to (device, inode): passed over whatever its name.
  std::optional<std::pair<dev_t, ino_t>> own_report;
  // Where warnings of the scan go, each a line (standard error); null drops them.
  void (*warn)(std::string_view line) = nullptr;
  // Told of the records of each part of a walk on threads as that part ends.
  RecordsDone records_done;
};

class TaskPool;

// Copies of a walk's records in walk order, with the storage their texts lie in: whoever
// keeps a record keeps this.
class ScannedRecords {
 public:
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const TodoInfo& operator[](std::size_t i) const { return list_[i]; }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  const std::vector<TodoInfo>& list() const { return list_; }

  // Takes the walk's records in walk order.
  void take(RecordList found);

 private:
  std::vector<TodoInfo> list_;
  RecordList storage_;
};

class TodoScanner {
 public:
  // Every marker of the tree below `dir`, in walk order. Only a failure to list `dir`
  // itself is an error; unreadable parts below it are passed over.
  [[nodiscard]] common::FsResult<ScannedRecords> scan_directory(const std::string& dir) const;
};

// Every marker below the operands, operand after operand. An operand that cannot be
// opened is the error, as is running out of descriptors or memory anywhere in the walk;
// what cannot be read below an operand is passed over. The walks run on `pool` where one is
// given (of scan_threads(options) threads), else on as many threads as the options ask for.
[[nodiscard]] common::FsResult<RecordList> scan_operands(const ScanOptions& options,
                                                         TaskPool* pool = nullptr);

// The threads a scan of `options` uses under the process's limit on open files.
std::size_t scan_threads(const ScanOptions& options);

// The walk of TodoScanner::scan_directory holding at most `descriptor_budget` directory
// descriptors at once (at least 1); a level whose descriptor was given up is opened again
// from the nearest one held, and must still be the same directory.
[[nodiscard]] common::FsResult<ScannedRecords> scan_tree(const std::string& dir,
                                                         std::size_t descriptor_budget);
// As scan_tree, with the other options of a run (jobs, ignore rules) applied to `dir`.
[[nodiscard]] common::FsResult<ScannedRecords> scan_tree(const std::string& dir,
                                                         std::size_t descriptor_budget,
                                                         const ScanOptions& options);

// As many directory descriptors as the walk holds under the process's limit on open files.
std::size_t default_descriptor_budget();

// The processors this process may run on. A test build (BUILD_TESTING) takes the count from
// NOTESWEEP_TEST_PROCESSORS where that is set, so that the tests of the threads run several
// on any machine, one processor or a taskset included.
inline constexpr const char* kTestProcessors = "NOTESWEEP_TEST_PROCESSORS";
std::size_t processor_count();

// The threads that `jobs` asks for: one per processor this process may run on, or `jobs`
// where that is fewer.
std::size_t thread_count(std::size_t jobs);

// In a test build, writes `started`, the threads a run used, the scanning one included, to
// the file NOTESWEEP_TEST_STARTED names, so that a test can tell that several ran; nothing
// in any other build.
inline constexpr const char* kTestStarted = "NOTESWEEP_TEST_STARTED";
void note_threads_started(std::size_t started);

}  // namespace notesweep
