#pragma once

// The walk of one scanned directory: by directory descriptor, within a budget of open
// descriptors, entering no directory twice, applying the walk rules and the ignore rules.

#include <cstddef>
#include <string>
#include <vector>

#include "common/fs_error.hpp"
#include "scan/file_markers.hpp"
#include "scan/marker_sieve.hpp"
#include "walk/ignore_stack.hpp"
#include "walk/task_pool.hpp"
#include "walk/task_splice.hpp"

namespace notesweep {

// Gives `into` the records of the tree below `dir` in walk order, left where the threads made
// them, holding at most `budget` directory descriptors (at least 1). `rules` null passes over
// nothing beyond the fixed rules; `markers` null finds a plain run's seven; with `shared`,
// subtrees and batches of files go to its pool's threads. Only a failure to open or list
// `dir` itself, or running out of descriptors or memory anywhere, is an error.
[[nodiscard]] common::FsResult<void> walk_tree(const std::string& dir, std::size_t budget,
                                               const Rules* rules, const FileMarkers* markers,
                                               Shared* shared, Scratch& scratch, RecordList& into);

}  // namespace notesweep
