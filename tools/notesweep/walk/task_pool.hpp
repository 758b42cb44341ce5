#pragma once

// The threads of a walk that runs on more than one: subtrees are walked as tasks, each on
// one thread, while the thread that made the pool walks the top and then helps.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/records.hpp"

namespace notesweep {

// What one thread reuses from task to task: its read buffer, its getdents64 buffer, and the
// blocks its parts' texts are cut from.
struct Scratch {
  std::string buffer;
  std::string listing;
  TextBlocks texts;
};

// How the pool starts a thread. A start that fails throws (std::system_error, or
// std::bad_alloc), as std::jthread's constructor does; the run then goes on with the
// threads it has.
using StartThread = std::jthread (*)(std::function<void(std::stop_token)> body);

// Puts `start` in force for every pool made after, and gives back the one it replaces.
StartThread set_start_thread(StartThread start);

class TaskPool {
 public:
  // Move-only: a task owns what it works on.
  using Task = std::move_only_function<void(Scratch&)>;

  // `threads` counts the thread that makes the pool: up to threads - 1 more are started,
  // one at a time and only while tasks wait that no started thread is free for.
  explicit TaskPool(std::size_t threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  // The threads the pool may use, the one that made it included.
  std::size_t threads() const { return limit_threads_; }
  // Those started so far, the one that made it included.
  std::size_t started() const;
  void push(Task task);
  // Whether enough tasks wait already: a walk then goes on into the subtree itself.
  bool crowded() const;
  // Runs waiting tasks on this thread until none waits or runs. What a task threw on any
  // thread (the first, where several did) is thrown here, as it would have been on this
  // thread.
  void wait(Scratch& scratch);
  // Runs part(i) for every i below `count` on the pool's threads and this one; returns
  // when every part has run.
  void run_parts(std::size_t count, const std::function<void(std::size_t)>& part);

 private:
  void work(std::stop_token stop);
  // With the lock held: starts one more thread where tasks wait and none is free.
  void grow(std::unique_lock<std::mutex>& lock);
  // Takes the last task pushed and runs it with the lock released.
  void run_one(std::unique_lock<std::mutex>& lock, Scratch& scratch);

  const std::size_t limit_threads_;
  const std::size_t limit_waiting_;
  const StartThread start_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;  // a task waits, or the pool stops
  std::condition_variable done_;       // the last task ended
  std::vector<Task> waiting_;          // the last pushed runs first: the walk stays deep
  std::size_t running_ = 0;
  std::size_t idle_ = 0;
  std::size_t waiters_ = 0;  // threads in wait() for the others to end
  bool starting_ = false;    // a thread is being started outside the lock
  bool start_failed_ = false;
  std::exception_ptr failure_;  // the first a task threw, for wait() to throw
  std::vector<std::jthread> workers_;
};

}  // namespace notesweep
