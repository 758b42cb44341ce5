#include "walk/task_pool.hpp"

#include "walk/task_splice.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace notesweep {

namespace {

// Tasks waiting per thread: each holds its parent directory open until it starts.
constexpr std::size_t kWaitingPerThread = 2;

std::jthread start_jthread(std::function<void(std::stop_token)> body) {
  return std::jthread(std::move(body));
}

std::atomic<StartThread> start_thread{start_jthread};

}  // namespace

StartThread set_start_thread(StartThread start) { return start_thread.exchange(start); }

TaskPool::TaskPool(std::size_t threads)
    : limit_threads_(std::max<std::size_t>(threads, 1)),
      limit_waiting_(std::max<std::size_t>(threads, 2) * kWaitingPerThread),
      start_(start_thread.load()) {
  workers_.reserve(limit_threads_ - 1);
}

TaskPool::~TaskPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();  // joins
}

std::size_t TaskPool::started() const {
  std::scoped_lock lock(mutex_);
  return workers_.size() + 1;
}

void TaskPool::push(Task task) {
  std::unique_lock lock(mutex_);
  waiting_.push_back(std::move(task));
  if (idle_ > 0) {
    ready_.notify_one();
  } else if (waiters_ > 0) {
    done_.notify_one();  // the thread in wait() helps
  } else if (workers_.empty()) {
    grow(lock);  // the others are started by the threads already working
  }
}

bool TaskPool::crowded() const {
  std::scoped_lock lock(mutex_);
  return waiting_.size() >= limit_waiting_;
}

void TaskPool::grow(std::unique_lock<std::mutex>& lock) {
  if (start_failed_ || starting_ || idle_ > 0 || waiting_.empty() ||
      workers_.size() + 1 >= limit_threads_) {
    return;
  }
  starting_ = true;
  lock.unlock();
  std::jthread thread;
  bool started = true;
  try {
    thread = start_([this](std::stop_token stop) { work(stop); });
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
  lock.lock();
  starting_ = false;
  // Where one cannot start, no more are tried: the run goes on with those it has.
  if (started) {
    workers_.push_back(std::move(thread));  // within the capacity reserved
  } else {
    start_failed_ = true;
  }
}

void TaskPool::run_one(std::unique_lock<std::mutex>& lock, Scratch& scratch) {
  Task task = std::move(waiting_.back());
  waiting_.pop_back();
  ++running_;
  if (!waiting_.empty()) grow(lock);
  lock.unlock();
  // Whatever a task throws is thrown again in wait(), on the thread that made the pool:
  // nothing leaves a worker's body, which would end the process.
  std::exception_ptr failure;
  try {
    task(scratch);
  } catch (...) {
    failure = std::current_exception();
  }
  task = nullptr;  // what it owned goes before the others are told it ended
  lock.lock();
  if (failure && !failure_) failure_ = std::move(failure);
  --running_;
  if (running_ == 0 && waiting_.empty() && waiters_ > 0) done_.notify_all();
}

void TaskPool::wait(Scratch& scratch) {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty() || running_ > 0) {
    if (waiting_.empty()) {
      ++waiters_;
      done_.wait(lock);
      --waiters_;
      continue;
    }
    run_one(lock, scratch);
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TaskPool::run_parts(std::size_t count, const std::function<void(std::size_t)>& part) {
  // The parts are taken in turn from one counter by a task per thread, this one included:
  // no lock and no wake-up per part.
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) part(i);
  };
  const std::size_t helpers = std::min(count, limit_threads_) - (count > 0 ? 1 : 0);
  for (std::size_t i = 0; i < helpers; ++i) push([&take](Scratch&) { take(); });
  // The tasks use what lives here: they end before it goes, whatever this thread meets.
  std::exception_ptr failure;
  try {
    take();
  } catch (...) {
    failure = std::current_exception();
  }
  Scratch scratch;
  try {
    wait(scratch);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TaskPool::work(std::stop_token stop) {
  own_descriptor_table();
  Scratch scratch;
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool woken = ready_.wait(lock, stop, [this] { return !waiting_.empty(); });
    --idle_;
    if (!woken) return;
    run_one(lock, scratch);
  }
}

}  // namespace notesweep
