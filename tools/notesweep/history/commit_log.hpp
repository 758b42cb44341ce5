#pragma once

// Commits' links that one process writes into memory which the processes it forks share:
// each walk finds there what the reader ahead has read, however far it has gone since the
// walk started. One writer; readers see a record once the count that covers it is stored.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "history/blame.hpp"

namespace notesweep::history {

class CommitLog {
 public:
  // Room for `capacity` commits; nothing where the memory cannot be mapped. Pages are only
  // taken as records fill them.
  static std::unique_ptr<CommitLog> create(std::size_t capacity);
  ~CommitLog();
  CommitLog(const CommitLog&) = delete;
  CommitLog& operator=(const CommitLog&) = delete;

  // False where the log is full or the commit has more parents than a record holds (the
  // walks then read it themselves).
  bool append(const ObjectId& id, const Repository::CommitLinks& links);
  // Adds the records after the first `from` to `known`; the number of records read.
  std::size_t read_into(std::size_t from, KnownCommits& known) const;

 private:
  static constexpr std::size_t kParents = 2;
  struct Record {
    ObjectId id;
    ObjectId tree;
    std::int64_t time;
    std::uint32_t parents;
    ObjectId parent[kParents];
  };
  struct Header {
    std::atomic<std::uint64_t> count;
  };
  CommitLog(void* map, std::size_t bytes, std::size_t capacity)
      : map_(map), bytes_(bytes), capacity_(capacity) {}
  Header& header() const { return *static_cast<Header*>(map_); }
  Record* records() const;

  void* map_;
  std::size_t bytes_;
  std::size_t capacity_;
};

}  // namespace notesweep::history
