/*
 * Groups candidate files into batches, reads and scans them on worker threads, and gathers the
 * records in the order the files came in. The walk's thread fills one open batch without locking;
 * handing it over queues it under the mutex, and from then until it is counted as finished it
 * belongs to the thread that runs it. When too many batches are unfinished, the walk runs queued
 * ones itself. Results stay in their batch until finish has settled everything and joins them.
 */
#include "parallel_files.hpp"

#include <algorithm>

#include "todo_scanner.hpp"

namespace notesweep {

namespace {

// Files go to a thread some dozens at a time, across directories, so that a hand-over
// costs little beside the reads; the directories of one batch are few, as each holds a
// descriptor until the batch is done.
constexpr std::size_t kBatchFiles = 64;
constexpr std::size_t kBatchDirectories = 4;
// Batches waiting or running per thread: enough to keep every thread busy while the walk
// lists a directory, few enough that their directory descriptors stay few.
constexpr std::size_t kBatchesPerThread = 2;

}  // namespace

// With 8 threads and 40 descriptors, (40 - 8) / 4 gives 8 batches; with 256 descriptors the result
// 62 is cut to 8 * 2 = 16. One descriptor per thread is set aside for the file it has open.
ParallelFiles::ParallelFiles(std::size_t threads, std::size_t descriptors)
    : limit_(std::clamp<std::size_t>(
          (descriptors > threads ? descriptors - threads : 0) / kBatchDirectories, 1,
          std::max<std::size_t>(threads, 2) * kBatchesPerThread)) {
  const std::size_t workers = std::max<std::size_t>(threads, 2) - 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ParallelFiles::~ParallelFiles() {
  // Every worker is told to stop before the first join, so they wind down together.
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();  // joins
}

void ParallelFiles::file(const std::shared_ptr<common::ReadFd>& dir, std::string_view name,
                         std::string_view text, std::string_view raw) {
  if (open_ != nullptr && open_->items.size() == kBatchFiles) hand_over();
  if (open_ == nullptr) {
    // The deque grows only at its end, so pointers to earlier batches, held in the queue or by
    // workers, stay valid.
    open_ = &batches_.emplace_back();
    open_->first_item = items_;
  }
  if (open_->dirs.empty() || open_->dirs.back() != dir) {
    if (open_->dirs.size() == kBatchDirectories) {
      hand_over();
      open_ = &batches_.emplace_back();
      open_->first_item = items_;
    }
    open_->dirs.push_back(dir);
  }
  std::string& bytes = open_->bytes;
  Item item{};
  item.dir = static_cast<std::uint32_t>(open_->dirs.size() - 1);
  // Offsets rather than pointers, since the string may reallocate as it grows.
  item.name = static_cast<std::uint32_t>(bytes.size());
  bytes.append(name).push_back('\0');
  item.text = static_cast<std::uint32_t>(bytes.size());
  item.text_size = static_cast<std::uint32_t>(text.size());
  bytes.append(text);
  item.raw = static_cast<std::uint32_t>(bytes.size());
  item.raw_size = static_cast<std::uint32_t>(raw.size());
  bytes.append(raw);
  open_->items.push_back(item);
  ++items_;
}

std::size_t ParallelFiles::mark() { return items_; }

// The files are still read; finish skips their records. A mark of 10 with 13 files handed over
// drops files 10, 11 and 12.
void ParallelFiles::drop_from(std::size_t mark) {
  if (mark < items_) dropped_.emplace_back(mark, items_);
}

void ParallelFiles::settle() {
  if (open_ != nullptr) hand_over();
  std::unique_lock lock(mutex_);
  while (unfinished_ > 0) {
    if (help(lock)) continue;
    ++waiters_;
    done_.wait(lock);
    --waiters_;
  }
}

bool ParallelFiles::failed() const { return failed_.load(std::memory_order_relaxed); }

common::FsResult<void> ParallelFiles::finish(std::vector<TodoInfo>& out) {
  settle();
  std::vector<bool> dropped(items_, false);
  for (const auto& [first, end] : dropped_) {
    std::fill(dropped.begin() + static_cast<std::ptrdiff_t>(first),
              dropped.begin() + static_cast<std::ptrdiff_t>(end), true);
  }
  std::size_t total = out.size();
  for (const Batch& batch : batches_) {
    // Batches are checked in walk order, so the error returned doesn't depend on which thread
    // failed first.
    if (batch.error) return std::unexpected(*batch.error);
    total += batch.records.size();
  }
  out.reserve(total);
  for (Batch& batch : batches_) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < batch.ends.size(); ++i) {
      // Ends of 2, 2, 5 mean records 0 and 1 for the first file, none for the second, and 2 to 4
      // for the third.
      const std::size_t end = batch.ends[i];
      if (!dropped[batch.first_item + i]) {
        std::move(batch.records.begin() + static_cast<std::ptrdiff_t>(begin),
                  batch.records.begin() + static_cast<std::ptrdiff_t>(end),
                  std::back_inserter(out));
      }
      begin = end;
    }
  }
  batches_.clear();
  dropped_.clear();
  items_ = 0;
  return {};
}

void ParallelFiles::hand_over() {
  std::unique_lock lock(mutex_);
  waiting_.push_back(open_);
  open_ = nullptr;
  ++unfinished_;
  // With no worker idle the signal can be left out: each checks the queue before it sleeps.
  if (idle_ > 0) ready_.notify_one();
  // The walk reads files itself rather than wait for room.
  while (unfinished_ >= limit_) {
    if (help(lock)) continue;
    ++waiters_;
    done_.wait(lock);
    --waiters_;
  }
}

// Enter and leave with the lock held; it is released while the batch runs.
bool ParallelFiles::help(std::unique_lock<std::mutex>& lock) {
  if (waiting_.empty()) return false;
  Batch* batch = waiting_.front();
  waiting_.pop_front();
  lock.unlock();
  run(*batch, buffer_);
  lock.lock();
  if (batch->error) failed_.store(true, std::memory_order_relaxed);
  --unfinished_;
  return true;
}

void ParallelFiles::work(std::stop_token stop) {
  std::string buffer;
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    // False only once a stop is requested and the queue is empty, so queued batches are still run.
    const bool woken = ready_.wait(lock, stop, [this] { return !waiting_.empty(); });
    --idle_;
    if (!woken) return;
    Batch* batch = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    run(*batch, buffer);
    lock.lock();
    if (batch->error) failed_.store(true, std::memory_order_relaxed);
    --unfinished_;
    if (waiters_ > 0) done_.notify_one();
  }
}

void ParallelFiles::run(Batch& batch, std::string& buffer) {
  std::string text;
  batch.ends.reserve(batch.items.size());
  for (const Item& item : batch.items) {
    if (!batch.error) {
      const char* name = batch.bytes.data() + item.name;
      auto fd = common::open_for_reading(batch.dirs[item.dir]->get(), name);
      if (fd) {
        text.assign(batch.bytes, item.text, item.text_size);
        const std::string_view raw(batch.bytes.data() + item.raw, item.raw_size);
        if (auto scanned = scan_candidate(fd->get(), buffer, text, raw, batch.records); !scanned) {
          batch.error = scanned.error();
        }
      } else if (is_resource_error(fd.error())) {
        batch.error = fd.error();
      }
    }
    // Added even for files skipped or unreadable, keeping ends in step with items.
    batch.ends.push_back(batch.records.size());
  }
  batch.dirs.clear();  // lets the directories' descriptors go
}

}  // namespace notesweep
