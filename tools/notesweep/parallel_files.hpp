#pragma once

// The reads and scans of a walk's candidate files on worker threads, while the walk goes
// on; the records come back in the order the walk handed the files over.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "marker_scan.hpp"

namespace notesweep {

class ParallelFiles {
 public:
  // `threads` counts the walk's own thread, which helps when it waits: at least 2.
  explicit ParallelFiles(std::size_t threads);
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;
  ~ParallelFiles();

  // A candidate file `name` of the directory open at `dir`, shown as `text`, with `raw`
  // its bytes where the text had to replace some.
  void file(const std::shared_ptr<common::ReadFd>& dir, std::string_view name,
            std::string_view text, std::string_view raw);
  // Where the records of the files handed over from now on begin.
  std::size_t mark();
  // Drops the records of every file handed over since `mark`.
  void drop_from(std::size_t mark);
  // Waits until every file handed over has been read and its descriptor let go.
  void settle();
  // Whether a read met a resource error: the walk may as well stop.
  bool failed() const;
  // Waits for every file and appends the records in order, or gives the first error.
  [[nodiscard]] common::FsResult<void> finish(std::vector<TodoInfo>& out);

 private:
  struct Item {
    std::uint32_t name, name_size, text, text_size, raw, raw_size;
  };
  struct Batch {
    std::shared_ptr<common::ReadFd> dir;
    std::string bytes;  // the names, each NUL-terminated, and the texts of `items`
    std::vector<Item> items;
    std::vector<TodoInfo> records;
    std::optional<common::FsError> error;
    bool dropped = false;
  };

  void hand_over();
  void work(std::stop_token stop);
  // Runs one waiting batch on this thread; false where none waits.
  bool help(std::unique_lock<std::mutex>& lock);
  static void run(Batch& batch, std::string& buffer);

  const std::size_t limit_;    // batches waiting or running at most
  std::deque<Batch> batches_;  // in walk order; only the walk adds to it
  Batch* open_ = nullptr;      // the batch still taking files
  std::string buffer_;         // the walk's, when it helps

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;  // a batch waits, or the pool stops
  std::condition_variable done_;       // a batch is done
  std::deque<Batch*> waiting_;
  std::size_t unfinished_ = 0;  // waiting or running
  bool failed_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace notesweep
