#pragma once

// The work of a walk on more than one thread: subtrees and batches of files walked as tasks,
// and their records spliced back where their entries were, so that the order is the
// one-thread order.

#include <limits.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/fs_error.hpp"
#include "scan/file_markers.hpp"
#include "scan/marker_sieve.hpp"
#include "walk/ignore_stack.hpp"
#include "walk/task_pool.hpp"

namespace notesweep {

// Where the records of a part of the walk begin.
struct Mark {
  Records::Mark records;
  std::size_t splices = 0;
};

struct Subtree;

// A subtree walked as a task, its records to go in before the record at `at`.
struct Splice {
  std::size_t at;
  std::unique_ptr<Subtree> subtree;
};

// The records of a walk in walk order, with the subtrees that other threads walk. The
// records' texts and files are kept with them.
struct Output {
  Records records;
  std::vector<Splice> splices;
  // Subtrees given up while their task may still run: kept until every task has ended.
  std::vector<Splice> dropped;
};

struct Subtree {
  Output out;
  std::optional<common::FsError> fatal;
};

// The records a walk holds, its own and its spliced subtrees'.
std::size_t count_records(const Output& out);

// The records of a run in walk order, left where the walks made them: none is moved once
// made. Each segment is a run of records that lie one after another in memory and in walk
// order, for a lookup of a record's place by its address.
struct RecordList {
  std::vector<const TodoInfo*> order;
  std::vector<RecordSegment> segments;         // by address, once done() is called
  std::vector<std::unique_ptr<Output>> parts;  // what holds the records
  // The tables the records' types are texts of, where the run has its own.
  std::shared_ptr<const FileMarkers> markers;

  // Appends the records of `part` in walk order and keeps it; gives the first resource
  // error met anywhere in it.
  void take(std::unique_ptr<Output> part, std::optional<common::FsError>& fatal);
  // Sorts the segments by address, once every part is taken.
  void done();
};

// Candidate files of one directory, read together on one thread.
struct FileBatch {
  struct Item {
    std::size_t name, text, text_size, raw, raw_size;
    std::uint8_t file_type;
  };
  // The directory, held open by the walk that found the files; where they go to another
  // thread, its path from the working directory and what it was instead.
  std::shared_ptr<common::ReadFd> dir;
  std::string dir_path;
  dev_t device = 0;
  ino_t inode = 0;
  std::string bytes;  // the names, NUL-terminated, and the texts
  std::vector<Item> items;

  void add(std::string_view name, std::string_view text, std::string_view raw,
           std::uint8_t file_type) {
    Item item{bytes.size(), 0, text.size(), 0, raw.size(), file_type};
    bytes.append(name).push_back('\0');
    item.text = bytes.size();
    bytes.append(text);
    item.raw = bytes.size();
    bytes.append(raw);
    items.push_back(item);
  }

  // Appends the files' records in order; a resource error stops it and is returned.
  std::optional<common::FsError> read(Records& out, std::string& buffer, const FileMarkers* markers,
                                      const FileId* skip = nullptr);
};

// Whether a path of `size` bytes can be opened whole, for a task that goes by its path.
inline bool fits_a_path(std::size_t size) { return size < PATH_MAX; }

// Gives the thread a descriptor table of its own, so that its opens and closes do not wait
// for the other threads' on one table's lock; the copies of the others' descriptors are
// closed at once. Where the system refuses, the thread shares the table as before.
void own_descriptor_table();

// Called with the records a walk or a batch of files made once they are all in, on the thread
// that made them, while they are still in its cache; they stay where they are until the run
// ends. A walk on one thread calls none.
using RecordsDone = std::function<void(std::span<const TodoInfo> records)>;

// The walk's state shared by every thread of a run on more than one.
struct Shared {
  TaskPool& pool;
  std::size_t budget;             // per walk
  std::atomic<bool> stop{false};  // a resource error was met
  const RecordsDone* done = nullptr;

  void records_done(const Records& records) const {
    if (done != nullptr && *done && !records.empty()) (*done)(records.list());
  }
};

// Where a subtree walk begins: its directory, by its path from the working directory (each
// worker has a descriptor table of its own, which the walk that found it cannot reach), and
// what the walk above it knew.
struct Seed {
  std::string name;
  std::string text;  // the path text up to the parent
  std::string raw;
  std::string match;
  std::size_t root_text_size;
  std::size_t exclude_base;
  std::size_t depth;  // of the parent, below the scanned directory
  std::vector<std::pair<dev_t, ino_t>> ancestors;
  std::vector<Frame> frames;  // the nearest last
};

}  // namespace notesweep
