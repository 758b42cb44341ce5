/*
 * Runs queued tasks on worker threads and on the thread that calls wait(). One mutex guards the
 * queue and both counters and is released while a task runs, so a task may push more.
 */
#include "task_pool.hpp"

#include <algorithm>
#include <utility>

namespace notesweep {

namespace {

// Tasks waiting per thread: each holds its parent directory open until it starts.
constexpr std::size_t kWaitingPerThread = 2;

}  // namespace

// Fewer than two threads count as two: 0 or 1 gives one worker and a limit of 4, while 4 gives
// three workers and a limit of 8.
TaskPool::TaskPool(std::size_t threads)
    : limit_(std::max<std::size_t>(threads, 2) * kWaitingPerThread) {
  const std::size_t workers = std::max<std::size_t>(threads, 2) - 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

TaskPool::~TaskPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();  // joins
}

void TaskPool::push(Task task) {
  std::scoped_lock lock(mutex_);
  waiting_.push_back(std::move(task));
  // A busy worker needs no signal, since it tests the queue again before it sleeps.
  if (idle_ > 0) ready_.notify_one();
}

bool TaskPool::crowded() const {
  std::scoped_lock lock(mutex_);
  return waiting_.size() >= limit_;
}

void TaskPool::wait(Scratch& scratch) {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty() || running_ > 0) {
    if (waiting_.empty()) {
      done_.wait(lock);
      continue;
    }
    Task task = std::move(waiting_.back());
    waiting_.pop_back();
    // Raised under the lock that covered the pop, so a taken task is always seen as waiting or
    // running.
    ++running_;
    lock.unlock();
    task(scratch);
    lock.lock();
    --running_;
  }
}

void TaskPool::work(std::stop_token stop) {
  Scratch scratch;
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool woken = ready_.wait(lock, stop, [this] { return !waiting_.empty(); });
    --idle_;
    // False only when a stop is requested and the queue is empty, so tasks left at destruction
    // still run.
    if (!woken) return;
    Task task = std::move(waiting_.back());
    waiting_.pop_back();
    ++running_;
    lock.unlock();
    task(scratch);
    lock.lock();
    --running_;
    done_.notify_all();
  }
}

}  // namespace notesweep
