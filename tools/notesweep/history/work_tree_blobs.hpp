#pragma once

// The blobs of a work tree's files without hashing each: the index's, where the status it
// cached for a file still holds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/git_error.hpp"
#include "history/index_file.hpp"
#include "history/object_id.hpp"
#include "history/repository.hpp"

namespace notesweep::history {

class WorkTreeBlobs {
 public:
  // The index of `repo` as it is now; read only. blob_of may be called from several threads.
  static GitResult<WorkTreeBlobs> of(const Repository& repo);

  // The blob the regular file at `path` (from the top) holds: the index's where the file's
  // size, times, inode and mode are those the index recorded before it was last written,
  // else its bytes hashed (read into `buffer`). Nothing where it is missing or not a regular
  // file.
  std::optional<ObjectId> blob_of(std::string_view path, std::string& buffer) const;

  // What the status of the file at `path` tells without reading it: whether it is a regular
  // file, its size, and the index's blob where that status still holds.
  struct Status {
    bool regular = false;
    std::uint64_t size = 0;
    std::optional<ObjectId> cached;
  };
  Status status_of(std::string_view path) const;
  // Whether the regular file at `path` holds exactly `bytes` (read into `buffer`): where a
  // blob's bytes are at hand, cheaper than the file's hash.
  bool holds(std::string_view path, std::string_view bytes, std::string& buffer) const;

  // Repository::list_tree's entries of `tree`, the index's standing in for each directory
  // whose tree the index last wrote is that of `tree` there: unchanged directories unread.
  GitResult<> list_tree(const Repository& repo, const ObjectId& tree,
                        const std::function<void(const TreeEntry&)>& visit) const;

 private:
  using Cached = IndexEntry;
  // The entries through the library, for an index of a form parse_index leaves to it.
  GitResult<> read_through_library(const Repository& repo);
  std::string top_;
  // The work tree's top, open: each file's status is had from it, without its path's start.
  std::shared_ptr<const int> top_fd_;
  std::vector<Cached> entries_;  // in the index's order: by path
  CacheTree cache_tree_;
  // Entries changed in the same second as the index was written may not show it.
  std::int64_t index_sec_ = 0;
  std::uint32_t index_nsec_ = 0;
};

}  // namespace notesweep::history
