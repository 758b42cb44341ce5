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
  // The same without the library, from the git directory `git_dir` of the work tree `top`
  // (both absolute, ending in "/"): nothing where the index is of a form left to it.
  static std::optional<WorkTreeBlobs> read_index(const std::string& git_dir,
                                                 const std::string& top);
  // Whether this is the index of `repo`: one read before the repository was opened.
  bool of_repository(const Repository& repo) const { return git_dir_ == repo.git_dir(); }
  // The status of every entry's file that `wanted` (called on those threads with the entry's
  // index) wants, looked up at once on up to `threads` threads; status_of answers from it.
  void stat_entries(std::size_t threads, const std::function<bool(std::size_t)>& wanted = {});
  // The entries, by path; the one of `path`, if any.
  const std::vector<IndexEntry>& entries() const { return entries_; }
  std::optional<std::size_t> entry_of(std::string_view path) const;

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
  Status status_of_entry(std::size_t entry) const;
  // Whether the regular file at `path` holds exactly `bytes` (read into `buffer`): where a
  // blob's bytes are at hand, cheaper than the file's hash.
  bool holds(std::string_view path, std::string_view bytes, std::string& buffer) const;

  // Repository::list_tree's entries of `tree`, the index's standing in for each directory
  // whose tree the index last wrote is that of `tree` there: unchanged directories unread.
  GitResult<> list_tree(const Repository& repo, const ObjectId& tree,
                        const std::function<void(const TreeEntry&)>& visit) const;

 private:
  using Cached = IndexEntry;
  bool parse(const std::string& index_file);
  Status status_at(int top, const char* path, const Cached* cached) const;
  // The entries through the library, for an index of a form parse_index leaves to it.
  GitResult<> read_through_library(const Repository& repo);
  std::string top_;
  std::string git_dir_;
  // The work tree's top, open: each file's status is had from it, without its path's start.
  std::shared_ptr<const int> top_fd_;
  std::vector<Cached> entries_;   // in the index's order: by path
  std::vector<Status> statuses_;  // by entry, where stat_entries found them
  std::vector<char> looked_up_;   // by entry: whether stat_entries found its status
  CacheTree cache_tree_;
  // Entries changed in the same second as the index was written may not show it.
  std::int64_t index_sec_ = 0;
  std::uint32_t index_nsec_ = 0;
};

}  // namespace notesweep::history
