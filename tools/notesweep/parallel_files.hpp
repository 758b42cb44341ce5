#pragma once

// The reads and scans of a walk's candidate files on worker threads, while the walk goes
// on; the records come back in the order the walk handed the files over.

#include <atomic>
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
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "marker_scan.hpp"

namespace notesweep {

class ParallelFiles {
 public:
  // `threads` counts the walk's own thread, which helps when it waits: at least 2. The
  // files open at once and the directories that batches hold stay within `descriptors`.
  ParallelFiles(std::size_t threads, std::size_t descriptors);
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
  // Waits until every file handed over has been read and its directory let go.
  void settle();
  // Whether a read met a resource error: the walk may as well stop.
  bool failed() const;
  // Waits for every file and appends the records in order, or gives the first error.
  [[nodiscard]] common::FsResult<void> finish(std::vector<TodoInfo>& out);

 private:
  struct Item {
    std::uint32_t dir, name, text, text_size, raw, raw_size;
  };
  struct Batch {
    std::size_t first_item = 0;  // the number of files handed over before this batch's
    std::vector<std::shared_ptr<common::ReadFd>> dirs;
    std::string bytes;  // the names, each NUL-terminated, and the texts of `items`
    std::vector<Item> items;
    std::vector<TodoInfo> records;
    std::vector<std::size_t> ends;  // per item, the end of its records
    std::optional<common::FsError> error;
  };

  void hand_over();
  void work(std::stop_token stop);
  // Runs one waiting batch on this thread; false where none waits.
  bool help(std::unique_lock<std::mutex>& lock);
  static void run(Batch& batch, std::string& buffer);

  const std::size_t limit_;    // batches waiting or running at most
  std::deque<Batch> batches_;  // in walk order; only the walk adds to it
  Batch* open_ = nullptr;      // the batch still taking files
  std::size_t items_ = 0;      // files handed over
  // Files whose records are dropped: [first, second) of the walk's numbering.
  std::vector<std::pair<std::size_t, std::size_t>> dropped_;
  std::string buffer_;  // the walk's, when it helps

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;  // a batch waits, or the pool stops
  std::condition_variable done_;       // a batch is done
  std::deque<Batch*> waiting_;
  std::size_t unfinished_ = 0;       // waiting or running
  std::atomic<bool> failed_{false};  // a batch met a resource error
  std::size_t idle_ = 0;             // workers waiting for a batch
  std::size_t waiters_ = 0;          // the walk, waiting for one to be done
  std::vector<std::jthread> workers_;
};

}  // namespace notesweep
