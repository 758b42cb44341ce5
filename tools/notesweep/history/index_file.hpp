#pragma once

// The index file's entries read directly: the library builds a table of every entry and its
// extensions on each read, several times the cost of the parse a status check needs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/object_id.hpp"

namespace notesweep::history {

// An entry of stage 0, with the status the index cached for its file (the fields' widths are
// those the file stores).
struct IndexEntry {
  std::string path;
  ObjectId id;
  std::int64_t mtime_sec, ctime_sec;
  std::uint32_t mtime_nsec, ctime_nsec;
  std::uint64_t size, inode;
  std::uint32_t mode;
  bool intent_to_add;  // in the index, not in the trees written from it
};

// A directory's tree as the index last wrote it: `entries` (the index entries below it) is
// negative where it has changed since.
struct CacheTree {
  std::string name;
  long entries = -1;
  ObjectId id;
  std::vector<CacheTree> children;
};

// The stage-0 entries of an index file of versions 2 to 4, in the file's order; false for a
// file of another form (a split or sparse index, a mandatory extension, a short or malformed
// file), which the library is left to read. The cache of trees into `tree` where given (none
// recorded where the file holds none or a malformed one).
bool parse_index(std::string_view bytes, std::vector<IndexEntry>& out, CacheTree* tree = nullptr);

}  // namespace notesweep::history
