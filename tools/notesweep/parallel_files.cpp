#include "parallel_files.hpp"

#include <algorithm>

#include "todo_scanner.hpp"

namespace notesweep {

namespace {

// Files of one directory go together, a few dozen at most, so that a task costs little
// beside its reads and a wide directory still spreads over the threads.
constexpr std::size_t kBatchFiles = 32;
// Batches waiting or running per thread: enough to keep every thread busy while the walk
// lists a directory, few enough that their directory descriptors stay few.
constexpr std::size_t kBatchesPerThread = 4;

}  // namespace

ParallelFiles::ParallelFiles(std::size_t threads)
    : limit_(std::max<std::size_t>(threads, 2) * kBatchesPerThread) {
  const std::size_t workers = std::max<std::size_t>(threads, 2) - 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ParallelFiles::~ParallelFiles() {
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();  // joins
}

void ParallelFiles::file(const std::shared_ptr<common::ReadFd>& dir, std::string_view name,
                         std::string_view text, std::string_view raw) {
  if (open_ == nullptr || open_->dir != dir || open_->items.size() == kBatchFiles) {
    if (open_ != nullptr) hand_over();
    open_ = &batches_.emplace_back();
    open_->dir = dir;
  }
  std::string& bytes = open_->bytes;
  Item item{};
  item.name = static_cast<std::uint32_t>(bytes.size());
  item.name_size = static_cast<std::uint32_t>(name.size());
  bytes.append(name).push_back('\0');
  item.text = static_cast<std::uint32_t>(bytes.size());
  item.text_size = static_cast<std::uint32_t>(text.size());
  bytes.append(text);
  item.raw = static_cast<std::uint32_t>(bytes.size());
  item.raw_size = static_cast<std::uint32_t>(raw.size());
  bytes.append(raw);
  open_->items.push_back(item);
}

std::size_t ParallelFiles::mark() {
  if (open_ != nullptr) hand_over();
  return batches_.size();
}

void ParallelFiles::drop_from(std::size_t mark) {
  if (open_ != nullptr) hand_over();
  for (std::size_t i = mark; i < batches_.size(); ++i) batches_[i].dropped = true;
}

void ParallelFiles::settle() {
  if (open_ != nullptr) hand_over();
  std::unique_lock lock(mutex_);
  while (unfinished_ > 0) {
    if (!help(lock)) done_.wait(lock);
  }
}

bool ParallelFiles::failed() const {
  std::scoped_lock lock(mutex_);
  return failed_;
}

common::FsResult<void> ParallelFiles::finish(std::vector<TodoInfo>& out) {
  settle();
  std::size_t total = out.size();
  for (const Batch& batch : batches_) {
    if (batch.error) return std::unexpected(*batch.error);
    if (!batch.dropped) total += batch.records.size();
  }
  out.reserve(total);
  for (Batch& batch : batches_) {
    if (batch.dropped) continue;
    std::ranges::move(batch.records, std::back_inserter(out));
  }
  batches_.clear();
  return {};
}

void ParallelFiles::hand_over() {
  std::unique_lock lock(mutex_);
  waiting_.push_back(open_);
  open_ = nullptr;
  ++unfinished_;
  ready_.notify_one();
  // The walk reads files itself rather than wait for room.
  while (unfinished_ >= limit_) {
    if (!help(lock)) done_.wait(lock);
  }
}

bool ParallelFiles::help(std::unique_lock<std::mutex>& lock) {
  if (waiting_.empty()) return false;
  Batch* batch = waiting_.front();
  waiting_.pop_front();
  lock.unlock();
  run(*batch, buffer_);
  lock.lock();
  failed_ = failed_ || batch->error.has_value();
  --unfinished_;
  done_.notify_all();
  return true;
}

void ParallelFiles::work(std::stop_token stop) {
  std::string buffer;
  std::unique_lock lock(mutex_);
  while (ready_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
    Batch* batch = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    run(*batch, buffer);
    lock.lock();
    failed_ = failed_ || batch->error.has_value();
    --unfinished_;
    done_.notify_all();
  }
}

void ParallelFiles::run(Batch& batch, std::string& buffer) {
  std::string text;
  for (const Item& item : batch.items) {
    const char* name = batch.bytes.data() + item.name;
    auto fd = common::open_for_reading(batch.dir->get(), name);
    if (!fd) {
      if (!is_resource_error(fd.error())) continue;
      batch.error = fd.error();
      break;
    }
    text.assign(batch.bytes, item.text, item.text_size);
    const std::string_view raw(batch.bytes.data() + item.raw, item.raw_size);
    if (auto scanned = scan_candidate(fd->get(), buffer, text, raw, batch.records); !scanned) {
      batch.error = scanned.error();
      break;
    }
  }
  batch.dir.reset();  // lets the directory's descriptor go
}

}  // namespace notesweep
